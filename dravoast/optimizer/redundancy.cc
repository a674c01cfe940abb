// Partial redundancy elimination: inside each expression, a sub-expression that
// occurs more than once is computed once, bound to a new $let variable, and
// read through that variable. The parts of lazily evaluated operators and of
// binders are deduplicated among themselves, each in a scope of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "fmt/format.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer {
namespace {

using analyzer::StringSet;
using ast::ExprPtr;
using ast::NodeKind;
using ast::NodePtr;

bool isTrivialExpression(const ast::Node& e) {
  switch (e.kind()) {
    case NodeKind::kDocument:
    case NodeKind::kArray:
    case NodeKind::kConstant:
    case NodeKind::kFieldRef:
    case NodeKind::kFieldOrArrayIndexRef:
    case NodeKind::kArrayIndexRef:
    case NodeKind::kVariableRef:
    case NodeKind::kExists:
    case NodeKind::kMatchRegex:
    case NodeKind::kUnknown:
      return true;
    default:
      return false;
  }
}

// The written forms of the nodes of one run of the pass, kept across its
// scopes: a scope's nodes are the parts of its enclosing scope's nodes, so each
// node is written once, with the parts already written copied in as they are.
class WrittenForms final : public parser::KnownExprValues {
 public:
  const std::optional<std::string>& Of(const NodePtr& n) {
    auto [it, made] = forms_.try_emplace(n.get());
    if (made) it->second = {n, internal::WrittenForm(ast::PtrAs<ast::Expr>(n).get(), this)};
    return it->second.second;
  }

  std::optional<bsoncore::Value> Find(const ast::Expr* expr) const override {
    auto it = forms_.find(expr);
    if (it == forms_.end() || !it->second.second) return std::nullopt;
    const std::string& form = *it->second.second;
    return bsoncore::Value{static_cast<bsontype::Type>(form[0]),
                           bsoncore::ByteView(reinterpret_cast<const uint8_t*>(form.data()) + 1,
                                              form.size() - 1)};
  }

 private:
  // Each node with its written form; the node is kept alive so that its address
  // (and the addresses of its parts) cannot be taken by another node meanwhile.
  std::unordered_map<const ast::Node*, std::pair<NodePtr, std::optional<std::string>>> forms_;
};

// The written forms of the run of the pass on this thread.
thread_local WrittenForms* current_forms = nullptr;

ExprPtr removeRedundancies(const ExprPtr& e);

ExprPtr nested(const ExprPtr& e) { return e == nullptr ? e : removeRedundancies(e); }

// Every name a variable reference or a binder uses anywhere in the tree.
void collectVariableNames(const NodePtr& root, StringSet& out) {
  ast::VisitFunc v([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (const auto* ref = n->As<ast::VariableRef>()) {
      out.Add(ref->Name);
      return n;
    }
    out.AddSlice(internal::BoundNames(*n));
    return ast::Walk(n, self);
  });
  v.Visit(root);
}

// A function whose parts are deduplicated each in a scope of its own.
bool isBoundaryFunction(const ast::Function& f) {
  return analyzer::IsVariableDefiningFunction(f.Name) || analyzer::HasLazyArgumentSemantics(&f) ||
         analyzer::IsAccumulatorFunction(f.Name);
}

// Each element rewritten as a scope of its own; `changed` is set when one was.
std::vector<ast::DocumentElement> nestedElements(const std::vector<ast::DocumentElement>& elems,
                                                 bool* changed) {
  std::vector<ast::DocumentElement> out = elems;
  for (ast::DocumentElement& el : out) {
    ExprPtr e = nested(el.Expr);
    *changed = *changed || e != el.Expr;
    el.Expr = std::move(e);
  }
  return out;
}

// The array with each element a scope of its own; the array itself when no
// element changed.
ExprPtr nestedArray(const ExprPtr& array) {
  std::vector<ExprPtr> elems = array->As<ast::Array>()->Elements;
  bool changed = false;
  for (ExprPtr& el : elems) {
    ExprPtr e = nested(el);
    changed = changed || e != el;
    el = std::move(e);
  }
  return changed ? ExprPtr(ast::NewArray(std::move(elems))) : array;
}

// The document argument of a boundary function with its parts rewritten.
ExprPtr nestedDocumentArgument(const std::string& name, const ExprPtr& arg) {
  std::vector<ast::DocumentElement> elems = arg->As<ast::Document>()->Elements;
  bool changed = false;
  for (ast::DocumentElement& el : elems) {
    ExprPtr before = el.Expr;
    if (name == "$switch") {
      if (el.Name == "default") {
        el.Expr = nested(el.Expr);
      } else if (el.Name == "branches" && el.Expr->Is<ast::Array>()) {
        std::vector<ExprPtr> branches = el.Expr->As<ast::Array>()->Elements;
        bool branch_changed = false;
        for (ExprPtr& b : branches) {
          const auto* d = b->As<ast::Document>();
          if (d == nullptr) continue;
          bool c = false;
          std::vector<ast::DocumentElement> parts = nestedElements(d->Elements, &c);
          if (c) b = ast::NewDocument(std::move(parts));
          branch_changed = branch_changed || c;
        }
        if (branch_changed) el.Expr = ast::NewArray(std::move(branches));
      }
    } else if (name == "$zip") {
      if (el.Expr->Is<ast::Array>()) el.Expr = nestedArray(el.Expr);
    } else {
      el.Expr = nested(el.Expr);
    }
    changed = changed || el.Expr != before;
  }
  return changed ? ExprPtr(ast::NewDocument(std::move(elems))) : arg;
}

// One scope: the counts of the written forms of the sub-expressions it reaches
// directly, and the variables it binds.
class Scope {
 public:
  ExprPtr Run(const ExprPtr& e) {
    NodePtr counted = count(e);
    if (e->Is<ast::AggExpr>()) return ast::PtrAs<ast::Expr>(counted);
    root_ = counted;
    ExprPtr result = ast::PtrAs<ast::Expr>(replace(counted, StringSet()));
    if (lets_.empty()) return result;
    for (auto it = lets_.rbegin(); it != lets_.rend(); ++it) result = ast::NewLet({*it}, result);
    return result;
  }

