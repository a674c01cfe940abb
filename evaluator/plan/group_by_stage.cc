// GROUP BY in memory. The stage reads its whole input on the consumer's task during
// the first Next and then hands its groups out on the same task, so no task or queue
// outlives the iterator. Each input row goes to its group's running aggregate states
// and is dropped; a group keeps its key, its first row (for the projected expressions
// outside the aggregates, which read the group's first row) and what its states hold,
// so memory grows with the groups. A group's row is projected when it is handed out,
// the aggregates giving their final values. Only aggregates nested in aggregates
// (which only an evaluation over all of a group's rows answers) make the stage keep
// every row. What it holds is counted in a monitor of its own (a child of the
// connection's, limited by the per-stage limit), which Close clears.
#include "evaluator/plan/group_by_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/compiled.h"
#include "evaluator/expr/equality_keys.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/values/compare.h"
#include "internal/memdebug/allocation.h"

namespace dravo::evaluator {

namespace {

// An aggregate among the projected expressions, and how deep in its expression it
// sits (the expression's root is level 1): its arguments are evaluated at the level
// they would stand at if the projection walked down to them.
struct AggregateSite {
  const SQLAggFunctionExpr* node;
  int depth;
  // When every argument is a plain column: the argument slot of each, evaluated once
  // per row for all the aggregates that read that column.
  std::vector<size_t> slots;
};

bool SameColumn(const SQLColumnExpr& a, const SQLColumnExpr& b) {
  return a.selectID == b.selectID && a.databaseName == b.databaseName &&
         a.tableName == b.tableName && a.columnName == b.columnName &&
         a.columnType.EvalType == b.columnType.EvalType && a.correlated == b.correlated;
}

bool HoldsAggregate(const Node& n) {
  for (size_t i = 0; i < n.ChildCount(); ++i) {
    const SQLExpr* e = n.ChildAt(i)->AsExpr();
    if (e == nullptr) continue;
    if (e->is<SQLAggFunctionExpr>() || HoldsAggregate(*e)) return true;
  }
  return false;
}

// Collects the aggregates of e (not those of the plans of its subqueries, which
// aggregate their own rows); false when one aggregate holds another, which only the
// evaluation over all of a group's rows answers.
bool CollectAggregates(const SQLExpr& e, int depth, std::vector<AggregateSite>& out) {
  if (e.is<SQLAggFunctionExpr>()) {
    if (HoldsAggregate(e)) return false;
    const auto* agg = &e.as<SQLAggFunctionExpr>();
    for (const AggregateSite& s : out) {
      if (s.node == agg) return true;
    }
    out.push_back({agg, depth, {}});
    return true;
  }
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const SQLExpr* c = e.ChildAt(i)->AsExpr();
    if (c != nullptr && !CollectAggregates(*c, depth + 1, out)) return false;
  }
  return true;
}

// Runs fn with levels more tree levels taken, failing as the walk down would.
template <typename F>
Status AtTreeLevel(int levels, const F& fn) {
  if (levels <= 0) return fn();
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  return AtTreeLevel(levels - 1, fn);
}

bool HasFixedWidthKey(values::ValueType t) {
  return t == values::ValueType::kInt64 || t == values::ValueType::kUint64 ||
         t == values::ValueType::kFloat || t == values::ValueType::kBool;
}

class GroupByIter final : public SourceIter {
 public:
  GroupByIter(const ExecutionConfig& cfg, ExecutionState st, RowIterPtr source,
              StageMonitor monitor, const collation::Collation& collation,
              std::vector<ExprPtr> keys, ProjectedColumns columns,
              const std::vector<const collation::Collation*>& key_collations)
      : SourceIter(std::move(source)),
        cfg_(cfg),
        st_(std::move(st)),
        monitor_(std::move(monitor)),
        collation_(collation),
        keys_(std::move(keys)),
        columns_(std::move(columns)),
        layout_(NewRowLayout(columns_)),
        keyColumns_(keys_.size()) {
    st_.aggregates = {};
    rowSt_ = st_;
    for (const ProjectedColumn& pc : columns_) {
      if (!CollectAggregates(*pc.Expr, 1, aggregates_)) running_ = false;
    }
    if (!running_) aggregates_.clear();
    for (AggregateSite& site : aggregates_) ShareColumnArguments(site);
    slotValues_.resize(slotColumns_.size());
    keyValues_.resize(keys_.size());
    for (const ExprPtr& k : keys_) keyRunners_.emplace_back(k, rowSt_);
    for (size_t i = 0; i < key_collations.size() && i < keyColumns_.size(); ++i) {
      if (key_collations[i] != nullptr) keyColumns_[i].collation = key_collations[i];
    }
  }
  ~GroupByIter() override { (void)GroupByIter::Close(); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    if (!grouped_) {
      grouped_ = true;
      err_ = GroupRows(ctx);
      if (!err_.ok()) return false;
      // Only the groups are read from here on. The key values are swapped with an
      // empty vector: assigning {} would keep their block, uncounted.
      index_ = ByteKeySet();
      decltype(groupKeys_)().swap(groupKeys_);
      err_ = CountContainers(false);
      if (!err_.ok()) return false;
    }
    err_ = ctx.Err();
    if (!err_.ok()) return false;
    if (next_ >= groups_.size()) {
      row.Data.clear();
      return false;
    }
    const size_t gi = next_++;
    Group& g = groups_[gi];
    finals_.clear();
    for (size_t a = 0; a < aggregates_.size(); ++a) {
      const AggregateSite& site = aggregates_[a];
      const Status& failed = errors_[gi * aggregates_.size() + a];
      if (!failed.ok()) {
        finals_.push_back({site.node, failed});
      } else {
        finals_.push_back(
            {site.node, site.node->Finish(states_[gi * aggregates_.size() + a], cfg_)});
      }
    }
    RowValues out;
    out.reserve(columns_.size());
    ExecutionState gst = st_.WithRows(g.rows);
    gst.aggregates = finals_;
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
      out.push_back(std::move(*v));
    }
    // The group's input stops counting once its result exists.
    err_ = monitor_.Release(g.size);
    if (!err_.ok()) return false;
    std::vector<Row>().swap(g.rows);
    g.size = 0;
    for (size_t a = 0; a < aggregates_.size(); ++a) {
      states_[gi * aggregates_.size() + a] = AggregateState();
    }
    const uint64_t size = Size(out);
    err_ = monitor_.AcquireHandedOut(size);
    if (!err_.ok()) return false;
    row.SetLayout(layout_);
    row.Data = std::move(out);
    return true;
  }
  Status Close() override {
    if (closed_) return Status();
    Status st = SourceIter::Close();
    groups_.clear();
    index_ = ByteKeySet();
    states_.clear();
    errors_.clear();
    containers_ = 0;
    return FirstError(std::move(st), monitor_.Clear());
  }

