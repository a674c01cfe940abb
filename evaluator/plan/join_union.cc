// Execution of the join and the union. Both pull their children on the consumer's
// task: the join reads the input it holds in full while it is opened and produces the
// joined rows on demand as it pulls the other one; the union hands out the left side's rows, then
// the right side's (the two sides have no order between them). No task or queue outlives the
// iterator, and Close leaves nothing counted on the stage's monitor.
#include <fmt/format.h>

#include <array>
#include <unordered_set>

#include "collation/collation.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/expr/compiled.h"
#include "evaluator/plan/join_keys.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/plan/union_stage.h"
#include "evaluator/values/sort_key.h"
#include "internal/mathutil/uint128.h"
#include "internal/memdebug/allocation.h"

namespace dravo::evaluator {

namespace ast = dravoast::ast;

namespace {

RowValues NullValues(const Columns& columns, values::SQLValueKind kind) {
  RowValues out;
  for (const ColumnPtr& c : columns)
    out.push_back(NewRowValueFromColumn(*c, values::NewSQLNull(kind)));
  return out;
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
           RowIterPtr right, ExprPtr matcher, JoinKind kind, RowValues leftNulls,
           RowValues rightNulls)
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
        return Emit(l.Data, r.Data, row);
      }
      // The probe row is done; a preserved probe side pads it when nothing matched.
      bool padded = false;
      if (!probeMatched_ && PreservesProbe()) {
        padded = buildLeft_ ? Emit(leftNulls_, p.Data, row) : Emit(p.Data, rightNulls_, row);
      }
      if (!err_.ok()) return false;
      if (!DropProbe()) return false;
      if (padded) return true;
    }
    // Then a preserved build side pads its rows that nothing matched.
    while (padNext_ < buildMatched_.size()) {
      const size_t b = padNext_++;
      if (buildMatched_[b]) continue;
      const RowValues& in = build_[b].Data;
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
  // row, in scope. The two rows' values are lent to the pair for the call and given
  // back unchanged, so a pair costs no copy of its values.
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
      }
    };
    Result<values::SQLValue> v = [&] {
      const Lent lent(pair_, l, r);
      return e->Evaluate(ctx, cfg_, st_.WithRows(pair_));
    }();
    DRAVO_RETURN_IF_ERROR(v.status());
    return !v->IsNull() && values::Bool(*v);
  }

  // The joined row in row.Data. The consumer hands back the previous row, whose values
  // of the same layout already hold the names, so a row copies values, not names.
  bool Emit(const RowValues& l, const RowValues& r, Row& row) {
    RowValues& out = row.Data;
    out.resize(l.size() + r.size());
    auto put = [&](size_t at, const RowValues& from) {
      for (size_t i = 0; i < from.size(); ++i) {
        const RowValue& v = from[i];
        SetNames(out[at + i], v.SelectID, v.Database, v.Table, v.Name);
        out[at + i].Data = v.Data;
      }
    };
    put(0, l);
    put(l.size(), r);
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
  RowValues leftNulls_, rightNulls_;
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

class UnionIter final : public RowIter {
 public:
  UnionIter(const ExecutionConfig& cfg, StageMonitor monitor, Columns columns, RowIterPtr left,
            Status leftOpen, RowIterPtr right, Status rightOpen)
      : cfg_(cfg),
        monitor_(std::move(monitor)),
        columns_(std::move(columns)),
        left_(std::move(left)),
        right_(std::move(right)),
        leftOpen_(std::move(leftOpen)),
        rightOpen_(std::move(rightOpen)) {}
  ~UnionIter() override { (void)UnionIter::Close(); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    for (; side_ < 2; ++side_) {
      RowIter* it = side_ == 0 ? left_.get() : right_.get();
      if (it == nullptr || !it->Next(ctx, row)) continue;
      err_ = Unify(row);
      return err_.ok();
    }
    // The end: a side that could not be opened reports now.
    err_ = !leftOpen_.ok() ? leftOpen_ : rightOpen_;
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
    // Both sides close and the monitor clears even when a side fails to close.
    Status l = left_ != nullptr ? left_->Close() : Status();
    Status r = right_ != nullptr ? right_->Close() : Status();
    return FirstError(FirstError(std::move(l), std::move(r)), monitor_.Clear());
  }

 private:
  // Converts each value to the union column's type and gives it the column's identity.
  Status Unify(Row& row) {
    const uint64_t in = Size(row.Data);
    DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg_, monitor_, row));
    if (row.Data.size() != columns_.size()) {
      return NewError(fmt::format("union fetch error: a row of {} values for {} columns",
                                  row.Data.size(), columns_.size()));
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = *columns_[i];
      const types::EvalType t = c.ColumnType ? c.ColumnType->EvalType : types::EvalPolymorphic;
      Result<values::SQLValue> v = values::ConvertTo(row.Data[i].Data, t);
      if (!v.ok()) return NewError(fmt::format("union fetch error: {}", v.status().ToString()));
      RowValue& out = row.Data[i];
      out.Data = std::move(*v);
      out.SelectID = c.SelectID;
      out.Database = c.Database;
      out.Table = c.Table;
      out.Name = c.Name;
    }
    DRAVO_RETURN_IF_ERROR(monitor_.Release(in));
    const uint64_t outSize = Size(row.Data);
    DRAVO_RETURN_IF_ERROR(monitor_.Acquire(outSize));
    return monitor_.Exclude(outSize);
  }

  const ExecutionConfig& cfg_;
  StageMonitor monitor_;
  Columns columns_;
  RowIterPtr left_, right_;
  Status leftOpen_, rightOpen_;
  int side_ = 0;
  bool closed_ = false;
  Status err_;
};

