// The expression parser: aggregation-language values into expression nodes.
// It checks the shape of each operator (argument counts, parameter names),
// nothing of types or meaning.

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravoast/parser/parser_internal.h"
#include "fmt/format.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using ast::Expr;
using bsontype::Type;

// A decimal integer part of a path: an optional sign, then digits, within the
// signed 64-bit range; parts that do not fit 32 bits stay field names.
std::optional<int32_t> NumericPart(std::string_view part) {
  std::string_view digits = part;
  // Takes off one sign at most: in "+-5" the '-' remains and fails the digit test below.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Covers the empty part and a lone sign. It also guarantees that part[0] exists further down.
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // std::from_chars accepts a leading '-' but not a '+', so the plus is cut off while the minus
  // stays. "+7" is read from "7", and "007" also gives 7.
  std::string_view text = part[0] == '+' ? part.substr(1) : part;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Digits beyond the 64-bit range set ec, and the part is then treated as a name.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The test comes before the narrowing cast: 3000000000 fits 64 bits but not 32, so it yields
  // nullopt and the caller keeps it as a field name.
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(n);
}

// "$$v.a.b": the variable v, then a field link per further part.
ExprPtr parseVariableRef(std::string_view text) {
  // With no dot, find gives npos and substr(0, npos) takes the whole text, so "v" becomes the
  // variable alone and the loop is skipped.
  size_t dot = text.find('.');
  ExprPtr cur = ast::NewVariableRef(std::string(text.substr(0, dot)));
  while (dot != std::string_view::npos) {
    size_t next = text.find('.', dot + 1);
    std::string_view part = text.substr(
        dot + 1, next == std::string_view::npos ? std::string_view::npos : next - dot - 1);
    // The parent is the chain built so far, so the returned node is the last part. Numeric parts
    // stay field names here: "$$v.0" links a field named "0", where ParseFieldRef would make an
    // index.
    cur = ast::NewFieldRef(std::string(part), cur);
    dot = next;
  }
  return cur;
}

// Nested values go back through ParseExprAt rather than straight to a reader, so that each level
// is counted against the depth limit.
Result<ExprPtr> Parse(const RawValue& v) { return ParseExprAt(v); }

// Parses like Parse, with a context for the error. The context is either a fixed text or a
// callable that builds one, which suits messages that need formatting.
template <typename C>
Result<ExprPtr> Wrapped(const RawValue& v, C&& context) {
  return ParseExprWrapped(v, std::forward<C>(context));
}

// The values of an array value, or the value itself as a list of one.
Result<std::vector<RawValue>> ArgumentList(const RawValue& v) {
  std::vector<RawValue> out;
  // This makes {"$not": true} and {"$not": [true]} the same call. An operand that is itself an
  // array has to be wrapped once more, as in [[1]].
  if (v.Type != Type::Array) {
    out.push_back(v);
    return out;
  }
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(v));
  for (const bsoncore::Value& e : values) out.push_back(Inner(v, e));
  return out;
}

// Folds the arguments from the left into binary nodes, so ["$a","$b","$c"] under $and becomes
// and(and($a, $b), $c). Later code therefore meets these operators with two operands.
Result<ExprPtr> parseVarArgsExpr(std::string_view key, const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, ArgumentList(v));
  // With no arguments the result is the operator's neutral value: 0 for $add, 1 for $multiply,
  // true for $and, false for $or. The operator table sends one more key here, $concat, which gets
  // the empty string.
  if (args.empty()) {
    if (key == "$add") return ExprPtr(ast::ConstantInt32Zero());
    if (key == "$multiply") return ExprPtr(ast::ConstantInt32One());
    if (key == "$and") return ExprPtr(ast::ConstantTrue());
    if (key == "$or") return ExprPtr(ast::ConstantFalse());
    return ExprPtr(ast::ConstantEmptyString());
  }
  ExprPtr result;
  for (size_t i = 0; i < args.size(); ++i) {
    // The position named in the error counts from 0.
    DRAVO_ASSIGN_OR_RETURN(
        ExprPtr e,
        Wrapped(args[i], [&] { return fmt::format("failed parsing expression {} of operator {}", i, key); }));
    // The first argument is taken as it is, so a single argument leaves no operator node behind:
    // {"$add": [5]} is just the constant 5.
    result = result == nullptr ? e : ast::NewBinary(std::string(key), result, e);
  }
  return result;
}

