// The aggregates, as $group accumulators or as operators over collected arrays.

#include "evaluator/expr/aggregate.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

ast::ExprPtr Eq(ast::ExprPtr l, ast::ExprPtr r) {
  return ast::NewBinary("$eq", std::move(l), std::move(r));
}

// The number of elements of a that are neither null nor missing.
ast::ExprPtr CountOf(ast::ExprPtr a) {
  // Maps each element to 0 or 1 and sums them: ["1", null, "2"] becomes 1, 0, 1 and gives 2. $lte
  // rather than $eq also catches a missing value, which sorts below null.
  const ast::ExprPtr i = ast::NewVariableRef("i");
  return astutil::WrapInOp(
      "$sum", {astutil::WrapInMap(
                  std::move(a), "i",
                  astutil::WrapInCond(astutil::ZeroInt32Literal(), astutil::OneInt32Literal(),
                                      {ast::NewBinary("$lte", i, astutil::NullLiteral())}))});
}

// The non-null strings of a joined by the separator, cut to max code points; null
// when there is none.
ast::ExprPtr GroupConcatOf(ast::ExprPtr a, const std::string& separator, int64_t max_len) {
  const ast::ExprPtr& value = astutil::ValueVarRef();
  const ast::ExprPtr& th = astutil::ThisVarRef();
  const ast::ExprPtr m = astutil::Int64Value(max_len);
  // Stops growing once the text has max code points, so a long array does not build a text that is
  // cut anyway. With max 5, "abc" still grows to "abc,def"; with max 3 it stays "abc".
  const ast::ExprPtr grow = astutil::WrapInCond(
      value, astutil::WrapInConcat({value, astutil::StringValue(separator), th}),
      {ast::NewBinary("$gte", ast::NewFunction("$strLenCP", value), m)});
  // A null element leaves the text as it is, since $concat with a null operand gives null and
  // would lose what was joined so far.
  const ast::ExprPtr rest = astutil::WrapInCond(value, grow, {Eq(th, astutil::NullLiteral())});
  const ast::ExprPtr first =
      astutil::WrapInCond(astutil::NullLiteral(), th, {Eq(th, astutil::NullLiteral())});
  // A null accumulator means no string was met yet, so the first one is taken without a separator.
  // An empty string is not null: "" followed by "a" gives ",a".
  const ast::ExprPtr step = astutil::WrapInCond(first, rest, {Eq(value, astutil::NullLiteral())});
  const ast::ExprPtr result = ast::NewVariableRef("result");
  // The last append may overshoot max, so the cut happens here: "abc,def" becomes "abc,d" for 5.
  // Null is tested first so that an array without strings stays null.
  return astutil::WrapInLet(
      "result", astutil::WrapInReduce(std::move(a), astutil::NullLiteral(), step),
      astutil::WrapInCond(astutil::NullLiteral(),
                          astutil::WrapInOp("$substrCP", {result, astutil::ZeroInt32Literal(), m}),
                          {Eq(result, astutil::NullLiteral())}));
}

// Refusals that depend only on the aggregate and its argument's type come first, then the argument
// is translated, then the operator is put around it. A refusal returns a null expression with the
// failure.
Translation AggregateLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& agg = e.as<SQLAggFunctionExpr>();
  const types::EvalType arg_type = agg.Child(0).EvalType();
  const bool date = arg_type == types::EvalDatetime || arg_type == types::EvalDate;
  const char* op = nullptr;
  std::string date_name;
  const char* date_message = nullptr;
  switch (agg.function()) {
    case AggFunction::kAvg:
      op = "$avg", date_name = "avg", date_message = "cannot pushdown avg for date types";
      break;
    case AggFunction::kSum:
      op = "$sum", date_name = "sum", date_message = "cannot pushdown sum for date types";
      break;
    case AggFunction::kStdDev:
      // Takes the name the query used, so stddev_pop over a date is reported as stddev_pop
      // although the message says std.
      op = "$stdDevPop", date_name = agg.Name(),
      date_message = "cannot pushdown std for date types";
      break;
    case AggFunction::kStdDevSample:
      op = "$stdDevSamp", date_name = "stddev_samp",
      date_message = "cannot pushdown stddev_samp for date types";
      break;
    // No date_message is set here or for kMin, so dates pass the check below and are compared by
    // the database.
    case AggFunction::kMax:
      op = "$max";
      break;
    case AggFunction::kMin:
      op = "$min";
      break;
    case AggFunction::kCount:
    case AggFunction::kGroupConcat:
      // op stays null for these two; the final switch returns for both before op is read.
      break;
  }
  if (date && date_message != nullptr) {
    return {nullptr, newPushdownFailure(std::move(date_name), date_message)};
  }
  // The database holds a TIME as a plain text and would choose by its bytes, where
  // TIMEs compare by their spans ('100:00:00' after '99:00:00').
  if ((agg.function() == AggFunction::kMax || agg.function() == AggFunction::kMin) &&
      IsTimeValued(agg.Child(0))) {
    return {nullptr, newPushdownFailure(agg.Name(), "TIMEs compare as spans")};
  }
  if (!agg.OrderAscending.empty()) {
    return {nullptr, newPushdownFailure(agg.Name(), "cannot push down group_concat with ORDER BY")};
  }
  if (agg.function() == AggFunction::kCount && agg.ChildCount() > 1) {
    return {nullptr, newPushdownFailure(agg.Name(), "cannot push down a count of tuples")};
  }
  Translation a = t.ToAggregationLanguage(agg.Child(0));
  // The argument's failure is passed on unchanged, so it names the node that could not be
  // translated, such as the column, not the aggregate.
  if (a.failure != nullptr) return a;
  switch (agg.function()) {
    case AggFunction::kCount:
      return {CountOf(std::move(a.expr)), nullptr};
    case AggFunction::kGroupConcat:
      return {GroupConcatOf(std::move(a.expr), agg.Separator.value_or(","), agg.GroupConcatMaxLen),
              nullptr};
    default:
      return {ast::NewFunction(op, std::move(a.expr)), nullptr};
  }
}

}  // namespace

void InstallAggregateTranslations() {
  translate_internal::SetNodeTranslation(ExprKind::kAggregate, NodeTranslation{AggregateLanguage});
}

}  // namespace dravo::evaluator
