#include "evaluator/expr/equality_keys.h"

#include <functional>

#include "internal/memdebug/allocation.h"

namespace dravo::evaluator {

bool EqualityKeyMaker::Add(size_t i, const values::SQLValue& v, bool holding,
                           const collation::Collation& c) {
  if (v.IsNull()) {
    null_ = true;
    return true;
  }
  KeyClass& k = classes_[i];
  const values::SortKeyClass cls = values::ClassOf(v);
  if (k.cls == values::SortKeyClass::kNone && holding) {
    k.cls = cls;
    k.kind = v.Kind();
  } else if (k.cls != values::SortKeyClass::kNone && (k.cls != cls || k.kind != v.Kind())) {
    return false;
  }
  if (!null_) values::AppendEqualityKey(&key_, v, c, buffer_);
  return true;
}

size_t JoinKeyTable::SlotOf(uint64_t hash, std::string_view key) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.head == kNone) return i;
    if (s.hash == hash && s.keyLength == key.size() &&
        std::string_view(keys_).substr(s.keyAt, s.keyLength) == key) {
      return i;
    }
  }
}

void JoinKeyTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.head == kNone) continue;
    size_t i = s.hash & mask;
    while (slots_[i].head != kNone) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void JoinKeyTable::Add(std::string_view key, uint32_t row) {
  if (next_.size() <= row) next_.resize(row + 1, kNone);
  // At most half full, so probes stay short.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  const uint64_t hash = std::hash<std::string_view>()(key);
  Slot& s = slots_[SlotOf(hash, key)];
  if (s.head == kNone) {
    s.hash = hash;
    s.keyAt = keys_.size();
    s.keyLength = static_cast<uint32_t>(key.size());
    keys_.append(key);
    s.head = s.tail = row;
    ++used_;
    return;
  }
  next_[s.tail] = row;
  s.tail = row;
}

uint32_t JoinKeyTable::Find(std::string_view key) const {
  if (slots_.empty()) return kNone;
  return slots_[SlotOf(std::hash<std::string_view>()(key), key)].head;
}

uint64_t JoinKeyTable::Bytes() const {
  return memdebug::HeapBytes(slots_) + memdebug::HeapBytes(keys_) + memdebug::HeapBytes(next_);
}

uint32_t KeySet::Hash(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>()(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void KeySet::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 8 : old.size() * 2, Slot());
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.number == 0) continue;
    size_t i = s.hash & mask;
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

std::pair<uint32_t, bool> KeySet::Insert(std::string_view key) {
  if (2 * (ends_.size() + 1) > slots_.size()) Grow();
  const uint32_t hash = Hash(key);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.number == 0) break;
    if (s.hash == hash && KeyOf(s.number - 1) == key) return {s.number - 1, false};
  }
  if (ends_.size() >= UINT32_MAX - 1) throw InternalFault("a key set of 2^32 keys");
  keys_.append(key);
  ends_.push_back(keys_.size());
  slots_[i] = {hash, static_cast<uint32_t>(ends_.size())};
  return {static_cast<uint32_t>(ends_.size() - 1), true};
}

uint64_t KeySet::Bytes() const {
  return memdebug::HeapBytes(slots_) + memdebug::HeapBytes(keys_) + memdebug::HeapBytes(ends_);
}

}  // namespace dravo::evaluator
