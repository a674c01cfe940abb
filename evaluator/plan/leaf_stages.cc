// Execution of the stages that make rows without a pipeline of their own.
#include "evaluator/plan/leaf_stages.h"

#include <fmt/format.h>

#include "evaluator/catalog/catalog.h"
#include "evaluator/plan/stage_util.h"
#include "log/log.h"

namespace dravo::evaluator {

// Falls back to the process-wide logger when the configuration carries none, so callers can log
// without a null check. The result is a reference to a logger owned elsewhere.
const log::Logger& LoggerOf(const ExecutionConfig& cfg) {
  return cfg.lg != nullptr ? *cfg.lg : *log::GlobalLogger();
}

// Runs one command against the handler and folds three kinds of failure into a Status: no handler,
// a thrown std::exception, and an error the call returns itself. The call runs synchronously, so
// it may capture the caller's locals by reference.
Status CallHandler(const Context& ctx, const ExecutionConfig& cfg,
                   const std::function<Status()>& call) {
  // Tested before the call, so the callable may dereference cfg.commandHandler without checking it
  // again.
  if (cfg.commandHandler == nullptr) return NewError("command not supported");
  Status st;
  try {
    st = call();
  } catch (const std::exception& e) {
    // The caller hears of a broken session at once instead of waiting for its context.
    LoggerOf(cfg).Errf(log::kAdmin, "DravoDB data access session closed: {}", e.what());
    return NewError(fmt::format("DravoDB data access session closed: {}", e.what()));
  }
  // A cancelled or expired context takes precedence over the call's own outcome, even over
  // success: a result that arrives after cancellation is reported as the context's error.
  Status ctx_err = ctx.Err();
  return ctx_err.ok() ? st : ctx_err;
}

namespace {

// Yields a single row without values and then ends. Nothing is acquired for it, since there are no
// bytes to count.
class DualIter final : public RowIter {
 public:
  bool Next(const Context&, Row& row) override {
    if (called_) return false;
    called_ = true;
    // The one row has no values: what the caller's row still holds (a row of another
    // stage, already handed on and uncounted) must not pass for this one.
    row.Data.clear();
    return true;
  }
  Status Err() const override { return Status(); }
  Status Close() override { return Status(); }

 private:
  bool called_ = false;
};

class EmptyIter final : public RowIter {
 public:
  bool Next(const Context&, Row&) override { return false; }
  Status Err() const override { return Status(); }
  Status Close() override { return Status(); }
};

// Passes on the rows of a dynamic table and counts each one as it is handed out. The first failed
// acquisition is kept in err_ and ends the iteration for good.
class DynamicDataSourceIter final : public SourceIter {
 public:
  DynamicDataSourceIter(const ExecutionConfig& cfg, RowIterPtr rows)
      : SourceIter(std::move(rows)), cfg_(cfg) {}
  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    if (!source_->Next(ctx, row)) return false;
    err_ = AcquireRow(cfg_, row.Data);
    return err_.ok();
  }
  // The iterator's own accounting error comes first; otherwise the end of rows may be due to the
  // source, so its error is passed on.
  Status Err() const override { return err_.ok() ? source_->Err() : err_; }

 private:
  const ExecutionConfig& cfg_;
};

// Turns in-memory documents into rows, one per document, with the document's keys as column names.
// Memory goes through charge_ rather than a plain AcquireRow for each row.
class BSONSourceIter final : public RowIter {
 public:
  BSONSourceIter(const ExecutionConfig& cfg, int64_t selectID, std::string tableName,
                 std::string databaseName, const std::vector<BSONSourceDocument>* data)
      : cfg_(cfg),
        selectID_(selectID),
        tableName_(std::move(tableName)),
        databaseName_(std::move(databaseName)),
        data_(data) {}
  bool Next(const Context&, Row& row) override {
    if (!err_.ok()) return false;
    if (index_ >= data_->size()) {
      // At the end of the data the charge is closed at once, and a failure to do so surfaces
      // through Err() instead of being lost.
      err_ = charge_.Close();
      return false;
    }
    // Each document supplies its own keys: a new layout only where they change.
    const BSONSourceDocument& doc = (*data_)[index_];
    // Rows share one layout while the keys stay the same. With documents keyed (a, b), (a, b), (b,
    // a), the first builds a layout, the second reuses it and the third builds another, because
    // keys are compared position by position.
    if (!Fits(doc)) {
      std::vector<PlaceName> names;
      names.reserve(doc.size());
      for (const auto& kv : doc) names.push_back({selectID_, databaseName_, tableName_, kv.first});
      layout_ = NewRowLayout(std::move(names));
    }
    row.SetLayout(layout_);
    row.Data.resize(doc.size());
    size_t i = 0;
    // Values are written in the same document order as the names above, so slot i of Data belongs
    // to name i of the layout.
    for (const auto& kv : doc) row.Data[i++] = NativeValueToSQLValue(cfg_.sqlValueKind, kv.second);
    ++index_;
    err_ = charge_.Charge(row.Data);
    return err_.ok();
  }
  Status Err() const override { return err_; }
  Status Close() override { return charge_.Close(); }

 private:
  const ExecutionConfig& cfg_;
  // Initialized from cfg_, so it must stay declared after it: members are initialized in
  // declaration order.
  RowCharge charge_{cfg_};
  int64_t selectID_;
  std::string tableName_;
  std::string databaseName_;
  const std::vector<BSONSourceDocument>* data_;  // the stage's; the plan outlives the read
  RowLayoutPtr layout_;                          // the keys of the last document
  size_t index_ = 0;

