// Let minimization (variables that need no binding are inlined and dropped)
// and let merging (the variables of nested $let expressions move up into the
// enclosing one when that keeps their meaning).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer {
namespace {

using analyzer::StringSet;
using ast::ExprPtr;
using ast::NodePtr;

// Constants and references cost nothing to repeat, so they can be inlined at every use; anything
// else is worth a binding once it is read twice.
bool requiresLetBinding(const ExprPtr& e) {
  if (e == nullptr) return true;
  return !(e->Is<ast::Constant>() || e->Is<ast::Unknown>() || e->Is<ast::Ref>());
}

// Shared by both walks over one $let body. The count rises only for variables with bindingRequired
// set, so it stays 0 for a constant however often that is read. The keep flag may be set by either
// walk and is never cleared.
struct letVariableInfo {
  uint32_t count = 0;
  ExprPtr expr;
  bool keep = false;
  bool isShadowed = false;
  bool bindingRequired = false;
};

// The counting walk and the substitution walk of one $let's body.
class Minimizer final : public ast::Visitor {
 public:
  // Both walks must use the same map, the counting one first: substitution relies on the keep
  // flags that counting leaves behind.
  Minimizer(std::map<std::string, letVariableInfo>& infos, bool substituting)
      : infos_(infos), substituting_(substituting) {}

  NodePtr Visit(const NodePtr& n) override {
    switch (n->kind()) {
      case ast::NodeKind::kVariableRef:
        return visitRef(n);
      case ast::NodeKind::kFieldRef:
      case ast::NodeKind::kFieldOrArrayIndexRef: {
        bool saved = ref_parent_;
        // Tells visitRef that a variable found directly below is the base of a path, as x is in
        // $$x.a, where not every expression can take its place.
        ref_parent_ = true;
        NodePtr out = ast::Walk(n, *this);
        ref_parent_ = saved;
        return out;
      }
      case ast::NodeKind::kMap: {
        const auto& m = *n->As<ast::Map>();
        ExprPtr input = walk(m.Input);
        // The input is evaluated outside the binding, so only the body is walked with the map's
        // own names shadowed.
        ExprPtr in = walkShadowed(m.In, internal::BoundNames(*n));
        // Pointer equality shows that nothing was replaced, and the existing node is then shared
        // instead of rebuilt.
        if (input == m.Input && in == m.In) return n;
        return ast::NewMap(input, m.As, in);
      }
      case ast::NodeKind::kFilter: {
        const auto& f = *n->As<ast::Filter>();
        ExprPtr input = walk(f.Input);
        ExprPtr cond = walkShadowed(f.Cond, internal::BoundNames(*n));
        if (input == f.Input && cond == f.Cond) return n;
        return ast::NewFilter(input, f.As, cond);
      }
      case ast::NodeKind::kReduce: {
        const auto& r = *n->As<ast::Reduce>();
        ExprPtr input = walk(r.Input);
        ExprPtr initial = walk(r.InitialValue);
        ExprPtr in = walkShadowed(r.In, {"this", "value"});
        if (input == r.Input && initial == r.InitialValue && in == r.In) return n;
        return ast::NewReduce(input, initial, in);
      }
      case ast::NodeKind::kLet: {
        const auto& l = *n->As<ast::Let>();
        bool changed = false;
        std::vector<ast::Ptr<ast::LetVariable>> vars;
        for (const auto& v : l.Variables) {
          ExprPtr e = walk(v->Expr);
          changed = changed || e != v->Expr;
          vars.push_back(e == v->Expr ? v : ast::NewLetVariable(v->Name, e));
        }
        // The variable expressions above were walked without the new names, since a $let's
        // variables cannot see one another; only the body is shadowed.
        ExprPtr body = walkShadowed(l.Expr, internal::BoundNames(*n));
        if (!changed && body == l.Expr) return n;
        return ast::NewLet(std::move(vars), body);
      }
      default: {
        bool saved = ref_parent_;
        // Inside any other node a variable is an ordinary operand, even when that node is itself
        // part of a path's base, so the flag is cleared for the subtree and restored after it.
        ref_parent_ = false;
        NodePtr out = ast::Walk(n, *this);
        ref_parent_ = saved;
        return out;
      }
    }
  }

