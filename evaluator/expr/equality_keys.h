// The equality keys of rows and the table that finds held rows by them: the hash
// join's, the keyed filter's and the IN subquery's. A key's bytes are equal exactly
// when the values compare equal under the collation.
// Thread-safety: plain values; each belongs to one iterator or one node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// Distinct keys by their bytes, each numbered in the order it first came (0, 1, ...):
// the DISTINCT sets of aggregates and the grouping's index of its groups. A slot is
// eight bytes (part of the key's hash and its number) in a table kept at most half full,
// and the keys lie one after another in one buffer, so that a probe reads little
// beyond its slot: a set per group of a large grouping touches memory at random, and
// its size is what that costs.
class KeySet {
 public:
  // The key's number, and whether the key is new (and now added).
  std::pair<uint32_t, bool> Insert(std::string_view key);
  size_t size() const { return ends_.size(); }
  // The bytes the set holds.
  uint64_t Bytes() const;

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t number = 0;  // 1 + the key's number; 0: an empty slot
  };
  static uint32_t Hash(std::string_view key);
  std::string_view KeyOf(uint32_t number) const {
    const uint64_t begin = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(keys_).substr(begin, ends_[number] - begin);
  }
  void Grow();

  std::vector<Slot> slots_;
  std::string keys_;
  std::vector<uint64_t> ends_;  // where each key ends in keys_
};

}  // namespace dravo::evaluator
