// The catalog of one SQL connection: the schema's databases and tables that the user
// may see, with the collation, type, sharded flag and indexes of their collections and
// the foreign keys between unwound tables, followed by INFORMATION_SCHEMA and mysql.
// Also the SHOW CREATE texts written from a catalog.
// Thread-safety: Build runs on the connection's task and only reads the shared schema;
// the catalog it gives is read-only from then on. The generated tables read the
// connection's session variables when they are read, on the reader's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "evaluator/catalog/catalog.h"
#include "evaluator/catalog/cluster_info.h"
#include "evaluator/values/value.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log
namespace dravo::schema {
class Schema;
}  // namespace dravo::schema
namespace dravo::variable {
class Container;
}  // namespace dravo::variable

namespace dravo::catalog {

// The connection's catalog, named "def" and case-insensitive; or the first error (a
// schema database named information_schema or mysql, two tables with one lookup name,
// a pipeline that does not parse, a collection collation whose settings cannot be
// translated). `lg` (nullptr: the process logger) gets the warnings of collections
// whose collation locale cannot be used and that compare bytes instead.
Result<std::shared_ptr<SQLCatalog>> Build(const schema::Schema& schema,
                                          std::shared_ptr<variable::Container> variables, Info info,
                                          bool write_mode, const log::Logger* lg = nullptr);

// The catalog collation of a collection's collation: a language tag with the Unicode
// collation keys of its settings and a collator built from it; nullptr for "simple"
// (the collection compares bytes). Errors are plain errors naming the setting.
Result<std::shared_ptr<const collation::Collation>> CollationFromDravoDB(
    const CollectionCollation& collation);
// The tag CollationFromDravoDB builds the collator from (exposed for tests).
Result<std::string> CollationLanguageTag(const CollectionCollation& collation);

// The value makers of the generated tables, bound to the value kind that the
// session's type_conversion_mode selects when they are made.
struct ValueCreators {
  values::SQLValueKind kind = values::DravoSQLValueKind;
  values::NamedSQLValue Null(std::string_view name) const;
  values::NamedSQLValue Str(std::string_view name, std::string_view text) const;
  values::NamedSQLValue Int(std::string_view name, int64_t i) const;
  // An unsigned count, or NULL when there is none.
  values::NamedSQLValue Uint(std::string_view name, std::optional<uint64_t> u) const;
};
ValueCreators GetValueCreators(const variable::Container& variables);

// The SHOW CREATE TABLE text of any catalog table.
std::string GenerateCreateTable(const Table& table, uint64_t max_varchar_length);
// The SHOW CREATE DATABASE text; `modifier` is the statement's, empty when none.
std::string GenerateCreateDatabase(std::string_view database, std::string_view modifier);

}  // namespace dravo::catalog
