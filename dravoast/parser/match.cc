// The match language (query filters): filter documents into expression nodes,
// and nodes back into the one canonical filter document. Several spellings of
// a filter read to one tree, which has one written form: an implicit
// conjunction becomes $and, a bare value $eq, a regular expression $regex with
// $options.

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/parser/parser_internal.h"
#include "fmt/format.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using ast::Expr;
using bsontype::Type;

Status InvalidKey() { return NewError("invalid match expression key"); }

// Left-deep: ((p1 op p2) op p3) ...
ExprPtr Chain(const std::string& op, const std::vector<ExprPtr>& preds, size_t count) {
  ExprPtr out = preds[0];
  for (size_t i = 1; i < count; ++i) out = ast::NewBinary(op, out, preds[i]);
  return out;
}

// The filter documents of an $and, $or or $nor array, read.
Result<std::vector<ExprPtr>> Operands(const std::string& key, const RawValue& v) {
  if (v.Type != Type::Array) return NewError(key + " should have an array value");
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(v));
  if (values.empty()) return NewError(key + " array must have at least one value");
  std::vector<ExprPtr> preds;
  preds.reserve(values.size());
  for (const bsoncore::Value& e : values) {
    if (e.Type != Type::EmbeddedDocument)
      return NewError(key + " array elements must be documents");
    DRAVO_ASSIGN_OR_RETURN(ExprPtr p, ParseMatchExprAt(Inner(v, e)));
    preds.push_back(std::move(p));
  }
  return preds;
}

Result<ExprPtr> parseNonFieldMatchExpr(const std::string& key, const RawValue& v) {
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  if (key == "$and" || key == "$or") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> preds, Operands(key, v));
    ExprPtr chain = Chain(key, preds, preds.size());
    const auto* b = chain->As<ast::Binary>();
    if (b != nullptr && b->Op == key) return chain;
    return ExprPtr(ast::NewFunction(key, ast::NewArray({chain})));
  }
  if (key == "$nor") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> preds, Operands(key, v));
    if (preds.size() == 1) return ExprPtr(ast::NewFunction(key, ast::NewArray({preds[0]})));
    // Neither operand holds: none of p1 ... pn holds.
    return ExprPtr(ast::NewBinary("$nor", Chain("$or", preds, preds.size() - 1), preds.back()));
  }
  if (key == "$expr") {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, ParseExprAt(v));
    return ExprPtr(ast::NewAggExpr(e));
  }
  return ExprPtr(ast::NewFunction(key, ast::NewUnknown(v)));
}

// One predicate of an operator document on the field `ref`.
Result<ExprPtr> parseFieldMatchExpr(const std::string& key, const RawValue& v);

// Called through a pointer so that the predicate's frame stays out of the
// operator walk's.
Result<ExprPtr> (*const ReadFieldPredicate)(const std::string&,
                                            const RawValue&) = parseFieldMatchExpr;

class OperatorWalk {
 public:
  OperatorWalk(const std::string& key, Ptr<ast::FieldLikeRef> ref)
      : key_(key), ref_(std::move(ref)) {}

  Status Element(const std::string& op, const RawValue& v) {
    if (op == "$eq" || op == "$ne" || op == "$gt" || op == "$gte" || op == "$lt" || op == "$lte") {
      Join(ast::NewBinary(op, ref_, ast::NewConstant(v)));
    } else if (op == "$not") {
      if (v.Type != Type::EmbeddedDocument && v.Type != Type::Regex) {
        return NewError("$not needs a regex or a document");
      }
      // Read with every rule of a field predicate on the same field.
      DRAVO_ASSIGN_OR_RETURN(ExprPtr inner, ReadFieldPredicate(key_, v));
      Join(ast::NewUnary("$not", inner));
    } else if (op == "$regex") {
      if (v.Type == Type::String) {
        pattern_ = v.Core().StringValue();
      } else if (v.Type == Type::Regex) {
        primitive::Regex r = v.Core().Regex();
        pattern_ = r.Pattern;
        options_ = r.Options;
        has_options_ = true;
      } else {
        return NewError("$regex has to be a string");
      }
      has_pattern_ = true;
    } else if (op == "$options") {
      if (v.Type != Type::String) return NewError("$options has to be a string");
      options_ = v.Core().StringValue();
      has_options_ = true;
    } else if (op == "$exists") {
      Join(ast::NewExists(ref_, bsonutil::CoerceToBoolean(v.Core())));
    } else {
      Join(ast::NewFunction(op, ast::NewArray({ref_, ast::NewUnknown(v)})));
    }
    return Status::OK();
  }

