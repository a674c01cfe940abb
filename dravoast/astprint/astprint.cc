/*
 * Turns pipelines, stages and expressions into text, in two forms. Both first have the parser
 * deparse the node to a BSON value. The canonical form then marshals that value as extended JSON
 * and reports failures as a Status, except through String, which throws. The shell form walks the
 * value itself, appending to the caller's string, and throws InternalFault when a node cannot be
 * deparsed. Containers and scalars are printed by separate functions that call each other for
 * nested values.
 */
#include "dravoast/astprint/astprint.h"

#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "dravo-driver/bson/marshal.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/internal/jsonutil/jsonutil.h"
#include "dravoast/parser/parser.h"
#include "fmt/format.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/numutil/utf8.h"
#include "internal/status/fault.h"
#include "internal/typedesc/fields.h"

namespace dravo::dravoast::astprint {

namespace {

using ast::RawValue;
using bsontype::Type;

// The value to print under the key "x", which the text then loses again.
struct Wrapped {
  // The key must stay one character long: StringErr cuts a fixed five characters off the front of
  // the text, and a longer key would leave part of itself in the result.
  bsoncore::Value x;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("X", &Wrapped::x, R"(bson:"x")"));
  }
};

// Tries each printable family in turn. A null node and a node of another family, such as a group
// item, both end at the error below.
Result<RawValue> Deparsed(const ast::Node* node) {
  if (node != nullptr) {
    if (const auto* p = node->As<ast::Pipeline>()) return parser::DeparsePipelineErr(*p);
    if (const auto* s = node->As<ast::Stage>()) return parser::DeparseStageErr(s);
    if (const auto* e = node->As<ast::Expr>()) return parser::DeparseExprErr(e);
  }
  return NewError("cannot print " + ast::TypeName(node) +
                  ": only pipelines, stages and expressions have a text");
}

void Append(std::string* out, std::string_view s) { out->append(s); }

// Callers put no quotes of their own around the result, unlike the Code and Symbol texts, which
// add theirs.
std::string EscapeString(std::string_view s) {
  std::vector<uint8_t> buf;
  bsonrw::writeStringWithEscapes(s, &buf, true);
  return std::string(buf.begin(), buf.end());
}

// The pattern with every "/" escaped, read as UTF-8 (bad bytes become U+FFFD).
std::string EscapeRegex(std::string_view pattern) {
  std::string out;
  for (size_t pos = 0; pos < pattern.size();) {
    numutil::DecodedRune r = numutil::DecodeRune(pattern.substr(pos));
    // An unescaped slash would end the /pattern/ literal early, so a/b is written as a\/b.
    if (r.rune == '/') out += '\\';
    numutil::AppendRune(out, r.rune);
    pos += r.size;
  }
  return out;
}

// The instant in UTC, without a zone: 1970-01-01T00:00:01.5.
std::string ShellDate(int64_t ms) {
  std::string text = bsonrw::FormatISODate(ms);
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  // Only a plus sign is dropped; a leading minus stays in the text.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  return text;
}

void PrintKey(std::string* out, const bsoncore::Element& e) {
  Append(out, EscapeString(e.Key()));
  Append(out, ": ");
}

// Never returns, so callers may use their elements after the check without another test.
void MalformedFault(const Status& st) {
  throw InternalFault("malformed BSON in shell printing: " + st.ToString());
}

// A document or array nested past the depth limit is not printed further (the
// shell text has no errors; the canonical text of such a node fails anyway).
void PrintDocument(std::string* out, const bsoncore::Value& v, bool array) {
  // Must stay a named local: it is held until this function returns, so containers printed further
  // down through ShellPrintConstant count on top of it.
  const TreeLevel level;
  if (!level.ok()) return;
  std::vector<bsoncore::Element> elems;
  // An array has the same BSON layout as a document, with its indexes as keys, so one reader
  // serves both. The keys of an array are read but not printed.
  Status st = bsoncore::Document(v.Data).Elements(&elems);
  if (!st.ok()) MalformedFault(st);
  if (elems.empty()) {
    Append(out, array ? "[]" : "{}");
    return;
  }
  out->push_back(array ? '[' : '{');
  for (size_t i = 0; i < elems.size(); ++i) {
    if (i > 0) out->push_back(',');
    if (!array) {
      PrintKey(out, elems[i]);
    }
    ShellPrintConstant(out, elems[i].Value());
  }
  out->push_back(array ? ']' : '}');
}