 private:
  // With running aggregates a group keeps its first row only (for the projected
  // expressions outside the aggregates); otherwise every row.
  struct Group {
    std::vector<Row> rows;
    uint64_t size = 0;  // accounted: the rows kept and their block, what the states hold
  };

  // How a key column's values are written into the group key. The grouping puts two
  // values together exactly when their texts have one sort key under the collation;
  // while a column has shown values of one number type only, that is when their bytes
  // agree, so they go in as type and bytes. A value of another type turns the column
  // to the text form for good (and the groups so far are keyed again).
  enum class KeyForm : uint8_t { kUnseen, kFixed, kText };
  struct KeyColumn {
    KeyForm form = KeyForm::kUnseen;
    values::ValueType type = values::ValueType::kNull;
    const collation::Collation* collation = nullptr;  // the stage's when nullptr
  };

  void AppendRaw(const void* p, size_t n) { key_.append(static_cast<const char*>(p), n); }

  void AppendKeyPart(const KeyColumn& c, const values::SQLValue& v) {
    if (v.IsNull()) {
      key_ += 'N';
      return;
    }
    if (c.form == KeyForm::kFixed) {
      key_ += 'F';
      switch (v.Type()) {
        case values::ValueType::kInt64: {
          const int64_t i = v.Int64Val();
          AppendRaw(&i, sizeof i);
          return;
        }
        case values::ValueType::kUint64: {
          const uint64_t u = v.Uint64Val();
          AppendRaw(&u, sizeof u);
          return;
        }
        case values::ValueType::kFloat: {
          // Every NaN has the one text "NaN", and both zeros the text "0".
          double f = v.FloatVal();
          if (std::isnan(f)) f = std::numeric_limits<double>::quiet_NaN();
          if (f == 0) f = 0.0;
          AppendRaw(&f, sizeof f);
          return;
        }
        default:
          key_ += v.BoolVal() ? '1' : '0';
          return;
      }
    }
    std::string text;
    std::string_view part;
    const collation::Collation& coll = c.collation != nullptr ? *c.collation : collation_;
    if (v.Type() == values::ValueType::kVarchar || v.Type() == values::ValueType::kObjectID) {
      part = coll.KeyView(keyBuffer_, v.TextVal());
    } else if (v.Type() == values::ValueType::kDecimal128) {
      // A decimal's text shows its places (0.5, 0.50, and 10.0 / 20 as 0.50000): equal
      // values go in as their one text without trailing zeros.
      text = v.DecimalVal().String();
      part = coll.KeyView(keyBuffer_, text);
    } else {
      text = v.String();
      part = coll.KeyView(keyBuffer_, text);
    }
    const auto n = static_cast<uint32_t>(part.size());
    key_ += 'V';
    AppendRaw(&n, sizeof n);
    key_ += part;
  }

