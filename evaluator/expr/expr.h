// SQLExpr: the contract every node of the typed expression tree keeps (the algebrizer
// builds trees, the optimizer folds and reconciles them, pushdown translates them,
// the plan stages evaluate them row by row), the argument check that guards
// evaluation and folding, and the translation slots the pushdown fills.
//
// Evaluate is const and keeps no state in the tree but hints that every read checks
// (a column reference remembers where it found its value), so a tree may be evaluated
// from several tasks; FoldConstants, reconcile and ReplaceChild may change a node in
// place and run only on the statement's task before execution.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravoast/ast/node.h"
#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/node.h"
#include "evaluator/expr/pushdown_failure.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

using ExprPtr = std::shared_ptr<SQLExpr>;

// The closed set of expression node types. Later node families (scalar functions,
// subqueries, aggregates) take their place here.
enum class ExprKind : uint8_t {
  kValue,
  kColumn,
  kVariable,
  kConvert,
  kCase,
  kDravoFilter,
  kAssignment,
  kBenchmark,
  kComparison,
  kNullSafeEquals,
  kIs,
  kLike,
  kRegex,
  kAdd,
  kMultiply,
  kSubtract,
  kDivide,
  kAnd,
  kOr,
  kXor,
  kNot,
  kIDivide,
  kMod,
  kUnaryMinus,
  kTilde,
  kScalarFunction,
  kSubquery,
  kExists,
  kSubqueryCmp,
  kSubqueryAny,
  kSubqueryAll,
  kAggregate,
  kCollationPeers,
  kLet,
  kLetRef,
};

// The subquery expressions: a scalar subquery, EXISTS, and the comparisons of an
// operand with a subquery's rows (=, ANY, ALL). Each evaluates a plan of its own.
constexpr bool IsSubqueryKind(ExprKind k) {
  switch (k) {
    case ExprKind::kSubquery:
    case ExprKind::kExists:
    case ExprKind::kSubqueryCmp:
    case ExprKind::kSubqueryAny:
    case ExprKind::kSubqueryAll:
      return true;
    default:
      return false;
  }
}

// The pushdown translator belongs to the translation subsystem; expressions only carry
// the slots. A translation yields a pipeline expression or the reason it cannot.
class PushdownTranslator;
// A value the pipeline language parses later (the raw filter's match document).
class PipelineExpr {
 public:
  virtual ~PipelineExpr() = default;
};
struct Translation {
  ::dravo::dravoast::ast::ExprPtr expr;
  PushdownFailurePtr failure;
};
// The translation of a node into a pipeline expression (language) or condition
// (predicate). The translation subsystem installs its functions at start-up; until
// then every node reports itself untranslatable.
struct TranslationHooks {
  Translation (*language)(const SQLExpr&, PushdownTranslator*) = nullptr;
  Translation (*predicate)(const SQLExpr&, PushdownTranslator*) = nullptr;
};
void SetTranslationHooks(TranslationHooks hooks);
// The failure of a node that never translates (newUntranslatableExprFailure).
Translation NotTranslatable(const SQLExpr& e);

class SQLExpr : public Node, public KindTagged<SQLExpr, ExprKind> {
 public:
  // The fault of as<T>() on a node of another kind.
  [[noreturn]] void KindFault(ExprKind want) const;

  // The type of the node's values (a value may still be NULL).
  virtual ::dravo::types::EvalType EvalType() const = 0;
  // The node's value for the rows in scope. Runs the argument check first; errors of
  // the check and of children come back unchanged. Each child is a tree level
  // (TreeLevel); the caller counts the node's own.
  virtual Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                            const ExecutionState& st) const = 0;
  // The node's name for diagnostics and pushdown failures.
  virtual std::string ExprName() const;
  // The node that replaces this one after constant folding: a literal, a simpler
  // node, or the node itself. Runs the argument check first.
  virtual Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) = 0;
  // The node printed as SQL-like text; deterministic.
  std::string String() const final;
  virtual void AppendString(std::string& out) const = 0;
  virtual Translation ToAggregationLanguage(PushdownTranslator* t) const;
  virtual Translation ToAggregationPredicate(PushdownTranslator* t) const;
  // A node of the same meaning whose children are wrapped in conversions so that
  // their types fit the operation; the node itself when nothing changes. Only
  // SQLRegexExpr changes itself.
  virtual Result<ExprPtr> reconcile();
  // Writes the type each child would have after reconcile(), without building nodes,
  // and returns true; false when the node cannot tell (the argument check then
  // reconciles for real). REQUIRES: out.size() == ChildCount().
  virtual bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const;
  // The argument check of a node whose children are all plans (subquery nodes).
  virtual Status ValidatePlanChildren() const;
  // True for SUM, AVG and the standard deviations, which the reconciliation pass
  // leaves alone when reconcile_arithmetic_agg_functions is off.
  virtual bool IsArithmeticAggregate() const { return false; }

  std::string TypeName() const override;
  const SQLExpr* AsExpr() const final { return this; }
  SQLExpr* AsExpr() final { return this; }

  // The node as a shared pointer. REQUIRES: the node is held by one.
  ExprPtr self() { return std::static_pointer_cast<SQLExpr>(shared_from_this()); }
  // REQUIRES: child i is an expression.
  const SQLExpr& Child(size_t i) const { return static_cast<const SQLExpr&>(*children_[i]); }
  ExprPtr ChildExpr(size_t i) const { return std::static_pointer_cast<SQLExpr>(children_[i]); }

 protected:
  SQLExpr(ExprKind kind, std::vector<NodePtr> children)
      : Node(std::move(children)), KindTagged(kind) {}
  std::string ReplaceChildName() const override;
  // Appends child i's text, stopping at the tree depth limit.
  void AppendChild(std::string& out, size_t i) const;
  // Evaluates child i, stopping at the tree depth limit.
  Result<values::SQLValue> EvalChild(size_t i, const Context& ctx, const ExecutionConfig& cfg,
                                     const ExecutionState& st) const;
  // Writes each child's own type: the answer of a node whose reconcile keeps its
  // children.
  bool KeepChildTypes(std::span<::dravo::types::EvalType> out) const;

 private:
  friend Status ValidateArgs(const SQLExpr& expr);
  // The TreeEpoch at which the argument check last passed (0: never).
  mutable std::atomic<uint64_t> checkedAt_{0};
};

// The name of a node type ("SQLCaseExpr").
std::string_view KindName(ExprKind kind);
std::vector<NodePtr> ToNodes(std::vector<ExprPtr> exprs);

// The argument check: OK when the node may be evaluated or folded, else the error
// "expected EvalType %x at index %d, but got %x" for the first child whose type
// reconciliation would still change (or reconcile's own error). It depends only on
// the tree, so a pass is remembered until the tree changes (TreeEpoch): evaluation
// runs it on the first row, not on every row.
Status ValidateArgs(const SQLExpr& expr);
// Types are similar when equal or when either is EvalNull.
bool IsSimilar(types::EvalType left, types::EvalType right);
// True when every child is a plan stage (also for no children).
bool HasAllPlanStageChildren(const Node& n);
// The nodes as expressions; a node that is not one is a programming fault.
std::vector<ExprPtr> NodesToExprs(const std::vector<NodePtr>& nodes);

}  // namespace dravo::evaluator
