// The unions: the row union hands out the left side's rows, then the right side's (the
// two sides have no order between them), and the raw-document union does the same for
// documents a pipeline wrote. Both pull their children on the consumer's task; no task
// or queue outlives the iterator, and Close leaves nothing counted on the stage's monitor.
#include <fmt/format.h>

#include <array>
#include <unordered_set>

#include "collation/collation.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/plan/union_stage.h"
#include "evaluator/values/sort_key.h"
#include "evaluator/values/time_digits.h"
#include "internal/mathutil/uint128.h"
#include "internal/memdebug/allocation.h"

namespace dravo::evaluator {

namespace ast = dravoast::ast;

namespace {

// Per column, whether a side gives TIME texts.
std::vector<bool> TimeColumns(const Columns& columns) {
  std::vector<bool> out;
  for (const ColumnPtr& c : columns) out.push_back(c->ColumnType && c->ColumnType->Time);
  return out;
}

}  // namespace

struct UnionOpenShape {
  Columns columns;
  RowLayoutPtr layout;                     // the union columns' names, which every row takes
  std::array<std::vector<bool>, 2> times;  // TimeColumns of the left and the right side
};

namespace {

class UnionIter final : public RowIter {
 public:
  UnionIter(const ExecutionConfig& cfg, StageMonitor monitor,
            std::shared_ptr<const UnionOpenShape> shape, RowIterPtr left, Status leftOpen,
            RowIterPtr right, Status rightOpen)
      : cfg_(cfg),
        monitor_(std::move(monitor)),
        shape_(std::move(shape)),
        columns_(shape_->columns),
        times_(shape_->times),
        layout_(shape_->layout),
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
      const std::vector<bool>& times = times_[side_];
      if (t == types::EvalDatetime && i < times.size() && times[i] &&
          row.Data[i].Type() == values::ValueType::kVarchar) {
        row.Data[i] = values::DatetimeAtColumnDigits(values::TimeOnToday(row.Data[i]),
                                                     c.ColumnType->WholeSeconds,
                                                     c.ColumnType->DatetimeDigits);
        continue;
      }
      // A column of TIMEs keeps them TIMEs, also one a pipeline gave as a plain text, at
      // the column's fractional digits (as MySQL stores a TIME(1) side's 01:00:00 beside
      // 10:00:00.5: CONCAT of the column writes 01:00:00.0).
      if (c.ColumnType && c.ColumnType->Time && row.Data[i].Type() == values::ValueType::kVarchar) {
        const std::string_view text = row.Data[i].TextVal();
        if (std::optional<std::string> at = values::TimeTextAtDigits(text, c.ColumnType->TimeDigits)) {
          row.Data[i] = values::NewSQLTimeText(row.Data[i].Kind(), *at);
        } else if (!row.Data[i].IsTimeText()) {
          row.Data[i] = values::NewSQLTimeText(row.Data[i].Kind(), text);
        }
        continue;
      }
      const bool decimal = row.Data[i].Type() == values::ValueType::kDecimal128;
      Result<values::SQLValue> v = values::ConvertTo(row.Data[i], t);
      if (!v.ok()) return NewError(fmt::format("union fetch error: {}", v.status().ToString()));
      // A decimal's text in a text column of a known length is cut to it, as MySQL
      // stores it: a quotient holds more places than its side's display width.
      if (decimal && t == types::EvalString && c.ColumnType->CharLength >= 0 &&
          v->TextVal().size() > static_cast<size_t>(c.ColumnType->CharLength)) {
        const size_t length = static_cast<size_t>(c.ColumnType->CharLength);
        *v = values::NewSQLVarchar(v->Kind(), v->TextVal().substr(0, length));
      }
      // A side's datetimes take the fractional digits of a datetime column (whole seconds
      // those it has, TIMESTAMP '2024-01-01 00:00:00.5' beside a stored datetime the
      // milliseconds); in a column of another type (a text beside a number) a value keeps
      // its form.
      if (t == types::EvalDatetime) {
        *v = values::DatetimeAtColumnDigits(*v, c.ColumnType->WholeSeconds,
                                            c.ColumnType->DatetimeDigits);
      }
      row.Data[i] = std::move(*v);
    }
    row.SetLayout(layout_);
    DRAVO_RETURN_IF_ERROR(monitor_.Release(in));
    const uint64_t outSize = Size(row.Data);
    DRAVO_RETURN_IF_ERROR(monitor_.Acquire(outSize));
    return monitor_.Exclude(outSize);
  }

  const ExecutionConfig& cfg_;
  StageMonitor monitor_;
  std::shared_ptr<const UnionOpenShape> shape_;
  const Columns& columns_;                         // shape_'s
  const std::array<std::vector<bool>, 2>& times_;  // shape_'s
  const RowLayoutPtr& layout_;                     // shape_'s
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

Result<RowIterPtr> UnionStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const {
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "UnionStage"));
  Result<RowIterPtr> l = left()->Open(ctx, cfg, st);
  Result<RowIterPtr> r = right()->Open(ctx, cfg, st);
  // A side that fails to open surfaces in Next, after the other side's rows.
  return RowIterPtr(std::make_unique<UnionIter>(cfg, std::move(monitor), OpenShape(),
                                                l.ok() ? std::move(*l) : nullptr, l.status(),
                                                r.ok() ? std::move(*r) : nullptr, r.status()));
}

std::shared_ptr<const UnionOpenShape> UnionStage::OpenShape() const {
  // Read before working it out, so that a change of the tree meanwhile is not missed.
  const uint64_t epoch = TreeEpoch();
  {
    const std::lock_guard lock(shapeMutex_);
    if (shape_ != nullptr && shapeAt_ == epoch) return shape_;
  }
  auto shape = std::make_shared<UnionOpenShape>();
  shape->columns = Columns();
  shape->layout = NewRowLayout(shape->columns);
  shape->times = {TimeColumns(left()->Columns()), TimeColumns(right()->Columns())};
  const std::lock_guard lock(shapeMutex_);
  shape_ = shape;
  shapeAt_ = epoch;
  return shape;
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
