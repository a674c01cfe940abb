// A Column: one SQL column of a relational table laid over one field of a
// collection's documents, with the SQL name and type clients see, the field
// path and the document type it reads, the types sampling saw there, and its
// nullability and comment.
//
// A column is reached through a shared pointer; its table holds it under its
// normalised name and in declared order. Once its table is part of a published
// schema it is only read, from any number of threads; changes (by the table,
// in write mode) happen on a copy that no other thread sees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/option/option.h"
#include "internal/status/status.h"
#include "schema/types.h"

namespace dravo::sorbel {
struct Column;
}

namespace dravo::schema {

class Table;

class Column {
 public:
  // Builds through NewColumn; the arguments are stored as given.
  Column(std::string sql_name, SQLType sql_type, std::string dravo_name, DravoType dravo_type,
         bool nullable, option::String comment);

  const std::string& SQLName() const { return sql_name_; }
  const ::dravo::schema::SQLType& SQLType() const { return sql_type_; }
  const std::string& DravoName() const { return dravo_name_; }
  const ::dravo::schema::DravoType& DravoType() const { return dravo_type_; }
  const std::vector<std::string>& SampledTypes() const { return sampled_types_; }
  bool Nullable() const { return nullable_; }
  const option::String& Comment() const { return comment_; }
  bool HasTypeAlteration() const { return has_altered_type_; }

  // A new column from this one's names, types, nullability and comment (the
  // NewColumn rules apply again), its sampled types and its altered-type flag.
  std::shared_ptr<Column> DeepCopy() const;

  // No error when both describe the same field: the field name, the document
  // type, the SQL name and the SQL type are compared exactly, in this order,
  // and the first difference is the error. `other` may be null.
  Status Equals(const Column* other) const;

  // No error when the SQL name is not blank and the SQL type may present the
  // document type.
  Status Validate() const;

  // Writes the estimated size of each field to standard output, one line each,
  // starting with `prefix`; nothing without a prefix.
  void SizeDump(std::optional<std::string_view> prefix = std::nullopt) const;

 private:
  friend class Table;
  friend std::shared_ptr<Column> NewColumnWithSampledTypes(std::string, std::string_view,
                                                           std::string, std::string_view,
                                                           std::vector<std::string>);

  std::string sql_name_;
  ::dravo::schema::SQLType sql_type_;
  std::string dravo_name_;
  ::dravo::schema::DravoType dravo_type_;
  std::vector<std::string> sampled_types_;
  bool has_altered_type_ = false;
  bool nullable_ = false;
  option::String comment_;
};

// The comparison of two possibly absent columns, as Column::Equals.
Status Equals(const Column* a, const Column* b);

// A new column. A varchar over a bson.ObjectId field becomes an objectid
// column; an empty SQL name takes the field name and an empty field name the
// SQL name.
std::shared_ptr<Column> NewColumn(std::string sql_name, std::string_view sql_type,
                                  std::string dravo_name, std::string_view dravo_type,
                                  bool nullable, option::String comment);

// NewColumn, nullable and without comment, holding the type names sampling saw.
std::shared_ptr<Column> NewColumnWithSampledTypes(std::string sql_name, std::string_view sql_type,
                                                  std::string dravo_name,
                                                  std::string_view dravo_type,
                                                  std::vector<std::string> sampled_types);

// The column of a schema file: its SQL type and document type resolved (an
// alias becomes its SQL type), nullable, without comment. Pairing is checked
// later, by Validate.
Result<std::shared_ptr<Column>> NewColumnFromSORBEL(const sorbel::Column& c);

}  // namespace dravo::schema
