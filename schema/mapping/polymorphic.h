// Polymorphic type resolution: the reduction of everything seen at one field position
// to its dominant schemas before the position is mapped to columns. Mode "lattice"
// folds the scalar types into their least upper bound, mode "majority" picks the most
// frequent one; both treat arrays and documents alike. The resolvers are pure; the
// heuristics change the array schema they return, inside the one task that maps the
// collection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/status/status.h"
#include "schema/dravo/schema.h"

namespace dravo::mapping {

using schemadravo::Schema;
using schemadravo::Schemata;

// The dominant schemas of a position: one schema, or a scalar schema followed by the
// document schema.
using SchemataHeuristic = std::function<std::vector<std::shared_ptr<Schema>>(Schemata&)>;

struct bsonTypeAndSpecialType {
  schemadravo::BSONType bsonType;
  schemadravo::SpecialType specialType;
  int64_t count = 0;
};

bsonTypeAndSpecialType newBsonTypeAndSpecialType(std::string_view bson_type,
                                                 std::string_view special_type, int64_t count);

// The type every empty list of scalar types resolves to.
inline constexpr std::string_view kNoType = "notype";

// The least upper bound of the listed types, from the bottom of the lattice up.
bsonTypeAndSpecialType getLeastUpperBound(const std::vector<bsonTypeAndSpecialType>& list);
// The most frequent type other than "null" (ties fold in the lattice); "null" wins only
// against an unmappable type it outnumbers or equals.
bsonTypeAndSpecialType getMajorityType(const std::vector<bsonTypeAndSpecialType>& list);

using ScalarResolver = bsonTypeAndSpecialType (*)(const std::vector<bsonTypeAndSpecialType>&);

std::vector<std::shared_ptr<Schema>> basePolymorphicHeuristic(ScalarResolver resolve, Schemata& s);
std::vector<std::shared_ptr<Schema>> PolymorphicTypeLatticeHeuristic(Schemata& s);
std::vector<std::shared_ptr<Schema>> PolymorphicMajorityCountHeuristic(Schemata& s);

// The heuristic of mode "lattice" or "majority"; any other mode fails with "got schema
// mapping mode named '%s' which is invalid".
Result<SchemataHeuristic> GetHeuristic(std::string_view mode);

}  // namespace dravo::mapping
