// The relational Schema: SQL databases, held under their normalised names,
// each of tables over collections, each of columns over document fields. Built
// from a SORBEL schema file, from sampling, or from a schema database; turned
// back into the schema-file records for writing and storing.
//
// Thread safety: only the cached sorted listing is guarded. A schema may be
// read by any number of threads at once, but it is changed by one thread at a
// time and never while it is read: the schema manager changes its own schema
// under its own lock and gives every reader a deep copy.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"
#include "log/log.h"
#include "schema/database.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::schema {

class Schema {
 public:
  explicit Schema(bool is_case_sensitive) : is_case_sensitive_(is_case_sensitive) {}
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  // Refuses a database whose name is taken: "database \"x\" already exists in
  // schema".
  Status AddDatabase(std::shared_ptr<::dravo::schema::Database> db);
  Status DropDatabase(std::string_view name);

  // The database under the normalised name, or null.
  std::shared_ptr<::dravo::schema::Database> Database(std::string_view name) const;
  // Every database, in no fixed order.
  std::vector<std::shared_ptr<::dravo::schema::Database>> Databases() const;
  // By name as stored, in byte order.
  std::vector<std::shared_ptr<::dravo::schema::Database>> DatabasesSorted() const;

  // The schema-file records, sorted: databases by name, tables by normalised
  // name, columns with "_id" first. A post-processed table carries its full
  // pipeline and its copied key columns.
  sorbel::Schema ToSORBEL() const;

  Status Validate() const;
  // The first difference from `other` (which may be null).
  Status Equals(const Schema* other) const;
  std::shared_ptr<Schema> DeepCopy() const;
  // Writes the estimated size of the databases to standard error.
  void SizeDump(std::optional<std::string_view> prefix = std::nullopt) const;

 private:
  friend Status Equals(const Schema* a, const Schema* b);

  std::string normalize(std::string_view name) const;
  void clearCache();

  std::map<std::string, std::shared_ptr<::dravo::schema::Database>> databases_;
  mutable std::optional<std::vector<std::shared_ptr<::dravo::schema::Database>>>
      cached_sorted_databases_;
  mutable std::shared_mutex cache_lock_;
  bool is_case_sensitive_ = false;
};

// The comparison of two possibly absent schemas, as Schema::Equals.
Status Equals(const Schema* a, const Schema* b);

// A schema of the databases, added in order; the first refusal is the error.
Result<std::shared_ptr<Schema>> New(std::vector<std::shared_ptr<Database>> databases,
                                    bool is_case_sensitive);
// The schema of a parsed schema file.
Result<std::shared_ptr<Schema>> NewFromSORBEL(const log::Logger& lg, const sorbel::Schema& s,
                                              bool is_case_sensitive);

}  // namespace dravo::schema
