// LIKE and REGEXP.

#include "evaluator/expr/pattern.h"

#include "evaluator/expr/leaves.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"
#include "internal/numutil/utf8.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

// The escape character of an escape text of at most one character (0: none).
std::optional<char32_t> EscapeChar(std::string_view text) {
  if (text.empty()) return char32_t{0};
  const numutil::DecodedRune r = numutil::DecodeRune(text);
  // If the first character does not fill the text, more follows. "ab" decodes one byte of two and
  // gives nullopt, while a single two-byte character fills its text and is accepted. Callers must
  // keep nullopt, an unusable escape, apart from 0, which means no escape at all.
  if (static_cast<size_t>(r.size) != text.size()) return std::nullopt;
  return static_cast<char32_t>(r.rune);
}

// A LIKE wildcard may stand for any character, a line feed included, so "s" is set in both cases
// to let a dot match one.
const char* LikeOptions(const SQLLikeExpr& l) { return l.caseSensitive ? "s" : "si"; }
// A REGEXP's dot matches no line feed and its anchors hold at the text's ends, as the
// database's defaults are; only the case is chosen.
const char* RegexOptions(const SQLRegexExpr& r) { return r.caseSensitive ? "" : "i"; }

// {path: {$regex: pattern, $options: options}} on the field of e, or null.
ast::ExprPtr RegexFilter(const SQLExpr& e, PushdownTranslator& t, std::string_view pattern,
                         std::string_view options) {
  // A filter needs a plain field path as its key. An operand that has no field reference, or whose
  // reference has no such name, gives null, and the callers then hand the whole expression back.
  auto [ref, found] = t.getFieldRef(e);
  if (!found || ref == nullptr) return nullptr;
  auto [path, ok] = astutil::GetRefName(ref);
  if (!ok) return nullptr;
  return ast::NewDocument(
      {ast::NewDocumentElement(std::move(path), astutil::WrapInRegex(pattern, options))});
}

// The result is all or nothing: either a filter without a remainder, or no filter and e itself to
// be evaluated in memory. No case here returns an error.
Result<MatchTranslation> LikeMatch(const ExprPtr& e, PushdownTranslator& t) {
  const auto& l = e->as<SQLLikeExpr>();
  const SQLExpr& left = l.Child(0);
  // "$regex" tests text, not ObjectId values, so a LIKE on such a column is left to memory.
  if (left.is<SQLColumnExpr>() &&
      left.as<SQLColumnExpr>().columnType.DravoType == "bson.ObjectId") {
    return MatchTranslation{nullptr, e};
  }
  // LiteralValue gives null for an operand that is not a literal. Pattern and escape must both be
  // known now, because the regular expression is written during translation.
  const values::SQLValue* pattern = LiteralValue(l.Child(1));
  const values::SQLValue* escape = LiteralValue(l.Child(2));
  if (pattern == nullptr || pattern->IsNull() || escape == nullptr)
    return MatchTranslation{nullptr, e};
  const std::optional<char32_t> esc = EscapeChar(escape->SQLVarchar().TextVal());
  if (!esc) return MatchTranslation{nullptr, e};
  ast::ExprPtr filter =
      RegexFilter(left, t, ConvertSQLValueToPattern(*pattern, *esc), LikeOptions(l));
  if (filter == nullptr) return MatchTranslation{nullptr, e};
  // The filter needs no null test of its own: "$regex" does not match a null or missing field,
  // just as NULL LIKE a pattern is not true. LikeLanguage has to return the NULL itself and so
  // tests for it.
  return MatchTranslation{std::move(filter), nullptr};
}

Translation LikeFailure(const char* reason) {
  return {nullptr, newPushdownFailure("SQLLikeExpr", reason)};
}

ast::ExprPtr RegexMatch(ast::ExprPtr input, ast::ExprPtr regex, std::string_view options) {
  return ast::NewFunction(
      "$regexMatch",
      ast::NewDocument({ast::NewDocumentElement("input", std::move(input)),
                        ast::NewDocumentElement("regex", std::move(regex)),
                        ast::NewDocumentElement("options", astutil::StringValue(options))}));
}

// test over $$input bound to x, or null when x is null or missing.
ast::ExprPtr NullUnlessInput(const ast::ExprPtr& x, const ast::ExprPtr& test) {
  // The test must refer to its operand as $$input, the name bound here. The binding lets the null
  // check and the test share one operand expression instead of each repeating it.
  const ast::ExprPtr input = ast::NewVariableRef("input");
  return astutil::WrapInLet("input", x,
                            astutil::WrapInNullCheckedCond(astutil::NullLiteral(), test, {input}));
}

