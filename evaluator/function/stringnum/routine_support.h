// Pieces every routine of this directory shares: the integer-argument check, the
// result bound, and text as a sequence of characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "evaluator/function/scalar_function.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator::stringnum {

// Returns true iff a text of `bytes` bytes is above the call's result bound: the
// session's max_allowed_packet, within the process-wide bound.
bool TooLong(const RoutineCall& call, uint64_t bytes);
// The text as a varchar, or NULL when it is above the call's result bound.
values::SQLValue BoundedText(const RoutineCall& call, std::string_view text);

// The characters of a UTF-8 text; each byte that starts no valid sequence is one
// U+FFFD.
std::u32string Runes(std::string_view s);
// The UTF-8 text of characters.
std::string FromRunes(std::u32string_view r);

}  // namespace dravo::evaluator::stringnum
