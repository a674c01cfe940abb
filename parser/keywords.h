// The vocabulary of the SQL dialect: token numbers and the names syntax errors
// print for them, the keyword table, the keywords that may also stand as
// identifiers, the aggregation function names and the compound interval units.
// Thread-safe: every table is an immutable constant.
#pragma once

#include <optional>
#include <string_view>

namespace dravo::parser {

// The terminals of the grammar. Numbers are consecutive from 57344 (END_OF_INPUT,
// printed "$end") to 57635 (EXCLAMATION); they are what Tokenizer::Scan returns.
enum class Token : int {
  kNumberingBase = 57343,  // not a token: the numbering starts right after it
#define DRAVO_SQL_TOKEN(id, name) id,
#include "parser/tokens.def"
#undef DRAVO_SQL_TOKEN
};

inline constexpr int kFirstTokenNumber = 57344;
inline constexpr int kTokenCount = 292;

constexpr int TokenNumber(Token t) { return static_cast<int>(t); }

// The name syntax errors print for a token number ("$end", "LEX_ERROR", "ID", ...).
// Numbers outside the token range give "$unk".
std::string_view TokenName(int token_number);

// The token of a keyword, compared ASCII case-insensitively; nullopt for a word that
// is no keyword.
std::optional<Token> LookupKeyword(std::string_view word);

// Returns true iff `word` (ASCII case-insensitive) is a keyword that the grammar
// also accepts as an identifier, or the word "number". The printer back-quotes a
// name that is a keyword but not one of these.
bool IsKeywordAsID(std::string_view word);

// Returns true iff `name` (ASCII case-insensitive) names an aggregation function.
bool IsAggregationFunction(std::string_view name);

// Returns true iff `unit` (ASCII case-insensitive) is a compound interval unit
// ("day_hour", "year_month", ...).
bool IsComplexInterval(std::string_view unit);

}  // namespace dravo::parser
