// The in-memory evaluation routines of the date and time functions (date parts and
// construction, formatting and STR_TO_DATE, week and day numbers, date arithmetic
// and differences), installed into the scalar function framework's slots.
// Thread-safety: the routines are pure functions of their arguments (UNIX_TIMESTAMP
// also reads the clock and the process's zone) and may run on any thread.
#pragma once

namespace dravo::evaluator {

// Installs every date and time routine. The programs call it once at start-up,
// before any statement runs; calling it again is harmless.
void RegisterDateTimeRoutines();

}  // namespace dravo::evaluator