 private:
  NodePtr visitRef(const NodePtr& n) {
    auto it = infos_.find(n->As<ast::VariableRef>()->Name);
    // A shadowed name belongs to an inner binder, so it is neither counted nor replaced.
    if (it == infos_.end() || it->second.isShadowed) return n;
    letVariableInfo& info = it->second;
    if (!substituting_) {
      // With two reads of an $add the count reaches 2 and the binding stays, so the sum is not
      // computed twice; with one read it can be inlined.
      if (info.bindingRequired) {
        ++info.count;
        info.keep = info.count > 1;
      }
      return n;
    }
    if (info.keep) return n;
    // Inlined under a binder that binds a variable the expression reads, the
    // expression would read the binder's value: the binding stays instead.
    if (internal::CapturedUnder(info.expr, bound_)) {
      // Reads replaced earlier in the walk may stay inlined: they give the same value as the
      // binding that is now kept for this read and the later ones.
      info.keep = true;
      return n;
    }
    if (!ref_parent_) return info.expr;
    // Only a field path or a variable can serve as a path's base here: with x bound to $b, $$x.a
    // becomes $b.a, while with x bound to a constant the reference and its binding both stay.
    if (info.expr->Is<ast::FieldRef>() || info.expr->Is<ast::VariableRef>()) return info.expr;
    info.keep = true;
    return n;
  }

  ExprPtr walk(const ExprPtr& e) {
    if (e == nullptr) return e;
    bool saved = ref_parent_;
    ref_parent_ = false;
    ExprPtr out = ast::PtrAs<ast::Expr>(Visit(e));
    ref_parent_ = saved;
    return out;
  }

  // Marks the names as shadowed and bound for the length of one body, then puts the earlier state
  // back, so siblings of the binder are unaffected.
  ExprPtr walkShadowed(const ExprPtr& e, const std::vector<std::string>& names) {
    std::vector<std::pair<letVariableInfo*, bool>> saved;
    for (const std::string& name : names) {
      auto it = infos_.find(name);
      if (it == infos_.end()) continue;
      saved.emplace_back(&it->second, it->second.isShadowed);
      it->second.isShadowed = true;
    }
    // The whole set is copied because an outer binder may already hold one of these names, and
    // removing it afterwards would lose the outer binding.
    StringSet saved_bound = bound_;
    bound_.AddSlice(names);
    ExprPtr out = walk(e);
    bound_ = std::move(saved_bound);
    // Reverse order matters if a name occurs twice: the saved flags are then false and true, and
    // undoing the last first ends at false.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->isShadowed = it->second;
    return out;
  }

  std::map<std::string, letVariableInfo>& infos_;
  bool substituting_;
  bool ref_parent_ = false;
  StringSet bound_;  // names bound by binders between the $let and the node
};

// For a bound to $x and read once, and b bound to an $add read twice, a is replaced by $x and the
// result is a $let with b alone.
ExprPtr minimizeLetVariables(const ast::Let& let) {
  std::map<std::string, letVariableInfo> infos;
  for (const auto& v : let.Variables) {
    letVariableInfo info;
    info.expr = v->Expr;
    info.bindingRequired = requiresLetBinding(v->Expr);
    infos[v->Name] = info;
  }
  Minimizer counter(infos, false);
  counter.Visit(let.Expr);
  Minimizer substituter(infos, true);
  ExprPtr body = ast::PtrAs<ast::Expr>(substituter.Visit(let.Expr));
  std::vector<ast::Ptr<ast::LetVariable>> kept;
  // Runs after substitution, because that walk can still decide to keep a variable. An unread
  // variable has keep unset and disappears here.
  for (const auto& v : let.Variables) {
    const letVariableInfo& info = infos[v->Name];
    if (info.keep) kept.push_back(ast::NewLetVariable(v->Name, info.expr));
  }
  if (kept.empty()) return body;
  return ast::NewLet(std::move(kept), body);
}

// Looks at names alone and ignores inner binders, so a name rebound inside the expression also
// counts as read. That can only hold back a move, never permit a wrong one.
bool readsAny(const ExprPtr& e, const StringSet& names) {
  bool found = false;
  ast::VisitFunc finder([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    if (found) return n;
    if (const auto* v = n->As<ast::VariableRef>()) {
      found = names.Contains(v->Name);
      return n;
    }
    return ast::Walk(n, self);
  });
  finder.Visit(e);
  return found;
}

// The merge of the $let variables met below one enclosing $let.
class Merger final : public ast::Visitor {
 public:
  // The set of names begins with the enclosing $let's own, because an expression that moves up
  // beside them could no longer read them. The body's free variables are taken once, before
  // anything moves.
  Merger(const ast::Let& let) : body_free_(analyzer::FreeVariables(let.Expr)) {
    for (const auto& v : let.Variables) {
      variables_.Add(v->Name);
      new_variables_.push_back(v);
    }
  }

