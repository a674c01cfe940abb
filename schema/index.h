// Indexes of a table: a name, the unique and full-text flags and the key
// parts, each a document field and a direction. Plain values: copies are
// independent; const access is safe from any number of threads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "internal/status/status.h"

namespace dravo::schema {

// 1 ascending, -1 descending.
using Direction = int32_t;

class IndexPart {
 public:
  IndexPart() = default;
  IndexPart(std::string sql_name, std::string dravo_name, Direction direction)
      : sql_name_(std::move(sql_name)), dravo_name_(std::move(dravo_name)), direction_(direction) {}

  // The field name lower-cased.
  const std::string& SQLName() const { return sql_name_; }
  // The document field of the key, unchanged.
  const std::string& DravoName() const { return dravo_name_; }
  ::dravo::schema::Direction Direction() const { return direction_; }

  // The first difference from `other` (names exact, then direction), or none.
  Status Equals(const IndexPart& other) const;

 private:
  std::string sql_name_;
  std::string dravo_name_;
  ::dravo::schema::Direction direction_ = 1;
};

class Index {
 public:
  Index() = default;
  Index(std::string sql_name, std::string dravo_name, bool unique, bool full_text,
        std::vector<IndexPart> parts)
      : sql_name_(std::move(sql_name)),
        dravo_name_(std::move(dravo_name)),
        unique_(unique),
        full_text_(full_text),
        parts_(std::move(parts)) {}

  // The name lower-cased; empty for an unnamed index.
  const std::string& SQLName() const { return sql_name_; }
  // The name the index has in the database.
  const std::string& DravoName() const { return dravo_name_; }
  bool Unique() const { return unique_; }
  bool FullText() const { return full_text_; }
  const std::vector<IndexPart>& Parts() const { return parts_; }

  // The first difference from `other`: names, flags, number of parts, then
  // the parts pairwise.
  Status Equals(const Index& other) const;
  Index DeepCopy() const { return *this; }

  // The generated name: the parts' names with "_text" for a full-text index
  // (a_text_b_text), else with their directions (a_1_b_-1). An index without
  // parts is a programming fault.
  std::string makeName() const;

 private:
  friend std::vector<Index>& createUniqueNames(std::vector<Index>& indexes);

  std::string sql_name_;
  std::string dravo_name_;
  bool unique_ = false;
  bool full_text_ = false;
  std::vector<IndexPart> parts_;
};

using Indexes = std::vector<Index>;

// An index named `name` (its SQL name lower-cased), flags and parts as given.
Index NewIndex(std::string name, bool unique, bool full_text, std::vector<IndexPart> parts);
// A part over field `name`; a negative direction is descending, any other
// ascending.
IndexPart NewIndexPart(std::string name, int64_t direction);

// Gives each unnamed index a generated name, unique among all the indexes'
// names (a_1, a_1_0, a_1_1, ...); a list without unnamed indexes is left as it
// is. Changes the list in place and returns it.
Indexes& createUniqueNames(Indexes& indexes);
// The SQL names of the indexes, the empty name included.
std::set<std::string> collectNames(const Indexes& indexes);
// `base` when not in `names`, else the first of base_0, base_1, ... that is not.
std::string makeUnique(const std::set<std::string>& names, const std::string& base);

}  // namespace dravo::schema
