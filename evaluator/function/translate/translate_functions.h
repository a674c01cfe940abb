// The translation routines of the scalar functions into the pipeline language,
// installed into the function framework's translation slots.
// Thread-safety: the routines keep no state; install them once at start-up, before
// any statement is planned.
#pragma once

namespace dravo::evaluator {

// Fills every translation slot of the scalar function types. Calling it again is
// harmless.
void InstallFunctionTranslations();

}  // namespace dravo::evaluator
