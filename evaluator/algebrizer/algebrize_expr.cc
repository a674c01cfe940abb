// Expressions of the syntax tree to typed expression nodes: operators, literals,
// column and variable references, CASE, LIKE, comparisons and subqueries.

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/algebrizer/plan_stages.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/binding.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/pattern.h"
#include "evaluator/expr/special.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/time.h"
#include "evaluator/variable/container.h"
#include "internal/mathutil/decimal.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/ascii.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"
#include "parser/desugar.h"
#include "parser/walk.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;
namespace p = parser;

namespace {

// The whole text as a number of type T, or nullopt (partial reads, overflow).
template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
  T v{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

Status IllegalValue(std::string_view what, std::string_view text) {
  return me::Defaultf(me::ErIllegalValueForType, what, text);
}

// The bytes a hexadecimal (0x41) or bit (0b1000001) literal spells, its digits filled
// with zeros on the left to whole bytes as MySQL fills them (0x4 is one byte, 0b1 too).
std::string BitsLiteralBytes(std::string_view text) {
  const bool hex = text[1] != 'b';
  const std::string_view digits = text.substr(2);
  const size_t per_byte = hex ? 2 : 8;
  std::string out((digits.size() + per_byte - 1) / per_byte, '\0');
  // Digits are read from the last, each into its place of the last bytes.
  size_t bit = 0;
  for (size_t i = digits.size(); i-- > 0; bit += hex ? 4 : 1) {
    const int v = numutil::HexDigitValue(digits[i]);
    char& byte = out[out.size() - 1 - bit / 8];
    byte = static_cast<char>(static_cast<unsigned char>(byte) | (v << (bit % 8)));
  }
  return out;
}

// Whether `link` continues the chain of `head`: the same node kind, and for a binary
// operator node the same operator.
template <typename Node>
bool SameChainOperator(const Node& link, const Node& head) {
  if constexpr (std::is_same_v<Node, p::BinaryExpr>) {
    return link.Operator == head.Operator;
  } else {
    return true;
  }
}

}  // namespace

// An operand of arithmetic: a hexadecimal or bit literal there is the integer its bytes
// spell (0x41 + 0 is 65, -0x41 is -65), as MySQL types it, not a text read as a double.
// So is each literal of a CASE of such literals and NULLs alone (IF(c, 0x41, NULL) + 0
// is 65 or NULL); beside a result of another type, the CASE is a binary string that
// reads as a number by its text.
ExprPtr NumberOperand(ExprPtr e, values::SQLValueKind kind) {
  if (const values::SQLValue* v = LiteralValue(*e); v != nullptr && v->IsBinaryText()) {
    // Within a BIGINT's range it is one, so that 0x41 + 0 stays an integer as MySQL's
    // unsigned sum does rather than widening to a decimal as an unsigned operand makes
    // this server's arithmetic.
    const uint64_t n = values::Uint64(*v);
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Literal(values::NewSQLInt64(v->Kind(), static_cast<int64_t>(n)));
    }
    return Literal(values::NewSQLUint64(v->Kind(), n));
  }
  if (e->is<SQLCaseExpr>() && CaseOfBinaryLiterals(e->as<SQLCaseExpr>())) {
    return WithResults(e->as<SQLCaseExpr>(), [kind](ExprPtr r) { return NumberOperand(std::move(r), kind); });
  }
  // A TIME is the number its digits spell (TIME '01:02:03' + 0 is 10203), an integer
  // or, with fractional digits, a decimal at their places, as MySQL types it; as a text
  // it would be read as a double. 838:59:59, the largest TIME, takes seven digits.
  if (const int32_t digits = TimeFractionDigits(*e); digits >= 0) {
    const std::string target = digits == 0 ? "signed" : fmt::format("decimal({},{})", 7 + digits, digits);
    Result<std::shared_ptr<SQLScalarFunctionExpr>> cast =
        NewSQLScalarFunctionExpr("convert", {e, Literal(values::NewSQLVarchar(kind, target))});
    if (cast.ok()) return *std::move(cast);
  }
  return e;
}

