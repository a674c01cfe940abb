// Comparisons (=, <>, <, <=), IS and the null-safe equality.

#include "evaluator/expr/comparison.h"

#include <fmt/format.h>

#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

constexpr std::string_view kUUIDTypeNames[] = {"bson.UUID", "bson.UUID_CSharp_Legacy",
                                               "bson.UUID_Java_Legacy", "bson.UUID_Old"};

// Only a bare column counts. An expression built over a UUID column is no SQLColumnExpr and gives
// false.
bool IsUUIDColumn(const SQLExpr& e) {
  if (!e.is<SQLColumnExpr>()) return false;
  const std::string& t = e.as<SQLColumnExpr>().columnType.DravoType;
  for (std::string_view u : kUUIDTypeNames) {
    if (t == u) return true;
  }
  return false;
}

// The literal may stand on either side. Two UUID columns, or a UUID column and a computed value,
// do not count and are translated as usual.
bool isUUIDColumnAndLiteral(const SQLBinaryNode& n) {
  return (IsUUIDColumn(n.left()) && IsLiteral(n.right())) ||
         (IsUUIDColumn(n.right()) && IsLiteral(n.left()));
}

// The configuration can lift the guard; all three comparison translations ask here, so they refuse
// the same nodes.
bool UUIDGuarded(const SQLBinaryNode& n, const PushdownTranslator& t) {
  return !t.Cfg->allowUUIDLiteralComparisons && isUUIDColumnAndLiteral(n);
}

Translation UUIDFailure() {
  return {nullptr,
          newPushdownFailure("SQLComparisonExpr",
                             "cannot pushdown comparison of UUID column and literal value")};
}

// There is no case for > or >=: these names arise only in flipAndGetOpName, when the operands
// change sides. A value outside the four is an internal error, not a pushdown failure.
std::string OpName(ComparisonOp op) {
  switch (op) {
    case EQ:
      return "$eq";
    case NEQ:
      return "$ne";
    case LT:
      return "$lt";
    case LTE:
      return "$lte";
  }
  throw InternalFault(
      fmt::format("unsupported operation in SQLComparisonExpr: {}\n", static_cast<int>(op)));
}

// The operands as they are to be written, perhaps in the other order than in the node. The
// pointers refer to the node's own children and own nothing, so the node must outlive this struct.
struct OperatorAndOperands {
  std::string op;
  const SQLExpr* left;
  const SQLExpr* right;
};

// With is_match_language, a literal on the left moves to the right; = and <> swap the
// node's own operands so that its text shows the column first from now on.
OperatorAndOperands flipAndGetOpName(const SQLComparisonExpr& c, bool is_match_language) {
  // Two literals are left as they stand, since a flip would still leave a literal on the left.
  const bool flip = is_match_language && IsLiteral(c.left()) && !IsLiteral(c.right());
  if (!flip) return {OpName(c.op), &c.left(), &c.right()};
  switch (c.op) {
    case EQ:
    case NEQ: {
      auto& node = const_cast<SQLComparisonExpr&>(c);
      // Both children are held before either is replaced; after the first ReplaceChild, position 0
      // no longer gives the literal. The operand addresses returned are taken after the swap, so
      // left is then the former right.
      const NodePtr l = node.ChildAt(0), r = node.ChildAt(1);
      node.ReplaceChild(0, r);
      node.ReplaceChild(1, l);
      return {OpName(c.op), &c.left(), &c.right()};
    }
    case LT:
      // The inequality turns with its operands: 5 < a becomes a $gt 5, and 5 <= a becomes a $gte
      // 5. The node itself keeps its order here, as it has no operator to express the turned form.
      return {"$gt", &c.right(), &c.left()};
    case LTE:
      return {"$gte", &c.right(), &c.left()};
  }
  return {OpName(c.op), &c.left(), &c.right()};
}

}  // namespace

// Gives true, false or null, as a value needs it: if either operand is null the result is null,
// not what the database's own ordering would say (null sorts below 3, so a bare $lt would give
// true). The operands are bound in a $let because each is used twice, in the null check and in the
// comparison.
Translation CmpOpToAggregationLanguage(const SQLBinaryNode& n, PushdownTranslator& t,
                                       const std::string& op) {
  ArgsTranslation args = t.translateArgs(n);
  if (args.failure != nullptr) return {nullptr, args.failure};
  const ast::ExprPtr l = ast::NewVariableRef("left"), r = ast::NewVariableRef("right");
  ast::ExprPtr body =
      astutil::WrapInNullCheckedCond(astutil::NullLiteral(), ast::NewBinary(op, l, r), {l, r});
  return {ast::NewLet({ast::NewLetVariable("left", args.args[0]),
                       ast::NewLetVariable("right", args.args[1])},
                      std::move(body)),
          nullptr};
}

