/*
 * The nodes for =, !=, <, <= and <=> reduce two operands to a three-way number with
 * values::CompareTo and read the operator's truth from it; IS compares boolean readings instead.
 * Evaluate and FoldConstants both check the argument types first, so a pair that needs converting
 * goes through reconcile before either. ReconciledChildTypes answers with the types reconcile
 * would give and builds nothing, so the two must change together. ComparisonExpr picks the node
 * for an operator's text, while EvaluateComparison takes whole rows and the text itself, without a
 * node.
 */
#include "evaluator/expr/comparison.h"

#include <fmt/format.h>

#include <optional>

#include "collation/collation.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/utilities.h"
#include "evaluator/values/compare.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::evaluator {

using types::EvalType;
using values::SQLValue;

// The node gets no textCollation, so Evaluate compares its texts under the execution state's
// collation.
ExprPtr NewSQLComparisonExpr(ComparisonOp op, ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLComparisonExpr>(op, std::move(left), std::move(right));
}
ExprPtr NewSQLNullSafeEqualsExpr(ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLNullSafeEqualsExpr>(std::move(left), std::move(right));
}
ExprPtr NewSQLIsExpr(ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLIsExpr>(std::move(left), std::move(right));
}

namespace {

// Marked noreturn so that ComparisonHolds may end in this call without a return value.
[[noreturn]] void UnsupportedOp(int op) {
  throw InternalFault(fmt::format("unsupported operation in SQLComparisonExpr: {}\n", op));
}

Status NoSupportFor(std::string_view op) {
  return mysqlerrors::Newf(mysqlerrors::ErNotSupportedYet,
                           "No support for comparison operator '%v'", op);
}

// Returns normally for a text outside these four, so a caller must still deal with the operator
// afterwards; ComparisonExpr then answers with error 1235.
void FaultOnEliminatedOp(std::string_view op) {
  if (op == ">") throw InternalFault("GT must be eliminated in the desugarer");
  if (op == ">=") throw InternalFault("GTE must be eliminated in the desugarer");
  if (op == "in") throw InternalFault("IN must be eliminated in the desugarer");
  if (op == "not in") throw InternalFault("NOT IN must be eliminated in the desugarer");
}

// The side (1 the left, 2 the right) of a decimal compared with a double, or 0: MySQL
// compares the two as doubles, so the decimal becomes one, in memory and for the
// database alike (which would compare a decimal with a double by their exact values).
int DecimalSideOfDouble(types::EvalType lt, types::EvalType rt) {
  if (lt == types::EvalDecimal128 && rt == types::EvalDouble) return 1;
  if (lt == types::EvalDouble && rt == types::EvalDecimal128) return 2;
  return 0;
}

// The types reconcileComparison gives the pair.
void PairTypes(const SQLExpr& left, const SQLExpr& right, std::span<types::EvalType> out) {
  // out needs room for two types. The cases below follow the order of ReconcileComparisonPair, so
  // that both give the same answer for a pair.
  out[0] = left.EvalType();
  out[1] = right.EvalType();
  // A decimal against a double gives side 1, so out becomes double and double. This must precede
  // the numeric test, which would keep both types.
  if (const int side = DecimalSideOfDouble(out[0], out[1])) {
    out[side - 1] = types::EvalDouble;
    return;
  }
  if (types::IsNumeric(out[0]) && types::IsNumeric(out[1])) return;
  const PairReconciliation r = ReconcilePair(left, right);
  // Both sides are asked because a pair may convert to a third type: a date against a text makes
  // both datetimes.
  for (int side : {1, 2}) {
    if (r.Converts(side)) out[side - 1] = r.type;
  }
}

// The pair as reconcileComparison gives it; nullptr when it keeps both.
ExprPtr ReconcileComparisonPair(const SQLBinaryNode& n,
                                ExprPtr (*make)(const SQLBinaryNode&, ExprPtr, ExprPtr)) {
  if (const int side = DecimalSideOfDouble(n.left().EvalType(), n.right().EvalType())) {
    ExprPtr l = n.ChildExpr(0), r = n.ChildExpr(1);
    (side == 1 ? l : r) = Convert(side == 1 ? l : r, types::EvalDouble);
    return make(n, std::move(l), std::move(r));
  }
  // Two numbers of other types, an integer and a decimal for instance, need no conversion; nullptr
  // tells reconcile to return the node itself.
  if (types::IsNumeric(n.left().EvalType()) && types::IsNumeric(n.right().EvalType())) {
    return nullptr;
  }
  if (ReconcilePair(n.left(), n.right()).convert_side == 0) return nullptr;
  auto [l, r] = ReconcileSQLExprs(n.ChildExpr(0), n.ChildExpr(1));
  return make(n, std::move(l), std::move(r));
}

// Which operand is the boolean column when `x = number` on a boolean column with a
// literal 0 or 1 takes the boolean-column rule: 0 the left, 1 the right, -1 neither.
int BooleanColumnSide(const SQLBinaryNode& n) {
  if (!IsBooleanColumnAndNumber(n.left(), n.right()) &&
      !IsBooleanColumnAndNumber(n.right(), n.left())) {
    return -1;
  }
  // The pair holds one boolean and one number here, so a left side that is not boolean leaves the
  // column on the right; 1 - column is then the literal's index.
  const int column = n.left().EvalType() == types::EvalBoolean ? 0 : 1;
  const int64_t i = values::Int64(*LiteralValue(n.Child(1 - column)));
  // A 2 is refused because as a boolean it would become true: flag = 2 would then match the rows
  // where flag is true, although 1 is not 2.
  return i == 0 || i == 1 ? column : -1;
}

}  // namespace

