// The expression deparser: expression nodes into the one canonical BSON form of
// the aggregation language, written element by element into one buffer.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/parser/parser_internal.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using ast::Expr;
using bsontype::Type;

// A string that reads as a path or a variable, a document that reads as an
// operator or an array that reads as an expression list keeps its meaning
// only inside $literal.
bool shouldPreserveLiteral(const RawValue& v) {
  // The content is not looked at: even an empty document or array counts as one to preserve.
  if (v.Type == Type::EmbeddedDocument || v.Type == Type::Array) return true;
  if (v.Type != Type::String) return false;
  std::optional<std::string> s = v.Core().StringValueOK();
  // Only a leading dollar sign matters: "$a" would read back as a field path, while "a$" and the
  // empty string are plain text.
  return s.has_value() && !s->empty() && (*s)[0] == '$';
}

// The precision of $trunc is written unless it is a constant that is no
// non-zero integer (the parser's stand-in for a missing one is 0).
bool WritesPrecision(const ast::Expr* precision) {
  if (precision == nullptr) return false;
  const auto* c = precision->As<ast::Constant>();
  // A computed precision, such as a field path, has no value to inspect here, so it has to be
  // written.
  if (c == nullptr) return true;
  auto [i32, ok32] = bsonutil::AsInt32OK(c->Value.Core());
  if (ok32 && i32 != 0) return true;
  // The wider read catches integers that do not come back as int32. A precision of 2 is already
  // accepted by the first read; 0 passes neither test and is left out.
  auto [i64, ok64] = bsonutil::AsInt64OK(c->Value.Core());
  return ok64 && i64 != 0;
}

// A child's failure is a fault of whoever built the tree, except the errors the
// input can cause.
Status Child(ElementWriter& w, std::string_view key, const ExprPtr& child, bool literal) {
  // The recursion runs back through WriteExprElement, so each child gets the same depth check,
  // null check and lookup of known values as the root.
  Status st = WriteExprElement(w, key, child.get(), literal);
  if (!st.ok()) return ChildFailure(st);
  return st;
}

// {key: {op: [children...]}} for the operator forms with an argument array.
Status OperatorArray(ElementWriter& w, std::string_view key, std::string_view op,
                     std::initializer_list<const ExprPtr*> args, bool literal) {
  // Both start positions are held until the children are written, and the array is closed first
  // because its bytes count towards the length of the document around it. An early return leaves
  // both open, so the buffer is no finished document after an error.
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t arr, w.StartArray(op));
  size_t i = 0;
  // The arguments get the keys "0", "1" and so on in list order, which is the operand order of the
  // operator.
  for (const ExprPtr* a : args) DRAVO_RETURN_IF_ERROR(Child(w, IndexKey(i++), *a, literal));
  w.End(arr);
  w.End(doc);
  return Status::OK();
}

// One named parameter of a parameter document.
struct Param {
  // Both members only borrow: the name and the child pointer must outlive the call that the
  // parameter list is built for.
  std::string_view name;
  const ExprPtr* expr;
};

// {key: {op: {name: child, ...}}}; "as" names are written as strings by the
// caller through `as`.
Status OperatorParams(ElementWriter& w, std::string_view key, std::string_view op,
                      std::initializer_list<Param> params, bool literal,
                      const std::string* as = nullptr) {
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t inner, w.StartDocument(op));
  bool first = true;
  for (const Param& p : params) {
    DRAVO_RETURN_IF_ERROR(Child(w, p.name, *p.expr, literal));
    // The name goes directly after the first parameter, which gives the fixed orders input, as, in
    // for $map and input, as, cond for $filter. Reordering the parameters in a caller would move
    // it too.
    if (first && as != nullptr) DRAVO_RETURN_IF_ERROR(w.String("as", *as));
    first = false;
  }
  w.End(inner);
  w.End(doc);
  return Status::OK();
}

using Writer = Status (*)(ElementWriter& w, std::string_view key, const Expr* e, bool literal);

