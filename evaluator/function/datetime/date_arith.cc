#include "evaluator/function/datetime/routines.h"

namespace dravo::evaluator::datetime {

void RegisterDateArithRoutines() {}

}  // namespace dravo::evaluator::datetime