  // The key of the values in key order, in key_.
  void BuildKey(std::span<const values::SQLValue> vals) {
    key_.clear();
    for (size_t i = 0; i < vals.size(); ++i) AppendKeyPart(keyColumns_[i], vals[i]);
  }

  // Settles each key column's form for the row's key values; true when one turned to
  // the text form.
  bool SettleKeyForms() {
    bool changed = false;
    for (size_t i = 0; i < keyValues_.size(); ++i) {
      const values::SQLValue& v = keyValues_[i];
      if (v.IsNull()) continue;
      KeyColumn& c = keyColumns_[i];
      if (c.form == KeyForm::kUnseen) {
        c.form = HasFixedWidthKey(v.Type()) ? KeyForm::kFixed : KeyForm::kText;
        c.type = v.Type();
      } else if (c.form == KeyForm::kFixed && v.Type() != c.type) {
        c.form = KeyForm::kText;
        changed = true;
      }
    }
    return changed;
  }

  // Keys every group again from its key values, after a column changed its form.
  Status Rekey() {
    index_ = ByteKeySet();
    for (size_t g = 0; g < groups_.size(); ++g) {
      BuildKey(
          std::span<const values::SQLValue>(groupKeys_).subspan(g * keys_.size(), keys_.size()));
      if (!index_.Insert(key_).fresh) return NewError("GroupByStage: two groups under one key");
    }
    return CountContainers(true);
  }

  // Counts the change in what the stage's own containers hold: the groups and the
  // states beside them, and while grouping (`indexed`) the index and the groups' key
  // values. What they hold is counted when they grow, and released at Close.
  Status CountContainers(bool indexed) {
    uint64_t now =
        memdebug::HeapBytes(groups_) + memdebug::HeapBytes(states_) + memdebug::HeapBytes(errors_);
    if (indexed) {
      now += index_.Bytes() + memdebug::HeapBytes(groupKeys_) + groupKeyBytes_;
    }
    return monitor_.Recount(&containers_, now);
  }

  // Keeps a row the stage counts already (size: its Size) in the group, with the change
  // in the block of the group's rows.
  Status KeepRow(Group& g, Row& row, uint64_t size) {
    const uint64_t before = memdebug::HeapBytes(g.rows);
    g.rows.push_back(std::move(row));
    row = Row();
    g.size += size;
    const uint64_t after = memdebug::HeapBytes(g.rows);
    if (after <= before) return Status();
    g.size += after - before;
    return monitor_.Acquire(after - before);
  }

  // Gives the site argument slots when its arguments are all plain columns (whose
  // evaluation is a lookup in the row, the same for every aggregate that reads it).
  // GROUP_CONCAT stops at the first NULL argument and COUNT(DISTINCT a, b) takes in
  // the tuple, so they evaluate their own.
  void ShareColumnArguments(AggregateSite& site) {
    const SQLAggFunctionExpr& agg = *site.node;
    if (agg.function() == AggFunction::kGroupConcat || agg.ChildCount() > 1 ||
        site.depth + 1 > kPlainStackTreeDepth) {
      return;
    }
    std::vector<size_t> slots;
    for (size_t i = 0; i < agg.ChildCount(); ++i) {
      const SQLExpr& arg = agg.Child(i);
      if (!arg.is<SQLColumnExpr>()) return;
      const auto& col = arg.as<SQLColumnExpr>();
      size_t k = 0;
      while (k < slotColumns_.size() && !SameColumn(*slotColumns_[k], col)) ++k;
      if (k == slotColumns_.size()) {
        slotColumns_.push_back(&col);
        slotRunners_.emplace_back(agg.ChildExpr(i), rowSt_);
      }
      slots.push_back(k);
    }
    site.slots = std::move(slots);
  }

