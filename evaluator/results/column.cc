/*
 * Builds, copies, deduplicates and serializes column records. NewColumn fills a column in one call
 * and derives its legacy UUID order from the document type name, while ColumnBuilder gathers
 * fields one setter at a time and checks its flags in Build. The BSON pair carries three fields of
 * a column type out and back; the type's other fields return at their defaults. Cloning gives the
 * copy a type record of its own, whereas Unique hands back the very pointers it was given.
 */
#include "evaluator/results/column.h"

#include <fmt/format.h>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"

namespace dravo::evaluator {

// The UUID order is not derived from the type name here: "bson.UUID_Java_Legacy" still yields
// EvalBinary, where NewColumn yields EvalJavaUUID.
std::shared_ptr<ColumnType> NewColumnType(types::EvalType eval_type, std::string dravo_type) {
  auto t = std::make_shared<ColumnType>();
  t->EvalType = eval_type;
  t->DravoType = std::move(dravo_type);
  t->UUIDSubType = types::EvalBinary;
  return t;
}

types::EvalType UUIDSubTypeOf(std::string_view dravo_type) {
  if (dravo_type == "bson.UUID_Java_Legacy") return types::EvalJavaUUID;
  if (dravo_type == "bson.UUID_CSharp_Legacy") return types::EvalCSharpUUID;
  return types::EvalBinary;
}

Result<std::vector<uint8_t>> MarshalColumnTypeBSON(const ColumnType& t) {
  bsoncore::DocumentBuilder b;
  b.AppendString("sqlType", types::EvalTypeToString(t.EvalType))
      .AppendString("dravoType", t.DravoType)
      .AppendString("uuidSubType", types::EvalTypeToString(t.UUIDSubType));
  DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedDocument doc, b.Build());
  bsoncore::ByteView bytes = doc.Bytes();
  // The bytes are copied out because doc owns them and is destroyed on return.
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

Result<ColumnType> UnmarshalColumnTypeBSON(std::span<const uint8_t> document) {
  bsoncore::Document doc(document);
  // Validation comes before the lookups, so malformed bytes end here as an error and a failed
  // lookup below can be read as an absent field.
  DRAVO_RETURN_IF_ERROR(doc.Validate());
  auto text = [&doc](std::string_view key) -> Result<std::string> {
    Result<bsoncore::Value> v = doc.LookupErr(key);
    // An absent field reads as empty text rather than as an error. For dravoType that is the final
    // value; the two type names must still pass the name lookup.
    if (!v.ok()) return std::string();
    std::optional<std::string> s = v->StringValueOK();
    if (!s) return NewError(fmt::format("column type field {} is not a string", key));
    return *s;
  };
  // Stored forms come from files and databases: an unknown name is an error.
  auto type = [](const std::string& name) -> Result<types::EvalType> {
    std::optional<types::EvalType> t = types::LookupEvalType(name);
    if (!t) return NewError(fmt::format("unknown evaluation type name \"{}\"", name));
    return *t;
  };
  ColumnType t;
  DRAVO_ASSIGN_OR_RETURN(std::string sql_type, text("sqlType"));
  DRAVO_ASSIGN_OR_RETURN(t.DravoType, text("dravoType"));
  DRAVO_ASSIGN_OR_RETURN(std::string uuid, text("uuidSubType"));
  // Names are resolved after all three texts are read, so a field that is not a string is reported
  // before an unknown type name.
  DRAVO_ASSIGN_OR_RETURN(t.EvalType, type(sql_type));
  DRAVO_ASSIGN_OR_RETURN(t.UUIDSubType, type(uuid));
  return t;
}

Column Column::Clone() const {
  Column c = *this;
  // The member copy above still points at the original's type record, so a copy of that record
  // replaces it; a null type stays null. The qualified name is needed because the member
  // ColumnType hides the type.
  if (ColumnType) c.ColumnType = std::make_shared<evaluator::ColumnType>(*ColumnType);
  return c;
}

ColumnPtr Column::ClonePtr() const { return std::make_shared<Column>(Clone()); }

ColumnPtr NewColumn(int64_t select_id, std::string table, std::string original_table,
                    std::string database, std::string name, std::string original_name,
                    std::string mapping_registry_name, types::EvalType eval_type,
                    std::string dravo_type, bool primary_key, bool nullable) {
  auto c = std::make_shared<Column>();
  auto t = std::make_shared<ColumnType>();
  t->EvalType = eval_type;
  // Must run before the next line moves dravo_type away, since the name's content is unspecified
  // after the move.
  t->UUIDSubType = UUIDSubTypeOf(dravo_type);
  t->DravoType = std::move(dravo_type);
  c->ColumnType = std::move(t);
  c->SelectID = select_id;
  c->Table = std::move(table);
  c->OriginalTable = std::move(original_table);
  c->Database = std::move(database);
  c->Name = std::move(name);
  c->OriginalName = std::move(original_name);
  c->MappingRegistryName = std::move(mapping_registry_name);
  c->PrimaryKey = primary_key;
  c->Nullable = nullable;
  return c;
}

namespace {

// In flag order; Nullable reports itself as "Null".
constexpr std::array<std::string_view, 14> kBuilderFieldNames = {
    "ColumnType",     "SelectID",   "Table",        "OriginalTable",
    "Database",       "Name",       "OriginalName", "MappingRegistryName",
    "DravoName",      "PrimaryKey", "Comments",     "IsPolymorphic",
    "HasAlteredType", "Null"};

}  // namespace

// Each setter raises the flag at its field's place in kBuilderFieldNames, so the index, the name
// table and the size of set_ must change together. A null pointer, an empty text or false counts
// as set. The type record is kept by pointer, not copied.
ColumnBuilder& ColumnBuilder::SetColumnType(std::shared_ptr<evaluator::ColumnType> t) {
  column_.ColumnType = std::move(t);
  set_[0] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetSelectID(int64_t id) {
  column_.SelectID = id;
  set_[1] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetTable(std::string s) {
  column_.Table = std::move(s);
  set_[2] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetOriginalTable(std::string s) {
  column_.OriginalTable = std::move(s);
  set_[3] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetDatabase(std::string s) {
  column_.Database = std::move(s);
  set_[4] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetName(std::string s) {
  column_.Name = std::move(s);
  set_[5] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetOriginalName(std::string s) {
  column_.OriginalName = std::move(s);
  set_[6] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetMappingRegistryName(std::string s) {
  column_.MappingRegistryName = std::move(s);
  set_[7] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetDravoName(std::string s) {
  column_.DravoName = std::move(s);
  set_[8] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetPrimaryKey(bool b) {
  column_.PrimaryKey = b;
  set_[9] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetComments(std::string s) {
  column_.Comments = std::move(s);
  set_[10] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetIsPolymorphic(bool b) {
  column_.IsPolymorphic = b;
  set_[11] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetHasAlteredType(bool b) {
  column_.HasAlteredType = b;
  set_[12] = true;
  return *this;
}
ColumnBuilder& ColumnBuilder::SetNullable(bool b) {
  column_.Nullable = b;
  set_[13] = true;
  return *this;
}

// Goes through all flags before failing, so one fault names every gap. With flags 4 and 13 unset
// the list reads "Database, Null".
ColumnPtr ColumnBuilder::Build() {
  std::string missing;
  for (size_t i = 0; i < set_.size(); ++i) {
    if (set_[i]) continue;
    if (!missing.empty()) missing += ", ";
    missing += kBuilderFieldNames[i];
  }
  if (!missing.empty()) {
    throw InternalFault(fmt::format(
        "could not Build values.Column as the following fields have not been set: {}", missing));
  }
  // The new column is a copy of the builder's, but both point at the same type record.
  return std::make_shared<Column>(column_);
}

std::vector<std::string> Names(const Columns& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const ColumnPtr& c : columns) out.push_back(c->Name);
  return out;
}

// Compares each column with those kept so far: quadratic in the list's length, but the order is
// preserved. Columns that differ just in another field, such as DravoName, count as equal. Entries
// must not be null.
Columns Unique(const Columns& columns) {
  Columns out;
  for (const ColumnPtr& c : columns) {
    bool seen = false;
    for (const ColumnPtr& k : out) {
      if (k->SelectID == c->SelectID && k->Name == c->Name && k->Table == c->Table &&
          k->Database == c->Database) {
        seen = true;
        break;
      }
    }
    if (!seen) out.push_back(c);
  }
  return out;
}

// Columns that shared one type record get separate ones, since each is cloned by itself.
Columns CloneColumns(const Columns& columns) {
  Columns out;
  out.reserve(columns.size());
  for (const ColumnPtr& c : columns) out.push_back(c->ClonePtr());
  return out;
}

}  // namespace dravo::evaluator
