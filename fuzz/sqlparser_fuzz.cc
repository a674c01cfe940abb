// The SQL parser on arbitrary text: no crash, no sanitizer report, and either a
// statement or one error that names a position; a parsed statement prints.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "internal/concurrency/statement_stack.h"
#include "parser/ast.h"
#include "parser/ast_print.h"
#include "parser/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly `size` bytes, so that any read past the end is caught.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::string_view sql(copy.get(), size);

  // On a statement stack, as the server runs statements.
  const dravo::Status ran = dravo::RunOnStatementStack([sql] {
    dravo::Result<dravo::parser::Statement> r = dravo::parser::Parse(sql);
    if (!r.ok()) {
      if (r.status().ToString().find(" at position ") == std::string::npos) std::abort();
      return;
    }
    if (!*r) std::abort();
    (void)dravo::parser::String(**r);
  });
  if (!ran.ok()) std::abort();
  return 0;
}
