// Tree builders and a compact text form of expressions for the tests of this
// directory.
#pragma once

#include <string>
#include <vector>

#include "dravoast/ast/ast.h"
#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::eval {

using ast::ExprPtr;

inline ExprPtr C(bsoncore::OwnedValue v) {
  return ast::NewConstant(ast::RawValue::Own(std::move(v)));
}
inline ExprPtr I(int32_t i) { return C(bsonutil::Int32(i)); }
inline ExprPtr S(const std::string& s) { return C(bsonutil::String(s)); }
inline ExprPtr D(double d) { return C(bsonutil::Double(d)); }
inline ExprPtr F(const std::string& name, ExprPtr parent = nullptr) {
  return ast::NewFieldRef(name, std::move(parent));
}
inline ExprPtr V(const std::string& name) { return ast::NewVariableRef(name); }
inline ExprPtr B(const std::string& op, ExprPtr l, ExprPtr r) { return ast::NewBinary(op, l, r); }
inline ExprPtr U(const std::string& op, ExprPtr e) { return ast::NewUnary(op, e); }
inline ExprPtr Arr(std::vector<ExprPtr> elements) { return ast::NewArray(std::move(elements)); }
inline ExprPtr Doc(std::vector<std::pair<std::string, ExprPtr>> elements) {
  std::vector<ast::DocumentElement> out;
  for (auto& [name, e] : elements) out.push_back(ast::NewDocumentElement(name, e));
  return ast::NewDocument(std::move(out));
}

// "$a.b", "$$x", {"$numberInt":"1"}, {"a": ...}, [..], "$add(x, y)", ...
inline std::string Show(const ast::ExprPtr& e) {
  if (e == nullptr) return "<none>";
  switch (e->kind()) {
    case ast::NodeKind::kConstant:
      return e->As<ast::Constant>()->Value.Core().String();
    case ast::NodeKind::kFieldRef: {
      const auto* f = e->As<ast::FieldRef>();
      if (f->Parent == nullptr) return "$" + f->Name;
      return Show(f->Parent) + "." + f->Name;
    }
    case ast::NodeKind::kFieldOrArrayIndexRef: {
      const auto* f = e->As<ast::FieldOrArrayIndexRef>();
      return (f->Parent == nullptr ? std::string("$") : Show(f->Parent) + ".") +
             std::to_string(f->Number);
    }
    case ast::NodeKind::kVariableRef:
      return "$$" + e->As<ast::VariableRef>()->Name;
    case ast::NodeKind::kBinary: {
      const auto* b = e->As<ast::Binary>();
      return b->Op + "(" + Show(b->Left) + ", " + Show(b->Right) + ")";
    }
    case ast::NodeKind::kUnary: {
      const auto* u = e->As<ast::Unary>();
      return u->Op + "(" + Show(u->Expr) + ")";
    }
    case ast::NodeKind::kArray: {
      std::string out = "[";
      for (const auto& el : e->As<ast::Array>()->Elements) {
        if (out.size() > 1) out += ", ";
        out += Show(el);
      }
      return out + "]";
    }
    case ast::NodeKind::kDocument: {
      std::string out = "{";
      for (const auto& el : e->As<ast::Document>()->Elements) {
        if (out.size() > 1) out += ", ";
        out += el.Name + ": " + Show(el.Expr);
      }
      return out + "}";
    }
    case ast::NodeKind::kFunction: {
      const auto* f = e->As<ast::Function>();
      return f->Name + Show(f->Arg);
    }
    case ast::NodeKind::kConvert: {
      const auto* c = e->As<ast::Convert>();
      return "$convert(" + Show(c->Input) + ", " + Show(c->To) + ")";
    }
    case ast::NodeKind::kMap: {
      const auto* m = e->As<ast::Map>();
      return "$map(" + Show(m->Input) + ", " + m->As + ", " + Show(m->In) + ")";
    }
    case ast::NodeKind::kLet: {
      const auto* l = e->As<ast::Let>();
      std::string out = "$let(";
      for (const auto& v : l->Variables) out += v->Name + "=" + Show(v->Expr) + ", ";
      return out + Show(l->Expr) + ")";
    }
    case ast::NodeKind::kArrayIndexRef: {
      const auto* a = e->As<ast::ArrayIndexRef>();
      return "$arrayElemAt(" + Show(a->Parent) + ", " + Show(a->Index) + ")";
    }
    default:
      return std::string(ast::KindName(e->kind()));
  }
}

}  // namespace dravo::dravoast::eval
