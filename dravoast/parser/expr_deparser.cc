// The expression deparser: expression nodes into the one canonical BSON form of
// the aggregation language.

#include <array>
#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/parser/parser_internal.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using ast::Expr;
using bsontype::Type;

RawValue Text(std::string_view s) { return RawValue::Own(bsonutil::String(s)); }

RawValue NullValue() { return RawValue::Own(bsonutil::Null()); }

// A string that reads as a path or a variable, a document that reads as an
// operator or an array that reads as an expression list keeps its meaning
// only inside $literal.
bool shouldPreserveLiteral(const RawValue& v) {
  if (v.Type == Type::EmbeddedDocument || v.Type == Type::Array) return true;
  if (v.Type != Type::String) return false;
  std::optional<std::string> s = v.Core().StringValueOK();
  return s.has_value() && !s->empty() && (*s)[0] == '$';
}

// The precision of $trunc is written unless it is a constant that is no
// non-zero integer (the parser's stand-in for a missing one is 0).
bool WritesPrecision(const ast::Expr* precision) {
  if (precision == nullptr) return false;
  const auto* c = precision->As<ast::Constant>();
  if (c == nullptr) return true;
  auto [i32, ok32] = bsonutil::AsInt32OK(c->Value.Core());
  if (ok32 && i32 != 0) return true;
  auto [i64, ok64] = bsonutil::AsInt64OK(c->Value.Core());
  return ok64 && i64 != 0;
}

// How one node is written; each kind's writer is a function of its own so
// that a level of nesting costs only that writer's frame.
struct Ctx {
  bool literal;
  int depth;

  // A child's failure is a fault of whoever built the tree, except the depth
  // limit, which the tree's size can reach.
  Result<RawValue> Child(const ExprPtr& child, bool flag) const {
    Result<RawValue> v = DeparseExprAt(child.get(), flag, depth);
    if (!v.ok()) return ChildFailure(v.status());
    return v;
  }
  Result<RawValue> Child(const ExprPtr& child) const { return Child(child, literal); }
};

using Writer = Result<RawValue> (*)(const Expr* e, const Ctx& ctx);

Result<RawValue> WriteFieldPath(const Expr* e, const Ctx&) {
  return Text("$" + ast::GetDottedFieldName(e));
}

Result<RawValue> WriteConstant(const Expr* e, const Ctx& ctx) {
  const RawValue& v = e->As<ast::Constant>()->Value;
  if (ctx.literal || shouldPreserveLiteral(v)) return DocOf("$literal", v);
  return v;
}

Result<RawValue> WriteUnknown(const Expr* e, const Ctx&) { return e->As<ast::Unknown>()->Value; }

Result<RawValue> WriteVariableRef(const Expr* e, const Ctx&) {
  return Text("$$" + e->As<ast::VariableRef>()->Name);
}

Result<RawValue> WriteArrayIndexRef(const Expr* e, const Ctx& ctx) {
  const auto* a = e->As<ast::ArrayIndexRef>();
  RawValue parent = NullValue(), index = NullValue();
  if (a->Parent != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(parent, ctx.Child(a->Parent));
  }
  if (a->Index != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(index, ctx.Child(a->Index));
  }
  const RawValue pair[] = {parent, index};
  return DocOf("$arrayElemAt", ArrayOf(pair));
}

Result<RawValue> WriteDocument(const Expr* e, const Ctx& ctx) {
  DocBuilder doc;
  for (const ast::DocumentElement& el : e->As<ast::Document>()->Elements) {
    DRAVO_ASSIGN_OR_RETURN(RawValue v, ctx.Child(el.Expr));
    doc.Value(el.Name, v);
  }
  return doc.Finish();
}

Result<RawValue> WriteArray(const Expr* e, const Ctx& ctx) {
  std::vector<RawValue> values;
  for (const ExprPtr& el : e->As<ast::Array>()->Elements) {
    DRAVO_ASSIGN_OR_RETURN(RawValue v, ctx.Child(el));
    values.push_back(std::move(v));
  }
  return ArrayOf(values);
}

Result<RawValue> WriteBinary(const Expr* e, const Ctx& ctx) {
  const auto* b = e->As<ast::Binary>();
  DRAVO_ASSIGN_OR_RETURN(RawValue left, ctx.Child(b->Left));
  DRAVO_ASSIGN_OR_RETURN(RawValue right, ctx.Child(b->Right));
  const RawValue pair[] = {left, right};
  return DocOf(b->Op, ArrayOf(pair));
}

