// DropCollection, DropDatabase and ListDatabases, with their reply readers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation/builder.h"

namespace dravo::operation {

// A field missing from the reply keeps its default, so a count of 0 may mean either zero or not
// reported.
struct DropCollectionResult {
  int32_t NIndexesWas = 0;
  std::string Ns;
};
// Dropped is empty when the reply names no database; that alone is not an error.
struct DropDatabaseResult {
  std::string Dropped;
};
// One element of the databases array. An element that is not a document is represented by a record
// with these defaults.
struct databaseRecord {
  std::string Name;
  int64_t SizeOnDisk = 0;
  bool Empty = false;
};
// Databases keeps the order of the reply. TotalSize is read from the reply's own field and is not
// summed from the records.
struct ListDatabasesResult {
  std::vector<databaseRecord> Databases;
  int64_t TotalSize = 0;
};

// Each reader leaves what it read in *out; a wrong-typed field stays empty and
// its error is kept (the last one made is returned) while reading goes on.
Status buildDropCollectionResult(bsoncore::Document reply, DropCollectionResult* out);
Status buildDropDatabaseResult(bsoncore::Document reply, DropDatabaseResult* out);
Status buildListDatabasesResult(bsoncore::Document reply, ListDatabasesResult* out);

// Set the collection, database and deployment, call Execute, then read Result.
class DropCollection : public Builder<DropCollection> {
 public:
  DropCollection& Collection(std::string c) {
    collection_ = std::move(c);
    return *this;
  }
  DropCollection& WriteConcern(std::shared_ptr<const writeconcern::WriteConcern> wc) {
    write_concern_ = std::move(wc);
    return *this;
  }
  Status Execute(const ContextPtr& ctx);
  // A reference into the builder: the next reply overwrites it, so copy it to keep it longer.
  const DropCollectionResult& Result() const { return result_; }

 private:
  std::string collection_;
  std::shared_ptr<const writeconcern::WriteConcern> write_concern_;
  DropCollectionResult result_;
};

// Takes the name of the database to drop from the shared Database setter.
class DropDatabase : public Builder<DropDatabase> {
 public:
  DropDatabase& WriteConcern(std::shared_ptr<const writeconcern::WriteConcern> wc) {
    write_concern_ = std::move(wc);
    return *this;
  }
  Status Execute(const ContextPtr& ctx);
  // Refilled when a reply is read; a run that ends before that leaves the previous values, so
  // check Execute's status first.
  const DropDatabaseResult& Result() const { return result_; }

 private:
  std::shared_ptr<const writeconcern::WriteConcern> write_concern_;
  DropDatabaseResult result_;
};

// Lists databases as a read, with an optional filter and flags.
class ListDatabases : public Builder<ListDatabases> {
 public:
  explicit ListDatabases(std::optional<bsoncore::Document> filter = std::nullopt)
      : filter_(filter) {}
  // Stores a view, so the caller keeps the filter's bytes alive until Execute returns.
  ListDatabases& Filter(bsoncore::Document f) {
    filter_ = f;
    return *this;
  }
  ListDatabases& NameOnly(bool v) {
    name_only_ = v;
    return *this;
  }
  ListDatabases& AuthorizedDatabases(bool v) {
    authorized_ = v;
    return *this;
  }
  ListDatabases& ReadPreference(std::shared_ptr<const readpref::ReadPref> rp) {
    read_pref_ = std::move(rp);
    return *this;
  }
  ListDatabases& Retry(driver::RetryMode m) {
    retry_ = m;
    return *this;
  }
  Status Execute(const ContextPtr& ctx);
  const ListDatabasesResult& Result() const { return result_; }
  Status command(Buffer& dst, const description::SelectedServer& desc) const;

 private:
  std::optional<bsoncore::Document> filter_;
  // Unset means the server's default applies, which differs from sending false.
  std::optional<bool> authorized_;
  std::optional<bool> name_only_;
  std::shared_ptr<const readpref::ReadPref> read_pref_;
  std::optional<driver::RetryMode> retry_;
  ListDatabasesResult result_;
};

}  // namespace dravo::operation
