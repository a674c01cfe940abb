// Execution of the database source stage: the flattening of embedded fields, the
// aggregate call through the command handler, and the conversion of each result
// document into a row.
#include "evaluator/plan/source_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/parser/parser.h"
#include "evaluator/expr/compiled.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/values/bson_value.h"
#include "internal/astutil/astutil.h"
#include "internal/procutil/version.h"

namespace dravo::evaluator {

namespace ast = dravoast::ast;

namespace {

// The value of a dotted field: its path, or for a numeric-array column whose last
// component is a position, that element of the parent path.
ast::ExprPtr getProjectedFieldName(std::string_view field, types::EvalType t) {
  if (t == types::EvalArrNumeric) return astutil::ArrayElementOrFieldRef(field);
  return astutil::FieldRefFromFieldName(field);
}

// The pipeline to send when only the columns flagged in `read` are read above: the
// fields of the others leave the pipeline's last "$project", so that the database
// neither computes nor sends what nothing reads (a filter pushed into the pipeline
// reads its columns before that stage). The pipeline itself when no item goes: "_id",
// exclusions and a field that a read column's field lies in or under stay.
ast::PipelinePtr WithoutUnreadFields(const ast::PipelinePtr& p,
                                     const std::vector<std::string>& fields,
                                     const std::vector<bool>& read) {
  if (read.empty() || p->Stages.empty()) return p;
  const auto* last = p->Stages.back()->As<ast::ProjectStage>();
  if (last == nullptr || last->IsExclusion()) return p;
  std::set<std::string> unread;
  for (size_t i = 0; i < fields.size() && i < read.size(); ++i) {
    if (!read[i]) unread.insert(fields[i]);
  }
  // Whether `a` is `b` or a path under it.
  auto within = [](const std::string& a, const std::string& b) {
    return a.size() >= b.size() && a.compare(0, b.size(), b) == 0 &&
           (a.size() == b.size() || a[b.size()] == '.');
  };
  auto needed = [&](const std::string& name) {
    if (name == "_id" || unread.count(name) == 0) return true;
    for (size_t i = 0; i < fields.size() && i < read.size(); ++i) {
      if (read[i] && (within(fields[i], name) || within(name, fields[i]))) return true;
    }
    return false;
  };
  std::vector<ast::Ptr<ast::ProjectItem>> kept;
  bool kept_value = false;
  for (const ast::Ptr<ast::ProjectItem>& item : last->Items) {
    const bool exclusion = item->Is<ast::ExcludeProjectItem>();
    if (!exclusion && !needed(item->GetName())) continue;
    kept_value = kept_value || (!exclusion && item->GetName() != "_id");
    kept.push_back(item);
  }
  if (kept.size() == last->Items.size() || !kept_value) return p;
  std::vector<ast::StagePtr> stages = p->Stages;
  stages.back() = ast::NewProjectStage(std::move(kept));
  return ast::NewPipeline(std::move(stages));
}

// The flattening step after the stage's pipeline, or nullptr when no field is
// embedded; rewrites fields[i] to the top-level name each column is read from.
ast::StagePtr FlatteningStage(const Columns& columns, std::vector<std::string>& fields,
                              bool isAtLeast34) {
  std::set<std::string> taken(fields.begin(), fields.end());
  std::vector<std::pair<std::string, ast::ExprPtr>> computed;  // in body order
  std::vector<ast::Ptr<ast::ProjectItem>> project_items;
  std::set<std::string> included;
  bool used = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string field = fields[i];
    if (field.find('.') != std::string::npos) {
      used = true;
      const std::string base = sanitizeFieldName(field);
      std::string flat = base;
      for (uint64_t n = 0; taken.count(flat) != 0; ++n) flat = base + std::to_string(n);
      taken.insert(flat);
      fields[i] = flat;
      const types::EvalType t =
          columns[i]->ColumnType ? columns[i]->ColumnType->EvalType : types::EvalPolymorphic;
      ast::ExprPtr value = getProjectedFieldName(field, t);
      computed.emplace_back(flat, value);
      project_items.push_back(ast::NewAssignProjectItem(flat, value));
    } else if (!isAtLeast34 && included.insert(field).second) {
      // A field listed twice would make the server refuse the $project.
      project_items.push_back(ast::NewIncludeProjectItem(ast::NewFieldRef(field, nullptr)));
    }
  }
  if (!used) return nullptr;
  if (!isAtLeast34) return ast::NewProjectStage(std::move(project_items));
  std::vector<ast::Ptr<ast::AddFieldsItem>> items;
  for (auto& [name, value] : computed) items.push_back(ast::NewAddFieldsItem(name, value));
  return ast::NewAddFieldsStage(std::move(items));
}

const bsoncore::Value kNullField{bsontype::Type::Null, {}};
// What a column without a type reads as (no copy per value of a column that has one).
const ColumnType kUntyped;

struct FieldHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The rows of a database read. With a filter's matcher, a document's columns are
// converted in the order they are read: first those the matcher reads, then, for a
// row it accepts, the others; a row it does not accept is never charged.
class DravoSourceIter final : public RowIter {
 public:
  // matcher: nullptr, or evaluated under *matcher_st.
  DravoSourceIter(const ExecutionConfig& cfg, std::vector<std::string> fields, CursorPtr cursor,
                  Columns columns, ExprPtr matcher, const ExecutionState* matcher_st)
      : cfg_(cfg),
        cursor_(std::move(cursor)),
        columns_(std::move(columns)),
        layout_(NewRowLayout(columns_)) {
    slot_of_.reserve(fields.size());
    for (const std::string& f : fields) {
      auto [it, added] = index_.try_emplace(f, index_.size());
      slot_of_.push_back(it->second);
    }
    fieldValueMap_.assign(index_.size(), kNullField);
    reads_.reserve(columns_.size());
    for (const ColumnPtr& c : columns_) {
      const ColumnType& t = c->ColumnType ? *c->ColumnType : kUntyped;
      reads_.push_back({t.EvalType, t.UUIDSubType, t.WholeSeconds, t.DatetimeDigits, t.Time});
    }
    if (matcher != nullptr) {
      const std::vector<bool> tested = ColumnsReadBy(matcher, columns_);
      for (size_t i = 0; i < columns_.size(); ++i) (tested[i] ? tested_ : rest_).push_back(i);
      matcher_.emplace(std::move(matcher), *matcher_st);
    }
  }
  ~DravoSourceIter() override { (void)DravoSourceIter::Close(); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    while (true) {
      bsoncore::Document doc;
      if (!cursor_->NextRaw(ctx, &doc)) {
        // Nothing more is charged: what was acquired ahead goes back now.
        Status st = charge_.Close();
        if (err_.ok()) err_ = std::move(st);
        // What a filter's row still holds is the last row handed out's, uncounted.
        if (matcher_) row.Data.clear();
        return false;
      }
      row.SetLayout(layout_);
      row.Data.resize(columns_.size());
      bsoncore::ElementCursor elems(doc);
      for (size_t pos = 0; elems.Next(); ++pos) {
        const size_t slot = SlotOf(pos, elems.Key());
        if (slot != kNoSlot) fieldValueMap_[slot] = elems.Value();
      }
      if (elems.Failed()) {
        err_ = elems.status();
        return false;
      }
      if (!matcher_) {
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (!Convert(i, row)) return false;
        }
      } else {
        for (size_t i : tested_) {
          if (!Convert(i, row)) return false;
        }
        Result<bool> accepted = matcher_->IsTrue(ctx, cfg_, row);
        if (!accepted.ok()) {
          err_ = accepted.status();
          row.Data.clear();
          return false;
        }
        // NULL is not true: the row is dropped.
        if (!*accepted) {
          std::fill(fieldValueMap_.begin(), fieldValueMap_.end(), kNullField);
          continue;
        }
        for (size_t i : rest_) {
          if (!Convert(i, row)) return false;
        }
      }
      // A field missing from the next document is NULL even if this one had it.
      std::fill(fieldValueMap_.begin(), fieldValueMap_.end(), kNullField);
      err_ = charge_.Charge(row.Data);
      return err_.ok();
    }
  }
  Status Err() const override {
    Status s = cursor_->Err();
    return s.ok() ? err_ : s;
  }
  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    Status charged = charge_.Close();
    // A fresh context, so that closing works after the statement was cancelled.
    return FirstError(cursor_->Close(*Context::Background()), std::move(charged));
  }

 private:
  const ExecutionConfig& cfg_;
  Status err_;
  RowCharge charge_{cfg_};
  CursorPtr cursor_;
  Columns columns_;
  RowLayoutPtr layout_;  // the names of columns_, shared by every row
  std::unordered_map<std::string, size_t, FieldHash, std::equal_to<>> index_;
  std::vector<size_t> slot_of_;
  std::vector<bsoncore::Value> fieldValueMap_;
  // The key at each position of the last document and the slot it went to: the
  // documents of one pipeline nearly always list their fields in one order, so one
  // compare stands in for the look-up.
  struct Seen {
    std::string key;
    size_t slot;
  };
  std::vector<Seen> seen_;
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);

  // The slot of the field at position pos of the document, or kNoSlot for a field no
  // column reads.
  size_t SlotOf(size_t pos, std::string_view key) {
    if (pos < seen_.size() && SameNameBytes(seen_[pos].key, key)) return seen_[pos].slot;
    auto it = index_.find(key);
    const size_t slot = it != index_.end() ? it->second : kNoSlot;
    if (pos < seen_.size()) {
      seen_[pos].key.assign(key);
      seen_[pos].slot = slot;
    } else {
      seen_.push_back({std::string(key), slot});
    }
    return slot;
  }
  // By column: what Convert reads of its type, held here so that no value's conversion
  // goes through the column and its type to find them.
  struct ColumnRead {
    types::EvalType type;
    types::EvalType uuidSubType;
    bool wholeSeconds;       // ColumnType::WholeSeconds
    int32_t datetimeDigits;  // ColumnType::DatetimeDigits
    bool time;               // ColumnType::Time
  };
  std::vector<ColumnRead> reads_;
  bool closed_ = false;
  std::optional<ExprRunner> matcher_;
  std::vector<size_t> tested_;  // the columns the matcher reads
  std::vector<size_t> rest_;    // the others

  // Converts the document's field of column i into row.Data[i]; false (err_ set) on
  // a failure.
  bool Convert(size_t i, Row& row) {
    // Two columns may read one field (a pushed-down projection maps an alias and the
    // expression that the in-memory projection still computes from the same value to
    // one field): each of them gets the value.
    const bsoncore::Value raw = fieldValueMap_[slot_of_[i]];
    const ColumnRead& t = reads_[i];
    Result<values::SQLValue> v = values::BSONValueToSQLValue(
        cfg_.sqlValueKind, static_cast<types::EvalType>(raw.Type), t.uuidSubType, raw.Data);
    if (!v.ok()) {
      err_ = v.status();
      return false;
    }
    // A value of the column's type is what the conversion would give: it is moved
    // into the row as it is.
    if (t.type != types::EvalPolymorphic && !v->IsNull() && v->EvalType() != t.type) {
      Result<values::SQLValue> converted = values::ConvertTo(*v, t.type);
      if (!converted.ok()) {
        err_ = converted.status();
        return false;
      }
      *v = std::move(*converted);
    }
    if (t.wholeSeconds && v->Type() == values::ValueType::kTimestamp) {
      *v = values::NewSQLWholeSecondsTimestamp(cfg_.sqlValueKind, v->TimeVal());
    } else if (t.datetimeDigits > 0 && v->Type() == values::ValueType::kTimestamp) {
      *v = values::NewSQLTimestampOfDigits(cfg_.sqlValueKind, v->TimeVal(), t.datetimeDigits);
    }
    // The database holds a TIME as a plain text: read back, it is a TIME again, which
    // reads as a number by its digits and compares as a span.
    if (t.time && v->Type() == values::ValueType::kVarchar && !v->IsTimeText()) {
      *v = values::NewSQLTimeText(cfg_.sqlValueKind, v->TextVal());
    }
    row.Data[i] = std::move(*v);
    return true;
  }
};

