/*
 * Builds and keeps the relational model of one table: columns under normalised names, the stages
 * that produce its rows, indexes and an optional parent. NewTable adds columns, then stages, then
 * the indexes that fit the columns. A child gets its parent by SetParent; PostProcess then copies
 * in parent columns and puts the parent's stages before its own, from the root down. Adding
 * columns or stages drops two caches, the sorted columns and the encoded pipeline, which readers
 * fill again. The lock guards these caches only, so changing a table while others read it needs
 * outside ordering.
 */
#include "schema/table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "internal/memdebug/memdebug.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "schema/size_dump.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::schema {

namespace p = primitive;
using textfmt::Quote;

namespace {

// True for an empty text as well; a tab or any other character makes it false.
bool IsAllSpaces(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// A pipeline for messages: each stage's Extended JSON on a line of its own.
std::string RenderPipeline(const bsonutil::Pipeline& pipeline) {
  std::string out = "[";
  for (const p::D& stage : pipeline) {
    // The stage is rendered as an array of one, "[{...}]", and the outer brackets are cut off
    // below. The fallback text has brackets too, so that the same cut fits it.
    Result<std::string> text = bsonutil::DocSliceToString({stage});
    std::string_view body = text.ok() ? std::string_view(*text) : "[<unprintable stage>]";
    out += "\n  ";
    out += body.substr(1, body.size() - 2);
  }
  out += pipeline.empty() ? "]" : "\n]";
  return out;
}

std::string RenderColumns(const std::map<std::string, std::shared_ptr<Column>>& columns) {
  std::string out = "[";
  bool first = true;
  for (const auto& [key, c] : columns) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {} {} over {} {}", key, c->SQLName(), c->SQLType(), c->DravoName(),
                       c->DravoType());
  }
  return out + "]";
}

std::string RenderIndexes(const Indexes& indexes) {
  std::string out = "[";
  for (size_t i = 0; i < indexes.size(); ++i) {
    const Index& index = indexes[i];
    if (i > 0) out += ", ";
    out += fmt::format("{}(", index.DravoName());
    for (size_t j = 0; j < index.Parts().size(); ++j) {
      if (j > 0) out += ", ";
      out += fmt::format("{} {}", index.Parts()[j].DravoName(), index.Parts()[j].Direction());
    }
    out += ")";
    if (index.Unique()) out += " unique";
    if (index.FullText()) out += " fulltext";
  }
  return out + "]";
}

// The value under `key` of a document, ordered or not; for a repeated key the
// last pair's.
const p::Any* FindKey(const p::D& d, std::string_view key) {
  const p::Any* found = nullptr;
  for (const p::E& e : d) {
    if (e.Key == key) found = &e.Value;
  }
  return found;
}

// Null means either that the key is absent or that the value is no document; callers that must
// tell these apart ask IsDocument first.
const p::Any* FindKey(const p::Any& doc, std::string_view key) {
  if (const auto* d = std::any_cast<p::D>(&doc)) return FindKey(*d, key);
  if (const auto* m = std::any_cast<p::M>(&doc)) {
    auto it = m->find(std::string(key));
    return it == m->end() ? nullptr : &it->second;
  }
  return nullptr;
}

bool IsDocument(const p::Any& v) {
  return std::any_cast<p::D>(&v) != nullptr || std::any_cast<p::M>(&v) != nullptr;
}

}  // namespace

// Sizes of the index values for the size dump.
template <typename F>
void SizeofFields(const IndexPart& part, F&& field) {
  field(part.SQLName());
  field(part.DravoName());
  field(part.Direction());
}
template <typename F>
void SizeofFields(const Index& index, F&& field) {
  field(index.SQLName());
  field(index.DravoName());
  field(index.Unique());
  field(index.FullText());
  field(index.Parts());
}

Table::Table(std::string sql_name, std::string dravo_name, bool is_case_sensitive)
    : sql_name_(std::move(sql_name)),
      dravo_name_(std::move(dravo_name)),
      is_case_sensitive_(is_case_sensitive) {}

// Gives the form in which columns_ and primary_key_ hold names. Unless the table is case
// sensitive, "Total" and "total" share one key and so count as the same column.
std::string Table::normalize(std::string_view name) const {
  return strutil::MaybeToLower(name, is_case_sensitive_);
}

