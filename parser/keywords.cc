/*
 * Holds the vocabulary as compile-time tables and answers lookups on them. tokens.def and
 * keywords.def are expanded through macros, so a token's name sits at its number minus the first
 * number, and a keyword's word and token share one index across two arrays. Static assertions
 * check the numbering and the order that the searches rely on, so a misplaced entry stops the
 * build. Keywords are found by scanning the range of one letter, while the smaller word sets share
 * one binary search.
 */
#include "parser/keywords.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "internal/numutil/ascii.h"

namespace dravo::parser {
namespace {

// Byte-order comparison of `a`, lower-cased, with the lower-case word `b`.
constexpr int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Only `a` is folded, so an upper-case letter in `b` could never match. Comparing as unsigned
    // char puts bytes above 127 after the ASCII letters even where char is signed.
    const auto ca = static_cast<unsigned char>(numutil::AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With the shared part equal, the shorter word sorts first: "Day" against "day_hour" agrees on 3
  // bytes, and 3 < 8 gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <std::size_t N>
constexpr bool StrictlyAscending(const std::array<std::string_view, N>& words) {
  // Equal neighbours fail too, so a duplicate is refused. An array declared longer than its list
  // ends in empty strings, which sort before the words and fail here as well.
  for (std::size_t i = 1; i < N; ++i) {
    if (CompareFolded(words[i - 1], words[i]) >= 0) return false;
  }
  return true;
}

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& words, std::string_view word) {
  // The arguments are swapped, "key > w" for "w < key", because CompareFolded lower-cases only its
  // first one. The result is merely the first entry not below the word: "day" lands on "day_hour",
  // so equality is tested afterwards.
  const auto it = std::lower_bound(
      words.begin(), words.end(), word,
      [](std::string_view w, std::string_view key) { return CompareFolded(key, w) > 0; });
  return it != words.end() && CompareFolded(word, *it) == 0;
}

constexpr std::array<std::string_view, kTokenCount> kTokenNames = {
#define DRAVO_SQL_TOKEN(id, name) name,
#include "parser/tokens.def"
#undef DRAVO_SQL_TOKEN
};
static_assert(TokenNumber(Token::END_OF_INPUT) == kFirstTokenNumber);
static_assert(TokenNumber(Token::EXCLAMATION) == kFirstTokenNumber + kTokenCount - 1);

constexpr std::array<std::string_view, 262> kKeywordWords = {
#define DRAVO_SQL_KEYWORD(word, token) word,
#include "parser/keywords.def"
#undef DRAVO_SQL_KEYWORD
};
// Has to expand the same list as kKeywordWords, since LookupKeyword returns the token at the index
// where it found the word.
constexpr std::array<Token, 262> kKeywordTokens = {
#define DRAVO_SQL_KEYWORD(word, token) Token::token,
#include "parser/keywords.def"
#undef DRAVO_SQL_KEYWORD
};
static_assert(StrictlyAscending(kKeywordWords), "keywords.def must be sorted");

constexpr std::size_t kLongestKeyword = [] {
  std::size_t n = 0;
  for (std::string_view w : kKeywordWords) n = std::max(n, w.size());
  return n;
}();

// kFirstOfLetter[c] is the index of the first keyword whose first letter is 'a' + c
// or later; every keyword begins with a lower-case letter.
constexpr std::array<std::size_t, 27> kFirstOfLetter = [] {
  // One pass is enough because the words are sorted: `i` never moves back. A letter without
  // keywords gets the same index as the next letter, hence an empty range, and slot 26 closes the
  // range of 'z'.
  std::array<std::size_t, 27> first{};
  std::size_t i = 0;
  for (std::size_t c = 0; c <= 26; ++c) {
    while (i < kKeywordWords.size() && static_cast<std::size_t>(kKeywordWords[i][0] - 'a') < c) {
      ++i;
    }
    first[c] = i;
  }
  return first;
}();
// Also fails if a word does not begin with 'a' to 'z': a smaller first byte wraps to a huge value,
// `i` stops there, and the end is not reached.
static_assert(kFirstOfLetter[26] == kKeywordWords.size());

// The keywords the grammar also takes where an identifier is expected, plus the
// word "number" (a numeric literal standing where a name is expected).
constexpr std::array<std::string_view, 106> kKeywordAsID = {
    "any",
    "auto_increment",
    "binlog",
    "bit",
    "blob",
    "bool",
    "btree",
    "channel",
    "charset",
    "code",
    "collation",
    "columns",
    "comment",
    "committed",
    "connection",
    "count",
    "date",
    "datetime",
    "day",
    "dbs",
    "decimal",
    "disable",
    "enable",
    "engine",
    "engines",
    "enum",
    "errors",
    "event",
    "events",
    "extended",
    "float",
    "format",
    "full",
    "function",
    "grants",
    "hash",
    "hosts",
    "hour",
    "indexes",
    "isolation",
    "json",
    "level",
    "local",
    "logs",
    "longtext",
    "master",
    "mediumblob",
    "mediumtext",
    "microsecond",
    "minute",
    "month",
    "mutex",
    "names",
    "nchar",
    "number",
    "objectid",
    "offset",
    "only",
    "open",
    "partitions",
    "plugins",
    "privileges",
    "processlist",
    "profile",
    "profiles",
    "proxy",
    "quarter",
    "query",
    "relaylog",
    "repeatable",
    "row",
    "second",
    "serial",
    "serializable",
    "signed",
    "slave",
    "smallint",
    "some",
    "sql_tsi_day",
    "sql_tsi_hour",
    "sql_tsi_minute",
    "sql_tsi_month",
    "sql_tsi_quarter",
    "sql_tsi_second",
    "sql_tsi_week",
    "sql_tsi_year",
    "status",
    "storage",
    "tables",
    "temporary",
    "time",
    "timestamp",
    "timestampadd",
    "timestampdiff",
    "tinyint",
    "transaction",
    "triggers",
    "uncommitted",
    "unknown",
    "user",
    "value",
    "variables",
    "view",
    "warnings",
    "week",
    "year",
};
static_assert(StrictlyAscending(kKeywordAsID));

constexpr std::array<std::string_view, 10> kAggregationFunctions = {
    "avg", "count",  "group_concat", "max",         "min",
    "std", "stddev", "stddev_pop",   "stddev_samp", "sum",
};
static_assert(StrictlyAscending(kAggregationFunctions));

constexpr std::array<std::string_view, 11> kComplexIntervals = {
    "day_hour",         "day_microsecond",    "day_minute",  "day_second",
    "hour_microsecond", "hour_minute",        "hour_second", "minute_microsecond",
    "minute_second",    "second_microsecond", "year_month",
};
static_assert(StrictlyAscending(kComplexIntervals));

}  // namespace

std::string_view TokenName(int token_number) {
  // Token 57346 gives index 2. kNumberingBase gives -1 and so "$unk".
  const int index = token_number - kFirstTokenNumber;
  if (index < 0 || index >= kTokenCount) return "$unk";
  return kTokenNames[static_cast<std::size_t>(index)];
}

std::optional<Token> LookupKeyword(std::string_view word) {
  // Every identifier is looked up, so the search is narrowed to the keywords with
  // the word's first letter and then to those of its length.
  if (word.empty() || word.size() > kLongestKeyword) return std::nullopt;
  const char first = numutil::AsciiLower(word[0]);
  if (first < 'a' || first > 'z') return std::nullopt;
  const auto letter = static_cast<std::size_t>(first - 'a');
  // The range is half-open and the lengths are compared first, so the bytes are looked at only for
  // candidates of equal length.
  for (std::size_t i = kFirstOfLetter[letter]; i < kFirstOfLetter[letter + 1]; ++i) {
    if (kKeywordWords[i].size() == word.size() && CompareFolded(word, kKeywordWords[i]) == 0) {
      return kKeywordTokens[i];
    }
  }
  return std::nullopt;
}

bool IsKeywordAsID(std::string_view word) { return Contains(kKeywordAsID, word); }

bool IsAggregationFunction(std::string_view name) { return Contains(kAggregationFunctions, name); }

bool IsComplexInterval(std::string_view unit) { return Contains(kComplexIntervals, unit); }

}  // namespace dravo::parser
