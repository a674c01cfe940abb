/*
 * Builds small plans by hand and checks, against exact text, how they are explained, judged for
 * pushdown and pretty-printed. The helpers make the plan pieces: sources in database d with one
 * int column a, column expressions that read it, and projected columns over it. Explain records
 * are flattened to one string apiece, so that numbering and child links are compared together. The
 * expected strings are the contract: a change in spacing, quoting or escaping fails a test.
 */
#include "evaluator/plan/explain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/test_util.h"
#include "evaluator/plan/union_stage.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders
using ::testing::ElementsAre;

std::shared_ptr<DravoSourceStage> Source(std::string table, int64_t select_id = 1) {
  return NewDravoSourceStage("d", *MakeTable({{"a", "int", "a"}}, table), select_id, "");
}

// Select ID, database and column name match what Source builds by default, so only the table name
// tells the two sides of a join apart. Tests also use the bare column as a filter condition.
ExprPtr ACol(std::string table) {
  return NewSQLColumnExpr(1, "d", std::move(table), "a", types::EvalInt64, "", false, true);
}

// The names only label the output: every expression reads t.a, so {"a", "b"} projects the same
// value twice. The columns carry no database or table, which is why explain shows them as 'a' and
// not as d.t.'a'.
ProjectedColumns Projected(std::vector<std::string> names) {
  ProjectedColumns out;
  for (std::string& n : names) {
    out.push_back(
        {NewColumn(1, "", "", "", n, n, "", types::EvalInt64, "", false, true), ACol("t")});
  }
  return out;
}

// Formats a record as ID, stage type and child IDs: ID 1 with sources 2 and 4 gives "1 JoinStage
// (join) [2, 4]", and a leaf ends in "[]".
std::vector<std::string> Summary(const std::vector<std::shared_ptr<ExplainRecord>>& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) {
    std::string s = std::to_string(r->ID) + " " + r->StageType + " [";
    for (size_t i = 0; i < r->Sources.size(); ++i)
      s += (i ? ", " : "") + std::to_string(r->Sources[i]);
    out.push_back(s + "]");
  }
  return out;
}

TEST(ExplainTest, NumbersStagesInPreOrder) {
  PlanStagePtr plan = NewProjectStage(NewFilterStage(Source("t"), ACol("t")), Projected({"a"}));
  auto recs = explainQuery(plan, nullptr);
  ASSERT_TRUE(recs.ok());
  EXPECT_THAT(Summary(*recs),
              ElementsAre("1 ProjectStage [2]", "2 FilterStage [3]", "3 DravoSourceStage []"));
  // IDs start at 1 and the list index at 0, so index 2 holds the source, whose ID is 3.
  const ExplainRecord& src = *(*recs)[2];
  EXPECT_EQ(*src.Database, "d");
  EXPECT_EQ(*src.Tables, "[t]");
  EXPECT_EQ(*src.Aliases, "[t]");
  EXPECT_EQ(*src.Collections, "[c]");
  EXPECT_EQ(*src.Pipeline, "[]");
  EXPECT_EQ(src.Columns, "[{name: d.t.'a', type: 'int'}]");
  EXPECT_EQ((*recs)[0]->Columns, "[{name: 'a', type: 'int'}]");
  // A stage that is not a source leaves the field unset, not empty; in the rows of ExplainStage it
  // reads as NULL.
  EXPECT_FALSE((*recs)[0]->Database);

  // The left subtree is numbered to its end before the right one starts: the filter is 2, its
  // source 3, so the right source is 4 and the join lists [2, 4].
  PlanStagePtr join = NewJoinStage(kInnerJoin, NewFilterStage(Source("l"), ACol("l")), Source("r"),
                                   NewSQLComparisonExpr(EQ, ACol("l"), ACol("r")));
  EXPECT_THAT(Summary(*explainQuery(join, nullptr)),
              ElementsAre("1 JoinStage (join) [2, 4]", "2 FilterStage [3]", "3 DravoSourceStage []",
                          "4 DravoSourceStage []"));
  auto count_col = NewColumn(1, "", "", "", "c", "", "", types::EvalInt64, "", false, false);
  EXPECT_THAT(Summary(*explainQuery(NewCountStage(Source("t"), {count_col, I(1)}), nullptr)),
              ElementsAre("1 CountStage [2]", "2 DravoSourceStage []"));
}

