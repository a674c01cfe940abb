#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/eval/eval.h"
#include "dravoast/eval/values.h"
#include "dravoast/internal/bsonutil/numeric.h"

namespace dravo::dravoast::eval {
namespace {

using ast::NodeKind;
using stringutil::StringSet;

ExprMap copyVariables(const ExprMap& m) { return m; }

// Returns true iff the replacement reads a variable that a binder around the
// insertion point binds.
bool Captures(const ast::ExprPtr& replacement, const StringSet& binders) {
  if (binders.Len() == 0) return false;
  return analyzer::FreeVariables(replacement).HasIntersection(binders);
}

class variableSubstitutionVisitor final : public ast::Visitor {
 public:
  variableSubstitutionVisitor(ExprMap variables, StringSet binders, bool* captured)
      : variables_(std::move(variables)), binders_(std::move(binders)), captured_(captured) {}

  ast::NodePtr Visit(const ast::NodePtr& node) override {
    switch (node->kind()) {
      case NodeKind::kVariableRef: {
        auto it = variables_.find(node->As<ast::VariableRef>()->Name);
        if (it == variables_.end()) return node;
        if (captured_ != nullptr && Captures(it->second, binders_)) *captured_ = true;
        return it->second;
      }
      case NodeKind::kFieldRef: {
        const auto& n = *node->As<ast::FieldRef>();
        if (n.Parent == nullptr) return node;
        ast::ExprPtr parent = ast::PtrAs<ast::Expr>(Visit(n.Parent));
        if (parent == n.Parent) return node;
        if (ast::ExprPtr found = extractField(parent, n.Name)) return found;
        return ast::NewFieldRef(n.Name, parent);
      }
      case NodeKind::kMap: {
        const auto& n = *node->As<ast::Map>();
        ast::ExprPtr input = VisitExpr(n.Input);
        ast::ExprPtr in = Scoped({n.As.empty() ? std::string("this") : n.As}).VisitExpr(n.In);
        if (input == n.Input && in == n.In) return node;
        return ast::NewMap(input, n.As, in);
      }
      case NodeKind::kFilter: {
        const auto& n = *node->As<ast::Filter>();
        ast::ExprPtr input = VisitExpr(n.Input);
        ast::ExprPtr cond = Scoped({n.As.empty() ? std::string("this") : n.As}).VisitExpr(n.Cond);
        if (input == n.Input && cond == n.Cond) return node;
        return ast::NewFilter(input, n.As, cond);
      }
      case NodeKind::kReduce: {
        const auto& n = *node->As<ast::Reduce>();
        ast::ExprPtr input = VisitExpr(n.Input);
        ast::ExprPtr initial = VisitExpr(n.InitialValue);
        ast::ExprPtr in = Scoped({"this", "value"}).VisitExpr(n.In);
        if (input == n.Input && initial == n.InitialValue && in == n.In) return node;
        return ast::NewReduce(input, initial, in);
      }
      case NodeKind::kLet: {
        const auto& n = *node->As<ast::Let>();
        bool changed = false;
        std::vector<ast::Ptr<ast::LetVariable>> vars;
        std::vector<std::string> names;
        for (const auto& v : n.Variables) {
          ast::ExprPtr e = VisitExpr(v->Expr);
          changed = changed || e != v->Expr;
          vars.push_back(e == v->Expr ? v : ast::NewLetVariable(v->Name, e));
          names.push_back(v->Name);
        }
        ast::ExprPtr body = Scoped(names).VisitExpr(n.Expr);
        if (!changed && body == n.Expr) return node;
        return ast::NewLet(std::move(vars), body);
      }
      default:
        return ast::Walk(node, *this);
    }
  }

 private:
  ast::ExprPtr VisitExpr(const ast::ExprPtr& e) {
    if (e == nullptr) return e;
    return ast::PtrAs<ast::Expr>(Visit(e));
  }

  // A visitor for a scope that binds `names`: they are no longer substituted
  // there, and inserted expressions that read them would be captured.
  variableSubstitutionVisitor Scoped(const std::vector<std::string>& names) const {
    ExprMap inner = copyVariables(variables_);
    StringSet binders = binders_;
    for (const std::string& name : names) {
      inner.erase(name);
      binders.Add(name);
    }
    return variableSubstitutionVisitor(std::move(inner), std::move(binders), captured_);
  }

  ExprMap variables_;
  StringSet binders_;
  bool* captured_;
};

class fieldSubstitutionVisitor final : public ast::Visitor {
 public:
  explicit fieldSubstitutionVisitor(const ExprMap& fields) : fields_(fields) {}