// Has to follow a change of the columns or stages, or readers would go on getting the old list and
// bytes. Bytes already handed out stay valid, since only the table's own reference is dropped.
void Table::clearCache() {
  std::unique_lock lock(cache_lock_);
  cached_sorted_columns_.reset();
  cached_pipeline_bytes_.reset();
}

Result<std::shared_ptr<const std::vector<uint8_t>>> Table::PipelineBytes() const {
  {
    std::shared_lock lock(cache_lock_);
    if (cached_pipeline_bytes_) return cached_pipeline_bytes_;
  }
  // Encoding runs without the lock. Two readers that both find the cache empty may both encode;
  // the results are equal and the later one stays cached. A failure is returned and not cached, so
  // the next call tries again.
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bsonutil::DocSliceToCoreArray(pipeline_));
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  std::unique_lock lock(cache_lock_);
  cached_pipeline_bytes_ = shared;
  return shared;
}

// The columns go in before the indexes are looked at, because an index is kept only if its parts
// name columns of this table. A stage that cannot be parsed fails the whole table, while an index
// that does not fit is left out silently.
Result<std::shared_ptr<Table>> NewTable(const log::Logger& lg, std::string sql_name,
                                        std::string dravo_name, const bsonutil::Pipeline& stages,
                                        std::vector<std::shared_ptr<Column>> columns,
                                        Indexes indexes, option::String comment,
                                        bool is_case_sensitive) {
  auto t = std::make_shared<Table>(std::move(sql_name), std::move(dravo_name), is_case_sensitive);
  t->pipeline_.reserve(stages.size());
  t->comment_ = std::move(comment);
  for (std::shared_ptr<Column>& c : columns) t->AddColumn(lg, std::move(c), false);
  for (const p::D& stage : stages) DRAVO_RETURN_IF_ERROR(t->AddPipelineStage(stage));
  // Index parts carry lower-cased names, matched against the column keys as
  // they are.
  for (Index& index : indexes) {
    // For example, an index on a and c is left out when the table has a but no c.
    bool valid =
        std::all_of(index.Parts().begin(), index.Parts().end(),
                    [&](const IndexPart& part) { return t->columns_.contains(part.SQLName()); });
    if (valid) t->indexes_.push_back(std::move(index));
  }
  // Runs after the filter, so the names of indexes left out play no part.
  createUniqueNames(t->indexes_);
  return t;
}

Result<std::shared_ptr<Table>> NewTableWithUnwindPath(const log::Logger& lg, std::string sql_name,
                                                      std::string dravo_name,
                                                      const bsonutil::Pipeline& stages,
                                                      std::vector<std::shared_ptr<Column>> columns,
                                                      std::string unwind_path,
                                                      bool is_case_sensitive) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Table> t,
                         NewTable(lg, std::move(sql_name), std::move(dravo_name), stages,
                                  std::move(columns), {}, option::String(), is_case_sensitive));
  t->unwind_path_ = std::move(unwind_path);
  return t;
}

Result<std::shared_ptr<Table>> NewTableFromSORBEL(const log::Logger& lg, const sorbel::Table& t,
                                                  bool is_case_sensitive) {
  std::vector<std::shared_ptr<Column>> columns;
  columns.reserve(t.Columns.size());
  for (const sorbel::Column& c : t.Columns) {
    Result<std::shared_ptr<Column>> column = NewColumnFromSORBEL(c);
    if (!column.ok()) {
      return NewError(fmt::format("unable to create column \"{}\" from sorbel: {}", c.DravoName,
                                  textfmt::FormatValue(column.status())));
    }
    columns.push_back(*std::move(column));
  }
  // The schema file's records have no indexes and no table comment, so both are passed empty.
  return NewTable(lg, t.SQLName, t.DravoName, t.Pipeline, std::move(columns), {}, option::String(),
                  is_case_sensitive);
}

