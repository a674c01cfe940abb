// The stages that produce rows without a pipeline of their own: DUAL, the empty
// result, the catalog's generated tables, in-memory documents, COUNT(*) from the
// collection's document count, and the row generator that turns a row count into
// that many empty rows.
// Thread-safety: as every plan stage; see plan_stage.h.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/plan/plan_stage.h"
#include "evaluator/plan/source_stage.h"

namespace dravo::catalog {
class DynamicTable;
}  // namespace dravo::catalog

namespace dravo::evaluator {

// A query without FROM: one row without values.
class DualStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kDual;
  DualStage() : StageBase(kKind, {}) {}
  const collation::Collation& Collation() const override;
  evaluator::Columns Columns() const override { return {}; }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  PlanStagePtr clone() const override { return std::make_shared<DualStage>(); }
  bool IsDual() const override { return true; }
};
std::shared_ptr<DualStage> NewDualStage();

// An iterator that gives no row.
RowIterPtr NewEmptyIter();

// No rows, but a column list.
class EmptyStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kEmpty;
  EmptyStage(evaluator::Columns columns, const collation::Collation* collation)
      : StageBase(kKind, {}), columns_(std::move(columns)), collation_(collation) {}
  const collation::Collation& Collation() const override;
  evaluator::Columns Columns() const override { return columns_; }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  PlanStagePtr clone() const override;

 private:
  evaluator::Columns columns_;
  const collation::Collation* collation_;  // nullptr: the default
};
std::shared_ptr<EmptyStage> NewEmptyStage(evaluator::Columns columns,
                                          const collation::Collation* collation);

// A generated catalog table (INFORMATION_SCHEMA, mysql, the process list).
class DynamicSourceStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kDynamicSource;
  DynamicSourceStage(int64_t selectID, std::shared_ptr<const catalog::DynamicTable> table,
                     std::string aliasName, std::string dbName)
      : StageBase(kKind, {}),
        selectID_(selectID),
        table_(std::move(table)),
        aliasName_(std::move(aliasName)),
        dbName_(std::move(dbName)) {}
  const collation::Collation& Collation() const override;
  // The table's columns, cloned, under the alias.
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  PlanStagePtr clone() const override;

  int64_t selectID() const { return selectID_; }
  const std::shared_ptr<const catalog::DynamicTable>& table() const { return table_; }
  const std::string& aliasName() const { return aliasName_; }
  const std::string& dbName() const { return dbName_; }

 private:
  int64_t selectID_;
  std::shared_ptr<const catalog::DynamicTable> table_;
  std::string aliasName_;
  std::string dbName_;
};
// The alias defaults to the table's name; the database name is the catalog
// database's.
std::shared_ptr<DynamicSourceStage> NewDynamicSourceStage(
    const catalog::Database& database, std::shared_ptr<const catalog::DynamicTable> table,
    int64_t selectID, std::string aliasName);

// In-memory documents: ordered key/value pairs of host values.
using BSONSourceDocument = std::vector<std::pair<std::string, NativeValue>>;

class BSONSourceStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kBSONSource;
  BSONSourceStage(int64_t selectID, std::string tableName, const collation::Collation* collation,
                  std::vector<BSONSourceDocument> data)
      : StageBase(kKind, {}),
        selectID_(selectID),
        databaseName_("bson_source_database"),
        tableName_(std::move(tableName)),
        collation_(collation),
        data_(std::move(data)) {}
  const collation::Collation& Collation() const override;
  // One polymorphic column per key of the first document.
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  PlanStagePtr clone() const override;

  const std::string& tableName() const { return tableName_; }
  const std::string& databaseName() const { return databaseName_; }
  int64_t selectID() const { return selectID_; }

 private:
  int64_t selectID_;
  std::string databaseName_;
  std::string tableName_;
  const collation::Collation* collation_;
  std::vector<BSONSourceDocument> data_;
};
std::shared_ptr<BSONSourceStage> NewBSONSourceStage(int64_t selectID, std::string tableName,
                                                    const collation::Collation* collation,
                                                    std::vector<BSONSourceDocument> data);

// COUNT(*) of a whole collection, answered by the document count. Children: the
// source stage, then the COUNT(*) expression.
class CountStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kCount;
  CountStage(std::shared_ptr<DravoSourceStage> dravoSource, ProjectedColumn projectedColumn)
      : StageBase(kKind, {dravoSource, projectedColumn.Expr}),
        column_(std::move(projectedColumn.Column)) {}
  const collation::Collation& Collation() const override;
  evaluator::Columns Columns() const override { return {column_}; }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  std::shared_ptr<DravoSourceStage> dravoSource() const {
    return std::static_pointer_cast<DravoSourceStage>(children_[0]);
  }
  ProjectedColumn projectedColumn() const { return {column_, ExprAt(1)}; }

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  ColumnPtr column_;
};
std::shared_ptr<CountStage> NewCountStage(std::shared_ptr<DravoSourceStage> dravoSource,
                                          ProjectedColumn projectedColumn);

// As many empty rows as the row-count column of each source row says.
class RowGeneratorStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kRowGenerator;
  RowGeneratorStage(PlanStagePtr source, ColumnPtr rowCountColumn)
      : StageBase(kKind, {std::move(source)}), rowCountColumn_(std::move(rowCountColumn)) {}
  const collation::Collation& Collation() const override { return source()->Collation(); }
  evaluator::Columns Columns() const override { return {}; }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  PlanStagePtr source() const { return StageAt(0); }
  const ColumnPtr& rowCountColumn() const { return rowCountColumn_; }

 private:
  ColumnPtr rowCountColumn_;
};
std::shared_ptr<RowGeneratorStage> NewRowGeneratorStage(PlanStagePtr source,
                                                        ColumnPtr rowCountColumn);

}  // namespace dravo::evaluator
