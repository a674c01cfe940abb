// Stored schemas: relational schemas kept in the schema-source database, so that
// server processes and the schema tool can share them. The collection "schemas" holds
// every stored schema as a document of its own ({_id, created, schema}); "names" maps a
// name to one of them ({_id: name, schema_id}). Stored schemas are never changed in
// place: a new version is a new document.
//
// A Persistor holds nothing that changes; any task may call any operation at any time,
// and each call opens (and closes) its own administrative session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "dravodb/session.h"
#include "internal/status/status.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::persist {

struct Name {
  std::string ID;
  primitive::ObjectID SchemaID;
};

struct SchemaInfo {
  primitive::ObjectID ID;
  primitive::DateTime Created;
};

class Persistor {
 public:
  Persistor(std::string schema_source_db, std::shared_ptr<dravodb::AdminSessionSource> sp)
      : schemaSourceDB(std::move(schema_source_db)), sessionProvider(std::move(sp)) {}

  // Every name, in the order the server returns them.
  Result<std::vector<Name>> FindNames(const ContextPtr& ctx) const;
  // Every stored schema without the schema itself.
  Result<std::vector<SchemaInfo>> FindSchemas(const ContextPtr& ctx) const;
  // The name's entry; "no schema found for name %q" when the name is unknown.
  Result<Name> FindName(const ContextPtr& ctx, const std::string& name) const;
  // "no schema found for name %q" when the name is unknown or its schema is gone.
  Result<sorbel::Schema> FindSchemaByName(const ContextPtr& ctx, const std::string& name) const;
  // "no schema found with ObjectId %s" when there is none.
  Result<sorbel::Schema> FindSchemaByID(const ContextPtr& ctx, const primitive::ObjectID& id) const;
  // Stores a new version; returns its id (NilObjectID with the error on failure).
  Result<primitive::ObjectID> InsertSchema(const ContextPtr& ctx, const sorbel::Schema& s) const;
  // Creates the name, or points it at another schema.
  Status UpsertName(const ContextPtr& ctx, const std::string& name,
                    const primitive::ObjectID& id) const;
  // Deleting what does not exist is no error; names of a deleted schema stay.
  Status DeleteSchema(const ContextPtr& ctx, const primitive::ObjectID& id) const;
  Status DeleteName(const ContextPtr& ctx, const std::string& name) const;

 private:
  Result<std::unique_ptr<dravodb::Session>> session() const;
  // The documents of an aggregation on one collection of the schema-source database.
  Result<std::vector<primitive::D>> aggregate(const ContextPtr& ctx, const std::string& coll,
                                              const dravodb::Pipeline& pipeline,
                                              bool first_only) const;

  std::string schemaSourceDB;
  std::shared_ptr<dravodb::AdminSessionSource> sessionProvider;
};

Persistor NewPersistor(std::string schema_source_db,
                       std::shared_ptr<dravodb::AdminSessionSource> sp);

}  // namespace dravo::persist
