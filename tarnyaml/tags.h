// Record field tables: which fields of a record type take part in YAML,
// under which key, with which options and in which order; built once per
// type from its field declarations and YAML key tags, kept in a process-wide
// cache. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/status/status.h"
#include "tarnyaml/typedesc.h"

namespace dravo::tarnyaml {

struct field {
  std::string name;           // the key under which the field is read and written
  bool tag = false;           // the key came from the field's key tag
  std::vector<int> index;     // field positions from the record down to the field
  const Type* typ = nullptr;  // the declared type, or what a plain pointer points to
  bool omitEmpty = false;
  bool flow = false;
};

using FieldTable = std::vector<field>;

// The table of a record type, from the cache; built and stored on first use.
// An error for a type that is not a record.
Result<std::shared_ptr<const FieldTable>> cachedTypeFields(const Type* type);
// The table, built without the cache.
Result<FieldTable> typeFields(const Type* type);

// The key name (before the first comma) and the options (after it).
std::pair<std::string_view, std::string_view> parseTag(std::string_view tag);

// The comma-separated options of a key tag.
class tagOptions {
 public:
  explicit tagOptions(std::string_view options) : options_(options) {}
  // True iff one option equals `name` exactly.
  bool Contains(std::string_view name) const;

 private:
  std::string_view options_;
};

// True iff `name` may be used as a key.
bool isValidTag(std::string_view name);

// The address and type of the field at `path` from a record, or {nullptr,
// nullptr} when a null pointer lies on the way.
std::pair<const Type*, const void*> fieldByIndex(const Type* record, const void* value,
                                                 const std::vector<int>& path);
// The same for writing: null pointers on the way get new zero values. An
// error when one cannot (a raw pointer).
Result<std::pair<const Type*, void*>> fieldByIndexAlloc(const Type* record, void* value,
                                                        const std::vector<int>& path);

// Orders map keys for writing: texts byte-wise, other keys by kind only.
struct KeyRef {
  const Type* type;
  const void* value;
  const void* entry = nullptr;  // carried along: the map entry of the key
};
void stringValues(std::vector<KeyRef>* keys);

}  // namespace dravo::tarnyaml
