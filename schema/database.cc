/*
 * Keeps a database's tables in a map keyed by normalised SQL name, and builds, compares, copies
 * and validates such databases. Lookup, insertion and removal all pass names through normalize, so
 * names that normalise alike reach the same table. TablesSorted fills a cached listing on first
 * use; AddTable and DropTable change the map first and discard that listing afterwards. The
 * listing has its own lock because const readers may fill it concurrently, whereas the map relies
 * on callers not changing it during reads.
 */
#include "schema/database.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "internal/memdebug/memdebug.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "schema/size_dump.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::schema {

using textfmt::Quote;

Database::Database(std::string name, bool is_case_sensitive)
    : name_(std::move(name)), is_case_sensitive_(is_case_sensitive) {}

std::string Database::normalize(std::string_view name) const {
  return strutil::MaybeToLower(name, is_case_sensitive_);
}

// Takes the lock exclusively, so it must not be called with cache_lock_ already held: a
// shared_mutex is not recursive.
void Database::clearCache() {
  std::unique_lock lock(cache_lock_);
  cached_sort_.reset();
}

std::shared_ptr<Database> NewDatabase(const log::Logger& lg, std::string name,
                                      std::vector<std::shared_ptr<Table>> tables,
                                      bool is_case_sensitive) {
  auto db = std::make_shared<Database>(std::move(name), is_case_sensitive);
  for (std::shared_ptr<Table>& t : tables) db->AddTable(lg, std::move(t));
  return db;
}

Result<std::shared_ptr<Database>> NewDatabaseFromSORBEL(const log::Logger& lg,
                                                        const sorbel::Database& db,
                                                        bool is_case_sensitive) {
  std::vector<std::shared_ptr<Table>> tables;
  tables.reserve(db.Tables.size());
  // All records are converted before a database is made, so the first failure returns an error and
  // no half-filled database.
  for (const sorbel::Table& t : db.Tables) {
    Result<std::shared_ptr<Table>> table = NewTableFromSORBEL(lg, t, is_case_sensitive);
    if (!table.ok()) {
      return NewError(fmt::format("unable to create table \"{}\" from sorbel: {}", t.DravoName,
                                  textfmt::FormatValue(table.status())));
    }
    tables.push_back(*std::move(table));
  }
  return NewDatabase(lg, db.Name, std::move(tables), is_case_sensitive);
}

// In class scope Table names the member function, hence the fully qualified parameter type.
void Database::AddTable(const log::Logger& lg, std::shared_ptr<::dravo::schema::Table> table) {
  if (Table(table->SQLName()) != nullptr) {
    std::string unique = uniqueTableName(table->SQLName());
    if (unique != table->SQLName()) {
      lg.Warnf(log::kDev, "found 2 namespaces with the same name in database {}: renamed {} to {}",
               Quote(name_), Quote(table->SQLName()), Quote(unique));
      table->sql_name_ = std::move(unique);
    }
  }
  // The key is taken after any renaming, so it matches the table's final name. std::move is only a
  // cast here; the handle is emptied by the assignment itself, once SQLName() has been read.
  tables_[normalize(table->SQLName())] = std::move(table);
  clearCache();
}

// Probes suffixes from 0 through Table, so candidates are compared in normalised form: with t and
// t_0 present, t yields t_1.
std::string Database::uniqueTableName(const std::string& sql_name) const {
  if (Table(sql_name) == nullptr) return sql_name;
  for (size_t i = 0;; ++i) {
    std::string candidate = fmt::format("{}_{}", sql_name, i);
    if (Table(candidate) == nullptr) return candidate;
  }
}

Status Database::DropTable(std::string_view name) {
  auto it = tables_.find(normalize(name));
  if (it == tables_.end()) {
    return NewError(fmt::format("table '{}.{}' cannot be dropped, no such table in database '{}'",
                                name_, name, name_));
  }
  // Releases only this database's handle; a caller still holding the table keeps it alive.
  tables_.erase(it);
  clearCache();
  return Status::OK();
}