  Result<ExprPtr> Finish() {
    if (has_pattern_) {
      // The regular expression comes last, wherever $regex stood.
      Join(ast::NewMatchRegex(ref_, pattern_, options_));
    } else if (has_options_) {
      return NewError("$options needs a $regex");
    }
    return conjunction_;
  }

 private:
  void Join(ExprPtr p) {
    conjunction_ = conjunction_ == nullptr ? std::move(p) : ast::NewBinary("$and", conjunction_, p);
  }

  const std::string& key_;
  Ptr<ast::FieldLikeRef> ref_;
  ExprPtr conjunction_;
  std::string pattern_, options_;
  bool has_pattern_ = false, has_options_ = false;
};

Result<ExprPtr> parseFieldMatchExpr(const std::string& key, const RawValue& v) {
  const NodeLevels<4> levels;
  if (!levels.ok()) return TreeTooDeep();
  Result<Ptr<ast::FieldLikeRef>> ref = ParseFieldRef(key);
  if (!ref.ok()) return Wrap(ref.status(), "failed parsing " + key + " as a field ref");
  if (v.Type == Type::Regex) {
    primitive::Regex r = v.Core().Regex();
    return ExprPtr(ast::NewMatchRegex(*ref, r.Pattern, r.Options));
  }
  if (v.Type == Type::EmbeddedDocument) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
    // An empty document is an equality with it, as any document that does
    // not begin with an operator.
    if (!elems.empty()) {
      std::string first = elems[0].Key();
      if (first.empty()) return InvalidKey();
      if (first[0] == '$') {
        OperatorWalk walk(key, *ref);
        for (const bsoncore::Element& e : elems) {
          std::string op = e.Key();
          if (op.empty()) return InvalidKey();
          if (op[0] != '$') return NewError("unknown operator: " + op);
          DRAVO_RETURN_IF_ERROR(walk.Element(op, Inner(v, e.Value())));
        }
        return walk.Finish();
      }
    }
  }
  return ExprPtr(ast::NewBinary("$eq", *ref, ast::NewConstant(v)));
}

// Called through the table so that neither reader is folded into the frame of
// the filter that recurses through them.
using ElementReader = Result<ExprPtr> (*)(const std::string& key, const RawValue& v);
constexpr std::array<ElementReader, 2> kElementReaders = {parseNonFieldMatchExpr,
                                                          parseFieldMatchExpr};

// ---- Writing ----

Status Sub(ElementWriter& w, std::string_view key, const Expr* e) {
  return WriteMatchElement(w, key, e);
}

Result<std::string> Name(const Expr* e) { return deparseMatchFieldName(e); }

// The operands of a chain of `op`, left to right, descending into operands that
// are `descend` nodes (the same operator, or $or under $nor), each written as
// a filter of its own into the array. Iterative: chains are as long as the
// filters they come from.
Status FlattenInto(ElementWriter& w, const ast::Binary& top, const std::string& descend) {
  std::vector<const Expr*> todo = {top.Right.get(), top.Left.get()};
  size_t i = 0;
  while (!todo.empty()) {
    const Expr* e = todo.back();
    todo.pop_back();
    const auto* b = e != nullptr ? e->As<ast::Binary>() : nullptr;
    if (b != nullptr && b->Op == descend) {
      todo.push_back(b->Right.get());
      todo.push_back(b->Left.get());
      continue;
    }
    DRAVO_RETURN_IF_ERROR(WriteFilterElement(w, IndexKey(i++), e));
  }
  return Status::OK();
}

// {key: {$regex: pattern, $options: options}}
Status RegexDoc(ElementWriter& w, std::string_view key, const ast::MatchRegex& r) {
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  DRAVO_RETURN_IF_ERROR(w.String("$regex", r.Pattern));
  DRAVO_RETURN_IF_ERROR(w.String("$options", r.Options));
  w.End(doc);
  return Status::OK();
}

// The documents opened for a predicate's keys, closed innermost first.
class Nest {
 public:
  explicit Nest(ElementWriter& w) : w_(w) {}
  Status Open(std::string_view key) {
    DRAVO_ASSIGN_OR_RETURN(int32_t start, w_.StartDocument(key));
    starts_.push_back(start);
    return Status::OK();
  }
  void Close() {
    for (auto it = starts_.rbegin(); it != starts_.rend(); ++it) w_.End(*it);
  }

