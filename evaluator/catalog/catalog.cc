/*
 * Implements the containers and lookups of the catalog. Databases and tables are each held twice,
 * in a vector that keeps their order and in a hash map keyed by LookupName, so both have to be
 * filled together. Generated tables store no rows: a read calls their generator, and
 * GeneratorRowIter turns a row callback into an iterator. Their columns sit in sets that may be
 * shared between tables, so adding a column puts a changed copy in place of the old set. The Info
 * functions at the end answer from recorded privilege bits what a user may see or do.
 */
#include "evaluator/catalog/catalog.h"

#include <map>
#include <mutex>

#include "collation/collation.h"
#include "evaluator/catalog/cluster_info.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace {

// Adapts a callback that fills one row and returns false at the end. An empty callback is the
// finished state, so exhaustion, Close and an iterator made without a callback all lead to a Next
// that returns false. Dropping the callback also releases what it captured.
class GeneratorRowIter final : public RowIter {
 public:
  explicit GeneratorRowIter(RowProducer produce) : produce_(std::move(produce)) {}

  Status Close() override {
    produce_ = nullptr;
    return Status::OK();
  }
  Status Err() const override { return Status::OK(); }
  bool Next(const Context&, Row& row) override {
    if (!produce_) return false;
    if (produce_(&row)) return true;
    produce_ = nullptr;
    return false;
  }

 private:
  RowProducer produce_;
};

}  // namespace

RowIterPtr NewGeneratorRowIter(RowProducer produce) {
  return std::make_unique<GeneratorRowIter>(std::move(produce));
}

// Ignores the alias, which is there so that the function itself can serve as a RowGenerator.
RowIterPtr NewEmptyRowIter(std::string_view) { return NewGeneratorRowIter(nullptr); }

}  // namespace dravo::evaluator

namespace dravo::catalog {

std::string LookupName(std::string_view name, bool is_case_sensitive) {
  return strutil::MaybeToLower(name, is_case_sensitive);
}

Status SQLDatabase::AddTable(TablePtr table) {
  const std::string key = LookupName(table->Name(), is_case_sensitive_);
  if (table_map_.count(key) != 0) {
    return mysqlerrors::Defaultf(mysqlerrors::ErTableExistsError, table->Name());
  }
  // The map takes its copy of the pointer before the list takes the original by move; in the other
  // order the map would hold null. The duplicate check above comes first, so a refused table
  // changes neither container.
  table_map_.emplace(key, table);
  tables_.push_back(std::move(table));
  return Status::OK();
}

Result<TablePtr> SQLDatabase::Table(const Context&, std::string_view name) const {
  auto found = table_map_.find(LookupName(name, is_case_sensitive_));
  if (found == table_map_.end()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErNoSuchTable, name_, name);
  }
  return found->second;
}

Result<std::shared_ptr<SQLDatabase>> SQLCatalog::AddDatabase(std::string name) {
  std::string key = LookupName(name, is_case_sensitive_);
  if (database_map_.count(key) != 0) {
    return mysqlerrors::Defaultf(mysqlerrors::ErDbCreateExists, name);
  }
  // The key had to be computed before this move empties `name`. The database takes over the
  // catalog's case rule.
  auto db = std::make_shared<SQLDatabase>(std::move(name), is_case_sensitive_);
  database_map_.emplace(std::move(key), db);
  databases_.push_back(db);
  return db;
}

Result<DatabasePtr> SQLCatalog::Database(const Context&, std::string_view name) const {
  auto found = database_map_.find(LookupName(name, is_case_sensitive_));
  if (found == database_map_.end()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErBadDbError, name);
  }
  return found->second;
}

std::shared_ptr<SQLCatalog> New(std::string name, bool is_case_sensitive) {
  return std::make_shared<SQLCatalog>(std::move(name), is_case_sensitive);
}