  NodePtr Visit(const NodePtr& n) override {
    const auto* e = n->As<ast::Expr>();
    // A variable must not leave an argument that may never be evaluated.
    if (e != nullptr && analyzer::HasLazyArgumentSemantics(e)) return n;
    switch (n->kind()) {
      case ast::NodeKind::kMap:
      case ast::NodeKind::kFilter:
      case ast::NodeKind::kReduce: {
        std::vector<std::string> added;
        for (const std::string& name : internal::BoundNames(*n)) {
          // Only names added here are removed after the walk; one that was already present belongs
          // to an outer scope or to a moved variable and must stay blocked.
          if (variables_.Contains(name)) continue;
          variables_.Add(name);
          added.push_back(name);
        }
        NodePtr out = ast::Walk(n, *this);
        for (const std::string& name : added) variables_.Remove(name);
        return out;
      }
      case ast::NodeKind::kLet:
        return mergeNested(n);
      default:
        return ast::Walk(n, *this);
    }
  }

  std::vector<ast::Ptr<ast::LetVariable>>& newVariables() { return new_variables_; }

 private:
  // Under a $let binding a, a nested one with b as $x and c as an $add over $$a splits: b moves
  // up, while c stays because it reads a.
  NodePtr mergeNested(const NodePtr& n) {
    const auto& let = *n->As<ast::Let>();
    std::vector<ast::Ptr<ast::LetVariable>> staying;
    for (const auto& v : let.Variables) {
      // A name read elsewhere in the enclosing body from an outer binding would
      // be captured once bound there; CURRENT changes what every path reads.
      if (variables_.Contains(v->Name) || readsAny(v->Expr, variables_) ||
          body_free_.Contains(v->Name) || v->Name == "CURRENT") {
        staying.push_back(v);
        continue;
      }
      // Moved names stay reserved for the rest of the walk, so when two sibling $lets both bind t,
      // the first t moves and the second stays.
      variables_.Add(v->Name);
      new_variables_.push_back(v);
    }
    // When something stays, the walk stops at this $let and leaves its body alone; LetMerging
    // later reaches it as an enclosing $let of its own.
    if (!staying.empty()) {
      if (staying.size() == let.Variables.size()) return n;
      return ast::NewLet(std::move(staying), let.Expr);
    }
    // With every variable moved, the body takes the place of the nested $let and is searched
    // further, so deeper ones can join the same enclosing $let.
    return Visit(let.Expr);
  }

  StringSet variables_;
  std::vector<ast::Ptr<ast::LetVariable>> new_variables_;
  StringSet body_free_;
};

ExprPtr mergeLets(const ast::Let& let) {
  Merger merger(let);
  ExprPtr body = ast::PtrAs<ast::Expr>(merger.Visit(let.Expr));
  return ast::NewLet(std::move(merger.newVariables()), body);
}

// A visitor returns a plain node, so a walk that ends in anything but a pipeline is reported as an
// internal fault instead of passing on a null pointer.
PipelinePtr asPipeline(const NodePtr& n) {
  PipelinePtr p = ast::PtrAs<ast::Pipeline>(n);
  if (p == nullptr) throw InternalFault("walking a pipeline gave " + ast::TypeName(n));
  return p;
}

}  // namespace

PipelinePtr LetMinimization(const PipelinePtr& pipeline, uint64_t) {
  ast::VisitFunc visitor([](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    // Children go first, so an outer $let counts reads in a body that is already reduced: with x
    // as $a and an inner y as $$x read once, y becomes $$x, and then x becomes $a.
    NodePtr walked = ast::Walk(n, self);
    // A new CURRENT changes what every path of the body reads: nothing is
    // inlined into such a $let or dropped from it.
    if (const auto* let = walked->As<ast::Let>(); let != nullptr && !analyzer::BindsCurrent(*let)) {
      return minimizeLetVariables(*let);
    }
    return walked;
  });
  return asPipeline(visitor.Visit(pipeline));
}

PipelinePtr LetMerging(const PipelinePtr& pipeline, uint64_t) {
  ast::VisitFunc visitor([](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    // Merging comes before the descent, the reverse of LetMinimization: variables rise to the
    // outermost $let that can take them, and the walk then treats the remaining nested ones in
    // turn.
    if (const auto* let = n->As<ast::Let>()) return ast::Walk(NodePtr(mergeLets(*let)), self);
    return ast::Walk(n, self);
  });
  return asPipeline(visitor.Visit(pipeline));
}

}  // namespace dravo::dravoast::optimizer
