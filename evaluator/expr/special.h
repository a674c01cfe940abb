// Four nodes that are neither operators nor functions: the raw database filter of a
// "dravo.Filter" column, one assignment of a SET statement, BENCHMARK, and a text
// operand that shares its collation with the other operands of its operation.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "evaluator/expr/leaves.h"

namespace dravo::evaluator {

// The match document of a raw filter, parsed by the pipeline language (until that
// exists, held as the literal's text).
class RawMatchDocument final : public PipelineExpr {
 public:
  explicit RawMatchDocument(std::string json) : json(std::move(json)) {}
  const std::string json;
};

// Parses the right side of `filtercolumn = '<match document>'`.
using DravoFilterParser = Result<std::shared_ptr<const PipelineExpr>> (*)(const SQLExpr& left,
                                                                          const SQLExpr& right);
// Accepts only a string literal on the right (else MySQL error 1234 naming the left
// side) and keeps its text for the pipeline language to parse.
Result<std::shared_ptr<const PipelineExpr>> DefaultDravoFilterParser(const SQLExpr& left,
                                                                     const SQLExpr& right);

// column = 'match document' on a "dravo.Filter" column: pushed down as a match
// filter, never evaluated in memory.
class DravoFilterExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kDravoFilter;
  DravoFilterExpr(std::shared_ptr<SQLColumnExpr> column, ExprPtr expr,
                  std::shared_ptr<const PipelineExpr> query)
      : SQLExpr(kKind, {std::move(column), std::move(expr)}), query(std::move(query)) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const SQLColumnExpr& column() const { return Child(0).as<SQLColumnExpr>(); }
  const std::shared_ptr<const PipelineExpr> query;

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;
};

// One `name = value` of a SET statement.
class SQLAssignmentExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kAssignment;
  SQLAssignmentExpr(std::shared_ptr<SQLVariableExpr> variable, ExprPtr expr)
      : SQLExpr(kKind, {std::move(variable), std::move(expr)}) {}

  ::dravo::types::EvalType EvalType() const override { return Child(1).EvalType(); }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
  Translation ToAggregationLanguage(PushdownTranslator* t) const override;
  Translation ToAggregationPredicate(PushdownTranslator* t) const override;

  const SQLVariableExpr& variable() const { return Child(0).as<SQLVariableExpr>(); }
  SQLVariableExpr& variable() { return static_cast<SQLVariableExpr&>(*children_[0]); }

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;
};

// BENCHMARK(count, expr): evaluates expr count times and gives 0. Stops with the
// statement's context error once the statement is cancelled or past its deadline.
class SQLBenchmarkExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kBenchmark;
  SQLBenchmarkExpr(ExprPtr count, ExprPtr expr)
      : SQLExpr(kKind, {std::move(count), std::move(expr)}) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalInt64; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
  Translation ToAggregationLanguage(PushdownTranslator* t) const override;
  Translation ToAggregationPredicate(PushdownTranslator* t) const override;
};

// A text operand of one comparison that an operation of several operands was made into
// (x BETWEEN lo AND hi, x IN (a, b), CASE x WHEN a ...): its value is the first child's,
// and its collation is what the first child's and the others' (the operation's other
// operands) aggregate to, as MySQL aggregates all the operands' collations. So
// 'a' <= 'b' made of 'a' BETWEEN name AND 'b' does not compare as texts made only of
// constants (under the connection's collation) but as name's. The others are never
// evaluated. A long list's (`WithListPeers`) stands over the whole list instead, whose
// value is no text: its elements lend their collation to each of its equalities at once.
class SQLCollationPeersExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kCollationPeers;
  explicit SQLCollationPeersExpr(std::vector<NodePtr> value_and_peers)
      : SQLExpr(kKind, std::move(value_and_peers)) {}

  ::dravo::types::EvalType EvalType() const override { return Child(0).EvalType(); }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  // The value alone once every other operand is a literal (lends no collation of a table).
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
  Translation ToAggregationLanguage(PushdownTranslator* t) const override;
  Translation ToAggregationPredicate(PushdownTranslator* t) const override;
};

// `value`, or a SQLCollationPeersExpr of it when some of `peers` may lend it a table's
// collation: the value and every peer are texts, and a peer is no literal.
ExprPtr WithCollationPeers(ExprPtr value, std::span<const ExprPtr> peers);

// `list` (the OR of a long IN list's equalities, a long FIELD's CASE), or a
// SQLCollationPeersExpr of it with the elements that may lend its equalities a table's
// collation: the texts that are no literals and hold no peers of their own. Each element
// is one node shared with its equality, so the list grows by its length only.
ExprPtr WithListPeers(ExprPtr list, std::span<const ExprPtr> elements);
// Whether e is such a list's SQLCollationPeersExpr.
bool IsListPeers(const SQLExpr& e);
// Whether e is a part of such a list that holds its equalities (its OR, its CASE, a let
// around them), and whether e's child i is an equality or holds some (an operand of
// the OR, a condition of the CASE, the let's body).
bool HoldsListEqualities(const SQLExpr& e);
bool IsListEqualitySlot(const SQLExpr& e, size_t i);

ExprPtr NewDravoFilterExpr(std::shared_ptr<SQLColumnExpr> column, ExprPtr expr,
                           std::shared_ptr<const PipelineExpr> query);
ExprPtr NewSQLAssignmentExpr(std::shared_ptr<SQLVariableExpr> variable, ExprPtr expr);
ExprPtr NewSQLBenchmarkExpr(ExprPtr count, ExprPtr expr);

}  // namespace dravo::evaluator