// For use as a condition, where null and false both drop the row, so no null has to be produced.
// Each operand must be greater than null, which neither null nor a missing field is. For NULL <> 3
// the $ne alone is true, but null $gt null is false and so is the whole $and.
Translation CmpOpToAggregationPredicate(const SQLBinaryNode& n, PushdownTranslator& t,
                                        const std::string& op) {
  ArgsTranslation args = t.translateArgs(n);
  if (args.failure != nullptr) return {nullptr, args.failure};
  const ast::ExprPtr& l = args.args[0];
  const ast::ExprPtr& r = args.args[1];
  return {astutil::WrapInOp("$and", {astutil::WrapInOp(op, {l, r}),
                                     ast::NewBinary("$gt", l, astutil::NullLiteral()),
                                     ast::NewBinary("$gt", r, astutil::NullLiteral())}),
          nullptr};
}

namespace {

// The database compares texts by their bytes (or by the collection's collation), not
// under the connection's collation that two constant texts compare under.
Translation ConnectionCollationFailure() {
  return {nullptr, newPushdownFailure("SQLComparisonExpr",
                                      "texts made only of constants compare under the "
                                      "connection's collation")};
}

// The database compares a TIME, which it holds as a plain text, by its bytes, where
// MySQL compares the spans ('100:00:00' after '99:00:00').
bool TimeCompared(const SQLComparisonExpr& c) {
  // One TIME operand is enough to refuse the comparison, whatever the other side is.
  return IsTimeValued(c.left()) || IsTimeValued(c.right());
}

Translation TimeComparisonFailure() {
  return {nullptr, newPushdownFailure("SQLComparisonExpr", "a TIME compares as a span")};
}

// The three refusals come before the operands are translated. The operator is used unflipped,
// because an aggregation operator takes any expression on either side.
Translation ComparisonLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& c = e.as<SQLComparisonExpr>();
  if (c.textCollation != nullptr) return ConnectionCollationFailure();
  if (TimeCompared(c)) return TimeComparisonFailure();
  if (UUIDGuarded(c, t)) return UUIDFailure();
  return CmpOpToAggregationLanguage(c, t, OpName(c.op));
}

// Refuses the same nodes as ComparisonLanguage and differs only in how null operands come out:
// false here, null there.
Translation ComparisonPredicate(const SQLExpr& e, PushdownTranslator& t) {
  const auto& c = e.as<SQLComparisonExpr>();
  if (c.textCollation != nullptr) return ConnectionCollationFailure();
  if (TimeCompared(c)) return TimeComparisonFailure();
  if (UUIDGuarded(c, t)) return UUIDFailure();
  return CmpOpToAggregationPredicate(c, t, OpName(c.op));
}

// The result pairs the match expression with the expression that remains untranslated: {nullptr,
// e} hands the whole node back, {b, nullptr} leaves nothing over. The refusals stand before
// flipAndGetOpName, which can swap the node's children, so a node refused there comes back
// unchanged.
Result<MatchTranslation> ComparisonMatch(const ExprPtr& e, PushdownTranslator& t) {
  const auto& c = e->as<SQLComparisonExpr>();
  if (c.textCollation != nullptr || UUIDGuarded(c, t) || TimeCompared(c)) {
    return MatchTranslation{nullptr, e};
  }
  const OperatorAndOperands o = flipAndGetOpName(c, true);
  DRAVO_ASSIGN_OR_RETURN(ast::Ptr<ast::Binary> b, t.translateOperator(o.op, *o.left, *o.right));
  // A null result without an error means that these operands have no match form; the node is
  // handed back whole.
  if (b == nullptr) return MatchTranslation{nullptr, e};
  // Of the operators only $ne needs more: it also accepts a document whose field is null, while
  // NULL <> 5 is not true in SQL. So a <> 5 becomes a $ne 5 and a $ne null.
  if (o.op != "$ne") return MatchTranslation{b, nullptr};
  const auto* rc = b->Right->As<ast::Constant>();
  if (rc != nullptr && rc->Value.Type == bsontype::Type::Null) return MatchTranslation{b, nullptr};
  return MatchTranslation{
      astutil::WrapInOp("$and", {b, ast::NewBinary("$ne", b->Left, astutil::NullLiteral())}),
      nullptr};
}

// TRUE and FALSE as literals: the booleans, or the numbers 1 and 0 (MySQL's forms).
bool IsTruthLiteral(const SQLExpr& e, bool want) {
  // Only the exact values count: 2 and 0.5 are neither TRUE nor FALSE here, though both are
  // truthy. A non-literal, a NULL and a literal of another type, such as a text, give false for
  // either `want`.
  const values::SQLValue* v = LiteralValue(e);
  if (v == nullptr || v->IsNull()) return false;
  switch (v->Type()) {
    case values::ValueType::kBool:
      return v->BoolVal() == want;
    case values::ValueType::kInt64:
      return v->Int64Val() == (want ? 1 : 0);
    case values::ValueType::kUint64:
      return v->Uint64Val() == (want ? 1u : 0u);
    case values::ValueType::kFloat:
      return v->FloatVal() == (want ? 1.0 : 0.0);
    default:
      return false;
  }
}