  // The value of argument slot k over the current row, evaluated on first use.
  const Result<values::SQLValue>& SlotValue(size_t k, const Context& ctx) {
    std::optional<Result<values::SQLValue>>& v = slotValues_[k];
    if (!v) v.emplace(slotRunners_[k].Evaluate(ctx, cfg_, rowSt_.rows.front()));
    return *v;
  }

  // Takes the row into the group's aggregate states; a failure stays with the state
  // and is what the aggregate gives when the group is handed out.
  Status Accumulate(size_t gi, const Context& ctx, const Row& row) {
    rowSt_.rows = std::span<const Row>(&row, 1);
    for (std::optional<Result<values::SQLValue>>& v : slotValues_) v.reset();
    Group& g = groups_[gi];
    for (size_t a = 0; a < aggregates_.size(); ++a) {
      const size_t slot = gi * aggregates_.size() + a;
      AggregateState& s = states_[slot];
      if (!errors_[slot].ok() || s.Complete()) continue;
      const AggregateSite& site = aggregates_[a];
      const SQLAggFunctionExpr& agg = *site.node;
      const uint64_t before = s.HeldBytes();
      Status st;
      if (!site.slots.empty()) {
        for (size_t k : site.slots) {
          const Result<values::SQLValue>& v = SlotValue(k, ctx);
          st = v.ok() ? agg.AccumulateValue(s, *v,
                                             agg.TextCollation != nullptr ? *agg.TextCollation
                                                                          : rowSt_.Collation())
                         : v.status();
          if (!st.ok()) break;
        }
      } else {
        st = AtTreeLevel(site.depth, [&] { return agg.Accumulate(s, ctx, cfg_, rowSt_); });
      }
      if (!st.ok()) {
        errors_[slot] = std::move(st);
        continue;
      }
      const uint64_t after = s.HeldBytes();
      if (after > before) {
        DRAVO_RETURN_IF_ERROR(monitor_.Acquire(after - before));
        g.size += after - before;
      } else if (after < before) {
        DRAVO_RETURN_IF_ERROR(monitor_.Release(before - after));
        g.size -= before - after;
      }
    }
    return Status();
  }

  // Gives back the connection's charge of a row the stage does not keep.
  Status ReleaseCharge(uint64_t size) const {
    return cfg_.memoryMonitor != nullptr ? cfg_.memoryMonitor->Release(size) : Status();
  }

