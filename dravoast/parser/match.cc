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
Result<std::vector<ExprPtr>> Operands(const std::string& key, const RawValue& v, int depth) {
  if (v.Type != Type::Array) return NewError(key + " should have an array value");
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(v));
  if (values.empty()) return NewError(key + " array must have at least one value");
  std::vector<ExprPtr> preds;
  preds.reserve(values.size());
  for (const bsoncore::Value& e : values) {
    if (e.Type != Type::EmbeddedDocument)
      return NewError(key + " array elements must be documents");
    DRAVO_ASSIGN_OR_RETURN(ExprPtr p, ParseMatchExprAt(Inner(v, e), depth));
    preds.push_back(std::move(p));
  }
  return preds;
}

Result<ExprPtr> parseNonFieldMatchExpr(const std::string& key, const RawValue& v, int depth) {
  if (key == "$and" || key == "$or") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> preds, Operands(key, v, depth));
    ExprPtr chain = Chain(key, preds, preds.size());
    const auto* b = chain->As<ast::Binary>();
    if (b != nullptr && b->Op == key) return chain;
    return ExprPtr(ast::NewFunction(key, ast::NewArray({chain})));
  }
  if (key == "$nor") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> preds, Operands(key, v, depth));
    if (preds.size() == 1) return ExprPtr(ast::NewFunction(key, ast::NewArray({preds[0]})));
    // Neither operand holds: none of p1 ... pn holds.
    return ExprPtr(ast::NewBinary("$nor", Chain("$or", preds, preds.size() - 1), preds.back()));
  }
  if (key == "$expr") {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr e, ParseExprAt(v, depth));
    return ExprPtr(ast::NewAggExpr(e));
  }
  return ExprPtr(ast::NewFunction(key, ast::NewUnknown(v)));
}

// One predicate of an operator document on the field `ref`.
class OperatorWalk {
 public:
  OperatorWalk(const std::string& key, Ptr<ast::FieldLikeRef> ref, int depth)
      : key_(key), ref_(std::move(ref)), depth_(depth) {}

