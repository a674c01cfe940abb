// The in-memory evaluation routines of the string, conversion and numeric scalar
// functions, and the bound on the length of the texts they build.
// Thread-safety: the routines share nothing but the result bound, an atomic read on
// every call; install them once at start-up, before any statement runs.
#pragma once

#include <cstdint>

namespace dravo::evaluator {

// Fills the routine slots of the string functions and CAST/CONVERT, of the numeric
// functions (with GREATEST, LEAST, RAND and SLEEP), or of both.
void InstallStringRoutines();
void InstallNumericRoutines();
void InstallStringNumericRoutines();

// The largest text, in bytes, a routine builds: a longer result is NULL, as MySQL
// answers a result above max_allowed_packet. Defaults to max_allowed_packet's default.
inline constexpr uint64_t kDefaultMaxResultLength = 1073741824;
void SetMaxResultLength(uint64_t bytes);
uint64_t MaxResultLength();

}  // namespace dravo::evaluator