Result<ExprPtr> parseUnaryExpr(std::string_view key, const RawValue& v) {
  RawValue operand = v;
  // An array here is the argument list, not the operand, so [1, 2] is an error of count rather
  // than an array operand.
  if (v.Type == Type::Array) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, ArgumentList(v));
    if (args.size() != 1) {
      return NewError(fmt::format("expression {} takes exactly 1 arguments, {} were passed in", key,
                                  args.size()));
    }
    operand = args[0];
  }
  // No context is added, unlike in the binary reader: an error in the operand reaches the caller
  // unchanged.
  DRAVO_ASSIGN_OR_RETURN(ExprPtr e, Parse(operand));
  return ExprPtr(ast::NewUnary(std::string(key), e));
}

// The two elements of a two-argument operator's array.
Result<std::vector<RawValue>> Pair(std::string_view key, const RawValue& v) {
  // A value that is not an array gets the same message as a wrong count. Going on to ArgumentList
  // would accept it as a list of one.
  if (v.Type != Type::Array)
    return NewError(fmt::format("{} requires an array with 2 elements", key));
  DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, ArgumentList(v));
  if (args.size() != 2) return NewError(fmt::format("{} requires an array with 2 elements", key));
  return args;
}

Result<ExprPtr> parseBinaryExpr(std::string_view key, const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, Pair(key, v));
  // The left operand is parsed first, so when both are bad the left one is reported.
  DRAVO_ASSIGN_OR_RETURN(ExprPtr left,
                         Wrapped(args[0], [&] { return fmt::format("could not parse left expr in {}", key); }));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr right,
                         Wrapped(args[1], [&] { return fmt::format("could not parse right expr in {}", key); }));
  return ExprPtr(ast::NewBinary(std::string(key), left, right));
}

Result<ExprPtr> parseArrayElemAt(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, Pair("$arrayElemAt", v));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr array,
                         Wrapped(args[0], "failed parsing first element of $arrayElemAt"));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr index,
                         Wrapped(args[1], "failed parsing second element of $arrayElemAt"));
  // The written order is array, then index, but the node takes the index first; swapping the two
  // would still compile, since both are ExprPtr.
  return ExprPtr(ast::NewArrayIndexRef(index, array));
}

Result<ExprPtr> parseTruncExpr(const RawValue& v) {
  RawValue number = v;
  // The precision used when none is written, so {"$trunc": 1.5} and {"$trunc": [1.5]} give the
  // same tree.
  ExprPtr precision = ast::ConstantInt32Zero();
  if (v.Type == Type::Array) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, ArgumentList(v));
    if (args.size() != 1 && args.size() != 2) {
      return NewError(fmt::format(
          "expression $trunc takes at least 1 argument, and at most 2, but {} were passed in",
          args.size()));
    }
    if (args.size() == 2) {
      // The precision is parsed before the number, so with two bad arguments the precision error
      // is the one returned.
      DRAVO_ASSIGN_OR_RETURN(precision,
                             Wrapped(args[1], "could not parse precision expr in $trunc"));
    }
    number = args[0];
  }
  DRAVO_ASSIGN_OR_RETURN(ExprPtr n, Wrapped(number, "could not parse number expr in $trunc"));
  return ExprPtr(ast::NewTrunc(n, precision));
}

// The elements of an operator's parameter document, with "%s requires a document".
Result<std::vector<bsoncore::Element>> Parameters(std::string_view key, const RawValue& v) {
  // The type is checked before the elements are read, so a wrong argument is reported under the
  // operator's name.
  if (v.Type != Type::EmbeddedDocument) return NewError(fmt::format("{} requires a document", key));
  return ElementsOf(v);
}

