// The collection-backed table: a SQL table whose rows are the documents a pipeline
// produces from one collection, with its columns (types, document fields, comments,
// flags), primary key, indexes, foreign keys, comment, type, collation and sharded
// flag; and the helpers the build, the INFORMATION_SCHEMA tables and the CREATE text
// share about such tables.
// Thread-safety: a finished table is read-only and may be read by any thread.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravoast/ast/ast.h"
#include "evaluator/catalog/catalog.h"
#include "evaluator/catalog/cluster_info.h"

namespace dravo::schema {
class Table;
}  // namespace dravo::schema

namespace dravo::catalog {

inline constexpr std::string_view kPrimaryKey = "PRI";
inline constexpr std::string_view kUniqueKey = "UNI";
inline constexpr std::string_view kMultiKey = "MUL";
inline constexpr std::string_view kDravoPrimaryKey = "_id";

class DravoTable final : public Table {
 public:
  static constexpr TableKind kKind = TableKind::kDravo;

  const collation::Collation& Collation() const override { return *collation_; }
  Result<ColumnPtr> Column(std::string_view name) const override;
  // A new list over the table's column records.
  ::dravo::catalog::Columns Columns() const override { return columns_; }
  const std::string& Comments() const override { return comments_; }
  const std::vector<ForeignKey>& ForeignKeys() const override { return foreign_keys_; }
  const std::vector<Index>& Indexes() const override { return indexes_; }
  const std::string& Name() const override { return name_; }
  const ::dravo::catalog::Columns& PrimaryKeys() const override { return primary_keys_; }
  const std::string& Type() const override { return table_type_; }
  TableKind kind() const override { return kKind; }

  const std::string& Collection() const { return collection_name_; }
  bool IsSharded() const { return is_sharded_; }
  // The table's pipeline; nullptr only for InformationSchemaDual.
  const dravoast::ast::PipelinePtr& Pipeline() const { return pipeline_; }
  bool IsCaseSensitive() const { return is_case_sensitive_; }

  // Setters for the catalog build, before the table is published.
  void SetSharded(bool sharded) { is_sharded_ = sharded; }
  std::vector<Index>& MutableIndexes() { return indexes_; }
  std::vector<ForeignKey>& MutableForeignKeys() { return foreign_keys_; }

  // The exchange form: collection, table name, collation name, the columns, the key,
  // index and foreign-key column names, comment, type, the pipeline as canonical text
  // and the case flag. The sharded flag is not carried.
  Result<std::vector<uint8_t>> MarshalBSON() const;
  // Fills the table from the exchange form; a table read back counts as sharded. On
  // any error the table is left as it was.
  Status UnmarshalBSON(std::span<const uint8_t> data);

 private:
  friend Result<std::shared_ptr<DravoTable>> NewDravoTable(
      std::string_view, const schema::Table&, std::string,
      std::shared_ptr<const collation::Collation>, bool, bool);
  friend const DravoTable& InformationSchemaDual();

  std::string name_;
  std::shared_ptr<const collation::Collation> collation_;
  ::dravo::catalog::Columns columns_;
  std::map<std::string, ColumnPtr, std::less<>> column_map_;
  ::dravo::catalog::Columns primary_keys_;
  std::vector<Index> indexes_;
  std::vector<ForeignKey> foreign_keys_;
  std::string comments_;
  std::string table_type_;
  bool is_sharded_ = false;
  std::string collection_name_;
  dravoast::ast::PipelinePtr pipeline_;
  bool is_case_sensitive_ = false;
};

// A table over the schema table `table` of database `database_name`. Fails when the
// table's pipeline cannot be parsed. Never changes the schema.
Result<std::shared_ptr<DravoTable>> NewDravoTable(
    std::string_view database_name, const schema::Table& table, std::string table_type,
    std::shared_ptr<const collation::Collation> collation, bool write_mode, bool is_case_sensitive);

// The column-less table that a statement without FROM reads ("DUAL").
const DravoTable& InformationSchemaDual();

// The catalog index of a collection's index, or nullopt when a key field is no column
// (by document path) or is "_id".
std::optional<Index> AddColumnToIndex(const CollectionIndex& index,
                                      const std::map<std::string, ColumnPtr>& dravo_name_to_column);

// "PRI", "UNI", "MUL" or empty: how the column takes part in the table's keys.
std::string_view GetIndexKey(const evaluator::Column& column, const Table& table);

// The paths of the pipeline's top-level $unwind stages that record an array index, in
// stage order, and each path's index field.
struct UnwindPaths {
  std::vector<std::string> unwindPaths;
  std::map<std::string, std::string> pathAliases;
};
UnwindPaths GetUnwindPaths(const dravoast::ast::Pipeline* pipeline);

// The MySQL column type text of an evaluation type ("<unknown>" for types without
// one); string columns are varchar of the given length, 65535 when it is 0.
std::string TranslateColumnType(types::EvalType eval_type, uint64_t max_varchar_length);

}  // namespace dravo::catalog
