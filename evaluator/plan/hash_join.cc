// The join: a hash join where the condition has equalities whose operands each read one
// side, a nested loop that holds one side otherwise. It pulls its children on the
// consumer's task, reading the input it holds in full while it is opened and producing
// the joined rows on demand as it pulls the other one. No task or queue outlives the
// iterator, and Close leaves nothing counted on the stage's monitor.
#include <fmt/format.h>

#include <array>

#include "collation/collation.h"
#include "evaluator/expr/compiled.h"
#include "evaluator/plan/join_keys.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/values/sort_key.h"
#include "internal/mathutil/uint128.h"
#include "internal/memdebug/allocation.h"

namespace dravo::evaluator {

namespace ast = dravoast::ast;

namespace {

// The row that pads a side without a match: NULL for each of its columns.
Row NullRow(const Columns& columns, values::SQLValueKind kind) {
  return NewRow(NewRowLayout(columns), RowValues(columns.size(), values::NewSQLNull(kind)));
}

// Reads every row of an opened child, counting each in the stage's monitor.
// *counted: what is counted for out's block.
Status ReadAll(const Context& ctx, const ExecutionConfig& cfg, RowIter& it,
               const StageMonitor& monitor, std::vector<Row>& out, uint64_t* counted) {
  Row row;
  while (it.Next(ctx, row)) {
    DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg, monitor, row));
    out.push_back(std::move(row));
    row = Row();
    DRAVO_RETURN_IF_ERROR(monitor.Recount(counted, memdebug::HeapBytes(out)));
    // A child that makes rows in memory never waits, so the deadline is looked at here.
    DRAVO_RETURN_IF_ERROR(ctx.Err());
  }
  DRAVO_RETURN_IF_ERROR(ctx.Err());
  return it.Err();
}

// The join of two inputs that holds one of them (the build side) and streams the
// other (the probe side). A condition with equalities whose operands each read one
// side is a hash join: both inputs are read a row at a time in turn until one ends,
// that one (the smaller) is held and keyed by its operands' equality keys, and each
// probe row meets only the held rows with its key, which must still pass the rest of
// the condition. Any other condition is a nested loop that holds the inner side (the
// right one, or the left one for a right join) and meets every held row. A held left
// join or streamed right join pads the unmatched rows of its preserved side with
// NULLs: a streamed one as it goes, a held one after the last probe row.
//
// Order: with the inner side held (the nested loop, and the hash join whenever the
// inner side is not larger), the output comes in the outer side's order, each outer
// row's matches in the inner side's order. A join of joins holds one input, never a
// product.
class JoinIter final : public RowIter {
 public:
  JoinIter(const ExecutionConfig& cfg, ExecutionState st, StageMonitor monitor, RowIterPtr left,
           RowIterPtr right, ExprPtr matcher, JoinKind kind, Row leftNulls, Row rightNulls)
      : cfg_(cfg),
        st_(std::move(st)),
        monitor_(std::move(monitor)),
        left_(std::move(left)),
        right_(std::move(right)),
        matcher_(std::move(matcher)),
        kind_(std::move(kind)),
        leftNulls_(std::move(leftNulls)),
        rightNulls_(std::move(rightNulls)) {}
  ~JoinIter() override { (void)JoinIter::Close(); }

