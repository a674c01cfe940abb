#include "evaluator/function/datetime/routines.h"

namespace dravo::evaluator::datetime {

void RegisterDateDiffRoutines() {}

}  // namespace dravo::evaluator::datetime
