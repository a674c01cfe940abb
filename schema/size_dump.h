// The line format of the schema's size diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace dravo::schema {

// Writes "<prefix><field> <kilobytes> KB\n" to `out`, the size in the
// shortest text that reads back exactly.
void WriteSizeLine(std::FILE* out, std::string_view prefix, std::string_view field,
                   double kilobytes);
// The same for a size in bytes.
void WriteSizeLineBytes(std::FILE* out, std::string_view prefix, std::string_view field,
                        uint64_t bytes);

}  // namespace dravo::schema