namespace {

// The one empty set that new tables start with, so that columns_ can be followed without a null
// check.
const std::shared_ptr<const DynamicColumnSet>& NoDynamicColumns() {
  static const auto* none = new std::shared_ptr<const DynamicColumnSet>(
      std::make_shared<const DynamicColumnSet>());  // never destroyed: tables may outlive main
  return *none;
}

// Appends one column to `set`; MySQL error 1060 when one of that lower-cased name exists.
// The select IDs count the columns from 1, in declaration order.
Result<ColumnPtr> AppendDynamicColumn(DynamicColumnSet& set, std::string_view table_name,
                                      std::string_view name, types::EvalType eval_type) {
  // Lower-cased whatever the catalog's case rule is: once `A` exists, adding `a` fails.
  std::string key = LookupName(name, false);
  if (set.byName.count(key) != 0) {
    return mysqlerrors::Defaultf(mysqlerrors::ErDupFieldname, name);
  }
  auto column = std::make_shared<evaluator::Column>();
  column->ColumnType = std::make_shared<evaluator::ColumnType>();
  column->ColumnType->EvalType = eval_type;
  column->SelectID = static_cast<int64_t>(set.columns.size()) + 1;
  column->Table = std::string(table_name);
  column->OriginalTable = std::string(table_name);
  // Fixed for each dynamic column, whichever database its table is later added to.
  column->Database = "information_schema";
  column->Name = std::string(name);
  column->OriginalName = std::string(name);
  column->DravoName = std::string(name);
  column->Nullable = true;
  set.byName.emplace(std::move(key), column);
  set.columns.push_back(column);
  return column;
}

void AppendDynamicColumns(DynamicColumnSet& set, std::string_view table_name,
                          const std::vector<DynamicColumnDeclaration>& decls) {
  for (const DynamicColumnDeclaration& d : decls) {
    Result<ColumnPtr> added = AppendDynamicColumn(set, table_name, d.columnName, d.evalType);
    // The callers fill a set that nobody else holds yet, so this throw leaves published sets as
    // they were.
    if (!added.ok()) throw InternalFault(added.status().ToString());
  }
}

// The one column set per table name and declarations, made on first use. A name met
// again with other declarations (tests make such tables) gets a set of its own.
std::shared_ptr<const DynamicColumnSet> SharedDynamicColumns(
    std::string_view table_name, const std::vector<DynamicColumnDeclaration>& decls) {
  struct Entry {
    std::vector<DynamicColumnDeclaration> decls;
    std::shared_ptr<const DynamicColumnSet> set;
  };
  static std::mutex mu;
  static auto* sets = new std::map<std::string, Entry, std::less<>>();  // never destroyed
  // Held through lookup, filling and insertion, so that two threads meeting a name for the first
  // time cannot both make its set.
  std::lock_guard lock(mu);
  auto found = sets->find(table_name);
  if (found != sets->end()) {
    // The first declarations seen under a name keep its entry. A differing list gets a set that is
    // not stored, so two tables with the same differing list do not share one.
    if (found->second.decls == decls) return found->second.set;
    auto own = std::make_shared<DynamicColumnSet>();
    AppendDynamicColumns(*own, table_name, decls);
    return own;
  }
  auto made = std::make_shared<DynamicColumnSet>();
  AppendDynamicColumns(*made, table_name, decls);
  sets->emplace(std::string(table_name), Entry{decls, made});
  return made;
}

}  // namespace

DynamicTable::DynamicTable(std::string name, std::string table_type, RowGenerator generator)
    : name_(std::move(name)),
      columns_(NoDynamicColumns()),
      table_type_(std::move(table_type)),
      generator_(std::move(generator)) {}

Result<ColumnPtr> DynamicTable::AddColumn(std::string_view table_name, std::string_view name,
                                          types::EvalType eval_type) {
  // The set may be shared with other tables: the column goes into a copy.
  auto next = std::make_shared<DynamicColumnSet>(*columns_);
  // A duplicate returns here, before columns_ is replaced, and the table keeps its old set.
  DRAVO_ASSIGN_OR_RETURN(ColumnPtr column, AppendDynamicColumn(*next, table_name, name, eval_type));
  columns_ = std::move(next);
  return column;
}

