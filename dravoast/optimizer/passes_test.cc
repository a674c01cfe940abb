// The passes one by one: pipelines in, rewritten pipelines out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravoast/optimizer/golden_cases.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/test_util.h"

namespace dravo::dravoast::optimizer {
namespace {

using namespace testing;  // the golden tables and the text helpers

void ExpectCases(const Pass& pass, const std::vector<GoldenCase>& cases) {
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RunPass(pass, c.in), Canon(c.out != nullptr ? c.out : c.in));
  }
}

TEST(GroupKeyExtractionTest, KeysOfOneFieldAreComputedOncePerGroup) {
  ExpectCases(GroupKeyExtraction, kKeysOfOneFieldAreComputedOncePerGroup);
}

TEST(DeadCodeEliminationTest, UnreadDefinitionsAndStagesGo) {
  ExpectCases(DeadCodeElimination, kUnreadDefinitionsAndStagesGo);
}

TEST(ProjectionStageCompressionTest, UpThenDown) {
  const char* in = R"([{"$addFields": {"b": 1}}, {"$unwind": "$a"}, {"$addFields": {"c": 2}}])";
  std::string up = RunPass(ProjectionStageCompressionUp, in);
  EXPECT_EQ(up, Canon(R"([{"$addFields": {"b": 1, "c": 2}}, {"$unwind": "$a"}])"));
  EXPECT_EQ(RunPass(ProjectionStageCompressionDown, up),
            Canon(R"([{"$unwind": "$a"}, {"$addFields": {"b": 1, "c": 2}}])"));
}

TEST(ProjectionStageCompressionTest, NothingCrossesAStageReadingWhatItSets) {
  // Carried up across the $lookup, the new k would be what the join reads.
  for (const char* in : {
           R"([{"$lookup": {"from": "c", "localField": "k", "foreignField": "k", "as": "j"}},
               {"$addFields": {"k": 5}}])",
           R"([{"$lookup": {"from": "c", "localField": "k", "foreignField": "k", "as": "j"}},
               {"$project": {"k": 0}}])",
       }) {
    SCOPED_TRACE(in);
    EXPECT_EQ(RunPass(ProjectionStageCompressionUp, in), Canon(in));
  }
}

TEST(ProjectionStageCompressionTest, MergesOfTwoStages) {
  ExpectCases(ProjectionStageCompressionDown, kMergesOfTwoStages);
}

TEST(ProjectionStageCompressionTest, NothingCrossesWhatChangesTheFieldsItReads) {
  ExpectCases(ProjectionStageCompressionDown, kNothingCrossesWhatChangesTheFieldsItReads);
}

TEST(MatchSplitTest, OneStagePerConjunct) { ExpectCases(MatchSplit, kOneStagePerConjunct); }

TEST(MatchCoalescingTest, AdjacentFiltersJoin) {
  ExpectCases(MatchCoalescing, kAdjacentFiltersJoin);
}

TEST(SortCoalescingTest, AdjacentSortsJoin) { ExpectCases(SortCoalescing, kAdjacentSortsJoin); }

TEST(ReorderTest, StagesMoveTowardsTheStart) {
  ExpectCases(CreateReorderPass(ReorderCfg{}), kStagesMoveTowardsTheStart);
}

TEST(ReorderTest, MovesThatWouldChangeResultsAreRefused) {
  ExpectCases(CreateReorderPass(ReorderCfg{}), kMovesThatWouldChangeResultsAreRefused);
  // A field the stage does not set keeps its meaning; one it sets is replaced
  // by its definition.
  EXPECT_EQ(RunPass(CreateReorderPass(ReorderCfg{}),
                    R"([{"$addFields": {"b": "$a"}}, {"$match": {"$and": [{"b": 1}, {"c": 2}]}}])"),
            Canon(R"([{"$match": {"$and": [{"a": 1}, {"c": 2}]}}, {"$addFields": {"b": "$a"}}])"));
}

TEST(ConstantPropagationTest, FoldsWhatNeedsNoDocument) {
  ExpectCases(ConstantPropagation, kFoldsWhatNeedsNoDocument);
}

TEST(ConstantPropagationTest, MemoryLimitBoundsWhatFolds) {
  std::string big = "[0";
  for (int i = 1; i < 50; ++i) big += ", " + std::to_string(i);
  big += "]";
  PipelinePtr p =
      NormalizePipeline(testing::Parse(R"([{"$addFields": {"x": [{"$eq": [)" + big + ", " + big +
                                       R"(]}, "$a", {"$add": [1, 2]}]}}])"));
  // The kinds of the elements of x after the pass.
  auto kinds = [&](uint64_t limit) {
    PipelinePtr out = ConstantPropagation(p, limit);
    const auto& x = out->Stages[0]->As<ast::AddFieldsStage>()->Items[0]->Expr;
    std::string k;
    for (const auto& e : x->As<ast::Array>()->Elements)
      k += std::string(ast::KindName(e->kind())) + " ";
    return k;
  };
  EXPECT_EQ(kinds(0), "Constant FieldRef Constant ");
  // The comparison of the large literals would account more than the limit:
  // it stays as it is while the small sum folds.
  EXPECT_EQ(kinds(64), "Binary FieldRef Constant ");
}

TEST(LetMinimizationTest, InlinesWhatNeedsNoBinding) {
  ExpectCases(LetMinimization, kInlinesWhatNeedsNoBinding);
}

TEST(LetMergingTest, NestedBindingsMoveUp) { ExpectCases(LetMerging, kNestedBindingsMoveUp); }

TEST(PartialRedundancyEliminationTest, RepeatsAreBoundOnce) {
  ExpectCases(PartialRedundancyElimination, kRepeatsAreBoundOnce);
}

// The mend of variable capture: a repeat read under a binder that binds a
// variable it reads means something else there, and a name the expression
// already uses is never taken for a new binding.
TEST(PartialRedundancyEliminationTest, ReplacementsAreNeverCaptured) {
  ExpectCases(PartialRedundancyElimination, kReplacementsAreNeverCaptured);
}

TEST(PartialRedundancyEliminationTest, NoRepeatsGiveTheSameNodes) {
  PipelinePtr p = NormalizePipeline(testing::Parse(
      R"([{"$addFields": {"r": {"$cond": ["$c", {"$multiply": ["$a", 3]}, {"$sum": ["$a", "$b"]}]}}},
          {"$match": {"a": 1, "$expr": {"$gt": ["$a", 1]}}}])"));
  PipelinePtr out = PartialRedundancyElimination(p, 0);
  ASSERT_EQ(out->Stages.size(), p->Stages.size());
  for (size_t i = 0; i < p->Stages.size(); ++i) EXPECT_EQ(out->Stages[i], p->Stages[i]);
}

}  // namespace
}  // namespace dravo::dravoast::optimizer