Status WriteConstant(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const RawValue& v = e->As<ast::Constant>()->Value;
  // The flag forces the wrapper even where the value is harmless: 5 is written as 5 without it and
  // as {"$literal": 5} with it. "$a" is wrapped either way.
  if (!literal && !shouldPreserveLiteral(v)) return w.Value(key, v.Core());
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_RETURN_IF_ERROR(w.Value("$literal", v.Core()));
  w.End(doc);
  return Status::OK();
}

// The stored value already is expression text, so the literal flag is ignored; inside $literal an
// operator would turn into plain data.
Status WriteUnknown(ElementWriter& w, std::string_view key, const Expr* e, bool) {
  return w.Value(key, e->As<ast::Unknown>()->Value.Core());
}

// Serves both kinds of field reference. Field b below field a becomes the string "$a.b".
Status WriteFieldPath(ElementWriter& w, std::string_view key, const Expr* e, bool) {
  return w.String(key, "$" + ast::GetDottedFieldName(e));
}

// Two dollar signs set a variable apart from a field path: the variable this is written "$$this".
Status WriteVariableRef(ElementWriter& w, std::string_view key, const Expr* e, bool) {
  return w.String(key, "$$" + e->As<ast::VariableRef>()->Name);
}

Status WriteArrayIndexRef(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* a = e->As<ast::ArrayIndexRef>();
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t arr, w.StartArray("$arrayElemAt"));
  // An absent part is written as null.
  const ExprPtr* parts[] = {&a->Parent, &a->Index};
  for (size_t i = 0; i < 2; ++i) {
    // An absent part has to be caught before Child, since WriteExprElement refuses a null
    // expression and Child would turn that into a thrown fault. Writing null also keeps the index
    // at position 1 when the parent is absent.
    if (*parts[i] != nullptr) {
      DRAVO_RETURN_IF_ERROR(Child(w, IndexKey(i), *parts[i], literal));
    } else {
      DRAVO_RETURN_IF_ERROR(w.Value(IndexKey(i), bsoncore::Value{Type::Null, {}}));
    }
  }
  w.End(arr);
  w.End(doc);
  return Status::OK();
}

Status WriteDocument(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  // Elements are written in their stored order and names are not compared, so a repeated name is
  // written twice. A name that is no valid key ends the write with a KeyError.
  for (const ast::DocumentElement& el : e->As<ast::Document>()->Elements) {
    DRAVO_RETURN_IF_ERROR(Child(w, el.Name, el.Expr, literal));
  }
  w.End(doc);
  return Status::OK();
}

// The elements are expressions in their own right, so the array stands bare. An array held in a
// constant is data instead, and WriteConstant wraps it in $literal.
Status WriteArray(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  DRAVO_ASSIGN_OR_RETURN(int32_t arr, w.StartArray(key));
  const std::vector<ExprPtr>& elements = e->As<ast::Array>()->Elements;
  for (size_t i = 0; i < elements.size(); ++i) {
    DRAVO_RETURN_IF_ERROR(Child(w, IndexKey(i), elements[i], literal));
  }
  w.End(arr);
  return Status::OK();
}

Status WriteBinary(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* b = e->As<ast::Binary>();
  // The operator text is used as the key as it stands, so the node must hold it with its dollar
  // sign.
  return OperatorArray(w, key, b->Op, {&b->Left, &b->Right}, literal);
}

// The operand of a one-argument operator never gets the literal flag.
Status WriteUnary(ElementWriter& w, std::string_view key, const Expr* e, bool) {
  // Passing false drops the flag for the whole subtree below. Constants such as "$a" are still
  // protected there, because WriteConstant tests the value itself.
  const auto* u = e->As<ast::Unary>();
  return OperatorArray(w, key, u->Op, {&u->Expr}, false);
}

Status WriteFunction(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* f = e->As<ast::Function>();
  // Date formats are texts, and must stay so.
  bool flag = literal && f->Name != "$dateToString" && f->Name != "$dateFromString";
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  // The argument goes directly under the function name with no array added, so a function of
  // several arguments must carry them in one array or document node.
  DRAVO_RETURN_IF_ERROR(Child(w, f->Name, f->Arg, flag));
  w.End(doc);
  return Status::OK();
}