Result<ExprPtr> parseLetExpr(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, Parameters("$let", v));
  // Both values are only noted in the loop and parsed after it. The parameters may thus come in
  // either order, and an unknown or missing one is reported before errors inside their
  // expressions. If a name repeats, the last value stands.
  std::optional<RawValue> vars, in;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    if (key == "vars") {
      vars = Inner(v, e.Value());
    } else if (key == "in") {
      in = Inner(v, e.Value());
    } else {
      return NewError("unrecognized parameter to $let: " + key);
    }
  }
  if (!vars.has_value()) return NewError("missing 'vars' parameter to $let");
  if (!in.has_value()) return NewError("missing 'in' parameter to $let");
  if (vars->Type != Type::EmbeddedDocument) {
    return NewError("invalid parameter: expected an object (vars)");
  }
  // An empty "vars" document is accepted and gives a $let with no variables. Otherwise the
  // variables keep their written order.
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> var_elems, ElementsOf(*vars));
  std::vector<Ptr<ast::LetVariable>> variables;
  variables.reserve(var_elems.size());
  for (const bsoncore::Element& e : var_elems) {
    std::string name = e.Key();
    // The name is checked before its expression, so a bad name wins over a bad value.
    DRAVO_RETURN_IF_ERROR(validateVariableName(name));
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr, Wrapped(Inner(*vars, e.Value()), [&] {
                             return "could not parse expr for variable " + name;
                           }));
    // The name may be moved from only now: the context callable above refers to it when an
    // expression fails.
    variables.push_back(ast::NewLetVariable(std::move(name), expr));
  }
  DRAVO_ASSIGN_OR_RETURN(ExprPtr body, Wrapped(*in, "could not parse expr for $let in clause"));
  return ExprPtr(ast::NewLet(std::move(variables), body));
}

Result<ExprPtr> parseConditionalExpr(const RawValue& v) {
  static constexpr const char* kIf = "could not parse expr for $cond if clause";
  static constexpr const char* kThen = "could not parse expr for $cond then clause";
  static constexpr const char* kElse = "could not parse expr for $cond else clause";
  // Null means "not given yet"; the checks at the end of the document form rely on it.
  ExprPtr if_clause, then_clause, else_clause;
  if (v.Type == Type::Array) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<RawValue> args, ArgumentList(v));
    // The array form is positional: if, then, else. [1, 2, 3] therefore builds the same node as
    // {"if": 1, "then": 2, "else": 3}.
    if (args.size() != 3) return NewError("expression $cond takes exactly 3 arguments");
    DRAVO_ASSIGN_OR_RETURN(if_clause, Wrapped(args[0], kIf));
    DRAVO_ASSIGN_OR_RETURN(then_clause, Wrapped(args[1], kThen));
    DRAVO_ASSIGN_OR_RETURN(else_clause, Wrapped(args[2], kElse));
    return ExprPtr(ast::NewConditional(if_clause, then_clause, else_clause));
  }
  if (v.Type != Type::EmbeddedDocument) return NewError("$cond requires a document or an array");
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
  // Clauses may come in any order and are parsed as they are met, so an error inside a clause is
  // returned before a missing one is noticed.
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue value = Inner(v, e.Value());
    if (key == "if") {
      DRAVO_ASSIGN_OR_RETURN(if_clause, Wrapped(value, kIf));
    } else if (key == "then") {
      DRAVO_ASSIGN_OR_RETURN(then_clause, Wrapped(value, kThen));
    } else if (key == "else") {
      DRAVO_ASSIGN_OR_RETURN(else_clause, Wrapped(value, kElse));
    } else {
      return NewError("unrecognized parameter to $cond: " + key);
    }
  }
  if (if_clause == nullptr) return NewError("missing 'if' parameter to $cond");
  if (then_clause == nullptr) return NewError("missing 'then' parameter to $cond");
  if (else_clause == nullptr) return NewError("missing 'else' parameter to $cond");
  return ExprPtr(ast::NewConditional(if_clause, then_clause, else_clause));
}

// $map and $filter: "input", "as" and the body under `body_key`.
Result<ExprPtr> parseMapOrFilter(std::string_view op, std::string_view body_key,
                                 const RawValue& v) {
  // The two operators differ in the name of the body and the node built at the end. A $filter with
  // "in" is refused as unrecognized, since its body key is "cond".
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, Parameters(op, v));
  ExprPtr input, body;
  // The variable name when "as" is absent. The tree stores it like a given name, which is why
  // writing it back shows "as": "this".
  std::string as = "this";
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue value = Inner(v, e.Value());
    if (key == "input") {
      DRAVO_ASSIGN_OR_RETURN(
          input, Wrapped(value, [&] { return fmt::format("could not parse expr for {} input clause", op); }));
    } else if (key == "as") {
      // "as" has to be a literal string: it is stored as a name and is not parsed, so "$x" would
      // not be read as a field reference.
      if (value.Type != Type::String)
        return NewError(fmt::format("{} as clause must be string", op));
      as = value.Core().StringValue();
    } else if (key == body_key) {
      DRAVO_ASSIGN_OR_RETURN(
          body, Wrapped(value, [&] { return fmt::format("could not parse expr for {} {} clause", op, body_key); }));
    } else {
      return NewError(fmt::format("unrecognized parameter to {}: {}", op, key));
    }
  }
  if (input == nullptr) return NewError(fmt::format("missing 'input' parameter to {}", op));
  if (body == nullptr) return NewError(fmt::format("missing '{}' parameter to {}", body_key, op));
  if (op == "$map") return ExprPtr(ast::NewMap(input, std::move(as), body));
  return ExprPtr(ast::NewFilter(input, std::move(as), body));
}

