/*
 * Builds collection-backed tables from schema tables and answers questions about their keys,
 * unwinds and column types. NewDravoTable makes one shared record per column and then lets the
 * primary key, the indexes and the name map point at those same records, so the columns must be
 * built before the indexes. The parsed pipeline comes from a process-wide cache behind a mutex,
 * while everything else belongs to the table being built. The remaining functions keep no state,
 * apart from the single DUAL table, which is built on first use.
 */
#include "evaluator/catalog/dravo_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "collation/collation.h"
#include "dravo-driver/x/bsonx/bsoncore/text_forms.h"
#include "dravoast/parser/parser.h"
#include "internal/bsonutil/bsonutil.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "schema/table.h"

namespace dravo::catalog {

Result<ColumnPtr> DravoTable::Column(std::string_view name) const {
  // The key must be made with the flag that NewDravoTable or UnmarshalBSON used to fill the map,
  // or stored names would not be found.
  auto found = column_map_.find(LookupName(name, is_case_sensitive_));
  if (found == column_map_.end()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErBadFieldError, name, name_);
  }
  return found->second;
}

namespace {

// A text as a JSON string, so that the default comments stay JSON whatever a field or
// collection is named.
std::string JSONText(std::string_view text) {
  std::string out;
  bsoncore::writeStringWithEscapes(text, &out, false);
  return out;
}

// The field path and sampled type names as the default comment lists them.
std::string DefaultColumnComment(std::string_view dravo_name,
                                 const std::vector<std::string>& types) {
  // Doubled braces are fmt's escape for one brace: field a with types int and null gives { "name":
  // "a", "sampledTypes": ["int", "null"] }.
  if (types.empty()) return fmt::format("{{ \"name\": {} }}", JSONText(dravo_name));
  std::string joined;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += JSONText(types[i]);
  }
  return fmt::format("{{ \"name\": {}, \"sampledTypes\": [{}] }}", JSONText(dravo_name), joined);
}

// The parsed schema pipelines by their bytes: every connection's catalog reads the
// same tables, and a parsed tree is immutable, so one serves all of them. Past the
// bound the cache starts again.
constexpr size_t kParsedPipelinesKept = 4096;

Result<dravoast::ast::PipelinePtr> ParseSchemaPipeline(const schema::Table& table) {
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<const std::vector<uint8_t>> bytes,
                         table.PipelineBytes());
  static std::mutex mu;
  static auto* const parsed_by_bytes =  // used until exit
      new std::unordered_map<std::string, dravoast::ast::PipelinePtr>();
  // The key is the exact bytes, zeros included, so pipelines that differ only in encoding are
  // parsed and kept separately.
  std::string key(bytes->begin(), bytes->end());
  {
    std::lock_guard lock(mu);
    if (auto it = parsed_by_bytes->find(key); it != parsed_by_bytes->end()) return it->second;
  }
  // Parsing runs without the lock so that a slow parse does not hold up other connections. Two
  // threads may therefore parse the same bytes; emplace keeps the first tree and each caller
  // returns a usable one. A failed parse is not cached.
  Result<dravoast::ast::PipelinePtr> parsed = dravoast::parser::ParsePipeline(
      dravoast::ast::RawValue::Own(bsontype::Type::Array, std::vector<uint8_t>(*bytes)));
  if (!parsed.ok()) return parsed.status();
  std::lock_guard lock(mu);
  // With 4096 entries held, the next insertion empties the map and becomes its only entry. Tables
  // built earlier keep their own pointers to their trees.
  if (parsed_by_bytes->size() >= kParsedPipelinesKept) parsed_by_bytes->clear();
  parsed_by_bytes->emplace(std::move(key), *parsed);
  return std::move(parsed).value();
}

}  // namespace

