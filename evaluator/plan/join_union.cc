// Execution of the join and the union. Both pull their children on the consumer's
// task: the join reads its inner input in full while it is opened and produces the
// joined rows on demand as it pulls the outer one; the union hands out the left side's rows, then
// the right side's (the two sides have no order between them). No task or queue outlives the
// iterator, and Close leaves nothing counted on the stage's monitor.
#include <fmt/format.h>

#include <array>
#include <unordered_set>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/plan/union_stage.h"
#include "internal/mathutil/uint128.h"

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
Status ReadAll(const Context& ctx, const ExecutionConfig& cfg, RowIter& it,
               const StageMonitor& monitor, std::vector<Row>& out) {
  Row row;
  while (it.Next(ctx, row)) {
    DRAVO_RETURN_IF_ERROR(IncludeOrDrop(cfg, monitor, row));
    out.push_back(std::move(row));
    row = Row();
    // A child that makes rows in memory never waits, so the deadline is looked at here.
    DRAVO_RETURN_IF_ERROR(ctx.Err());
  }
  DRAVO_RETURN_IF_ERROR(ctx.Err());
  return it.Err();
}

// A nested-loop join that keeps only its inner side (the right one, or the left one for
// a right join) and streams the outer side: the output's order is the outer side's,
// and a join of joins holds one input, never a product.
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

  Status ReadInner(const Context& ctx) {
    return ReadAll(ctx, cfg_, RightMajor() ? *left_ : *right_, monitor_, innerRows_);
  }
  void SetError(Status st) { err_ = std::move(st); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    const bool right_major = RightMajor();
    RowIter& outer = right_major ? *right_ : *left_;
    for (;;) {
      if (!haveOuter_) {
        if (!outer.Next(ctx, outerRow_)) {
          err_ = ctx.Err();
          row.Data.clear();
          return false;
        }
        haveOuter_ = true;
        matched_ = false;
        inner_ = 0;
      }
      Row& o = outerRow_;
      while (inner_ < innerRows_.size()) {
        // Pairs that do not match make no row, so one call can go through them all.
        if (Status c = ctx.Err(); !c.ok()) {
          err_ = c;
          return false;
        }
        Row& in = innerRows_[inner_++];
        Row& l = right_major ? in : o;
        Row& r = right_major ? o : in;
        if (kind_ != kCrossJoin) {
          Result<bool> m = Matches(ctx, l, r);
          if (!m.ok()) {
            err_ = m.status();
            return false;
          }
          if (!*m) continue;
        }
        matched_ = true;
        return Emit(l.Data, r.Data, row);
      }
      // The outer row is done; an outer join without a match pads it with NULLs.
      bool padded = false;
      if (!matched_ && kind_ == kLeftJoin) padded = Emit(o.Data, rightNulls_, row);
      if (!matched_ && right_major) padded = Emit(leftNulls_, o.Data, row);
      if (!err_.ok()) return false;
      if (!DropOuter()) return false;
      if (padded) return true;
    }
  }

  Status Err() const override {
    Status s = left_ != nullptr ? left_->Err() : Status();
    if (s.ok() && right_ != nullptr) s = right_->Err();
    return s.ok() ? err_ : s;
  }

  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    Status held = haveOuter_ ? ReleaseRow(cfg_, outerRow_.Data) : Status();
    haveOuter_ = false;
    Status l = left_ != nullptr ? left_->Close() : Status();
    Status r = right_ != nullptr ? right_->Close() : Status();
    innerRows_.clear();
    return FirstError(FirstError(FirstError(std::move(held), std::move(l)), std::move(r)),
                      monitor_.Clear());
  }

 private:
  bool RightMajor() const { return kind_ == kRightJoin; }

  // Gives back the charge of the outer row just finished.
  bool DropOuter() {
    haveOuter_ = false;
    err_ = ReleaseRow(cfg_, outerRow_.Data);
    outerRow_.Data.clear();
    return err_.ok();
  }

  // The left row, then the right row, in scope. The two rows' values are lent to the
  // pair for the call and given back unchanged, so a pair costs no copy of its values.
  Result<bool> Matches(const Context& ctx, Row& l, Row& r) {
    if (matcher_ == nullptr) return true;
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
      return matcher_->Evaluate(ctx, cfg_, st_.WithRows(pair_));
    }();
    DRAVO_RETURN_IF_ERROR(v.status());
    return !v->IsNull() && values::Bool(*v);
  }

  bool Emit(const RowValues& l, const RowValues& r, Row& row) {
    RowValues out;
    out.reserve(l.size() + r.size());
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
    const uint64_t size = Size(out);
    err_ = monitor_.AcquireHandedOut(size);
    if (!err_.ok()) return false;
    row.Data = std::move(out);
    return true;
  }

  const ExecutionConfig& cfg_;
  ExecutionState st_;
  StageMonitor monitor_;
  RowIterPtr left_, right_;
  ExprPtr matcher_;
  JoinKind kind_;
  RowValues leftNulls_, rightNulls_;
  std::vector<Row> innerRows_;
  Row outerRow_;
  std::array<Row, 2> pair_;
  size_t inner_ = 0;
  bool haveOuter_ = false, matched_ = false, closed_ = false;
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
  // The inner input is read now; a failure to read it surfaces on the first Next.
  it->SetError(it->ReadInner(ctx));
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
