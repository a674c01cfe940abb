// The driver: the pass list end to end, cancellation, nested pipelines, and
// trees too deep to be written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravoast/optimizer/golden_cases.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/test_util.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::dravoast::optimizer {
namespace {

using testing::Canon;
using testing::GoldenCase;
using testing::kWholePassList;
using testing::Parse;
using testing::Text;

std::string OptimizeText(const std::string& json) {
  return Text(Optimize(*Context::Background(), Parse(json), 0));
}

TEST(OptimizeTest, WholePassList) {
  for (const GoldenCase& c : kWholePassList) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(OptimizeText(c.in), Canon(c.out != nullptr ? c.out : c.in));
  }
}

TEST(OptimizeTest, ACancelledRunReturnsItsArgument) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  PipelinePtr p = Parse(R"([{"$match": {"a": 1, "b": 2}}])");
  EXPECT_EQ(Optimize(*ctx, p, 0), p);
}

TEST(OptimizeTest, CancelledBetweenPassesReturnsTheLastResult) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  int runs = 0;
  Pass first = [&](const PipelinePtr& p, uint64_t) {
    ++runs;
    cancel();
    return MatchSplit(p, 0);
  };
  Pass second = [&](const PipelinePtr& p, uint64_t) {
    ++runs;
    return p;
  };
  PipelinePtr out = RunPasses(*ctx, Parse(R"([{"$match": {"a": 1, "b": 2}}])"), 0, {first, second});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Text(out), Canon(R"([{"$match": {"a": 1}}, {"$match": {"b": 2}}])"));
}

// Each run of the list records the first stage of the pipeline it is given,
// so the order of the runs shows.
TEST(OptimizeTest, NestedPipelinesAreOptimizedAfterTheirEnclosingOne) {
  std::vector<std::string> seen;
  Pass record = [&](const PipelinePtr& p, uint64_t) {
    const auto* limit = p->Stages.empty() ? nullptr : p->Stages[0]->As<ast::LimitStage>();
    seen.push_back(limit != nullptr ? std::to_string(limit->Count) : "?");
    return p;
  };
  const char* in = R"([{"$limit": 1},
      {"$facet": {"a": [{"$limit": 2}], "b": [{"$limit": 3}]}},
      {"$unionWith": {"coll": "u", "pipeline": [{"$limit": 4},
        {"$facet": {"f": [{"$limit": 5},
          {"$lookup": {"from": "c", "let": {}, "pipeline": [{"$limit": 6}], "as": "o"}}]}}]}}])";
  RunPasses(*Context::Background(), Parse(in), 0, {record, record});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"1", "1", "2", "2", "3", "3", "4", "4", "5", "5", "6", "6"}));
}

TEST(OptimizeTest, NestedPipelinesGetTheirOwnRun) {
  // The outer passes do not move stages inside the facets; each facet is
  // optimized as a pipeline of its own.
  EXPECT_EQ(OptimizeText(R"([{"$facet": {"a": [{"$sort": {"x": 1}}, {"$match": {"y": 1}}],
                                         "b": [{"$addFields": {"z": {"$add": [1, 1]}}}]}}])"),
            Canon(R"([{"$facet": {"a": [{"$match": {"y": 1}}, {"$sort": {"x": 1}}],
                                  "b": [{"$addFields": {"z": 2}}]}}])"));
}

TEST(OptimizeTest, AFacetThatGroupsLeavesTheOtherFacetsFields) {
  // A later facet reads what the stage before the facets computes: that stage stays,
  // before them, though an earlier facet groups or projects.
  for (const char* in : {
           R"([{"$addFields": {"y": {"$add": ["$z", 1]}}},
               {"$facet": {"a": [{"$group": {"_id": "$x"}}], "b": [{"$match": {"y": 2}}]}}])",
           R"([{"$addFields": {"y": {"$add": ["$z", 1]}}},
               {"$facet": {"a": [{"$group": {"_id": "$x"}}], "b": [{"$match": {"y": 2}}]}},
               {"$match": {"a": 1}}])",
           R"([{"$project": {"y": {"$add": ["$z", 1]}, "x": 1}},
               {"$facet": {"a": [{"$group": {"_id": "$x"}}], "b": [{"$project": {"y": 1}}]}}])",
           R"([{"$set": {"y": "$z"}},
               {"$facet": {"a": [{"$project": {"x": 1}}], "b": [{"$group": {"_id": "$y"}}]}}])",
           R"([{"$lookup": {"from": "c", "localField": "k", "foreignField": "k", "as": "y"}},
               {"$facet": {"a": [{"$group": {"_id": "$x"}}],
                           "b": [{"$unwind": "$y"}, {"$group": {"_id": "$y.v"}}]}}])"}) {
    EXPECT_EQ(OptimizeText(in), Canon(in));
  }
}

