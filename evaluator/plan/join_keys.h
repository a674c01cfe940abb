// What the in-memory join keys its rows on: the equality conjuncts of a join condition
// whose two operands each read one side's row, the rest of the condition, and the
// table that finds the held side's rows by the equality keys of those operands.
// Thread-safety: plain functions; a JoinKeyTable belongs to one iterator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/expr.h"
#include "evaluator/results/row.h"
#include "evaluator/values/sort_key.h"

namespace dravo::evaluator {

// One conjunct of a join condition. `equality` marks `a = b` whose operands can each
// be evaluated over one row: no subquery, aggregate, assignment or RAND-like call,
// and at least one column of the join's own rows each.
struct JoinConjunct {
  ExprPtr expr;
  bool equality = false;
};
// The conjuncts of the condition in order (the operands of nested ANDs); none for
// no condition.
std::vector<JoinConjunct> SplitJoinCondition(const ExprPtr& condition);
bool HasEquality(const std::vector<JoinConjunct>& conjuncts);

// The columns e reads: those of the rows in scope into *own, the correlated ones (of
// enclosing queries' rows) into *correlated (nullptr: not listed). False when e cannot
// be evaluated once per row in place of once per pair of rows: it holds a subquery,
// an aggregate, an assignment or a call that acts on each evaluation (RAND, SLEEP).
bool OperandColumns(const SQLExpr& e, std::vector<const SQLColumnExpr*>* own,
                    std::vector<const SQLColumnExpr*>* correlated);

// The keys of a hash join: per key, the operand read over the left row and the one
// read over the right row; and what each pair of rows with equal keys must still pass.
struct JoinKeys {
  std::vector<ExprPtr> left, right;
  ExprPtr residual;  // nullptr: nothing
  bool empty() const { return left.empty(); }
};
// Orients the equalities by the layouts of a left and a right row: an operand reads
// the left row when the left row holds every column it names, the right one when only
// the right row holds them (the condition over the pair finds a column in the left
// row first). An equality that reads one row on both sides, or that either row cannot
// serve, joins the residual, in its place among the conjuncts.
JoinKeys OrientJoinKeys(const std::vector<JoinConjunct>& conjuncts, const Row& left,
                        const Row& right);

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
