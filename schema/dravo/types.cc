/*
 * Answers questions about type names by plain text comparison and resolves two scalar types to one
 * through a lookup table. The declared triples cover each pair once; on first use they are
 * expanded into a nested map that holds both orders and the diagonal, and LeastUpperBound then
 * only reads that map. The name checks do not touch the map: IsValidType scans kLatticeTypes and
 * IsUnmappableType scans a list of its own. A new lattice type therefore has to be added to
 * kLatticeTypes and to the triples, and to the mappable list if it can become a column.
 */
#include "schema/dravo/types.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace dravo::schemadravo {
namespace {

// One declared cell of the lattice: the bound of a with b, which is also the bound of b with a.
// The views point at string literals, which live as long as the program, so the table can be
// constexpr and owns no memory.
struct LatticeTriple {
  std::string_view a;
  std::string_view b;
  std::string_view bound;
};

// The declared lattice: one group per type, holding (type, later type, bound) for every
// later type; the last group holds the bottom with itself. Both orders of a pair are
// entered from one triple.
constexpr LatticeTriple kBSONTypeLatticeDeclaration[] = {
    // int
    {"int", "long", "long"},
    {"int", "double", "double"},
    {"int", "decimal", "decimal"},
    {"int", "bool", "int"},
    {"int", "string", "string"},
    {"int", "date", "string"},
    {"int", "binData", "string"},
    {"int", "objectId", "string"},
    {"int", "null", "int"},
    {"int", "unsupportedBinData", "int"},
    {"int", "undefined", "int"},
    {"int", "regex", "int"},
    {"int", "dbPointer", "int"},
    {"int", "javascript", "int"},
    {"int", "symbol", "int"},
    {"int", "javascriptWithScope", "int"},
    {"int", "timestamp", "int"},
    {"int", "minKey", "int"},
    {"int", "maxKey", "int"},
    // long
    {"long", "double", "decimal"},
    {"long", "decimal", "decimal"},
    {"long", "bool", "long"},
    {"long", "string", "string"},
    {"long", "date", "string"},
    {"long", "binData", "string"},
    {"long", "objectId", "string"},
    {"long", "null", "long"},
    {"long", "unsupportedBinData", "long"},
    {"long", "undefined", "long"},
    {"long", "regex", "long"},
    {"long", "dbPointer", "long"},
    {"long", "javascript", "long"},
    {"long", "symbol", "long"},
    {"long", "javascriptWithScope", "long"},
    {"long", "timestamp", "long"},
    {"long", "minKey", "long"},
    {"long", "maxKey", "long"},
    // double
    {"double", "decimal", "decimal"},
    {"double", "bool", "double"},
    {"double", "string", "string"},
    {"double", "date", "string"},
    {"double", "binData", "string"},
    {"double", "objectId", "string"},
    {"double", "null", "double"},
    {"double", "unsupportedBinData", "double"},
    {"double", "undefined", "double"},
    {"double", "regex", "double"},
    {"double", "dbPointer", "double"},
    {"double", "javascript", "double"},
    {"double", "symbol", "double"},
    {"double", "javascriptWithScope", "double"},
    {"double", "timestamp", "double"},
    {"double", "minKey", "double"},
    {"double", "maxKey", "double"},
    // decimal
    {"decimal", "bool", "decimal"},
    {"decimal", "string", "string"},
    {"decimal", "date", "string"},
    {"decimal", "binData", "string"},
    {"decimal", "objectId", "string"},
    {"decimal", "null", "decimal"},
    {"decimal", "unsupportedBinData", "decimal"},
    {"decimal", "undefined", "decimal"},
    {"decimal", "regex", "decimal"},
    {"decimal", "dbPointer", "decimal"},
    {"decimal", "javascript", "decimal"},
    {"decimal", "symbol", "decimal"},
    {"decimal", "javascriptWithScope", "decimal"},
    {"decimal", "timestamp", "decimal"},
    {"decimal", "minKey", "decimal"},
    {"decimal", "maxKey", "decimal"},
    // bool
    {"bool", "string", "string"},
    {"bool", "date", "string"},
    {"bool", "binData", "string"},
    {"bool", "objectId", "string"},
    {"bool", "null", "bool"},
    {"bool", "unsupportedBinData", "bool"},
    {"bool", "undefined", "bool"},
    {"bool", "regex", "bool"},
    {"bool", "dbPointer", "bool"},
    {"bool", "javascript", "bool"},
    {"bool", "symbol", "bool"},
    {"bool", "javascriptWithScope", "bool"},
    {"bool", "timestamp", "bool"},
    {"bool", "minKey", "bool"},
    {"bool", "maxKey", "bool"},
    // string
    {"string", "date", "string"},
    {"string", "binData", "string"},
    {"string", "objectId", "string"},
    {"string", "null", "string"},
    {"string", "unsupportedBinData", "string"},
    {"string", "undefined", "string"},
    {"string", "regex", "string"},
    {"string", "dbPointer", "string"},
    {"string", "javascript", "string"},
    {"string", "symbol", "string"},
    {"string", "javascriptWithScope", "string"},
    {"string", "timestamp", "string"},
    {"string", "minKey", "string"},
    {"string", "maxKey", "string"},
    // date
    {"date", "binData", "string"},
    {"date", "objectId", "string"},
    {"date", "null", "date"},
    {"date", "unsupportedBinData", "date"},
    {"date", "undefined", "date"},
    {"date", "regex", "date"},
    {"date", "dbPointer", "date"},
    {"date", "javascript", "date"},
    {"date", "symbol", "date"},
    {"date", "javascriptWithScope", "date"},
    {"date", "timestamp", "date"},
    {"date", "minKey", "date"},
    {"date", "maxKey", "date"},
    // binData
    {"binData", "objectId", "string"},
    {"binData", "null", "binData"},
    {"binData", "unsupportedBinData", "binData"},
    {"binData", "undefined", "binData"},
    {"binData", "regex", "binData"},
    {"binData", "dbPointer", "binData"},
    {"binData", "javascript", "binData"},
    {"binData", "symbol", "binData"},
    {"binData", "javascriptWithScope", "binData"},
    {"binData", "timestamp", "binData"},
    {"binData", "minKey", "binData"},
    {"binData", "maxKey", "binData"},
    // objectId
    {"objectId", "null", "objectId"},
    {"objectId", "unsupportedBinData", "objectId"},
    {"objectId", "undefined", "objectId"},
    {"objectId", "regex", "objectId"},
    {"objectId", "dbPointer", "objectId"},
    {"objectId", "javascript", "objectId"},
    {"objectId", "symbol", "objectId"},
    {"objectId", "javascriptWithScope", "objectId"},
    {"objectId", "timestamp", "objectId"},
    {"objectId", "minKey", "objectId"},
    {"objectId", "maxKey", "objectId"},
    // null
    {"null", "unsupportedBinData", "null"},
    {"null", "undefined", "null"},
    {"null", "regex", "null"},
    {"null", "dbPointer", "null"},
    {"null", "javascript", "null"},
    {"null", "symbol", "null"},
    {"null", "javascriptWithScope", "null"},
    {"null", "timestamp", "null"},
    {"null", "minKey", "null"},
    {"null", "maxKey", "null"},
    // unsupportedBinData
    {"unsupportedBinData", "undefined", "unsupportedBinData"},
    {"unsupportedBinData", "regex", "unsupportedBinData"},
    {"unsupportedBinData", "dbPointer", "unsupportedBinData"},
    {"unsupportedBinData", "javascript", "unsupportedBinData"},
    {"unsupportedBinData", "symbol", "unsupportedBinData"},
    {"unsupportedBinData", "javascriptWithScope", "unsupportedBinData"},
    {"unsupportedBinData", "timestamp", "unsupportedBinData"},
    {"unsupportedBinData", "minKey", "unsupportedBinData"},
    {"unsupportedBinData", "maxKey", "unsupportedBinData"},
    // undefined
    {"undefined", "regex", "undefined"},
    {"undefined", "dbPointer", "undefined"},
    {"undefined", "javascript", "undefined"},
    {"undefined", "symbol", "undefined"},
    {"undefined", "javascriptWithScope", "undefined"},
    {"undefined", "timestamp", "undefined"},
    {"undefined", "minKey", "undefined"},
    {"undefined", "maxKey", "undefined"},
    // regex
    {"regex", "dbPointer", "regex"},
    {"regex", "javascript", "regex"},
    {"regex", "symbol", "regex"},
    {"regex", "javascriptWithScope", "regex"},
    {"regex", "timestamp", "regex"},
    {"regex", "minKey", "regex"},
    {"regex", "maxKey", "regex"},
    // dbPointer
    {"dbPointer", "javascript", "dbPointer"},
    {"dbPointer", "symbol", "dbPointer"},
    {"dbPointer", "javascriptWithScope", "dbPointer"},
    {"dbPointer", "timestamp", "dbPointer"},
    {"dbPointer", "minKey", "dbPointer"},
    {"dbPointer", "maxKey", "dbPointer"},
    // javascript
    {"javascript", "symbol", "javascript"},
    {"javascript", "javascriptWithScope", "javascript"},
    {"javascript", "timestamp", "javascript"},
    {"javascript", "minKey", "javascript"},
    {"javascript", "maxKey", "javascript"},
    // symbol
    {"symbol", "javascriptWithScope", "symbol"},
    {"symbol", "timestamp", "symbol"},
    {"symbol", "minKey", "symbol"},
    {"symbol", "maxKey", "symbol"},
    // javascriptWithScope
    {"javascriptWithScope", "timestamp", "javascriptWithScope"},
    {"javascriptWithScope", "minKey", "javascriptWithScope"},
    {"javascriptWithScope", "maxKey", "javascriptWithScope"},
    // timestamp
    {"timestamp", "minKey", "timestamp"},
    {"timestamp", "maxKey", "timestamp"},
    // minKey
    {"minKey", "maxKey", "minKey"},
    // maxKey
    {"maxKey", "maxKey", "maxKey"},
};
// Twenty types form 20 * 19 / 2 = 190 unordered pairs, and the closing maxKey entry makes 191.
// Only the number is checked here, not which pairs are present or what their bounds are;
// types_test.cc compares the bounds themselves.
static_assert(std::size(kBSONTypeLatticeDeclaration) == 20 * 19 / 2 + 1);

using LatticeMap =
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// Expands the 191 triples into a full square of 20 rows with 20 cells each. The diagonal supplies
// 20 cells and the 190 pairs supply two each, 400 in all. The map is built complete before anyone
// can see it, because lookups treat a missing row or cell as a name outside the lattice.
LatticeMap InitBSONTypeLatticeLeastUpperBound() {
  LatticeMap m;
  // Each group's first type with itself, then every triple both ways round.
  for (const LatticeTriple& t : kBSONTypeLatticeDeclaration) {
    // Gives a type itself as the bound with itself. The 19 triples of the "int" group all write
    // the same cell with the same value, so the repetition changes nothing. "maxKey" comes first
    // in no pair, so its diagonal cell exists only because of the last triple.
    m[std::string(t.a)][std::string(t.a)] = std::string(t.a);
  }
  for (const LatticeTriple& t : kBSONTypeLatticeDeclaration) {
    // For {"long", "double", "decimal"} these two lines set row "long", column "double" and row
    // "double", column "long", both to "decimal". That makes the result independent of argument
    // order. For the last triple both lines hit the same cell.
    m[std::string(t.a)][std::string(t.b)] = std::string(t.bound);
    m[std::string(t.b)][std::string(t.a)] = std::string(t.bound);
  }
  return m;
}

// Hands out the one shared map. Callers get a const reference and must go on treating it as
// read-only, because it is used without a lock.
const LatticeMap& BSONTypeLatticeLeastUpperBound() {
  // The language runs the initializer of a function-local static once, even when several threads
  // arrive together; the others wait until the map is complete. The map is never deleted, so it
  // stays usable for code that still runs while other static objects are being destroyed at exit.
  static const LatticeMap* const kMap = new LatticeMap(InitBSONTypeLatticeLeastUpperBound());
  return *kMap;
}

}  // namespace