bool ComparisonHolds(ComparisonOp op, int c) {
  switch (op) {
    case EQ:
      return c == 0;
    case NEQ:
      return c != 0;
    case LT:
      return c < 0;
    case LTE:
      return c <= 0;
  }
  UnsupportedOp(op);
}

namespace {

// The collation two constants compare in: a hexadecimal or bit literal compares with a
// text byte by byte ('a' is not 0x41).
const collation::Collation& FoldCollation(const SQLValue& l, const SQLValue& r, const OptimizerConfig& cfg) {
  return l.IsBinaryText() || r.IsBinaryText() ? collation::BinaryCollation() : cfg.Collation();
}

}  // namespace

SQLValue ConvertComparisonOpToBool(ComparisonOp op, int c, values::SQLValueKind kind) {
  return values::NewSQLBool(kind, ComparisonHolds(op, c));
}

Result<SQLValue> SQLComparisonExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                             const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  SQLValue l, r;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, l, r));
  // NULL is settled before CompareTo, whose answer for a NULL would come out as true or false: <=>
  // relies on exactly that.
  if (l.IsNull() || r.IsNull()) return values::NewSQLNull(cfg.sqlValueKind);
  DRAVO_ASSIGN_OR_RETURN(
      int c, values::CompareTo(l, r, textCollation != nullptr ? *textCollation : st.Collation()));
  return ConvertComparisonOpToBool(op, c, cfg.sqlValueKind);
}

Result<ExprPtr> SQLComparisonExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const ValueArgs a = SQLValueArgEnum();
  switch (a.code) {
    case leftOnlyValueArg:
      // A literal NULL makes the whole comparison NULL whatever the other side holds, so that
      // child serves as the result; any other lone literal settles nothing yet.
      return a.left->IsNull() ? ChildExpr(0) : self();
    case rightOnlyValueArg:
      return a.right->IsNull() ? ChildExpr(1) : self();
    case bothValueArgs: {
      if (a.left->IsNull() || a.right->IsNull())
        return Literal(values::NewSQLNull(a.right->Kind()));
      Result<int> c = values::CompareTo(*a.left, *a.right, FoldCollation(*a.left, *a.right, cfg));
      if (!c.ok()) return self();  // the error surfaces at evaluation
      return Literal(ConvertComparisonOpToBool(op, *c, cfg.sqlValueKind));
    }
    default:
      return self();
  }
}

void SQLComparisonExpr::AppendString(std::string& out) const {
  std::string_view sym;
  switch (op) {
    case EQ:
      sym = " = ";
      break;
    case NEQ:
      sym = " != ";
      break;
    case LT:
      sym = " < ";
      break;
    case LTE:
      sym = " <= ";
      break;
    default:
      UnsupportedOp(op);
  }
  AppendChild(out, 0);
  out += sym;
  AppendChild(out, 1);
}

Result<ExprPtr> SQLComparisonExpr::reconcile() {
  // The boolean rule comes first; the general pair rule would turn the column into an integer, as
  // it does for flag = 2.
  if (op == EQ) {
    const int column = BooleanColumnSide(*this);
    if (column >= 0) {
      // The column goes to the left even from 1 = flag, which equality allows since swapping its
      // operands changes nothing.
      return NewSQLComparisonExpr(EQ, ChildExpr(column),
                                  Convert(ChildExpr(1 - column), types::EvalBoolean));
    }
  }
  // make is a plain function pointer, so the lambda cannot capture op and reads it from n, which
  // is this very node.
  ExprPtr r = ReconcileComparisonPair(*this, [](const SQLBinaryNode& n, ExprPtr l, ExprPtr rr) {
    return NewSQLComparisonExpr(static_cast<const SQLComparisonExpr&>(n).op, std::move(l),
                                std::move(rr));
  });
  return r ? r : self();
}

