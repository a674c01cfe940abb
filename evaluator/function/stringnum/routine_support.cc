/*
 * Holds the process-wide limit on result length, applies it together with each call's own limit,
 * and converts text between UTF-8 and code points.
 */
#include "evaluator/function/stringnum/routine_support.h"

#include <algorithm>
#include <atomic>

#include "evaluator/function/stringnum/routines.h"
#include "internal/numutil/utf8.h"
#include "internal/status/status.h"

namespace dravo::evaluator {
namespace {
std::atomic<uint64_t> max_result_length{kDefaultMaxResultLength};
}  // namespace

void SetMaxResultLength(uint64_t bytes) {
  // Relaxed order is enough because the limit publishes no other data.
  max_result_length.store(bytes, std::memory_order_relaxed);
}
uint64_t MaxResultLength() { return max_result_length.load(std::memory_order_relaxed); }

void InstallStringNumericRoutines() {
  InstallStringRoutines();
  InstallNumericRoutines();
}

namespace stringnum {

bool TooLong(const RoutineCall& call, uint64_t bytes) {
  const uint64_t process = MaxResultLength();
  // Zero maxTextBytes means no limit of the call's own; otherwise the smaller wins, so 2000
  // against a process limit of 1000 gives 1000.
  const uint64_t bound = call.maxTextBytes > 0 ? std::min(process, call.maxTextBytes) : process;
  return bytes > bound;
}

values::SQLValue BoundedText(const RoutineCall& call, std::string_view text) {
  if (TooLong(call, text.size())) return values::NewSQLNull(call.kind);
  return values::NewSQLVarchar(call.kind, text);
}

std::u32string Runes(std::string_view s) {
  std::u32string out;
  // The byte count is an upper bound on the characters, so the loop never reallocates.
  out.reserve(s.size());
  while (!s.empty()) {
    const numutil::DecodedRune r = numutil::DecodeRune(s);
    out.push_back(r.rune);
    s.remove_prefix(static_cast<size_t>(r.size));
  }
  return out;
}

std::string FromRunes(std::u32string_view r) {
  std::string out;
  // One byte per character is only the minimum; non-ASCII text grows past it.
  out.reserve(r.size());
  for (char32_t c : r) numutil::AppendRune(out, c);
  return out;
}

}  // namespace stringnum
}  // namespace dravo::evaluator
