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

}  // namespace

Status DecodeSchemaFile(std::string bytes, Schema* out) {
  std::unique_ptr<tarnyaml::Decoder> d = tarnyaml::NewDecoder(std::move(bytes));
  d->StrictMode(true);
  return d->Decode(out);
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
