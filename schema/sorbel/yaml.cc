#include "schema/sorbel/yaml.h"

#include "schema/sorbel/yaml_stage.h"
#include "tarnyaml/decode.h"
#include "tarnyaml/encode.h"

namespace dravo::sorbel {

namespace {

// What a table is written as: its pipeline as ordered mappings.
struct YAMLTable {
  std::string SQLName;
  std::string DravoName;
  std::vector<YAMLMapping> Pipeline;
  std::vector<Column> Columns;

  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("SQLName", &YAMLTable::SQLName, kTableSQLNameTag),
                            typedesc::Field("DravoName", &YAMLTable::DravoName, kTableDravoNameTag),
                            typedesc::Field("Pipeline", &YAMLTable::Pipeline, kTablePipelineTag),
                            typedesc::Field("Columns", &YAMLTable::Columns, kTableColumnsTag));
  }
};

// Values the YAML reader makes that BSON has no encoder for, as the BSON
// values they stand for: a timestamp (an unquoted date) is a date-time.
void ToBSONValues(std::any& v) {
  if (const auto* t = std::any_cast<tarnyaml::Time>(&v)) {
    // The reader's timestamps have four-digit years, far inside the range.
    v = primitive::DateTime(t->seconds * 1000 + t->nanos / 1000000);
  } else if (auto* d = std::any_cast<primitive::D>(&v)) {
    for (primitive::E& e : *d) ToBSONValues(e.Value);
  } else if (auto* list = std::any_cast<std::vector<std::any>>(&v)) {
    for (std::any& e : *list) ToBSONValues(e);
  }
}

}  // namespace

Status DecodeSchemaFile(std::string bytes, Schema* out) {
  std::unique_ptr<tarnyaml::Decoder> d = tarnyaml::NewDecoder(std::move(bytes));
  d->StrictMode(true);
  DRAVO_RETURN_IF_ERROR(d->Decode(out));
  for (Database& db : out->Databases) {
    for (Table& t : db.Tables) {
      for (primitive::D& stage : t.Pipeline) {
        for (primitive::E& e : stage) ToBSONValues(e.Value);
      }
    }
  }
  return Status::OK();
}

Result<tarnyaml::Marshaled> Table::MarshalYAML() const {
  YAMLTable out;
  out.SQLName = SQLName;
  out.DravoName = DravoName;
  out.Pipeline.reserve(Pipeline.size());
  for (const primitive::D& stage : Pipeline) {
    DRAVO_ASSIGN_OR_RETURN(YAMLMapping m, StageToYAML(stage));
    out.Pipeline.push_back(std::move(m));
  }
  out.Columns = Columns;
  return tarnyaml::Marshaled{"", tarnyaml::MakeAny(std::move(out))};
}

Result<std::string> Schema::ToYAML() const { return tarnyaml::Marshal(*this); }

}  // namespace dravo::sorbel
