/*
 * Builds columns and compares, checks, copies and measures them. Every factory and DeepCopy go
 * through NewColumn, which fills in missing names and adjusts one type pair; what NewColumn takes
 * no argument for is set on the result afterwards. Building never checks whether the two types fit
 * together: that is left to Validate, which looks the pair up in a fixed table.
 */
#include "schema/column.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "internal/memdebug/memdebug.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "schema/size_dump.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::schema {

namespace {

// The SQL types that may present each document type.
struct Pairing {
  std::string_view dravo_type;
  // Rows with fewer than four types leave the remaining views empty, so a lookup has to skip empty
  // entries. The row for kDravoBool, for example, has one type and three empty slots.
  std::array<std::string_view, 4> sql_types;
};

// Validate stops at the first row for a document type, so each type needs a single row holding all
// its SQL types. Their order within the row does not matter. A new row also needs the array size
// raised.
constexpr std::array<Pairing, 15> kPairings = {{
    {kDravoInt, {kSQLInt, kSQLNumeric, kSQLVarchar}},
    {kDravoInt64, {kSQLInt, kSQLNumeric, kSQLVarchar}},
    {kDravoNumber, {kSQLInt, kSQLFloat, kSQLDecimal128, kSQLNumeric}},
    {kDravoFloat64, {kSQLFloat, kSQLNumeric, kSQLVarchar, kSQLArrNumeric}},
    {kDravoBool, {kSQLBoolean}},
    {kDravoDate, {kSQLDate, kSQLTimestamp}},
    {kDravoDecimal128, {kSQLDecimal128, kSQLNumeric, kSQLVarchar}},
    {kDravoGeo2D, {kSQLArrNumeric}},
    {kDravoObjectID, {kSQLObjectID}},
    {kDravoString, {kSQLVarchar}},
    {kDravoUUID, {kSQLVarchar}},
    {kDravoUUIDOld, {kSQLVarchar}},
    {kDravoUUIDJava, {kSQLVarchar}},
    {kDravoUUIDCSharp, {kSQLVarchar}},
    {kDravoFilter, {kSQLVarchar}},
}};

// Blank means empty or spaces only; other white space counts as a name.
bool IsBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

Column::Column(std::string sql_name, ::dravo::schema::SQLType sql_type, std::string dravo_name,
               ::dravo::schema::DravoType dravo_type, bool nullable, option::String comment)
    : sql_name_(std::move(sql_name)),
      sql_type_(std::move(sql_type)),
      dravo_name_(std::move(dravo_name)),
      dravo_type_(std::move(dravo_type)),
      nullable_(nullable),
      comment_(std::move(comment)) {}

std::shared_ptr<Column> NewColumn(std::string sql_name, std::string_view sql_type,
                                  std::string dravo_name, std::string_view dravo_type,
                                  bool nullable, option::String comment) {
  // Only a varchar is changed. Any other SQL type over an object id is kept as given and left for
  // Validate to judge.
  if (sql_type == kSQLVarchar && dravo_type == kDravoObjectID) sql_type = kSQLObjectID;
  // Copied, not moved, as both names are still needed. With "" and "a.b" both names become "a.b"
  // and the next line has nothing to do; if both are empty they stay empty, and no error is raised
  // here.
  if (sql_name.empty()) sql_name = dravo_name;
  if (dravo_name.empty()) dravo_name = sql_name;
  return std::make_shared<Column>(std::move(sql_name), SQLType(sql_type), std::move(dravo_name),
                                  DravoType(dravo_type), nullable, std::move(comment));
}

std::shared_ptr<Column> NewColumnWithSampledTypes(std::string sql_name, std::string_view sql_type,
                                                  std::string dravo_name,
                                                  std::string_view dravo_type,
                                                  std::vector<std::string> sampled_types) {
  std::shared_ptr<Column> c = NewColumn(std::move(sql_name), sql_type, std::move(dravo_name),
                                        dravo_type, true, option::String());
  c->sampled_types_ = std::move(sampled_types);
  return c;
}

Result<std::shared_ptr<Column>> NewColumnFromSORBEL(const sorbel::Column& c) {
  // The SQL type is resolved first, so when both types are unknown the error is about the SQL
  // type. The lookup's own error is replaced by one that names the column, by SQL name here and by
  // field name below.
  Result<SQLType> sql_type = GetSQLType(c.SQLType);
  if (!sql_type.ok()) {
    return NewError(
        fmt::format("unsupported SQL type: \"{}\" on column \"{}\"", c.SQLType, c.SQLName));
  }
  Result<DravoType> dravo_type = GetDravoType(c.DravoType);
  if (!dravo_type.ok()) {
    return NewError(
        fmt::format("unsupported Dravo type: \"{}\" on column \"{}\"", c.DravoType, c.DravoName));
  }
  // The resolved types are passed on, not the text of the schema file. NewColumn compares with
  // kSQLVarchar, so an alias such as "string" over an object id also ends up as an objectid
  // column.
  return NewColumn(c.SQLName, *sql_type, c.DravoName, *dravo_type, true, option::String());
}

std::shared_ptr<Column> Column::DeepCopy() const {
  std::shared_ptr<Column> c =
      NewColumn(sql_name_, sql_type_, dravo_name_, dravo_type_, nullable_, comment_);
  // NewColumn has no parameters for these two fields. A field added to Column later must be
  // carried over here as well, or copies lose it.
  c->sampled_types_ = sampled_types_;
  c->has_altered_type_ = has_altered_type_;
  return c;
}

Status Equals(const Column* a, const Column* b) {
  // Also covers two null pointers, which count as equal. The two checks after it leave both
  // pointers non-null for the comparisons.
  if (a == b) return Status::OK();
  if (a == nullptr) return NewError("this column is nil, but other column is non-nil");
  if (b == nullptr) return NewError("this column is non-nil, but other column is nil");
  auto differ = [](std::string_view what, const std::string& x, const std::string& y) {
    return NewError(
        fmt::format("{} {} and {} do not match", what, textfmt::Quote(x), textfmt::Quote(y)));
  };
  if (a->DravoName() != b->DravoName()) return differ("dravoNames", a->DravoName(), b->DravoName());
  if (a->DravoType() != b->DravoType()) return differ("dravoTypes", a->DravoType(), b->DravoType());
  if (a->SQLName() != b->SQLName()) return differ("sqlNames", a->SQLName(), b->SQLName());
  if (a->SQLType() != b->SQLType()) return differ("sqlTypes", a->SQLType(), b->SQLType());
  return Status::OK();
}

// The qualifier is needed: inside the class a plain Equals finds this one-argument member, which
// hides the free function.
Status Column::Equals(const Column* other) const { return schema::Equals(this, other); }

Status Column::Validate() const {
  if (IsBlank(sql_name_)) {
    return NewError(fmt::format("invalid SQLName {}", textfmt::Quote(sql_name_)));
  }
  for (const Pairing& p : kPairings) {
    // Once a row matches, the result is settled inside the loop. An int64 column with SQL type
    // "uint" finds its row, which lacks that type, and gets the "cannot map" error; the last
    // return is for document types with no row.
    if (p.dravo_type != dravo_type_) continue;
    bool allowed = std::any_of(p.sql_types.begin(), p.sql_types.end(),
                               [&](std::string_view t) { return !t.empty() && t == sql_type_; });
    if (allowed) return Status::OK();
    return NewError(
        fmt::format("cannot map dravo type '{}' to SQL type '{}'", dravo_type_, sql_type_));
  }
  return NewError(fmt::format("unsupported dravo type: '{}'", dravo_type_));
}

void Column::SizeDump(std::optional<std::string_view> prefix) const {
  // Only a missing prefix turns the output off; an empty one still writes every line.
  if (!prefix) return;
  auto line = [&](std::string_view field, double kb) { WriteSizeLine(stdout, *prefix, field, kb); };
  line("sqlName", memdebug::SizeofKB(sql_name_));
  line("sqlType", memdebug::SizeofKB(sql_type_));
  line("dravoName", memdebug::SizeofKB(dravo_name_));
  line("dravoType", memdebug::SizeofKB(dravo_type_));
  line("sampledTypes", memdebug::SizeofKB(sampled_types_));
  line("hasAlteredType", memdebug::SizeofKB(has_altered_type_));
  line("nullable", memdebug::SizeofKB(nullable_));
  // Measured once and written on two lines, the second of which carries the comment's text in its
  // label. An absent comment counts with an empty text.
  double comment_kb = memdebug::SizeofKB(comment_.IsSome(), comment_.Else(""));
  line("comment", comment_kb);
  line("comment was " + comment_.ToString() + ",", comment_kb);
}

}  // namespace dravo::schema
