#include <fmt/format.h>

#include "evaluator/variable/container.h"
#include "schema/sample/sampler.h"

namespace dravo::sample {

int64_t dravosqldConfig::Size() const {
  return vars_ ? vars_->GetInt64("sample_size") : cfg_->sample.size;
}
int64_t dravosqldConfig::MaxNumFieldsPerCollection() const {
  return vars_ ? vars_->GetInt64("max_num_fields_per_collection")
               : cfg_->sample.max_num_fields_per_collection;
}
int64_t dravosqldConfig::MaxNestedTableDepth() const {
  return vars_ ? vars_->GetInt64("max_nested_table_depth") : cfg_->sample.max_nested_table_depth;
}
int64_t dravosqldConfig::MaxNumTablesPerCollection() const {
  return vars_ ? vars_->GetInt64("max_num_tables_per_collection")
               : cfg_->sample.max_num_tables_per_collection;
}
int64_t dravosqldConfig::MaxNumGlobalTables() const {
  return vars_ ? vars_->GetInt64("max_num_global_tables") : cfg_->sample.max_num_global_tables;
}
bool dravosqldConfig::OptimizeViewSampling() const {
  return vars_ ? vars_->GetBool("optimize_view_sampling") : cfg_->sample.optimize_view_sampling;
}
std::string dravosqldConfig::SchemaMappingMode() const {
  if (!vars_) return cfg_->sample.schema_mapping_mode;
  // The variable's setter admits only the two modes.
  const std::string mode = vars_->GetString("schema_mapping_mode");
  if (mode == "lattice" || mode == "majority") return mode;
  throw InternalFault("Mapping mode must be 'lattice' or 'majority'");
}

std::shared_ptr<Config> NewDravosqldConfig(const config::Schema* cfg,
                                           std::shared_ptr<const variable::Container> vars) {
  if (cfg == nullptr) throw InternalFault("sampler configuration without a schema section");
  return std::make_shared<dravosqldConfig>(cfg, std::move(vars));
}

}  // namespace dravo::sample
