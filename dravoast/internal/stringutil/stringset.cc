/*
 * Implements the bulk and set-algebra operations of StringSet on top of its hash set, whose lack
 * of order is why sorted output is a separate step.
 */
#include "dravoast/internal/stringutil/stringset.h"

#include <algorithm>

namespace dravo::dravoast::stringutil {

void StringSet::AddSlice(const std::vector<std::string>& values) {
  for (const std::string& v : values) set_.insert(v);
}

void StringSet::AddSet(const StringSet& other) {
  for (const std::string& v : other.set_) set_.insert(v);
}

std::vector<std::string> StringSet::Slice() const { return {set_.begin(), set_.end()}; }

// Sorts a copy, so the set is untouched; uppercase ASCII comes before lowercase, as in "B", "a",
// "b".
std::vector<std::string> StringSet::SortedSlice() const {
  std::vector<std::string> out = Slice();
  std::sort(out.begin(), out.end());
  return out;
}

StringSet StringSet::Intersection(const StringSet& other) const {
  StringSet out;
  for (const std::string& v : set_) {
    if (other.Contains(v)) out.Add(v);
  }
  return out;
}

bool StringSet::HasIntersection(const StringSet& other) const {
  return std::any_of(set_.begin(), set_.end(),
                     [&](const std::string& v) { return other.Contains(v); });
}

// Sets hold no duplicates, so equal sizes and every member found in other prove equality without a
// check in reverse.
bool StringSet::Equals(const StringSet& other) const {
  return Len() == other.Len() && !std::any_of(set_.begin(), set_.end(), [&](const std::string& v) {
           return !other.Contains(v);
         });
}

}  // namespace dravo::dravoast::stringutil
