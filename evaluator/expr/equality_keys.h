// The equality keys of rows and the table that finds held rows by them: the hash
// join's, the keyed filter's and the IN subquery's. A key's bytes are equal exactly
// when the values compare equal under the collation.
// Thread-safety: plain values; each belongs to one iterator or one node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collation/collation.h"
#include "evaluator/values/sort_key.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

// Makes the key of one row out of its operands' values, one value per key in turn.
// Each key has one value class and family, the first non-NULL held value's: a value of
// another class or family compares with the held ones by conversion, which no key
// bytes reproduce, so it makes no key and only the comparison itself can decide.
class EqualityKeyMaker {
 public:
  // Forgets the classes: the next held row fixes them again.
  void Reset(size_t keys) { classes_.assign(keys, KeyClass()); }
  void Begin() {
    key_.clear();
    null_ = false;
  }
  // Adds the value of key i (of a held row when holding); false for a value of another
  // class or family than the held ones'.
  bool Add(size_t i, const values::SQLValue& v, bool holding, const collation::Collation& c);
  // Whether a NULL came (the row matches nothing), else the key's bytes.
  bool HasNull() const { return null_; }
  const std::string& Key() const { return key_; }

 private:
  struct KeyClass {
    values::SortKeyClass cls = values::SortKeyClass::kNone;
    values::SQLValueKind kind = values::NoSQLValueKind;
  };
  std::vector<KeyClass> classes_;
  std::string key_;
  bool null_ = false;
  collation::KeyBuffer buffer_;
};

// The held rows (by their index) under their keys' bytes, each key's rows in the order
// they were added.
class JoinKeyTable {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  // Adds row `row`, which must be one more than the last row added (the first: 0).
  void Add(std::string_view key, uint32_t row);
  // The first row added under key, or kNone.
  uint32_t Find(std::string_view key) const;
  // The row added after `row` under the same key, or kNone.
  uint32_t Next(uint32_t row) const { return next_[row]; }
  // The bytes the table holds.
  uint64_t Bytes() const;

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t keyAt = 0;
    uint32_t keyLength = 0;
    uint32_t head = kNone;  // kNone: an empty slot
    uint32_t tail = kNone;
  };
  size_t SlotOf(uint64_t hash, std::string_view key) const;
  void Grow();

  std::vector<Slot> slots_;
  std::string keys_;
  std::vector<uint32_t> next_;
  size_t used_ = 0;
};

}  // namespace dravo::evaluator
