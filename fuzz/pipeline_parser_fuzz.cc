// The pipeline parser on arbitrary Extended JSON text: no crash, no sanitizer
// report, no fault; a parsed pipeline deparses, and its deparsed form reads back
// to a pipeline that deparses to the very same bytes and prints the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "dravoast/astprint/astprint.h"
#include "dravoast/parser/parser.h"

namespace {

using dravo::Result;
using dravo::dravoast::ast::PipelinePtr;
using dravo::dravoast::ast::RawValue;
namespace parser = dravo::dravoast::parser;
namespace astprint = dravo::dravoast::astprint;

bool SameBytes(const RawValue& a, const RawValue& b) {
  return a.Type == b.Type && a.Data.size() == b.Data.size() &&
         (a.Data.empty() || std::memcmp(a.Data.data(), b.Data.data(), a.Data.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly `size` bytes, so that any read past the end is caught.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::string_view text(copy.get(), size);

  Result<PipelinePtr> p = parser::ParsePipelineJSON(text);
  if (!p.ok()) return 0;
  Result<RawValue> written = parser::DeparsePipelineErr(**p);
  // Every stage the parser built can be written, except past the depth limit.
  if (!written.ok()) {
    if (!written.status().Is(dravo::dravoast::ast::TreeTooDeepError())) std::abort();
    return 0;
  }
  Result<PipelinePtr> again = parser::ParsePipeline(*written);
  if (!again.ok()) std::abort();
  Result<RawValue> rewritten = parser::DeparsePipelineErr(**again);
  if (!rewritten.ok() || !SameBytes(*written, *rewritten)) std::abort();

  Result<std::string> key = astprint::StringErr(*p);
  Result<std::string> key_again = astprint::StringErr(*again);
  if (key.ok() != key_again.ok() || (key.ok() && *key != *key_again)) std::abort();
  (void)astprint::ShellString(*p);
  return 0;
}
