#include "evaluator/function/stringnum/routines.h"

namespace dravo::evaluator {

void InstallNumericRoutines() {}

}  // namespace dravo::evaluator
