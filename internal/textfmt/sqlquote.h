// MySQL's quoting of names and texts in SQL that this system writes for clients to
// read back or replay (SHOW CREATE TABLE, and statements printed from a syntax tree):
// whatever a name or text holds, it stays one identifier or one string literal.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dravo::textfmt {

// `name` between backquotes with each backquote doubled: one identifier whatever the
// name holds.
std::string SQLQuotedIdentifier(std::string_view name);

// `text` as a string literal the way MySQL writes literals into its own DDL: between
// single quotes, each single quote doubled, and a backslash, NUL, line feed and
// carriage return as the escapes \\, \0, \n and \r. A server reads it back as `text`;
// one in NO_BACKSLASH_ESCAPES mode reads the escapes as written, but either way the
// literal ends only at its closing quote, since no quote in it is backslash-escaped.
std::string SQLStringLiteral(std::string_view text);

}  // namespace dravo::textfmt