Result<std::shared_ptr<DravoTable>> NewDravoTable(
    std::string_view database_name, const schema::Table& table, std::string table_type,
    std::shared_ptr<const collation::Collation> collation, bool write_mode,
    bool is_case_sensitive) {
  auto t = std::shared_ptr<DravoTable>(new DravoTable());
  const std::vector<std::shared_ptr<schema::Column>> schema_columns =
      write_mode ? table.ColumnsDeclaredOrder() : table.ColumnsSorted();
  int64_t position = 1;
  for (const std::shared_ptr<schema::Column>& sc : schema_columns) {
    std::vector<std::string> types = sc->SampledTypes();
    bool has_null = false;
    for (std::string& name : types) {
      if (name.empty()) {
        name = "null";
        has_null = true;
      }
    }
    // Null does not count as a second type: int and null is not polymorphic, int and string is,
    // and any three names are, since at least two are then not null. This relies on the sampled
    // names being distinct.
    const bool polymorphic = types.size() > 2 || (types.size() == 2 && !has_null);
    // Sorting after the renaming puts "null" in its alphabetical place and makes the default
    // comment independent of sampling order.
    std::sort(types.begin(), types.end());

    auto c = std::make_shared<evaluator::Column>();
    c->ColumnType = std::make_shared<evaluator::ColumnType>();
    c->ColumnType->EvalType = types::SQLTypeToEvalType(sc->SQLType());
    c->ColumnType->DravoType = sc->DravoType();
    c->SelectID = position++;
    c->Table = table.SQLName();
    c->OriginalTable = table.DravoName();
    c->Database = std::string(database_name);
    c->Name = sc->SQLName();
    c->OriginalName = sc->DravoName();
    c->MappingRegistryName = sc->SQLName();
    c->DravoName = sc->DravoName();
    c->PrimaryKey = table.IsDravoNamePrimaryKey(sc->DravoName());
    // A comment from the schema wins even when it is empty text; in write mode a column without
    // one keeps an empty comment instead of the generated JSON.
    if (sc->Comment().IsSome()) {
      c->Comments = sc->Comment().Unwrap();
    } else if (!write_mode) {
      c->Comments = DefaultColumnComment(sc->DravoName(), types);
    }
    c->IsPolymorphic = polymorphic;
    c->HasAlteredType = sc->HasTypeAlteration();
    c->Nullable = sc->Nullable();

    // The key lists its columns in the order of columns_, and shares their records.
    if (c->PrimaryKey) t->primary_keys_.push_back(c);
    t->columns_.push_back(c);
    t->column_map_[LookupName(c->Name, is_case_sensitive)] = c;
  }

  if (table.Comment().IsSome()) {
    t->comments_ = table.Comment().Unwrap();
  } else if (!write_mode) {
    t->comments_ = table.UnwindPath().empty()
                       ? fmt::format("{{ \"collectionName\": {} }}", JSONText(table.DravoName()))
                       : fmt::format("{{ \"collectionName\": {}, \"unwoundFrom\": {} }}",
                                     JSONText(table.DravoName()), JSONText(table.UnwindPath()));
  }

  for (const schema::Index& si : table.Indexes()) {
    Index index;
    index.unique = si.Unique();
    index.fullText = si.FullText();
    index.constraintName = si.SQLName();
    for (const schema::IndexPart& part : si.Parts()) {
      // A valid schema keeps its index parts among the table's columns; a part that
      // is not is left out rather than pointing at nothing.
      auto found = t->column_map_.find(part.SQLName());
      if (found != t->column_map_.end()) index.columns.push_back(found->second);
    }
    t->indexes_.push_back(std::move(index));
  }

  // A failure here drops the half-built table, as t has not been handed to anyone yet.
  Result<dravoast::ast::PipelinePtr> pipeline = ParseSchemaPipeline(table);
  if (!pipeline.ok()) {
    return Wrap(
        pipeline.status(),
        "failed to parse schema pipeline ([]bson.D) into evaluator pipeline (ast.Pipeline)");
  }

  t->name_ = table.SQLName();
  // The fallback pointer has no owner and never deletes, so it relies on the default collation
  // outliving the table. Either way collation_ is not null, which Collation() needs.
  t->collation_ = collation != nullptr ? std::move(collation)
                                       : std::shared_ptr<const collation::Collation>(
                                             std::shared_ptr<void>(), &collation::Default());
  t->table_type_ = std::move(table_type);
  t->collection_name_ = table.DravoName();
  t->pipeline_ = std::move(pipeline).value();
  t->is_case_sensitive_ = is_case_sensitive;
  return t;
}

