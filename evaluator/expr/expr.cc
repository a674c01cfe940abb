/*
 * Supplies the behaviour expression nodes share: names, printing, evaluation of children, default
 * translation, and the argument check that runs before evaluation or folding. Nodes reach their
 * children through AppendChild and EvalChild, which count a tree level each, so a tree that is too
 * deep ends in "..." or an error instead of exhausting the stack. ValidateArgs sends a node over
 * plans to ValidatePlanChildren and a node over expressions to CheckChildTypes, then remembers a
 * pass by tree epoch.
 */
#include "evaluator/expr/expr.h"

#include <fmt/format.h>

#include <array>

#include "internal/textfmt/value.h"

namespace dravo::evaluator {

namespace {

// One plain global for the whole process, read without a lock, so it has to be set before other
// threads translate.
TranslationHooks translation_hooks;

// Indexed by the numeric value of ExprKind, so the order must follow the enum: kColumn is 1 and
// gives "SQLColumnExpr".
constexpr std::string_view kKindNames[] = {
    "SQLValueExpr",       "SQLColumnExpr",
    "SQLVariableExpr",    "SQLConvertExpr",
    "SQLCaseExpr",        "DravoFilterExpr",
    "SQLAssignmentExpr",  "SQLBenchmarkExpr",
    "SQLComparisonExpr",  "SQLNullSafeEqualsExpr",
    "SQLIsExpr",          "SQLLikeExpr",
    "SQLRegexExpr",       "SQLAddExpr",
    "SQLMultiplyExpr",    "SQLSubtractExpr",
    "SQLDivideExpr",      "SQLAndExpr",
    "SQLOrExpr",          "SQLXorExpr",
    "SQLNotExpr",         "SQLIDivideExpr",
    "SQLModExpr",         "SQLUnaryMinusExpr",
    "SQLTildeExpr",       "SQLScalarFunctionExpr",
    "SQLSubqueryExpr",    "SQLExistsExpr",
    "SQLSubqueryCmpExpr", "SQLSubqueryAnyExpr",
    "SQLSubqueryAllExpr", "SQLAggFunctionExpr",
    "SQLCollationPeersExpr", "SQLLetExpr",
    "SQLLetRefExpr",
};
// Checks the count alone, not the order, and relies on kLetRef staying the last kind.
static_assert(std::size(kKindNames) == static_cast<size_t>(ExprKind::kLetRef) + 1);

}  // namespace

std::string_view KindName(ExprKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

void SetTranslationHooks(TranslationHooks hooks) { translation_hooks = hooks; }

Translation NotTranslatable(const SQLExpr& e) { return {nullptr, newUntranslatableExprFailure(e)}; }

std::string SQLExpr::ExprName() const { return std::string(KindName(kind())); }

std::string SQLExpr::TypeName() const { return fmt::format("*evaluator.{}", KindName(kind())); }

std::string SQLExpr::ReplaceChildName() const { return std::string(KindName(kind())); }

std::string SQLExpr::String() const {
  const TreeLevel level;  // the node printed is a level of its own
  if (!level.ok()) return "...";
  std::string out;
  AppendString(out);
  return out;
}

void SQLExpr::AppendChild(std::string& out, size_t i) const {
  const TreeLevel level;
  if (!level.ok()) {
    out += "...";
    return;
  }
  Child(i).AppendString(out);
}

Result<values::SQLValue> SQLExpr::EvalChild(size_t i, const Context& ctx,
                                            const ExecutionConfig& cfg,
                                            const ExecutionState& st) const {
  const TreeLevel level;
  // The limit is tested before the child is entered, so the error unwinds through the callers like
  // any other evaluation error.
  if (!level.ok()) return TreeDepthError();
  return Child(i).Evaluate(ctx, cfg, st);
}

bool SQLExpr::KeepChildTypes(std::span<types::EvalType> out) const {
  for (size_t i = 0; i < out.size(); ++i) out[i] = Child(i).EvalType();
  return true;
}

Translation SQLExpr::ToAggregationLanguage(PushdownTranslator* t) const {
  if (translation_hooks.language != nullptr) return translation_hooks.language(*this, t);
  return NotTranslatable(*this);
}

Translation SQLExpr::ToAggregationPredicate(PushdownTranslator* t) const {
  if (translation_hooks.predicate != nullptr) return translation_hooks.predicate(*this, t);
  return NotTranslatable(*this);
}

Result<ExprPtr> SQLExpr::reconcile() { return self(); }

// The false sends CheckChildTypes to a real reconcile(). With the default reconcile() above, that
// compares the children with themselves and passes.
bool SQLExpr::ReconciledChildTypes(std::span<types::EvalType>) const { return false; }

// Reached when ValidateArgs meets a node whose children are all plans and whose class does not
// override this.
Status SQLExpr::ValidatePlanChildren() const {
  throw InternalFault(fmt::format(
      "Received unexpected expression with all plan stage children of type: {}\n", ExprName()));
}

void SQLExpr::KindFault(ExprKind want) const {
  throw InternalFault(fmt::format("{} is not a {}", ExprName(), KindName(want)));
}

std::vector<NodePtr> ToNodes(std::vector<ExprPtr> exprs) {
  // The vector is taken by value, so its pointers can be moved out without touching their
  // reference counts.
  return std::vector<NodePtr>(std::make_move_iterator(exprs.begin()),
                              std::make_move_iterator(exprs.end()));
}

bool IsSimilar(types::EvalType left, types::EvalType right) {
  return left == right || left == types::EvalNull || right == types::EvalNull;
}

bool HasAllPlanStageChildren(const Node& n) {
  for (size_t i = 0; i < n.ChildCount(); ++i) {
    if (!n.ChildAt(i)->IsPlanStage()) return false;
  }
  return true;
}

namespace {

[[noreturn]] void NotAnExpr(const Node& n) {
  throw InternalFault(
      fmt::format("non-SQLExpr {}: {} found in nodesToExprs", n.String(), n.TypeName()));
}

Status TypeMismatch(types::EvalType post, size_t i, types::EvalType pre) {
  return NewError(fmt::format("expected EvalType {} at index {}, but got {}",
                              textfmt::HexInt(static_cast<unsigned>(post)), i,
                              textfmt::HexInt(static_cast<unsigned>(pre))));
}

}  // namespace

std::vector<ExprPtr> NodesToExprs(const std::vector<NodePtr>& nodes) {
  std::vector<ExprPtr> out;
  out.reserve(nodes.size());
  for (const NodePtr& n : nodes) {
    if (n == nullptr || n->AsExpr() == nullptr) NotAnExpr(*n);
    out.push_back(std::static_pointer_cast<SQLExpr>(n));
  }
  return out;
}

namespace {

// The types are worked out without building nodes where the node can tell; a node
// that cannot is reconciled for real.
Status CheckChildTypes(const SQLExpr& expr) {
  const size_t n = expr.ChildCount();
  std::array<types::EvalType, 16> small;
  std::vector<types::EvalType> large;
  // Up to 16 children fit on the stack, so the usual check allocates nothing. For 17 or more the
  // span starts empty and is pointed at the vector below.
  std::span<types::EvalType> post(small.data(), n <= small.size() ? n : 0);
  if (n > small.size()) {
    large.resize(n);
    post = large;
  }
  if (expr.ReconciledChildTypes(post)) {
    for (size_t i = 0; i < n; ++i) {
      const types::EvalType pre = expr.Child(i).EvalType();
      // A unary minus over a string has EvalDouble here against the child's EvalString and fails
      // at index 0; once reconcile() has wrapped the child in a conversion, both are EvalDouble.
      if (!IsSimilar(post[i], pre)) return TypeMismatch(post[i], i, pre);
    }
    return Status::OK();
  }
  // reconcile() of every node the check reaches here leaves the node unchanged.
  DRAVO_ASSIGN_OR_RETURN(ExprPtr reconciled, const_cast<SQLExpr&>(expr).reconcile());
  for (size_t i = 0; i < n; ++i) {
    // Child(i) casts without checking, so the child must be known to be an expression first.
    if (reconciled->ChildAt(i)->AsExpr() == nullptr) NotAnExpr(*reconciled->ChildAt(i));
    const types::EvalType after = reconciled->Child(i).EvalType();
    const types::EvalType pre = expr.Child(i).EvalType();
    if (!IsSimilar(after, pre)) return TypeMismatch(after, i, pre);
  }
  return Status::OK();
}

}  // namespace

Status ValidateArgs(const SQLExpr& expr) {
  const size_t n = expr.ChildCount();
  if (n == 0) return Status::OK();
  // Read before the check, so that a change of the tree while it runs is not missed.
  const uint64_t epoch = TreeEpoch();
  // Relaxed order is enough because the stamp publishes no other data: tasks that race here at
  // worst repeat the same check.
  if (expr.checkedAt_.load(std::memory_order_relaxed) == epoch) return Status::OK();
  bool plans = false;
  for (size_t i = 0; i < n && !plans; ++i) {
    if (expr.ChildAt(i)->AsExpr() != nullptr) continue;
    // A node checked here has either expressions or plans as children; a mixture is a programming
    // fault and throws.
    if (!HasAllPlanStageChildren(expr)) NotAnExpr(*expr.ChildAt(i));
    plans = true;
  }
  // A plan's columns change only with its tree, so their check holds as long too.
  Status checked = plans ? expr.ValidatePlanChildren() : CheckChildTypes(expr);
  // The stamp is the epoch read at the start: if that was 7 and the tree moved to 8 meanwhile, the
  // next call sees 7 against 8 and checks again. A failure is not stored, so each later call
  // repeats the check.
  if (checked.ok()) expr.checkedAt_.store(epoch, std::memory_order_relaxed);
  return checked;
}

}  // namespace dravo::evaluator
