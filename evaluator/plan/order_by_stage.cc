// ORDER BY in memory. The stage reads and buffers its whole input on the consumer's
// task during the first Next and then hands its rows out from the buffer on the same
// task, so no task or queue outlives the iterator. What it holds is counted in a
// monitor of its own (a child of the connection's, limited by the per-stage limit),
// which Close clears.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "collation/collation.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/values/compare.h"

namespace dravo::evaluator {

namespace {

class OrderByIter final : public SourceIter {
 public:
  OrderByIter(const ExecutionConfig& cfg, ExecutionState st, RowIterPtr source,
              StageMonitor monitor, const collation::Collation& collation,
              std::vector<std::shared_ptr<OrderByTerm>> terms)
      : SourceIter(std::move(source)),
        cfg_(cfg),
        st_(std::move(st)),
        monitor_(std::move(monitor)),
        collation_(collation),
        terms_(std::move(terms)) {}
  ~OrderByIter() override { (void)OrderByIter::Close(); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    if (!sorted_) {
      sorted_ = true;
      err_ = Sort(ctx);
      if (!err_.ok()) return false;
    }
    err_ = ctx.Err();
    if (!err_.ok()) return false;
    if (next_ >= order_.size()) {
      row.Data.clear();
      return false;
    }
    row.Data = std::move(rows_[order_[next_++]].data);
    err_ = monitor_.Exclude(Size(row.Data));
    return err_.ok();
  }
  Status Close() override {
    if (closed_) return Status();
    // Everything held goes, whether or not the source closes cleanly.
    Status st = SourceIter::Close();
    rows_.clear();
    order_.clear();
    return FirstError(std::move(st), monitor_.Clear());
  }

 private:
  struct Item {
    std::vector<values::SQLValue> termValues;
    RowValues data;
  };

  Status Sort(const Context& ctx) {
    Row row;
    while (source_->Next(ctx, row)) {
      DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
      Item item;
      for (const auto& t : terms_) {
        DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, EvaluateOnRow(*t->expr, ctx, cfg_, st_, row));
        item.termValues.push_back(std::move(v));
      }
      item.data = std::move(row.Data);
      rows_.push_back(std::move(item));
      row.Data.clear();
      // A child that makes rows in memory never waits, so the deadline is looked at here.
      DRAVO_RETURN_IF_ERROR(ctx.Err());
    }
    Status source_err = source_->Err();
    order_.resize(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    Status cmp_err;
    size_t compared = 0;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
      if (!cmp_err.ok()) return false;
      if (++compared % 4096 == 0) cmp_err = ctx.Err();
      for (size_t k = 0; k < terms_.size(); ++k) {
        Result<int> c =
            values::CompareTo(rows_[a].termValues[k], rows_[b].termValues[k], collation_);
        if (!c.ok()) {
          cmp_err = c.status();
          return false;
        }
        const int v = terms_[k]->ascending ? *c : -*c;
        if (v != 0) return v < 0;
      }
      return false;
    });
    if (!source_err.ok()) return source_err;
    return cmp_err;
  }

  const ExecutionConfig& cfg_;
  ExecutionState st_;
  StageMonitor monitor_;
  const collation::Collation& collation_;
  std::vector<std::shared_ptr<OrderByTerm>> terms_;
  std::vector<Item> rows_;
  std::vector<size_t> order_;
  size_t next_ = 0;
  bool sorted_ = false;
};

}  // namespace

Result<RowIterPtr> OrderByStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  PlanStagePtr src = source();
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr it, src->Open(ctx, cfg, st));
  // A source already opened is closed when the monitor cannot be made (the iterator's
  // destructor closes it).
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "OrderByStage"));
  const collation::Collation& c = src->Collation();
  return RowIterPtr(std::make_unique<OrderByIter>(cfg, st.WithCollation(&c), std::move(it),
                                                  std::move(monitor), c, terms_));
}

}  // namespace dravo::evaluator
