// GROUP BY in memory. The stage reads and buffers its whole input on the consumer's
// task during the first Next and then hands its rows out from the buffer on the same
// task, so no task or queue outlives the iterator. What it holds is counted in a
// monitor of its own (a child of the connection's, limited by the per-stage limit),
// which Close clears.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "collation/collation.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/values/compare.h"

namespace dravo::evaluator {

namespace {

class GroupByIter final : public SourceIter {
 public:
  GroupByIter(const ExecutionConfig& cfg, ExecutionState st, RowIterPtr source,
              StageMonitor monitor, const collation::Collation& collation,
              std::vector<ExprPtr> keys, ProjectedColumns columns)
      : SourceIter(std::move(source)),
        cfg_(cfg),
        st_(std::move(st)),
        monitor_(std::move(monitor)),
        collation_(collation),
        keys_(std::move(keys)),
        columns_(std::move(columns)) {}
  ~GroupByIter() override { (void)GroupByIter::Close(); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    if (!grouped_) {
      grouped_ = true;
      err_ = GroupRows(ctx);
      if (!err_.ok()) return false;
    }
    err_ = ctx.Err();
    if (!err_.ok()) return false;
    if (next_ >= order_.size()) {
      row.Data.clear();
      return false;
    }
    Bucket& g = groups_[order_[next_++]];
    RowValues out;
    out.reserve(columns_.size());
    ExecutionState gst = st_.WithRows(g.rows);
    for (const ProjectedColumn& pc : columns_) {
      const TreeLevel level;
      if (!level.ok()) {
        err_ = TreeDepthError();
        return false;
      }
      Result<values::SQLValue> v = pc.Expr->Evaluate(ctx, cfg_, gst);
      if (!v.ok()) {
        err_ = v.status();
        return false;
      }
      out.push_back(NewRowValueFromColumn(*pc.Column, std::move(*v)));
    }
    // The group's input stops counting once its result exists.
    err_ = monitor_.Release(g.size);
    if (!err_.ok()) return false;
    g.rows.clear();
    g.size = 0;
    const uint64_t size = Size(out);
    err_ = monitor_.Acquire(size);
    if (!err_.ok()) return false;
    err_ = monitor_.Exclude(size);
    if (!err_.ok()) return false;
    row.Data = std::move(out);
    return true;
  }
  Status Close() override {
    if (closed_) return Status();
    Status st = SourceIter::Close();
    groups_.clear();
    order_.clear();
    return FirstError(std::move(st), monitor_.Clear());
  }

 private:
  struct Bucket {
    std::vector<Row> rows;
    uint64_t size = 0;
  };

  // Key by key: a NULL mark, or the length of the value's sort key and the key, so
  // that two rows share a group exactly when every key agrees.
  Result<std::string> GroupKey(const Context& ctx, const Row& row) {
    std::string key;
    keyBuffer_.Reset();
    for (const ExprPtr& k : keys_) {
      DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, EvaluateOnRow(*k, ctx, cfg_, st_, row));
      if (v.IsNull()) {
        key += 'N';
        continue;
      }
      const std::string part = collation_.KeyFromString(keyBuffer_, v.String());
      key += 'V';
      key += std::to_string(part.size());
      key += ':';
      key += part;
    }
    return key;
  }

  Status GroupRows(const Context& ctx) {
    std::unordered_map<std::string, size_t> index;
    Row row;
    while (source_->Next(ctx, row)) {
      const uint64_t size = Size(row.Data);
      DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
      DRAVO_ASSIGN_OR_RETURN(std::string key, GroupKey(ctx, row));
      auto [it, added] = index.try_emplace(std::move(key), groups_.size());
      if (added) {
        groups_.emplace_back();
        order_.push_back(it->second);
      }
      Bucket& g = groups_[it->second];
      g.rows.push_back(std::move(row));
      g.size += size;
      row = Row();
      DRAVO_RETURN_IF_ERROR(ctx.Err());
    }
    DRAVO_RETURN_IF_ERROR(source_->Err());
    // A grouping without keys is one group over the whole input, so an empty input
    // still gives its one row (COUNT(*) is 0, other aggregates NULL).
    if (keys_.empty() && groups_.empty()) {
      groups_.emplace_back();
      order_.push_back(0);
    }
    return Status();
  }

  const ExecutionConfig& cfg_;
  ExecutionState st_;
  StageMonitor monitor_;
  const collation::Collation& collation_;
  std::vector<ExprPtr> keys_;
  ProjectedColumns columns_;
  collation::KeyBuffer keyBuffer_;
  std::vector<Bucket> groups_;
  std::vector<size_t> order_;
  size_t next_ = 0;
  bool grouped_ = false;
};

}  // namespace

Result<RowIterPtr> GroupByStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  PlanStagePtr src = source();
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr it, src->Open(ctx, cfg, st));
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "GroupByStage"));
  const collation::Collation& c = src->Collation();
  return RowIterPtr(std::make_unique<GroupByIter>(
      cfg, st.WithCollation(&c), std::move(it), std::move(monitor), c, keys(), projectedColumns_));
}

}  // namespace dravo::evaluator
