/*
 * Builds, evaluates, folds and reconciles the logical operators. The NewSQL functions for AND, OR
 * and XOR flatten nested operands, while folding and reconcile rebuild through MakeLogical from
 * the operands of an existing node. Nodes are not changed in place: a step gives back the node
 * itself when it has nothing to do, and otherwise another expression. Evaluation and folding apply
 * the same truth rules in separate code, so a change to one must be made in the other too.
 */
#include "evaluator/expr/logical.h"

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"

namespace dravo::evaluator {

using types::EvalType;
using values::SQLValue;

ExprPtr NewSQLAndExpr(const std::vector<ExprPtr>& operands) {
  return std::make_shared<SQLAndExpr>(EatChildrenAndFlatten("SQLAndExpr", operands));
}
ExprPtr NewSQLOrExpr(const std::vector<ExprPtr>& operands) {
  return std::make_shared<SQLOrExpr>(EatChildrenAndFlatten("SQLOrExpr", operands));
}
// Flattening keeps the result of XOR: the parity of the true operands does not depend on their
// grouping, and a NULL at any depth makes the whole unknown.
ExprPtr NewSQLXorExpr(const std::vector<ExprPtr>& operands) {
  return std::make_shared<SQLXorExpr>(EatChildrenAndFlatten("SQLXorExpr", operands));
}
ExprPtr NewSQLNotExpr(ExprPtr operand) { return std::make_shared<SQLNotExpr>(std::move(operand)); }

namespace {

// A new node of the kind over operands as given (no flattening).
ExprPtr MakeLogical(ExprKind kind, std::vector<ExprPtr> operands) {
  switch (kind) {
    case ExprKind::kAnd:
      return std::make_shared<SQLAndExpr>(std::move(operands));
    case ExprKind::kOr:
      return std::make_shared<SQLOrExpr>(std::move(operands));
    // Any other kind becomes XOR, as it does in CombineTruths, FoldConstants and AppendString; a
    // further operator needs its own case in each.
    default:
      return std::make_shared<SQLXorExpr>(std::move(operands));
  }
}

// The operand types that reconcile leaves alone; an operand of any other type, such as a text or a
// double, is converted to a boolean. Both reconcile and ReconciledChildTypes ask here, which keeps
// their answers the same.
bool TakenAsTruth(EvalType t) {
  return t == types::EvalBoolean || t == types::EvalInt32 || t == types::EvalInt64 ||
         t == types::EvalUint64 || t == types::EvalUint32;
}

ExprPtr BoolLiteral(const OptimizerConfig& cfg, bool b) {
  return Literal(values::NewSQLBool(cfg.sqlValueKind, b));
}
ExprPtr NullLiteral(values::SQLValueKind kind) { return Literal(values::NewSQLNull(kind)); }

// The one operand left of a fold, kept boolean.
ExprPtr KeepBoolean(ExprPtr e) {
  if (e->EvalType() == types::EvalBoolean) return e;
  // An integer operand may not stand in for the boolean node it replaces: for 1 and a, with a = 5,
  // the result must be true, not 5. Two NOTs turn 5 into false and then true, and leave NULL as
  // NULL.
  return NewSQLNotExpr(NewSQLNotExpr(std::move(e)));
}

// AND and OR: `decisive` is the truth value that decides the result (false for AND).
Result<ExprPtr> FoldAndOr(SQLLogicalVarargExpr& node, const OptimizerConfig& cfg, bool decisive) {
  const auto a = node.SQLValueArgEnum();
  if (a.code == noValueArgs) return node.self();
  auto decides = [&](const SQLValue& v) { return decisive ? values::Bool(v) : values::IsFalsy(v); };
  if (a.code == allValueArgs) {
    // A NULL is only noted, because a later operand may still decide: 1 and NULL and 0 is false,
    // while 1 and NULL is NULL.
    bool any_null = false;
    for (const SQLValue* v : a.values) {
      if (decides(*v)) return BoolLiteral(cfg, decisive);
      any_null = any_null || v->IsNull();
    }
    return any_null ? NullLiteral(cfg.sqlValueKind) : BoolLiteral(cfg, !decisive);
  }
  std::vector<ExprPtr> kept;
  bool dropped_null = false;
  for (size_t i = 0; i < node.ChildCount(); ++i) {
    const SQLValue* v = LiteralValue(node.Child(i));
    if (v == nullptr) {
      kept.push_back(node.ChildExpr(i));
      continue;
    }
    if (decides(*v)) return BoolLiteral(cfg, decisive);
    dropped_null = dropped_null || v->IsNull();
  }
  // A NULL cannot be dropped like a neutral literal: a and NULL is false for a false a, but NULL
  // for a true one. However many there were, one goes back, at the end.
  if (dropped_null) kept.push_back(NullLiteral(cfg.sqlValueKind));
  if (kept.size() == 1) return KeepBoolean(std::move(kept[0]));
  return MakeLogical(node.kind(), std::move(kept));
}

Result<ExprPtr> FoldXor(SQLLogicalVarargExpr& node, const OptimizerConfig& cfg) {
  const auto a = node.SQLValueArgEnum();
  if (a.code == noValueArgs) return node.self();
  size_t trues = 0;
  std::vector<ExprPtr> kept;
  for (size_t i = 0; i < node.ChildCount(); ++i) {
    const SQLValue* v = LiteralValue(node.Child(i));
    if (v == nullptr) {
      kept.push_back(node.ChildExpr(i));
      continue;
    }
    if (v->IsNull()) return NullLiteral(v->Kind());
    // True literals cancel in pairs and false ones change nothing, so only the parity counts: 1
    // xor a xor 1 is left with a alone, and 1 xor a xor b becomes not (a xor b).
    trues += values::Bool(*v) ? 1 : 0;
  }
  const bool odd = trues % 2 == 1;
  if (a.code == allValueArgs) return BoolLiteral(cfg, odd);
  if (kept.size() == 1) {
    // NOT already gives a boolean, so this case needs no KeepBoolean. With an even count, a bare
    // operand may replace the node only if it is boolean itself; otherwise the node stays whole.
    if (odd) return NewSQLNotExpr(std::move(kept[0]));
    if (kept[0]->EvalType() == types::EvalBoolean) return kept[0];
    return node.self();
  }
  ExprPtr x = MakeLogical(ExprKind::kXor, std::move(kept));
  return odd ? NewSQLNotExpr(std::move(x)) : x;
}

}  // namespace

Result<SQLValue> SQLLogicalVarargExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                                const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  // Every operand is evaluated first, so a later operand's error wins over an earlier
  // operand that already decides.
  bool any_false = false, any_null = false;
  // A count rather than a flag, since XOR needs the parity. For the operands NULL, 0 and 1, AND
  // gives false, OR true and XOR NULL.
  size_t trues = 0;
  for (size_t i = 0; i < ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(i, ctx, cfg, st));
    const Truth t = TruthOf(v);
    any_null = any_null || t == Truth::kUnknown;
    any_false = any_false || t == Truth::kFalse;
    trues += t == Truth::kTrue ? 1 : 0;
  }
  return TruthValue(CombineTruths(kind(), any_false, any_null, trues), cfg.sqlValueKind);
}