Status WriteLet(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* l = e->As<ast::Let>();
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t let, w.StartDocument("$let"));
  DRAVO_ASSIGN_OR_RETURN(int32_t vars, w.StartDocument("vars"));
  // Variable names become document keys and pass the key check. With no variables, an empty vars
  // document is still written.
  for (const Ptr<ast::LetVariable>& var : l->Variables) {
    // Checked before the pointer is followed in the next statement; it is thrown because no input
    // text is to blame, only the builder of the tree.
    if (var == nullptr) throw InternalFault("null variable in a $let");
    DRAVO_RETURN_IF_ERROR(Child(w, var->Name, var->Expr, literal));
  }
  w.End(vars);
  DRAVO_RETURN_IF_ERROR(Child(w, "in", l->Expr, literal));
  w.End(let);
  w.End(doc);
  return Status::OK();
}

Status WriteConditional(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  // All three branches are required: a null one is refused by WriteExprElement and ends as a
  // thrown fault.
  const auto* c = e->As<ast::Conditional>();
  return OperatorParams(w, key, "$cond", {{"if", &c->If}, {"then", &c->Then}, {"else", &c->Else}},
                        literal);
}

Status WriteMap(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* m = e->As<ast::Map>();
  return OperatorParams(w, key, "$map", {{"input", &m->Input}, {"in", &m->In}}, literal, &m->As);
}

Status WriteFilter(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* f = e->As<ast::Filter>();
  return OperatorParams(w, key, "$filter", {{"input", &f->Input}, {"cond", &f->Cond}}, literal,
                        &f->As);
}

Status WriteReduce(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* r = e->As<ast::Reduce>();
  // No name is passed, because $reduce has none to choose: its body refers to the fixed variables
  // $$value and $$this.
  return OperatorParams(w, key, "$reduce",
                        {{"input", &r->Input}, {"initialValue", &r->InitialValue}, {"in", &r->In}},
                        literal);
}

Status WriteConvert(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* c = e->As<ast::Convert>();
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t conv, w.StartDocument("$convert"));
  DRAVO_RETURN_IF_ERROR(Child(w, "input", c->Input, literal));
  DRAVO_RETURN_IF_ERROR(Child(w, "to", c->To, literal));
  // The optional parts are left out when absent and not written as null. An explicit null for
  // onError would make a failed conversion yield null where it otherwise raises an error.
  if (c->OnError != nullptr) DRAVO_RETURN_IF_ERROR(Child(w, "onError", c->OnError, literal));
  if (c->OnNull != nullptr) DRAVO_RETURN_IF_ERROR(Child(w, "onNull", c->OnNull, literal));
  w.End(conv);
  w.End(doc);
  return Status::OK();
}

Status WriteTrunc(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  const auto* t = e->As<ast::Trunc>();
  // A lone number still goes into an array, as in {"$trunc": ["$a"]}; with precision 2 the result
  // is {"$trunc": ["$a", 2]}.
  if (!WritesPrecision(t->Precision.get())) {
    return OperatorArray(w, key, "$trunc", {&t->Number}, literal);
  }
  return OperatorArray(w, key, "$trunc", {&t->Number, &t->Precision}, literal);
}

Status WriteAggExpr(ElementWriter& w, std::string_view key, const Expr* e, bool literal) {
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  // The flag is handed on to the wrapped expression, unlike in the two predicate writers that
  // follow, which ignore it.
  DRAVO_RETURN_IF_ERROR(Child(w, "$expr", e->As<ast::AggExpr>()->Expr, literal));
  w.End(doc);
  return Status::OK();
}

// {key: {path: {op: ...}}} of the match predicates met inside expressions.
Status WriteExists(ElementWriter& w, std::string_view key, const Expr* e, bool) {
  const auto* x = e->As<ast::Exists>();
  // The path is worked out before a container is opened, because it becomes the key of the inner
  // document and may fail. For a field a that should exist, the result is {"a": {"$exists":
  // true}}.
  DRAVO_ASSIGN_OR_RETURN(std::string path, deparseMatchFieldName(x->Ref.get()));
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t pred, w.StartDocument(path));
  DRAVO_RETURN_IF_ERROR(w.Boolean("$exists", x->ShouldExist));
  w.End(pred);
  w.End(doc);
  return Status::OK();
}

