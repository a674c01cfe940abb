/*
 * Connects the date and time code to the evaluator by handing over four function pointers and then
 * running the four routine installers; the NULL helpers below serve those routines.
 */
#include "evaluator/expr/convert_case.h"
#include "evaluator/function/datetime/datetime_routines.h"
#include "evaluator/function/datetime/routines.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/function/scalar_function.h"

namespace dravo::evaluator {

void RegisterDateTimeRoutines() {
  SetWholeSecondsRule(&IsWholeSecondsDatetime);
  SetTimeValuedRule(&IsTimeValued);
  values::SetTimeTextReader(&datetime::TimeTextSpan);
  // Looser than the reader above: '10:20:30xyz' passes here on its head, while TimeTextSpan
  // refuses the trailing text.
  SetTimeOperandReader(&datetime::ReadsAsTimeHead);
  datetime::RegisterDatePartRoutines();
  datetime::RegisterDateFormatRoutines();
  datetime::RegisterDateArithRoutines();
  datetime::RegisterDateDiffRoutines();
}

namespace datetime {

values::SQLValue Null(const RoutineCall& call) { return values::NewSQLNull(call.kind); }

// False for a call with no values.
bool AnyNull(const RoutineCall& call) {
  for (const values::SQLValue& v : call.values) {
    if (v.IsNull()) return true;
  }
  return false;
}

}  // namespace datetime
}  // namespace dravo::evaluator
