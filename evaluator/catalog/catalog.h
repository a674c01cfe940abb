// The relational catalog of one SQL connection: databases holding tables holding
// columns, primary keys, indexes, foreign keys, comments, a collation and a table type.
// Every SQL name of a statement is resolved through it. Two kinds of table exist: the
// collection-backed DravoTable (dravo_table.h) and the DynamicTable, whose rows a
// generator makes anew on each read (the INFORMATION_SCHEMA and mysql tables).
//
// Thread-safety: a catalog is filled by one task and then only read; once published,
// any number of threads may read it without synchronization. Nothing is removed from
// a catalog; a newer catalog replaces it whole.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "evaluator/catalog/row_iter.h"
#include "evaluator/expr/exec_state.h"
#include "evaluator/types/eval_type.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::collation {
class Collation;
}  // namespace dravo::collation

namespace dravo::catalog {

using evaluator::ColumnPtr;
using evaluator::Columns;
using evaluator::Names;
using evaluator::Row;
using evaluator::RowIter;
using evaluator::RowIterPtr;

// A name as a container keys it: lower-cased unless case-sensitive.
std::string LookupName(std::string_view name, bool is_case_sensitive);

struct Index {
  ::dravo::catalog::Columns columns;  // in key order
  bool unique = false;
  bool fullText = false;
  std::string constraintName;
};

struct ForeignKey {
  ::dravo::catalog::Columns columns;  // the local columns in key order
  std::string constraintName;
  std::string foreignDatabase;
  std::string foreignTable;
  std::map<std::string, std::string> localToForeignColumn;
};

enum class TableKind { kDravo, kDynamic };

class Table {
 public:
  virtual ~Table() = default;
  virtual const collation::Collation& Collation() const = 0;
  // The column of that name (the table's case rule), or MySQL error 1054.
  virtual Result<ColumnPtr> Column(std::string_view name) const = 0;
  virtual ::dravo::catalog::Columns Columns() const = 0;
  virtual const std::string& Comments() const = 0;
  virtual const std::vector<ForeignKey>& ForeignKeys() const = 0;
  virtual const std::vector<Index>& Indexes() const = 0;
  virtual const std::string& Name() const = 0;
  virtual const ::dravo::catalog::Columns& PrimaryKeys() const = 0;
  virtual const std::string& Type() const = 0;

  virtual TableKind kind() const = 0;
  template <typename T>
  bool is() const {
    return kind() == T::kKind;
  }
  template <typename T>
  const T* as() const;
  template <typename T>
  T* as();
};
using TablePtr = std::shared_ptr<Table>;

class Database {
 public:
  virtual ~Database() = default;
  // Adds a table; MySQL error 1050 when one of that lookup name exists.
  virtual Status AddTable(TablePtr table) = 0;
  virtual const std::string& Name() const = 0;
  // The table of that name, or MySQL error 1146 naming the database and `name`.
  virtual Result<TablePtr> Table(const Context& ctx, std::string_view name) const = 0;
  // The table list itself, in its order.
  virtual const std::vector<TablePtr>& Tables(const Context& ctx) const = 0;
};
using DatabasePtr = std::shared_ptr<Database>;

class Catalog {
 public:
  virtual ~Catalog() = default;
  // The database of that name, or MySQL error 1049.
  virtual Result<DatabasePtr> Database(const Context& ctx, std::string_view name) const = 0;
  virtual const std::vector<DatabasePtr>& Databases(const Context& ctx) const = 0;
};

class SQLDatabase final : public Database {
 public:
  SQLDatabase(std::string name, bool is_case_sensitive)
      : name_(std::move(name)), is_case_sensitive_(is_case_sensitive) {}

  Status AddTable(TablePtr table) override;
  const std::string& Name() const override { return name_; }
  Result<TablePtr> Table(const Context& ctx, std::string_view name) const override;
  const std::vector<TablePtr>& Tables(const Context&) const override { return tables_; }
  // The list for reordering while the catalog is built.
  std::vector<TablePtr>& MutableTables() { return tables_; }