class FastDravoSourceIter final : public DocIter {
 public:
  FastDravoSourceIter(CursorPtr cursor, std::vector<ColumnInfo> info)
      : cursor_(std::move(cursor)), columnInfo_(std::move(info)) {}
  ~FastDravoSourceIter() override { (void)FastDravoSourceIter::Close(); }
  bool Next(const Context& ctx, bsoncore::Document* doc) override {
    if (closed_) return false;
    return cursor_->NextRaw(ctx, doc);
  }
  const std::vector<ColumnInfo>& GetColumnInfo() const override { return columnInfo_; }
  Status Err() const override { return cursor_->Err(); }
  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    return cursor_->Close(*Context::Background());
  }

 private:
  CursorPtr cursor_;
  std::vector<ColumnInfo> columnInfo_;
  bool closed_ = false;
};

// Replays the rows a source kept for its statement; each row handed out is acquired,
// as the database read would have acquired it.
class KeptRowsIter final : public RowIter {
 public:
  KeptRowsIter(const ExecutionConfig& cfg, const std::vector<Row>& rows) : cfg_(cfg), rows_(rows) {}
  bool Next(const Context&, Row& row) override {
    if (closed_ || !err_.ok() || next_ == rows_.size()) return false;
    row = rows_[next_++];
    err_ = AcquireRow(cfg_, row.Data);
    return err_.ok();
  }
  Status Err() const override { return err_; }
  Status Close() override {
    closed_ = true;
    return Status();
  }