Result<ExprPtr> SQLLogicalVarargExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  switch (kind()) {
    case ExprKind::kAnd:
      return FoldAndOr(*this, cfg, /*decisive=*/false);
    case ExprKind::kOr:
      return FoldAndOr(*this, cfg, /*decisive=*/true);
    default:
      return FoldXor(*this, cfg);
  }
}

void SQLLogicalVarargExpr::AppendString(std::string& out) const {
  switch (kind()) {
    case ExprKind::kAnd:
      return AppendJoined(out, " and ");
    case ExprKind::kOr:
      return AppendJoined(out, " or ");
    default:
      return AppendJoined(out, " xor ");
  }
}

Result<ExprPtr> SQLLogicalVarargExpr::reconcile() {
  bool changed = false;
  std::vector<ExprPtr> operands;
  operands.reserve(ChildCount());
  for (size_t i = 0; i < ChildCount(); ++i) {
    ExprPtr e = ChildExpr(i);
    if (!TakenAsTruth(e->EvalType())) {
      e = Convert(std::move(e), types::EvalBoolean);
      changed = true;
    }
    operands.push_back(std::move(e));
  }
  // Without a conversion the node itself goes back and the copied operand list is discarded.
  if (!changed) return self();
  return MakeLogical(kind(), std::move(operands));
}

// Tells the operand types reconcile would leave, without building any node. The caller's span must
// have room for ChildCount() entries.
bool SQLLogicalVarargExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  for (size_t i = 0; i < ChildCount(); ++i) {
    const types::EvalType t = Child(i).EvalType();
    out[i] = TakenAsTruth(t) ? t : types::EvalBoolean;
  }
  return true;
}

Result<SQLValue> SQLNotExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(0, ctx, cfg, st));
  return TruthValue(NotTruth(TruthOf(v)), cfg.sqlValueKind);
}

Result<ExprPtr> SQLNotExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const SQLValue* v = LiteralValue(expr());
  if (v == nullptr) return self();
  // NULL has to be caught before Bool, which has only two answers and would turn not NULL into a
  // boolean.
  if (v->IsNull()) return NullLiteral(cfg.sqlValueKind);
  return BoolLiteral(cfg, !values::Bool(*v));
}

void SQLNotExpr::AppendString(std::string& out) const {
  out += "not ";
  AppendChild(out, 0);
}

Result<ExprPtr> SQLNotExpr::reconcile() {
  if (TakenAsTruth(expr().EvalType())) return self();
  return NewSQLNotExpr(Convert(ChildExpr(0), types::EvalBoolean));
}

// Must agree with reconcile above; it writes one entry, so the span may not be empty.
bool SQLNotExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  const types::EvalType t = expr().EvalType();
  out[0] = TakenAsTruth(t) ? t : types::EvalBoolean;
  return true;
}

}  // namespace dravo::evaluator
