// The evaluator's recursion, shared by the evaluation of references, literals,
// $cond and $let (evaluator.cc) and the folding of operator nodes (fold.cc).
#pragma once

#include <cstdint>

#include "dravoast/ast/ast.h"
#include "dravoast/eval/values.h"
#include "internal/status/status.h"

namespace dravo::dravoast::eval {

// An evaluated expression and the byte estimate of it.
struct Evaluated {
  ast::ExprPtr expr;
  uint64_t memory = 0;
};

class exprEvaluator {
 public:
  explicit exprEvaluator(uint64_t memory_limit) : memoryLimit(memory_limit) {}

  // Dispatches on the node kind.
  Result<Evaluated> eval(const ast::ExprPtr& e, const Held& current) const;

  // The operator folds.
  Result<Evaluated> evalUnary(const ast::Unary& n, const ast::ExprPtr& self,
                              const Held& current) const;
  Result<Evaluated> evalBinary(const ast::Binary& n, const ast::ExprPtr& self,
                               const Held& current) const;
  Result<Evaluated> evalTrunc(const ast::Trunc& n, const ast::ExprPtr& self,
                              const Held& current) const;
  Result<Evaluated> evalConvert(const ast::Convert& n, const ast::ExprPtr& self,
                                const Held& current) const;

  uint64_t memoryLimit;

 private:
  Result<Evaluated> evalBinaryMissingField(const std::string& op, const ast::ExprPtr& other,
                                           const Held& current, bool flip) const;
};

// MinKey: no document, so no missing-field rule applies.
inline bool IsNoDocument(const Held& current) { return current.v.Type == bsontype::Type::MinKey; }

// Whether a step's error is the missing signal under a real current document.
inline bool MissingInDocument(const Status& s, const Held& current) {
  return IsMissing(s) && !IsNoDocument(current);
}

// A constant result and its byte length.
inline Evaluated ConstantResult(ast::Ptr<ast::Constant> c) {
  uint64_t size = c->Value.size();
  return Evaluated{std::move(c), size};
}

}  // namespace dravo::dravoast::eval
