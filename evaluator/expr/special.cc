/*
 * Implements expression nodes that treat their children unequally: a filter meant for the
 * database, an assignment target, a repetition count, operands that lend nothing but a collation.
 * The child that supplies a value is reached through EvalChild, while CheckChild guards the typed
 * child 0 that the header's accessors cast. The free functions near the end wrap a value or a list
 * in a collation peers node when one operation is split into several comparisons, and let later
 * passes recognise such a node and find the equalities inside its list.
 */
#include "evaluator/expr/special.h"

#include <fmt/format.h>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/logical.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::evaluator {

using values::SQLValue;

// LiteralValue gives null for anything but a literal, so a column on the right fails with the same
// error as a numeric literal. The text is copied into the document and is not parsed here, so
// malformed JSON passes this point unnoticed.
Result<std::shared_ptr<const PipelineExpr>> DefaultDravoFilterParser(const SQLExpr& left,
                                                                     const SQLExpr& right) {
  const SQLValue* v = LiteralValue(right);
  if (v == nullptr || v->Type() != values::ValueType::kVarchar) {
    return mysqlerrors::Defaultf(mysqlerrors::ErCantUseOptionHere, left.String());
  }
  return std::shared_ptr<const PipelineExpr>(
      std::make_shared<RawMatchDocument>(std::string(v->TextVal())));
}

ExprPtr NewDravoFilterExpr(std::shared_ptr<SQLColumnExpr> column, ExprPtr expr,
                           std::shared_ptr<const PipelineExpr> query) {
  return std::make_shared<DravoFilterExpr>(std::move(column), std::move(expr), std::move(query));
}

// Fails whatever the row holds. A filter that was not pushed down thus surfaces as an error and
// not as a wrong match.
Result<SQLValue> DravoFilterExpr::Evaluate(const Context&, const ExecutionConfig&,
                                           const ExecutionState&) const {
  return NewError("could not evaluate predicate with dravo filter expression");
}

// Stays as it is although its right side is a literal: the node carries the query, which a folded
// value would lose.
Result<ExprPtr> DravoFilterExpr::FoldConstants(const OptimizerConfig&) { return self(); }

void DravoFilterExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += '=';
  AppendChild(out, 1);
}

bool DravoFilterExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

// column() casts child 0 to SQLColumnExpr, so a replacement of another type, or a null one, is
// refused here by throwing. Child 1 gets the base class's check alone.
void DravoFilterExpr::CheckChild(int64_t i, const NodePtr& n) const {
  if (i != 0) return SQLExpr::CheckChild(i, n);
  const SQLExpr* e = n ? n->AsExpr() : nullptr;
  if (e == nullptr || !e->is<SQLColumnExpr>()) {
    throw InternalFault(fmt::format("child 0 to DravoFilterExpr must be a SQLColumnExpr not {}",
                                    n ? n->TypeName() : "<nil>"));
  }
}

ExprPtr NewSQLAssignmentExpr(std::shared_ptr<SQLVariableExpr> variable, ExprPtr expr) {
  return std::make_shared<SQLAssignmentExpr>(std::move(variable), std::move(expr));
}

// The result is child 1's value; the target is neither read nor written here. `@x := 5` gives 5,
// and the node stores nothing itself.
Result<SQLValue> SQLAssignmentExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                             const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return EvalChild(1, ctx, cfg, st);
}

// Even with a literal value the node is kept, because folding it to that value would lose the
// target variable.
Result<ExprPtr> SQLAssignmentExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return self();
}

void SQLAssignmentExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += " := ";
  AppendChild(out, 1);
}

bool SQLAssignmentExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

Translation SQLAssignmentExpr::ToAggregationLanguage(PushdownTranslator*) const {
  return NotTranslatable(*this);
}
Translation SQLAssignmentExpr::ToAggregationPredicate(PushdownTranslator*) const {
  return NotTranslatable(*this);
}

// Needed by variable(), whose non-const form uses an unchecked static_cast on child 0.
void SQLAssignmentExpr::CheckChild(int64_t i, const NodePtr& n) const {
  if (i != 0) return SQLExpr::CheckChild(i, n);
  const SQLExpr* e = n ? n->AsExpr() : nullptr;
  if (e == nullptr || !e->is<SQLVariableExpr>()) {
    throw InternalFault(
        fmt::format("child 0 to SQLAssignmentExpr must be a *SQLVariableExpr not {}",
                    n ? n->TypeName() : "<nil>"));
  }
}

ExprPtr NewSQLBenchmarkExpr(ExprPtr count, ExprPtr expr) {
  return std::make_shared<SQLBenchmarkExpr>(std::move(count), std::move(expr));
}

Result<SQLValue> SQLBenchmarkExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                            const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValue count, EvalChild(0, ctx, cfg, st));
  // The count is evaluated once, ahead of the loop. NULL converts to 0 and a negative count never
  // enters the loop, so both return 0 without evaluating the second child.
  const int64_t n = values::Int64(count);
  for (int64_t i = 0; i < n; ++i) {
    // BENCHMARK(9e18, 1) must not hold a connection past KILL QUERY or
    // max_execution_time.
    DRAVO_RETURN_IF_ERROR(ctx.Err());
    // The value is dropped but an error ends the repetitions: if the second of 10 evaluations
    // fails, the remaining 8 do not run.
    DRAVO_RETURN_IF_ERROR(EvalChild(1, ctx, cfg, st));
  }
  return values::NewSQLInt64(cfg.sqlValueKind, 0);
}