namespace {

std::vector<ExprPtr> NumberOperands(std::vector<ExprPtr> operands, values::SQLValueKind kind) {
  for (ExprPtr& e : operands) e = NumberOperand(std::move(e), kind);
  return operands;
}

// An operand placed more than once is bound when it has more nodes than this: below it
// a copy per place costs less than a let, and the copies of copies stay bounded by it.
constexpr int64_t kBindAboveNodes = 16;

// Whether e must be computed once for all the places that read it: it holds a call
// whose value changes from one evaluation to the next (RAND) or that acts (SLEEP,
// BENCHMARK, an assignment), or is large enough that copies would grow with nesting.
bool NeedsBinding(const SQLExpr& e) {
  int64_t nodes = 0;
  bool needs = false;
  EveryExprNode(e, [&](const SQLExpr& x) {
    switch (x.kind()) {
      case ExprKind::kAssignment:
      case ExprKind::kBenchmark:
        needs = true;
        break;
      case ExprKind::kScalarFunction: {
        const FunctionType& t = x.as<SQLScalarFunctionExpr>().type();
        needs = t.form == EvalForm::kFullState || t.fold == FoldVariant::kNever ||
                t.id == FunctionId::kSleep;
        break;
      }
      default:
        break;
    }
    needs = needs || ++nodes > kBindAboveNodes;
    return !needs;
  });
  return needs;
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateExpr(const p::Expr& e) {
  const TreeLevel level;
  if (!level.ok()) return p::TreeTooDeepError();
  if (!repeated_.empty()) {
    if (auto it = repeated_.find(e.get()); it != repeated_.end()) {
      RepeatedOperand& r = it->second;
      if (r.bound) return NewSQLLetRefExpr(r.id, r.translated);
      if (!r.placed) {
        r.placed = true;
        return r.translated;
      }
    }
  }
  return TranslateExprAt(e);
}

Result<ExprPtr> Algebrizer::TranslateRepeatedOperands(const p::CaseForm& form) {
  std::vector<const void*> keys;
  std::vector<std::pair<uint64_t, ExprPtr>> lets;
  Result<ExprPtr> body = [&]() -> Result<ExprPtr> {
    for (const p::Expr& r : form.repeated) {
      if (repeated_.contains(r.get())) continue;
      DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(r));
      RepeatedOperand op{x};
      if (NeedsBinding(*x)) {
        op.id = NextUniqueID();
        op.bound = true;
        lets.emplace_back(op.id, x);
      }
      repeated_.emplace(r.get(), std::move(op));
      keys.push_back(r.get());
    }
    return TranslateExpr(form.expr);
  }();
  for (const void* k : keys) repeated_.erase(k);
  DRAVO_RETURN_IF_ERROR(body.status());
  ExprPtr out = *std::move(body);
  for (auto it = lets.rbegin(); it != lets.rend(); ++it) {
    out = NewSQLLetExpr(it->first, std::move(it->second), std::move(out));
  }
  return out;
}

// The shapes of the tree that the rewrite passes leave nothing of are programming
// faults here; every other shape is a user's construct with an error of its own.
Result<ExprPtr> Algebrizer::TranslateExprAt(const p::Expr& e) {
  const values::SQLValueKind kind = cfg_->sqlValueKind;
  switch (e.kind()) {
    case p::NodeKind::kExistsExpr:
      return TranslateExistsExpr(*e.As<p::ExistsExpr>());
    case p::NodeKind::kSubquery:
      return TranslateSubqueryExpr(*e.As<p::Subquery>());
    case p::NodeKind::kNotExpr: {
      DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(e.As<p::NotExpr>()->Expr));
      return NewSQLNotExpr(std::move(x));
    }
    case p::NodeKind::kAndExpr:
      return TranslateOperands(*e.As<p::AndExpr>(), NewSQLAndExpr);
    case p::NodeKind::kOrExpr:
      return TranslateOperands(*e.As<p::OrExpr>(), NewSQLOrExpr);
    case p::NodeKind::kXorExpr:
      return TranslateOperands(*e.As<p::XorExpr>(), NewSQLXorExpr);
    case p::NodeKind::kUnaryExpr: {
      auto n = e.As<p::UnaryExpr>();
      switch (n->Operator) {
        case '+':
          return TranslateExpr(n->Expr);
        case '-': {
          DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(n->Expr));
          return NewSQLUnaryMinusExpr(NumberOperand(std::move(x), cfg_->sqlValueKind));
        }
        case '~': {
          DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(n->Expr));
          return NewSQLTildeExpr(NumberOperand(std::move(x), cfg_->sqlValueKind));
        }
        default:
          return me::Newf(me::ErNotSupportedYet, "No support for operator '%v'",
                          static_cast<int64_t>(static_cast<unsigned char>(n->Operator)));
      }
    }
    case p::NodeKind::kBinaryExpr:
      return TranslateBinaryExpr(*e.As<p::BinaryExpr>());
    case p::NodeKind::kComparisonExpr:
      return TranslateComparisonExpr(*e.As<p::ComparisonExpr>());
    case p::NodeKind::kRangeCond:
      return TranslateRangeCond(*e.As<p::RangeCond>());
    case p::NodeKind::kLikeExpr:
      return TranslateLikeExpr(*e.As<p::LikeExpr>());
    case p::NodeKind::kRegexExpr: {
      auto n = e.As<p::RegexExpr>();
      return TranslatePattern(n->Operand, n->Pattern);
    }
    case p::NodeKind::kRLikeExpr: {
      auto n = e.As<p::RLikeExpr>();
      return TranslatePattern(n->Operand, n->Pattern);
    }
    case p::NodeKind::kCaseExpr:
      return TranslateCaseExpr(*e.As<p::CaseExpr>());
    case p::NodeKind::kFuncExpr:
      return TranslateFuncExpr(*e.As<p::FuncExpr>());
    case p::NodeKind::kColName: {
      const p::ColName& c = *e.As<p::ColName>();
      const bool is_variable =
          c.Qualifier.IsSome() ? c.Qualifier.Unwrap().starts_with('@') : c.Name.starts_with('@');
      if (is_variable) {
        DRAVO_ASSIGN_OR_RETURN(auto v, TranslateVariableExpr(c));
        return ExprPtr(std::move(v));
      }
      return ResolveColumnExpr(c.Database.Else(""), c.Qualifier.Else(""), c.Name);
    }
    case p::NodeKind::kNumVal:
      return TranslateNumVal(p::String(*e));
    case p::NodeKind::kStrVal:
      return Literal(values::NewSQLVarchar(kind, e.As<p::StrVal>()->Text));
    case p::NodeKind::kKeywordVal:
      return Literal(values::NewSQLVarchar(kind, e.As<p::KeywordVal>()->Text));
    case p::NodeKind::kTrueVal:
      return Literal(values::NewSQLBool(kind, true));
    case p::NodeKind::kFalseVal:
      return Literal(values::NewSQLBool(kind, false));
    case p::NodeKind::kNullVal:
    case p::NodeKind::kUnknownVal:
      return Literal(values::NewSQLNull(kind));
    case p::NodeKind::kDateVal:
      return TranslateDateVal(*e.As<p::DateVal>());
    case p::NodeKind::kValArg:
      return TranslateValArg(*e.As<p::ValArg>());
    default:
      return me::Newf(me::ErNotSupportedYet, "No support for '%v':%s", p::String(*e),
                      "parser." + std::string(p::NodeKindName(e.kind())));
  }
}