// ---- raw-document unions ----

class FastUnionIter final : public DocIter {
 public:
  FastUnionIter(DocIterPtr left, DocIterPtr right, bool distinct, StageMonitor monitor)
      : left_(std::move(left)),
        right_(std::move(right)),
        distinct_(distinct),
        monitor_(std::move(monitor)) {}
  ~FastUnionIter() override { (void)FastUnionIter::Close(); }

  bool Next(const Context& ctx, bsoncore::Document* doc) override {
    if (closed_ || !err_.ok()) return false;
    while (side_ < 2) {
      DocIter& it = side_ == 0 ? *left_ : *right_;
      if (!it.Next(ctx, doc)) {
        ++side_;
        continue;
      }
      current_ = &it;
      if (!distinct_) return true;
      Result<std::string> key = RowKey(*doc);
      if (!key.ok()) {
        err_ = key.status();
        return false;
      }
      const uint64_t size = key->size();
      if (!seen_.insert(std::move(*key)).second) continue;  // a duplicate
      held_ += size;
      err_ = monitor_.Acquire(size);
      return err_.ok();
    }
    return false;
  }
  // The side that gave the current document describes it; the right side before the
  // first one.
  const std::vector<ColumnInfo>& GetColumnInfo() const override {
    return current_ != nullptr ? current_->GetColumnInfo() : right_->GetColumnInfo();
  }
  Status Err() const override {
    Status s = left_->Err();
    if (s.ok()) s = right_->Err();
    return s.ok() ? err_ : s;
  }
  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    Status released = held_ > 0 ? monitor_.Release(held_) : Status();
    held_ = 0;
    seen_.clear();
    Status l = left_->Close();
    Status r = right_->Close();
    return FirstError(FirstError(std::move(l), std::move(r)), std::move(released));
  }

 private:
  // The row's identity as one text: per column, in column order, its type and bytes,
  // or a null mark when the field is missing or null. Two documents are duplicates
  // exactly when their texts are equal, so a hash collision never drops a row, and
  // fields are found by name, so documents whose fields come in another order (or
  // with extra fields that are no column) still match.
  static std::string_view KeyOf(const bsoncore::Element& e) {
    const bsoncore::ByteView k = e.KeyBytes();
    return std::string_view(reinterpret_cast<const char*>(k.data()), k.size());
  }
  Result<std::string> RowKey(const bsoncore::Document& doc) {
    elems_.clear();
    DRAVO_RETURN_IF_ERROR(doc.Elements(&elems_));
    std::string key;
    const std::vector<ColumnInfo>& columnInfo = GetColumnInfo();
    const size_t m = columnInfo.size();
    bool inOrder = elems_.size() == m;
    for (size_t i = 0; inOrder && i < m; ++i) inOrder = KeyOf(elems_[i]) == columnInfo[i].Field;
    if (!inOrder) {
      byName_.clear();
      // A later element of the same key wins.
      for (const bsoncore::Element& e : elems_) byName_[KeyOf(e)] = &e;
    }
    for (size_t i = 0; i < m; ++i) {
      const bsoncore::Element* e = nullptr;
      if (inOrder) {
        e = &elems_[i];
      } else if (auto it = byName_.find(columnInfo[i].Field); it != byName_.end()) {
        e = it->second;
      }
      if (e == nullptr || e->Value().Type == bsontype::Type::Null) {
        key += 'N';
        continue;
      }
      const bsoncore::ByteView data = e->Value().Data;
      key += 'V';
      key += static_cast<char>(e->Value().Type);
      const uint32_t n = static_cast<uint32_t>(data.size());
      for (int b = 0; b < 4; ++b) key += static_cast<char>(n >> (8 * b));
      key.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    return key;
  }

  DocIterPtr left_, right_;
  bool distinct_;
  StageMonitor monitor_;
  const DocIter* current_ = nullptr;  // the side of the current document
  std::unordered_set<std::string> seen_;
  uint64_t held_ = 0;  // bytes of the keys in seen_, charged to the monitor
  std::vector<bsoncore::Element> elems_;
  std::unordered_map<std::string_view, const bsoncore::Element*> byName_;
  int side_ = 0;
  bool closed_ = false;
  Status err_;
};

