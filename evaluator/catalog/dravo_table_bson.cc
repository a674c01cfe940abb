// The exchange form of a collection-backed table: one document that names columns by
// their SQL names wherever the table shares column records, so a table read back
// shares them again.

#include <optional>
#include <utility>

#include "collation/collation.h"
#include "dravo-driver/bson/marshal.h"
#include "dravoast/astprint/astprint.h"
#include "dravoast/parser/parser.h"
#include "evaluator/catalog/dravo_table.h"
#include "internal/textfmt/quote.h"
#include "internal/typedesc/fields.h"

namespace dravo::catalog {

namespace {

// Starts the message of each read error, whether built by UnmarshalError or passed to Wrap.
constexpr std::string_view kUnmarshalPrefix = "failed to unmarshal DravoTable";

// Evaluation types travel as names, not enum numbers, so reordering the enum does not change the
// meaning of a stored document. EvalTypeToString writes the names and LookupEvalType must
// recognize them on the way back.
struct ExchangeColumnType {
  std::string sqlType;
  std::string dravoType;
  std::string uuidSubType;

  // Ties each member to its document key through the bson tag. Changing a tag changes the exchange
  // form, so documents written before would no longer match.
  static constexpr auto Fields() {
    using T = ExchangeColumnType;
    return typedesc::Fields(
        typedesc::Field("SqlType", &T::sqlType, R"(bson:"sqlType")"),
        typedesc::Field("DravoType", &T::dravoType, R"(bson:"dravoType")"),
        typedesc::Field("UuidSubType", &T::uuidSubType, R"(bson:"uuidSubType")"));
  }
};

// A column without the three fields a reader rebuilds from its table (Table,
// OriginalName, MappingRegistryName).
struct ExchangeColumn {
  ExchangeColumnType columnType;
  // Stored rather than recounted on reading, so a column keeps its position number; NewDravoTable
  // numbers from 1.
  int64_t selectID = 0;
  std::string originalTable;
  std::string database;
  std::string name;
  std::string dravoName;
  bool primaryKey = false;
  std::string comments;
  bool isPolymorphic = false;
  bool hasAlteredType = false;
  bool nullable = false;

  static constexpr auto Fields() {
    using T = ExchangeColumn;
    return typedesc::Fields(
        typedesc::Field("ColumnType", &T::columnType, R"(bson:"columnType")"),
        typedesc::Field("SelectID", &T::selectID, R"(bson:"selectID")"),
        typedesc::Field("OriginalTable", &T::originalTable, R"(bson:"originalTable")"),
        typedesc::Field("Database", &T::database, R"(bson:"database")"),
        typedesc::Field("Name", &T::name, R"(bson:"name")"),
        typedesc::Field("DravoName", &T::dravoName, R"(bson:"dravoName")"),
        typedesc::Field("PrimaryKey", &T::primaryKey, R"(bson:"primaryKey")"),
        typedesc::Field("Comments", &T::comments, R"(bson:"comments")"),
        typedesc::Field("IsPolymorphic", &T::isPolymorphic, R"(bson:"isPolymorphic")"),
        typedesc::Field("HasAlteredType", &T::hasAlteredType, R"(bson:"hasAlteredType")"),
        typedesc::Field("Nullable", &T::nullable, R"(bson:"nullable")"));
  }
};

// MarshalBSON fills this by position, so the member order matters: swapping the two flags would
// still compile and would exchange their values.
struct ExchangeIndex {
  std::vector<std::string> columns;
  bool unique = false;
  bool fullText = false;
  std::string constraintName;

  static constexpr auto Fields() {
    using T = ExchangeIndex;
    return typedesc::Fields(
        typedesc::Field("Columns", &T::columns, R"(bson:"columns")"),
        typedesc::Field("Unique", &T::unique, R"(bson:"unique")"),
        typedesc::Field("FullText", &T::fullText, R"(bson:"fullText")"),
        typedesc::Field("ConstraintName", &T::constraintName, R"(bson:"constraintName")"));
  }
};

// Also filled by position; constraintName, foreignDatabase and foreignTable are all strings, so
// the compiler would not notice a changed order.
struct ExchangeForeignKey {
  std::vector<std::string> columns;
  std::string constraintName;
  std::string foreignDatabase;
  std::string foreignTable;
  // Carried unchanged in both directions. The foreign names belong to another table, whose columns
  // are not at hand when this one is read.
  std::map<std::string, std::string> localToForeignColumn;