template <typename Node, typename Make>
Result<ExprPtr> Algebrizer::TranslateOperands(const Node& n, const Make& make) {
  // `a OP b OP c ...` parses left-deep. Gathering the whole chain along its left spine
  // builds one node over every operand: built pairwise, each step would copy the
  // operands flattened so far, quadratic in the chain (a BI tool's OR list of values).
  std::vector<const p::Expr*> rights;
  const Node* link = &n;
  for (;;) {
    rights.push_back(&link->Right);
    std::shared_ptr<Node> left = link->Left.template As<Node>();
    if (left == nullptr || !SameChainOperator(*left, n)) break;
    link = left.get();
  }
  std::vector<ExprPtr> operands;
  operands.reserve(rights.size() + 1);
  DRAVO_ASSIGN_OR_RETURN(ExprPtr first, TranslateExpr(link->Left));
  operands.push_back(std::move(first));
  for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr r, TranslateExpr(**it));
    operands.push_back(std::move(r));
  }
  return make(operands);
}

Result<ExprPtr> Algebrizer::TranslatePattern(const p::Expr& operand, const p::Expr& pattern) {
  DRAVO_ASSIGN_OR_RETURN(ExprPtr o, TranslateExpr(operand));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr pt, TranslateExpr(pattern));
  // A binary string matches case by case, as MySQL matches one.
  const bool case_sensitive = IsBinaryString(*o) || IsBinaryString(*pt);
  return NewSQLRegexExpr(std::move(o), std::move(pt), case_sensitive);
}

Result<ExprPtr> Algebrizer::TranslateBinaryExpr(const p::BinaryExpr& n) {
  const std::string& op = n.Operator;
  if (op != "+" && op != "-" && op != "*" && op != "/" && op != "%" && op != "div") {
    return me::Newf(me::ErNotSupportedYet, "No support for binary operator '%v'", op);
  }
  const values::SQLValueKind kind = cfg_->sqlValueKind;
  if (op == "+") {
    return TranslateOperands(
        n, [kind](const std::vector<ExprPtr>& o) { return NewSQLAddExpr(NumberOperands(o, kind)); });
  }
  if (op == "*") {
    return TranslateOperands(
        n, [kind](const std::vector<ExprPtr>& o) { return NewSQLMultiplyExpr(NumberOperands(o, kind)); });
  }
  DRAVO_ASSIGN_OR_RETURN(ExprPtr l, TranslateExpr(n.Left));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr r, TranslateExpr(n.Right));
  l = NumberOperand(std::move(l), kind);
  r = NumberOperand(std::move(r), kind);
  if (op == "-") return NewSQLSubtractExpr(std::move(l), std::move(r));
  if (op == "/") return NewSQLDivideExpr(std::move(l), std::move(r));
  if (op == "%") return NewSQLModExpr(std::move(l), std::move(r));
  return NewSQLIDivideExpr(std::move(l), std::move(r));
}

Result<ExprPtr> Algebrizer::TranslateNumVal(std::string_view text) const {
  const values::SQLValueKind kind = cfg_->sqlValueKind;
  if (p::IsBitsLiteral(text)) return Literal(values::NewSQLBinaryText(kind, BitsLiteralBytes(text)));
  const bool decimal_capable = procutil::VersionAtLeast(cfg_->version, {3, 3, 15});
  const bool has_point = text.find('.') != std::string_view::npos;
  if (text.find_first_of("Ee") != std::string_view::npos || (has_point && !decimal_capable)) {
    std::optional<double> d = ParseWhole<double>(text);
    if (!d) return IllegalValue("double", text);
    return Literal(values::NewSQLFloat(kind, *d));
  }
  if (has_point) {
    Result<mathutil::Decimal> d = mathutil::Decimal::Parse(text);
    if (!d.ok()) return IllegalValue("decimal", text);
    return Literal(values::NewSQLDecimal128(kind, *std::move(d)));
  }
  if (std::optional<int64_t> i = ParseWhole<int64_t>(text)) {
    return Literal(values::NewSQLInt64(kind, *i));
  }
  if (std::optional<uint64_t> u = ParseWhole<uint64_t>(text)) {
    return Literal(values::NewSQLUint64(kind, *u));
  }
  if (decimal_capable) {
    Result<mathutil::Decimal> d = mathutil::Decimal::Parse(text);
    if (d.ok()) return Literal(values::NewSQLDecimal128(kind, *std::move(d)));
  } else if (std::optional<double> d = ParseWhole<double>(text)) {
    return Literal(values::NewSQLFloat(kind, *d));
  }
  return IllegalValue("integer", text);
}