 private:
  void addExpression(const NodePtr& n) {
    if (const std::optional<std::string>& key = keyOf(n)) ++counts_[*key];
  }

  // The written form of a node, made once in the run of the pass: the
  // replacing walk asks again for every node the counting walk wrote.
  const std::optional<std::string>& keyOf(const NodePtr& n) {
    if (current_forms == nullptr) throw InternalFault("redundancy elimination outside its pass");
    return current_forms->Of(n);
  }

  // The counting walk; gives the tree with the parts of boundary nodes
  // rewritten as scopes of their own.
  NodePtr count(const NodePtr& n) {
    if (!n->Is<ast::Expr>()) return n;
    counted_by_ordinary_ = false;
    if (NodePtr b = boundary(n)) {
      if (!b->Is<ast::AggExpr>() && !counted_by_ordinary_) addExpression(b);
      counted_by_ordinary_ = false;
      return b;
    }
    return ordinary(n);
  }

  NodePtr ordinary(const NodePtr& n) {
    ast::VisitFunc v([this](ast::Visitor&, const NodePtr& child) { return count(child); });
    NodePtr walked = ast::Walk(n, v);
    if (walked->Is<ast::Expr>() && !isTrivialExpression(*walked)) addExpression(walked);
    return walked;
  }

  // The boundary node with its parts rewritten (the node itself when none
  // changed), or null for an ordinary node.
  NodePtr boundary(const NodePtr& n) {
    switch (n->kind()) {
      case NodeKind::kAggExpr: {
        const auto* a = n->As<ast::AggExpr>();
        ExprPtr e = nested(a->Expr);
        return e == a->Expr ? n : NodePtr(ast::NewAggExpr(e));
      }
      case NodeKind::kBinary: {
        const auto* b = n->As<ast::Binary>();
        if (!analyzer::HasLazyArgumentSemantics(b)) return nullptr;
        ExprPtr l = nested(b->Left), r = nested(b->Right);
        return l == b->Left && r == b->Right ? n : NodePtr(ast::NewBinary(b->Op, l, r));
      }
      case NodeKind::kConditional: {
        const auto* c = n->As<ast::Conditional>();
        ExprPtr i = nested(c->If), t = nested(c->Then), e = nested(c->Else);
        if (i == c->If && t == c->Then && e == c->Else) return n;
        return ast::NewConditional(i, t, e);
      }
      case NodeKind::kConvert: {
        const auto* c = n->As<ast::Convert>();
        ExprPtr i = nested(c->Input), t = nested(c->To), e = nested(c->OnError),
                z = nested(c->OnNull);
        if (i == c->Input && t == c->To && e == c->OnError && z == c->OnNull) return n;
        return ast::NewConvert(i, t, e, z);
      }
      case NodeKind::kMap: {
        const auto* m = n->As<ast::Map>();
        ExprPtr i = nested(m->Input), in = nested(m->In);
        return i == m->Input && in == m->In ? n : NodePtr(ast::NewMap(i, m->As, in));
      }
      case NodeKind::kFilter: {
        const auto* f = n->As<ast::Filter>();
        ExprPtr i = nested(f->Input), c = nested(f->Cond);
        return i == f->Input && c == f->Cond ? n : NodePtr(ast::NewFilter(i, f->As, c));
      }
      case NodeKind::kReduce: {
        const auto* r = n->As<ast::Reduce>();
        ExprPtr i = nested(r->Input), v = nested(r->InitialValue), in = nested(r->In);
        if (i == r->Input && v == r->InitialValue && in == r->In) return n;
        return ast::NewReduce(i, v, in);
      }
      case NodeKind::kLet: {
        const auto* l = n->As<ast::Let>();
        ExprPtr body = nested(l->Expr);
        return body == l->Expr ? n : NodePtr(ast::NewLet(l->Variables, body));
      }
      case NodeKind::kFunction: {
        const auto* f = n->As<ast::Function>();
        if (!isBoundaryFunction(*f) || f->Arg == nullptr) return nullptr;
        ExprPtr arg;
        if (f->Arg->Is<ast::Array>()) {
          arg = nestedArray(f->Arg);
        } else if (f->Arg->Is<ast::Document>()) {
          arg = nestedDocumentArgument(f->Name, f->Arg);
        } else {
          // The argument is a scope of its own, and then, as the function's
          // operand, part of this one.
          arg = nested(f->Arg);
          NodePtr out = ordinary(arg == f->Arg ? n : NodePtr(ast::NewFunction(f->Name, arg)));
          counted_by_ordinary_ = true;
          return out;
        }
        return arg == f->Arg ? n : NodePtr(ast::NewFunction(f->Name, arg));
      }
      default:
        return nullptr;
    }
  }

