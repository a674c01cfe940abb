// The entry from SQL text to syntax tree. Parse may run on any number of threads
// at once: each call has its own tokenizer and parser state, and the tables they
// read are immutable.
#pragma once

#include <string_view>

#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::parser {

// The syntax tree of one SQL statement, or the error of the first syntax error or
// refused construct: "unexpected NAME at position N near TEXT" for a syntax
// error, the refusal's own message with the same position suffix otherwise. A
// text that is one conditional comment ("/*!" five version characters, the
// statement, "*/") yields a ConditionallyExecutableComment holding the version
// code and the statement text; such a text without its closing "*/" is parsed as
// ordinary SQL, in which it is an unterminated comment.
// The error is a SyntaxError.
Result<Statement> Parse(std::string_view sql);

// The error of a text that does not parse: the message above, and the byte offset in
// the text given to Parse where the token the parser stopped at begins.
class SyntaxError final : public Error {
 public:
  SyntaxError(std::string message, std::size_t offset) : Error(std::move(message)), offset_(offset) {}
  std::size_t Offset() const { return offset_; }

 private:
  std::size_t offset_;
};

}  // namespace dravo::parser
