// The database source stage: one collection-backed table (or, after pushdown, several
// tables folded into one pipeline over one root collection), read by running its
// aggregation pipeline through the command handler, as rows of SQL values or as raw
// documents. Its mapping registry lists the columns it produces and maps each
// (database, table, column) to the document field that holds the value.
// Thread-safety: a stage is opened by one task at a time; the registry is not locked.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravoast/ast/ast.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/plan_stage.h"

namespace dravo::catalog {
class DravoTable;
class Database;
}  // namespace dravo::catalog

namespace dravo::evaluator {

class mappingRegistry {
 public:
  const evaluator::Columns& columns() const { return columns_; }
  evaluator::Columns& columns() { return columns_; }
  // Registered field names, true for pipeline variables ($$name).
  const std::map<std::string, bool, std::less<>>& fieldNames() const { return fieldNames_; }

  void addColumn(ColumnPtr column) { columns_.push_back(std::move(column)); }
  // Maps (db, tbl, column) to field unless it is mapped already (then false).
  bool registerMapping(const std::string& db, const std::string& tbl, const std::string& column,
                       const std::string& field, bool isVariable);
  std::optional<std::string> lookupFieldName(std::string_view db, std::string_view table,
                                             std::string_view column) const;
  // The pipeline reference of the mapped field: a variable reference for a variable,
  // else the field path's reference chain.
  std::optional<dravoast::ast::ExprPtr> lookupFieldRef(std::string_view db, std::string_view table,
                                                       std::string_view column) const;
  bool containsFieldName(std::string_view field) const {
    return fieldNames_.find(field) != fieldNames_.end();
  }
  // The PrimaryKey flag of the first column with exactly this Name.
  bool isPrimaryKey(std::string_view name) const;
  // Cloned columns, the same mappings.
  mappingRegistry copy() const;
  // A copy with the foreign columns appended (shared) and the foreign mappings under
  // prefix + "." + field; existing mappings win.
  mappingRegistry merge(const mappingRegistry& foreign, const std::string& prefix) const;
  // "%v.%v.%v => %v\n" per mapping.
  std::string String() const;

  // db -> table -> registry column name -> field.
  using FieldMap = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;
  const FieldMap& fields() const { return fields_; }

 private:
  evaluator::Columns columns_;
  FieldMap fields_;
  std::map<std::string, bool, std::less<>> fieldNames_;
};
mappingRegistry newMappingRegistry();

class DravoSourceStage final : public FastPlanStage {
 public:
  static constexpr StageKind kKind = StageKind::kDravoSource;

  DravoSourceStage() : FastPlanStage(kKind, {}) {}

  const collation::Collation& Collation() const override;
  evaluator::Columns Columns() const override { return mappingRegistry_.columns(); }
  Result<DocIterPtr> FastOpen(const Context& ctx, const ExecutionConfig& cfg,
                              const ExecutionState& st) const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  // The read with a filter's matcher (evaluated under matcher_st) applied to each row
  // as it is made: the columns the matcher reads are converted first, and a row it
  // does not accept is dropped before any other column is converted or its bytes are
  // charged. nullptr when the read keeps its rows for later opens: the filter then
  // runs above the source.
  Result<RowIterPtr> OpenFiltered(const Context& ctx, const ExecutionConfig& cfg,
                                  const ExecutionState& st, ExprPtr matcher,
                                  const ExecutionState& matcher_st) const;
  void ReplaceChild(int64_t i, NodePtr n) override;
  PlanStagePtr clone() const override;

  bool IsDual() const override { return isDual_; }
  bool isView() const { return tableType_ == "VIEW"; }
  const dravoast::ast::PipelinePtr& Pipeline() const { return pipeline_; }
  const std::string& Collection() const;
  const std::string& Database() const { return dbName_; }
  // "[" + the one-line shell text of the stages + "]"; "[]" when there are none.
  std::string PipelineString() const;

  // Read and rebuilt by the optimizer and pushdown.
  const collation::Collation* collation_ = nullptr;
  std::vector<int64_t> selectIDs_;
  std::string dbName_;
  std::vector<std::string> tableNames_;
  std::vector<std::string> aliasNames_;
  std::vector<std::string> collectionNames_;
  std::map<std::string, bool> isShardedCollection_;
  std::string tableType_;
  // Mutable: resolving the fields at open time defaults each column's registry name.
  mutable evaluator::mappingRegistry mappingRegistry_;
  dravoast::ast::PipelinePtr pipeline_;
  bool isDual_ = false;
  int64_t LimitRowCount = -1;
  // The columns (registry column names of the first alias) no two rows of the table
  // share a value of, as the table is stored: its only primary key column and the
  // columns of its single-column unique indexes. For the join order only: the
  // pipelines pushdown builds do not keep it true.
  std::vector<std::string> uniqueColumns_;
  // The columns of each unique index of two or more columns, as the same kind of hint:
  // equalities on all of one index's columns meet at most one row.
  std::vector<std::vector<std::string>> uniqueKeys_;

 private:
  // The top-level field of each registry column, or the unmapped column's error.
  Result<std::vector<std::string>> ResolveFields() const;
  Result<CursorPtr> getAggregationCursor(const Context& ctx, const ExecutionConfig& cfg,
                                         const dravoast::ast::Pipeline& pipeline) const;
  // The database read itself, whatever the state keeps; read: the columns converted
  // (see ColumnsRead), empty for all.
  // matcher: as for OpenFiltered, or nullptr.
  Result<RowIterPtr> OpenCursor(const Context& ctx, const ExecutionConfig& cfg,
                                const std::vector<bool>& read, ExprPtr matcher = nullptr,
                                const ExecutionState* matcher_st = nullptr) const;
};
using DravoSourceStagePtr = std::shared_ptr<DravoSourceStage>;

// A source over the table's own pipeline (a copy; none gives an empty pipeline); the
// alias defaults to the table name.
std::shared_ptr<DravoSourceStage> NewDravoSourceStage(const std::string& dbName,
                                                      const catalog::DravoTable& table,
                                                      int64_t selectID,
                                                      const std::string& aliasName);
// DUAL read from a real collection: $collStats, $limit 1, $project of "newField".
std::shared_ptr<DravoSourceStage> NewDravoSourceDualStage(const std::string& dbName,
                                                          const catalog::DravoTable& table,
                                                          int64_t selectID,
                                                          const std::string& aliasName);

// The rows of `in` as they come, copied into cache under `key` once a read ends
// without error, their bytes then acquired for the statement (a read past a fixed
// bound, or refused bytes, mark the entry to be read each time instead); `bound`: the
// most rows the plan can give, negative for no bound. A read cut short is finished
// when the iterator is closed.
RowIterPtr NewKeepingRowsIter(const ExecutionConfig& cfg, RowIterPtr in, SourceRowsCache& cache,
                              const void* key, int64_t bound);
// Hands out the kept rows, each acquired as a read would acquire it; `rows` must
// outlive the iterator.
RowIterPtr NewKeptRowsIter(const ExecutionConfig& cfg, const std::vector<Row>& rows);
// Reads all of `in` as a NewKeepingRowsIter would, the rows handed to no one: cache
// then holds them under key, or marks key to be read each time.
Status KeepAllRows(const Context& ctx, const ExecutionConfig& cfg, RowIterPtr in,
                   SourceRowsCache& cache, const void* key);

}  // namespace dravo::evaluator
