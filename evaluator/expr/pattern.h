// Pattern matching: LIKE (with its ESCAPE character and the LIKE BINARY form),
// translated into an anchored regular expression, and REGEXP / RLIKE, read as a POSIX
// regular expression matched leftmost-longest with per-line anchors. Both run on RE2,
// which never backtracks, so no pattern from a user can make a match run away.
#pragma once

#include <memory>
#include <string>

#include "evaluator/expr/operator_bases.h"

namespace dravo::evaluator {

// The LIKE pattern as an anchored regular expression: "_" becomes ".", "%" becomes
// ".*", every character special to a regular expression is escaped, and the escape
// character protects "_", "%" and itself (it is dropped before anything else and at
// the end). The pushdown sends the same text to the database.
std::string ConvertSQLValueToPattern(const values::SQLValue& value, char32_t escape_char);

// Whether text matches the LIKE pattern (escape 0: none); MySQL error 1210 for an
// escape of more than one character. NULL operands give that NULL.
Result<values::SQLValue> EvaluateLike(values::SQLValueKind kind, const values::SQLValue& left,
                                      const values::SQLValue& right, const values::SQLValue& escape,
                                      bool case_sensitive);
struct CompiledPattern;

// EvaluateLike for one caller that tests many texts, nearly always against one pattern
// (a compiled program's step): the pattern compiled for the last call is kept and used
// again while the pattern, its escape and its case rule stay the same.
// Thread-safety: one thread uses a matcher.
class LikeMatcher {
 public:
  Result<values::SQLValue> Evaluate(values::SQLValueKind kind, const values::SQLValue& left,
                                    const values::SQLValue& right, const values::SQLValue& escape,
                                    bool case_sensitive);

 private:
  std::string source_;
  char32_t escape_ = 0;
  bool caseSensitive_ = false;
  std::shared_ptr<const CompiledPattern> compiled_;
};

// Whether the REGEXP pattern matches anywhere in the operand; a pattern that does not
// compile fails with the engine's parse error. NULL gives NULL. As MySQL matches, ^ and
// $ anchor at the whole text's ends, and letters match either case unless
// `case_sensitive` (a binary string operand).
Result<values::SQLValue> EvaluateRegex(values::SQLValueKind kind, const values::SQLValue& operand,
                                       const values::SQLValue& pattern,
                                       bool case_sensitive = false);

// left LIKE right [ESCAPE escape]; NOT LIKE is a NOT over it.
class SQLLikeExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kLike;
  SQLLikeExpr(ExprPtr left, ExprPtr right, ExprPtr escape, bool case_sensitive)
      : SQLExpr(kKind, {std::move(left), std::move(right), std::move(escape)}),
        caseSensitive(case_sensitive) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const bool caseSensitive;
};

// operand REGEXP pattern.
class SQLRegexExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kRegex;
  SQLRegexExpr(ExprPtr operand, ExprPtr pattern, bool case_sensitive)
      : SQLExpr(kKind, {std::move(operand), std::move(pattern)}), caseSensitive(case_sensitive) {}
  // Letters match case by case (an operand is a binary string); else either case, as
  // MySQL matches under a case-blind collation.
  const bool caseSensitive;

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  // Wraps the operands that are not strings in place and returns the node itself.
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

ExprPtr NewSQLLikeExpr(ExprPtr left, ExprPtr right, ExprPtr escape, bool case_sensitive);
ExprPtr NewSQLRegexExpr(ExprPtr operand, ExprPtr pattern, bool case_sensitive = false);

}  // namespace dravo::evaluator