  // Reads the build side (and, for a hash join, the probe side's rows read beside it)
  // and keys it.
  Status Prepare(const Context& ctx) {
    buildLeft_ = RightMajor();
    std::vector<JoinConjunct> conjuncts;
    if (kind_ != kCrossJoin) conjuncts = SplitJoinCondition(matcher_);
    if (!HasEquality(conjuncts)) {
      return ReadAll(ctx, cfg_, buildLeft_ ? *left_ : *right_, monitor_, build_, &blocks_);
    }
    DRAVO_RETURN_IF_ERROR(ReadSmaller(ctx));
    if (build_.empty() || pending_.empty()) return Status();
    const Row& l = buildLeft_ ? build_.front() : pending_.front();
    const Row& r = buildLeft_ ? pending_.front() : build_.front();
    keys_ = OrientJoinKeys(conjuncts, l, r);
    if (keys_.empty()) return Status();
    for (const ExprPtr& e : keys_.left) leftKeys_.emplace_back(e, st_);
    for (const ExprPtr& e : keys_.right) rightKeys_.emplace_back(e, st_);
    return BuildTable(ctx);
  }
  void SetError(Status st) { err_ = std::move(st); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    while (!probeDone_) {
      if (!haveProbe_ && !NextProbe(ctx)) {
        if (!err_.ok()) return false;
        probeDone_ = true;
        break;
      }
      Row& p = probeRow_;
      while (candidate_ != JoinKeyTable::kNone) {
        // Pairs that do not match make no row, so one call can go through them all.
        if (Status c = ctx.Err(); !c.ok()) {
          err_ = c;
          return false;
        }
        const uint32_t b = candidate_;
        candidate_ =
            everyRow_ ? (b + 1 < build_.size() ? b + 1 : JoinKeyTable::kNone) : table_.Next(b);
        Row& in = build_[b];
        Row& l = buildLeft_ ? in : p;
        Row& r = buildLeft_ ? p : in;
        if (kind_ != kCrossJoin) {
          Result<bool> m = Matches(ctx, everyRow_ ? matcher_ : keys_.residual, l, r);
          if (!m.ok()) {
            err_ = m.status();
            return false;
          }
          if (!*m) continue;
        }
        probeMatched_ = true;
        if (!buildMatched_.empty()) buildMatched_[b] = true;
        return Emit(l, r, row);
      }
      // The probe row is done; a preserved probe side pads it when nothing matched.
      bool padded = false;
      if (!probeMatched_ && PreservesProbe()) {
        padded = buildLeft_ ? Emit(leftNulls_, p, row) : Emit(p, rightNulls_, row);
      }
      if (!err_.ok()) return false;
      if (!DropProbe()) return false;
      if (padded) return true;
    }
    // Then a preserved build side pads its rows that nothing matched.
    while (padNext_ < buildMatched_.size()) {
      const size_t b = padNext_++;
      if (buildMatched_[b]) continue;
      const Row& in = build_[b];
      return buildLeft_ ? Emit(in, rightNulls_, row) : Emit(leftNulls_, in, row);
    }
    err_ = ctx.Err();
    row.Data.clear();
    return false;
  }

