// A Database of the relational schema: a name and its tables, held under their
// normalised SQL names.
//
// Thread safety: as for tables, only the cached sorted listing is guarded. A
// database may be read by any number of threads at once, but it is changed by
// one thread at a time and never while it is read.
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
#include "schema/table.h"

namespace dravo::sorbel {
struct Database;
}

namespace dravo::schema {

class Database {
 public:
  Database(std::string name, bool is_case_sensitive);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Adds the table under its normalised SQL name; a taken name is made unique
  // (t, t_0, t_1, ...) with a warning.
  void AddTable(const log::Logger& lg, std::shared_ptr<::dravo::schema::Table> table);
  Status DropTable(std::string_view name);

  // The table under the normalised name, or null.
  std::shared_ptr<::dravo::schema::Table> Table(std::string_view name) const;
  // Every table, in no fixed order.
  std::vector<std::shared_ptr<::dravo::schema::Table>> Tables() const;
  // By normalised name, in byte order.
  std::vector<std::shared_ptr<::dravo::schema::Table>> TablesSorted() const;
  const std::string& Name() const { return name_; }

  // Drops the tables that have no columns and post-processes every table.
  Status PostProcess(const log::Logger& lg, bool prejoin);

  Status Validate() const;
  // The first difference from `other` (which may be null).
  Status Equals(const Database* other) const;
  std::shared_ptr<Database> DeepCopy() const;
  // Writes the estimated size of each field to standard error.
  void SizeDump(std::optional<std::string_view> prefix = std::nullopt) const;

 private:
  friend Status Equals(const Database* a, const Database* b);

  std::string normalize(std::string_view name) const;
  std::string uniqueTableName(const std::string& sql_name) const;
  void clearCache();

  std::string name_;
  std::map<std::string, std::shared_ptr<::dravo::schema::Table>> tables_;
  mutable std::optional<std::vector<std::shared_ptr<::dravo::schema::Table>>> cached_sort_;
  mutable std::shared_mutex cache_lock_;
  bool is_case_sensitive_ = false;
};

// The comparison of two possibly absent databases, as Database::Equals.
Status Equals(const Database* a, const Database* b);

// A database of the tables, added in order.
std::shared_ptr<Database> NewDatabase(const log::Logger& lg, std::string name,
                                      std::vector<std::shared_ptr<Table>> tables,
                                      bool is_case_sensitive);
// The database of a schema file's record.
Result<std::shared_ptr<Database>> NewDatabaseFromSORBEL(const log::Logger& lg,
                                                        const sorbel::Database& db,
                                                        bool is_case_sensitive);

}  // namespace dravo::schema
