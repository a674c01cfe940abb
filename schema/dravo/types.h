// The names of value types in a document schema, their refinements, and the type
// lattice that folds several scalar types of one field into one. The lattice is built
// once, on first use, and only read afterwards: every function here may run on any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace dravo::schemadravo {

// A value type: one of the 20 lattice types, "object" or "array".
using BSONType = std::string;
// A refinement of a type: "uuid3", "uuid4", "geoPoint" or empty.
using SpecialType = std::string;
// A geospatial index kind: "2d" or "2dsphere".
using IndexType = std::string;

inline constexpr std::string_view kObject = "object";
inline constexpr std::string_view kArray = "array";
inline constexpr std::string_view kBinData = "binData";
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kUUID3 = "uuid3";
inline constexpr std::string_view kUUID4 = "uuid4";
inline constexpr std::string_view kGeoPoint = "geoPoint";
inline constexpr std::string_view kIndex2d = "2d";
inline constexpr std::string_view kIndex2dsphere = "2dsphere";

// The lattice types in their declared order: the order rule 5 of LeastUpperBound
// follows, from "int" (top) to "maxKey" (bottom).
inline constexpr std::string_view kLatticeTypes[] = {"int",
                                                     "long",
                                                     "double",
                                                     "decimal",
                                                     "bool",
                                                     "string",
                                                     "date",
                                                     "binData",
                                                     "objectId",
                                                     "null",
                                                     "unsupportedBinData",
                                                     "undefined",
                                                     "regex",
                                                     "dbPointer",
                                                     "javascript",
                                                     "symbol",
                                                     "javascriptWithScope",
                                                     "timestamp",
                                                     "minKey",
                                                     "maxKey"};
static_assert(std::size(kLatticeTypes) == 20);

// True for the 20 lattice types, "object" and "array".
bool IsValidType(std::string_view t);
// False for exactly the types that can become columns: "int", "long", "double",
// "decimal", "bool", "string", "date", "binData", "objectId", "null", "object" and
// "array"; true for every other text.
bool IsUnmappableType(std::string_view t);
// Byte-wise text order of type names.
bool Less(std::string_view a, std::string_view b);
// The special type kept on a resolved type: itself when t is "binData" or the special
// type is "geoPoint", else empty.
SpecialType GetSpecialType(std::string_view t, std::string_view special);

// The least upper bound of two lattice types (symmetric). Empty for a name outside the
// lattice.
BSONType LeastUpperBound(std::string_view left, std::string_view right);

}  // namespace dravo::schemadravo