  // The replacing walk. `bound` holds the names bound by the binders of this
  // scope's tree around the node: a repeated expression that reads one of
  // them means something else there, so it is not replaced below them.
  NodePtr replace(const NodePtr& n, const StringSet& bound) {
    if (!n->Is<ast::Expr>()) return n;
    static const std::optional<std::string> kNone;
    const std::optional<std::string>& key = isTrivialExpression(*n) ? kNone : keyOf(n);
    NodePtr rewritten = replaceChildren(n, bound);
    if (!key || isTrivialExpression(*rewritten)) return rewritten;
    auto c = counts_.find(*key);
    if (c == counts_.end() || c->second < 2) return rewritten;
    if (internal::CapturedUnder(n, bound)) return rewritten;
    auto r = refs_.find(*key);
    if (r != refs_.end()) return r->second;
    std::string name = freshName();
    auto ref = ast::NewVariableRef(name);
    lets_.push_back(ast::NewLetVariable(name, ast::PtrAs<ast::Expr>(rewritten)));
    refs_[*key] = ref;
    return ref;
  }

  ExprPtr replaceExpr(const ExprPtr& e, const StringSet& bound) {
    if (e == nullptr) return e;
    return ast::PtrAs<ast::Expr>(replace(e, bound));
  }

  ExprPtr replaceBound(const ExprPtr& e, const StringSet& bound, const ast::Node& binder) {
    StringSet inner = bound;
    inner.AddSlice(internal::BoundNames(binder));
    return replaceExpr(e, inner);
  }

