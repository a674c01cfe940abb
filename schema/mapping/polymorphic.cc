/*
 * Reduces the types seen at one schema position to a single schema, or to a scalar followed by an
 * object. GetHeuristic turns a mode name into one of two heuristics, which share
 * basePolymorphicHeuristic and differ only in how they resolve the scalars: by the type lattice
 * alone, or by count with the lattice breaking ties. The schemata are changed in place when an
 * array is present, because its items take in the other types.
 */
#include "schema/mapping/polymorphic.h"

#include <fmt/format.h>

#include <algorithm>

namespace dravo::mapping {

using schemadravo::kArray;
using schemadravo::kNull;
using schemadravo::kObject;

bsonTypeAndSpecialType newBsonTypeAndSpecialType(std::string_view bson_type,
                                                 std::string_view special_type, int64_t count) {
  return {std::string(bson_type), std::string(special_type), count};
}

bsonTypeAndSpecialType getLeastUpperBound(const std::vector<bsonTypeAndSpecialType>& list) {
  if (list.empty()) return newBsonTypeAndSpecialType(kNoType, "", 0);
  if (list.size() == 1) return list[0];
  // From the bottom of the lattice; the count and special type follow the entry that
  // last raised the bound.
  bsonTypeAndSpecialType cur = newBsonTypeAndSpecialType("maxKey", "", 0);
  for (const bsonTypeAndSpecialType& e : list) {
    schemadravo::BSONType n = schemadravo::LeastUpperBound(cur.bsonType, e.bsonType);
    if (n == cur.bsonType) continue;
    cur.bsonType = std::move(n);
    cur.count = e.count;
    // An empty special type does not erase an earlier one. The remembered value may come from a
    // type below the final bound, so GetSpecialType settles it against the result.
    if (!e.specialType.empty()) cur.specialType = e.specialType;
  }
  cur.specialType = schemadravo::GetSpecialType(cur.bsonType, cur.specialType);
  return cur;
}

// Nulls stay out of the vote unless null is the only entry. With int 3, string 3 and null 9, int
// and string tie and their least upper bound wins.
bsonTypeAndSpecialType getMajorityType(const std::vector<bsonTypeAndSpecialType>& list) {
  if (list.empty()) return newBsonTypeAndSpecialType(kNoType, "", 0);
  if (list.size() == 1) return list[0];
  int64_t null_count = 0;
  int64_t best = 0;
  bool any = false;
  for (const bsonTypeAndSpecialType& e : list) {
    if (e.bsonType == kNull) {
      null_count = e.count;
    } else if (!any || e.count > best) {
      best = e.count;
      any = true;
    }
  }
  std::vector<bsonTypeAndSpecialType> candidates;
  for (const bsonTypeAndSpecialType& e : list) {
    if (e.bsonType != kNull && e.count == best) candidates.push_back(e);
  }
  bsonTypeAndSpecialType w = getLeastUpperBound(candidates);
  // Null wins only over an unmappable winner it at least equals in count, such as 3 nulls against
  // 2.
  if (schemadravo::IsUnmappableType(w.bsonType) && null_count >= w.count) {
    return newBsonTypeAndSpecialType(kNull, "", null_count);
  }
  return w;
}

std::vector<std::shared_ptr<Schema>> basePolymorphicHeuristic(ScalarResolver resolve, Schemata& s) {
  std::shared_ptr<Schema> array_schema;
  std::shared_ptr<Schema> object_schema;
  std::vector<bsonTypeAndSpecialType> scalars;
  for (const auto& [t, schema] : s.Schemas) {
    if (t == kArray) {
      array_schema = schema;
    } else if (t == kObject) {
      object_schema = schema;
    } else {
      // A type without a recorded count enters the vote with 0.
      auto c = s.Counts.find(t);
      scalars.push_back(
          newBsonTypeAndSpecialType(t, schema->SpecialType, c == s.Counts.end() ? 0 : c->second));
    }
  }
  // With no scalars this resolves an empty list and gives kNoType.
  const bsonTypeAndSpecialType r = resolve(scalars);
  auto resolved = [&r] {
    auto n = schemadravo::NewScalarSchema(r.bsonType);
    n->SpecialType = r.specialType;
    return n;
  };

  if (array_schema != nullptr) {
    // The array absorbs everything else.
    if (array_schema->Items == nullptr) array_schema->Items = std::make_shared<Schemata>();
    auto& items = array_schema->Items->Schemas;
    // An int beside an array becomes an item type of that array; an item schema already there for
    // the type is kept.
    if (items.find(r.bsonType) == items.end() && !schemadravo::IsUnmappableType(r.bsonType)) {
      items[r.bsonType] = resolved();
    }
    if (object_schema != nullptr) {
      auto existing = items.find(std::string(kObject));
      if (existing != items.end()) {
        schemadravo::NoopFieldTracker noop;
        // Merging keeps the fields of both objects. The return type carries no Status, so a
        // failure is thrown.
        Status st = existing->second->Merge(*object_schema, noop);
        if (!st.ok())
          throw InternalFault("merging object schemas of one position: " + st.ToString());
      } else {
        items[std::string(kObject)] = object_schema;
      }
    }
    return {array_schema};
  }
  if (object_schema == nullptr) return {resolved()};
  // The scalar comes first, then the object.
  if (!scalars.empty()) return {resolved(), object_schema};
  return {object_schema};
}

std::vector<std::shared_ptr<Schema>> PolymorphicTypeLatticeHeuristic(Schemata& s) {
  return basePolymorphicHeuristic(&getLeastUpperBound, s);
}

std::vector<std::shared_ptr<Schema>> PolymorphicMajorityCountHeuristic(Schemata& s) {
  return basePolymorphicHeuristic(&getMajorityType, s);
}

// Names must match exactly; an empty mode is an error too.
Result<SchemataHeuristic> GetHeuristic(std::string_view mode) {
  if (mode == "lattice") return SchemataHeuristic(&PolymorphicTypeLatticeHeuristic);
  if (mode == "majority") return SchemataHeuristic(&PolymorphicMajorityCountHeuristic);
  return NewError(fmt::format("got schema mapping mode named '{}' which is invalid", mode));
}

}  // namespace dravo::mapping