 private:
  const ExecutionConfig& cfg_;
  const std::vector<Row>& rows_;  // the cache's, which outlives the iterator
  size_t next_ = 0;
  Status err_;
  bool closed_ = false;
};

// Reads from the database and keeps a copy of the rows; a complete read without error
// (the end of the cursor, or as many rows as the pipeline can give) puts them in the
// cache entry, their bytes acquired for the statement. A read the consumer cuts short
// (EXISTS stops at its first row) is finished when it is closed, so that the next
// open need not ask again; what that finishing meets stays out of the consumer's
// answer, and a failure of it only leaves the source to be read on every open.
// The most accounted bytes a source keeps for the later opens of its subquery.
constexpr uint64_t kMaxKeptSourceBytes = uint64_t{64} << 20;

class KeepingIter final : public RowIter {
 public:
  KeepingIter(const ExecutionConfig& cfg, RowIterPtr in, SourceRowsCache& cache, const void* key,
              int64_t bound)
      : cfg_(cfg), in_(std::move(in)), cache_(cache), key_(key), bound_(bound) {}
  ~KeepingIter() override { Drop(); }
  bool Next(const Context& ctx, Row& row) override {
    ctx_ = &ctx;
    if (!in_->Next(ctx, row)) {
      ended_ = true;
      if (in_->Err().ok()) Keep();
      return false;
    }
    if (!kept_ && !dropped_ && Copy(row)) {
      if (bound_ >= 0 && rows_.size() >= static_cast<uint64_t>(bound_)) Keep();
    }
    return true;
  }
  Status Err() const override { return in_->Err(); }
  Status Close() override {
    if (closed_) return Status();
    closed_ = true;
    // Closed before its first read: the next open tries again.
    if (ctx_ == nullptr) return in_->Close();
    if (!kept_ && !ended_ && !dropped_) Finish();
    Drop();
    // try_emplace: another open of the source may have kept its rows meanwhile.
    if (!kept_) cache_.bySource.try_emplace(key_).first->second.readEachTime = true;
    return in_->Close();
  }