// "object" and "array" are tested apart because they have no place in the lattice and so are
// missing from kLatticeTypes. The match is exact and case-sensitive; an empty text is not a type.
bool IsValidType(std::string_view t) {
  return t == kObject || t == kArray ||
         std::find(std::begin(kLatticeTypes), std::end(kLatticeTypes), t) !=
             std::end(kLatticeTypes);
}

// Looks the name up in the list of column types and negates the answer, so whatever is not listed
// counts as unmappable. True therefore does not mean that the name is a known type: "regex" is
// valid and unmappable, while "notype" is unmappable and not valid. A type added to the lattice is
// unmappable until it is listed here too.
bool IsUnmappableType(std::string_view t) {
  static constexpr std::string_view kMappable[] = {"int",      "long",   "double", "decimal",
                                                   "bool",     "string", "date",   "binData",
                                                   "objectId", "null",   "object", "array"};
  return std::find(std::begin(kMappable), std::end(kMappable), t) == std::end(kMappable);
}

// Characters compare as unsigned bytes, so upper case sorts before lower case: "Z" comes before
// "a". Equal names give false, which is what a comparator for sorting has to do.
bool Less(std::string_view a, std::string_view b) { return a < b; }

// On "binData" the special type is kept whatever it is, even when empty. "geoPoint" is kept
// whatever t is, as only the special type is tested. Other combinations lose it: ("string",
// "uuid4") gives an empty text, so a UUID mark disappears once the field has resolved to another
// type. The result is a string of its own and does not depend on the views passed in.
SpecialType GetSpecialType(std::string_view t, std::string_view special) {
  if (t == kBinData || special == kGeoPoint) return SpecialType(special);
  return SpecialType();
}

// Finds the row of the left type and in it the cell of the right type. "long" with "double" gives
// "decimal", a third type, since a double cannot hold every 64-bit integer exactly; "bool" with
// "double" gives "double". The bound is returned as a copy.
BSONType LeastUpperBound(std::string_view left, std::string_view right) {
  const LatticeMap& m = BSONTypeLatticeLeastUpperBound();
  // The maps compare with std::less<>, so find accepts a string_view without building a string
  // first. Unlike operator[], find adds no entry for an unknown name, which keeps the shared map
  // unchanged while other threads read it.
  auto row = m.find(left);
  // "object" and "array" end here, since they have no row. The empty result is not a type name, so
  // a caller can tell it from a real bound.
  if (row == m.end()) return BSONType();
  auto cell = row->second.find(right);
  // The left name was known but the right one is not, as with "int" and "nonsense". The answer is
  // the same empty text, so the caller cannot tell which of the two was outside.
  if (cell == row->second.end()) return BSONType();
  return cell->second;
}

}  // namespace dravo::schemadravo
