#include "internal/typedesc/fields.h"

#include <cstdint>

#include "internal/textfmt/quote.h"

namespace dravo::typedesc {
namespace {

// Reads the next key:"value" entry at *pos, its value still quoted (quotes
// included); false at the end or at a malformed entry.
bool NextEntry(std::string_view tag, size_t* pos, std::string_view* key, std::string_view* quoted) {
  size_t i = *pos;
  while (i < tag.size() && tag[i] == ' ') ++i;
  if (i >= tag.size()) return false;
  size_t start = i;
  // A key is a run of printable characters other than blank, colon and quote.
  while (i < tag.size() && static_cast<unsigned char>(tag[i]) > ' ' && tag[i] != ':' &&
         tag[i] != '"' && tag[i] != 0x7f) {
    ++i;
  }
  if (i == start || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') return false;
  *key = tag.substr(start, i - start);
  i += 1;
  size_t vstart = i++;
  while (i < tag.size() && tag[i] != '"') {
    if (tag[i] == '\\') ++i;
    ++i;
  }
  if (i >= tag.size()) return false;
  *quoted = tag.substr(vstart, i + 1 - vstart);
  *pos = i + 1;
  return true;
}

}  // namespace

bool IsExportedName(std::string_view name) {
  return !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
}

std::optional<std::string> LookupTag(std::string_view tag, std::string_view key) {
  size_t pos = 0;
  std::string_view k;
  std::string_view q;
  while (NextEntry(tag, &pos, &k, &q)) {
    if (k == key) return textfmt::Unquote(q);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> TagEntries(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  std::string_view k;
  std::string_view q;
  while (NextEntry(tag, &pos, &k, &q)) {
    auto v = textfmt::Unquote(q);
    if (!v) break;
    out.emplace_back(std::string(k), std::move(*v));
  }
  return out;
}

}  // namespace dravo::typedesc