  bool Fits(const BSONSourceDocument& doc) const {
    // The null test makes the first document build a layout even if it has no keys; the size test
    // keeps the loop below within the layout's bounds.
    if (layout_ == nullptr || layout_->size() != doc.size()) return false;
    for (size_t i = 0; i < doc.size(); ++i) {
      if (!SameNameBytes((*layout_)[i].Name, doc[i].first)) return false;
    }
    return true;
  }
  Status err_;
};

// Hands out one row holding a count that was already obtained when the stage was opened.
class CountIter final : public RowIter {
 public:
  CountIter(const ExecutionConfig& cfg, int64_t count, ColumnPtr column)
      : cfg_(cfg), count_(count), countColumn_(std::move(column)) {}
  bool Next(const Context&, Row& row) override {
    if (called_) return false;
    // Set before the acquisition, so a refused row is not offered again by a later call.
    called_ = true;
    row.Layout = NewRowLayout({countColumn_});
    row.Data = {values::NewSQLInt64(cfg_.sqlValueKind, count_)};
    err_ = AcquireRow(cfg_, row.Data);
    return err_.ok();
  }
  Status Err() const override { return err_; }
  Status Close() override { return Status(); }

 private:
  const ExecutionConfig& cfg_;
  bool called_ = false;
  int64_t count_;
  ColumnPtr countColumn_;
  Status err_;
};

// Expands each source row into as many empty rows as its count column says. Source rows with
// counts 2, 0 and 3 give five rows in total.
class RowGeneratorIter final : public SourceIter {
 public:
  RowGeneratorIter(const ExecutionConfig& cfg, ColumnPtr rowCountColumn, RowIterPtr source)
      : SourceIter(std::move(source)), cfg_(cfg), rowCountColumn_(std::move(rowCountColumn)) {}
  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    // Both counters start at 0, so the first call reads the source. It is a loop rather than a
    // single test because a count of 0 leaves the condition true and the next source row must be
    // read.
    while (currentRow_ >= totalRows_) {
      if (!source_->Next(ctx, row)) return false;
      const values::SQLValue* count = nullptr;
      for (size_t i = 0; i < row.Data.size(); ++i) {
        // The last wins.
        if (row.NameAt(i).Name == rowCountColumn_->MappingRegistryName) count = &row.Data[i];
      }
      if (count == nullptr) {
        err_ = NewError(fmt::format("{} field is not present in source's row",
                                    rowCountColumn_->MappingRegistryName));
        (void)ReleaseRow(cfg_, row.Data);
        row.Data.clear();
        return false;
      }
      // Copied out before the row is released, since count points into row.Data.
      const uint64_t total = values::Uint64(*count);
      err_ = ReleaseRow(cfg_, row.Data);
      if (!err_.ok()) return false;
      totalRows_ = total;
      currentRow_ = 0;
    }
    // The caller's row may still hold the source's values, already released above; generated rows
    // carry none and are not acquired.
    row.Data.clear();
    ++currentRow_;
    return true;
  }

 private:
  const ExecutionConfig& cfg_;
  ColumnPtr rowCountColumn_;
  uint64_t currentRow_ = 0;
  uint64_t totalRows_ = 0;
};

}  // namespace

RowIterPtr NewEmptyIter() { return RowIterPtr(std::make_unique<EmptyIter>()); }

Result<RowIterPtr> DualStage::Open(const Context&, const ExecutionConfig&,
                                   const ExecutionState&) const {
  return RowIterPtr(std::make_unique<DualIter>());
}

Result<RowIterPtr> EmptyStage::Open(const Context&, const ExecutionConfig&,
                                    const ExecutionState&) const {
  return NewEmptyIter();
}

Result<RowIterPtr> DynamicSourceStage::Open(const Context&, const ExecutionConfig& cfg,
                                            const ExecutionState&) const {
  return RowIterPtr(std::make_unique<DynamicDataSourceIter>(cfg, table_->Rows(aliasName_)));
}

Result<RowIterPtr> BSONSourceStage::Open(const Context&, const ExecutionConfig& cfg,
                                         const ExecutionState&) const {
  // The iterator gets a pointer to the stage's documents, not a copy, so this stage must outlive
  // it.
  return RowIterPtr(
      std::make_unique<BSONSourceIter>(cfg, selectID_, tableName_, databaseName_, &data_));
}

Result<RowIterPtr> CountStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState&) const {
  std::shared_ptr<DravoSourceStage> src = dravoSource();
  int64_t count = 0;
  // The count runs while opening, so a failure is returned from Open and no iterator is made.
  DRAVO_RETURN_IF_ERROR(CallHandler(ctx, cfg, [&]() -> Status {
    DRAVO_ASSIGN_OR_RETURN(count, cfg.commandHandler->Count(ctx, src->dbName_, src->Collection()));
    return Status();
  }));
  return RowIterPtr(std::make_unique<CountIter>(cfg, count, column_));
}

Result<RowIterPtr> RowGeneratorStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                           const ExecutionState& st) const {
  // The source is opened with the same state, and its failure is returned before any rows are
  // generated.
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr it, source()->Open(ctx, cfg, st));
  return RowIterPtr(std::make_unique<RowGeneratorIter>(cfg, rowCountColumn_, std::move(it)));
}

}  // namespace dravo::evaluator
