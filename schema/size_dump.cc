/*
 * Formats each size line completely before passing it to stdio in one write; byte counts are
 * scaled to kilobytes on the way.
 */
#include "schema/size_dump.h"

#include <fmt/format.h>

#include <string>

#include "internal/textfmt/value.h"

namespace dravo::schema {

void WriteSizeLine(std::FILE* out, std::string_view prefix, std::string_view field,
                   double kilobytes) {
  std::string text = fmt::format("{}{} {} KB\n", prefix, field, textfmt::FormatValue(kilobytes));
  std::fwrite(text.data(), 1, text.size(), out);
}

void WriteSizeLineBytes(std::FILE* out, std::string_view prefix, std::string_view field,
                        uint64_t bytes) {
  // The division is done in double to keep fractions: 1536 bytes become 1.5 KB.
  WriteSizeLine(out, prefix, field, static_cast<double>(bytes) / 1024);
}

}  // namespace dravo::schema
