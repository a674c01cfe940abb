/*
 * Evaluates a tree bottom-up, turning what it can into constants; unary, binary, $trunc and
 * $convert nodes go to the operator folds, which call back into eval for their operands. Each step
 * returns an expression with a byte estimate, which document and array literals add up and hold
 * against the limit. A missing field travels upward as an error status until a node with a rule
 * for it, such as a literal or $cond, absorbs it. Parents compare the returned pointer with their
 * own child to decide whether they must be rebuilt.
 */
#include <string>
#include <utility>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/errors.h"
#include "dravoast/eval/eval.h"
#include "dravoast/eval/evaluator_internal.h"
#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::eval {

// The function-local static is built on first use, which C++ makes thread-safe, and gives callers
// the same object to compare with Is.
const Status& ErrMemoryLimitExceeded() {
  static const Status kErr = NewError("memory limit exceeded");
  return kErr;
}

// Used by extractConstant as the signal that an operand is not made only of constants; evalBinary
// drops it and keeps the node.
const Status& ErrCouldNotBeFullyEvaluated() {
  static const Status kErr = NewError("expression could not be fully evaluated");
  return kErr;
}

namespace {

using ast::NodeKind;

// The value a path step reads: the parent's constant, or the current value for a
// step without a parent. Sets *kept when the parent is not constant.
struct Base {
  // held is filled only when this is true; parent is filled only when the step has a parent
  // expression.
  bool constant = false;
  Held held;
  Evaluated parent;
};

// An error from the parent passes straight through, so a missing parent makes the whole path
// missing. Only a Constant node counts as constant: a document or array literal comes back from
// eval as a literal node, and a field step over it is kept.
Result<Base> EvalBase(const exprEvaluator& ev, const ast::ExprPtr& parent, const Held& current) {
  Base base;
  if (parent == nullptr) {
    base.constant = true;
    base.held = current;
    return base;
  }
  DRAVO_ASSIGN_OR_RETURN(base.parent, ev.eval(parent, current));
  if (const auto* c = base.parent.expr->As<ast::Constant>()) {
    base.constant = true;
    base.held = Held::Of(c->Value);
  }
  return base;
}

// The lookup's status is passed on unwrapped, so nodes further up can still test it with
// IsMissing.
Result<Evaluated> FromLookup(Result<Held> found) {
  if (!found.ok()) return found.status();
  return ConstantResult(MakeConstant(*found));
}

// A sum equal to the limit passes: 22 bytes fit a limit of 22 and fail one of 21.
Status LimitCheck(uint64_t limit, uint64_t sum) {
  if (limit != 0 && sum > limit) return ErrMemoryLimitExceeded();
  return Status::OK();
}

}  // namespace

