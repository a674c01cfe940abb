// A Table: one SQL table laid over one collection, with the pipeline that
// turns the collection's documents into rows, its columns (each over a
// document field), its indexes, an optional comment and, for a table that
// flattens an array, the path of the array and the table it was unwound from.
//
// Thread safety: only the cached sorted listing is guarded (by a lock of its
// own). A table may be read by any number of threads at once, but it is
// changed by one thread at a time and never while it is read: the schema
// manager changes its own copy and hands readers deep copies.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/bsonutil/bsonutil.h"
#include "internal/option/option.h"
#include "internal/status/status.h"
#include "log/log.h"
#include "schema/column.h"
#include "schema/index.h"

namespace dravo::sorbel {
struct Table;
}

namespace dravo::schema {

class Database;

class Table {
 public:
  Table(std::string sql_name, std::string dravo_name, bool is_case_sensitive);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Adds a column under its normalised SQL name, after the others in declared
  // order. A blank field name drops the column and a geo.2darray column is
  // split into its longitude and latitude; a taken name is made unique (a,
  // a_0, a_1, ...). Each of these writes a log line.
  void AddColumn(const log::Logger& lg, std::shared_ptr<Column> column, bool is_primary_key);
  // Appends a stage, its Extended JSON wrappers turned into values; the stage
  // must stand for a document.
  Status AddPipelineStage(const primitive::D& stage);
  // Gives the column both types and marks it altered, then validates it (the
  // types stay even when that fails).
  Status ChangeColumnType(std::string_view sql_name, std::string_view sql_type,
                          std::string_view dravo_type);
  // Refuses a second parent, and a parent that has this table among its own
  // parents.
  Status SetParent(std::shared_ptr<Table> parent);
  void DropIndexes() { indexes_.clear(); }
  // Applies the parent, once: its key columns (all its columns when
  // pre-joining) are copied in, and its pipeline goes in front of this table's
  // own stages. Parents are processed first, from the root of the chain.
  Status PostProcess(const log::Logger& lg, bool prejoin);

  // The column under the normalised name, or null.
  std::shared_ptr<::dravo::schema::Column> Column(std::string_view sql_name) const;
  // Every column, in no fixed order.
  std::vector<std::shared_ptr<::dravo::schema::Column>> Columns() const;
  const std::vector<std::shared_ptr<::dravo::schema::Column>>& ColumnsDeclaredOrder() const {
    return ordered_columns_;
  }
  // The column over "_id" first, then by normalised name in byte order.
  std::vector<std::shared_ptr<::dravo::schema::Column>> ColumnsSorted() const;
  size_t NumColumns() const { return columns_.size(); }

  bool IsSQLNamePrimaryKey(std::string_view sql_name) const;
  // True for "_id", and for a field that an $unwind stage of the run at the
  // head of the pipeline names as its includeArrayIndex.
  bool IsDravoNamePrimaryKey(std::string_view dravo_name) const;

  const std::string& SQLName() const { return sql_name_; }
  const std::string& DravoName() const { return dravo_name_; }
  const bsonutil::Pipeline& Pipeline() const { return pipeline_; }
  // The pipeline as one BSON array, made once until the pipeline changes: every
  // connection's catalog reads it.
  Result<std::shared_ptr<const std::vector<uint8_t>>> PipelineBytes() const;
  const std::shared_ptr<Table>& Parent() const { return parent_; }
  const std::string& UnwindPath() const { return unwind_path_; }
  const option::String& Comment() const { return comment_; }
  const ::dravo::schema::Indexes& Indexes() const { return indexes_; }

  // The first fault: a blank SQL name, a column that does not validate, a
  // second dravo.Filter column, a repeated SQL name.
  Status Validate() const;
  // The first difference from `other` (which may be null): names, pipelines,
  // columns, indexes, comment. Keys, parents and flags are not compared.
  Status Equals(const Table* other) const;
  std::shared_ptr<Table> DeepCopy() const;
  // Writes the estimated size of each field to standard error.
  void SizeDump(std::optional<std::string_view> prefix = std::nullopt) const;

  // The create command of the collection with a JSON-schema validator from the
  // columns in declared order.
  Result<primitive::D> GenerateCreateCollection() const;
  // The createIndexes command of the indexes; an empty document when there are
  // none.
  primitive::D GenerateCreateIndexes() const;

 private:
  friend class Database;
  friend Result<std::shared_ptr<Table>> NewTable(const log::Logger&, std::string, std::string,
                                                 const bsonutil::Pipeline&,
                                                 std::vector<std::shared_ptr<schema::Column>>,
                                                 schema::Indexes, option::String, bool);
  friend Result<std::shared_ptr<Table>> NewTableWithUnwindPath(
      const log::Logger&, std::string, std::string, const bsonutil::Pipeline&,
      std::vector<std::shared_ptr<schema::Column>>, std::string, bool);
  friend Status Equals(const Table* a, const Table* b);

  std::string normalize(std::string_view name) const;
  std::string uniqueColumnName(const std::string& sql_name) const;
  void addColumn(std::shared_ptr<schema::Column> column, bool is_primary_key);
  void addGeoColumn(const log::Logger& lg, const schema::Column& geo, bool is_primary_key);
  // Copies the parent's columns and pipeline in; the parent is already done.
  void applyParent(const log::Logger& lg, bool prejoin);
  void clearCache();

  std::string sql_name_;
  std::string dravo_name_;
  bsonutil::Pipeline pipeline_;
  std::map<std::string, std::shared_ptr<schema::Column>> columns_;
  std::vector<std::shared_ptr<schema::Column>> ordered_columns_;
  std::set<std::string> primary_key_;
  mutable std::optional<std::vector<std::shared_ptr<schema::Column>>> cached_sorted_columns_;
  mutable std::shared_ptr<const std::vector<uint8_t>> cached_pipeline_bytes_;
  mutable std::shared_mutex cache_lock_;
  std::shared_ptr<Table> parent_;
  bool is_post_processed_ = false;
  std::string unwind_path_;
  schema::Indexes indexes_;
  option::String comment_;
  bool is_case_sensitive_ = false;
};

// The comparison of two possibly absent tables, as Table::Equals.
Status Equals(const Table* a, const Table* b);

// A table with the columns (never primary keys) and stages; fails when a stage
// does not convert. Indexes naming a missing column are dropped and unnamed
// ones named.
Result<std::shared_ptr<Table>> NewTable(const log::Logger& lg, std::string sql_name,
                                        std::string dravo_name, const bsonutil::Pipeline& stages,
                                        std::vector<std::shared_ptr<Column>> columns,
                                        Indexes indexes, option::String comment,
                                        bool is_case_sensitive);
// NewTable without indexes and comment, for a table that unwinds an array.
Result<std::shared_ptr<Table>> NewTableWithUnwindPath(const log::Logger& lg, std::string sql_name,
                                                      std::string dravo_name,
                                                      const bsonutil::Pipeline& stages,
                                                      std::vector<std::shared_ptr<Column>> columns,
                                                      std::string unwind_path,
                                                      bool is_case_sensitive);
// The table of a schema file's record.
Result<std::shared_ptr<Table>> NewTableFromSORBEL(const log::Logger& lg, const sorbel::Table& t,
                                                  bool is_case_sensitive);

}  // namespace dravo::schema