  static constexpr auto Fields() {
    using T = ExchangeForeignKey;
    return typedesc::Fields(
        typedesc::Field("Columns", &T::columns, R"(bson:"columns")"),
        typedesc::Field("ConstraintName", &T::constraintName, R"(bson:"constraintName")"),
        typedesc::Field("ForeignDatabase", &T::foreignDatabase, R"(bson:"foreignDatabase")"),
        typedesc::Field("ForeignTable", &T::foreignTable, R"(bson:"foreignTable")"),
        typedesc::Field("LocalToForeignColumn", &T::localToForeignColumn,
                        R"(bson:"localToForeignColumn")"));
  }
};

// The lists a table may lack are null in the form; the table keeps an absent list as
// an empty one.
struct ExchangeTable {
  std::string collectionName;
  std::string tableName;
  std::string collation;
  std::vector<ExchangeColumn> columns;
  std::optional<std::vector<std::string>> primaryKeys;
  std::optional<std::vector<ExchangeIndex>> indexes;
  std::optional<std::vector<ExchangeForeignKey>> foreignKeys;
  std::string comments;
  std::string tableType;
  // Text as astprint writes it and ParsePipelineJSON reads it, so the two must agree on the
  // syntax.
  std::string pipeline;
  bool isCaseSensitive = false;

  static constexpr auto Fields() {
    using T = ExchangeTable;
    return typedesc::Fields(
        typedesc::Field("CollectionName", &T::collectionName, R"(bson:"collectionName")"),
        typedesc::Field("TableName", &T::tableName, R"(bson:"tableName")"),
        typedesc::Field("Collation", &T::collation, R"(bson:"collation")"),
        typedesc::Field("Columns", &T::columns, R"(bson:"columns")"),
        typedesc::Field("PrimaryKeys", &T::primaryKeys, R"(bson:"primaryKeys")"),
        typedesc::Field("Indexes", &T::indexes, R"(bson:"indexes")"),
        typedesc::Field("ForeignKeys", &T::foreignKeys, R"(bson:"foreignKeys")"),
        typedesc::Field("Comments", &T::comments, R"(bson:"comments")"),
        typedesc::Field("TableType", &T::tableType, R"(bson:"tableType")"),
        typedesc::Field("Pipeline", &T::pipeline, R"(bson:"pipeline")"),
        typedesc::Field("IsCaseSensitive", &T::isCaseSensitive, R"(bson:"isCaseSensitive")"));
  }
};

Status UnmarshalError(std::string_view detail) {
  return NewError(std::string(kUnmarshalPrefix) + ": " + std::string(detail));
}

// An unknown name is an error rather than a default type, so a column cannot silently change its
// type between writer and reader.
Result<types::EvalType> StoredEvalType(const std::string& name) {
  std::optional<types::EvalType> code = types::LookupEvalType(name);
  if (!code) return UnmarshalError("unknown EvalType name " + textfmt::Quote(name));
  return *code;
}

using ColumnMap = std::map<std::string, ColumnPtr, std::less<>>;

// The columns named, in order, from the map of the table being read.
Result<Columns> Resolve(const std::vector<std::string>& names, const ColumnMap& map,
                        bool is_case_sensitive, std::string_view what) {
  // The result holds the very records that are in the map, not copies, which keeps keys and
  // indexes tied to the table's columns. The first name without a column fails the whole read,
  // whereas NewDravoTable leaves such an index part out.
  Columns out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    auto found = map.find(LookupName(name, is_case_sensitive));
    if (found == map.end()) {
      return UnmarshalError("unknown column " + textfmt::Quote(name) + " for " + std::string(what));
    }
    out.push_back(found->second);
  }
  return out;
}

}  // namespace