// The same current value is handed to each nested call. A result that is the same pointer as e
// tells the caller that nothing below changed.
Result<Evaluated> exprEvaluator::eval(const ast::ExprPtr& e, const Held& current) const {
  switch (e->kind()) {
    case NodeKind::kAggExpr: {
      const auto& n = *e->As<ast::AggExpr>();
      DRAVO_ASSIGN_OR_RETURN(Evaluated inner, eval(n.Expr, current));
      if (inner.expr == n.Expr) return Evaluated{e, inner.memory};
      return Evaluated{ast::NewAggExpr(inner.expr), inner.memory};
    }
    case NodeKind::kUnary:
      return evalUnary(*e->As<ast::Unary>(), e, current);
    case NodeKind::kBinary:
      return evalBinary(*e->As<ast::Binary>(), e, current);
    case NodeKind::kTrunc:
      return evalTrunc(*e->As<ast::Trunc>(), e, current);
    case NodeKind::kConvert:
      return evalConvert(*e->As<ast::Convert>(), e, current);
    case NodeKind::kConstant:
      // This is a new node even though the value is the same, so a parent with a constant operand
      // sees a changed pointer and is rebuilt.
      return ConstantResult(ast::NewConstant(e->As<ast::Constant>()->Value));
    case NodeKind::kDocument: {
      const auto& n = *e->As<ast::Document>();
      std::vector<ast::DocumentElement> kept;
      uint64_t sum = 0;
      for (const ast::DocumentElement& el : n.Elements) {
        Result<Evaluated> r = eval(el.Expr, current);
        if (!r.ok()) {
          // A missing field drops its element: with no m in the document, {a: $m, b: 1} becomes
          // {b: 1}.
          if (MissingInDocument(r.status(), current)) continue;
          return r.status();
        }
        sum += r->memory + el.Name.size();
        kept.push_back(ast::NewDocumentElement(el.Name, r->expr));
        // Checked after each element, so an oversized literal stops early instead of being built
        // in full.
        DRAVO_RETURN_IF_ERROR(LimitCheck(memoryLimit, sum));
      }
      return Evaluated{ast::NewDocument(std::move(kept)), sum};
    }
    case NodeKind::kArray: {
      const auto& n = *e->As<ast::Array>();
      std::vector<ast::ExprPtr> elements;
      uint64_t sum = 0;
      for (const ast::ExprPtr& el : n.Elements) {
        Result<Evaluated> r = eval(el, current);
        if (!r.ok()) {
          if (!MissingInDocument(r.status(), current)) return r.status();
          // Unlike in a document, the slot must stay, or later elements would move to other
          // positions. The null adds nothing to the sum.
          elements.push_back(NullConstant());
        } else {
          sum += r->memory;
          elements.push_back(r->expr);
        }
        DRAVO_RETURN_IF_ERROR(LimitCheck(memoryLimit, sum));
      }
      return Evaluated{ast::NewArray(std::move(elements)), sum};
    }
    case NodeKind::kFieldRef: {
      const auto& n = *e->As<ast::FieldRef>();
      DRAVO_ASSIGN_OR_RETURN(Base base, EvalBase(*this, n.Parent, current));
      if (!base.constant) {
        uint64_t memory = base.parent.memory + n.Name.size();
        if (base.parent.expr == n.Parent) return Evaluated{e, memory};
        return Evaluated{ast::NewFieldRef(n.Name, base.parent.expr), memory};
      }
      return FromLookup(LookupField(base.held, n.Name));
    }
    case NodeKind::kFieldOrArrayIndexRef: {
      const auto& n = *e->As<ast::FieldOrArrayIndexRef>();
      DRAVO_ASSIGN_OR_RETURN(Base base, EvalBase(*this, n.Parent, current));
      if (!base.constant) {
        if (base.parent.expr == n.Parent) return Evaluated{e, base.parent.memory};
        return Evaluated{ast::NewFieldOrArrayIndexRef(n.Number, base.parent.expr),
                         base.parent.memory};
      }
      // The number serves as an index or a key, depending on the value: 1 reads 20 from [10, 20]
      // and "x" from {"1": "x"}.
      return FromLookup(LookupNumber(base.held, n.Number));
    }
    case NodeKind::kArrayIndexRef: {
      const auto& n = *e->As<ast::ArrayIndexRef>();
      // The index comes first. While it is not constant the parent is not evaluated at all, so $a
      // stays a path even if the current document holds it.
      DRAVO_ASSIGN_OR_RETURN(Evaluated index, eval(n.Index, current));
      const auto* index_constant = index.expr->As<ast::Constant>();
      if (index_constant == nullptr) {
        if (index.expr == n.Index) return Evaluated{e, index.memory};
        uint64_t parent_memory = n.Parent == nullptr ? 0 : n.Parent->MemoryUsage();
        return Evaluated{ast::NewArrayIndexRef(index.expr, n.Parent), index.memory + parent_memory};
      }
      // Whole numbers of other numeric types are accepted: 1.0 reads element 1, while 1.5 is an
      // error.
      std::pair<int32_t, bool> i = bsonutil::AsInt32OK(index_constant->Value.Core());
      if (!i.second) return NewError("array index must be an integer");
      if (n.Parent == nullptr) return FromLookup(IndexArray(current, i.first));
      DRAVO_ASSIGN_OR_RETURN(Evaluated parent, eval(n.Parent, current));
      // An array literal may still hold elements that are not constant, so the pick is made on the
      // nodes. A negative index is out of range here; it does not count from the end.
      if (const auto* array = parent.expr->As<ast::Array>()) {
        if (i.first < 0 || static_cast<size_t>(i.first) >= array->Elements.size()) {
          return NewError("array index out of range");
        }
        return eval(array->Elements[static_cast<size_t>(i.first)], current);
      }
      if (const auto* c = parent.expr->As<ast::Constant>()) {
        return FromLookup(IndexArray(Held::Of(c->Value), i.first));
      }
      if (parent.expr == n.Parent) return Evaluated{e, index.memory + parent.memory};
      return Evaluated{ast::NewArrayIndexRef(n.Index, parent.expr),
                       parent.memory + n.Index->MemoryUsage()};
    }
    case NodeKind::kExists: {
      const auto& n = *e->As<ast::Exists>();
      Result<Evaluated> r = eval(n.Ref, current);
      // Plain IsMissing, not MissingInDocument: absence is an answer here even when there is no
      // document, so a shouldn't-exist test on a missing field gives true.
      if (!r.ok() && !IsMissing(r.status())) return r.status();
      bool present = r.ok();
      const bsoncore::OwnedValue& b =
          present == n.ShouldExist ? bsonutil::True() : bsonutil::False();
      return ConstantResult(MakeConstant(b));
    }
    case NodeKind::kFunction: {
      const auto& n = *e->As<ast::Function>();
      // Functions are never computed, only their argument is folded: $ifNull over [1 + 1, $$v]
      // becomes $ifNull over [2, $$v].
      if (n.Arg == nullptr) return Evaluated{e, n.Name.size()};
      DRAVO_ASSIGN_OR_RETURN(Evaluated arg, eval(n.Arg, current));
      uint64_t memory = arg.memory + n.Name.size();
      if (arg.expr == n.Arg) return Evaluated{e, memory};
      return Evaluated{ast::NewFunction(n.Name, arg.expr), memory};
    }
    case NodeKind::kConditional: {
      const auto& n = *e->As<ast::Conditional>();
      Result<Evaluated> cond = eval(n.If, current);
      if (!cond.ok()) {
        // A missing condition counts as false, so the else branch is the result.
        if (MissingInDocument(cond.status(), current)) return eval(n.Else, current);
        return cond.status();
      }
      if (const auto* c = cond->expr->As<ast::Constant>()) {
        const ast::ExprPtr& branch = bsonutil::CoerceToBoolean(c->Value.Core()) ? n.Then : n.Else;
        Result<Evaluated> chosen = eval(branch, current);
        // The branch that cannot be computed now is kept as written.
        if (!chosen.ok()) return Evaluated{branch, branch->MemoryUsage()};
        return chosen;
      }
      DRAVO_ASSIGN_OR_RETURN(Evaluated then_branch, eval(n.Then, current));
      DRAVO_ASSIGN_OR_RETURN(Evaluated else_branch, eval(n.Else, current));
      uint64_t memory = cond->memory + then_branch.memory + else_branch.memory;
      if (cond->expr == n.If && then_branch.expr == n.Then && else_branch.expr == n.Else) {
        return Evaluated{e, memory};
      }
      return Evaluated{ast::NewConditional(cond->expr, then_branch.expr, else_branch.expr), memory};
    }
    case NodeKind::kLet: {
      const auto& n = *e->As<ast::Let>();
      ExprMap variables;
      // Values are evaluated before anything is substituted, so one variable cannot read another
      // bound by the same $let.
      for (const auto& v : n.Variables) {
        DRAVO_ASSIGN_OR_RETURN(Evaluated value, eval(v->Expr, current));
        // A value computed per document stays bound, computed once: inlined at each
        // use, nested $let chains would grow as the product of their uses.
        if (!value.expr->Is<ast::Constant>() && !value.expr->Is<ast::FieldLikeRef>() &&
            !value.expr->Is<ast::VariableRef>()) {
          return NewError("$let variable is computed per document");
        }
        variables[v->Name] = value.expr;
      }
      bool captured = false;
      ast::NodePtr body = SubstituteVariables(n.Expr, variables, &captured);
      // An inlined value that a binder in the body would capture cannot be
      // inlined; the $let stays for the database.
      if (captured) return NewError("$let variable would be captured by an inner binding");
      // The second pass folds what the inlined values made computable: with x = 2, $multiply($$x,
      // 3) becomes $multiply(2, 3) and then 6.
      return eval(ast::PtrAs<ast::Expr>(body), current);
    }
    default:
      // Kinds without a case, variable references among them, come back untouched and count as 0
      // bytes toward the limit.
      return Evaluated{e, 0};
  }
}

Result<ast::ExprPtr> PartialEvaluateExpr(const ast::ExprPtr& expr, const bsoncore::Value& value,
                                         uint64_t memory_limit) {
  exprEvaluator ev(memory_limit);
  Result<Evaluated> r = ev.eval(expr, Held{value, nullptr, true});
  // Nothing encloses the top expression, so a bare reference to a missing field fails even with a
  // real document; it does not become null.
  if (!r.ok()) {
    if (r.status().Is(ErrMemoryLimitExceeded())) return r.status();
    return Wrap(r.status(), "failed evaluating expression");
  }
  return std::move(r)->expr;
}

}  // namespace dravo::dravoast::eval