Result<RawValue> WriteUnary(const Expr* e, const Ctx& ctx) {
  const auto* u = e->As<ast::Unary>();
  DRAVO_ASSIGN_OR_RETURN(RawValue operand, ctx.Child(u->Expr, false));
  return DocOf(u->Op, ArrayOf({&operand, 1}));
}

Result<RawValue> WriteFunction(const Expr* e, const Ctx& ctx) {
  const auto* f = e->As<ast::Function>();
  // Date formats are texts, and must stay so.
  bool flag = ctx.literal && f->Name != "$dateToString" && f->Name != "$dateFromString";
  DRAVO_ASSIGN_OR_RETURN(RawValue arg, ctx.Child(f->Arg, flag));
  return DocOf(f->Name, arg);
}

Result<RawValue> WriteLet(const Expr* e, const Ctx& ctx) {
  const auto* l = e->As<ast::Let>();
  DocBuilder vars;
  for (const Ptr<ast::LetVariable>& var : l->Variables) {
    if (var == nullptr) return ChildFailure(NewError("unsupported expr <nil>"));
    DRAVO_ASSIGN_OR_RETURN(RawValue v, ctx.Child(var->Expr));
    vars.Value(var->Name, v);
  }
  DRAVO_ASSIGN_OR_RETURN(RawValue in, ctx.Child(l->Expr));
  return DocOf("$let", DocBuilder().Value("vars", vars.Finish()).Value("in", in).Finish());
}

Result<RawValue> WriteConditional(const Expr* e, const Ctx& ctx) {
  const auto* c = e->As<ast::Conditional>();
  DRAVO_ASSIGN_OR_RETURN(RawValue if_v, ctx.Child(c->If));
  DRAVO_ASSIGN_OR_RETURN(RawValue then_v, ctx.Child(c->Then));
  DRAVO_ASSIGN_OR_RETURN(RawValue else_v, ctx.Child(c->Else));
  return DocOf("$cond",
               DocBuilder().Value("if", if_v).Value("then", then_v).Value("else", else_v).Finish());
}

Result<RawValue> WriteMap(const Expr* e, const Ctx& ctx) {
  const auto* m = e->As<ast::Map>();
  DRAVO_ASSIGN_OR_RETURN(RawValue input, ctx.Child(m->Input));
  DRAVO_ASSIGN_OR_RETURN(RawValue in, ctx.Child(m->In));
  return DocOf("$map",
               DocBuilder().Value("input", input).String("as", m->As).Value("in", in).Finish());
}

Result<RawValue> WriteFilter(const Expr* e, const Ctx& ctx) {
  const auto* f = e->As<ast::Filter>();
  DRAVO_ASSIGN_OR_RETURN(RawValue input, ctx.Child(f->Input));
  DRAVO_ASSIGN_OR_RETURN(RawValue cond, ctx.Child(f->Cond));
  return DocOf("$filter",
               DocBuilder().Value("input", input).String("as", f->As).Value("cond", cond).Finish());
}

Result<RawValue> WriteReduce(const Expr* e, const Ctx& ctx) {
  const auto* r = e->As<ast::Reduce>();
  DRAVO_ASSIGN_OR_RETURN(RawValue input, ctx.Child(r->Input));
  DRAVO_ASSIGN_OR_RETURN(RawValue initial, ctx.Child(r->InitialValue));
  DRAVO_ASSIGN_OR_RETURN(RawValue in, ctx.Child(r->In));
  return DocOf(
      "$reduce",
      DocBuilder().Value("input", input).Value("initialValue", initial).Value("in", in).Finish());
}

Result<RawValue> WriteConvert(const Expr* e, const Ctx& ctx) {
  const auto* c = e->As<ast::Convert>();
  DocBuilder doc;
  DRAVO_ASSIGN_OR_RETURN(RawValue input, ctx.Child(c->Input));
  DRAVO_ASSIGN_OR_RETURN(RawValue to, ctx.Child(c->To));
  doc.Value("input", input).Value("to", to);
  if (c->OnError != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(RawValue on_error, ctx.Child(c->OnError));
    doc.Value("onError", on_error);
  }
  if (c->OnNull != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(RawValue on_null, ctx.Child(c->OnNull));
    doc.Value("onNull", on_null);
  }
  return DocOf("$convert", doc.Finish());
}

