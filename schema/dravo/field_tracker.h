// Field trackers: the limit on the number of field positions a collection schema
// receives while documents are folded into it. A tracker belongs to the one task that
// samples its collection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log/log.h"

namespace dravo::schemadravo {

class FieldTracker {
 public:
  virtual ~FieldTracker() = default;
  // Returns true iff no further field position may be admitted.
  virtual bool HaveReachedMax() const = 0;
  // Counts one more admitted position.
  virtual void Increment() = 0;
  // Reports that the property `field` was dropped.
  virtual void LogFieldLimitWarning(std::string_view field) = 0;
};

// Counts positions against a limit; a limit of 0 or less admits none.
class SchemaFieldTracker final : public FieldTracker {
 public:
  SchemaFieldTracker(int64_t max_num_fields_per_collection, int64_t num_seen_fields,
                     std::shared_ptr<log::Logger> logger, std::string collection_name)
      : maxNumFieldsPerCollection(max_num_fields_per_collection),
        numSeenFields(num_seen_fields),
        logger(std::move(logger)),
        collectionName(std::move(collection_name)) {}

  bool HaveReachedMax() const override { return numSeenFields >= maxNumFieldsPerCollection; }
  void Increment() override { ++numSeenFields; }
  // A warning at level Dev naming the property (not its path), the collection and the
  // limit.
  void LogFieldLimitWarning(std::string_view field) override;

  int64_t NumSeenFields() const { return numSeenFields; }

 private:
  int64_t maxNumFieldsPerCollection;
  int64_t numSeenFields;
  std::shared_ptr<log::Logger> logger;
  std::string collectionName;
};

std::unique_ptr<SchemaFieldTracker> NewSchemaFieldTracker(int64_t limit, int64_t seen,
                                                          std::shared_ptr<log::Logger> logger,
                                                          std::string collection_name);

// Never reaches a limit and does nothing: for the arrays of one document and for
// merges made by the mapping.
class NoopFieldTracker final : public FieldTracker {
 public:
  bool HaveReachedMax() const override { return false; }
  void Increment() override {}
  void LogFieldLimitWarning(std::string_view) override {}
};

}  // namespace dravo::schemadravo
