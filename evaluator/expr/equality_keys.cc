/*
 * Turns SQL values into byte keys, numbers the distinct keys and chains the rows that share one.
 * The key maker appends each value's bytes to a single key. The key set stores distinct keys end
 * to end and finds them by linear probing, and the join table uses the set's ids to index the
 * first and last row of each key.
 */
#include "evaluator/expr/equality_keys.h"

#include <cstring>
#include <functional>

#include "internal/memdebug/allocation.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {

bool EqualityKeyMaker::Add(size_t i, const values::SQLValue& v, bool holding,
                           const collation::Collation& c) {
  if (v.IsNull()) {
    null_ = true;
    return true;
  }
  // The first non-null value added with holding fixes the class and kind at i. A later mismatch
  // gives false even after a null, which stops only the appending.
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

uint32_t ByteKeySet::Hash(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>()(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

size_t ByteKeySet::SlotOf(uint32_t hash, std::string_view key) const {
  const size_t mask = slots_.size() - 1;
  // Ends only because some slot is empty, which growing at half full ensures; slots_ must not be
  // empty here.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.number == 0 || (s.hash == hash && KeyOf(s.number - 1) == key)) return i;
  }
}

void ByteKeySet::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.number == 0) continue;
    // Stored keys are distinct, so the kept hash places them without comparing bytes.
    size_t i = s.hash & mask;
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

ByteKeySet::Inserted ByteKeySet::Insert(std::string_view key) {
  // At most half full, so probes stay short.
  if (2 * (ends_.size() + 1) > slots_.size()) Grow();
  const uint32_t hash = Hash(key);
  Slot& s = slots_[SlotOf(hash, key)];
  if (s.number != 0) return {s.number - 1, false};
  if (ends_.size() >= kNone - 1) throw InternalFault("a key set of 2^32 keys");
  keys_.append(key);
  ends_.push_back(keys_.size());
  s = {hash, static_cast<uint32_t>(ends_.size())};
  return {s.number - 1, true};
}

uint32_t ByteKeySet::Find(std::string_view key) const {
  if (slots_.empty()) return kNone;
  // An empty slot's number 0 minus 1 wraps to the largest uint32_t, which kNone has to equal.
  return slots_[SlotOf(Hash(key), key)].number - 1;
}

uint64_t ByteKeySet::Bytes() const {
  return memdebug::HeapBytes(slots_) + memdebug::HeapBytes(keys_) + memdebug::HeapBytes(ends_);
}

void JoinKeyTable::Add(std::string_view key, uint32_t row) {
  if (next_.size() <= row) next_.resize(row + 1, kNone);
  const ByteKeySet::Inserted k = keys_.Insert(key);
  if (k.fresh) {
    head_.push_back(row);
    tail_.push_back(row);
    return;
  }
  // Rows 0, 2 and 5 of one key give head 0, next_[0] = 2 and next_[2] = 5, in the order added.
  next_[tail_[k.id]] = row;
  tail_[k.id] = row;
}

uint32_t JoinKeyTable::Find(std::string_view key) const {
  const uint32_t id = keys_.Find(key);
  return id == kNone ? kNone : head_[id];
}

uint64_t JoinKeyTable::Bytes() const {
  return keys_.Bytes() + memdebug::HeapBytes(head_) + memdebug::HeapBytes(tail_) +
         memdebug::HeapBytes(next_);
}

}  // namespace dravo::evaluator
