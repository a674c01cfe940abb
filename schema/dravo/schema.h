// The document schema: a summary of the documents sampled from one collection. For
// each field position it records the types seen there and how often, the properties
// of nested documents, the element types of arrays, the refinements of a type (UUID
// subtypes, geographic points) and the geospatial index kinds that cover it.
//
// A schema tree belongs to the one task that samples its collection (and then to the
// mapping in the same task); nothing here locks. Nodes are shared handles so that the
// mapping can take schemas out of a tree and rewrite them in place.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"
#include "schema/dravo/field_tracker.h"
#include "schema/dravo/types.h"

namespace dravo::schemadravo {

struct Schemata;

// One type seen at one position.
struct Schema {
  schemadravo::BSONType BSONType;
  // "object" only: each property's schemata (empty for a document without
  // properties); absent for other types.
  std::optional<std::map<std::string, std::shared_ptr<Schemata>>> Properties;
  // "array" only: the schemata of the elements of every array seen here.
  std::shared_ptr<Schemata> Items;
  schemadravo::SpecialType SpecialType;
  // "object": the property names in the order they were first seen. Absent for other
  // types and for a collection schema that has received nothing.
  std::optional<std::vector<std::string>> OrderedProps;

  // Folds `other` (of the same type) into this schema. Fails with "Cannot merge
  // Schemas of differing types '%s' and '%s'".
  Status Merge(const Schema& other, FieldTracker& tracker);
  // On a collection schema: folds one sampled document in.
  Status IncludeSample(const primitive::D& document, FieldTracker& tracker);
  // On a collection schema: attaches the geospatial indexes among the index
  // descriptions (as the database lists them).
  void AddIndexes(std::span<const primitive::D> indexes);
  void InferSpecialTypes();
  Status Validate() const;
  // The schema as JSON indented by four spaces per level.
  Result<std::string> JSONSchema() const;
};

// Everything seen at one position.
struct Schemata {
  std::map<schemadravo::BSONType, std::shared_ptr<Schema>> Schemas;
  std::map<schemadravo::BSONType, int64_t> Counts;
  std::vector<IndexType> Indexes;
  bool HasScalarSchema = false;

  Status Merge(const Schemata& other, FieldTracker& tracker);
  Status IncludeSchema(const Schema& other, int64_t count, FieldTracker& tracker);
  void InferSpecialTypes();
  Status Validate() const;
  // Replaces Schemas and Counts from the JSON members "schemas" and "counts" (names
  // matched without regard to case); Indexes and HasScalarSchema stay.
  Status UnmarshalJSON(std::string_view data);
};

// The schema of one value of a decoded document. Fails with "unknown type '%T' during
// sampling" for a kind no decoded document holds.
Result<std::shared_ptr<Schema>> NewSchemaFromValue(const primitive::Any& value);
Result<std::shared_ptr<Schema>> NewObjectSchema(const primitive::D& document);
Result<std::shared_ptr<Schema>> NewArraySchema(const primitive::A& values);
// An "object" schema with no properties and no ordered properties.
std::shared_ptr<Schema> NewCollectionSchema();
std::shared_ptr<Schema> NewScalarSchema(std::string_view t);
std::shared_ptr<Schema> NewUUIDSchema(std::string_view subtype);
// A schemata holding `schema` with count 1; empty for no schema.
std::shared_ptr<Schemata> NewSchemata(std::shared_ptr<Schema> schema);

}  // namespace dravo::schemadravo