// Ends in one of three ways: a column whose document name is blank or empty is dropped with a
// warning, a geo column is replaced by two numeric ones, and any other is added under a free name.
// The pointer must not be null, as it is followed at once.
void Table::AddColumn(const log::Logger& lg, std::shared_ptr<schema::Column> column,
                      bool is_primary_key) {
  if (IsAllSpaces(column->DravoName())) {
    lg.Warnf(log::kAdmin, "omitting column {} with whitespace-only name in table {}",
             Quote(column->SQLName()), Quote(sql_name_));
    return;
  }
  if (column->DravoType() == kDravoGeo2D) {
    addGeoColumn(lg, *column, is_primary_key);
    return;
  }
  // The column already present keeps its name and the newcomer is renamed. The lookup is
  // normalised, so in a table that is not case sensitive a new "Total" gives way to an existing
  // "total" and becomes "Total_0".
  if (std::shared_ptr<schema::Column> present = Column(column->SQLName())) {
    std::string unique = uniqueColumnName(column->SQLName());
    if (unique != column->SQLName()) {
      lg.Warnf(log::kAdmin, "found 2 columns with the same name in table {}: renamed {} to {}",
               Quote(sql_name_), Quote(present->SQLName()), Quote(unique));
      // The rename is made on the shared object, so other holders of this pointer see the new name
      // too. It must come before the insertion, which takes its key from the name.
      column->sql_name_ = std::move(unique);
    }
  }
  addColumn(std::move(column), is_primary_key);
}

// Each candidate is looked up as well: with total and total_0 present, a further total becomes
// total_1. The loop ends because the table holds a finite number of columns.
std::string Table::uniqueColumnName(const std::string& sql_name) const {
  if (!Column(sql_name)) return sql_name;
  for (size_t i = 0;; ++i) {
    std::string candidate = fmt::format("{}_{}", sql_name, i);
    if (!Column(candidate)) return candidate;
  }
}

// Expects a name that is still free. For a taken key the map entry would be replaced while the
// ordered list kept both columns.
void Table::addColumn(std::shared_ptr<schema::Column> column, bool is_primary_key) {
  std::string key = normalize(column->SQLName());
  if (is_primary_key) primary_key_.insert(key);
  // The list takes a copy of the pointer first, because the next statement moves it away.
  ordered_columns_.push_back(column);
  columns_[std::move(key)] = std::move(column);
  clearCache();
}

// A geo column loc becomes loc_longitude, read from loc.0, and loc_latitude, read from loc.1. Both
// go back through AddColumn, so clashing names are resolved there; the recursion stops at once
// because the new columns are of a float type. Both are key columns if the geo column was.
void Table::addGeoColumn(const log::Logger& lg, const schema::Column& geo, bool is_primary_key) {
  static constexpr std::string_view kComponents[] = {"longitude", "latitude"};
  for (size_t i = 0; i < 2; ++i) {
    std::string name = fmt::format("{}_{}", geo.SQLName(), kComponents[i]);
    lg.Infof(log::kAdmin, "adding column {} for {} component of geo2d column {} in table {}",
             Quote(name), kComponents[i], Quote(geo.SQLName()), Quote(sql_name_));
    AddColumn(lg,
              NewColumnWithSampledTypes(std::move(name), kSQLArrNumeric,
                                        fmt::format("{}.{}", geo.DravoName(), i), kDravoFloat64,
                                        {"double"}),
              is_primary_key);
  }
  clearCache();
}

// Extended JSON wrappers inside the stage are turned into the values they stand for before it is
// stored. On an error the pipeline stays as it was.
Status Table::AddPipelineStage(const p::D& stage) {
  Result<p::Any> converted = bsonutil::ParseExtendedJSON(stage);
  if (!converted.ok()) {
    return NewError(
        fmt::format("unable to parse extended json: {}", textfmt::FormatValue(converted.status())));
  }
  // A stage that is itself a wrapper, such as {"$numberLong": "5"}, parses to a single value
  // instead of a document and is refused here.
  auto* doc = std::any_cast<p::D>(&*converted);
  if (doc == nullptr) {
    return NewError("unable to parse extended json: a stage must be a document, not one value");
  }
  pipeline_.push_back(std::move(*doc));
  clearCache();
  return Status::OK();
}

Status Table::ChangeColumnType(std::string_view sql_name, std::string_view sql_type,
                               std::string_view dravo_type) {
  std::shared_ptr<schema::Column> c = Column(sql_name);
  if (c == nullptr) return NewError(fmt::format("couldn't find column {}", Quote(sql_name)));
  // Asking for the types the column already has is no change: the column is not marked as altered
  // and is not validated again.
  if (c->SQLType() == sql_type && c->DravoType() == dravo_type) return Status::OK();
  // The caches need no clearing here: the sorted list holds pointers to the same column objects,
  // and its order depends on names, not on types.
  c->sql_type_ = std::string(sql_type);
  c->dravo_type_ = std::string(dravo_type);
  c->has_altered_type_ = true;
  return c->Validate();
}

