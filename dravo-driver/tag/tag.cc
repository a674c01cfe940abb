/*
 * Compares and prints tags, and builds sets from maps. Lookups scan the list in order.
 */
#include "dravo-driver/tag/tag.h"

namespace dravo::tag {

std::string Tag::String() const { return Name + "=" + Value; }

bool Set::Contains(std::string_view name, std::string_view value) const {
  for (const Tag& t : tags_) {
    if (t.Name == name && t.Value == value) return true;
  }
  return false;
}

// Extra tags in the set do not matter, and a tag asked for twice is met by a single match.
bool Set::ContainsAll(const std::vector<Tag>& tags) const {
  for (const Tag& t : tags) {
    if (!Contains(t.Name, t.Value)) return false;
  }
  return true;
}

std::string Set::String() const {
  std::string out;
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (i > 0) out += ',';
    out += tags_[i].String();
  }
  return out;
}

// std::map iterates by key, so entries rack=1 and dc=ny come out as "dc=ny,rack=1" however they
// were inserted.
Set NewTagSetFromMap(const std::map<std::string, std::string>& m) {
  std::vector<Tag> tags;
  tags.reserve(m.size());
  for (const auto& [name, value] : m) tags.push_back(Tag{name, value});
  return Set(std::move(tags));
}

std::vector<Set> NewTagSetsFromMaps(const std::vector<std::map<std::string, std::string>>& maps) {
  std::vector<Set> sets;
  sets.reserve(maps.size());
  for (const auto& m : maps) sets.push_back(NewTagSetFromMap(m));
  return sets;
}

}  // namespace dravo::tag