// The scope is shown as the expression language reads it; a scope that does
// not read as an expression (any document can be a scope) is shown as the
// document it is, rather than failing the whole text.
void PrintCodeWithScope(std::string* out, const bsoncore::CodeWithScopeView& cws) {
  Append(out, "Code(\"" + cws.Code + "\", ");
  // The scope goes to JSON text, to an expression and back to a value. A failure at any step is
  // carried along as a status, so the single test of shown below decides between the two forms.
  Result<bsoncore::OwnedValue> read = jsonutil::ParseJSONErr(cws.Scope.String());
  Result<ast::ExprPtr> expr = read.ok() ? parser::ParseExpr(RawValue::Own(std::move(*read)))
                                        : Result<ast::ExprPtr>(read.status());
  Result<RawValue> shown =
      expr.ok() ? parser::DeparseExprErr(*expr) : Result<RawValue>(expr.status());
  if (shown.ok()) {
    ShellPrintConstant(out, shown->Core());
  } else {
    ShellPrintConstant(out, bsoncore::Value{Type::EmbeddedDocument, cws.Scope.Bytes()});
  }
  out->push_back(')');
}

}  // namespace

Result<std::string> StringErr(const ast::Node* node) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, Deparsed(node));
  Wrapped w{v.Core()};
  // The first flag asks for the canonical form, which keeps number types apart: an int32 1 becomes
  // {"$numberInt":"1"}.
  DRAVO_ASSIGN_OR_RETURN(
      std::vector<uint8_t> text,
      bson::MarshalExtJSONWithRegistry(bsonutil::Registry(), bsoncodec::Value::Of(w), true, false));
  // {"x": ... }: five characters before the value, one after.
  if (text.size() < 6) throw InternalFault("canonical text shorter than its wrapper");
  // For a null value the text {"x":null} has ten characters, and dropping five in front and one
  // behind leaves null.
  return std::string(text.begin() + 5, text.end() - 1);
}

// For callers that hold a printable node: what StringErr would return as an error is thrown here.
std::string String(const ast::Node* node) {
  Result<std::string> s = StringErr(node);
  if (!s.ok()) throw InternalFault(s.status().ToString());
  return std::move(s).value();
}

Status Print(std::string* out, const ast::Node* node) {
  // The text is complete before anything is appended, so on an error *out is unchanged.
  DRAVO_ASSIGN_OR_RETURN(std::string s, StringErr(node));
  out->append(s);
  return Status::OK();
}

std::string ShellString(const ast::Node* node) {
  std::string out;
  ShellPrint(&out, node);
  return out;
}

void ShellPrint(std::string* out, const ast::Node* node) {
  // Null, and a node that is no pipeline, stage or expression, append nothing, where StringErr
  // returns an error.
  if (node == nullptr) return;
  if (const auto* p = node->As<ast::Pipeline>()) {
    ShellPrintPipeline(out, *p, true);
  } else if (const auto* s = node->As<ast::Stage>()) {
    ShellPrintStage(out, s);
  } else if (const auto* e = node->As<ast::Expr>()) {
    ShellPrintExpr(out, e);
  }
}

// The flag governs only the tabs and the breaks between stages; the line breaks after the opening
// and closing brackets are written either way. Two stages A and B give "[\n\tA,\n\tB\n ]\n" with
// it and "[\nA,B ]\n" without.
void ShellPrintPipeline(std::string* out, const ast::Pipeline& pipeline, bool print_new_lines) {
  std::string_view indent = print_new_lines ? "\t" : "";
  std::string_view line_end = print_new_lines ? "\n" : "";
  Append(out, "[\n");
  for (size_t i = 0; i < pipeline.Stages.size(); ++i) {
    Append(out, indent);
    ShellPrintStage(out, pipeline.Stages[i].get());
    if (i + 1 < pipeline.Stages.size()) {
      out->push_back(',');
      Append(out, line_end);
    }
  }
  // An empty pipeline closes on the line after its opening bracket.
  Append(out, line_end);
  Append(out, " ]\n");
}

