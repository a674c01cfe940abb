/*
 * Trims the text, returns a whole-text conditional comment unparsed, and otherwise runs the
 * grammar over a tokenizer, turning failures into a SyntaxError.
 */
#include "parser/parse.h"

#include <memory>
#include <string>

#include "parser/grammar_support.h"
#include "parser/sql_grammar.h"
#include "parser/tokenizer.h"

namespace dravo::parser {
namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// "/*!", five version characters, at least nothing, "*/".
constexpr std::size_t kConditionalPrefix = 3;
constexpr std::size_t kVersionCodeLength = 5;
// Ten bytes, so the body length computed in Parse cannot fall below zero.
constexpr std::size_t kConditionalMinLength = kConditionalPrefix + kVersionCodeLength + 2;

bool IsConditionalComment(std::string_view s) {
  return s.size() >= kConditionalMinLength && s.substr(0, kConditionalPrefix) == "/*!" &&
         s.substr(s.size() - 2) == "*/";
}

}  // namespace

Result<Statement> Parse(std::string_view sql) {
  const char* const given = sql.data();
  sql = Trim(sql);
  // Bytes trimmed in front are added back to the error offset, which then refers to the caller's
  // text: 2 + 9 = 11 for "  select * fromm t".
  const auto leading = static_cast<std::size_t>(sql.data() - given);
  if (IsConditionalComment(sql)) {
    const std::size_t body = kConditionalPrefix + kVersionCodeLength;
    return Statement(std::make_shared<ConditionallyExecutableComment>(
        std::string(sql.substr(kConditionalPrefix, kVersionCodeLength)),
        std::string(sql.substr(body, sql.size() - body - 2))));
  }

  Tokenizer tokenizer(sql);
  grammar::ParseContext ctx(tokenizer);
  grammar::SqlParser parser(ctx);
  int result;
  try {
    result = parser.parse();
  } catch (const grammar::NestingLimitExceeded&) {
    // The message has to be recorded before last_error() is read below, so that the nesting limit
    // is reported as a syntax error is.
    tokenizer.Error(TreeTooDeepMessage());
    result = 1;
  }
  // The text is what SQL clients get inside MySQL error 1064.
  if (result != 0) {
    return MakeError<SyntaxError>(tokenizer.last_error(), leading + tokenizer.error_offset());
  }
  // parse_tree is a member of the local context, so it would not be moved out implicitly.
  return std::move(ctx.parse_tree);
}

}  // namespace dravo::parser