 private:
  void Finish() {
    Row row;
    while (in_->Next(*ctx_, row)) {
      // The consumer never sees these rows: their bytes go back at once.
      if (!ReleaseRow(cfg_, row.Data).ok() || !Copy(row)) return;
    }
    if (in_->Err().ok()) Keep();
  }
  // Copies a row for the cache; false when the copies are given up. The copies are not
  // counted in the monitor while the read goes on (they would take the budget of the
  // rows the consumer holds, and a statement that streams within its limit must not
  // fail for a cache), so a source too large to keep stops being copied at a fixed
  // bound instead, and is read on every open as it was without the cache.
  bool Copy(const Row& row) {
    const uint64_t n = Size(row.Data);
    if (pending_ + n > kMaxKeptSourceBytes) {
      Drop();
      dropped_ = true;
      return false;
    }
    pending_ += n;
    rows_.push_back(row);
    return true;
  }
  // Gives back the copies not (or no longer) wanted.
  void Drop() {
    pending_ = 0;
    std::vector<Row>().swap(rows_);
  }
  void Keep() {
    if (kept_ || dropped_) return;
    kept_ = true;
    auto [it, added] = cache_.bySource.try_emplace(key_);
    const uint64_t bytes = pending_;
    std::vector<Row> rows = std::move(rows_);
    Drop();
    if (!added) return;  // kept by another open of the source; its rows stand
    SourceRowsCache::Entry& e = it->second;
    // Refused bytes leave the statement as it was without the cache.
    if (cfg_.memoryMonitor != nullptr && !cfg_.memoryMonitor->AcquireGlobal(bytes).ok()) {
      e.readEachTime = true;
      return;
    }
    e.rows = std::move(rows);
  }

