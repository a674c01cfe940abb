// A value computed once and read in several places of one expression: the operand
// that CASE x WHEN, IFNULL, NULLIF, COALESCE, ELT, FIELD and INTERVAL compare and
// give. A copy of the operand in each place would evaluate RAND() once per place
// (so CASE FLOOR(RAND() * 2) WHEN 0 ... WHEN 1 ... could match neither), and nested
// IFNULLs would grow as two to the power of their depth.
//
// SQLLetExpr evaluates its body with the binding in scope; each SQLLetRefExpr of the
// same id in the body reads the bound value, computed at the first read of the body's
// evaluation (so an operand a branch never reaches is never computed, as MySQL skips
// it) and kept until the body's evaluation ends. The scope is the evaluating thread's:
// a body is evaluated on one thread, from the let down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

class SQLLetExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kLet;
  SQLLetExpr(uint64_t id, ExprPtr bound, ExprPtr body)
      : SQLExpr(kKind, {std::move(bound), std::move(body)}), id(id) {}

  ::dravo::types::EvalType EvalType() const override { return body().EvalType(); }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const SQLExpr& bound() const { return Child(0); }
  const SQLExpr& body() const { return Child(1); }
  const uint64_t id;
};

class SQLLetRefExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kLetRef;
  // `bound` is the let's bound expression as it was when the reference was made: it
  // answers questions of type and shape (the places a decimal shows, whether a
  // datetime has fractional digits), never evaluation.
  SQLLetRefExpr(uint64_t id, ExprPtr bound)
      : SQLExpr(kKind, {}), id(id), type_(bound->EvalType()), bound_(std::move(bound)) {}

  ::dravo::types::EvalType EvalType() const override { return type_; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const SQLExpr& boundShape() const { return *bound_; }
  const uint64_t id;

 private:
  const ::dravo::types::EvalType type_;
  const ExprPtr bound_;
};

ExprPtr NewSQLLetExpr(uint64_t id, ExprPtr bound, ExprPtr body);
ExprPtr NewSQLLetRefExpr(uint64_t id, ExprPtr bound);

// The expression whose type and shape e has: a let's body, a reference's bound
// expression (through any number of them); e itself otherwise.
const SQLExpr& SeeThroughBinding(const SQLExpr& e);

// An expression as the questions of its type and shape see it (the places a decimal
// shows, the digits of a datetime's fraction, whether a text is binary, ...): through
// any binding, which answers as the expression it binds. Every such question takes
// its operand as one, made implicitly from the expression asked about, so neither a
// question nor the children it asks about ever answer for a let node itself. It reads
// like the expression; it is valid while the expression is.
class ExprShape {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): made wherever an expression is asked.
  ExprShape(const SQLExpr& e) : e_(&SeeThroughBinding(e)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): passed on as the expression it is.
  operator const SQLExpr&() const { return *e_; }
  const SQLExpr& expr() const { return *e_; }

  ExprKind kind() const { return e_->kind(); }
  template <typename T>
  bool is() const {
    return e_->is<T>();
  }
  template <typename T>
  const T& as() const {
    return e_->as<T>();
  }
  ::dravo::types::EvalType EvalType() const { return e_->EvalType(); }
  size_t ChildCount() const { return e_->ChildCount(); }
  const SQLExpr& Child(size_t i) const { return e_->Child(i); }
  ExprPtr ChildExpr(size_t i) const { return e_->ChildExpr(i); }
  const NodePtr& ChildAt(size_t i) const { return e_->ChildAt(i); }
  std::vector<NodePtr> Children() const { return e_->Children(); }
  std::string String() const { return e_->String(); }

 private:
  const SQLExpr* e_;
};

// The name a let's variable has in a pipeline.
std::string LetVariableName(uint64_t id);

}  // namespace dravo::evaluator
