// The stored form of a table: its pipeline held as one Extended JSON text.

#include "dravo-driver/bson/marshal.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::sorbel {

namespace {

// The fields of a table with the pipeline as its text; keys as the table's.
struct StorableTable {
  std::string SQLName;
  std::string DravoName;
  std::string Pipeline;
  std::vector<Column> Columns;

  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("SQLName", &StorableTable::SQLName, kTableSQLNameTag),
        typedesc::Field("DravoName", &StorableTable::DravoName, kTableDravoNameTag),
        typedesc::Field("Pipeline", &StorableTable::Pipeline, kTablePipelineTag),
        typedesc::Field("Columns", &StorableTable::Columns, kTableColumnsTag));
  }
};

}  // namespace

Result<std::vector<uint8_t>> Table::MarshalBSON() const {
  StorableTable stored;
  DRAVO_ASSIGN_OR_RETURN(stored.Pipeline, bsonutil::DocSliceToString(Pipeline));
  stored.SQLName = SQLName;
  stored.DravoName = DravoName;
  stored.Columns = Columns;
  return bson::Marshal(stored);
}

Status Table::UnmarshalBSON(std::span<const uint8_t> data) {
  StorableTable stored;
  DRAVO_RETURN_IF_ERROR(bson::Unmarshal(data, &stored));
  bsonutil::Pipeline pipeline;
  DRAVO_RETURN_IF_ERROR(bson::UnmarshalExtJSON(stored.Pipeline, false, &pipeline));
  SQLName = std::move(stored.SQLName);
  DravoName = std::move(stored.DravoName);
  Pipeline = std::move(pipeline);
  Columns = std::move(stored.Columns);
  return Status::OK();
}

}  // namespace dravo::sorbel