Result<ExprPtr> parseReduceExpr(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, Parameters("$reduce", v));
  ExprPtr input, initial, in;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue value = Inner(v, e.Value());
    // Maps the key to the slot it fills, so one parse and one error text serve the three
    // parameters. A null target marks an unknown key and must be caught before the dereference
    // below.
    ExprPtr* target = key == "input"          ? &input
                      : key == "initialValue" ? &initial
                      : key == "in"           ? &in
                                              : nullptr;
    if (target == nullptr) return NewError("unrecognized parameter to $reduce: " + key);
    DRAVO_ASSIGN_OR_RETURN(*target,
                           Wrapped(value, [&] { return "could not parse expr for $reduce " + key + " clause"; }));
  }
  // Missing parameters are reported in this fixed order, whatever order the document used.
  if (input == nullptr) return NewError("missing 'input' parameter to $reduce");
  if (initial == nullptr) return NewError("missing 'initialValue' parameter to $reduce");
  if (in == nullptr) return NewError("missing 'in' parameter to $reduce");
  return ExprPtr(ast::NewReduce(input, initial, in));
}

Result<ExprPtr> parseConvertExpr(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, Parameters("$convert", v));
  ExprPtr input, to, on_error, on_null;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue value = Inner(v, e.Value());
    ExprPtr* target = key == "input"     ? &input
                      : key == "to"      ? &to
                      : key == "onError" ? &on_error
                      : key == "onNull"  ? &on_null
                                         : nullptr;
    if (target == nullptr) return NewError("unrecognized parameter to $convert: " + key);
    DRAVO_ASSIGN_OR_RETURN(
        *target, Wrapped(value, [&] { return "could not parse expr for $convert " + key + " parameter"; }));
  }
  // "onError" and "onNull" are optional: when absent, their pointers go into the node as null, so
  // code that reads the node must allow for that.
  if (input == nullptr) return NewError("missing 'input' parameter to $convert");
  if (to == nullptr) return NewError("missing 'to' parameter to $convert");
  return ExprPtr(ast::NewConvert(input, to, on_error, on_null));
}

// The whole argument is parsed as one expression and its shape is not checked. An array argument
// becomes an array node, and a parameter document becomes a document node whose fields are
// expressions.
Result<ExprPtr> parseFunctionExpr(std::string_view key, const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(ExprPtr arg,
                         Wrapped(v, [&] { return fmt::format("failed parsing first element of {}", key); }));
  return ExprPtr(ast::NewFunction(std::string(key), arg));
}

// The value is stored unparsed, so nothing inside it is read as an operator or a reference:
// {"$literal": "$a"} is the string "$a".
Result<ExprPtr> parseLiteral(std::string_view, const RawValue& v) {
  return ExprPtr(ast::NewConstant(v));
}
// This and the wrappers below give the remaining readers the signature the operator table needs.
// The key is ignored because each target already knows its operator.
Result<ExprPtr> parseArrayElemAtOp(std::string_view, const RawValue& v) {
  return parseArrayElemAt(v);
}
Result<ExprPtr> parseCondOp(std::string_view, const RawValue& v) { return parseConditionalExpr(v); }
Result<ExprPtr> parseLetOp(std::string_view, const RawValue& v) { return parseLetExpr(v); }
Result<ExprPtr> parseMapOp(std::string_view, const RawValue& v) {
  return parseMapOrFilter("$map", "in", v);
}
Result<ExprPtr> parseFilterOp(std::string_view, const RawValue& v) {
  return parseMapOrFilter("$filter", "cond", v);
}
Result<ExprPtr> parseReduceOp(std::string_view, const RawValue& v) { return parseReduceExpr(v); }
Result<ExprPtr> parseConvertOp(std::string_view, const RawValue& v) { return parseConvertExpr(v); }
Result<ExprPtr> parseTruncOp(std::string_view, const RawValue& v) { return parseTruncExpr(v); }