TEST(ExplainTest, StageOpensToTheSameRowsTwiceWithFailuresAsJSON) {
  PlanStagePtr filter = NewFilterStage(Source("t"), ACol("t"));
  PlanStagePtr plan = NewProjectStage(filter, Projected({"a"}));
  PushdownFailures failures;
  // Failures are keyed by the stage's address, so the plan must hold this very filter object; an
  // equal one built separately would not be found.
  failures[filter.get()] = {newPushdownFailure("FilterStage", "cannot <push> & pull")};
  ExplainStage stage(plan, generateExplainColumns("d"), failures);
  ExecutionConfig cfg;
  const std::vector<std::string> rows = ReadRows(stage, cfg);
  // A second read of the same stage must start from the first row again, so reading may not use up
  // anything the stage holds.
  EXPECT_EQ(rows, ReadRows(stage, cfg));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(
      rows[0],
      "stage_id=1 plan_stage=ProjectStage plan_columns=[{name: 'a', type: 'int'}] sources=[2] "
      "database=NULL tables=NULL aliases=NULL collections=NULL pipeline=NULL "
      "pipeline_explain=NULL comment=NULL");
  EXPECT_EQ(rows[1],
            "stage_id=2 plan_stage=FilterStage plan_columns=[{name: d.t.'a', type: 'int'}] "
            "sources=[3] database=NULL tables=NULL aliases=NULL collections=NULL pipeline=NULL "
            "pipeline_explain=NULL comment={\"pushdown_errors\":[{\"Name\":\"FilterStage\","
            "\"Reason\":\"cannot \\u003cpush\\u003e \\u0026 pull\"}]}");
  // A leaf's sources are NULL here, although Summary shows the same empty list as "[]".
  EXPECT_EQ(rows[2],
            "stage_id=3 plan_stage=DravoSourceStage plan_columns=[{name: d.t.'a', type: 'int'}] "
            "sources=NULL database=d tables=[t] aliases=[t] collections=[c] pipeline=[] "
            "pipeline_explain=NULL comment=NULL");
  Columns cols = stage.Columns();
  ASSERT_EQ(cols.size(), 11u);
  EXPECT_EQ(cols[10]->Name, "comment");
  EXPECT_EQ(cols[10]->SelectID, 10);
  EXPECT_EQ(cols[0]->Table, "explain");
}

// A lone source counts as fully pushed down and a filter above it does not, while a projection
// over a dual stage still does.
TEST(PlanStatsTest, FullPushdown) {
  EXPECT_TRUE((*getPlanStats(Source("t"), nullptr))->FullyPushedDown);
  EXPECT_FALSE((*getPlanStats(NewFilterStage(Source("t"), ACol("t")), nullptr))->FullyPushedDown);
  EXPECT_TRUE((*getPlanStats(NewProjectStage(NewDualStage(), {}), nullptr))->FullyPushedDown);
}

TEST(PrinterTest, PlansPrintByteForByte) {
  PlanStagePtr plan =
      NewProjectStage(NewFilterStage(Source("t"), ACol("t")), Projected({"a", "b"}));
  // The condition's text is taken from the expression itself, so this checks the layout around it:
  // one more tab per level.
  EXPECT_EQ(PrettyPrintPlan(*plan),
            "↳ Project(a, b):\n\t↳ Filter (" + ACol("t")->String() +
                "):\n\t\t↳ DravoSource: '[t]' (db: 'd', collection: '[c]') as '[t]'");

  PlanStagePtr u = NewUnionStage(UnionAll, Source("l"), Source("r"));
  // The left child's line ends in a tab, the join kind and a newline; a union has no kind to name,
  // which leaves the bare tab before the newline.
  EXPECT_EQ(PrettyPrintPlan(*u),
            "↳ Union (all):\n\t↳ DravoSource: '[l]' (db: 'd', collection: '[c]') as '[l]'\t\n"
            "\t↳ DravoSource: '[r]' (db: 'd', collection: '[c]') as '[r]'");

  ExprPtr on = NewSQLComparisonExpr(EQ, ACol("l"), ACol("r"));
  PlanStagePtr j = NewJoinStage(kLeftJoin, Source("l"), Source("r"), on);
  EXPECT_EQ(PrettyPrintPlan(*j),
            "↳ Join:\n\t↳ DravoSource: '[l]' (db: 'd', collection: '[c]') as '[l]'\tleft join\n"
            "\t↳ DravoSource: '[r]' (db: 'd', collection: '[c]') as '[r]'\ton " +
                on->String() + "\n");
  PlanStagePtr cross = NewJoinStage(kCrossJoin, Source("l"), Source("r"), nullptr);
  // Without a condition there is neither an "on" part nor the newline that follows it, so the text
  // stops right after the right source.
  EXPECT_THAT(PrettyPrintPlan(*cross), ::testing::EndsWith("as '[r]'"));

  auto count_col = NewColumn(1, "", "", "", "c", "", "", types::EvalInt64, "", false, false);
  EXPECT_EQ(PrettyPrintPlan(*NewCountStage(Source("t"), {count_col, I(1)})),
            "↳ Count: t (db: d, collection: c)");
  // The offset is passed before the limit: 3 rows skipped, 2 kept.
  EXPECT_EQ(PrettyPrintPlan(*NewLimitStage(NewDualStage(), 3, 2)),
            "↳ Limit(offset: 3, limit: 2):\n\t↳ Dual");
  auto dual = NewDravoSourceDualStage("d", *MakeTable({{"a", "int", "a"}}), 1, "");
  // With a pipeline, a colon follows the alias and each pipeline stage takes its own line,
  // indented by one tab and separated by commas.
  EXPECT_EQ(PrettyPrintPlan(*dual),
            "↳ DravoSource: '[t]' (db: 'd', collection: '[c]') as '[t]':\n"
            "\t{\"$collStats\": {}},\n\t{\"$limit\": NumberLong(\"1\")},\n"
            "\t{\"$project\": {\"newField\": NumberInt(\"1\")}}");
  EXPECT_EQ(plan->String(), PrettyPrintPlan(*plan));
}

}  // namespace
}  // namespace dravo::evaluator