// A raw-document plan's source documents never carry _id.
void ensureFastPlanProjectInvariant(PlanStage& plan) {
  if (plan.is<UnionStage>()) {
    auto& u = plan.as<UnionStage>();
    ensureFastPlanProjectInvariant(*u.left());
    ensureFastPlanProjectInvariant(*u.right());
    return;
  }
  if (!plan.is<DravoSourceStage>()) {
    throw InternalFault(
        fmt::format("expected UnionStage or DravoSourceStage, but got :{}", plan.TypeName()));
  }
  auto& s = plan.as<DravoSourceStage>();
  const std::string tables = fmt::format("{}", fmt::join(s.tableNames_, ", "));
  if (s.pipeline_ == nullptr || s.pipeline_->Stages.empty()) {
    throw InternalFault(fmt::format(
        "expected pipeline with at least 1 stage, got empty pipeline resulting from tables: {}",
        tables));
  }
  const ast::StagePtr& last = s.pipeline_->Stages.back();
  const auto* project = last->As<ast::ProjectStage>();
  if (project == nullptr) {
    throw InternalFault(
        fmt::format("expected $project as last pipeline stage, got {} resulting from tables: {}",
                    last->StageName(), tables));
  }
  if (project->ExcludeItems().count("_id") != 0) return;
  std::vector<ast::Ptr<ast::ProjectItem>> items = project->Items;
  items.push_back(ast::NewExcludeProjectItem(ast::NewFieldRef("_id", nullptr)));
  std::vector<ast::StagePtr> stages = s.pipeline_->Stages;
  stages.back() = ast::NewProjectStage(std::move(items));
  s.pipeline_ = ast::NewPipeline(std::move(stages));
}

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
                                       NullValues(l->Columns(), cfg.sqlValueKind),
                                       NullValues(r->Columns(), cfg.sqlValueKind));
  // The held input is read now; a failure to read it surfaces on the first Next.
  it->SetError(it->Prepare(ctx));
  return RowIterPtr(std::move(it));
}

Result<RowIterPtr> UnionStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const {
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "UnionStage"));
  Result<RowIterPtr> l = left()->Open(ctx, cfg, st);
  Result<RowIterPtr> r = right()->Open(ctx, cfg, st);
  // A side that fails to open surfaces in Next, after the other side's rows.
  return RowIterPtr(std::make_unique<UnionIter>(cfg, std::move(monitor), Columns(),
                                                l.ok() ? std::move(*l) : nullptr, l.status(),
                                                r.ok() ? std::move(*r) : nullptr, r.status()));
}

Result<DocIterPtr> UnionStage::FastOpen(const Context& ctx, const ExecutionConfig& cfg,
                                        const ExecutionState& st) const {
  PlanStagePtr l = left();
  PlanStagePtr r = right();
  for (const PlanStagePtr& side : {l, r}) {
    if (!side->is<DravoSourceStage>() && !side->is<UnionStage>()) {
      throw InternalFault(fmt::format("{} child of UnionStage must be FastPlanStage, got {}",
                                      side == l ? "left" : "right", side->TypeName()));
    }
  }
  ensureFastPlanProjectInvariant(*l);
  ensureFastPlanProjectInvariant(*r);
  auto fast = [](const PlanStagePtr& p) { return std::static_pointer_cast<FastPlanStage>(p); };
  DRAVO_ASSIGN_OR_RETURN(DocIterPtr li, fast(l)->FastOpen(ctx, cfg, st));
  DRAVO_ASSIGN_OR_RETURN(DocIterPtr ri, fast(r)->FastOpen(ctx, cfg, st));
  StageMonitor monitor;
  if (unionKind_ == UnionDistinct) {
    DRAVO_ASSIGN_OR_RETURN(monitor, StageMonitor::Make(cfg, "FastUnionDistinctStage"));
  }
  return DocIterPtr(std::make_unique<FastUnionIter>(
      std::move(li), std::move(ri), unionKind_ == UnionDistinct, std::move(monitor)));
}

}  // namespace dravo::evaluator