Status WriteMatchRegex(ElementWriter& w, std::string_view key, const Expr* e, bool) {
  const auto* r = e->As<ast::MatchRegex>();
  DRAVO_ASSIGN_OR_RETURN(std::string path, deparseMatchFieldName(r->Expr.get()));
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_ASSIGN_OR_RETURN(int32_t pred, w.StartDocument(path));
  DRAVO_RETURN_IF_ERROR(w.String("$regex", r->Pattern));
  // Options are written even when empty, so each regex predicate has the same two members in the
  // same order.
  DRAVO_RETURN_IF_ERROR(w.String("$options", r->Options));
  w.End(pred);
  w.End(doc);
  return Status::OK();
}

// The writer of each node kind; null for kinds that are no expression. A
// table, not a switch, so that the writers stay out of one another's frames.
constexpr std::array<Writer, ast::kNodeKindCount> MakeWriters() {
  // The braces set all slots to null, and a kind without a line below stays null. WriteExprElement
  // then reports it as unsupported, so a new expression kind needs its own entry here.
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

// The values the current DeparseExprErr(expr, known) call of this thread takes
// as written; null outside one.
thread_local const KnownExprValues* known_values = nullptr;

}  // namespace

namespace parser_internal {

Status WriteExprElement(ElementWriter& w, std::string_view key, const ast::Expr* expr,
                        bool needs_literal) {
  // Holds two levels of the depth budget until this call returns, and so during the writing of the
  // whole subtree. It must stay a named object ahead of the other steps: a temporary would give
  // the levels back at once.
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  if (expr == nullptr) return NewError("unsupported expr " + ast::TypeName(nullptr));
  // Looked up before the writer is chosen, so a hit spares the whole subtree. With the literal
  // flag set the lookup is skipped, since the same node may then need a $literal that the known
  // value lacks.
  if (known_values != nullptr && !needs_literal) {
    if (std::optional<bsoncore::Value> v = known_values->Find(expr)) return w.Value(key, *v);
  }
  // The node kind is the index into the table, so the table and the enumeration must cover the
  // same range.
  Writer write = kWriters[static_cast<size_t>(expr->kind())];
  if (write == nullptr) return NewError("unsupported expr " + ast::TypeName(expr));
  return write(w, key, expr, needs_literal);
}

}  // namespace parser_internal

Result<RawValue> DeparseExprErr(const ast::Expr* expr, bool needs_literal) {
  // A bare constant or verbatim node is its own value, bytes shared.
  if (expr != nullptr) {
    if (const auto* c = expr->As<ast::Constant>()) {
      // The same test as in WriteConstant. The two must agree, or a constant would be written
      // differently at the root than inside a tree.
      if (!needs_literal && !shouldPreserveLiteral(c->Value)) return c->Value;
    } else if (const auto* u = expr->As<ast::Unknown>()) {
      return u->Value;
    }
  }
  // The root has no parent to name it, so it is written under an empty key.
  return WrittenValue(
      [&](ElementWriter& w) { return WriteExprElement(w, "", expr, needs_literal); });
}

Result<RawValue> DeparseExprErr(const ast::Expr* expr, const KnownExprValues& known) {
  // The destructor puts the former pointer back on every way out, including a thrown
  // InternalFault. Keeping the outer pointer lets such calls nest on one thread, and known needs
  // to live only as long as this call.
  struct Consulted {
    explicit Consulted(const KnownExprValues* k) : outer(known_values) { known_values = k; }
    ~Consulted() { known_values = outer; }
    const KnownExprValues* outer;
  } consulted(&known);
  // The flag must be false here, as known values are not consulted with it. A bare constant or
  // verbatim node at the root is returned before any lookup.
  return DeparseExprErr(expr, false);
}

RawValue DeparseExpr(const ExprPtr& expr, bool needs_literal) {
  Result<RawValue> v = DeparseExprErr(expr, needs_literal);
  // Every failure is thrown here, depth and key errors included. A caller that has to report those
  // as a status needs DeparseExprErr.
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

}  // namespace dravo::dravoast::parser
