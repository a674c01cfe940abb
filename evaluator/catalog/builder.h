// What the generated tables of one catalog read when they are read: the catalog
// itself (held weakly, since the catalog owns the tables whose generators hold this
// record), the connection's cluster information, its session variables and the write
// mode. Internal to the catalog library.
// Thread-safety: immutable once the build has finished.
#pragma once

#include <memory>

#include "evaluator/catalog/catalog.h"
#include "evaluator/catalog/cluster_info.h"

namespace dravo::variable {
class Container;
}  // namespace dravo::variable

namespace dravo::catalog::internal {

struct CatalogBuilder {
  std::weak_ptr<SQLCatalog> catalog;
  Info info;
  std::shared_ptr<variable::Container> variables;
  bool writeMode = false;
};
using BuilderPtr = std::shared_ptr<const CatalogBuilder>;

// Adds INFORMATION_SCHEMA and its thirty tables; MySQL error 1007 when a database of
// that name exists.
Status BuildInformationSchemaDatabase(const BuilderPtr& builder, SQLCatalog& catalog);
// Adds mysql and its proc table; MySQL error 1007 when a database of that name exists.
Status BuildMySQLDatabase(SQLCatalog& catalog);
// Orders each database's tables by their number of $unwind stages and derives the
// foreign keys between tables unwound from one another.
void AddForeignKeys(SQLCatalog& catalog);

}  // namespace dravo::catalog::internal