Result<RawValue> WriteTrunc(const Expr* e, const Ctx& ctx) {
  const auto* t = e->As<ast::Trunc>();
  std::vector<RawValue> args;
  DRAVO_ASSIGN_OR_RETURN(RawValue number, ctx.Child(t->Number));
  args.push_back(std::move(number));
  if (WritesPrecision(t->Precision.get())) {
    DRAVO_ASSIGN_OR_RETURN(RawValue precision, ctx.Child(t->Precision));
    args.push_back(std::move(precision));
  }
  return DocOf("$trunc", ArrayOf(args));
}

Result<RawValue> WriteAggExpr(const Expr* e, const Ctx& ctx) {
  DRAVO_ASSIGN_OR_RETURN(RawValue body, ctx.Child(e->As<ast::AggExpr>()->Expr));
  return DocOf("$expr", body);
}

Result<RawValue> WriteExists(const Expr* e, const Ctx&) {
  const auto* x = e->As<ast::Exists>();
  DRAVO_ASSIGN_OR_RETURN(std::string path, deparseMatchFieldName(x->Ref.get()));
  return DocOf(path, DocBuilder().Boolean("$exists", x->ShouldExist).Finish());
}

Result<RawValue> WriteMatchRegex(const Expr* e, const Ctx&) {
  const auto* r = e->As<ast::MatchRegex>();
  DRAVO_ASSIGN_OR_RETURN(std::string path, deparseMatchFieldName(r->Expr.get()));
  return DocOf(path,
               DocBuilder().String("$regex", r->Pattern).String("$options", r->Options).Finish());
}

// The writer of each node kind; null for kinds that are no expression. A
// table, not a switch, so that the writers stay out of one another's frames.
constexpr std::array<Writer, ast::kNodeKindCount> MakeWriters() {
  std::array<Writer, ast::kNodeKindCount> w{};
  auto set = [&](ast::NodeKind k, Writer f) { w[static_cast<size_t>(k)] = f; };
  using K = ast::NodeKind;
  set(K::kConstant, WriteConstant);
  set(K::kUnknown, WriteUnknown);
  set(K::kFieldRef, WriteFieldPath);
  set(K::kFieldOrArrayIndexRef, WriteFieldPath);
  set(K::kVariableRef, WriteVariableRef);
  set(K::kArrayIndexRef, WriteArrayIndexRef);
  set(K::kDocument, WriteDocument);
  set(K::kArray, WriteArray);
  set(K::kBinary, WriteBinary);
  set(K::kUnary, WriteUnary);
  set(K::kFunction, WriteFunction);
  set(K::kLet, WriteLet);
  set(K::kConditional, WriteConditional);
  set(K::kMap, WriteMap);
  set(K::kFilter, WriteFilter);
  set(K::kReduce, WriteReduce);
  set(K::kConvert, WriteConvert);
  set(K::kTrunc, WriteTrunc);
  set(K::kAggExpr, WriteAggExpr);
  set(K::kExists, WriteExists);
  set(K::kMatchRegex, WriteMatchRegex);
  return w;
}
constexpr std::array<Writer, ast::kNodeKindCount> kWriters = MakeWriters();

}  // namespace

namespace parser_internal {

Result<RawValue> DeparseExprAt(const ast::Expr* expr, bool needs_literal, int depth) {
  ++depth;
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
  if (expr == nullptr) return NewError("unsupported expr " + ast::TypeName(nullptr));
  Writer w = kWriters[static_cast<size_t>(expr->kind())];
  if (w == nullptr) return NewError("unsupported expr " + ast::TypeName(expr));
  return w(expr, Ctx{needs_literal, depth});
}

}  // namespace parser_internal

Result<RawValue> DeparseExprErr(const ast::Expr* expr, bool needs_literal) {
  return DeparseExprAt(expr, needs_literal, 0);
}

RawValue DeparseExpr(const ExprPtr& expr, bool needs_literal) {
  Result<RawValue> v = DeparseExprErr(expr, needs_literal);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

}  // namespace dravo::dravoast::parser