bool SQLComparisonExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  if (op == EQ && BooleanColumnSide(*this) >= 0) {
    out[0] = out[1] = types::EvalBoolean;
    return true;
  }
  PairTypes(left(), right(), out);
  return true;
}

Result<SQLValue> SQLNullSafeEqualsExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                                 const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  SQLValue l, r;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, l, r));
  // NULLs go into CompareTo here: it gives 0 for two NULLs and another number for a NULL against
  // 1, so the result is never NULL.
  DRAVO_ASSIGN_OR_RETURN(
      int c, values::CompareTo(l, r, textCollation != nullptr ? *textCollation : st.Collation()));
  return values::NewSQLBool(cfg.sqlValueKind, c == 0);
}

Result<ExprPtr> SQLNullSafeEqualsExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const ValueArgs a = SQLValueArgEnum();
  if (a.code == bothValueArgs) {
    Result<int> c = values::CompareTo(*a.left, *a.right, FoldCollation(*a.left, *a.right, cfg));
    if (!c.ok()) return self();
    return Literal(values::NewSQLBool(cfg.sqlValueKind, *c == 0));
  }
  // Equality under <=> ignores the order, so the literal can move to the right, as in 1 <=> c
  // becoming c <=> 1. Every holder of this node sees the swap.
  if (a.code == leftOnlyValueArg) std::swap(children_[0], children_[1]);
  return self();
}

void SQLNullSafeEqualsExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += " <=> ";
  AppendChild(out, 1);
}

Result<ExprPtr> SQLNullSafeEqualsExpr::reconcile() {
  ExprPtr r = ReconcileComparisonPair(*this, [](const SQLBinaryNode&, ExprPtr l, ExprPtr rr) {
    return NewSQLNullSafeEqualsExpr(std::move(l), std::move(rr));
  });
  return r ? r : self();
}

bool SQLNullSafeEqualsExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  PairTypes(left(), right(), out);
  return true;
}

bool IsTestHolds(const SQLValue& l, const SQLValue& r) {
  // A NULL matches only a NULL, so NULL IS FALSE is false. Past this line both values exist, and 5
  // IS TRUE compares true with true.
  if (l.IsNull() || r.IsNull()) return l.IsNull() && r.IsNull();
  return values::Bool(l) == values::Bool(r);
}

namespace {

// IS TRUE and IS FALSE read a non-numeric, non-boolean operand as a boolean.
bool IsConvertsLeft(const SQLBinaryNode& n) {
  // A number stays as it is because IsTestHolds reads its truth directly. A NULL on the right is
  // not typed boolean, so x IS NULL leaves x unconverted.
  const EvalType lt = n.left().EvalType();
  return n.right().EvalType() == types::EvalBoolean && !types::IsNumeric(lt) &&
         lt != types::EvalBoolean;
}

}  // namespace

Result<SQLValue> SQLIsExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                     const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  SQLValue l, r;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, l, r));
  return values::NewSQLBool(cfg.sqlValueKind, IsTestHolds(l, r));
}

Result<ExprPtr> SQLIsExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const ValueArgs a = SQLValueArgEnum();
  // Tested before the left operand, so a column on the right throws even when the left is a column
  // too.
  if (a.right == nullptr) {
    throw InternalFault("the right argument to SQLIsExpr should always be a values.SQLValue");
  }
  if (a.left == nullptr) return self();
  return Literal(values::NewSQLBool(cfg.sqlValueKind, IsTestHolds(*a.left, *a.right)));
}

void SQLIsExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += " is ";
  AppendChild(out, 1);
}

Result<ExprPtr> SQLIsExpr::reconcile() {
  if (!IsConvertsLeft(*this)) return self();
  std::vector<ExprPtr> both = ConvertAllExprs({ChildExpr(0), ChildExpr(1)}, types::EvalBoolean);
  return NewSQLIsExpr(std::move(both[0]), std::move(both[1]));
}

bool SQLIsExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  if (!IsConvertsLeft(*this)) return KeepChildTypes(out);
  // reconcile hands both operands to ConvertAllExprs, so the right one is reported through
  // TypeForTarget as well.
  out[0] = TypeForTarget(left(), types::EvalBoolean);
  out[1] = TypeForTarget(right(), types::EvalBoolean);
  return true;
}

