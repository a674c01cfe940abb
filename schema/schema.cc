/*
 * Holds the databases of a schema and offers lookup, change, comparison, copying and export over
 * them. Entries live in databases_ under a key made by normalize, so the case setting given at
 * construction decides which names collide. DatabasesSorted builds the name-ordered list on demand
 * and keeps it in a cache, which AddDatabase and DropDatabase clear after a change. cache_lock_
 * guards that cache alone, so callers must keep changes to databases_ apart from concurrent reads.
 */
#include "schema/schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "internal/memdebug/memdebug.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "schema/size_dump.h"

namespace dravo::schema {

using textfmt::Quote;

// Lookups and inserts by name must go through this, or they can miss an existing entry. Without
// case sensitivity, Shop and shop share one key.
std::string Schema::normalize(std::string_view name) const {
  return strutil::MaybeToLower(name, is_case_sensitive_);
}

// Has to follow a change to databases_, or DatabasesSorted would go on returning the old list. It
// takes the lock exclusively, so the caller must not already hold cache_lock_.
void Schema::clearCache() {
  std::unique_lock lock(cache_lock_);
  cached_sorted_databases_.reset();
}

// Stops at the first name that collides and returns that error, not a partly filled schema.
Result<std::shared_ptr<Schema>> New(std::vector<std::shared_ptr<Database>> databases,
                                    bool is_case_sensitive) {
  auto s = std::make_shared<Schema>(is_case_sensitive);
  for (std::shared_ptr<Database>& db : databases)
    DRAVO_RETURN_IF_ERROR(s->AddDatabase(std::move(db)));
  return s;
}

Result<std::shared_ptr<Schema>> NewFromSORBEL(const log::Logger& lg, const sorbel::Schema& s,
                                              bool is_case_sensitive) {
  std::vector<std::shared_ptr<Database>> databases;
  databases.reserve(s.Databases.size());
  for (const sorbel::Database& db : s.Databases) {
    Result<std::shared_ptr<Database>> made = NewDatabaseFromSORBEL(lg, db, is_case_sensitive);
    if (!made.ok()) {
      return NewError(fmt::format("unable to create database \"{}\" from sorbel: {}", db.Name,
                                  textfmt::FormatValue(made.status())));
    }
    databases.push_back(*std::move(made));
  }
  return New(std::move(databases), is_case_sensitive);
}

Status Schema::AddDatabase(std::shared_ptr<::dravo::schema::Database> db) {
  // Inside Schema, Database means this lookup method and hides the class, which is why the type is
  // spelled with its full namespace.
  if (Database(db->Name()) != nullptr) {
    return NewError(fmt::format("database {} already exists in schema", Quote(db->Name())));
  }
  // std::move is only a cast, so db is still set when Name() is read for the key; the pointer
  // changes hands in the assignment after that.
  databases_[normalize(db->Name())] = std::move(db);
  clearCache();
  return Status::OK();
}

Status Schema::DropDatabase(std::string_view name) {
  auto it = databases_.find(normalize(name));
  if (it == databases_.end()) {
    return NewError(fmt::format("database '{}' cannot be dropped as it does not exist", name));
  }
  databases_.erase(it);
  clearCache();
  return Status::OK();
}

std::shared_ptr<Database> Schema::Database(std::string_view name) const {
  auto it = databases_.find(normalize(name));
  return it == databases_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Database>> Schema::Databases() const {
  std::vector<std::shared_ptr<::dravo::schema::Database>> out;
  out.reserve(databases_.size());
  for (const auto& [key, db] : databases_) out.push_back(db);
  return out;
}

std::vector<std::shared_ptr<Database>> Schema::DatabasesSorted() const {
  {
    std::shared_lock lock(cache_lock_);
    // The caller's copy is made before the shared lock is released.
    if (cached_sorted_databases_) return *cached_sorted_databases_;
  }
  // By the names as stored, not the keys: with case folding, B sorts before a.
  std::vector<std::shared_ptr<::dravo::schema::Database>> sorted = Databases();
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  // A shared lock cannot be upgraded, so the first one ended with its block. Two threads may both
  // find the cache empty and sort; the later store then replaces the earlier.
  std::unique_lock lock(cache_lock_);
  cached_sorted_databases_ = sorted;
  return sorted;
}

// Walks sorted lists at each level, so the output order does not depend on insertion. Indexes,
// comments and nullability are not copied.
sorbel::Schema Schema::ToSORBEL() const {
  sorbel::Schema out;
  for (const std::shared_ptr<::dravo::schema::Database>& db : DatabasesSorted()) {
    sorbel::Database& d = out.Databases.emplace_back();
    d.Name = db->Name();
    for (const std::shared_ptr<Table>& t : db->TablesSorted()) {
      sorbel::Table& table = d.Tables.emplace_back();
      table.SQLName = t->SQLName();
      table.DravoName = t->DravoName();
      table.Pipeline = t->Pipeline();
      for (const std::shared_ptr<Column>& c : t->ColumnsSorted()) {
        table.Columns.push_back(
            sorbel::Column{c->DravoName(), c->DravoType(), c->SQLName(), c->SQLType()});
      }
    }
  }
  return out;
}

Status Schema::Validate() const {
  for (const auto& [key, db] : databases_) {
    if (Status st = db->Validate(); !st.ok()) {
      return NewError(fmt::format("failed to validate database {}: {}", Quote(db->Name()),
                                  textfmt::FormatValue(st)));
    }
  }
  return Status::OK();
}

// The first test also covers two null pointers. The case setting is not compared.
Status Equals(const Schema* a, const Schema* b) {
  if (a == b) return Status::OK();
  if (a == nullptr) return NewError("this schema is nil, but other schema is non-nil");
  if (b == nullptr) return NewError("this schema is non-nil, but other schema is nil");
  if (a->databases_.size() != b->databases_.size()) {
    return NewError(fmt::format("this schema has {} databases, other has {}", a->databases_.size(),
                                b->databases_.size()));
  }
  // Keys are unique and the counts match, so finding each key of a in b proves that b has no extra
  // ones.
  for (const auto& [key, db] : a->databases_) {
    auto other = b->databases_.find(key);
    if (other == b->databases_.end()) {
      return NewError(fmt::format("database {} missing from other schema", Quote(db->Name())));
    }
    if (Status st = Equals(db.get(), other->second.get()); !st.ok()) {
      return NewError(fmt::format("database with name {} not equal: {}", Quote(db->Name()),
                                  textfmt::FormatValue(st)));
    }
  }
  return Status::OK();
}

Status Schema::Equals(const Schema* other) const { return schema::Equals(this, other); }

std::shared_ptr<Schema> Schema::DeepCopy() const {
  auto s = std::make_shared<Schema>(is_case_sensitive_);
  // Keys are reused as they are because the copy has the same case setting. Its cache starts
  // empty.
  for (const auto& [key, db] : databases_) s->databases_[key] = db->DeepCopy();
  return s;
}

void Schema::SizeDump(std::optional<std::string_view> prefix) const {
  std::vector<std::string> keys;
  keys.reserve(databases_.size());
  for (const auto& [key, db] : databases_) keys.push_back(key);
  // Counts the keys plus 8 bytes per entry, so 3 databases add 24; the contents of the databases
  // are left out.
  uint64_t bytes = memdebug::Sizeof(keys) + 8 * databases_.size();
  WriteSizeLineBytes(stderr, prefix.value_or(""), "databases", bytes);
}

}  // namespace dravo::schema
