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

// A set of byte keys in an open-addressing table. Each key gets a number, 0, 1, ... in
// the order keys first came, which its users index their own records by. A slot is
// eight bytes (part of the key's hash and its number) in a table kept at most half
// full, and the keys lie one after another in one buffer: the DISTINCT sets of a large
// grouping and its index of groups probe at random, and what a probe touches beyond
// its slot is what that costs (a new key, the usual case there, reads no key at all).
class ByteKeySet {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  struct Inserted {
    uint32_t id;  // the key's number
    bool fresh;   // whether the key was not there before
  };
  Inserted Insert(std::string_view key);
  // The key's number, or kNone.
  uint32_t Find(std::string_view key) const;
  size_t size() const { return ends_.size(); }
  // The blocks of the table and of the keys.
  uint64_t Bytes() const;

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t number = 0;  // 1 + the key's number; 0: an empty slot
  };
  static uint32_t Hash(std::string_view key);
  std::string_view KeyOf(uint32_t id) const {
    const uint64_t begin = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(keys_).substr(begin, ends_[id] - begin);
  }
  // The slot holding key, else the empty slot where it would go.
  size_t SlotOf(uint32_t hash, std::string_view key) const;
  void Grow();

  std::vector<Slot> slots_;
  std::string keys_;
  std::vector<uint64_t> ends_;  // by key number: where the key ends in keys_
};

// The held rows (by their index) under their keys' bytes, each key's rows in the order
// they were added.
class JoinKeyTable {
 public:
  static constexpr uint32_t kNone = ByteKeySet::kNone;

  // Adds row `row`, which must be one more than the last row added (the first: 0).
  void Add(std::string_view key, uint32_t row);
  // The first row added under key, or kNone.
  uint32_t Find(std::string_view key) const;
  // The row added after `row` under the same key, or kNone.
  uint32_t Next(uint32_t row) const { return next_[row]; }
  // The bytes the table holds.
  uint64_t Bytes() const;

 private:
  ByteKeySet keys_;
  std::vector<uint32_t> head_;  // by key number: its first row
  std::vector<uint32_t> tail_;  // by key number: its last row
  std::vector<uint32_t> next_;  // by row: the next row of its key
};

}  // namespace dravo::evaluator
