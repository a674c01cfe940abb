// The one table of configuration settings: for every section and setting of
// Config, in declared order, its dotted key, its kind, how it may be shown, and
// where it lives in the record. The file reader, the options log line, the
// command line, the write-mode checks and the messages all go through it, so a
// setting is declared exactly once. The table is immutable; any thread may read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/config/config.h"

namespace dravo::config {

enum class SettingKind { kSection, kBool, kInt, kUint, kText, kTextList };

// How a value may be shown in the options line and in messages.
enum class Exposure {
  kPlain,
  kProtected,  // a secret: always shown as "<protected>"
  kURI,        // a connection string: shown with its password masked
};

// A place in a Config record; monostate for a section.
using SettingRef = std::variant<std::monostate, bool*, int64_t*, uint64_t*, std::string*,
                                std::vector<std::string>*>;

struct Setting {
  std::string_view key;  // dotted: "net.ssl.mode"
  SettingKind kind;
  Exposure exposure;
  SettingRef (*ref)(Config&);

  // The last part of the key, as written in the file ("mode").
  std::string_view name() const;
  // The dotted key of the enclosing section, empty at the top level.
  std::string_view parent() const;
  bool masked() const { return exposure != Exposure::kPlain; }
};

// Every section and setting, sections before their contents, in declared order.
std::span<const Setting> Settings();
// The entry of a dotted key, or nullptr.
const Setting* FindSetting(std::string_view key);

// Returns true iff the setting (not a section) holds equal values in `a` and `b`.
bool SameValue(const Setting& setting, const Config& a, const Config& b);

// The shown form of a text under an exposure: itself, "<protected>", or a
// connection string whose password reads "<protected>".
std::string ShownText(Exposure exposure, const std::string& text);

// The key joined under its parent ("net" and "port" give "net.port"; the key alone at
// the top level).
std::string JoinKeys(std::string_view parent, std::string_view key);

}  // namespace dravo::config