std::shared_ptr<Table> Database::Table(std::string_view name) const {
  auto it = tables_.find(normalize(name));
  return it == tables_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Table>> Database::Tables() const {
  std::vector<std::shared_ptr<::dravo::schema::Table>> out;
  out.reserve(tables_.size());
  // TablesSorted depends on this walk following the map's key order; an unordered container would
  // need a sort there.
  for (const auto& [key, t] : tables_) out.push_back(t);
  return out;
}

std::vector<std::shared_ptr<Table>> Database::TablesSorted() const {
  {
    std::shared_lock lock(cache_lock_);
    if (cached_sort_) return *cached_sort_;
  }
  // The map's keys are the normalised names, already in byte order.
  std::vector<std::shared_ptr<::dravo::schema::Table>> sorted = Tables();
  // No lock is held while the list is built, so two readers may both build it. They store equal
  // lists, as the tables do not change during reads.
  std::unique_lock lock(cache_lock_);
  cached_sort_ = sorted;
  return sorted;
}

Status Database::PostProcess(const log::Logger& lg, bool prejoin) {
  std::vector<std::string> keys;
  keys.reserve(tables_.size());
  // The keys are copied first because erasing the current entry inside a range-for over the map
  // would invalidate its iterator.
  for (const auto& [key, t] : tables_) keys.push_back(key);
  for (const std::string& key : keys) {
    // The local handle keeps a table without columns alive past its erasure, as PostProcess still
    // runs on it below.
    std::shared_ptr<::dravo::schema::Table> t = tables_.at(key);
    if (t->NumColumns() == 0) tables_.erase(key);
    DRAVO_RETURN_IF_ERROR(t->PostProcess(lg, prejoin));
  }
  clearCache();
  return Status::OK();
}

Status Database::Validate() const {
  std::set<std::string> seen;
  for (const auto& [key, t] : tables_) {
    if (Status st = t->Validate(); !st.ok()) {
      return NewError(fmt::format("failed to validate table {}: {}", Quote(t->SQLName()),
                                  textfmt::FormatValue(st)));
    }
    // The map's keys are distinct by nature; this tests the names the tables carry now, which need
    // not match the keys they were stored under.
    if (!seen.insert(normalize(t->SQLName())).second) {
      return NewError(fmt::format("duplicated name for table {}", Quote(t->SQLName())));
    }
  }
  return Status::OK();
}

Status Equals(const Database* a, const Database* b) {
  if (a == b) return Status::OK();
  if (a == nullptr) return NewError("this database is nil, but other database is non-nil");
  if (b == nullptr) return NewError("this database is non-nil, but other database is nil");
  if (a->name_ != b->name_) {
    return NewError(
        fmt::format("database names {} and {} do not match", Quote(a->name_), Quote(b->name_)));
  }
  if (a->tables_.size() != b->tables_.size()) {
    return NewError(fmt::format("this database has {} tables, other has {}", a->tables_.size(),
                                b->tables_.size()));
  }
  // With equal sizes, finding every key of a in b proves that the key sets match, so no second
  // pass over b is needed.
  for (const auto& [key, t] : a->tables_) {
    auto other = b->tables_.find(key);
    if (other == b->tables_.end()) {
      return NewError(fmt::format("table {} missing from other schema", Quote(t->SQLName())));
    }
    if (Status st = Equals(t.get(), other->second.get()); !st.ok()) {
      return NewError(fmt::format("tables with sqlName {} not equal: {}", Quote(t->SQLName()),
                                  textfmt::FormatValue(st)));
    }
  }
  return Status::OK();
}

// The qualification is required: the member function hides the free function of the same name.
Status Database::Equals(const Database* other) const { return schema::Equals(this, other); }

std::shared_ptr<Database> Database::DeepCopy() const {
  auto db = std::make_shared<Database>(name_, is_case_sensitive_);
  // Keys are copied as they stand instead of going through AddTable, so nothing is renamed or
  // logged. The copy's cached listing starts empty, since the original's would point at the
  // original's tables.
  for (const auto& [key, t] : tables_) db->tables_[key] = t->DeepCopy();
  return db;
}

void Database::SizeDump(std::optional<std::string_view> prefix) const {
  std::string_view pre = prefix.value_or("");
  auto line = [&](std::string_view field, uint64_t bytes) {
    WriteSizeLineBytes(stderr, pre, field, bytes);
  };
  std::vector<std::string> keys;
  keys.reserve(tables_.size());
  for (const auto& [key, t] : tables_) keys.push_back(key);
  uint64_t cached = 0;
  {
    std::shared_lock lock(cache_lock_);
    // Counts 8 bytes per listed handle and not the tables behind it: 3 cached tables give 24, and
    // no cached listing gives 0.
    if (cached_sort_) cached = 8 * cached_sort_->size();
  }
  line("name", memdebug::Sizeof(name_));
  line("tables", memdebug::Sizeof(keys) + 8 * tables_.size());
  line("cachedSort", cached);
}

}  // namespace dravo::schema
