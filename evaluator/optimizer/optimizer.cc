#include "evaluator/optimizer/optimizer.h"

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/special.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/values/time_digits.h"
#include "log/log.h"

namespace dravo::evaluator {

OptimizerConfig NewOptimizerConfig(std::shared_ptr<log::Logger> lg,
                                   const collation::Collation* collation,
                                   values::SQLValueKind sqlValueKind, bool optimizeCrossJoins,
                                   bool optimizeEvaluations, bool optimizeFiltering,
                                   bool optimizeInnerJoins, bool reconcileArithmeticAggFunctions) {
  OptimizerConfig cfg;
  cfg.lg = std::move(lg);
  cfg.collation = collation;
  cfg.sqlValueKind = sqlValueKind;
  cfg.optimizeCrossJoins = optimizeCrossJoins;
  cfg.optimizeEvaluations = optimizeEvaluations;
  cfg.optimizeFiltering = optimizeFiltering;
  cfg.optimizeInnerJoins = optimizeInnerJoins;
  cfg.reconcileArithmeticAggFunctions = reconcileArithmeticAggFunctions;
  return cfg;
}

const log::Logger& OptimizerLogger(const OptimizerConfig& cfg) {
  return cfg.lg != nullptr ? *cfg.lg : *log::GlobalLogger();
}

const std::vector<optimizerStage>& optimizerStages() {
  static const std::vector<optimizerStage>* const kStages = new std::vector<optimizerStage>{
      {"evaluations", &OptimizeEvaluations},
      {"impossible filters", &EmptyImpossibleFilters},
      {"unread derived columns", &ClearUnreadDerivedColumns},
      {"cross joins", &optimizeCrossJoins},
      {"inner join", &optimizeInnerJoins},
      {"filtering", &optimizeFiltering},
      {"constant distinct joins", &ReduceConstantDistinctJoins},
      {"constant texts", &MarkConstantTextComparisons},
  };
  return *kStages;
}

namespace {

// Whether every stage of the plan, those of its expressions' subqueries included, is one
// the join and filter passes leave as it is: with no join, filter, source, subquery
// source or union, those passes have nothing to act on, and a constant statement
// (SELECT 1) need not pay their three walks of every plan.
bool NothingToJoinOrFilter(const PlanStage& plan) {
  return EveryStageKind(plan, [](StageKind k) {
    switch (k) {
      case StageKind::kDual:
      case StageKind::kEmpty:
      case StageKind::kGroupBy:
      case StageKind::kLimit:
      case StageKind::kOrderBy:
      case StageKind::kProject:
        return true;
      default:
        return false;
    }
  });
}

// The passes for a plan NothingToJoinOrFilter holds for.
const std::vector<optimizerStage>& optimizerStagesWithoutJoins() {
  static const std::vector<optimizerStage>* const kStages = new std::vector<optimizerStage>{
      {"evaluations", &OptimizeEvaluations},
      {"constant texts", &MarkConstantTextComparisons},
  };
  return *kStages;
}

}  // namespace

Result<PlanStagePtr> OptimizePlan(const Context& ctx, const OptimizerConfig& cfg,
                                  PlanStagePtr plan) {
  OptimizerLogger(cfg).Debugf(log::kDev, "optimizing query plan: \n{}", LazyPlanText{*plan});
  const std::vector<optimizerStage>& stages =
      NothingToJoinOrFilter(*plan) ? optimizerStagesWithoutJoins() : optimizerStages();
  DRAVO_ASSIGN_OR_RETURN(NodePtr n, optimize(ctx, cfg, std::move(plan), stages));
  DRAVO_RETURN_IF_ERROR(KeyCorrelatedSubqueries(n));
  return PanicIfNotPlanStage("OptimizePlan", n);
}

Result<NodePtr> optimize(const Context& ctx, const OptimizerConfig& cfg, NodePtr n,
                         const std::vector<optimizerStage>& stages) {
  const log::Logger& lg = OptimizerLogger(cfg);
  for (const optimizerStage& stage : stages) {
    lg.Infof(log::kDev, "running optimization stage '{}'", stage.name);
    Result<NodePtr> r = stage.f(cfg, n);
    if (!r.ok()) {
      // The pass's result is dropped: the next pass runs on the plan this one got.
      lg.Warnf(log::kAdmin, "error running optimization stage '{}': {}", stage.name,
               r.status().ToString());
    } else {
      n = std::move(r).value();
      lg.Debugf(log::kDev, "optimized plan after '{}': \n{}", stage.name, LazyPlanText{*n});
    }
    DRAVO_RETURN_IF_ERROR(ctx.Err());
  }
  return n;
}

namespace {

// The literal `e` folded to, keeping what of e's type its value no longer tells: a NULL
// folded from a typed expression is of that type (the stages above were typed with it,
// a NULL as written would make arithmetic over it a double, and MySQL types a CASE or a
// union over it so), and a decimal the shape of e's type where its own differs.
ExprPtr KeepingFoldedType(const SQLExpr& e, ExprPtr out) {
  const types::EvalType t = e.EvalType();
  const auto& lit = out->as<SQLValueExpr>();
  // Numbers and truth values only: code that meets a text or date literal reads its
  // payload. A NULL of another type given back by the fold of e loses its type.
  if (!types::IsNumeric(t) && t != types::EvalBoolean) {
    if (!lit.Value.IsNull() || IsUntypedNull(lit)) return out;
    return Literal(lit.Value);
  }
  const DecimalShape shape = t == types::EvalDecimal128 ? DecimalShapeOf(e) : DecimalShape{};
  // A NULL child a fold gives back (1.5 - NULL is that NULL) takes e's type too.
  const bool typed_null = lit.Value.IsNull() && lit.EvalType() != t;
  const bool other_shape =
      shape.Known() && lit.EvalType() == types::EvalDecimal128 && !(DecimalShapeOf(lit) == shape);
  if (!typed_null && !other_shape) return out;
  return std::make_shared<SQLValueExpr>(lit.Value, lit.DoubleDecimals, typed_null ? t : lit.NullType,
                                        shape.Known() ? shape : lit.Shape);
}

// Folds every expression of the plan bottom-up, subquery plans included. A fold that
// fails leaves that expression as it is (its children folded) with a warning.
class constantFolder final : public NodeVisitor {
 public:
  explicit constantFolder(const OptimizerConfig& cfg) : cfg_(cfg) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (const SQLExpr* list = node->AsExpr(); list != nullptr && IsListPeers(*list)) {
      return FoldedList(node);
    }
    // A double's fixed decimals are told from the tree before its folding drops what
    // tells them (a decimal operand folded into a double), and so are a datetime's
    // fractional digits (FROM_UNIXTIME(1e3) six). The memo works out each node's
    // decimals once, from the first node above it that asks.
    const SQLExpr* before = node->AsExpr();
    int32_t decimals = -1;
    if (before != nullptr && !IsLiteral(*before)) {
      if (before->EvalType() == types::EvalDouble) {
        decimals = decimals_.Of(*before);
      } else if (before->EvalType() == types::EvalDatetime) {
        const int32_t digits = DatetimeFractionDigits(*before);
        if (digits > 0) decimals = digits;
      }
    }
    DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
    SQLExpr* e = node->AsExpr();
    if (e == nullptr) return node;
    Result<ExprPtr> folded = e->FoldConstants(cfg_);
    if (!folded.ok()) {
      OptimizerLogger(cfg_).Warnf(log::kAdmin, "error running FoldConstants: {}",
                                  folded.status().ToString());
      return node;
    }
    ExprPtr out = std::move(folded).value();
    if (IsLiteral(*out) && !IsLiteral(*e)) out = KeepingFoldedType(*e, std::move(out));
    if (decimals >= 0 && IsLiteral(*out) && out->EvalType() == before->EvalType() &&
        out->as<SQLValueExpr>().DoubleDecimals != decimals) {
      const auto& lit = out->as<SQLValueExpr>();
      out = std::make_shared<SQLValueExpr>(lit.Value, decimals, lit.NullType, lit.Shape);
    }
    // So are a TIME's fractional digits (GREATEST of TIME '10:00:00' and a TIME(2)
    // folds to 10:00:00.00), told from the node whose operands are folded already, so
    // only a node that folds asks.
    if (out.get() != e && IsLiteral(*out) && !IsLiteral(*e) &&
        out->as<SQLValueExpr>().Value.Type() == values::ValueType::kVarchar) {
      const values::SQLValue& v = out->as<SQLValueExpr>().Value;
      if (std::optional<std::string> text =
              values::TimeTextAtDigits(v.TextVal(), TimeFractionDigits(*e))) {
        out = Literal(values::NewSQLTimeText(v.Kind(), *text));
      }
    }
    return NodePtr(std::move(out));
  }

