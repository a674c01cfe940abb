// MySQLError: the one error type that reaches SQL clients, with its MySQL error code,
// SQLSTATE and finished message, and the tables of standard message formats and
// SQLSTATEs by code. Callers find it in a Status with status.As<MySQLError>().
// Thread-safe: the tables are immutable; errors are immutable once built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "internal/mysqlerrors/format.h"
#include "internal/status/status.h"

namespace dravo::mysqlerrors {

// One constant per MySQL error code (ErNoDbError = 1046, ...).
#define DRAVO_MYSQL_ERROR(code, name, format) inline constexpr uint16_t name = code;
#include "internal/mysqlerrors/errors.def"
#undef DRAVO_MYSQL_ERROR

inline constexpr uint16_t ErErrorFirst = 1000;
inline constexpr uint16_t ErErrorLast = 1863;

// The number of codes with a standard message format, and with an SQLSTATE.
inline constexpr int kMessageFormatCount = 866;
inline constexpr int kSQLStateCount = 225;

// An error for an SQL client. Its dravo::Error text (Message(), Status::ToString())
// is the printed form "ERROR <code> (<state>): <message>"; the wire server sends
// Code(), State() and MessageText() separately in its error packet.
class MySQLError : public Error {
 public:
  MySQLError(uint16_t code, std::string message, std::string state);

  uint16_t Code() const { return code_; }
  // Five characters; "HY000" when the code has no SQLSTATE of its own.
  const std::string& State() const { return state_; }
  // The finished message, without the code and state.
  const std::string& MessageText() const { return message_; }

 private:
  uint16_t code_;
  std::string message_;
  std::string state_;
};

// The standard message format of a code, or nullopt when the table has none.
std::optional<std::string_view> MessageFormat(uint16_t code);
// The SQLSTATE of a code, "HY000" when the table has none.
std::string_view SQLState(uint16_t code);

// An error with the caller's format applied to args; the message table is not used.
Status NewfList(uint16_t code, std::string_view format, std::initializer_list<FormatArg> args);
// An error with the code's standard format applied to args; for a code without a
// format, the arguments printed plainly one after another (PrintArgs).
Status DefaultfList(uint16_t code, std::initializer_list<FormatArg> args);

template <typename... Args>
Status Newf(uint16_t code, std::string_view format, const Args&... args) {
  return NewfList(code, format, {FormatArg(args)...});
}

template <typename... Args>
Status Defaultf(uint16_t code, const Args&... args) {
  return DefaultfList(code, {FormatArg(args)...});
}

// Newf with code 1105 (unknown error, SQLSTATE "HY000").
template <typename... Args>
Status Unknownf(std::string_view format, const Args&... args) {
  return NewfList(ErUnknownError, format, {FormatArg(args)...});
}

}  // namespace dravo::mysqlerrors