void ShellPrintStage(std::string* out, const ast::Stage* stage) {
  Result<RawValue> v = parser::DeparseStageErr(stage);
  // Thrown before this stage adds any text, but when a pipeline is being printed the stages before
  // it are already in *out.
  if (!v.ok()) throw InternalFault(v.status().ToString());
  ShellPrintConstant(out, v->Core());
}

void ShellPrintExpr(std::string* out, const ast::Expr* expr) {
  Result<RawValue> v = parser::DeparseExprErr(expr);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  ShellPrintConstant(out, v->Core());
}

// Containers recurse through ShellPrintConstant and PrintDocument only, which
// keep small frames; the scalar texts are made out of the way, in PrintScalar.
void PrintScalar(std::string* out, const bsoncore::Value& v);

void ShellPrintConstant(std::string* out, const bsoncore::Value& v) {
  if (v.Type == Type::EmbeddedDocument || v.Type == Type::Array) {
    PrintDocument(out, v, v.Type == Type::Array);
  } else {
    PrintScalar(out, v);
  }
}

void PrintScalar(std::string* out, const bsoncore::Value& v) {
  switch (v.Type) {
    case Type::Double:
      return Append(out, bsonrw::formatDouble(v.Double()));
    case Type::String:
      return Append(out, EscapeString(v.StringValue()));
    // ShellPrintConstant keeps containers to itself, so these cases matter only to a direct
    // caller; they send the value back to the container path.
    case Type::EmbeddedDocument:
    case Type::Array:
      return ShellPrintConstant(out, v);
    case Type::Binary: {
      bsoncore::BinaryView b = v.Binary();
      return Append(out,
                    fmt::format("BinData({}, \"{}\")", b.Subtype, bsonrw::Base64Encode(b.Data)));
    }
    case Type::Undefined:
      return Append(out, "undefined");
    case Type::ObjectID:
      return Append(out, "ObjectId(\"" + v.ObjectID().Hex() + "\")");
    case Type::Boolean:
      return Append(out, v.Boolean() ? "true" : "false");
    case Type::DateTime:
      return Append(out, "ISODate(\"" + ShellDate(v.DateTime()) + "\")");
    case Type::Null:
      return Append(out, "null");
    case Type::Regex: {
      primitive::Regex r = v.Regex();
      // Options are sorted, so equal sets print alike: pattern a/b with options "mi" gives
      // /a\/b/im.
      return Append(out, "/" + EscapeRegex(r.Pattern) + "/" +
                             bsonrw::sortStringAlphebeticAscending(r.Options));
    }
    case Type::DBPointer: {
      primitive::DBPointer p = v.DBPointer();
      return Append(out, "DBPointer(\"" + p.DB + "\", ObjectId(\"" + p.Pointer.Hex() + "\"))");
    }
    case Type::JavaScript:
      return Append(out, "Code(\"" + v.JavaScript() + "\")");
    case Type::Symbol:
      return Append(out, "Symbol(\"" + v.Symbol() + "\")");
    case Type::CodeWithScope:
      // Comes back to ShellPrintConstant for the scope, so a scope may hold further containers or
      // code.
      return PrintCodeWithScope(out, v.CodeWithScope());
    // Only doubles are printed as bare numbers. The integer types carry a wrapper, so 5 as an
    // int32 is NumberInt("5") and as an int64 NumberLong("5"), and the text still tells them
    // apart.
    case Type::Int32:
      return Append(out, fmt::format("NumberInt(\"{}\")", v.Int32()));
    case Type::Timestamp: {
      primitive::Timestamp t = v.Timestamp();
      return Append(out, fmt::format("Timestamp({},{})", t.T, t.I));
    }
    case Type::Int64:
      return Append(out, fmt::format("NumberLong(\"{}\")", v.Int64()));
    case Type::Decimal128:
      return Append(out, "NumberDecimal(\"" + v.Decimal128().String() + "\")");
    case Type::MaxKey:
      return Append(out, "MaxKey");
    case Type::MinKey:
      return Append(out, "MinKey");
  }
  // Every case above returns, so only a type without a case gets here; a new type needs its own
  // case or printing it throws.
  throw InternalFault(fmt::format("not currently supporting {} for Dravo Shell printing",
                                  bsontype::String(v.Type)));
}

}  // namespace dravo::dravoast::astprint
