// The pipeline parser on arbitrary Extended JSON text: no crash, no sanitizer
// report, no fault. A pipeline that parses and deparses reaches its canonical
// form after one more read: reading and writing that form again gives the very
// same bytes and the same printed texts. (The first writing may still change
// bytes: texts that are not UTF-8 come back with replacement characters.)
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
  // Some filters read but have no written form ($not over a conjunction, over
  // $exists or over an unmodelled operator); those are errors, never faults.
  if (!written.ok()) return 0;
  Result<PipelinePtr> again = parser::ParsePipeline(*written);
  if (!again.ok()) std::abort();
  Result<RawValue> canonical = parser::DeparsePipelineErr(**again);
  if (!canonical.ok()) std::abort();
  Result<PipelinePtr> once_more = parser::ParsePipeline(*canonical);
  if (!once_more.ok()) std::abort();
  Result<RawValue> canonical_again = parser::DeparsePipelineErr(**once_more);
  if (!canonical_again.ok() || !SameBytes(*canonical, *canonical_again)) std::abort();

  Result<std::string> key = astprint::StringErr(*again);
  Result<std::string> key_again = astprint::StringErr(*once_more);
  if (key.ok() != key_again.ok() || (key.ok() && *key != *key_again)) std::abort();
  (void)astprint::ShellString(*p);
  return 0;
}