Result<ExprPtr> ComparisonExpr(ExprPtr left, ExprPtr right, std::string_view op,
                               DravoFilterParser parse_filter) {
  if (op == "=") {
    if (left->is<SQLColumnExpr>() &&
        left->as<SQLColumnExpr>().columnType.DravoType == "dravo.Filter") {
      // Parsed before right is moved into the node below; a parse error goes back to the caller
      // and no node is made.
      DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<const PipelineExpr> query,
                             parse_filter(*left, *right));
      auto column = std::static_pointer_cast<SQLColumnExpr>(left);
      return NewDravoFilterExpr(std::move(column), std::move(right), std::move(query));
    }
    return NewSQLComparisonExpr(EQ, std::move(left), std::move(right));
  }
  if (op == "!=") return NewSQLComparisonExpr(NEQ, std::move(left), std::move(right));
  if (op == "<") return NewSQLComparisonExpr(LT, std::move(left), std::move(right));
  if (op == "<=") return NewSQLComparisonExpr(LTE, std::move(left), std::move(right));
  if (op == "<=>") return NewSQLNullSafeEqualsExpr(std::move(left), std::move(right));
  // Order matters: this throws for the texts the rewrite passes remove, and only an unknown text
  // such as <> goes on to error 1235.
  FaultOnEliminatedOp(op);
  return NoSupportFor(op);
}

namespace {

// The truth of op for the three-way result c of two rows; an operator it does not
// know is MySQL error 1235.
Result<bool> RowTruth(std::string_view op, int c) {
  // Here < and > ask for exactly -1 and 1, so c must be one of -1, 0 and 1; ComparisonHolds needs
  // only the sign.
  if (op == "<") return c == -1;
  if (op == "<=") return c <= 0;
  if (op == "=" || op == "<=>") return c == 0;
  if (op == "!=") return c != 0;
  // Greater-than is a valid text for rows though ComparisonExpr faults on it, so
  // FaultOnEliminatedOp cannot be shared here.
  if (op == ">") return c == 1;
  if (op == ">=") return c >= 0;
  if (op == "in") throw InternalFault("IN must be eliminated in the desugarer");
  if (op == "not in") throw InternalFault("NOT IN must be eliminated in the desugarer");
  return NoSupportFor(op);
}

// Rows holding a NULL, as MySQL compares them: = and != are decided by any pair of
// unequal non-NULL values, the orderings by the first unequal pair ahead of the
// first NULL; otherwise the answer is NULL.
Result<std::optional<int>> DecidedDespiteNulls(std::span<const SQLValue> left,
                                               std::span<const SQLValue> right, std::string_view op,
                                               const collation::Collation& collation) {
  const bool equality = op == "=" || op == "!=";
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i].IsNull() || right[i].IsNull()) {
      // (NULL, 1) = (2, 3) goes on to 1 against 3, which settles it as false; (NULL, 1) < (2, 3)
      // stops at the NULL and stays open.
      if (equality) continue;
      return std::optional<int>();
    }
    DRAVO_ASSIGN_OR_RETURN(int c, values::CompareTo(left[i], right[i], collation));
    // A decided result is never 0: equal pairs settle nothing while a NULL remains.
    if (c != 0) return std::optional<int>(c);
  }
  return std::optional<int>();
}

}  // namespace

Result<SQLValue> EvaluateComparison(std::span<const SQLValue> left, std::span<const SQLValue> right,
                                    std::string_view op, values::SQLValueKind knd,
                                    const collation::Collation& collation) {
  int c = 0;
  if (op != "<=>" && (values::HasNullValue(left) || values::HasNullValue(right))) {
    // With a NULL present, unequal lengths give NULL; leaving here also keeps DecidedDespiteNulls
    // from indexing past a shorter right row.
    if (left.size() != right.size()) return values::NewSQLNull(knd);
    DRAVO_ASSIGN_OR_RETURN(std::optional<int> decided,
                           DecidedDespiteNulls(left, right, op, collation));
    if (!decided) return values::NewSQLNull(knd);
    // (1, NULL) against (2, 3) arrives with -1, which RowTruth reads as false for = and true for
    // !=.
    c = *decided;
  } else {
    // Takes rows without a NULL and, under <=>, rows with one; a difference in length is an error
    // here.
    DRAVO_ASSIGN_OR_RETURN(c, values::CompareToPairwise(left, right, collation));
  }
  DRAVO_ASSIGN_OR_RETURN(bool truth, RowTruth(op, c));
  return values::NewSQLBool(knd, truth);
}

}  // namespace dravo::evaluator