Translation LikeLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& l = e.as<SQLLikeExpr>();
  // The operands come before the version check, so an operand's own failure is the one reported,
  // even for an old database. RegexLanguage checks in the other order.
  ArgsTranslation args = t.translateArgs(l);
  if (args.failure != nullptr) return {nullptr, args.failure};
  if (!t.versionAtLeast(4, 1, 11)) {
    return LikeFailure(
        "cannot translate LIKE expressions to the aggregation language for DravoDB < 4.1.11");
  }
  const values::SQLValue* escape = LiteralValue(l.Child(2));
  if (escape == nullptr) {
    return LikeFailure(
        "cannot translate LIKE expressions to the aggregation language with columns for escape "
        "characters");
  }
  const values::SQLValue escape_text = escape->SQLVarchar();
  if (escape_text.TextVal().size() > 1) {
    return LikeFailure(
        "cannot translate LIKE expressions to the aggregation language with escape strings "
        "longer than 1 character");
  }
  // The LIKE pattern is rewritten as a regular expression here, not in the database, so a pattern
  // read from a column has no text to convert yet.
  const values::SQLValue* pattern = LiteralValue(l.Child(1));
  if (pattern == nullptr) {
    return LikeFailure(
        "Cannot translate LIKE expressions to the aggregation language with columns of patterns "
        "yet.");
  }
  // SQL's LIKE is NULL for a NULL pattern or tested value, where "$regexMatch" would
  // say false.
  if (pattern->IsNull()) return {astutil::NullLiteral(), nullptr};
  // At most one byte is left after the length check. The cast keeps a byte above 127 from being
  // sign-extended where char is signed: 0xE9 would otherwise become 0xFFFFFFE9.
  const char32_t esc =
      escape_text.TextVal().empty() ? 0 : static_cast<unsigned char>(escape_text.TextVal()[0]);
  // The boolean itself, as every comparison gives: IS TRUE, IS FALSE and = TRUE test
  // a boolean expression's value against the booleans, and arithmetic converts it.
  const ast::ExprPtr input = ast::NewVariableRef("input");
  // Only the first translated operand is used below; the pattern comes from the literal in its
  // converted form.
  const ast::ExprPtr test = RegexMatch(
      input, astutil::StringValue(ConvertSQLValueToPattern(*pattern, esc)), LikeOptions(l));
  return {NullUnlessInput(args.args[0], test), nullptr};
}

// POSIX extended syntax, leftmost-longest: the REGEXP's own compilation decides.
bool CompilesAsPosix(const values::SQLValue& pattern) {
  // The empty text merely gives the pattern something to run on. Whether it matches is ignored;
  // only a failure to compile counts.
  return EvaluateRegex(pattern.Kind(), values::NewSQLVarchar(pattern.Kind(), ""), pattern).ok();
}

Result<MatchTranslation> RegexMatchFilter(const ExprPtr& e, PushdownTranslator& t) {
  const SQLExpr& operand = e->Child(0);
  const values::SQLValue* pattern = LiteralValue(e->Child(1));
  // A pattern that does not compile is not sent to the database, whose own syntax might accept it;
  // the expression goes back whole.
  if (pattern == nullptr || pattern->Type() != values::ValueType::kVarchar ||
      !CompilesAsPosix(*pattern)) {
    return MatchTranslation{nullptr, e};
  }
  // The pattern's text goes in unchanged, since it already is a regular expression, unlike a LIKE
  // pattern.
  ast::ExprPtr filter = RegexFilter(operand, t, pattern->TextVal(), RegexOptions(e->as<SQLRegexExpr>()));
  if (filter == nullptr) return MatchTranslation{nullptr, e};
  return MatchTranslation{std::move(filter), nullptr};
}

Translation RegexLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (!t.versionAtLeast(4, 1, 11)) {
    return {nullptr, newPushdownFailure("SQLRegexExpr",
                                        "cannot translate REGEXP expressions to the aggregation "
                                        "language for DravoDB < 4.1.11")};
  }
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  const ast::ExprPtr input = ast::NewVariableRef("input");
  const ast::ExprPtr pattern = ast::NewVariableRef("pattern");
  // Both operands are bound and checked, so a NULL on either side gives NULL. The pattern may come
  // from a column, because it needs no conversion during translation.
  return {
      ast::NewLet({ast::NewLetVariable("input", args.args[0]),
                   ast::NewLetVariable("pattern", args.args[1])},
                  astutil::WrapInNullCheckedCond(
                      astutil::NullLiteral(), RegexMatch(input, pattern, RegexOptions(e.as<SQLRegexExpr>())),
                      {input, pattern})),
      nullptr};
}

}  // namespace

// The translation functions are local to this file and are reached only through this registration,
// so it has to run before a LIKE or REGEXP is translated. In each entry the aggregation form comes
// first and the match form last.
void InstallPatternTranslations() {
  using translate_internal::SetNodeTranslation;
  SetNodeTranslation(ExprKind::kLike, NodeTranslation{LikeLanguage, nullptr, LikeMatch});
  SetNodeTranslation(ExprKind::kRegex, NodeTranslation{RegexLanguage, nullptr, RegexMatchFilter});
}

}  // namespace dravo::evaluator