 private:
  ElementWriter& w_;
  std::vector<int32_t> starts_;
};

using Writer = Status (*)(ElementWriter& w, std::string_view key, const Expr* e);

Status WriteBinaryNode(ElementWriter& w, std::string_view key, const Expr* e) {
  const auto& b = *e->As<ast::Binary>();
  Nest nest(w);
  DRAVO_RETURN_IF_ERROR(nest.Open(key));
  if (b.Op == "$and" || b.Op == "$or" || b.Op == "$nor") {
    DRAVO_ASSIGN_OR_RETURN(int32_t arr, w.StartArray(b.Op));
    DRAVO_RETURN_IF_ERROR(FlattenInto(w, b, b.Op == "$nor" ? "$or" : b.Op));
    w.End(arr);
  } else {
    DRAVO_ASSIGN_OR_RETURN(std::string name, Name(b.Left.get()));
    DRAVO_RETURN_IF_ERROR(nest.Open(name));
    DRAVO_RETURN_IF_ERROR(Sub(w, b.Op, b.Right.get()));
  }
  nest.Close();
  return Status::OK();
}

// One predicate of a field's operator document, written as the operator and its
// operand ($gt: 1, $in: [...], $exists: true, $regex and $options, a nested
// $not); the field it tests in *name. Each operand of a conjunction read from one
// operator document is such a predicate on the same field.
Status WriteFieldOperator(ElementWriter& w, const Expr* p, std::string* name);

// The predicates of a conjunction on one field into the operator document being
// written; the field in *name. Iterative: the chain is as long as the document
// it was read from.
Status WriteFieldOperators(ElementWriter& w, const Expr* conjunction, std::string* name) {
  std::vector<const Expr*> todo = {conjunction};
  while (!todo.empty()) {
    const Expr* e = todo.back();
    todo.pop_back();
    const auto* b = e != nullptr ? e->As<ast::Binary>() : nullptr;
    if (b != nullptr && b->Op == "$and") {
      todo.push_back(b->Right.get());
      todo.push_back(b->Left.get());
      continue;
    }
    std::string field;
    DRAVO_RETURN_IF_ERROR(WriteFieldOperator(w, e, &field));
    if (name->empty()) {
      *name = std::move(field);
    } else if (*name != field) {
      return NewError(fmt::format("$not over predicates on two fields: {} and {}", *name, field));
    }
  }
  return Status::OK();
}

Status WriteFieldOperator(ElementWriter& w, const Expr* p, std::string* name) {
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  if (p == nullptr) return NewError("unsupported expr <nil>");
  if (const auto* b = p->As<ast::Binary>();
      b != nullptr && b->Op != "$or" && b->Op != "$nor" && b->Op != "$and") {
    DRAVO_RETURN_IF_ERROR(Sub(w, b->Op, b->Right.get()));
    DRAVO_ASSIGN_OR_RETURN(*name, Name(b->Left.get()));
    return Status::OK();
  }
  if (const auto* r = p->As<ast::MatchRegex>()) {
    DRAVO_RETURN_IF_ERROR(w.String("$regex", r->Pattern));
    DRAVO_RETURN_IF_ERROR(w.String("$options", r->Options));
    DRAVO_ASSIGN_OR_RETURN(*name, Name(r->Expr.get()));
    return Status::OK();
  }
  if (const auto* x = p->As<ast::Exists>()) {
    DRAVO_RETURN_IF_ERROR(w.Boolean("$exists", x->ShouldExist));
    DRAVO_ASSIGN_OR_RETURN(*name, Name(x->Ref.get()));
    return Status::OK();
  }
  if (const auto* f = p->As<ast::Function>()) {
    const auto* arr = f->Arg != nullptr ? f->Arg->As<ast::Array>() : nullptr;
    if (arr != nullptr && arr->Elements.size() == 2 && arr->Elements[1] != nullptr &&
        arr->Elements[1]->Is<ast::Unknown>()) {
      DRAVO_RETURN_IF_ERROR(w.Value(f->Name, arr->Elements[1]->As<ast::Unknown>()->Value.Core()));
      DRAVO_ASSIGN_OR_RETURN(*name, Name(arr->Elements[0].get()));
      return Status::OK();
    }
  }
  if (const auto* u = p->As<ast::Unary>(); u != nullptr && u->Op == "$not") {
    DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(u->Op));
    DRAVO_RETURN_IF_ERROR(WriteFieldOperators(w, u->Expr.get(), name));
    w.End(doc);
    return Status::OK();
  }
  Result<RawValue> shown = DeparseExprErr(p);
  if (!shown.ok()) return ChildFailure(shown.status());
  return NewError(fmt::format("Unary operand must be either MatchRegex or Binary, but got {}: {}",
                              ast::TypeName(p), ValueText(shown->Core())));
}