// Two literal arguments do not make this a constant: replacing benchmark(3, 1) by 0 would skip the
// repetitions it exists for.
Result<ExprPtr> SQLBenchmarkExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return self();
}

void SQLBenchmarkExpr::AppendString(std::string& out) const {
  out += "benchmark(";
  AppendChild(out, 0);
  out += ", ";
  AppendChild(out, 1);
  out += ')';
}

bool SQLBenchmarkExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

Translation SQLBenchmarkExpr::ToAggregationLanguage(PushdownTranslator*) const {
  return NotTranslatable(*this);
}
Translation SQLBenchmarkExpr::ToAggregationPredicate(PushdownTranslator*) const {
  return NotTranslatable(*this);
}

Result<SQLValue> SQLCollationPeersExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                                 const ExecutionState& st) const {
  return EvalChild(0, ctx, cfg, st);
}

Result<ExprPtr> SQLCollationPeersExpr::FoldConstants(const OptimizerConfig&) {
  // Starts at 1 because whether the value itself is a literal does not matter. ('a', name) stays
  // wrapped; if name has since become a literal, the loop runs through and 'a' alone is returned.
  for (size_t i = 1; i < ChildCount(); ++i) {
    if (LiteralValue(Child(i)) == nullptr) return self();
  }
  return ChildExpr(0);
}

void SQLCollationPeersExpr::AppendString(std::string& out) const {
  out += "collationPeers(";
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (i > 0) out += ", ";
    AppendChild(out, i);
  }
  out += ')';
}

bool SQLCollationPeersExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

// Pushdown looks through the node: the value's translation is returned as is, and the peers are
// not consulted.
Translation SQLCollationPeersExpr::ToAggregationLanguage(PushdownTranslator* t) const {
  return Child(0).ToAggregationLanguage(t);
}
Translation SQLCollationPeersExpr::ToAggregationPredicate(PushdownTranslator* t) const {
  return Child(0).ToAggregationPredicate(t);
}

namespace {

bool TextType(types::EvalType t) {
  return t == types::EvalString || t == types::EvalPolymorphic || t == types::EvalObjectID;
}

// Whether e holds a SQLCollationPeersExpr (or is too deep to tell).
bool HoldsPeers(const SQLExpr& e) {
  // Limits the recursion. Too deep counts as holding peers, which makes both callers refrain from
  // lending this operand's collation instead of descending further.
  const TreeLevel level;
  if (!level.ok() || e.is<SQLCollationPeersExpr>()) return true;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    // A child that is no expression, such as the plan of a subquery, is stepped over, so peers
    // inside it do not count.
    const SQLExpr* x = e.ChildAt(i) == nullptr ? nullptr : e.ChildAt(i)->AsExpr();
    if (x != nullptr && HoldsPeers(*x)) return true;
  }
  return false;
}

}  // namespace

// One peer that is no text cancels the wrapping, even if it is a literal, since its type is tested
// first; a text literal is merely skipped. For 'a' BETWEEN name AND 'b' the value 'a' gets the
// children ('a', name).
ExprPtr WithCollationPeers(ExprPtr value, std::span<const ExprPtr> peers) {
  if (value->EvalType() != types::EvalString) return value;
  std::vector<NodePtr> children = {value};
  for (const ExprPtr& p : peers) {
    if (!TextType(p->EvalType())) return value;
    if (LiteralValue(*p) != nullptr) continue;
    // A peer holding peers of its own would repeat them at every level of a nesting
    // (BETWEEN in a bound of BETWEEN), doubling the tree each time: it lends none.
    if (HoldsPeers(*p)) return value;
    children.push_back(p);
  }
  if (children.size() == 1) return value;
  return std::make_shared<SQLCollationPeersExpr>(std::move(children));
}

// Unlike WithCollationPeers, an unsuitable element is left out and does not cancel the rest, and
// the list's own type is not tested. With text columns name and city, the elements (name, 5, 'x',
// city) give the children (list, name, city).
ExprPtr WithListPeers(ExprPtr list, std::span<const ExprPtr> elements) {
  std::vector<NodePtr> children = {list};
  for (const ExprPtr& p : elements) {
    if (!TextType(p->EvalType()) || LiteralValue(*p) != nullptr || HoldsPeers(*p)) continue;
    children.push_back(p);
  }
  if (children.size() == 1) return list;
  return std::make_shared<SQLCollationPeersExpr>(std::move(children));
}

// Child 0's type tells the two uses apart: WithCollationPeers wraps nothing but EvalString values,
// so a peers node over another type stands over a list.
bool IsListPeers(const SQLExpr& e) {
  return e.is<SQLCollationPeersExpr>() && e.ChildExpr(0)->EvalType() != types::EvalString;
}

bool HoldsListEqualities(const SQLExpr& e) {
  return e.is<SQLOrExpr>() || e.is<SQLCaseExpr>() || e.is<SQLLetExpr>();
}

bool IsListEqualitySlot(const SQLExpr& e, size_t i) {
  if (e.is<SQLLetExpr>()) return i == 1;
  // Conditions sit at even positions with their results after them, and an ELSE comes last. With 5
  // children, 0 and 2 are conditions; 4 is even too, but i + 1 < 5 rules it out.
  if (e.is<SQLCaseExpr>()) return i % 2 == 0 && i + 1 < e.ChildCount();
  return e.is<SQLOrExpr>();
}

}  // namespace dravo::evaluator