  const ExecutionConfig& cfg_;
  RowIterPtr in_;
  SourceRowsCache& cache_;
  const void* key_;
  int64_t bound_;
  std::vector<Row> rows_;
  uint64_t pending_ = 0;          // the accounted bytes of rows_
  const Context* ctx_ = nullptr;  // the statement's, which outlives the iterator
  bool dropped_ = false;          // past the bound: this read keeps nothing
  bool kept_ = false;
  bool ended_ = false;
  bool closed_ = false;
};

// A pipeline that may answer differently on each run (random values or a random
// sample) is asked again on every open, as MySQL runs such a subquery every time.
bool AnswersDifferently(const ast::Pipeline& pipeline) {
  for (const ast::StagePtr& st : pipeline.Stages) {
    Result<ast::RawValue> doc = dravoast::parser::DeparseStageErr(st);
    if (!doc.ok()) return true;
    const std::string_view bytes(reinterpret_cast<const char*>(doc->Data.data()), doc->Data.size());
    if (bytes.find("$rand") != std::string_view::npos ||
        bytes.find("$sample") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

RowIterPtr NewKeepingRowsIter(const ExecutionConfig& cfg, RowIterPtr in, SourceRowsCache& cache,
                              const void* key, int64_t bound) {
  return std::make_unique<KeepingIter>(cfg, std::move(in), cache, key, bound);
}

RowIterPtr NewKeptRowsIter(const ExecutionConfig& cfg, const std::vector<Row>& rows) {
  return std::make_unique<KeptRowsIter>(cfg, rows);
}

Status KeepAllRows(const Context& ctx, const ExecutionConfig& cfg, RowIterPtr in,
                   SourceRowsCache& cache, const void* key) {
  KeepingIter keeping(cfg, std::move(in), cache, key, -1);
  Row row;
  Status released;
  while (released.ok() && keeping.Next(ctx, row)) released = ReleaseRow(cfg, row.Data);
  Status read = keeping.Err();
  return FirstError(keeping.Close(), FirstError(std::move(read), std::move(released)));
}

Result<std::vector<std::string>> DravoSourceStage::ResolveFields() const {
  std::vector<std::string> fields;
  for (const ColumnPtr& c : mappingRegistry_.columns()) {
    if (c->MappingRegistryName.empty()) c->MappingRegistryName = c->Name;
    std::optional<std::string> f =
        mappingRegistry_.lookupFieldName(c->Database, c->Table, c->MappingRegistryName);
    if (!f) {
      return NewError(fmt::format("unable to find mapping from {}.{}.{} to a field name {}",
                                  c->Database, c->Table, c->MappingRegistryName,
                                  mappingRegistry_.String()));
    }
    fields.push_back(std::move(*f));
  }
  return fields;
}

Result<CursorPtr> DravoSourceStage::getAggregationCursor(const Context& ctx,
                                                         const ExecutionConfig& cfg,
                                                         const ast::Pipeline& pipeline) const {
  std::vector<bsoncore::OwnedDocument> stages;
  for (const ast::StagePtr& s : pipeline.Stages) {
    DRAVO_ASSIGN_OR_RETURN(ast::RawValue doc, dravoast::parser::DeparseStageErr(s));
    stages.push_back(bsoncore::OwnedDocument::CopyOf(doc.Data));
  }
  CursorPtr cursor;
  Status st = CallHandler(ctx, cfg, [&]() -> Status {
    DRAVO_ASSIGN_OR_RETURN(cursor,
                           cfg.commandHandler->Aggregate(ctx, dbName_, Collection(), stages));
    return Status();
  });
  if (!st.ok()) {
    // A cursor that arrived after the statement ended is never read.
    if (cursor != nullptr) (void)cursor->Close(*Context::Background());
    return st;
  }
  if (cursor == nullptr) return NewError("the database returned no cursor");
  return cursor;
}

Result<RowIterPtr> DravoSourceStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                          const ExecutionState& st) const {
  if (st.sourceRows == nullptr) {
    return OpenCursor(ctx, cfg, ColumnsRead(st, *this, mappingRegistry_.columns()));
  }
  // Rows kept for later opens have every column, whoever opens the source next.
  SourceRowsCache& cache = *st.sourceRows;
  auto kept = cache.bySource.find(this);
  if (kept == cache.bySource.end() && pipeline_ != nullptr && AnswersDifferently(*pipeline_)) {
    kept = cache.bySource.try_emplace(this).first;
    kept->second.readEachTime = true;
  }
  if (kept != cache.bySource.end()) {
    if (kept->second.readEachTime) return OpenCursor(ctx, cfg, {});
    return NewKeptRowsIter(cfg, kept->second.rows);
  }
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr in, OpenCursor(ctx, cfg, {}));
  return NewKeepingRowsIter(cfg, std::move(in), cache, this, LimitRowCount);
}

Result<RowIterPtr> DravoSourceStage::OpenFiltered(const Context& ctx, const ExecutionConfig& cfg,
                                                  const ExecutionState& st, ExprPtr matcher,
                                                  const ExecutionState& matcher_st) const {
  if (st.sourceRows != nullptr) return RowIterPtr();
  return OpenCursor(ctx, cfg, ColumnsRead(st, *this, mappingRegistry_.columns()),
                    std::move(matcher), &matcher_st);
}

Result<RowIterPtr> DravoSourceStage::OpenCursor(const Context& ctx, const ExecutionConfig& cfg,
                                                const std::vector<bool>& read, ExprPtr matcher,
                                                const ExecutionState* matcher_st) const {
  const bool isAtLeast34 = procutil::VersionAtLeast(cfg.dravoDBVersion, {3, 4, 0});
  DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> fields, ResolveFields());
  const evaluator::Columns& columns = mappingRegistry_.columns();
  ast::StagePtr flatten = FlatteningStage(columns, fields, isAtLeast34);
  // The stage's own pipeline stays as it is, so that an open that reads more columns
  // sends them all.
  ast::PipelinePtr sent = pipeline_ != nullptr ? pipeline_ : ast::NewPipeline({});
  if (flatten == nullptr) sent = WithoutUnreadFields(sent, fields, read);
  if (flatten != nullptr) {
    std::vector<ast::StagePtr> stages = sent->Stages;
    stages.push_back(flatten);
    sent = ast::NewPipeline(std::move(stages));
  }
  DRAVO_ASSIGN_OR_RETURN(CursorPtr cursor, getAggregationCursor(ctx, cfg, *sent));
  if (read.empty()) {
    return RowIterPtr(std::make_unique<DravoSourceIter>(cfg, std::move(fields), std::move(cursor),
                                                        columns, std::move(matcher), matcher_st));
  }
  // Only the columns read above are converted (a field the pipeline still gives, such
  // as one under a flattening, is skipped).
  std::vector<std::string> read_fields;
  evaluator::Columns read_columns;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!read[i]) continue;
    read_fields.push_back(std::move(fields[i]));
    read_columns.push_back(columns[i]);
  }
  return RowIterPtr(std::make_unique<DravoSourceIter>(cfg, std::move(read_fields),
                                                      std::move(cursor), std::move(read_columns),
                                                      std::move(matcher), matcher_st));
}