 private:
  // A long list under its elements as collation peers (WithListPeers): its equalities
  // keep their comparisons until the peers are gone, as a comparison of two constant
  // texts folds under the connection's collation, which the peers may yet overrule
  // (their operands fold all the same).
  [[gnu::noinline]] Result<NodePtr> FoldedList(const NodePtr& node) {
    DRAVO_ASSIGN_OR_RETURN(NodePtr list, FoldedEqualities(node->ChildAt(0)));
    node->ReplaceChild(0, std::move(list));
    for (size_t i = 1; i < node->ChildCount(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(NodePtr peer, Visit(node->ChildAt(i)));
      node->ReplaceChild(static_cast<int64_t>(i), std::move(peer));
    }
    DRAVO_ASSIGN_OR_RETURN(ExprPtr out, node->AsExpr()->FoldConstants(cfg_));
    return NodePtr(std::move(out));
  }

  [[gnu::noinline]] Result<NodePtr> FoldedEqualities(const NodePtr& node) {
    const TreeLevel level;
    if (!level.ok()) return TreeDepthError();
    const SQLExpr& e = *node->AsExpr();
    if (e.is<SQLComparisonExpr>()) return Walk(*this, node);
    if (!HoldsListEqualities(e)) return Visit(node);
    for (size_t i = 0; i < e.ChildCount(); ++i) {
      const NodePtr& child = e.ChildAt(i);
      if (child == nullptr) continue;
      Result<NodePtr> folded = IsListEqualitySlot(e, i) ? FoldedEqualities(child) : Visit(child);
      DRAVO_RETURN_IF_ERROR(folded.status());
      node->ReplaceChild(static_cast<int64_t>(i), *std::move(folded));
    }
    return node;
  }

  const OptimizerConfig& cfg_;
  DoubleDecimalsMemo decimals_;
};

}  // namespace

Result<NodePtr> OptimizeEvaluations(const OptimizerConfig& cfg, const NodePtr& n) {
  NodePtr plan = n;
  if (cfg.optimizeEvaluations) {
    constantFolder folder(cfg);
    DRAVO_ASSIGN_OR_RETURN(plan, folder.Visit(plan));
  } else {
    OptimizerLogger(cfg).Warnf(log::kAdmin,
                               "optimize_evaluations is false: skipping evaluation optimizer");
  }
  DRAVO_ASSIGN_OR_RETURN(plan, ReconcilePlan(cfg, plan));
  if (cfg.optimizeEvaluations) {
    constantFolder folder(cfg);
    DRAVO_ASSIGN_OR_RETURN(plan, folder.Visit(plan));
    DRAVO_ASSIGN_OR_RETURN(plan, NarrowDateBounds(plan));
    // Before the join passes, which see a join condition only as a conjunct.
    DRAVO_ASSIGN_OR_RETURN(plan, FactorCommonConjuncts(plan));
  }
  return plan;
}

}  // namespace dravo::evaluator