// Copies the table into an ExchangeTable, replacing shared column records by their names, and
// encodes that. The table must have been filled first, because collation_ is dereferenced. The
// table itself is not changed.
Result<std::vector<uint8_t>> DravoTable::MarshalBSON() const {
  ExchangeTable form;
  form.collectionName = collection_name_;
  form.tableName = name_;
  form.collation = std::string(collation_->Name());
  form.columns.reserve(columns_.size());
  for (const ColumnPtr& c : columns_) {
    ExchangeColumn& ec = form.columns.emplace_back();
    if (c->ColumnType != nullptr) {
      ec.columnType.sqlType = std::string(types::EvalTypeToString(c->ColumnType->EvalType));
      ec.columnType.dravoType = c->ColumnType->DravoType;
      ec.columnType.uuidSubType = std::string(types::EvalTypeToString(c->ColumnType->UUIDSubType));
    } else {
      // A column without a type is written with the type names of a default ColumnType and an
      // empty dravoType. Both names are therefore present for StoredEvalType, and the column read
      // back has a type object.
      const evaluator::ColumnType defaults;
      ec.columnType.sqlType = std::string(types::EvalTypeToString(defaults.EvalType));
      ec.columnType.uuidSubType = std::string(types::EvalTypeToString(defaults.UUIDSubType));
    }
    ec.selectID = c->SelectID;
    ec.originalTable = c->OriginalTable;
    ec.database = c->Database;
    ec.name = c->Name;
    ec.dravoName = c->DravoName;
    ec.primaryKey = c->PrimaryKey;
    ec.comments = c->Comments;
    ec.isPolymorphic = c->IsPolymorphic;
    ec.hasAlteredType = c->HasAlteredType;
    ec.nullable = c->Nullable;
  }
  // A table built from a schema always has an index list (maybe empty) and never a
  // foreign-key list until keys are derived; an empty key or foreign-key list is
  // written as the absent one.
  if (!primary_keys_.empty()) form.primaryKeys = Names(primary_keys_);
  form.indexes.emplace();
  for (const Index& index : indexes_) {
    form.indexes->push_back(
        ExchangeIndex{Names(index.columns), index.unique, index.fullText, index.constraintName});
  }
  if (!foreign_keys_.empty()) {
    form.foreignKeys.emplace();
    for (const ForeignKey& fk : foreign_keys_) {
      form.foreignKeys->push_back(ExchangeForeignKey{Names(fk.columns), fk.constraintName,
                                                     fk.foreignDatabase, fk.foreignTable,
                                                     fk.localToForeignColumn});
    }
  }
  form.comments = comments_;
  form.tableType = table_type_;
  // DUAL has no pipeline, so it is written as an empty array, which keeps the text a JSON array
  // for the reader.
  if (pipeline_ != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(form.pipeline, dravoast::astprint::StringErr(pipeline_.get()));
  } else {
    form.pipeline = "[]";
  }
  form.isCaseSensitive = is_case_sensitive_;
  return bson::Marshal(form);
}

