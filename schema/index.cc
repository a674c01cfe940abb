/*
 * Builds index values, compares them and names those that have no name. The two factories derive
 * the SQL name by lower-casing the given one, and the Equals methods put the first difference into
 * an error message. For naming, createUniqueNames collects the names in use, lets makeName propose
 * one from the key parts and makeUnique append a counter while it is taken.
 */
#include "schema/index.h"

#include <fmt/format.h>

#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"

namespace dravo::schema {

Index NewIndex(std::string name, bool unique, bool full_text, std::vector<IndexPart> parts) {
  // Lower-casing comes first because the move below leaves `name` unspecified.
  std::string sql_name = strutil::ToLower(name);
  return Index(std::move(sql_name), std::move(name), unique, full_text, std::move(parts));
}

IndexPart NewIndexPart(std::string name, int64_t direction) {
  std::string sql_name = strutil::ToLower(name);
  // -5 becomes -1, while 0 and 7 become 1. makeName relies on this, since it writes whatever is
  // not 1 as "_-1".
  return IndexPart(std::move(sql_name), std::move(name), direction < 0 ? -1 : 1);
}

Status IndexPart::Equals(const IndexPart& other) const {
  if (sql_name_ != other.sql_name_) {
    return NewError(fmt::format("index part sqlNames are not equal {} and {}",
                                textfmt::Quote(sql_name_), textfmt::Quote(other.sql_name_)));
  }
  if (dravo_name_ != other.dravo_name_) {
    return NewError(fmt::format("index part dravoNames are not equal {} and {}",
                                textfmt::Quote(dravo_name_), textfmt::Quote(other.dravo_name_)));
  }
  if (direction_ != other.direction_) {
    return NewError(
        fmt::format("index part directions are not equal {} and {}", direction_, other.direction_));
  }
  return Status::OK();
}

Status Index::Equals(const Index& other) const {
  if (sql_name_ != other.sql_name_) {
    return NewError(fmt::format("index sqlNames not equal {} and {}", textfmt::Quote(sql_name_),
                                textfmt::Quote(other.sql_name_)));
  }
  if (dravo_name_ != other.dravo_name_) {
    return NewError(fmt::format("index dravoNames not equal {} and {}", textfmt::Quote(dravo_name_),
                                textfmt::Quote(other.dravo_name_)));
  }
  if (unique_ != other.unique_) {
    return NewError(
        fmt::format("index unique setting not equal {} and {}", unique_, other.unique_));
  }
  if (full_text_ != other.full_text_) {
    return NewError(
        fmt::format("index fullText setting not equal {} and {}", full_text_, other.full_text_));
  }
  if (parts_.size() != other.parts_.size()) {
    return NewError(
        fmt::format("number of index parts unequal {} and {}", parts_.size(), other.parts_.size()));
  }
  // The equal sizes checked above keep the index in range for both lists. Order counts: (a, b)
  // differs from (b, a).
  for (size_t i = 0; i < parts_.size(); ++i) {
    DRAVO_RETURN_IF_ERROR(parts_[i].Equals(other.parts_[i]));
  }
  return Status::OK();
}

std::string Index::makeName() const {
  if (parts_.empty()) throw InternalFault("an index with 0 parts should not be possible");
  std::string name;
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) name += '_';
    name += parts_[i].SQLName();
    // The flag belongs to the whole index, so directions do not show in a full-text name.
    if (full_text_) {
      name += "_text";
    } else {
      name += parts_[i].Direction() == 1 ? "_1" : "_-1";
    }
  }
  return name;
}

std::set<std::string> collectNames(const Indexes& indexes) {
  std::set<std::string> names;
  for (const Index& i : indexes) names.insert(i.SQLName());
  return names;
}

std::string makeUnique(const std::set<std::string>& names, const std::string& base) {
  if (!names.contains(base)) return base;
  // Ends because the set is finite: with a_1 and a_1_0 taken, i = 0 fails and i = 1 gives a_1_1.
  for (size_t i = 0;; ++i) {
    std::string candidate = fmt::format("{}_{}", base, i);
    if (!names.contains(candidate)) return candidate;
  }
}

Indexes& createUniqueNames(Indexes& indexes) {
  std::set<std::string> names = collectNames(indexes);
  // The empty string is in the set exactly when some index is unnamed.
  if (!names.contains("")) return indexes;
  for (Index& index : indexes) {
    if (!index.sql_name_.empty()) continue;
    std::string name = makeUnique(names, strutil::ToLower(index.makeName()));
    // Recorded at once, so a second unnamed index over the same parts gets the next counter.
    names.insert(name);
    index.sql_name_ = name;
    index.dravo_name_ = name;
  }
  return indexes;
}

}  // namespace dravo::schema
