/*
 * Creates the tracker that counts field positions for one collection and words its warning when a
 * property is dropped at the limit.
 */
#include "schema/dravo/field_tracker.h"

namespace dravo::schemadravo {

void SchemaFieldTracker::LogFieldLimitWarning(std::string_view field) {
  // Without a logger the limit still applies; only the warning is omitted.
  if (logger == nullptr) return;
  logger->Warnf(log::kDev,
                "cannot map field \"{}\" - collection \"{}\" has reached configured field limit {}",
                field, collectionName, maxNumFieldsPerCollection);
}

std::unique_ptr<SchemaFieldTracker> NewSchemaFieldTracker(int64_t limit, int64_t seen,
                                                          std::shared_ptr<log::Logger> logger,
                                                          std::string collection_name) {
  return std::make_unique<SchemaFieldTracker>(limit, seen, std::move(logger),
                                              std::move(collection_name));
}

}  // namespace dravo::schemadravo