  ast::NodePtr Visit(const ast::NodePtr& node) override {
    switch (node->kind()) {
      case NodeKind::kFieldRef: {
        const auto& n = *node->As<ast::FieldRef>();
        if (n.Parent == nullptr) {
          auto it = fields_.find(n.Name);
          if (it == fields_.end() || Captures(it->second, binders_)) {
            ok = false;
            return node;
          }
          return it->second;
        }
        ast::ExprPtr parent = ast::PtrAs<ast::Expr>(Visit(n.Parent));
        if (parent == n.Parent) return node;
        if (ast::ExprPtr found = extractField(parent, n.Name)) return found;
        return ast::Walk(node, *this);
      }
      case NodeKind::kArrayIndexRef: {
        const auto& n = *node->As<ast::ArrayIndexRef>();
        ast::NodePtr index = Visit(n.Index);
        if (const auto* c = index->As<ast::Constant>(); c != nullptr && n.Parent != nullptr) {
          std::pair<int32_t, bool> i = bsonutil::AsInt32OK(c->Value.Core());
          if (i.second) {
            ast::ExprPtr parent = ast::PtrAs<ast::Expr>(Visit(n.Parent));
            if (ast::ExprPtr found = extractIndex(parent, i.first)) return found;
          }
        }
        return ast::Walk(node, *this);
      }
      case NodeKind::kFieldOrArrayIndexRef: {
        const auto& n = *node->As<ast::FieldOrArrayIndexRef>();
        if (n.Parent == nullptr) return ast::Walk(node, *this);
        ast::ExprPtr parent = ast::PtrAs<ast::Expr>(Visit(n.Parent));
        if (ast::ExprPtr found = extractIndex(parent, n.Number)) return found;
        if (ast::ExprPtr found = extractField(parent, std::to_string(n.Number))) return found;
        return ast::Walk(node, *this);
      }
      case NodeKind::kMap:
      case NodeKind::kFilter:
      case NodeKind::kReduce:
      case NodeKind::kLet:
        return WalkBinder(node);
      default:
        return ast::Walk(node, *this);
    }
  }

  bool ok = true;

 private:
  // Binders change no field reference; they only widen the names a substituted
  // definition must not read.
  ast::NodePtr WalkBinder(const ast::NodePtr& node) {
    StringSet saved = binders_;
    switch (node->kind()) {
      case NodeKind::kMap: {
        const auto& m = *node->As<ast::Map>();
        binders_.Add(m.As.empty() ? "this" : m.As);
        break;
      }
      case NodeKind::kFilter: {
        const auto& f = *node->As<ast::Filter>();
        binders_.Add(f.As.empty() ? "this" : f.As);
        break;
      }
      case NodeKind::kReduce:
        binders_.Add("this");
        binders_.Add("value");
        break;
      default:
        for (const auto& v : node->As<ast::Let>()->Variables) binders_.Add(v->Name);
        break;
    }
    // Inputs and variable expressions are outside the scope, but a definition that
    // reads the bound names is refused there too: a cautious answer, never a wrong one.
    ast::NodePtr out = ast::Walk(node, *this);
    binders_ = std::move(saved);
    return out;
  }

  const ExprMap& fields_;
  StringSet binders_;
};

}  // namespace

ast::ExprPtr extractField(const ast::ExprPtr& expr, std::string_view field_name) {
  if (expr == nullptr) return nullptr;
  if (const auto* doc = expr->As<ast::Document>()) {
    for (const ast::DocumentElement& e : doc->Elements) {
      if (e.Name == field_name) return e.Expr;
    }
    return nullptr;
  }
  if (const auto* c = expr->As<ast::Constant>()) {
    bsontype::Type t = c->Value.Type;
    if (t != bsontype::Type::EmbeddedDocument && t != bsontype::Type::Array) return nullptr;
    // The path reads the field, mapped over arrays as the database maps it; an
    // absent field is missing, not null, so it is left to the evaluation.
    Result<Held> found = LookupField(Held::Of(c->Value), field_name);
    if (!found.ok()) return nullptr;
    return MakeConstant(*found);
  }
  return nullptr;
}

ast::ExprPtr extractIndex(const ast::ExprPtr& expr, int64_t index) {
  if (expr == nullptr) return nullptr;
  if (const auto* arr = expr->As<ast::Array>()) {
    int64_t count = static_cast<int64_t>(arr->Elements.size());
    if (index < 0) index += count;
    if (index < 0 || index >= count) return nullptr;
    return arr->Elements[static_cast<size_t>(index)];
  }
  if (const auto* c = expr->As<ast::Constant>()) {
    if (c->Value.Type != bsontype::Type::Array || index < 0) return nullptr;
    Result<Held> found = IndexArray(Held::Of(c->Value), index);
    if (!found.ok()) return nullptr;
    return MakeConstant(*found);
  }
  return nullptr;
}

ast::NodePtr SubstituteVariables(const ast::NodePtr& node, const ExprMap& variables) {
  return SubstituteVariables(node, variables, nullptr);
}

ast::NodePtr SubstituteVariables(const ast::NodePtr& node, const ExprMap& variables,
                                 bool* captured) {
  if (captured != nullptr) *captured = false;
  if (node == nullptr) return node;
  variableSubstitutionVisitor v(variables, StringSet(), captured);
  return v.Visit(node);
}

std::pair<ast::NodePtr, bool> SubstituteFields(const ast::NodePtr& node, const ExprMap& fields) {
  if (node == nullptr) return {node, true};
  fieldSubstitutionVisitor v(fields);
  ast::NodePtr out = v.Visit(node);
  return {out, v.ok};
}

ast::NodePtr SubstituteRoot(const ast::NodePtr& node, const ast::ExprPtr& new_root) {
  if (node == nullptr) return node;
  ast::VisitFunc fn([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    if (const auto* f = n->As<ast::FieldRef>(); f != nullptr && f->Parent == nullptr) {
      return ast::NewFieldRef(f->Name, new_root);
    }
    if (const auto* f = n->As<ast::FieldOrArrayIndexRef>(); f != nullptr && f->Parent == nullptr) {
      return ast::NewFieldOrArrayIndexRef(f->Number, new_root);
    }
    return ast::Walk(n, self);
  });
  return fn.Visit(node);
}

}  // namespace dravo::dravoast::eval