Status Table::SetParent(std::shared_ptr<Table> parent) {
  if (parent_ != nullptr) return NewError("table already has a parent");
  // Post-processing walks up through the parents; a table among its own
  // parents would make that walk endless (and the tables never freed).
  for (const Table* t = parent.get(); t != nullptr; t = t->parent_.get()) {
    // The walk starts at the proposed parent itself, so a table cannot be its own parent either.
    // If a is the parent of b, then a->SetParent(b) visits b, then a, and is refused.
    if (t == this) {
      return NewError(
          fmt::format("table {} cannot have parent {}: the parent tables would form a cycle",
                      Quote(sql_name_), Quote(parent->sql_name_)));
    }
  }
  parent_ = std::move(parent);
  return Status::OK();
}

// Copies down what the ancestors hold; a table already processed is left alone, so a second call
// does nothing. Take r as parent of c and c as parent of g. The call on g collects g and c, but
// not r, which has no parent. Then c gets the stages of r before its own, and after that g gets
// those of c, which now include r's. In the other order g would miss the stages of r.
Status Table::PostProcess(const log::Logger& lg, bool prejoin) {
  // The tables still to process, this one first, up to the first that is done
  // or has no parent; processed from the root down.
  std::vector<Table*> chain;
  std::set<const Table*> seen;
  for (Table* t = this; t->parent_ != nullptr && !t->is_post_processed_; t = t->parent_.get()) {
    // A table met twice means the walk would not end.
    if (!seen.insert(t).second) {
      return NewError(fmt::format("cannot post-process table {}: its parent tables form a cycle",
                                  Quote(sql_name_)));
    }
    chain.push_back(t);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->applyParent(lg, prejoin);
  return Status::OK();
}

// Requires a parent, and one that has been processed itself if it has a parent of its own. Without
// prejoin only the parent's key columns are copied; with it, all of them.
void Table::applyParent(const log::Logger& lg, bool prejoin) {
  for (const std::shared_ptr<schema::Column>& c : parent_->ColumnsSorted()) {
    bool is_key = parent_->IsSQLNamePrimaryKey(c->SQLName());
    // The copy keeps a rename or a change of type in the child from reaching the parent. The
    // child's own columns are already present, so on a clash the parent's column gives way: if
    // both have _id, the parent's arrives as _id_0 and is recorded as a key under that name.
    if (is_key || prejoin) AddColumn(lg, c->DeepCopy(), is_key);
  }
  // The parent's stages go first, since the child's stages work on the documents those produce.
  // The parent keeps its pipeline and is therefore copied; the child's own stages can be moved,
  // because pipeline_ is replaced right after.
  bsonutil::Pipeline pipeline = bsonutil::DeepCopyDSlice(parent_->pipeline_);
  pipeline.insert(pipeline.end(), std::make_move_iterator(pipeline_.begin()),
                  std::make_move_iterator(pipeline_.end()));
  pipeline_ = std::move(pipeline);
  is_post_processed_ = true;
  clearCache();
}

// Returns the table's own column, not a copy, so a change made through the pointer shows in the
// table. Null if there is no such name.
std::shared_ptr<schema::Column> Table::Column(std::string_view sql_name) const {
  auto it = columns_.find(normalize(sql_name));
  return it == columns_.end() ? nullptr : it->second;
}

// The order is that of the normalised names; the order of adding is kept in ordered_columns_
// alone.
std::vector<std::shared_ptr<schema::Column>> Table::Columns() const {
  std::vector<std::shared_ptr<schema::Column>> out;
  out.reserve(columns_.size());
  for (const auto& [key, c] : columns_) out.push_back(c);
  return out;
}

std::vector<std::shared_ptr<schema::Column>> Table::ColumnsSorted() const {
  {
    std::shared_lock lock(cache_lock_);
    // The list is copied while the shared lock is still held, so a clearCache on another thread
    // cannot free it halfway.
    if (cached_sorted_columns_) return *cached_sorted_columns_;
  }
  std::vector<const std::pair<const std::string, std::shared_ptr<schema::Column>>*> entries;
  entries.reserve(columns_.size());
  for (const auto& entry : columns_) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    // Columns read from _id come first, then the rest by normalised name: b, _id, a gives _id, a,
    // b. The test looks at the document's name, so a column renamed in SQL still leads. When both
    // or neither are _id the keys decide, which keeps the ordering strict, as std::sort demands.
    bool a_id = a->second->DravoName() == "_id";
    bool b_id = b->second->DravoName() == "_id";
    if (a_id != b_id) return a_id;
    return a->first < b->first;
  });
  std::vector<std::shared_ptr<schema::Column>> sorted;
  sorted.reserve(entries.size());
  for (const auto* e : entries) sorted.push_back(e->second);
  std::unique_lock lock(cache_lock_);
  cached_sorted_columns_ = sorted;
  return sorted;
}