// IS yields true or false but never null, so each form below must turn a null left operand into a
// plain boolean. The NULL test comes first, since the branch for boolean operands would otherwise
// take `b IS NULL` too.
Translation IsLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& n = e.as<SQLIsExpr>();
  ArgsTranslation args = t.translateArgs(n);
  if (args.failure != nullptr) return {nullptr, args.failure};
  const ast::ExprPtr& l = args.args[0];
  const ast::ExprPtr& r = args.args[1];
  if (IsNullLiteral(n.right()))
    return {astutil::WrapInOp("$lte", {l, astutil::NullLiteral()}), nullptr};
  if (n.left().EvalType() == types::EvalBoolean) return {astutil::WrapInOp("$eq", {l, r}), nullptr};
  if (IsTruthLiteral(n.right(), true)) {
    // Without the $ifNull, null $ne 0 would be true and NULL IS TRUE would hold. With it, null
    // becomes 0 and gives false, while 5 gives true.
    return {astutil::WrapInOp("$ne", {astutil::WrapInIfNull(l, astutil::ZeroInt32Literal()),
                                      astutil::ZeroInt32Literal()}),
            nullptr};
  }
  if (IsTruthLiteral(n.right(), false)) {
    // No $ifNull is needed here: null $eq 0 is already false, which is what NULL IS FALSE has to
    // give.
    return {astutil::WrapInOp("$eq", {l, astutil::ZeroInt32Literal()}), nullptr};
  }
  return {nullptr, newPushdownFailure("SQLIsExpr", "not one of the enumerated translatable forms",
                                      {"expr", n.left().String() + " is " + n.right().String()})};
}

// Only a field reference on the left and a literal on the right have a match form; every other
// node is handed back whole, with no error.
Result<MatchTranslation> IsMatch(const ExprPtr& e, PushdownTranslator& t) {
  const auto& n = e->as<SQLIsExpr>();
  auto [ref, found] = t.getFieldRef(n.left());
  if (!found || ref == nullptr || !IsLiteral(n.right())) return MatchTranslation{nullptr, e};
  const ast::ExprPtr f = ref;
  const bool boolean = n.left().EvalType() == types::EvalBoolean;
  if (IsNullLiteral(n.right())) {
    return MatchTranslation{ast::NewBinary("$eq", f, astutil::NullLiteral()), nullptr};
  }
  if (IsTruthLiteral(n.right(), true)) {
    // For a boolean field equality with true is enough, as null does not equal it. For other types
    // any nonzero value is true, so the test is $ne 0, which null would pass as well; the second
    // $ne takes null out.
    if (boolean) return MatchTranslation{ast::NewBinary("$eq", f, astutil::TrueLiteral()), nullptr};
    return MatchTranslation{
        astutil::WrapInOp("$and", {ast::NewBinary("$ne", f, astutil::ZeroInt32Literal()),
                                   ast::NewBinary("$ne", f, astutil::NullLiteral())}),
        nullptr};
  }
  if (IsTruthLiteral(n.right(), false)) {
    // The constant has to fit the field's type: the database does not hold false and the number 0
    // equal, so a boolean field compared with 0 would match nothing.
    return MatchTranslation{ast::NewBinary("$eq", f,
                                           boolean ? ast::ExprPtr(astutil::FalseLiteral())
                                                   : ast::ExprPtr(astutil::ZeroInt32Literal())),
                            nullptr};
  }
  // A literal that is neither NULL nor a truth value, as in `a IS 2`, ends here.
  return MatchTranslation{nullptr, e};
}

// The $ifNull on both sides turns a missing field into null, so that two absent values compare
// equal. NULL <=> NULL gives true and NULL <=> 3 gives false; the result is never null.
Translation NullSafeEqualsLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (e.as<SQLNullSafeEqualsExpr>().textCollation != nullptr) {
    return ConnectionCollationFailure();
  }
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  return {ast::NewBinary("$eq", astutil::WrapInIfNull(args.args[0], astutil::NullLiteral()),
                         astutil::WrapInIfNull(args.args[1], astutil::NullLiteral())),
          nullptr};
}

}  // namespace

void InstallComparisonTranslations() {
  using translate_internal::SetNodeTranslation;
  // The slots are the aggregation value, the predicate and the match form, in this order. IS and
  // the null-safe equality leave the predicate slot null: their value form already gives a plain
  // boolean. The null-safe equality has no match form either.
  SetNodeTranslation(ExprKind::kComparison,
                     NodeTranslation{ComparisonLanguage, ComparisonPredicate, ComparisonMatch});
  SetNodeTranslation(ExprKind::kIs, NodeTranslation{IsLanguage, nullptr, IsMatch});
  SetNodeTranslation(ExprKind::kNullSafeEquals,
                     NodeTranslation{NullSafeEqualsLanguage, nullptr, nullptr});
}

}  // namespace dravo::evaluator