// A statement sent as text holds no placeholders (there is no prepared statement to
// bind them), so MySQL reads one as a syntax error; the tokenizer names the n-th
// "?" ":vn".
Result<ExprPtr> Algebrizer::TranslateValArg(const p::ValArg& v) const {
  const std::string_view text = v.Text;
  const bool question_mark = text.size() > 2 && text.starts_with(":v") &&
                             text.find_first_not_of("0123456789", 2) == std::string_view::npos;
  return me::Defaultf(me::ErParseError,
                      "You have an error in your SQL syntax; check the manual that corresponds "
                      "to your MySQL server version for the right syntax to use",
                      question_mark ? std::string_view("?") : text, 1);
}

Result<ExprPtr> Algebrizer::TranslateDateVal(const p::DateVal& d) const {
  const values::SQLValueKind kind = cfg_->sqlValueKind;
  if (d.Name == "date") {
    values::ParsedDateTime parsed = values::StrToDateTime(d.Val, false);
    const values::CivilTime c = parsed.time.Civil();
    if (parsed.ok && c.hour == 0 && c.minute == 0 && c.second == 0 && c.nanosecond == 0) {
      return Literal(values::NewSQLDate(kind, parsed.time));
    }
    return me::Defaultf(me::ErWrongValue, "DATE", d.Val);
  }
  if (d.Name == "time") {
    // A TIME is the text MySQL writes of it, as CAST(x AS TIME) gives: a span, not a
    // datetime of the year 0, so a negative one and one past 24 hours are kept.
    std::optional<std::string> t = datetime::TimeLiteralText(d.Val);
    if (!t) return me::Defaultf(me::ErWrongValue, "TIME", d.Val);
    return Literal(values::NewSQLTimeText(kind, *t));
  }
  if (d.Name == "datetime" || d.Name == "timestamp") {
    values::ParsedDateTime parsed = values::StrToDateTime(d.Val, true);
    if (!parsed.ok) return me::Defaultf(me::ErWrongValue, "DATETIME", d.Val);
    // Written without a fraction (NOW() is written so too), a datetime has no
    // fractional digits, and its text none.
    if (d.Val.find('.') == std::string::npos) {
      return Literal(values::NewSQLWholeSecondsTimestamp(kind, parsed.time));
    }
    // With one, it is a DATETIME of the digits written, as MySQL types it.
    const int32_t digits = values::WrittenFractionDigits(d.Val);
    if (digits == 0) return Literal(values::NewSQLTimestamp(kind, parsed.time));
    return Literal(values::NewSQLTimestampOfDigits(kind, parsed.time, digits));
  }
  return me::Newf(me::ErNotSupportedYet, "No support for constructor '%v'", d.Name);
}

Result<ExprPtr> Algebrizer::TranslateLikeExpr(const p::LikeExpr& n) {
  DRAVO_ASSIGN_OR_RETURN(ExprPtr left, TranslateExpr(n.Left));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr pattern, TranslateExpr(n.Right));
  ExprPtr escape;
  if (n.Escape) {
    DRAVO_ASSIGN_OR_RETURN(escape, TranslateExpr(n.Escape));
    if (const values::SQLValue* v = LiteralValue(*escape); v != nullptr && v->String().size() > 1) {
      return me::Defaultf(me::ErWrongArguments, "ESCAPE");
    }
  } else {
    escape = Literal(values::NewSQLVarchar(cfg_->sqlValueKind, "\\"));
  }
  const bool case_sensitive = n.Operator == "like binary" || n.Operator == "not like binary";
  ExprPtr like =
      NewSQLLikeExpr(std::move(left), std::move(pattern), std::move(escape), case_sensitive);
  if (n.Operator == "not like" || n.Operator == "not like binary") {
    return NewSQLNotExpr(std::move(like));
  }
  return like;
}