  // The row's key values into keyValues_, each key's program run over the row.
  Status KeyValues(const Context& ctx, const Row& row) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(keyValues_[i], keyRunners_[i].Evaluate(ctx, cfg_, row));
    }
    return Status();
  }

  // first: the row the group keeps from the start, or nullptr.
  size_t NewGroup(const Row* first) {
    groups_.emplace_back();
    for (const values::SQLValue& v : keyValues_) {
      groupKeys_.push_back(v);
      // A key read straight from a column shares its block with the value of the row
      // the group keeps, which counts it already.
      const bool counted = first != nullptr && std::any_of(first->Data.begin(), first->Data.end(),
                                                           [&](const values::SQLValue& w) {
                                                             return v.SharesBlockWith(w);
                                                           });
      if (!counted) groupKeyBytes_ += v.Size() - sizeof(values::SQLValue);
    }
    states_.resize(states_.size() + aggregates_.size());
    errors_.resize(errors_.size() + aggregates_.size());
    return groups_.size() - 1;
  }

  Status GroupRows(const Context& ctx) {
    Row row;
    while (source_->Next(ctx, row)) {
      const uint64_t size = Size(row.Data);
      if (!running_) DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
      Status st = KeyValues(ctx, row);
      if (st.ok() && SettleKeyForms()) st = Rekey();
      if (!st.ok()) {
        // A row not yet kept takes its charge on the connection with it.
        if (running_) (void)ReleaseCharge(size);
        return st;
      }
      BuildKey(keyValues_);
      // Groups are numbered in first-appearance order, as the index numbers its keys.
      // Without keys every row after the first is the one group's: nothing to look up.
      const ByteKeySet::Inserted in = keys_.empty() && !groups_.empty()
                                          ? ByteKeySet::Inserted{0, false}
                                          : index_.Insert(key_);
      const bool added = in.fresh;
      const size_t gi = added ? NewGroup(&row) : in.id;
      if (added) {
        // A failure leaves the row with the caller's charge on the connection.
        if (running_) {
          Status counted = CountContainers(true);
          if (!counted.ok()) (void)ReleaseCharge(size);
          DRAVO_RETURN_IF_ERROR(counted);
        } else {
          DRAVO_RETURN_IF_ERROR(CountContainers(true));
        }
      }
      Group& g = groups_[gi];
      if (!running_) {
        DRAVO_RETURN_IF_ERROR(KeepRow(g, row, size));
      } else if (added) {
        DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
        DRAVO_RETURN_IF_ERROR(KeepRow(g, row, size));
        DRAVO_RETURN_IF_ERROR(Accumulate(gi, ctx, g.rows.back()));
      } else {
        // Only the group's states keep what the row gives.
        DRAVO_RETURN_IF_ERROR(ReleaseCharge(size));
        DRAVO_RETURN_IF_ERROR(Accumulate(gi, ctx, row));
      }
      DRAVO_RETURN_IF_ERROR(ctx.Err());
    }
    DRAVO_RETURN_IF_ERROR(source_->Err());
    // A grouping without keys is one group over the whole input, so an empty input
    // still gives its one row (COUNT(*) is 0, other aggregates NULL).
    if (keys_.empty() && groups_.empty()) NewGroup(nullptr);
    return Status();
  }

  const ExecutionConfig& cfg_;
  ExecutionState st_;
  ExecutionState rowSt_;  // st_ over the row being taken in
  StageMonitor monitor_;
  const collation::Collation& collation_;
  std::vector<ExprPtr> keys_;
  ProjectedColumns columns_;
  RowLayoutPtr layout_;  // the names of the groups' rows
  std::vector<AggregateSite> aggregates_;
  std::vector<ExprRunner> keyRunners_;                               // each key's program
  std::vector<const SQLColumnExpr*> slotColumns_;                    // the shared argument columns
  std::vector<ExprRunner> slotRunners_;                              // their programs
  std::vector<std::optional<Result<values::SQLValue>>> slotValues_;  // over the current row
  // False when the aggregates can only be evaluated over all of a group's rows.
  bool running_ = true;
  std::vector<KeyColumn> keyColumns_;
  std::vector<values::SQLValue> keyValues_;  // the current row's
  std::string key_;                          // the current row's, reused
  collation::KeyBuffer keyBuffer_;
  ByteKeySet index_;                         // the groups by their keys
  uint64_t groupKeyBytes_ = 0;               // what groupKeys_'s values hold beyond their records
  uint64_t containers_ = 0;                  // counted for the containers (CountContainers)
  std::vector<Group> groups_;                // in first-appearance order
  std::vector<values::SQLValue> groupKeys_;  // each group's key values, keys_.size() apiece
  std::vector<AggregateState> states_;       // each group's, aggregates_.size() apiece
  std::vector<Status> errors_;               // beside states_
  std::vector<AggregateValue> finals_;       // of the group being handed out
  size_t next_ = 0;
  bool grouped_ = false;
};

}  // namespace

Result<RowIterPtr> GroupByStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  PlanStagePtr src = source();
  // The source converts only the columns the keys and the projected columns read.
  std::vector<const SQLColumnExpr*> read;
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr it,
                         src->Open(ctx, cfg, StateForSource(st, *this, *src, false, &read)));
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "GroupByStage"));
  const collation::Collation& c = textCollation_ != nullptr ? *textCollation_ : src->Collation();
  return RowIterPtr(std::make_unique<GroupByIter>(cfg, WithoutReadColumns(st).WithCollation(&c),
                                                  std::move(it), std::move(monitor), c, keys(),
                                                  projectedColumns_, keyCollations_));
}

}  // namespace dravo::evaluator