  Status Err() const override {
    Status s = left_ != nullptr ? left_->Err() : Status();
    if (s.ok() && right_ != nullptr) s = right_->Err();
    return s.ok() ? err_ : s;
  }

  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    Status held = haveProbe_ ? ReleaseRow(cfg_, probeRow_.Data) : Status();
    haveProbe_ = false;
    Status l = left_ != nullptr ? left_->Close() : Status();
    Status r = right_ != nullptr ? right_->Close() : Status();
    build_.clear();
    pending_.clear();
    table_ = JoinKeyTable();
    blocks_ = 0;
    return FirstError(FirstError(FirstError(std::move(held), std::move(l)), std::move(r)),
                      monitor_.Clear());
  }

 private:
  bool RightMajor() const { return kind_ == kRightJoin; }
  bool PreservesProbe() const { return buildLeft_ ? kind_ == kRightJoin : kind_ == kLeftJoin; }
  bool PreservesBuild() const { return buildLeft_ ? kind_ == kLeftJoin : kind_ == kRightJoin; }
  RowIter& Probe() { return buildLeft_ ? *right_ : *left_; }

  // Reads a row of each input in turn, the inner one first, until one ends: the one
  // that ended is the build side, the other's rows read so far the first probe rows.
  // Every row read is held in the monitor.
  Status ReadSmaller(const Context& ctx) {
    RowIter& inner = RightMajor() ? *left_ : *right_;
    RowIter& outer = RightMajor() ? *right_ : *left_;
    std::vector<Row> innerRows, outerRows;
    Row row;
    bool innerEnded = false;
    for (;;) {
      // A child that makes rows in memory never waits, so the deadline is looked at here.
      DRAVO_RETURN_IF_ERROR(ctx.Err());
      if (!inner.Next(ctx, row)) {
        DRAVO_RETURN_IF_ERROR(ctx.Err());
        DRAVO_RETURN_IF_ERROR(inner.Err());
        innerEnded = true;
        break;
      }
      DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
      innerRows.push_back(std::move(row));
      row = Row();
      DRAVO_RETURN_IF_ERROR(monitor_.Recount(
          &blocks_, memdebug::HeapBytes(innerRows) + memdebug::HeapBytes(outerRows)));
      if (!outer.Next(ctx, row)) {
        DRAVO_RETURN_IF_ERROR(ctx.Err());
        DRAVO_RETURN_IF_ERROR(outer.Err());
        break;
      }
      DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
      outerRows.push_back(std::move(row));
      row = Row();
      DRAVO_RETURN_IF_ERROR(monitor_.Recount(
          &blocks_, memdebug::HeapBytes(innerRows) + memdebug::HeapBytes(outerRows)));
    }
    buildLeft_ = innerEnded ? RightMajor() : !RightMajor();
    build_ = std::move(innerEnded ? innerRows : outerRows);
    pending_ = std::move(innerEnded ? outerRows : innerRows);
    if (PreservesBuild()) buildMatched_.assign(build_.size(), false);
    return monitor_.Recount(&blocks_, HeldBlocks());
  }

  // The blocks of the held rows' lists, the flags beside them and the key table.
  uint64_t HeldBlocks() const {
    const uint64_t flags = (buildMatched_.capacity() + 63) / 64 * 8;
    return memdebug::HeapBytes(build_) + memdebug::HeapBytes(pending_) +
           memdebug::BlockBytes(flags) + table_.Bytes();
  }

  // The key of the row over the given operands into keys_. Returns 1 for a key, 0 for
  // a NULL in it (it matches nothing), -1 for a value of another class or family than
  // the build side's (compared by conversion: only the condition itself decides).
  Result<int> KeyOf(const Context& ctx, const Row& row, std::vector<ExprRunner>& operands,
                    bool building) {
    maker_.Begin();
    for (size_t i = 0; i < operands.size(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(const values::SQLValue* v,
                             operands[i].EvaluateInPlace(ctx, cfg_, row));
      if (!maker_.Add(i, *v, building, st_.Collation())) return -1;
    }
    return maker_.HasNull() ? 0 : 1;
  }

  // Keys the build side; a build side whose key values mix classes is met row by row
  // as in the nested loop.
  Status BuildTable(const Context& ctx) {
    maker_.Reset(keys_.left.size());
    std::vector<ExprRunner>& operands = buildLeft_ ? leftKeys_ : rightKeys_;
    for (size_t b = 0; b < build_.size(); ++b) {
      DRAVO_RETURN_IF_ERROR(ctx.Err());
      DRAVO_ASSIGN_OR_RETURN(int k, KeyOf(ctx, build_[b], operands, true));
      if (k < 0) {
        keys_ = JoinKeys();
        table_ = JoinKeyTable();
        return Status();
      }
      if (k > 0) table_.Add(maker_.Key(), static_cast<uint32_t>(b));
    }
    return monitor_.Recount(&blocks_, HeldBlocks());
  }

  // The next probe row, the first rows held since Prepare before the probe input's
  // own, with the first held row it may meet (candidate_).
  bool NextProbe(const Context& ctx) {
    // Probe rows that meet nothing make no row, so one call can go through them all.
    err_ = ctx.Err();
    if (!err_.ok()) return false;
    // Nothing held: no probe row can match, and only a preserved probe side has rows.
    if (build_.empty() && !PreservesProbe()) return false;
    if (pendingNext_ < pending_.size()) {
      probeRow_ = std::move(pending_[pendingNext_++]);
      // Now only the connection's, as a row read from the input.
      err_ = monitor_.Exclude(Size(probeRow_.Data));
      if (!err_.ok()) return false;
      if (pendingNext_ == pending_.size()) {
        pending_ = std::vector<Row>();
        err_ = monitor_.Recount(&blocks_, HeldBlocks());
        if (!err_.ok()) return false;
      }
    } else if (probeEnded_ || !Probe().Next(ctx, probeRow_)) {
      probeEnded_ = true;
      err_ = ctx.Err();
      return false;
    }
    haveProbe_ = true;
    probeMatched_ = false;
    everyRow_ = true;
    candidate_ = build_.empty() ? JoinKeyTable::kNone : 0;
    if (keys_.empty()) return true;
    Result<int> k = KeyOf(ctx, probeRow_, buildLeft_ ? rightKeys_ : leftKeys_, false);
    if (!k.ok()) {
      err_ = k.status();
      return false;
    }
    if (*k >= 0) {
      everyRow_ = false;
      candidate_ = *k > 0 ? table_.Find(maker_.Key()) : JoinKeyTable::kNone;
    }
    return true;
  }

  // Gives back the charge of the probe row just finished.
  bool DropProbe() {
    haveProbe_ = false;
    err_ = ReleaseRow(cfg_, probeRow_.Data);
    probeRow_.Data.clear();
    return err_.ok();
  }

  // Whether the pair passes e (nullptr: every pair), the left row, then the right
  // row, in scope. The two rows (values and layouts) are lent to the pair for the call
  // and given back unchanged, so a pair costs no copy of its values.
  Result<bool> Matches(const Context& ctx, const ExprPtr& e, Row& l, Row& r) {
    if (e == nullptr) return true;
    const TreeLevel level;
    if (!level.ok()) return TreeDepthError();
    // Given back also when evaluation faults.
    struct Lent {
      std::array<Row, 2>& pair;
      Row &l, &r;
      Lent(std::array<Row, 2>& p, Row& left, Row& right) : pair(p), l(left), r(right) { Swap(); }
      ~Lent() { Swap(); }
      void Swap() {
        pair[0].Data.swap(l.Data);
        pair[1].Data.swap(r.Data);
        pair[0].Layout.swap(l.Layout);
        pair[1].Layout.swap(r.Layout);
      }
    };
    Result<values::SQLValue> v = [&] {
      const Lent lent(pair_, l, r);
      return e->Evaluate(ctx, cfg_, st_.WithRows(pair_));
    }();
    DRAVO_RETURN_IF_ERROR(v.status());
    return !v->IsNull() && values::Bool(*v);
  }

  // The joined row in row. Its layout is made once per pair of input layouts (one
  // pair nearly always: each input has one), so a row copies values, not names.
  bool Emit(const Row& l, const Row& r, Row& row) {
    if (l.Layout != joinedFrom_[0] || r.Layout != joinedFrom_[1]) {
      joinedFrom_[0] = l.Layout;
      joinedFrom_[1] = r.Layout;
      joined_ = ConcatRowLayouts(l.Layout.get(), r.Layout.get());
    }
    row.SetLayout(joined_);
    RowValues& out = row.Data;
    out.resize(l.Data.size() + r.Data.size());
    std::copy(l.Data.begin(), l.Data.end(), out.begin());
    std::copy(r.Data.begin(), r.Data.end(), out.begin() + static_cast<ptrdiff_t>(l.Data.size()));
    err_ = monitor_.AcquireHandedOut(Size(out));
    if (!err_.ok()) {
      out.clear();
      return false;
    }
    return true;
  }

  const ExecutionConfig& cfg_;
  ExecutionState st_;
  StageMonitor monitor_;
  RowIterPtr left_, right_;
  ExprPtr matcher_;
  JoinKind kind_;
  Row leftNulls_, rightNulls_;
  // The layouts the joined rows' layout was made of (held, so that no other layout
  // can take their place in memory and pass for them), and that layout.
  RowLayoutPtr joinedFrom_[2];
  RowLayoutPtr joined_;
  bool buildLeft_ = false;          // the left input is the one held
  std::vector<Row> build_;          // the held input's rows
  std::vector<bool> buildMatched_;  // a preserved build side's rows that met a match
  std::vector<Row> pending_;        // probe rows read while choosing the build side
  size_t pendingNext_ = 0;
  bool probeEnded_ = false;
  JoinKeys keys_;                                 // empty: the nested loop
  std::vector<ExprRunner> leftKeys_, rightKeys_;  // the programs of keys_'s operands
  EqualityKeyMaker maker_;
  JoinKeyTable table_;
  uint64_t blocks_ = 0;  // counted for HeldBlocks (and, while reading, the lists read into)
  Row probeRow_;
  std::array<Row, 2> pair_;
  uint32_t candidate_ = JoinKeyTable::kNone;  // the next held row to meet
  bool everyRow_ = true;                      // meeting every held row, not a key's
  size_t padNext_ = 0;
  bool haveProbe_ = false, probeMatched_ = false, probeDone_ = false, closed_ = false;
  Status err_;
};

}  // namespace

Result<RowIterPtr> JoinStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState& st) const {
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "JoinStage"));
  PlanStagePtr l = left();
  PlanStagePtr r = right();
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr li, l->Open(ctx, cfg, st));
  // The left child is closed by its iterator's destructor when the right one fails.
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr ri, r->Open(ctx, cfg, st));
  auto it = std::make_unique<JoinIter>(cfg, st.WithCollation(&l->Collation()), std::move(monitor),
                                       std::move(li), std::move(ri), matcher(), joinKind_,
                                       NullRow(l->Columns(), cfg.sqlValueKind),
                                       NullRow(r->Columns(), cfg.sqlValueKind));
  // The held input is read now; a failure to read it surfaces on the first Next.
  it->SetError(it->Prepare(ctx));
  return RowIterPtr(std::move(it));
}

}  // namespace dravo::evaluator