bool Table::IsSQLNamePrimaryKey(std::string_view sql_name) const {
  return primary_key_.contains(normalize(sql_name));
}

// Tells whether a document field is part of what identifies a row: _id, or the array index written
// by an $unwind at the start of the pipeline. Take a $match, then an $unwind of $a with
// includeArrayIndex "a_idx", then a $project. The $match is skipped and "a_idx" is found in the
// second stage; any other name goes on to the $project, which ends the search with false.
bool Table::IsDravoNamePrimaryKey(std::string_view dravo_name) const {
  if (dravo_name == "_id") return true;
  // A $match before an $unwind only drops documents, so the positions of the $unwind
  // stages of a leading run of both still tell a document's rows apart: the mapping's own
  // `$match: {a: {$ne: []}}` before the $unwind of a field that is not always an array
  // must not leave _id alone as a key that repeats.
  for (const p::D& stage : pipeline_) {
    if (FindKey(stage, "$match") != nullptr && stage.size() == 1) continue;
    const p::Any* unwind = FindKey(stage, "$unwind");
    // The short form {$unwind: "$a"} has a text as its value and names no index, so it ends the
    // run just as a stage of another kind does.
    if (unwind == nullptr || !IsDocument(*unwind)) return false;
    const p::Any* index = FindKey(*unwind, "includeArrayIndex");
    // An $unwind document without an index field is passed over, and the search goes on with the
    // next stage.
    if (index == nullptr) continue;
    if (const auto* name = std::any_cast<std::string>(index);
        name != nullptr && *name == dravo_name) {
      return true;
    }
  }
  return false;
}

// Stops at the first problem: a blank or empty table name, an invalid column, a second filter
// column or a repeated name.
Status Table::Validate() const {
  if (IsAllSpaces(sql_name_)) return NewError(fmt::format("invalid SQLName {}", Quote(sql_name_)));
  bool seen_filter = false;
  std::set<std::string> seen_names;
  for (const auto& [key, c] : columns_) {
    if (Status st = c->Validate(); !st.ok()) {
      return NewError(fmt::format("failed to validate column '{}': {}", c->DravoName(),
                                  textfmt::FormatValue(st)));
    }
    if (c->DravoType() == kDravoFilter) {
      if (seen_filter) return NewError("cannot have more than one dravo filter");
      seen_filter = true;
    }
    // Compares the names the columns carry now, not the map's keys, so two entries under different
    // keys are still caught when their columns have the same normalised name.
    if (!seen_names.insert(normalize(c->SQLName())).second) {
      return NewError(fmt::format("duplicate SQL column: '{}'", c->SQLName()));
    }
  }
  return Status::OK();
}

