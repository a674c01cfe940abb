// The golden cases of the optimizer's tests: a pipeline and what a pass (or
// the whole pass list) makes of it. The equivalence test also runs every one
// of them before and after optimization.
#pragma once

#include <vector>

namespace dravo::dravoast::optimizer::testing {

struct GoldenCase {
  const char* in;
  const char* out;  // null: unchanged
};

extern const std::vector<GoldenCase> kKeysOfOneFieldAreComputedOncePerGroup;
extern const std::vector<GoldenCase> kUnreadDefinitionsAndStagesGo;
extern const std::vector<GoldenCase> kMergesOfTwoStages;
extern const std::vector<GoldenCase> kNothingCrossesWhatChangesTheFieldsItReads;
extern const std::vector<GoldenCase> kOneStagePerConjunct;
extern const std::vector<GoldenCase> kAdjacentFiltersJoin;
extern const std::vector<GoldenCase> kAdjacentSortsJoin;
extern const std::vector<GoldenCase> kStagesMoveTowardsTheStart;
extern const std::vector<GoldenCase> kMovesThatWouldChangeResultsAreRefused;
extern const std::vector<GoldenCase> kFoldsWhatNeedsNoDocument;
extern const std::vector<GoldenCase> kRepeatsAreBoundOnce;
extern const std::vector<GoldenCase> kReplacementsAreNeverCaptured;
extern const std::vector<GoldenCase> kInlinesWhatNeedsNoBinding;
extern const std::vector<GoldenCase> kNestedBindingsMoveUp;
extern const std::vector<GoldenCase> kWholePassList;

// Every table above.
std::vector<const std::vector<GoldenCase>*> AllGoldenTables();

}  // namespace dravo::dravoast::optimizer::testing