// Decodes and checks everything into local variables and assigns the members only at the end, so
// each early return leaves the table untouched. Columns come first because the key, index and
// foreign-key names are resolved against them.
Status DravoTable::UnmarshalBSON(std::span<const uint8_t> data) {
  ExchangeTable form;
  if (Status s = bson::Unmarshal(data, &form); !s.ok()) {
    return Wrap(s, std::string(kUnmarshalPrefix));
  }
  // An unknown collation fails the read instead of falling back to the default, which could change
  // how strings compare.
  Result<const collation::Collation*> found_collation = collation::Get(form.collation);
  if (!found_collation.ok()) {
    return Wrap(found_collation.status(), std::string(kUnmarshalPrefix) +
                                              ": invalid collation name " +
                                              textfmt::Quote(form.collation));
  }
  // The lookups below must use the flag from the document; is_case_sensitive_ still holds the
  // table's old value until the final assignments.
  const bool case_sensitive = form.isCaseSensitive;

  ::dravo::catalog::Columns columns;
  ColumnMap column_map;
  columns.reserve(form.columns.size());
  // The loop takes each entry by mutable reference because its strings are moved out; an entry
  // must not be read again after its move.
  for (ExchangeColumn& ec : form.columns) {
    auto c = std::make_shared<evaluator::Column>();
    c->ColumnType = std::make_shared<evaluator::ColumnType>();
    DRAVO_ASSIGN_OR_RETURN(c->ColumnType->EvalType, StoredEvalType(ec.columnType.sqlType));
    c->ColumnType->DravoType = std::move(ec.columnType.dravoType);
    DRAVO_ASSIGN_OR_RETURN(c->ColumnType->UUIDSubType, StoredEvalType(ec.columnType.uuidSubType));
    c->SelectID = ec.selectID;
    // Copied, not moved, since each column needs the table name and name_ takes it at the end.
    c->Table = form.tableName;
    c->OriginalTable = std::move(ec.originalTable);
    c->Database = std::move(ec.database);
    c->Name = std::move(ec.name);
    // ec.name was moved from just above, so the name is read from the new column.
    c->OriginalName = c->Name;
    c->MappingRegistryName = c->Name;
    c->DravoName = std::move(ec.dravoName);
    c->PrimaryKey = ec.primaryKey;
    c->Comments = std::move(ec.comments);
    c->IsPolymorphic = ec.isPolymorphic;
    c->HasAlteredType = ec.hasAlteredType;
    c->Nullable = ec.nullable;
    // The map entry is made before the push, which moves c and leaves it null. If two names give
    // the same key, the map keeps the later column while the list keeps both.
    column_map[LookupName(c->Name, case_sensitive)] = c;
    columns.push_back(std::move(c));
  }

  ::dravo::catalog::Columns primary_keys;
  // The key is rebuilt from its own list of names, in that order; the primaryKey flags of the
  // columns are not consulted.
  if (form.primaryKeys) {
    DRAVO_ASSIGN_OR_RETURN(primary_keys,
                           Resolve(*form.primaryKeys, column_map, case_sensitive, "primary key"));
  }
  std::vector<Index> indexes;
  if (form.indexes) {
    for (ExchangeIndex& ei : *form.indexes) {
      // The entry is added first and filled in place. If a name does not resolve, the return
      // discards the whole local list, so a partly filled index does not reach the table.
      Index& index = indexes.emplace_back();
      DRAVO_ASSIGN_OR_RETURN(index.columns,
                             Resolve(ei.columns, column_map, case_sensitive, "index"));
      index.unique = ei.unique;
      index.fullText = ei.fullText;
      index.constraintName = std::move(ei.constraintName);
    }
  }
  std::vector<ForeignKey> foreign_keys;
  if (form.foreignKeys) {
    for (ExchangeForeignKey& ef : *form.foreignKeys) {
      ForeignKey& fk = foreign_keys.emplace_back();
      // Only the local columns are resolved; the foreign database and table are kept as names,
      // with no check that they exist.
      DRAVO_ASSIGN_OR_RETURN(fk.columns,
                             Resolve(ef.columns, column_map, case_sensitive, "foreign key"));
      fk.constraintName = std::move(ef.constraintName);
      fk.foreignDatabase = std::move(ef.foreignDatabase);
      fk.foreignTable = std::move(ef.foreignTable);
      fk.localToForeignColumn = std::move(ef.localToForeignColumn);
    }
  }
  // Parses the text directly and does not use the cache of ParseSchemaPipeline, so each table read
  // back gets its own tree.
  Result<dravoast::ast::PipelinePtr> pipeline = dravoast::parser::ParsePipelineJSON(form.pipeline);
  if (!pipeline.ok()) {
    return Wrap(pipeline.status(), std::string(kUnmarshalPrefix) + ": failed to parse pipeline");
  }

  // From here on no step returns an error. The members are replaced together because the list, the
  // map, the key and the indexes share one set of column records; no other thread may be reading
  // the table meanwhile.
  name_ = std::move(form.tableName);
  // A pointer without an owner: collation::Get hands out a plain pointer, and the table must not
  // delete what it points at.
  collation_ =
      std::shared_ptr<const collation::Collation>(std::shared_ptr<void>(), found_collation.value());
  columns_ = std::move(columns);
  column_map_ = std::move(column_map);
  primary_keys_ = std::move(primary_keys);
  indexes_ = std::move(indexes);
  foreign_keys_ = std::move(foreign_keys);
  comments_ = std::move(form.comments);
  table_type_ = std::move(form.tableType);
  collection_name_ = std::move(form.collectionName);
  pipeline_ = std::move(pipeline).value();
  is_case_sensitive_ = case_sensitive;
  // Set whatever the flag was before, as the form has no value for it; a caller that knows better
  // can use SetSharded afterwards.
  is_sharded_ = true;
  return Status::OK();
}

}  // namespace dravo::catalog