void DynamicTable::AddColumns(std::string_view table_name,
                              const std::vector<DynamicColumnDeclaration>& decls) {
  // Only a table still without columns takes the shared set. Otherwise the new columns go into a
  // copy and their select IDs continue: after two columns the next one gets 3.
  if (columns_->columns.empty()) {
    columns_ = SharedDynamicColumns(table_name, decls);
    return;
  }
  auto next = std::make_shared<DynamicColumnSet>(*columns_);
  AppendDynamicColumns(*next, table_name, decls);
  columns_ = std::move(next);
}

// The generated tables' texts compare as MySQL's INFORMATION_SCHEMA texts do, without
// regard to case: clients' own catalog SQL relies on it (`IF(IS_NULLABLE = 'yes', 1, 0)`,
// `TABLE_SCHEMA NOT IN ('information_schema')`).
const collation::Collation& DynamicTable::Collation() const {
  static const collation::Collation& general = **collation::Get("utf8_general_ci");
  return general;
}

Result<ColumnPtr> DynamicTable::Column(std::string_view name) const {
  auto found = columns_->byName.find(LookupName(name, false));
  if (found == columns_->byName.end()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErBadFieldError, name, name_);
  }
  return found->second;
}

namespace {
const std::string kEmptyText;
const std::vector<ForeignKey> kNoForeignKeys;
const std::vector<Index> kNoIndexes;
const Columns kNoColumns;
}  // namespace

const std::string& DynamicTable::Comments() const { return kEmptyText; }
const std::vector<ForeignKey>& DynamicTable::ForeignKeys() const { return kNoForeignKeys; }
const std::vector<Index>& DynamicTable::Indexes() const { return kNoIndexes; }
const Columns& DynamicTable::PrimaryKeys() const { return kNoColumns; }

std::shared_ptr<DynamicTable> NewDynamicTable(std::string name, std::string table_type,
                                              RowGenerator generator) {
  return std::make_shared<DynamicTable>(std::move(name), std::move(table_type),
                                        std::move(generator));
}

const DatabaseInfo* Info::FindDatabase(std::string_view name) const {
  // The search uses the lower-cased name, so `SHOP` finds the entry `shop`. Collection names are
  // passed on unchanged in IsAllowedCollection.
  auto found = Databases.find(LookupName(name, false));
  return found == Databases.end() ? nullptr : &found->second;
}

bool Info::IsVisibleDatabase(std::string_view name) const {
  const DatabaseInfo* db = FindDatabase(name);
  // One bit of the mask is enough here, while IsAllowedDatabase wants all the requested ones.
  return db != nullptr && (db->Privileges & kVisibilityPrivileges) != 0;
}

bool Info::IsVisibleCollection(std::string_view database, std::string_view collection) const {
  // The right to list a database's collections shows even a collection that has no record; without
  // it the collection needs its own find privilege.
  return IsAllowedDatabase(database, kListCollectionsPrivilege) ||
         IsAllowedCollection(database, collection, kFindPrivilege);
}

bool Info::IsAllowedDatabase(std::string_view name, Privilege privileges) const {
  const DatabaseInfo* db = FindDatabase(name);
  // All requested bits must be present: holding 0b011 and asking for 0b101 leaves 0b001, so the
  // answer is no.
  return db != nullptr && (db->Privileges & privileges) == privileges;
}

bool Info::IsAllowedCollection(std::string_view database, std::string_view collection,
                               Privilege privileges) const {
  const DatabaseInfo* db = FindDatabase(database);
  if (db == nullptr) return false;
  auto found = db->Collections.find(collection);
  // A collection without a record is refused, whatever the database's own privileges are.
  return found != db->Collections.end() && (found->second.Privileges & privileges) == privileges;
}

}  // namespace dravo::catalog