// The reader of each operator with a reading of its own. Readers are called
// through this table, so that none of them is folded into another's frame and a
// level of nesting costs only the readers on its way.
using OperatorReader = Result<ExprPtr> (*)(std::string_view key, const RawValue& v);
struct OperatorEntry {
  std::string_view key;
  OperatorReader read;
};
constexpr OperatorEntry kOperators[] = {
    {"$abs", parseUnaryExpr},      {"$ceil", parseUnaryExpr},
    {"$exp", parseUnaryExpr},      {"$floor", parseUnaryExpr},
    {"$ln", parseUnaryExpr},       {"$log10", parseUnaryExpr},
    {"$not", parseUnaryExpr},      {"$toString", parseUnaryExpr},
    {"$cmp", parseBinaryExpr},     {"$divide", parseBinaryExpr},
    {"$eq", parseBinaryExpr},      {"$gt", parseBinaryExpr},
    {"$gte", parseBinaryExpr},     {"$log", parseBinaryExpr},
    {"$lt", parseBinaryExpr},      {"$lte", parseBinaryExpr},
    {"$mod", parseBinaryExpr},     {"$ne", parseBinaryExpr},
    {"$pow", parseBinaryExpr},     {"$subtract", parseBinaryExpr},
    {"$add", parseVarArgsExpr},    {"$and", parseVarArgsExpr},
    {"$concat", parseVarArgsExpr}, {"$multiply", parseVarArgsExpr},
    {"$or", parseVarArgsExpr},     {"$arrayElemAt", parseArrayElemAtOp},
    {"$cond", parseCondOp},        {"$let", parseLetOp},
    {"$map", parseMapOp},          {"$filter", parseFilterOp},
    {"$reduce", parseReduceOp},    {"$convert", parseConvertOp},
    {"$trunc", parseTruncOp},      {"$literal", parseLiteral},
};
// A change to the table must change this count as well, so an entry cannot be dropped or added
// unnoticed.
static_assert(std::size(kOperators) == 34, "the operators with a reading of their own");

// The operator named by `key` over its argument `v`; any other operator is read
// generically.
Result<ExprPtr> parseOperator(std::string_view key, const RawValue& v) {
  // The generic reader stands unless the table has the key, so an unknown operator name is not an
  // error here.
  OperatorReader read = parseFunctionExpr;
  for (const OperatorEntry& op : kOperators) {
    // The loop runs on after a match, which would let a later duplicate win; the keys in the table
    // are distinct, so one entry at most applies.
    if (op.key == key) read = op.read;
  }
  return read(key, v);
}

Result<ExprPtr> parseDocumentExpr(const RawValue& v) {
  std::vector<bsoncore::Element> elems;
  // The status is kept, not returned at once: the first key decides what the document is, and an
  // operator is dispatched before the status is looked at.
  Status read = bsoncore::Document(v.Data).Elements(&elems);
  if (elems.empty()) return ExprPtr(ast::NewDocument({}));
  std::string first = elems[0].Key();
  // Just the first key is tested for '$'. A later key that starts with '$' is taken as an ordinary
  // field name.
  if (!first.empty() && first[0] == '$') return parseOperator(first, Inner(v, elems[0].Value()));
  // A plain document uses its full list of elements, so a failed read has to stop it here.
  DRAVO_RETURN_IF_ERROR(read);
  std::vector<ast::DocumentElement> out;
  out.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    // Field values are expressions in their own right, so {"a": "$b"} holds a reference under "a",
    // not a string.
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr, Parse(Inner(v, e.Value())));
    out.push_back(ast::NewDocumentElement(e.Key(), expr));
  }
  return ExprPtr(ast::NewDocument(std::move(out)));
}

// Elements are parsed in order and the first failure ends the read, so an array node is not built
// from part of its values.
Result<ExprPtr> parseArrayExpr(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(v));
  std::vector<ExprPtr> elements;
  elements.reserve(values.size());
  for (const bsoncore::Value& e : values) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr, Parse(Inner(v, e)));
    elements.push_back(expr);
  }
  return ExprPtr(ast::NewArray(std::move(elements)));
}