  NodePtr replaceChildren(const NodePtr& n, const StringSet& bound) {
    switch (n->kind()) {
      case NodeKind::kMap: {
        const auto& m = *n->As<ast::Map>();
        ExprPtr input = replaceExpr(m.Input, bound);
        ExprPtr in = replaceBound(m.In, bound, *n);
        if (input == m.Input && in == m.In) return n;
        return ast::NewMap(input, m.As, in);
      }
      case NodeKind::kFilter: {
        const auto& f = *n->As<ast::Filter>();
        ExprPtr input = replaceExpr(f.Input, bound);
        ExprPtr cond = replaceBound(f.Cond, bound, *n);
        if (input == f.Input && cond == f.Cond) return n;
        return ast::NewFilter(input, f.As, cond);
      }
      case NodeKind::kReduce: {
        const auto& r = *n->As<ast::Reduce>();
        ExprPtr input = replaceExpr(r.Input, bound);
        ExprPtr initial = replaceExpr(r.InitialValue, bound);
        ExprPtr in = replaceBound(r.In, bound, *n);
        if (input == r.Input && initial == r.InitialValue && in == r.In) return n;
        return ast::NewReduce(input, initial, in);
      }
      case NodeKind::kLet: {
        // The variables' expressions are left as they are.
        const auto& l = *n->As<ast::Let>();
        ExprPtr body = replaceBound(l.Expr, bound, *n);
        if (body == l.Expr) return n;
        return ast::NewLet(l.Variables, body);
      }
      default: {
        ast::VisitFunc v(
            [&](ast::Visitor&, const NodePtr& child) { return replace(child, bound); });
        return ast::Walk(n, v);
      }
    }
  }

  // The next name of this scope. Names the scope's tree already uses (its own
  // reads of outer variables, the variables nested scopes made) are skipped,
  // so that a new binding captures nothing.
  std::string freshName() {
    if (!taken_collected_) {
      collectVariableNames(root_, taken_);
      taken_collected_ = true;
    }
    while (true) {
      std::string name = fmt::format("dravoast__deduplicated__expr__{}", ++freshSuffix_);
      if (!taken_.Contains(name)) return name;
    }
  }

  std::unordered_map<std::string, uint32_t> counts_;                  // redundantExpressionCounts
  std::unordered_map<std::string, ast::Ptr<ast::VariableRef>> refs_;  // variableRefs
  std::vector<ast::Ptr<ast::LetVariable>> lets_;            // bottomUpSortedLetVariables
  int64_t freshSuffix_ = -1;
  bool counted_by_ordinary_ = false;  // the boundary node was counted as an operand
  NodePtr root_;
  StringSet taken_;
  bool taken_collected_ = false;
};

ExprPtr removeRedundancies(const ExprPtr& e) {
  Scope scope;
  return scope.Run(e);
}

// A filter of the match language: no part of it can be bound to a variable,
// only the aggregation expressions inside its $expr operators.
ExprPtr matchRedundancies(const ExprPtr& e) {
  ast::VisitFunc v([](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (const auto* agg = n->As<ast::AggExpr>()) {
      ExprPtr inner = removeRedundancies(agg->Expr);
      return inner == agg->Expr ? n : NodePtr(ast::NewAggExpr(inner));
    }
    return ast::Walk(n, self);
  });
  return ast::PtrAs<ast::Expr>(v.Visit(e));
}

}  // namespace

PipelinePtr PartialRedundancyElimination(const PipelinePtr& pipeline, uint64_t) {
  WrittenForms forms;
  struct Current {
    explicit Current(WrittenForms* f) : outer(current_forms) { current_forms = f; }
    ~Current() { current_forms = outer; }
    WrittenForms* outer;
  } current(&forms);
  ast::VisitFunc visitor([](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (const auto* match = n->As<ast::MatchStage>()) {
      ExprPtr e = matchRedundancies(match->Expr);
      return e == match->Expr ? n : NodePtr(ast::NewMatchStage(e));
    }
    if (n->Is<ast::Expr>()) return removeRedundancies(ast::PtrAs<ast::Expr>(n));
    return ast::Walk(n, self);
  });
  PipelinePtr out = ast::PtrAs<ast::Pipeline>(visitor.Visit(pipeline));
  if (out == nullptr) throw InternalFault("walking a pipeline gave no pipeline");
  return out;
}

}  // namespace dravo::dravoast::optimizer