const DravoTable& InformationSchemaDual() {
  // Initialization of a function-local static runs once even with concurrent first callers. The
  // table is not deleted, so references to it stay valid through exit.
  static const DravoTable* dual = [] {
    auto* t = new DravoTable();
    t->name_ = "DUAL";
    t->collection_name_ = "DUAL";
    t->table_type_ = "BASE TABLE";
    t->collation_ =
        std::shared_ptr<const collation::Collation>(std::shared_ptr<void>(), &collation::Default());
    return t;
  }();
  return *dual;
}

std::optional<Index> AddColumnToIndex(
    const CollectionIndex& index, const std::map<std::string, ColumnPtr>& dravo_name_to_column) {
  Index out;
  out.constraintName = index.Name;
  for (const std::string& field : index.Key) {
    auto found = dravo_name_to_column.find(field);
    // One unusable field rejects the whole index: with key a, b and no column for b, an index on a
    // alone would claim something the collection does not have.
    if (found == dravo_name_to_column.end() || field == kDravoPrimaryKey) return std::nullopt;
    out.columns.push_back(found->second);
  }
  return out;
}

std::string_view GetIndexKey(const evaluator::Column& column, const Table& table) {
  for (const ColumnPtr& pk : table.PrimaryKeys()) {
    if (pk->Name == column.Name) return kPrimaryKey;
  }
  std::string_view key;
  for (const Index& index : table.Indexes()) {
    // A unique single-column index ends the search, but a plain one only records "MUL", because a
    // later index may still be unique. In a longer index only the leading column counts: unique
    // (a, b) gives a "MUL" and b nothing.
    if (index.columns.size() == 1 && index.columns[0]->Name == column.Name) {
      if (index.unique) return kUniqueKey;
      key = kMultiKey;
    } else if (index.columns.size() >= 2 && index.columns[0]->Name == column.Name) {
      key = kMultiKey;
    }
  }
  return key;
}

UnwindPaths GetUnwindPaths(const dravoast::ast::Pipeline* pipeline) {
  UnwindPaths out;
  if (pipeline == nullptr) return out;
  for (const dravoast::ast::StagePtr& stage : pipeline->Stages) {
    const auto* unwind = stage->As<dravoast::ast::UnwindStage>();
    if (unwind == nullptr || unwind->Path == nullptr || unwind->IncludeArrayIndex.empty()) continue;
    std::string path = dravoast::ast::GetDottedFieldName(unwind->Path);
    // The alias is stored before path is moved away. If a path is unwound twice, unwindPaths lists
    // it twice and the map keeps the last index field.
    out.pathAliases[path] = unwind->IncludeArrayIndex;
    out.unwindPaths.push_back(std::move(path));
  }
  return out;
}

std::string TranslateColumnType(types::EvalType eval_type, uint64_t max_varchar_length) {
  switch (eval_type) {
    case types::EvalDouble:
    case types::EvalArrNumeric:
      return "double";
    case types::EvalString:
      return fmt::format("varchar({})", max_varchar_length == 0 ? 65535 : max_varchar_length);
    // An ObjectID is 12 bytes, shown as 24 hexadecimal digits.
    case types::EvalObjectID:
      return "varchar(24)";
    case types::EvalBoolean:
      return "tinyint(1)";
    case types::EvalDatetime:
      return "datetime";
    case types::EvalTimestamp:
      return "datetime(6)";
    case types::EvalInt64:
      return "bigint(20)";
    case types::EvalDecimal128:
      return "decimal(65,20)";
    case types::EvalUint64:
      return "bigint(20) unsigned";
    case types::EvalDate:
      return "date";
    default:
      return "<unknown>";
  }
}

}  // namespace dravo::catalog