// Reports the first difference found, with cheap comparisons before the costly ones; two null
// tables are equal. The parent, the primary key, the unwind path, the case rule and the order in
// which columns were added take no part.
Status Equals(const Table* a, const Table* b) {
  if (a == b) return Status::OK();
  if (a == nullptr) return NewError("this table is nil, but other table is non-nil");
  if (b == nullptr) return NewError("this table is non-nil, but other table is nil");
  if (a->sql_name_ != b->sql_name_) {
    return NewError(
        fmt::format("sqlNames {} and {} do not match", Quote(a->sql_name_), Quote(b->sql_name_)));
  }
  if (a->dravo_name_ != b->dravo_name_) {
    return NewError(fmt::format("dravoNames {} and {} do not match", Quote(a->dravo_name_),
                                Quote(b->dravo_name_)));
  }
  if (a->pipeline_.size() != b->pipeline_.size()) {
    return NewError(fmt::format("pipeline lengths do not match:\nactual: {}\nexpected: {}",
                                a->pipeline_.size(), b->pipeline_.size()));
  }
  if (!a->pipeline_.empty() && !bsonutil::PipelineEqual(a->pipeline_, b->pipeline_)) {
    return NewError(fmt::format("pipelines do not match:\nactual: {}\nexpected: {}",
                                RenderPipeline(a->pipeline_), RenderPipeline(b->pipeline_)));
  }
  if (a->columns_.size() != b->columns_.size()) {
    return NewError(fmt::format("this table has columns:\n{}\nother table has columns:\n{}",
                                RenderColumns(a->columns_), RenderColumns(b->columns_)));
  }
  // The counts are equal at this point, so finding each key of one table in the other proves that
  // the sets of keys are the same; no second pass is needed.
  for (const auto& [key, c] : a->columns_) {
    auto other = b->columns_.find(key);
    if (other == b->columns_.end()) {
      return NewError(fmt::format("column {} missing from other table", Quote(c->SQLName())));
    }
    if (Status st = Equals(c.get(), other->second.get()); !st.ok()) {
      return NewError(fmt::format("columns with sqlName {} not equal: {}", Quote(c->SQLName()),
                                  textfmt::FormatValue(st)));
    }
  }
  if (a->indexes_.size() != b->indexes_.size()) {
    return NewError(fmt::format("this table has indexes:\n{}\nother table has indexes:\n{}",
                                RenderIndexes(a->indexes_), RenderIndexes(b->indexes_)));
  }
  // Indexes are compared by position, so the same indexes in another order count as different.
  for (size_t i = 0; i < a->indexes_.size(); ++i) {
    DRAVO_RETURN_IF_ERROR(a->indexes_[i].Equals(b->indexes_[i]));
  }
  if (!(a->comment_ == b->comment_)) {
    return NewError(fmt::format("table comments did not match: {} and {}", a->comment_.ToString(),
                                b->comment_.ToString()));
  }
  return Status::OK();
}

Status Table::Equals(const Table* other) const { return schema::Equals(this, other); }

// Columns, stages and indexes are copied, while the parent is shared with the original. The caches
// are not taken over; the copy fills its own on first use.
std::shared_ptr<Table> Table::DeepCopy() const {
  auto t = std::make_shared<Table>(sql_name_, dravo_name_, is_case_sensitive_);
  t->pipeline_ = bsonutil::DeepCopyDSlice(pipeline_);
  // Remembers which copy belongs to which column, so that the map and the ordered list of the new
  // table point to the same objects, as they do here. With separate copies, a type changed through
  // Column() would not show in ordered_columns_.
  std::map<const schema::Column*, std::shared_ptr<schema::Column>> copies;
  for (const auto& [key, c] : columns_) {
    std::shared_ptr<schema::Column> copy = c->DeepCopy();
    copies[c.get()] = copy;
    t->columns_[key] = std::move(copy);
  }
  t->ordered_columns_.reserve(ordered_columns_.size());
  for (const std::shared_ptr<schema::Column>& c : ordered_columns_) {
    auto it = copies.find(c.get());
    t->ordered_columns_.push_back(it != copies.end() ? it->second : c->DeepCopy());
  }
  t->primary_key_ = primary_key_;
  t->parent_ = parent_;
  t->is_post_processed_ = is_post_processed_;
  t->unwind_path_ = unwind_path_;
  t->indexes_.reserve(indexes_.size());
  for (const Index& index : indexes_) t->indexes_.push_back(index.DeepCopy());
  t->comment_ = comment_;
  return t;
}