 private:
  std::string name_;
  std::vector<TablePtr> tables_;
  std::unordered_map<std::string, TablePtr> table_map_;
  bool is_case_sensitive_;
};

class SQLCatalog final : public Catalog {
 public:
  SQLCatalog(std::string name, bool is_case_sensitive)
      : Name(std::move(name)), is_case_sensitive_(is_case_sensitive) {}

  // A new empty database; MySQL error 1007 when one of that lookup name exists.
  Result<std::shared_ptr<SQLDatabase>> AddDatabase(std::string name);
  Result<DatabasePtr> Database(const Context& ctx, std::string_view name) const override;
  const std::vector<DatabasePtr>& Databases(const Context&) const override { return databases_; }
  bool HasAuthRestrictedNamespaces() const { return contains_auth_restricted_namespaces_; }
  void SetAuthRestrictedNamespaces() { contains_auth_restricted_namespaces_ = true; }
  bool IsCaseSensitive() const { return is_case_sensitive_; }

  // "def" for a connection's catalog, empty for the translate tool's.
  const std::string Name;

 private:
  bool contains_auth_restricted_namespaces_ = false;
  std::vector<DatabasePtr> databases_;
  std::unordered_map<std::string, DatabasePtr> database_map_;
  bool is_case_sensitive_;
};

std::shared_ptr<SQLCatalog> New(std::string name, bool is_case_sensitive);

// Makes one read's rows: called with the alias under which the statement reads the
// table (its own name when there is none).
using RowGenerator = std::function<RowIterPtr(std::string_view alias)>;

struct DynamicColumnDeclaration {
  std::string columnName;
  types::EvalType evalType;
  bool operator==(const DynamicColumnDeclaration&) const = default;
};

// The columns of a generated table with their lookup by lower-cased name. Immutable
// once made, so that the catalogs of every connection can hold the same one.
struct DynamicColumnSet {
  ::dravo::catalog::Columns columns;
  std::unordered_map<std::string, ColumnPtr> byName;
};

class DynamicTable final : public Table {
 public:
  static constexpr TableKind kKind = TableKind::kDynamic;

  DynamicTable(std::string name, std::string table_type, RowGenerator generator);

  // Adds a column; MySQL error 1060 when one of that lower-cased name exists.
  Result<ColumnPtr> AddColumn(std::string_view table_name, std::string_view name,
                              types::EvalType eval_type);
  // AddColumn for each declaration; a duplicate is a programming fault. A table without
  // columns yet takes the process's one column set for these declarations under this
  // table name: every connection's catalog declares the same generated tables, and
  // their columns were most of an idle connection's memory.
  void AddColumns(std::string_view table_name, const std::vector<DynamicColumnDeclaration>& decls);
  // Whether two tables hold the same column set (exposed for tests).
  bool SharesColumnsWith(const DynamicTable& other) const { return columns_ == other.columns_; }
  // A fresh iteration over the table's rows; the caller closes it.
  RowIterPtr Rows(std::string_view table_name) const { return generator_(table_name); }

  const collation::Collation& Collation() const override;
  Result<ColumnPtr> Column(std::string_view name) const override;
  ::dravo::catalog::Columns Columns() const override { return columns_->columns; }
  const std::string& Comments() const override;
  const std::vector<ForeignKey>& ForeignKeys() const override;
  const std::vector<Index>& Indexes() const override;
  const std::string& Name() const override { return name_; }
  const ::dravo::catalog::Columns& PrimaryKeys() const override;
  const std::string& Type() const override { return table_type_; }
  TableKind kind() const override { return kKind; }

 private:
  std::string name_;
  std::shared_ptr<const DynamicColumnSet> columns_;  // never null
  std::string table_type_;
  RowGenerator generator_;
};

std::shared_ptr<DynamicTable> NewDynamicTable(std::string name, std::string table_type,
                                              RowGenerator generator);

template <typename T>
const T* Table::as() const {
  return is<T>() ? static_cast<const T*>(this) : nullptr;
}
template <typename T>
T* Table::as() {
  return is<T>() ? static_cast<T*>(this) : nullptr;
}

}  // namespace dravo::catalog
