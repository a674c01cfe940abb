// StringSet: a set of texts compared byte for byte, for the field and variable
// names of the pipeline analyses and passes. Not safe for modification from
// several threads; const methods may run concurrently.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dravo::dravoast::stringutil {

class StringSet {
 public:
  StringSet() = default;
  explicit StringSet(const std::vector<std::string>& values) { AddSlice(values); }

  void Add(std::string_view s) { set_.emplace(s); }
  // Absent members are ignored.
  void Remove(std::string_view s) { set_.erase(std::string(s)); }
  void RemoveAll() { set_.clear(); }
  bool Contains(std::string_view s) const { return set_.count(std::string(s)) != 0; }
  size_t Len() const { return set_.size(); }
  void AddSlice(const std::vector<std::string>& values);
  void AddSet(const StringSet& other);
  // The members in no fixed order.
  std::vector<std::string> Slice() const;
  // The members in ascending byte order.
  std::vector<std::string> SortedSlice() const;
  StringSet Intersection(const StringSet& other) const;
  bool HasIntersection(const StringSet& other) const;
  bool Equals(const StringSet& other) const;

 private:
  std::unordered_set<std::string> set_;
};

inline StringSet NewStringSet(const std::vector<std::string>& values) { return StringSet(values); }

}  // namespace dravo::dravoast::stringutil
