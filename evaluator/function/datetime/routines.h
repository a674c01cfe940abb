// Shared pieces of the date and time routine files: each file installs its own
// routines, and the helpers several of them use live here.
#pragma once

#include <string>
#include <string_view>

#include "evaluator/function/scalar_function.h"
#include "evaluator/values/time.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator::datetime {

void RegisterDatePartRoutines();
void RegisterDateFormatRoutines();
void RegisterDateArithRoutines();
void RegisterDateDiffRoutines();

// The NULL value of the call's kind.
values::SQLValue Null(const RoutineCall& call);
// Any value NULL.
bool AnyNull(const RoutineCall& call);

// t rendered with a MySQL format string.
std::string FormatDate(const values::Time& t, std::string_view format);

}  // namespace dravo::evaluator::datetime
