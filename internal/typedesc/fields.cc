#include "internal/typedesc/fields.h"

#include <cstdint>

namespace dravo::typedesc {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUTF8(std::string* out, uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Undoes the escapes of a double-quoted text (without its quotes); nullopt for
// a malformed escape.
std::optional<std::string> Unquote(std::string_view q) {
  std::string out;
  out.reserve(q.size());
  for (size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= q.size()) return std::nullopt;
    switch (q[i]) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case 'x':
      case 'u':
      case 'U': {
        size_t digits = q[i] == 'x' ? 2 : q[i] == 'u' ? 4 : 8;
        if (i + digits >= q.size()) return std::nullopt;
        uint32_t r = 0;
        for (size_t k = 1; k <= digits; ++k) {
          int h = HexValue(q[i + k]);
          if (h < 0) return std::nullopt;
          r = r * 16 + static_cast<uint32_t>(h);
        }
        const bool byte_escape = q[i] == 'x';
        i += digits;
        if (byte_escape) {
          out.push_back(static_cast<char>(r));
        } else {
          AppendUTF8(&out, r);
        }
        break;
      }
      default:
        if (q[i] >= '0' && q[i] <= '7') {
          if (i + 2 >= q.size()) return std::nullopt;
          uint32_t r = 0;
          for (size_t k = 0; k < 3; ++k) {
            char d = q[i + k];
            if (d < '0' || d > '7') return std::nullopt;
            r = r * 8 + static_cast<uint32_t>(d - '0');
          }
          if (r > 255) return std::nullopt;
          out.push_back(static_cast<char>(r));
          i += 2;
          break;
        }
        return std::nullopt;
    }
  }
  return out;
}

// Reads the next key:"value" entry at *pos, its value still quoted; false at
// the end or at a malformed entry.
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
  i += 2;
  size_t vstart = i;
  while (i < tag.size() && tag[i] != '"') {
    if (tag[i] == '\\') ++i;
    ++i;
  }
  if (i >= tag.size()) return false;
  *quoted = tag.substr(vstart, i - vstart);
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
    if (k == key) return Unquote(q);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> TagEntries(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  std::string_view k;
  std::string_view q;
  while (NextEntry(tag, &pos, &k, &q)) {
    auto v = Unquote(q);
    if (!v) break;
    out.emplace_back(std::string(k), std::move(*v));
  }
  return out;
}

}  // namespace dravo::typedesc
