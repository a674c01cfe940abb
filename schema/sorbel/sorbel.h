// The records of a SORBEL schema file: databases of tables of columns, each
// table naming its collection and the pipeline that turns the collection's
// documents into rows. They carry texts and ordered documents only; which
// types are valid and how names are normalised is decided when the relational
// model is built from them.
//
// Each field is declared once, with its YAML key (the file) and its BSON key
// (the stored form). A record is built by one load and then only read; it has
// no lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/bsonutil/bsonutil.h"
#include "internal/status/status.h"
#include "internal/typedesc/fields.h"

namespace dravo::tarnyaml {
struct Marshaled;
}

namespace dravo::sorbel {

struct Column {
  std::string DravoName;
  std::string DravoType;
  std::string SQLName;
  std::string SQLType;

  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("DravoName", &Column::DravoName, R"(yaml:"Name" bson:"dravo_name")"),
        typedesc::Field("DravoType", &Column::DravoType, R"(yaml:"DravoType" bson:"dravo_type")"),
        typedesc::Field("SQLName", &Column::SQLName, R"(yaml:"SqlName" bson:"sql_name")"),
        typedesc::Field("SQLType", &Column::SQLType, R"(yaml:"SqlType" bson:"sql_type")"));
  }
};

// The keys of a table's fields, shared by the record and its stored form.
inline constexpr std::string_view kTableSQLNameTag = R"(yaml:"table" bson:"sql_name")";
inline constexpr std::string_view kTableDravoNameTag = R"(yaml:"collection" bson:"dravo_name")";
inline constexpr std::string_view kTablePipelineTag = R"(yaml:"pipeline" bson:"pipeline")";
inline constexpr std::string_view kTableColumnsTag = R"(yaml:"columns" bson:"columns")";

struct Table {
  std::string SQLName;
  std::string DravoName;
  bsonutil::Pipeline Pipeline;
  std::vector<Column> Columns;

  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("SQLName", &Table::SQLName, kTableSQLNameTag),
                            typedesc::Field("DravoName", &Table::DravoName, kTableDravoNameTag),
                            typedesc::Field("Pipeline", &Table::Pipeline, kTablePipelineTag),
                            typedesc::Field("Columns", &Table::Columns, kTableColumnsTag));
  }

  // The stored form: a document of "sql_name", "dravo_name", "pipeline" (the
  // whole pipeline as one relaxed Extended JSON text) and "columns".
  Result<std::vector<uint8_t>> MarshalBSON() const;
  // Fills the table from its stored form; on any error the table is left as
  // it was.
  Status UnmarshalBSON(std::span<const uint8_t> data);
  // What the YAML writer writes for the table: the same keys, each stage an
  // ordered mapping whose values read back with their BSON types.
  Result<tarnyaml::Marshaled> MarshalYAML() const;
};

struct Database {
  std::string Name;
  std::vector<Table> Tables;

  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("Name", &Database::Name, R"(yaml:"db" bson:"name")"),
        typedesc::Field("Tables", &Database::Tables, R"(yaml:"tables" bson:"tables")"));
  }
};

struct Schema {
  std::vector<Database> Databases;

  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("Databases", &Schema::Databases, R"(yaml:"schema" bson:"databases")"));
  }

  // Merges every file of the directory, in byte order of the names; entries
  // that are directories, or whose name holds "#" or "~", are passed over. A
  // failing file ends the load ("in schema file <path>: <error>"); what the
  // files before it merged stays.
  Status LoadDir(const std::string& root);
  // Merges one file.
  Status LoadFile(const std::string& path);
  // Merges the content of one file: UTF-16 with a byte-order mark is read as
  // such, the first YAML document is decoded strictly, each stage is
  // normalised through Extended JSON, and each database is merged into the
  // first one of the same name (exact) or appended.
  Status Load(std::string_view bytes);
  // The schema file: records as mappings in field order, every field present,
  // stages with their keys in their own order.
  Result<std::string> ToYAML() const;
};

// A schema read from one file, or from every file of a directory; no schema
// on any error.
Result<Schema> NewFromFile(const std::string& path);
Result<Schema> NewFromDir(const std::string& path);

}  // namespace dravo::sorbel