void Table::SizeDump(std::optional<std::string_view> prefix) const {
  std::string_view pre = prefix.value_or("");
  auto line = [&](std::string_view field, uint64_t bytes) {
    WriteSizeLineBytes(stderr, pre, field, bytes);
  };
  // The stages hold values of any type, which the size walk cannot see into;
  // their encoded size stands for them.
  uint64_t pipeline_bytes = memdebug::kSliceSize;
  // If the stages cannot be encoded, the line shows the bare slice size and the dump goes on.
  if (Result<std::vector<uint8_t>> arr = bsonutil::DocSliceToCoreArray(pipeline_); arr.ok()) {
    pipeline_bytes += arr->size();
  }
  std::vector<std::string> keys;
  keys.reserve(columns_.size());
  for (const auto& [key, c] : columns_) keys.push_back(key);
  std::vector<std::string> primary_key(primary_key_.begin(), primary_key_.end());
  // Pointers are counted as 8 bytes each, here and below; the column objects behind them are not
  // included. Only the count is read under the lock, so nothing is written to stderr while holding
  // it.
  uint64_t cached = 0;
  {
    std::shared_lock lock(cache_lock_);
    if (cached_sorted_columns_) cached = 8 * cached_sorted_columns_->size();
  }
  line("sqlName", memdebug::Sizeof(sql_name_));
  line("dravoName", memdebug::Sizeof(dravo_name_));
  line("pipeline", pipeline_bytes);
  line("columns", memdebug::Sizeof(keys) + 8 * columns_.size());
  line("orderedColumns", 8 * ordered_columns_.size());
  line("primaryKey", memdebug::Sizeof(primary_key));
  line("cachedSortedColumns", cached);
  line("parent", 8);
  line("isPostProcessed", memdebug::Sizeof(is_post_processed_));
  line("unwindPath", memdebug::Sizeof(unwind_path_));
  line("indexes", memdebug::Sizeof(indexes_));
  line("comment", memdebug::Sizeof(comment_.IsSome(), comment_.Else("")));
}

// Builds the command that creates the collection with a validator made from the columns, in the
// order they were added. A column whose SQL type has no JSON schema type fails the whole command.
Result<p::D> Table::GenerateCreateCollection() const {
  p::A required;
  p::D properties;
  for (const std::shared_ptr<schema::Column>& c : ordered_columns_) {
    DRAVO_ASSIGN_OR_RETURN(std::string bson_type, GetJSONSchemaTypeFromColumnType(c->SQLType()));
    // Nullable columns are required too: the field has to be present, but its value may be null.
    // For a type T the property is then {oneOf: [{bsonType: T}, {bsonType: "null"}]}.
    required.push_back(c->DravoName());
    p::D property;
    if (c->Nullable()) {
      property.emplace_back(
          "oneOf", p::A{p::D{{"bsonType", bson_type}}, p::D{{"bsonType", std::string("null")}}});
    } else {
      property.emplace_back("bsonType", bson_type);
    }
    if (c->Comment().IsSome()) property.emplace_back("description", c->Comment().Unwrap());
    properties.emplace_back(c->DravoName(), std::move(property));
  }
  p::D json_schema{{"bsonType", "object"},
                   {"required", std::move(required)},
                   {"properties", std::move(properties)}};
  if (comment_.IsSome()) json_schema.emplace_back("description", comment_.Unwrap());
  // The command's name has to be the first key, which the ordered document ensures.
  return p::D{{"create", dravo_name_},
              {"validator", p::D{{"$jsonSchema", std::move(json_schema)}}},
              {"writeConcern", p::D{{"w", "majority"}}}};
}

p::D Table::GenerateCreateIndexes() const {
  // An empty document means that there is no command to run.
  if (indexes_.empty()) return p::D();
  p::A indexes;
  for (const Index& index : indexes_) {
    // An index without parts is a fault of the program and not of the data, so it is thrown
    // instead of returned as a status.
    if (index.Parts().empty()) throw InternalFault("an index with 0 parts should not be possible");
    p::D key;
    for (const IndexPart& part : index.Parts()) {
      // A full-text index marks each part as "text" and ignores its direction. Otherwise the
      // direction is the value: a with 1 and b with -1 give {a: 1, b: -1}. The parts keep their
      // order, which matters in an index over several fields.
      if (index.FullText()) {
        key.emplace_back(part.DravoName(), "text");
      } else {
        key.emplace_back(part.DravoName(), int32_t{part.Direction()});
      }
    }
    indexes.push_back(
        p::D{{"key", std::move(key)}, {"name", index.DravoName()}, {"unique", index.Unique()}});
  }
  return p::D{{"createIndexes", dravo_name_},
              {"indexes", std::move(indexes)},
              {"writeConcern", p::D{{"w", "majority"}}}};
}

}  // namespace dravo::schema
