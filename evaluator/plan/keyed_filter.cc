// The filter of a correlated subquery's plan that finds its rows by key. Its source
// reads nothing of the enclosing rows, so the statement's first open reads it once and
// keeps every row, the rows with a key also in a JoinKeyTable under the inner
// operands' equality keys (the hash join's); each open then evaluates the outer
// operands over the enclosing rows and meets only that key's rows, in the source's
// order, under the residual. An outer operand of NULL meets nothing (the equality is
// never true); an outer value that the held classes cannot key, and a source whose
// inner values mix classes, meet every kept row under the whole condition, as the
// plain filter would, without reading the source again.
//
// A row that fails the conjuncts reading only its own values is not kept. The kept
// rows and the table are counted in the monitor for the statement
// (AcquireGlobal, as the subqueries' other caches). A refusal, or an inner operand
// whose evaluation fails, leaves the filter plain for the rest of the statement: every
// open reads its source and evaluates the whole condition, so errors surface as they
// did without the lookup.
#include "evaluator/plan/keyed_filter.h"

#include <optional>

#include "evaluator/expr/compiled.h"
#include "evaluator/plan/join_keys.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/stage_util.h"

namespace dravo::evaluator {

struct KeyedFilterRows {
  std::vector<Row> rows;   // every row of the source, in its order
  JoinKeyTable table;      // the rows with a key (no NULL in it), by key
  EqualityKeyMaker maker;  // holds the inner values' classes; makes each open's key
  bool byKey = true;       // false: the inner values mix classes
  bool plain = false;      // not kept: the filter reads its source as a plain filter
};

namespace {

// Reads the source into rows and keys them. A refusal of the monitor or a failed
// inner operand makes the entry plain; an error of the read itself is returned.
Status Keep(const FilterStage& filter, const CorrelatedLookup& lookup, const Context& ctx,
            const ExecutionConfig& cfg, const ExecutionState& st, KeyedFilterRows& kept) {
  const PlanStagePtr src = filter.source();
  std::vector<const SQLColumnExpr*> read;
  // Opened once for the statement: its sources need keep nothing themselves.
  DRAVO_ASSIGN_OR_RETURN(
      RowIterPtr it,
      src->Open(ctx, cfg, StateForSource(st.WithoutSourceRows(), filter, *src, true, &read)));
  const ExecutionState row_st = WithoutReadColumns(st).WithCollation(&src->Collation());
  const collation::Collation& coll = src->Collation();
  kept.maker.Reset(lookup.inner.size());
  std::optional<ExprRunner> own;
  if (lookup.own != nullptr) own.emplace(lookup.own, row_st);
  std::vector<ExprRunner> inner;
  for (const ExprPtr& e : lookup.inner) inner.emplace_back(e, row_st);
  uint64_t counted = 0;  // the kept rows' bytes, acquired as they come
  bool given_up = false;
  Row row;
  while (!given_up && it->Next(ctx, row)) {
    // This reader is the row's consumer; the copy kept is counted on its own.
    const uint64_t n = Size(row.Data);
    Status s = ReleaseBytes(cfg, n);
    if (s.ok()) s = ctx.Err();
    if (!s.ok()) {
      (void)it->Close();
      (void)ReleaseBytes(cfg, counted);
      return s;
    }
    if (cfg.memoryMonitor != nullptr && !cfg.memoryMonitor->Acquire(n).ok()) {
      given_up = true;
      break;
    }
    counted += n;
    // A row that fails the conjuncts over its own values never passes.
    if (own) {
      Result<bool> r = own->IsTrue(ctx, cfg, row);
      if (!r.ok()) {
        given_up = true;
        break;
      }
      if (!*r) {
        counted -= n;
        (void)ReleaseBytes(cfg, n);
        continue;
      }
    }
    const auto at = static_cast<uint32_t>(kept.rows.size());
    kept.maker.Begin();
    for (size_t i = 0; i < lookup.inner.size() && !given_up; ++i) {
      Result<const values::SQLValue*> v = inner[i].EvaluateInPlace(ctx, cfg, row);
      if (!v.ok()) {
        given_up = true;
      } else if (!kept.maker.Add(i, **v, true, coll)) {
        kept.byKey = false;
      }
    }
    if (!given_up && kept.byKey && !kept.maker.HasNull()) kept.table.Add(kept.maker.Key(), at);
    kept.rows.push_back(std::move(row));
    row = Row();
  }
  Status closed = it->Close();
  if (closed.ok()) closed = it->Err();
  (void)ReleaseBytes(cfg, counted);
  if (!closed.ok()) return closed;
  if (!kept.byKey) kept.table = JoinKeyTable();
  // Held for the statement, as the subqueries' other caches.
  if (given_up || (cfg.memoryMonitor != nullptr &&
                   !cfg.memoryMonitor->AcquireGlobal(counted + kept.table.Bytes()).ok())) {
    kept = KeyedFilterRows();
    kept.plain = true;
  }
  return Status();
}

// Hands out the kept rows of one key that pass the residual, or, when the key cannot
// be used, every kept row that passes the whole condition. Each row handed out is
// acquired, as the source's read would have acquired it.
class KeyedFilterIter final : public RowIter {
 public:
  KeyedFilterIter(const ExecutionConfig& cfg, ExecutionState st,
                  std::shared_ptr<const KeyedFilterRows> kept, ExprPtr matcher, uint32_t first,
                  bool every_row)
      : cfg_(cfg),
        st_(std::move(st)),
        kept_(std::move(kept)),
        matcher_(std::move(matcher)),
        next_(first),
        everyRow_(every_row) {}

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    const std::vector<Row>& rows = kept_->rows;
    while (next_ != JoinKeyTable::kNone) {
      // Rows that do not pass make none, so one call can go through them all.
      err_ = ctx.Err();
      if (!err_.ok()) return false;
      const uint32_t at = next_;
      next_ =
          everyRow_ ? (at + 1 < rows.size() ? at + 1 : JoinKeyTable::kNone) : kept_->table.Next(at);
      if (matcher_ != nullptr) {
        Result<values::SQLValue> r = EvaluateOnRow(*matcher_, ctx, cfg_, st_, rows[at]);
        if (!r.ok()) {
          err_ = r.status();
          return false;
        }
        if (r->IsNull() || !values::Bool(*r)) continue;
      }
      row = rows[at];
      err_ = AcquireRow(cfg_, row.Data);
      return err_.ok();
    }
    row.Data.clear();
    return false;
  }
  Status Err() const override { return err_; }
  Status Close() override {
    closed_ = true;
    return Status();
  }

