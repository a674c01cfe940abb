// The %q text form: a text in double quotes with backslash escapes, such that every
// byte of the original can be read back. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo::textfmt {

// `s` in double quotes. A double quote and a backslash get a backslash before them;
// \a \b \f \n \r \t \v stand for those controls; other controls below U+0020 and
// DEL become \xHH; each byte that is not part of valid UTF-8 becomes \xHH (lower-case
// hex); other non-printable runes become \uHHHH, or \UHHHHHHHH above U+FFFF.
// Printable runes (see IsPrint) are kept as they are, so the result is valid UTF-8.
std::string Quote(std::string_view s);

// Reads back a double-quoted text with Go's escapes (\a \b \f \n \r \t \v \\ \" \',
// \xHH and three-digit octal for bytes, \uHHHH and \UHHHHHHHH for runes), the
// inverse of Quote. nullopt when `quoted` is not exactly one such text: missing
// quotes, an unescaped quote or line feed inside, a malformed escape, or a rune
// escape naming a surrogate or a value above U+10FFFF.
std::optional<std::string> Unquote(std::string_view quoted);

// Appends Quote(s) to `out`.
void AppendQuote(std::string& out, std::string_view s);

// The rune in single quotes with the same escapes (a single quote is escaped in
// place of the double quote). An invalid rune is shown as U+FFFD.
std::string QuoteRune(char32_t r);

// Returns true iff r is printable: a letter, mark, number, punctuation or symbol of
// Unicode, or the ASCII space. Other spaces, controls, format characters, private
// use, surrogates and unassigned code points are not.
bool IsPrint(char32_t r);

}  // namespace dravo::textfmt