TEST(OptimizeTest, APipelineTooDeepToWriteComesBackAsGiven) {
  // An operator over many operands is a chain as deep as the operand count.
  std::string args = "1";
  for (int i = 0; i < ast::kMaxTreeDepth + 10; ++i) args += ", \"$a\"";
  PipelinePtr p = Parse(R"([{"$addFields": {"x": {"$add": [)" + args + "]}}}]");
  PipelinePtr out;
  // Deep trees are written on a statement stack, as statements run.
  ASSERT_TRUE(RunOnStatementStack([&] { out = Optimize(*Context::Background(), p, 0); }).ok());
  EXPECT_EQ(out, p);
}

TEST(OptimizeTest, APassResultTooDeepToWriteIsDiscarded) {
  PipelinePtr p = Parse(R"([{"$match": {"a": 1, "b": 2}}])");
  Pass deepen = [](const PipelinePtr&, uint64_t) {
    ast::ExprPtr e = ast::NewFieldRef("a", nullptr);
    for (int i = 0; i < ast::kMaxTreeDepth + 5; ++i) e = ast::NewUnary("$not", e);
    return ast::NewPipeline({ast::NewMatchStage(e)});
  };
  // A path below a computed value cannot be written either.
  Pass malformed = [](const PipelinePtr&, uint64_t) {
    ast::ExprPtr sum =
        ast::NewBinary("$add", ast::NewFieldRef("a", nullptr), ast::ConstantInt32One());
    return ast::NewPipeline(
        {ast::NewAddFieldsStage({ast::NewAddFieldsItem("x", ast::NewFieldRef("y", sum))})});
  };
  PipelinePtr out;
  ASSERT_TRUE(RunOnStatementStack([&] {
                out = RunPasses(*Context::Background(), p, 0, {MatchSplit, deepen, malformed});
              }).ok());
  EXPECT_EQ(Text(out), Canon(R"([{"$match": {"a": 1}}, {"$match": {"b": 2}}])"));
}

// Each pass is given the normal form of the last result: stages kept from the
// tree it was given stay as they are, a stage met a second time and the stages
// built anew are read back, and a result that writes as the last normal tree is
// that tree itself.
TEST(OptimizeTest, EachPassIsGivenTheNormalFormOfTheLastResult) {
  PipelinePtr first_input, first_output, second_input, third_output, fourth_input;
  Pass duplicate = [&](const PipelinePtr& p, uint64_t) {
    first_input = p;
    return first_output = ast::NewPipeline(
               {p->Stages[0], p->Stages[0], ast::NewLimitStage(5), p->Stages[1]});
  };
  Pass rebuild = [&](const PipelinePtr& p, uint64_t) {
    second_input = p;
    std::vector<ast::StagePtr> fresh;
    for (const ast::StagePtr& s : p->Stages) {
      fresh.push_back(Parse(Text(ast::NewPipeline({s})))->Stages[0]);
    }
    return third_output = ast::NewPipeline(std::move(fresh));
  };
  Pass record = [&](const PipelinePtr& p, uint64_t) {
    fourth_input = p;
    return p;
  };
  RunPasses(*Context::Background(), Parse(R"([{"$match": {"a": 1}}, {"$skip": 2}])"), 0,
            {duplicate, rebuild, record});
  ASSERT_NE(second_input, nullptr);
  ASSERT_EQ(second_input->Stages.size(), 4u);
  EXPECT_EQ(Text(second_input), Text(first_output));
  EXPECT_EQ(second_input->Stages[0], first_input->Stages[0]);
  EXPECT_NE(second_input->Stages[1], first_input->Stages[0]);
  EXPECT_NE(second_input->Stages[2], first_output->Stages[2]);
  EXPECT_EQ(second_input->Stages[3], first_input->Stages[1]);
  EXPECT_EQ(fourth_input, second_input);
}

TEST(OptimizeTest, TheCallersTreeIsNotChanged) {
  const char* in = R"([{"$sort": {"x": 1}}, {"$match": {"a": 1, "b": 2}},
                       {"$addFields": {"y": {"$add": [1, 2]}}}])";
  PipelinePtr p = Parse(in);
  std::string before = Text(p);
  PipelinePtr out = Optimize(*Context::Background(), p, 0);
  EXPECT_NE(out, p);
  EXPECT_EQ(Text(p), before);
}

}  // namespace
}  // namespace dravo::dravoast::optimizer