Result<ExprPtr> parseStringExpr(const RawValue& v) {
  std::optional<std::string> text = v.Core().StringValueOK();
  if (!text.has_value()) return NewError("unsupported expr");
  // "$$" has to be tested before "$", since "$$x" begins with both and would otherwise be read as
  // a field path.
  if (text->starts_with("$$")) return parseVariableRef(std::string_view(*text).substr(2));
  if (text->starts_with("$")) {
    // Unlike a variable reference, a field path can fail: "$a..b" has an empty part, and the error
    // is passed on.
    DRAVO_ASSIGN_OR_RETURN(Ptr<ast::FieldLikeRef> ref,
                           ParseFieldRef(std::string_view(*text).substr(1)));
    return ExprPtr(ref);
  }
  // The constant is made from the original value, not from the text taken out above.
  return ExprPtr(ast::NewConstant(v));
}

Result<ExprPtr> parseConstantExpr(const RawValue& v) { return ExprPtr(ast::NewConstant(v)); }

Result<ExprPtr> parseUnsupported(const RawValue&) { return NewError("unsupported expr"); }

// The reader of each type code, called through the table for the reason the
// operator table gives.
using ValueReader = Result<ExprPtr> (*)(const RawValue& v);
// Has 256 entries, one for each value of the uint8_t the type is cast to, so the lookup needs no
// range check.
constexpr std::array<ValueReader, 256> MakeValueReaders() {
  std::array<ValueReader, 256> r{};
  // Fills the table first, so a code that gets no reader below ends in an error and not in a call
  // through a null pointer.
  for (ValueReader& e : r) e = parseUnsupported;
  for (int code : {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 127, 255}) {
    r[code] = parseConstantExpr;
  }
  r[static_cast<uint8_t>(Type::String)] = parseStringExpr;
  r[static_cast<uint8_t>(Type::EmbeddedDocument)] = parseDocumentExpr;
  r[static_cast<uint8_t>(Type::Array)] = parseArrayExpr;
  return r;
}
// Built at compile time, so it is ready before any code runs, static initializers included.
constexpr std::array<ValueReader, 256> kValueReaders = MakeValueReaders();

}  // namespace

namespace parser_internal {

Result<ExprPtr> ParseExprAt(const RawValue& v) {
  // Must stay a named local: it lives until this call returns, which spans the nested reads made
  // by the dispatch below. A temporary would be gone before they start.
  const NodeLevels<4> levels;
  // Tested before the dispatch, so a tree nested too deeply ends in an error and does not recurse
  // further.
  if (!levels.ok()) return TreeTooDeep();
  return kValueReaders[static_cast<uint8_t>(v.Type)](v);
}

}  // namespace parser_internal

// The public way in. It shares ParseExprAt with nested values, so the outermost value counts as a
// level too.
Result<ExprPtr> ParseExpr(const RawValue& value) { return ParseExprAt(value); }

Result<ExprPtr> ParseExprJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, parseJSON(text));
  return ParseExpr(v);
}

// Builds the chain from left to right and returns its last link. "a.007.b" gives field a, then
// index 7 on it, then field b on that, which is later written as "$a.7.b".
Result<Ptr<ast::FieldLikeRef>> ParseFieldRef(std::string_view path) {
  size_t dot = path.find('.');
  // The first part is a field name even when it is made of digits: "0.a" starts with a field named
  // "0", because there is nothing before it to index.
  Ptr<ast::FieldLikeRef> cur = ast::NewFieldRef(std::string(path.substr(0, dot)), nullptr);
  while (dot != std::string_view::npos) {
    size_t next = path.find('.', dot + 1);
    std::string_view part = path.substr(
        dot + 1, next == std::string_view::npos ? std::string_view::npos : next - dot - 1);
    // Rejects "a..b" and also a trailing dot: for "a." the rest after the dot is empty.
    if (part.empty()) return NewError("invalid field ref");
    // The text of a numeric part is not kept, only its value, so "+7" and "007" lead to the same
    // node as "7". A number too large for 32 bits falls to the name branch.
    if (std::optional<int32_t> n = NumericPart(part)) {
      cur = ast::NewFieldOrArrayIndexRef(*n, cur);
    } else {
      cur = ast::NewFieldRef(std::string(part), cur);
    }
    // After the last part this is npos, which ends the loop.
    dot = next;
  }
  return cur;
}

}  // namespace dravo::dravoast::parser