namespace {

// A hexadecimal or bit literal among the texts an operation compares (BETWEEN's three,
// an IN list's, CASE x WHEN's) makes all of them compare as binary strings, as MySQL
// aggregates their collations: 'Z' BETWEEN 'gift' AND x'7A7A' and 'Z' IN ('z', x'41')
// are 0. Each text literal among `operands` then compares as its bytes.
void BytesBesideBinaryLiteral(std::initializer_list<ExprPtr*> operands,
                              std::span<const ExprPtr> peers) {
  const auto binary_literal = [](const ExprPtr& e) {
    const values::SQLValue* v = LiteralValue(*e);
    return v != nullptr && v->IsBinaryText();
  };
  bool any = false;
  for (ExprPtr* e : operands) {
    if ((*e)->EvalType() != types::EvalString) return;
    any = any || binary_literal(*e);
  }
  for (const ExprPtr& e : peers) {
    if (e->EvalType() != types::EvalString) return;
    any = any || binary_literal(e);
  }
  if (!any) return;
  for (ExprPtr* e : operands) {
    const values::SQLValue* v = LiteralValue(**e);
    if (v != nullptr && v->Type() == values::ValueType::kVarchar && !v->IsBinaryText()) {
      *e = Literal(values::NewSQLBinaryText(v->Kind(), v->TextVal()));
    }
  }
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateComparisonExpr(const p::ComparisonExpr& n) {
  // An IN list the rewrite passes kept, for a volatile operand or a long list whose texts
  // aggregate their collations: the operand is computed once (when it must be) and
  // compared with each element, and a long list's elements lend their collation to every
  // equality at once.
  if (n.Operator == "in" && !n.Right.Is<p::Subquery>()) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr left, TranslateExpr(n.Left));
    std::vector<p::Expr> elems;
    if (auto t = n.Right.As<p::ValTuple>(); t != nullptr) {
      elems.assign(t->begin(), t->end());
    } else {
      elems.push_back(n.Right);
    }
    const bool bind = NeedsBinding(*left);
    const uint64_t id = bind ? NextUniqueID() : 0;
    std::vector<ExprPtr> terms, rights;
    for (const p::Expr& elem : elems) {
      DRAVO_ASSIGN_OR_RETURN(ExprPtr right, TranslateExpr(elem));
      rights.push_back(std::move(right));
    }
    BytesBesideBinaryLiteral({&left}, rights);
    for (ExprPtr& right : rights) BytesBesideBinaryLiteral({&right}, std::span<const ExprPtr>(&left, 1));
    for (ExprPtr right : rights) {
      ExprPtr l = bind ? NewSQLLetRefExpr(id, left) : left;
      // A list of one is an equality; a longer one compares the values themselves.
      if (elems.size() == 1) AtComparedPlaces(l, right, cfg_->sqlValueKind);
      DRAVO_ASSIGN_OR_RETURN(ExprPtr eq,
                             ComparisonExpr(std::move(l), std::move(right), "=", ParseDravoFilter));
      terms.push_back(std::move(eq));
    }
    if (terms.empty()) throw InternalFault("an IN list without elements");
    ExprPtr any = terms.size() == 1 ? terms[0] : NewSQLOrExpr(terms);
    if (left->EvalType() == types::EvalString && p::LongListAggregates(n.Left, elems)) {
      any = WithListPeers(std::move(any), rights);
    }
    return bind ? NewSQLLetExpr(id, std::move(left), std::move(any)) : any;
  }
  // (SELECT ...) IS NULL tests the scalar subquery's value, like any operand of IS.
  if (n.Operator != "is" && (n.Left.Is<p::Subquery>() || n.Right.Is<p::Subquery>())) {
    return TranslateSubqueryCmpExpr(n);
  }
  DRAVO_ASSIGN_OR_RETURN(ExprPtr left, TranslateExpr(n.Left));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr right, TranslateExpr(n.Right));
  auto peers = n.Peers.As<p::ValTuple>();
  if (peers != nullptr && !peers->empty() && left->EvalType() == types::EvalString &&
      right->EvalType() == types::EvalString) {
    // An equality of an IN list: its texts compare in the collation the whole list's
    // aggregate to.
    std::vector<ExprPtr> others;
    for (const p::Expr& e : *peers) {
      DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(e));
      others.push_back(std::move(x));
    }
    BytesBesideBinaryLiteral({&left, &right}, others);
    right = WithCollationPeers(std::move(right), others);
  }
  if (n.Operator == "is") return NewSQLIsExpr(std::move(left), std::move(right));
  if (n.Operator == "is not") throw InternalFault("IS NOT must be eliminated in the desugarer");
  // An equality of an IN list of several elements compares the values themselves, as
  // MySQL's IN does; any other comparison its operands at their types' places.
  if (peers == nullptr) AtComparedPlaces(left, right, cfg_->sqlValueKind);
  return ComparisonExpr(std::move(left), std::move(right), n.Operator, ParseDravoFilter);
}

// x BETWEEN lo AND hi is lo <= x AND x <= hi, NOT BETWEEN x < lo OR hi < x. x is
// computed once for both comparisons, as MySQL computes it: bound when it must be
// (RAND(), or large enough that nested ranges would double at each level), else
// translated once per comparison, which then has operands of its own (a pass may
// change one in place). Each bound carries the other as its collation peer: the texts
// of all three compare in the collation they aggregate to, so 'Smart Puzzle' <= 'gift'
// of 'Smart Puzzle' BETWEEN name AND 'gift' compares as name does, not as texts made
// only of constants.
Result<ExprPtr> Algebrizer::TranslateRangeCond(const p::RangeCond& n) {
  const bool negated = n.Operator == "not between";
  if (!negated && n.Operator != "between") {
    throw InternalFault(fmt::format("unknown range operator '{}'", n.Operator));
  }
  DRAVO_ASSIGN_OR_RETURN(ExprPtr operand, TranslateExpr(n.Left));
  const bool bind = NeedsBinding(*operand);
  const uint64_t let_id = bind ? NextUniqueID() : 0;
  ExprPtr x1 = bind ? NewSQLLetRefExpr(let_id, operand) : operand;
  DRAVO_ASSIGN_OR_RETURN(ExprPtr lo, TranslateExpr(n.From));
  ExprPtr x2;
  if (bind) {
    x2 = NewSQLLetRefExpr(let_id, operand);
  } else {
    DRAVO_ASSIGN_OR_RETURN(x2, TranslateExpr(n.Left));
  }
  DRAVO_ASSIGN_OR_RETURN(ExprPtr hi, TranslateExpr(n.To));
  BytesBesideBinaryLiteral({&x1, &x2, &lo, &hi}, {});
  DRAVO_ASSIGN_OR_RETURN(lo, BoundWithPeer(std::move(lo), *x1, n.To));
  DRAVO_ASSIGN_OR_RETURN(hi, BoundWithPeer(std::move(hi), *x2, n.From));
  ExprPtr range;
  if (negated) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr below, ComparisonExpr(std::move(x1), std::move(lo), "<"));
    DRAVO_ASSIGN_OR_RETURN(ExprPtr above, ComparisonExpr(std::move(hi), std::move(x2), "<"));
    range = NewSQLOrExpr({std::move(below), std::move(above)});
  } else {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr from, ComparisonExpr(std::move(lo), std::move(x1), "<="));
    DRAVO_ASSIGN_OR_RETURN(ExprPtr to, ComparisonExpr(std::move(x2), std::move(hi), "<="));
    range = NewSQLAndExpr({std::move(from), std::move(to)});
  }
  if (bind) return NewSQLLetExpr(let_id, std::move(operand), std::move(range));
  return range;
}

