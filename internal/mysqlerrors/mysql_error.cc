/*
 * Turns a MySQL error code and arguments into a Status holding a MySQLError. Two constexpr tables,
 * filled from the .def files and checked by static_assert, supply the standard format and the
 * SQLSTATE. NewfList and DefaultfList differ in where the message comes from; both end in Make,
 * which looks up the state.
 */
#include "internal/mysqlerrors/mysql_error.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dravo::mysqlerrors {
namespace {

struct MessageRow {
  uint16_t code;
  std::string_view format;
};

constexpr MessageRow kMessages[] = {
#define DRAVO_MYSQL_ERROR(code, name, format) {code, format},
#include "internal/mysqlerrors/errors.def"
#undef DRAVO_MYSQL_ERROR
};
static_assert(std::size(kMessages) == kMessageFormatCount);

// The table is dense from 1000 to 1864 and then holds 3024, so a code is found by
// its offset.
constexpr uint16_t kLastDense = 1864;
constexpr uint16_t kQueryTimeoutCode = 3024;
// Row i must hold code 1000 + i for all rows but the last, since MessageFormat indexes without
// comparing codes. With 866 rows, index 864 is code 1864 and index 865 is code 3024.
constexpr bool MessagesAreDense() {
  for (size_t i = 0; i + 1 < std::size(kMessages); ++i) {
    if (kMessages[i].code != ErErrorFirst + i) return false;
  }
  return kMessages[std::size(kMessages) - 2].code == kLastDense &&
         kMessages[std::size(kMessages) - 1].code == kQueryTimeoutCode;
}
static_assert(MessagesAreDense(), "message rows must run 1000..1864 then 3024");
static_assert(ErQueryTimeout == kQueryTimeoutCode && ErRecursiveCTEsNotSupported == kLastDense);

struct StateRow {
  uint16_t code;
  std::string_view state;
};

constexpr StateRow kStates[] = {
#define DRAVO_MYSQL_STATE(code, state) {code, state},
#include "internal/mysqlerrors/states.def"
#undef DRAVO_MYSQL_STATE
};
static_assert(std::size(kStates) == kSQLStateCount);

// The binary search in SQLState relies on this strict ascent, which also rules out duplicate
// codes.
constexpr bool StatesAreSortedAndWellFormed() {
  for (size_t i = 0; i < std::size(kStates); ++i) {
    if (kStates[i].state.size() != 5) return false;
    if (i > 0 && kStates[i - 1].code >= kStates[i].code) return false;
  }
  return true;
}
static_assert(StatesAreSortedAndWellFormed(), "state rows must ascend by code");

constexpr std::string_view kDefaultState = "HY000";

std::string Printed(uint16_t code, std::string_view state, std::string_view message) {
  std::string out = "ERROR ";
  out += std::to_string(code);
  out += " (";
  out += state;
  out += "): ";
  out += message;
  return out;
}

Status Make(uint16_t code, std::string message) {
  return MakeError<MySQLError>(code, std::move(message), std::string(SQLState(code)));
}

}  // namespace

// The base class is built first, so Printed reads message and state before the members below move
// them away.
MySQLError::MySQLError(uint16_t code, std::string message, std::string state)
    : Error(Printed(code, state, message)),
      code_(code),
      message_(std::move(message)),
      state_(std::move(state)) {}

std::optional<std::string_view> MessageFormat(uint16_t code) {
  if (code >= ErErrorFirst && code <= kLastDense) return kMessages[code - ErErrorFirst].format;
  if (code == kQueryTimeoutCode) return kMessages[std::size(kMessages) - 1].format;
  return std::nullopt;
}

std::string_view SQLState(uint16_t code) {
  const StateRow* end = std::end(kStates);
  const StateRow* it = std::lower_bound(std::begin(kStates), end, code,
                                        [](const StateRow& r, uint16_t c) { return r.code < c; });
  // lower_bound stops at the first code not below the one sought, which may be a different code or
  // the end, so both are checked before the row is used.
  return (it != end && it->code == code) ? it->state : kDefaultState;
}

Status NewfList(uint16_t code, std::string_view format, std::initializer_list<FormatArg> args) {
  return Make(code, FormatMessage(format, args));
}

Status DefaultfList(uint16_t code, std::initializer_list<FormatArg> args) {
  std::span<const FormatArg> list(args.begin(), args.size());
  if (std::optional<std::string_view> format = MessageFormat(code)) {
    return Make(code, FormatMessage(*format, list));
  }
  // For example, code 2000 with the arguments 1 and 2 gives "1 2".
  return Make(code, PrintArgs(list));
}

}  // namespace dravo::mysqlerrors