// {key: {field: {$not: {...}}}}: a negation as it is read, over the predicates of
// one field's operator document (a comparison, a range, $in, $exists, $size, a
// regular expression).
Status WriteUnaryNode(ElementWriter& w, std::string_view key, const Expr* e) {
  const auto& u = *e->As<ast::Unary>();
  // The operand is written before the field name is known, and its errors come
  // first.
  std::vector<uint8_t> operand;
  ElementWriter ow(&operand);
  std::string name;
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, ow.StartDocument(u.Op));
  DRAVO_RETURN_IF_ERROR(WriteFieldOperators(ow, u.Expr.get(), &name));
  ow.End(doc);
  Nest nest(w);
  DRAVO_RETURN_IF_ERROR(nest.Open(key));
  DRAVO_RETURN_IF_ERROR(nest.Open(name));
  bsoncore::Element written(operand);
  DRAVO_RETURN_IF_ERROR(w.Value(u.Op, written.Value()));
  nest.Close();
  return Status::OK();
}

Status WriteRegexNode(ElementWriter& w, std::string_view key, const Expr* e) {
  const auto* r = e->As<ast::MatchRegex>();
  DRAVO_ASSIGN_OR_RETURN(std::string name, Name(r->Expr.get()));
  Nest nest(w);
  DRAVO_RETURN_IF_ERROR(nest.Open(key));
  DRAVO_RETURN_IF_ERROR(RegexDoc(w, name, *r));
  nest.Close();
  return Status::OK();
}

Status WriteExistsNode(ElementWriter& w, std::string_view key, const Expr* e) {
  const auto* x = e->As<ast::Exists>();
  DRAVO_ASSIGN_OR_RETURN(std::string name, Name(x->Ref.get()));
  Nest nest(w);
  DRAVO_RETURN_IF_ERROR(nest.Open(key));
  DRAVO_RETURN_IF_ERROR(nest.Open(name));
  DRAVO_RETURN_IF_ERROR(w.Boolean("$exists", x->ShouldExist));
  nest.Close();
  return Status::OK();
}

Status WriteAggExprNode(ElementWriter& w, std::string_view key, const Expr* e) {
  Nest nest(w);
  DRAVO_RETURN_IF_ERROR(nest.Open(key));
  Status body = WriteExprElement(w, "$expr", e->As<ast::AggExpr>()->Expr.get(), false);
  if (!body.ok()) return ChildFailure(body);
  nest.Close();
  return Status::OK();
}

Status WriteFunctionNode(ElementWriter& w, std::string_view key, const Expr* e) {
  const auto& f = *e->As<ast::Function>();
  Nest nest(w);
  if (const auto* arr = f.Arg != nullptr ? f.Arg->As<ast::Array>() : nullptr) {
    if (arr->Elements.size() == 2 && arr->Elements[1] != nullptr &&
        arr->Elements[1]->Is<ast::Unknown>()) {
      // The field-operator form: {a: {$in: [1, 2]}}.
      DRAVO_ASSIGN_OR_RETURN(std::string name, Name(arr->Elements[0].get()));
      DRAVO_RETURN_IF_ERROR(nest.Open(key));
      DRAVO_RETURN_IF_ERROR(nest.Open(name));
      DRAVO_RETURN_IF_ERROR(w.Value(f.Name, arr->Elements[1]->As<ast::Unknown>()->Value.Core()));
    } else {
      // Each element is a filter of its own ({"$or": [...]}); an empty one
      // is written as the empty document it was read from.
      DRAVO_RETURN_IF_ERROR(nest.Open(key));
      DRAVO_ASSIGN_OR_RETURN(int32_t list, w.StartArray(f.Name));
      for (size_t i = 0; i < arr->Elements.size(); ++i) {
        DRAVO_RETURN_IF_ERROR(WriteFilterElement(w, IndexKey(i), arr->Elements[i].get()));
      }
      w.End(list);
    }
  } else {
    DRAVO_RETURN_IF_ERROR(nest.Open(key));
    DRAVO_RETURN_IF_ERROR(Sub(w, f.Name, f.Arg.get()));
  }
  nest.Close();
  return Status::OK();
}