 private:
  const ExecutionConfig& cfg_;
  ExecutionState st_;
  std::shared_ptr<const KeyedFilterRows> kept_;
  ExprPtr matcher_;  // the residual, or the whole condition for every row
  uint32_t next_;
  bool everyRow_;
  Status err_;
  bool closed_ = false;
};

}  // namespace

Result<RowIterPtr> OpenKeyedFilter(const FilterStage& filter, const CorrelatedLookup& lookup,
                                   const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState& st) {
  std::shared_ptr<KeyedFilterRows>& slot = st.sourceRows->byFilter[&filter];
  if (slot == nullptr) {
    auto kept = std::make_shared<KeyedFilterRows>();
    DRAVO_RETURN_IF_ERROR(Keep(filter, lookup, ctx, cfg, st, *kept));
    slot = std::move(kept);
  }
  if (slot->plain) return RowIterPtr();
  const ExecutionState row_st = WithoutReadColumns(st).WithCollation(&filter.source()->Collation());
  const uint32_t all = slot->rows.empty() ? JoinKeyTable::kNone : 0;
  auto every_row = [&] {
    return RowIterPtr(
        std::make_unique<KeyedFilterIter>(cfg, row_st, slot, filter.matcher(), all, true));
  };
  if (!slot->byKey) return every_row();
  // The outer operands read only the enclosing rows: evaluated once for the open.
  EqualityKeyMaker& maker = slot->maker;
  maker.Begin();
  for (size_t i = 0; i < lookup.outer.size(); ++i) {
    Result<values::SQLValue> v = lookup.outer[i]->Evaluate(ctx, cfg, row_st);
    if (!v.ok() || !maker.Add(i, *v, false, filter.source()->Collation())) return every_row();
  }
  const uint32_t first = maker.HasNull() ? JoinKeyTable::kNone : slot->table.Find(maker.Key());
  return RowIterPtr(
      std::make_unique<KeyedFilterIter>(cfg, row_st, slot, lookup.residual, first, false));
}

}  // namespace dravo::evaluator
