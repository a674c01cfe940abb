/*
 * Turns the field declarations of a record type into a table of YAML keys, follows a table path to
 * a field's storage, and puts map keys in writing order. cachedTypeFields answers from a shared
 * map and calls typeFields on a miss. typeFields walks embedded records one depth at a time, reads
 * tags with parseTag, isValidTag and tagOptions, then sorts by name so that dominantField can
 * settle clashing keys. The index kept in an entry is the path that fieldByIndex and
 * fieldByIndexAlloc take later. stringValues stands apart and uses no table.
 */
#include "tarnyaml/tags.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>

#include "internal/numutil/utf8.h"
#include "unicode/uchar.h"

namespace dravo::tarnyaml {

// Both parts are views into the tag, so its text must outlive them. Without a comma the whole tag
// is the name; ",flow" gives an empty name and the option "flow".
std::pair<std::string_view, std::string_view> parseTag(std::string_view tag) {
  size_t comma = tag.find(',');
  if (comma == std::string_view::npos) return {tag, {}};
  return {tag.substr(0, comma), tag.substr(comma + 1)};
}

bool tagOptions::Contains(std::string_view name) const {
  std::string_view s = options_;
  // Without this check an empty list would count as one empty option and match an empty name.
  if (s.empty()) return false;
  for (;;) {
    size_t comma = s.find(',');
    // At the last option comma is npos and substr takes the rest. Nothing is trimmed, so "d,
    // omitempty" holds " omitempty", which does not match.
    std::string_view opt = s.substr(0, comma);
    if (opt == name) return true;
    if (comma == std::string_view::npos) return false;
    s.remove_prefix(comma + 1);
  }
}

bool isValidTag(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kAllowed = "!#$%&()*+-./:<=>?@[]^_{|}~ ";
  while (!name.empty()) {
    numutil::DecodedRune r = numutil::DecodeRune(name);
    // Size 1 marks a malformed byte. A properly encoded error rune is longer and gets past this
    // check, but is no letter or digit and fails below.
    if (r.rune == numutil::kRuneError && r.size == 1) return false;
    name.remove_prefix(static_cast<size_t>(r.size));
    // The range check must come before the cast: U+2023 cut down to a char would be 0x23, '#', and
    // pass as allowed.
    if (r.rune < 0x80 && kAllowed.find(static_cast<char>(r.rune)) != std::string_view::npos) {
      continue;
    }
    if (!u_isalpha(static_cast<UChar32>(r.rune)) && !u_isdigit(static_cast<UChar32>(r.rune))) {
      return false;
    }
  }
  return true;
}

namespace {

// Compares paths position by position, a prefix first: {0, 4}, {1}, {1, 0}, {2}. This is
// declaration order, with embedded fields in the place of their record.
bool ByIndexLess(const field& a, const field& b) {
  for (size_t i = 0; i < a.index.size() && i < b.index.size(); i++) {
    if (a.index[i] != b.index[i]) return a.index[i] < b.index[i];
  }
  return a.index.size() < b.index.size();
}

// dominantField relies on this order: within one name, shallower entries come first. The index
// comparison at the end makes the order of the remaining ties definite.
bool ByNameLess(const field& a, const field& b) {
  if (a.name != b.name) return a.name < b.name;
  if (a.index.size() != b.index.size()) return a.index.size() < b.index.size();
  if (a.tag != b.tag) return a.tag;
  return ByIndexLess(a, b);
}

// The entry that keeps a key shared by several entries (sorted by name), or
// nullptr when none does.
const field* dominantField(const field* begin, const field* end) {
  // The range must not be empty. Its first entry has the smallest depth, so the loop can stop at
  // the first deeper one.
  size_t depth = begin->index.size();
  const field* tagged = nullptr;
  const field* untagged = nullptr;
  int tagged_count = 0, untagged_count = 0;
  for (const field* f = begin; f != end; ++f) {
    if (f->index.size() > depth) break;  // deeper entries lose
    if (f->tag) {
      tagged_count++;
      tagged = f;
    } else {
      untagged_count++;
      untagged = f;
    }
  }
  // One tagged entry beats any number of untagged ones at its depth. Two tagged ones cancel out,
  // and no untagged or deeper entry takes the key instead.
  if (tagged_count > 0) return tagged_count == 1 ? tagged : nullptr;
  return untagged_count == 1 ? untagged : nullptr;
}

// Removes one pointer level only, so an embedded pointer to a pointer is not taken for a record.
const Type* Unpointer(const Type* t) {
  if (t->kind() == TypeKind::kPtr) return t->elem();
  return t;
}

Status NotARecord(const Type* type) {
  return NewError("cannot list the fields of " + type->name() + ": it is not a record");
}

}  // namespace

Result<FieldTable> typeFields(const Type* type) {
  if (type->kind() != TypeKind::kStruct) return NotARecord(type);
  struct Item {
    const Type* type;
    std::vector<int> index;
  };
  std::vector<Item> current;
  std::vector<Item> next = {{type, {}}};
  std::map<const Type*, int> count, next_count;
  std::set<const Type*> visited;
  FieldTable fields;

  // One round per depth: items in round n have paths of n positions, counting from zero, and their
  // fields get n + 1.
  while (!next.empty()) {
    current = std::move(next);
    next.clear();
    count = std::move(next_count);
    next_count.clear();
    for (const Item& item : current) {
      // A type already expanded, at a shallower depth or as its own ancestor, is not expanded
      // again. This ends the walk for records that embed themselves.
      if (!visited.insert(item.type).second) continue;
      const auto& decls = item.type->fields();
      for (size_t i = 0; i < decls.size(); i++) {
        const FieldInfo& sf = decls[i];
        if (!sf.exported) continue;
        std::string_view tag = sf.Tag("yaml");
        // Only the bare "-" drops a field; "-,flow" goes on and yields the key "-".
        if (tag == "-") continue;
        auto [name, opts] = parseTag(tag);
        // An unusable name falls back to the declared one, while the options after the comma still
        // apply.
        if (!isValidTag(name)) name = {};
        std::vector<int> index = item.index;
        index.push_back(static_cast<int>(i));
        const Type* ft = Unpointer(sf.type());
        // An embedded record is opened up only when it has no usable key name; with one it becomes
        // a single entry like any other field.
        if (!name.empty() || !sf.embedded || ft->kind() != TypeKind::kStruct) {
          field f;
          f.tag = !name.empty();
          f.name = name.empty() ? sf.name : std::string(name);
          f.index = std::move(index);
          f.typ = ft;
          tagOptions options(opts);
          f.omitEmpty = options.Contains("omitempty");
          f.flow = options.Contains("flow");
          fields.push_back(f);
          // A record met twice at this depth: both copies of its fields lose.
          if (count[item.type] > 1) fields.push_back(fields.back());
          continue;
        }
        // Queued once however often it occurs at this depth; the number of occurrences moves into
        // count for the next round, where it doubles the fields so that they cancel out.
        if (++next_count[ft] == 1) {
          next.push_back({ft, std::move(index)});
        }
      }
    }
  }

  // Brings entries with equal keys together, which the grouping loop below needs.
  std::sort(fields.begin(), fields.end(), ByNameLess);
  FieldTable out;
  for (size_t i = 0; i < fields.size();) {
    size_t j = i + 1;
    while (j < fields.size() && fields[j].name == fields[i].name) j++;
    if (j - i == 1) {
      out.push_back(fields[i]);
    } else if (const field* d = dominantField(&fields[i], &fields[i] + (j - i))) {
      out.push_back(*d);
    }
    i = j;
  }
  // Back from name order to declaration order.
  std::sort(out.begin(), out.end(), ByIndexLess);
  return out;
}

Result<std::shared_ptr<const FieldTable>> cachedTypeFields(const Type* type) {
  // Allocated and never freed, so both stay usable while static objects are being destroyed.
  static std::shared_mutex* mu = new std::shared_mutex;
  static auto* cache = new std::unordered_map<const Type*, std::shared_ptr<const FieldTable>>;
  {
    std::shared_lock lock(*mu);
    auto it = cache->find(type);
    if (it != cache->end()) return it->second;
  }
  // Built with no lock held, and a failure returns before anything is stored. Two threads may
  // build the same table; the later store replaces the earlier, whose holders keep it alive
  // through their shared_ptr.
  DRAVO_ASSIGN_OR_RETURN(FieldTable table, typeFields(type));
  auto shared = std::make_shared<const FieldTable>(std::move(table));
  std::unique_lock lock(*mu);
  (*cache)[type] = shared;
  return shared;
}

std::pair<const Type*, const void*> fieldByIndex(const Type* record, const void* value,
                                                 const std::vector<int>& path) {
  const Type* t = record;
  const void* v = value;
  for (int i : path) {
    // Pointers are followed only before a further step, so a pointer field at the end of the path
    // comes back as the pointer itself, even when null.
    if (t->kind() == TypeKind::kPtr) {
      auto* p = t;
      if (p->IsNil(v)) return {nullptr, nullptr};
      v = p->Deref(v);
      t = p->elem();
    }
    const FieldInfo& d = t->fields()[static_cast<size_t>(i)];
    v = d.access(const_cast<void*>(v));
    t = d.type();
  }
  return {t, v};
}

Result<std::pair<const Type*, void*>> fieldByIndexAlloc(const Type* record, void* value,
                                                        const std::vector<int>& path) {
  const Type* t = record;
  void* v = value;
  for (int i : path) {
    if (t->kind() == TypeKind::kPtr) {
      auto* p = t;
      // If a later step fails, pointers already set by earlier ones stay set.
      void* next = p->IsNil(v) ? p->SetNew(v) : p->Deref(v);
      if (next == nullptr) {
        return NewError("cannot allocate a value through " + p->name());
      }
      v = next;
      t = p->elem();
    }
    const FieldInfo& d = t->fields()[static_cast<size_t>(i)];
    v = d.access(v);
    t = d.type();
  }
  return std::pair<const Type*, void*>{t, v};
}

namespace {

// Unwraps dynamic values and non-null pointers; a null dynamic value gives
// no value at all.
KeyRef getElem(KeyRef k) {
  for (;;) {
    if (k.type == nullptr) return k;
    if (k.type->kind() == TypeKind::kInterface) {
      auto [t, v] = k.type->AnyHeld(k.value);
      // A null dynamic value leaves a null type here, which ends the loop on the next turn and
      // ranks first.
      k = {t, v, k.entry};
      continue;
    }
    if (k.type->kind() == TypeKind::kPtr) {
      auto* p = k.type;
      if (p->IsNil(k.value)) return k;
      k = {p->elem(), p->Deref(k.value), k.entry};
      continue;
    }
    return k;
  }
}

// The rank comes from the kind alone, so an int8 of 7 (rank 2) sorts before an int64 of 3 (rank
// 5).
int KindRank(const KeyRef& k) {
  if (k.type == nullptr) return 0;
  switch (k.type->kind()) {
    case TypeKind::kBool:
      return 1;
    case TypeKind::kInt8:
      return 2;
    case TypeKind::kInt16:
      return 3;
    case TypeKind::kInt32:
      return 4;
    case TypeKind::kInt64:
      return 5;
    case TypeKind::kUint8:
      return 6;
    case TypeKind::kUint16:
      return 7;
    case TypeKind::kUint32:
      return 8;
    case TypeKind::kUint64:
      return 9;
    case TypeKind::kFloat32:
      return 10;
    case TypeKind::kFloat64:
      return 11;
    case TypeKind::kComplex64:
      return 12;
    case TypeKind::kComplex128:
      return 13;
    case TypeKind::kArray:
      return 14;
    case TypeKind::kPtr:
      return 15;  // a null one
    case TypeKind::kString:
      return 16;
    case TypeKind::kStruct:
      return 17;
    default:
      return 18;
  }
}

}  // namespace

void stringValues(std::vector<KeyRef>* keys) {
  struct Ranked {
    KeyRef original;
    KeyRef elem;
    int rank;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(keys->size());
  for (const KeyRef& k : *keys) {
    KeyRef e = getElem(k);
    ranked.push_back({k, e, KindRank(e)});
  }
  // Stability matters: keys of equal rank other than texts compare as equal and keep their
  // incoming order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank || a.rank != 16) return a.rank < b.rank;
    auto* ta = a.elem.type;
    auto* tb = b.elem.type;
    return ta->GetString(a.elem.value) < tb->GetString(b.elem.value);
  });
  // The caller gets its own references back, not the unwrapped ones.
  for (size_t i = 0; i < ranked.size(); i++) (*keys)[i] = ranked[i].original;
}

}  // namespace dravo::tarnyaml