Result<DocIterPtr> DravoSourceStage::FastOpen(const Context& ctx, const ExecutionConfig& cfg,
                                              const ExecutionState&) const {
  DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> fields, ResolveFields());
  const evaluator::Columns& columns = mappingRegistry_.columns();
  std::vector<ColumnInfo> info(columns.size());
  std::set<std::string> described;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!described.insert(fields[i]).second) continue;  // a second column on one field
    const ColumnType t = columns[i]->ColumnType ? *columns[i]->ColumnType : ColumnType{};
    info[i] = ColumnInfo{fields[i], t.EvalType, UUIDSubTypeOf(t.DravoType),
                         t.EvalType == types::EvalDecimal128 ? t.Decimal.Scale
                         : t.EvalType == types::EvalDouble   ? t.DoubleDecimals
                         : t.Time                            ? t.TimeDigits
                         : t.EvalType == types::EvalDatetime ? t.DatetimeDigits
                                                             : -1};
  }
  ast::PipelinePtr sent = pipeline_ != nullptr ? pipeline_ : ast::NewPipeline({});
  DRAVO_ASSIGN_OR_RETURN(CursorPtr cursor, getAggregationCursor(ctx, cfg, *sent));
  return DocIterPtr(std::make_unique<FastDravoSourceIter>(std::move(cursor), std::move(info)));
}

}  // namespace dravo::evaluator