Status WriteDocumentNode(ElementWriter& w, std::string_view key, const Expr* e) {
  Nest nest(w);
  DRAVO_RETURN_IF_ERROR(nest.Open(key));
  for (const ast::DocumentElement& el : e->As<ast::Document>()->Elements) {
    DRAVO_RETURN_IF_ERROR(Sub(w, el.Name, el.Expr.get()));
  }
  nest.Close();
  return Status::OK();
}

Status WriteConstantNode(ElementWriter& w, std::string_view key, const Expr* e) {
  return w.Value(key, e->As<ast::Constant>()->Value.Core());
}
Status WriteUnknownNode(ElementWriter& w, std::string_view key, const Expr* e) {
  return w.Value(key, e->As<ast::Unknown>()->Value.Core());
}

// The writer of each node kind a filter holds; null for the others. A table,
// not a switch, so that the writers stay out of one another's frames.
constexpr std::array<Writer, ast::kNodeKindCount> MakeWriters() {
  std::array<Writer, ast::kNodeKindCount> w{};
  auto set = [&](ast::NodeKind k, Writer f) { w[static_cast<size_t>(k)] = f; };
  using K = ast::NodeKind;
  set(K::kBinary, WriteBinaryNode);
  set(K::kUnary, WriteUnaryNode);
  set(K::kMatchRegex, WriteRegexNode);
  set(K::kExists, WriteExistsNode);
  set(K::kAggExpr, WriteAggExprNode);
  set(K::kFunction, WriteFunctionNode);
  set(K::kDocument, WriteDocumentNode);
  set(K::kConstant, WriteConstantNode);
  set(K::kUnknown, WriteUnknownNode);
  return w;
}
constexpr std::array<Writer, ast::kNodeKindCount> kWriters = MakeWriters();

bool IsTrue(const Expr* e) {
  const auto* c = e != nullptr ? e->As<ast::Constant>() : nullptr;
  return c != nullptr && c->Value.Type == Type::Boolean &&
         c->Value.Core().BooleanOK() == std::optional<bool>(true);
}

}  // namespace

namespace parser_internal {

Result<ExprPtr> ParseMatchExprAt(const RawValue& document) {
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(document));
  struct Pred {
    std::string key;
    bool field;
    ExprPtr expr;
  };
  std::vector<Pred> preds;
  preds.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    if (key.empty()) return InvalidKey();
    RawValue v = Inner(document, e.Value());
    bool field = key[0] != '$';
    DRAVO_ASSIGN_OR_RETURN(ExprPtr p, kElementReaders[field ? 1 : 0](key, v));
    preds.push_back({std::move(key), field, std::move(p)});
  }
  // A field named again replaces its earlier predicate, at its own position.
  std::unordered_map<std::string_view, size_t> last;
  for (size_t i = 0; i < preds.size(); ++i) {
    if (preds[i].field) last[preds[i].key] = i;
  }
  std::vector<ExprPtr> kept;
  for (size_t i = 0; i < preds.size(); ++i) {
    if (!preds[i].field || last[preds[i].key] == i) kept.push_back(preds[i].expr);
  }
  if (kept.empty()) return ExprPtr(ast::ConstantTrue());
  return Chain("$and", kept, kept.size());
}

Status WriteMatchElement(ElementWriter& w, std::string_view key, const ast::Expr* e) {
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  if (e == nullptr) return NewError("unsupported expr <nil>");
  Writer write = kWriters[static_cast<size_t>(e->kind())];
  if (write == nullptr) return NewError("unsupported expr " + ast::TypeName(e));
  return write(w, key, e);
}

Status WriteFilterElement(ElementWriter& w, std::string_view key, const ast::Expr* e) {
  // The empty filter reads to the constant true.
  if (IsTrue(e)) {
    DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
    w.End(doc);
    return Status::OK();
  }
  return WriteMatchElement(w, key, e);
}

}  // namespace parser_internal

Result<ExprPtr> ParseMatchExpr(const RawValue& document) { return ParseMatchExprAt(document); }

Result<ExprPtr> ParseMatchExprJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, parseJSON(text));
  if (v.Type != Type::EmbeddedDocument) return NewError("match expressions must be documents");
  return ParseMatchExpr(v);
}

Result<RawValue> DeparseMatchExprErr(const ast::Expr* expr) {
  return WrittenValue([&](ElementWriter& w) { return WriteFilterElement(w, "", expr); });
}

}  // namespace dravo::dravoast::parser
