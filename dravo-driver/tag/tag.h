// Tag and Set: the name/value labels replica-set members carry and read
// preferences ask for. Plain values.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::tag {

struct Tag {
  std::string Name;
  std::string Value;

  // "name=value".
  std::string String() const;
  friend bool operator==(const Tag&, const Tag&) = default;
};

// An ordered list of tags; may be empty and may repeat a name.
class Set {
 public:
  Set() = default;
  Set(std::vector<Tag> tags) : tags_(std::move(tags)) {}  // NOLINT: a set is its tags
  Set(std::initializer_list<Tag> tags) : tags_(tags) {}

  const std::vector<Tag>& Tags() const { return tags_; }
  size_t size() const { return tags_.size(); }
  bool empty() const { return tags_.empty(); }

  // True when some tag has exactly this name and value (byte-wise).
  bool Contains(std::string_view name, std::string_view value) const;
  // True when every given tag is contained; true for none.
  bool ContainsAll(const std::vector<Tag>& tags) const;
  // The tags joined by "," ("dc=ny,rack=1"); empty for an empty set.
  std::string String() const;

  friend bool operator==(const Set&, const Set&) = default;

 private:
  std::vector<Tag> tags_;
};

// One tag per entry, in the map's (sorted) order.
Set NewTagSetFromMap(const std::map<std::string, std::string>& m);
std::vector<Set> NewTagSetsFromMaps(const std::vector<std::map<std::string, std::string>>& maps);

}  // namespace dravo::tag