namespace {

// Finds a BETWEEN in the tree it walks (and changes nothing).
class RangeFinder final : public p::Walker {
 public:
  Result<p::Entry> PreVisit(const p::Entry& n) override {
    found = found || n.As<p::RangeCond>() != nullptr;
    return n;
  }
  Result<p::Entry> PostVisit(const p::Entry& n) override { return n; }
  bool found = false;
};

}  // namespace

Result<ExprPtr> Algebrizer::BoundWithPeer(ExprPtr bound, const SQLExpr& operand,
                                          const p::Expr& peer) {
  if (bound->EvalType() != types::EvalString || operand.EvalType() != types::EvalString) {
    return bound;
  }
  // A peer is translated a second time: one holding a BETWEEN would be translated again
  // at every level of a nesting, so it lends nothing.
  RangeFinder finder;
  DRAVO_RETURN_IF_ERROR(p::Walk(finder, p::Entry(peer)).status());
  if (finder.found) return bound;
  DRAVO_ASSIGN_OR_RETURN(ExprPtr other, TranslateExpr(peer));
  return WithCollationPeers(std::move(bound), std::span<const ExprPtr>(&other, 1));
}

namespace {

// The most collation peers a compared value takes from its operation's other operands;
// past that the value compares under its own collation, so that a long list does not
// repeat itself in each of its comparisons.
constexpr size_t kMostCollationPeers = 16;

// values[i], compared with `operand`, with the other values as its collation peers.
ExprPtr WhenWithPeers(const std::vector<ExprPtr>& values, size_t i, const SQLExpr& operand) {
  if (operand.EvalType() != types::EvalString || values[i]->EvalType() != types::EvalString) {
    return values[i];
  }
  std::vector<ExprPtr> peers;
  for (size_t j = 0; j < values.size(); ++j) {
    if (j != i && LiteralValue(*values[j]) == nullptr) peers.push_back(values[j]);
  }
  if (peers.empty() || peers.size() > kMostCollationPeers) return values[i];
  return WithCollationPeers(values[i], peers);
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateCaseExpr(const p::CaseExpr& n) {
  ExprPtr operand;
  // CASE x WHEN compares x with each WHEN: computed once, as MySQL computes it, when
  // it must be (CASE FLOOR(RAND() * 2) WHEN 0 ... WHEN 1 ... always matches one).
  bool bind = false;
  uint64_t let_id = 0;
  if (n.Expr) {
    DRAVO_ASSIGN_OR_RETURN(operand, TranslateExpr(n.Expr));
    bind = NeedsBinding(*operand);
    if (bind) let_id = NextUniqueID();
  }
  std::vector<CaseCondition> conditions;
  if (n.Whens != nullptr) {
    std::vector<ExprPtr> values;
    for (const std::shared_ptr<p::When>& w : n.Whens->Items) {
      DRAVO_ASSIGN_OR_RETURN(ExprPtr cond, TranslateExpr(w->Cond));
      DRAVO_ASSIGN_OR_RETURN(ExprPtr then, TranslateExpr(w->Val));
      conditions.push_back({operand != nullptr ? nullptr : AsCondition(cond), std::move(then)});
      values.push_back(std::move(cond));
    }
    // CASE x WHEN a ... compares x with every value in the collation all of them
    // aggregate to: each value's comparison carries the others as collation peers.
    for (size_t i = 0; operand != nullptr && i < values.size(); ++i) {
      BytesBesideBinaryLiteral({&operand, &values[i]}, values);
      ExprPtr left = bind ? NewSQLLetRefExpr(let_id, operand) : operand;
      conditions[i].matcher = NewSQLComparisonExpr(EQ, left, WhenWithPeers(values, i, *operand));
    }
  }
  ExprPtr else_value;
  if (n.Else) {
    DRAVO_ASSIGN_OR_RETURN(else_value, TranslateExpr(n.Else));
  } else {
    else_value = Literal(values::NewSQLNull(cfg_->sqlValueKind));
  }
  if (conditions.empty()) return else_value;
  ExprPtr c = NewSQLCaseExpr(std::move(else_value), conditions);
  if (bind) return NewSQLLetExpr(let_id, operand, std::move(c));
  return c;
}

Result<std::shared_ptr<SQLVariableExpr>> Algebrizer::TranslateVariableExpr(const p::ColName& c) {
  std::string name = c.Qualifier.IsSome() ? c.Qualifier.Unwrap() + "." + c.Name : c.Name;
  variable::Kind kind = variable::SystemKind;
  if (name.starts_with("@@")) {
    name.erase(0, 2);
  } else if (name.starts_with('@')) {
    kind = variable::UserKind;
    name.erase(0, 1);
  }
  variable::Scope scope = variable::SessionScope;
  if (kind == variable::SystemKind) {
    if (size_t dot = name.find('.'); dot != std::string::npos) {
      const std::string_view prefix = std::string_view(name).substr(0, dot + 1);
      if (strutil::CaseInsensitiveEquals(prefix, "global.")) {
        scope = variable::GlobalScope;
        name.erase(0, dot + 1);
      } else if (strutil::CaseInsensitiveEquals(prefix, "session.") ||
                 strutil::CaseInsensitiveEquals(prefix, "local.")) {
        name.erase(0, dot + 1);
      }
    }
  }
  if (cfg_->variables == nullptr) {
    throw InternalFault("the algebrizer configuration has no variable container");
  }
  DRAVO_ASSIGN_OR_RETURN(values::SQLValue value, cfg_->variables->Get(name, scope, kind));
  return NewSQLVariableExpr(std::move(name), kind, scope, std::move(value));
}

Result<std::pair<PlanStagePtr, bool>> Algebrizer::TranslateSubqueryPlan(const p::Subquery& s) {
  AlgebrizerPtr sub = NewSubqueryExprAlgebrizer();
  // Every subquery written in an expression is derived; the desugarer's wrappers of
  // comparison operands are not.
  sub->isOperandWrapper = !s.IsDerived;
  if (sub->isOperandWrapper) sub->nestingLevel = nestingLevel;
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr plan, sub->TranslateSelectStatement(s.Select));
  return std::make_pair(std::move(plan), sub->correlated);
}

Result<ExprPtr> Algebrizer::TranslateSubqueryExpr(const p::Subquery& s) {
  DRAVO_ASSIGN_OR_RETURN(auto plan, TranslateSubqueryPlan(s));
  if (plan.first->Columns().size() != 1) return me::Defaultf(me::ErOperandColumns, int64_t{1});
  return ExprPtr(std::make_shared<SQLSubqueryExpr>(plan.second, false, std::move(plan.first)));
}

namespace {

// EXISTS asks only whether its subquery gives a row. A select list of bare stars (which
// can neither fail nor set anything, unlike expressions) becomes a constant, so the
// subquery's tables give only the columns its clauses read; without GROUP BY, HAVING
// and ORDER BY, which may name the list's columns, and over a real table (a star over
// DUAL is an error). Null when the subquery keeps its list.
std::shared_ptr<p::Subquery> WithConstantSelectList(const p::Subquery& s) {
  auto select = s.Select.As<p::Select>();
  if (select == nullptr || select->SelectExprs == nullptr || select->SelectExprs->size() == 0 ||
      select->From == nullptr || select->From->size() == 0 || select->GroupBy != nullptr ||
      select->Having != nullptr || select->OrderBy != nullptr) {
    return nullptr;
  }
  for (size_t i = 0; i < select->SelectExprs->size(); ++i) {
    auto star = (*select->SelectExprs)[i].As<p::StarExpr>();
    if (star == nullptr || star->TableName.IsSome() || star->DatabaseName.IsSome()) return nullptr;
  }
  for (size_t i = 0; i < select->From->size(); ++i) {
    if (DualTableName((*select->From)[i], false) != nullptr) return nullptr;
  }
  auto constant = std::make_shared<p::Select>(*select);
  constant->SelectExprs = std::make_shared<p::SelectExprs>(std::initializer_list<p::SelectExpr>{
      std::make_shared<p::NonStarExpr>(std::make_shared<p::NumVal>("1"), option::String("1"))});
  return std::make_shared<p::Subquery>(p::SelectStatement(constant), s.IsDerived);
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateExistsExpr(const p::ExistsExpr& e) {
  std::shared_ptr<p::Subquery> constant = WithConstantSelectList(*e.Subquery);
  DRAVO_ASSIGN_OR_RETURN(auto plan, TranslateSubqueryPlan(constant ? *constant : *e.Subquery));
  return ExprPtr(std::make_shared<SQLExistsExpr>(plan.second, std::move(plan.first)));
}

namespace {

// Whether `col` stands for an aggregate over a quotient (SUM(x / 7.5)) that a grouping
// below `plan` computes, in the plan's own stages (not those of a nested subquery).
bool AggregatesQuotient(const PlanStage& plan, const SQLColumnExpr& col) {
  if (!col.isAggregateReplacementColumn() || col.EvalType() != types::EvalDecimal128) return false;
  std::vector<const PlanStage*> todo = {&plan};
  while (!todo.empty()) {
    const PlanStage* s = todo.back();
    todo.pop_back();
    if (s->kind() == StageKind::kGroupBy) {
      for (const ProjectedColumn& pc : s->as<GroupByStage>().projectedColumns()) {
        if (pc.Column == nullptr || pc.Expr == nullptr || pc.Column->SelectID != col.selectID ||
            pc.Column->Name != col.columnName) {
          continue;
        }
        return !EveryExprNode(*pc.Expr, [](const SQLExpr& x) { return x.kind() != ExprKind::kDivide; });
      }
    }
    for (size_t i = 0; i < s->ChildCount(); ++i) {
      const Node* c = s->ChildAt(i).get();
      if (c != nullptr && c->IsPlanStage()) todo.push_back(static_cast<const PlanStage*>(c));
    }
  }
  return false;
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateSubqueryCmpExpr(const p::ComparisonExpr& n) {
  auto left = n.Left.As<p::Subquery>();
  if (left == nullptr) {
    throw InternalFault(
        fmt::format("expected parser.Subquery for left side of subquery cmp "
                    "expr, but got parser.{}",
                    p::NodeKindName(n.Left.kind())));
  }
  auto right = n.Right.As<p::Subquery>();
  if (right == nullptr) {
    throw InternalFault(
        fmt::format("expected parser.Subquery for right side of subquery cmp "
                    "expr, but got parser.{}",
                    p::NodeKindName(n.Right.kind())));
  }
  DRAVO_ASSIGN_OR_RETURN(auto lp, TranslateSubqueryPlan(*left));
  DRAVO_ASSIGN_OR_RETURN(auto rp, TranslateSubqueryPlan(*right));
  // A subquery with LIMIT 0 is planned as an empty stage; the comparison reads
  // projections, so it gets one over its columns.
  for (PlanStagePtr* plan : {&lp.first, &rp.first}) {
    if ((*plan)->AsProjectStage() == nullptr) {
      *plan = NewProjectStage(*plan, ColumnsToProjectedColumns((*plan)->Columns()));
    }
  }
  const ProjectStageBase* lproj = lp.first->AsProjectStage();
  if (lproj == nullptr) {
    throw InternalFault("expected ProjectStage for left PlanStage, got " + lp.first->TypeName());
  }
  const ProjectStageBase* rproj = rp.first->AsProjectStage();
  if (rproj == nullptr) {
    throw InternalFault("expected ProjectStage for right PlanStage, got " + rp.first->TypeName());
  }
  const size_t rcount = rproj->projectedColumns().size();
  if (rcount != lproj->projectedColumns().size()) {
    return me::Defaultf(me::ErOperandColumns, static_cast<int64_t>(rcount));
  }
  ExprKind kind;
  if (n.SubqueryOperator.empty()) {
    kind = ExprKind::kSubqueryCmp;
  } else if (n.SubqueryOperator == "all") {
    kind = ExprKind::kSubqueryAll;
  } else if (n.SubqueryOperator == "any") {
    kind = ExprKind::kSubqueryAny;
  } else {
    throw InternalFault("neither left nor right side of a subquery comparison expr was a subquery");
  }
  // The rows' quotients compare at their types' places, as a plain comparison's
  // operands, under ANY, ALL and IN too (not an equality of an IN list of several,
  // which MySQL compares whole): one computed in the row, and an aggregate over
  // quotients, as MySQL keeps it at its type's places. Another aggregate is left as
  // it is, one a keyed lookup may serve.
  const auto divides = [](const SQLExpr& e, const ProjectStageBase& proj) {
    return !EveryExprNode(e, [&](const SQLExpr& x) {
      return x.kind() != ExprKind::kDivide &&
             !(x.is<SQLColumnExpr>() && AggregatesQuotient(*proj.source(), x.as<SQLColumnExpr>()));
    });
  };
  ProjectedColumns lcols = lproj->projectedColumns(), rcols = rproj->projectedColumns();
  bool changed = false;
  for (size_t i = 0; i < rcount && n.Peers.As<p::ValTuple>() == nullptr; ++i) {
    if (!divides(*lcols[i].Expr, *lproj) && !divides(*rcols[i].Expr, *rproj)) continue;
    ExprPtr l = lcols[i].Expr, r = rcols[i].Expr;
    AtComparedPlaces(l, r, cfg_->sqlValueKind);
    changed = changed || l != lcols[i].Expr || r != rcols[i].Expr;
    lcols[i].Expr = std::move(l);
    rcols[i].Expr = std::move(r);
  }
  if (changed) {
    lp.first = lproj->WithProjectedColumns(lproj->source(), std::move(lcols));
    rp.first = rproj->WithProjectedColumns(rproj->source(), std::move(rcols));
  }
  return ExprPtr(NewSQLDoubleSubqueryExpr(kind, lp.second, std::move(lp.first), rp.second,
                                          std::move(rp.first), n.Operator));
}

Result<ExprPtr> Algebrizer::TranslatePossibleColumnRefExpr(const p::Expr& e) {
  auto num = e.As<p::NumVal>();
  if (num == nullptr) return TranslateExpr(e);
  const std::string text = p::String(*num);
  // Only an integer literal names a position; a decimal, a double or a hexadecimal
  // literal (GROUP BY 1e0, ORDER BY 1.5) is a constant, as in MySQL.
  if (text.find_first_not_of("-0123456789") != std::string::npos) return TranslateExpr(e);
  std::optional<int64_t> n = ParseWhole<int64_t>(text);
  if (!n) return me::Defaultf(me::ErBadFieldError, text, currentClause);
  if (*n < 0) return TranslateExpr(e);
  if (*n == 0 || static_cast<uint64_t>(*n) > projectedColumns.size()) {
    return me::Defaultf(me::ErBadFieldError, std::to_string(*n), currentClause);
  }
  if (currentClause == kGroupClause) {
    if (auto it = projectedColumnAggregateMap.find(*n); it != projectedColumnAggregateMap.end()) {
      return me::Defaultf(me::ErWrongGroupField, it->second->String());
    }
  }
  return projectedColumns[static_cast<size_t>(*n - 1)].Expr;
}

}  // namespace dravo::evaluator
