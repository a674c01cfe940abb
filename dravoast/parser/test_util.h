// Helpers for the tests of the pipeline readers and writers.
#pragma once

#include <string>
#include <string_view>

#include "dravoast/ast/ast.h"
#include "dravoast/parser/parser_internal.h"

namespace dravo::dravoast::parser::testing {

// A compact picture of an expression tree: C(<canonical Extended JSON>) for a
// constant, F(name) or F(name,<parent>) for a field part, N(n,<parent>) for a
// numeric part, V(name), op(<left>,<right>) for Binary and Unary, fn:name(<arg>)
// for Function, [..] for arrays, {name:..} for documents, and the type name
// for the rest.
inline std::string Dump(const ast::Expr* e) {
  using namespace ast;
  if (e == nullptr) return "<nil>";
  if (const auto* c = e->As<Constant>()) return "C(" + c->Value.Core().String() + ")";
  if (const auto* u = e->As<Unknown>()) return "U(" + u->Value.Core().String() + ")";
  if (const auto* f = e->As<FieldRef>()) {
    return f->Parent == nullptr ? "F(" + f->Name + ")"
                                : "F(" + f->Name + "," + Dump(f->Parent.get()) + ")";
  }
  if (const auto* n = e->As<FieldOrArrayIndexRef>()) {
    return "N(" + std::to_string(n->Number) + "," + Dump(n->Parent.get()) + ")";
  }
  if (const auto* v = e->As<VariableRef>()) return "V(" + v->Name + ")";
  if (const auto* b = e->As<Binary>()) {
    return b->Op + "(" + Dump(b->Left.get()) + "," + Dump(b->Right.get()) + ")";
  }
  if (const auto* u = e->As<Unary>()) return u->Op + "(" + Dump(u->Expr.get()) + ")";
  if (const auto* f = e->As<Function>()) return "fn:" + f->Name + "(" + Dump(f->Arg.get()) + ")";
  if (const auto* a = e->As<ArrayIndexRef>()) {
    return "at(" + Dump(a->Parent.get()) + "," + Dump(a->Index.get()) + ")";
  }
  if (const auto* a = e->As<Array>()) {
    std::string s = "[";
    for (size_t i = 0; i < a->Elements.size(); ++i) {
      if (i > 0) s += ",";
      s += Dump(a->Elements[i].get());
    }
    return s + "]";
  }
  if (const auto* d = e->As<Document>()) {
    std::string s = "{";
    for (size_t i = 0; i < d->Elements.size(); ++i) {
      if (i > 0) s += ",";
      s += d->Elements[i].Name + ":" + Dump(d->Elements[i].Expr.get());
    }
    return s + "}";
  }
  if (const auto* x = e->As<Exists>()) {
    return std::string("exists(") + Dump(x->Ref.get()) + "," + (x->ShouldExist ? "true" : "false") +
           ")";
  }
  if (const auto* r = e->As<MatchRegex>()) {
    return "regex(" + Dump(r->Expr.get()) + "," + r->Pattern + "," + r->Options + ")";
  }
  if (const auto* a = e->As<AggExpr>()) return "expr(" + Dump(a->Expr.get()) + ")";
  if (const auto* t = e->As<Trunc>()) {
    return "trunc(" + Dump(t->Number.get()) + "," + Dump(t->Precision.get()) + ")";
  }
  return TypeName(e);
}
inline std::string Dump(const ExprPtr& e) { return Dump(e.get()); }

// The value of Extended JSON text, or a fault.
inline RawValue JSON(std::string_view text) {
  Result<RawValue> v = parser_internal::parseJSON(text);
  if (!v.ok())
    throw InternalFault("bad test JSON " + std::string(text) + ": " + v.status().ToString());
  return *v;
}

// The canonical Extended JSON text of a value.
inline std::string Text(const RawValue& v) { return v.Core().String(); }

}  // namespace dravo::dravoast::parser::testing