  Status Element(const std::string& op, const RawValue& v) {
    if (op == "$eq" || op == "$ne" || op == "$gt" || op == "$gte" || op == "$lt" || op == "$lte") {
      Join(ast::NewBinary(op, ref_, ast::NewConstant(v)));
    } else if (op == "$not") {
      if (v.Type != Type::EmbeddedDocument && v.Type != Type::Regex) {
        return NewError("$not needs a regex or a document");
      }
      DRAVO_ASSIGN_OR_RETURN(RawValue single, DocOf(key_, v));
      DRAVO_ASSIGN_OR_RETURN(ExprPtr inner, ParseMatchExprAt(single, depth_));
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
  int depth_;
  ExprPtr conjunction_;
  std::string pattern_, options_;
  bool has_pattern_ = false, has_options_ = false;
};

Result<ExprPtr> parseFieldMatchExpr(const std::string& key, const RawValue& v, int depth) {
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
        OperatorWalk walk(key, *ref, depth);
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
using ElementReader = Result<ExprPtr> (*)(const std::string& key, const RawValue& v, int depth);
constexpr std::array<ElementReader, 2> kElementReaders = {parseNonFieldMatchExpr,
                                                          parseFieldMatchExpr};

// ---- Writing ----

Result<RawValue> Sub(const Expr* e, int depth) { return DeparseMatchAt(e, depth); }

Result<std::string> Name(const Expr* e) { return deparseMatchFieldName(e); }

// The operands of a chain of `op`, left to right, descending into operands that
// are `descend` nodes (the same operator, or $or under $nor); each is a filter
// of its own. Iterative: chains are as long as the filters they come from.
Result<std::vector<RawValue>> Flatten(const ast::Binary& top, const std::string& descend,
                                      int depth) {
  std::vector<RawValue> out;
  std::vector<const Expr*> todo = {top.Right.get(), top.Left.get()};
  while (!todo.empty()) {
    const Expr* e = todo.back();
    todo.pop_back();
    const auto* b = e != nullptr ? e->As<ast::Binary>() : nullptr;
    if (b != nullptr && b->Op == descend) {
      todo.push_back(b->Right.get());
      todo.push_back(b->Left.get());
      continue;
    }
    DRAVO_ASSIGN_OR_RETURN(RawValue v, DeparseFilterAt(e, depth));
    out.push_back(std::move(v));
  }
  return out;
}

Result<RawValue> RegexDoc(const ast::MatchRegex& r) {
  return DocBuilder().String("$regex", r.Pattern).String("$options", r.Options).Finish();
}

Result<RawValue> WriteBinary(const ast::Binary& b, int depth) {
  if (b.Op == "$and" || b.Op == "$or" || b.Op == "$nor") {
    DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> operands,
                           Flatten(b, b.Op == "$nor" ? "$or" : b.Op, depth));
    return DocOf(b.Op, ArrayOf(operands));
  }
  DRAVO_ASSIGN_OR_RETURN(std::string name, Name(b.Left.get()));
  DRAVO_ASSIGN_OR_RETURN(RawValue right, Sub(b.Right.get(), depth));
  return DocOf(name, DocOf(b.Op, right));
}

Result<RawValue> WriteUnary(const ast::Unary& u, int depth) {
  const Expr* operand = u.Expr.get();
  if (const auto* b = operand != nullptr ? operand->As<ast::Binary>() : nullptr) {
    DRAVO_ASSIGN_OR_RETURN(RawValue right, Sub(b->Right.get(), depth));
    DRAVO_ASSIGN_OR_RETURN(std::string name, Name(b->Left.get()));
    return DocOf(name, DocOf(u.Op, DocOf(b->Op, right)));
  }
  if (const auto* r = operand != nullptr ? operand->As<ast::MatchRegex>() : nullptr) {
    DRAVO_ASSIGN_OR_RETURN(std::string name, Name(r->Expr.get()));
    return DocOf(name, DocOf(u.Op, RegexDoc(*r)));
  }
  Result<RawValue> shown = DeparseExprAt(operand, false, depth);
  if (!shown.ok()) return ChildFailure(shown.status());
  return NewError(fmt::format("Unary operand must be either MatchRegex or Binary, but got {}: {}",
                              ast::TypeName(operand), ValueText(shown->Core())));
}

Result<RawValue> WriteFunction(const ast::Function& f, int depth) {
  if (const auto* arr = f.Arg != nullptr ? f.Arg->As<ast::Array>() : nullptr) {
    if (arr->Elements.size() == 2 && arr->Elements[1] != nullptr &&
        arr->Elements[1]->Is<ast::Unknown>()) {
      DRAVO_ASSIGN_OR_RETURN(std::string name, Name(arr->Elements[0].get()));
      return DocOf(name, DocOf(f.Name, arr->Elements[1]->As<ast::Unknown>()->Value));
    }
    // Each element is a filter of its own ({"$or": [...]}); an empty one
    // is written as the empty document it was read from.
    std::vector<RawValue> values;
    for (const ExprPtr& e : arr->Elements) {
      DRAVO_ASSIGN_OR_RETURN(RawValue v, DeparseFilterAt(e.get(), depth));
      values.push_back(std::move(v));
    }
    return DocOf(f.Name, ArrayOf(values));
  }
  return DocOf(f.Name, Sub(f.Arg.get(), depth));
}

Result<RawValue> WriteDocument(const ast::Document& d, int depth) {
  DocBuilder doc;
  for (const ast::DocumentElement& e : d.Elements) doc.Value(e.Name, Sub(e.Expr.get(), depth));
  return doc.Finish();
}

Result<RawValue> WriteBinaryNode(const Expr* e, int depth) {
  return WriteBinary(*e->As<ast::Binary>(), depth);
}
Result<RawValue> WriteUnaryNode(const Expr* e, int depth) {
  return WriteUnary(*e->As<ast::Unary>(), depth);
}
Result<RawValue> WriteRegexNode(const Expr* e, int) {
  const auto* r = e->As<ast::MatchRegex>();
  DRAVO_ASSIGN_OR_RETURN(std::string name, Name(r->Expr.get()));
  return DocOf(name, RegexDoc(*r));
}
Result<RawValue> WriteExistsNode(const Expr* e, int) {
  const auto* x = e->As<ast::Exists>();
  DRAVO_ASSIGN_OR_RETURN(std::string name, Name(x->Ref.get()));
  return DocOf(name, DocBuilder().Boolean("$exists", x->ShouldExist).Finish());
}
Result<RawValue> WriteAggExprNode(const Expr* e, int depth) {
  Result<RawValue> body = DeparseExprAt(e->As<ast::AggExpr>()->Expr.get(), false, depth);
  if (!body.ok()) return ChildFailure(body.status());
  return DocOf("$expr", body);
}
Result<RawValue> WriteFunctionNode(const Expr* e, int depth) {
  return WriteFunction(*e->As<ast::Function>(), depth);
}
Result<RawValue> WriteDocumentNode(const Expr* e, int depth) {
  return WriteDocument(*e->As<ast::Document>(), depth);
}
Result<RawValue> WriteConstantNode(const Expr* e, int) { return e->As<ast::Constant>()->Value; }
Result<RawValue> WriteUnknownNode(const Expr* e, int) { return e->As<ast::Unknown>()->Value; }

// The writer of each node kind a filter holds; null for the others. A table,
// not a switch, so that the writers stay out of one another's frames.
using Writer = Result<RawValue> (*)(const Expr* e, int depth);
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

}  // namespace

namespace parser_internal {

Result<ExprPtr> ParseMatchExprAt(const RawValue& document, int depth) {
  ++depth;
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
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
    DRAVO_ASSIGN_OR_RETURN(ExprPtr p, kElementReaders[field ? 1 : 0](key, v, depth));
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

Result<RawValue> DeparseMatchAt(const ast::Expr* e, int depth) {
  ++depth;
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
  if (e == nullptr) return NewError("unsupported expr <nil>");
  Writer w = kWriters[static_cast<size_t>(e->kind())];
  if (w == nullptr) return NewError("unsupported expr " + ast::TypeName(e));
  return w(e, depth);
}

Result<RawValue> DeparseFilterAt(const ast::Expr* expr, int depth) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, DeparseMatchAt(expr, depth));
  // The empty filter reads to the constant true.
  if (v.Type == Type::Boolean && v.Core().BooleanOK() == std::optional<bool>(true)) {
    return DocBuilder().Finish();
  }
  return v;
}

}  // namespace parser_internal

Result<ExprPtr> ParseMatchExpr(const RawValue& document) { return ParseMatchExprAt(document, 0); }

Result<ExprPtr> ParseMatchExprJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, parseJSON(text));
  if (v.Type != Type::EmbeddedDocument) return NewError("match expressions must be documents");
  return ParseMatchExpr(v);
}

Result<RawValue> DeparseMatchExprErr(const ast::Expr* expr) { return DeparseFilterAt(expr, 0); }

}  // namespace dravo::dravoast::parser
