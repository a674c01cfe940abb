// Aggregates: accumulators, date refusals, and the array forms on the test peer.

#include "evaluator/expr/aggregate.h"

#include <gtest/gtest.h>

#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

std::shared_ptr<SQLAggFunctionExpr> Agg(std::string name, ExprPtr arg, bool distinct = false) {
  return *NewSQLAggregationFunctionExpr(name, distinct, {std::move(arg)});
}

TEST(Aggregate, AccumulatorsAndDateRefusals) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const auto n = Col("n", types::EvalInt64);
  const auto d = Col("d", types::EvalDate);
  const auto dt = Col("dt", types::EvalDatetime);
  struct Case {
    ExprPtr e;
    std::string want;  // the expression's text, or the failure's Error
  } cases[] = {
      {Agg("avg", n), R"({"$avg":"$n"})"},
      {Agg("sum", n), R"({"$sum":"$n"})"},
      {Agg("std", n), R"({"$stdDevPop":"$n"})"},
      {Agg("stddev_samp", n), R"({"$stdDevSamp":"$n"})"},
      {Agg("max", d), R"({"$max":"$d"})"},
      {Agg("min", d), R"({"$min":"$d"})"},
      {Agg("avg", d), "failed to push down avg: cannot pushdown avg for date types."},
      {Agg("stddev_pop", dt),
       "failed to push down stddev_pop: cannot pushdown std for date types."},
      {Agg("stddev_samp", dt),
       "failed to push down stddev_samp: cannot pushdown stddev_samp for date types."},
      {Agg("sum", Col("unmapped", types::EvalInt64)),
       "failed to push down SQLColumnExpr: failed to find field name. expr=d.t.unmapped"},
  };
  for (const Case& c : cases) {
    Translation x = t.TranslateExpr(*c.e);
    EXPECT_EQ(x.failure ? x.failure->Error() : Text(x.expr), c.want) << c.e->String();
    Translation p = t.ToAggregationPredicate(*c.e);
    EXPECT_EQ(p.failure ? p.failure->Error() : Text(p.expr), c.want) << c.e->String();
  }
}

TEST(AggregateOnPeer, ArrayForms) {
  struct Row {
    std::string arr;
    std::string count, concat5, concat3;
  } rows[] = {
      {R"(["1", null, "2"])", "2", "1,2", "1,2"},       {R"([])", "0", "null", "null"},
      {R"(["abc", "def"])", "2", "abc,d", "abc"},       {R"([null, null])", "0", "null", "null"},
      {R"(["abc", null, "def"])", "2", "abc,d", "abc"},
  };
  std::vector<PeerRow> peer_rows;
  for (const Row& r : rows) peer_rows.push_back({{"arr", {r.arr, VNull()}}});
  PeerCollection peer(peer_rows);
  // Strings only for GROUP_CONCAT: the pipeline's $concat takes no numbers, and the
  // array it reads is made of strings by the grouping stage.
  const auto arr = Col("arr", types::EvalArray);
  auto concat = [&](int64_t max) {
    auto g = Agg("group_concat", arr);
    g->Separator = ",";
    g->GroupConcatMaxLen = max;
    return g;
  };
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const ast::ExprPtr count_expr = t.TranslateExpr(*Agg("count", arr)).expr;
  // The database's $sum over a one-element list holding an array sums the array's
  // elements; the peer's engine gives 0 there. The peer gets the same sum with the
  // list taken away, and the list form is checked by its text.
  EXPECT_EQ(Text(count_expr).rfind(R"({"$sum":[{"$map":)", 0), 0u) << Text(count_expr);
  const auto* sum = count_expr->As<ast::Function>();
  ASSERT_NE(sum, nullptr);
  const ast::ExprPtr count = ast::NewFunction("$sum", sum->Arg->As<ast::Array>()->Elements.at(0));
  const ast::ExprPtr c5 = t.TranslateExpr(*concat(5)).expr;
  const ast::ExprPtr c3 = t.TranslateExpr(*concat(3)).expr;
  const std::vector<bsoncore::Document> docs = peer.Run(ast::NewPipeline({ast::NewProjectStage(
      {ast::NewAssignProjectItem("count", count), ast::NewAssignProjectItem("c5", c5),
       ast::NewAssignProjectItem("c3", c3)})}));
  ASSERT_EQ(docs.size(), std::size(rows));
  for (size_t i = 0; i < docs.size(); ++i) {
    EXPECT_TRUE(SameValue(docs[i].Lookup("count"), rows[i].count))
        << rows[i].arr << ": " << ValueText(docs[i].Lookup("count"));
    EXPECT_EQ(ValueText(docs[i].Lookup("c5")), rows[i].concat5) << rows[i].arr;
    EXPECT_EQ(ValueText(docs[i].Lookup("c3")), rows[i].concat3) << rows[i].arr;
  }
}

}  // namespace
}  // namespace dravo::evaluator
