// Database sessions as the schema side uses them: the administrative sessions that
// sampling and stored schemas open, the commands they run and the cursors over their
// results. The session provider implements AdminSessionSource; tests use an in-memory
// deployment (dravodb/dravodbtest).
//
// A session and its cursors belong to the one task that opened them. A source may be
// asked for sessions by any number of tasks at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/concurrency/context.h"
#include "internal/procutil/version.h"
#include "internal/status/status.h"

namespace dravo::dravodb {

using Pipeline = std::vector<primitive::D>;

// An iterator over the documents of a database cursor.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Ends the cursor on the server; returns the close error, if any.
  virtual Status Close(const ContextPtr& ctx) = 0;
  // The error that ended the iteration, if any.
  virtual Status Err() const = 0;
  // Decodes the next document into `doc` and returns true; false at the end or on an
  // error (then Err() tells it).
  virtual bool Next(const ContextPtr& ctx, primitive::D& doc) = 0;
};

struct DatabaseSpecification {
  std::string Name;
  int64_t SizeOnDisk = 0;
  bool Empty = false;
};

struct ListDatabasesResult {
  std::vector<DatabaseSpecification> Databases;
  int64_t TotalSize = 0;
};

struct VersionInfo {
  std::string Version;
  std::string GitVersion;
  procutil::Version VersionArray;
};

// One database session. Every command takes the context it runs under; a context
// that ends makes the command in flight fail.
class Session {
 public:
  virtual ~Session() = default;
  // {listDatabases: 1} on "admin"; only on a session whose read preference is primary.
  virtual Result<ListDatabasesResult> ListDatabases(const ContextPtr& ctx) = 0;
  // {listCollections: 1, cursor: {}} on the database.
  virtual Result<std::unique_ptr<Cursor>> ListCollections(const ContextPtr& ctx,
                                                          const std::string& db) = 0;
  // {listIndexes: collection, cursor: {}} on the database.
  virtual Result<std::unique_ptr<Cursor>> ListIndexes(const ContextPtr& ctx, const std::string& db,
                                                      const std::string& collection) = 0;
  // The aggregate command with allowDiskUse, a time limit from the context's deadline.
  virtual Result<std::unique_ptr<Cursor>> Aggregate(const ContextPtr& ctx, const std::string& db,
                                                    const std::string& collection,
                                                    const Pipeline& pipeline) = 0;
  // {buildInfo: 1} on "admin".
  virtual Result<VersionInfo> Version(const ContextPtr& ctx) = 0;
  // Any command on the database; the reply document.
  virtual Result<primitive::D> Run(const ContextPtr& ctx, const std::string& db,
                                   const primitive::D& command) = 0;
  // Writes, each with write concern majority.
  virtual Status Insert(const ContextPtr& ctx, const std::string& db, const std::string& collection,
                        const std::vector<primitive::D>& docs) = 0;
  virtual Status Upsert(const ContextPtr& ctx, const std::string& db, const std::string& collection,
                        const primitive::D& filter, const primitive::D& replacement) = 0;
  // Removes every document matching the filter.
  virtual Status Delete(const ContextPtr& ctx, const std::string& db, const std::string& collection,
                        const primitive::D& filter) = 0;
  // Never fails.
  virtual void Close() = 0;
};

// What sampling and stored schemas need of the session provider: administrative
// sessions, each opened with a ping that must be answered within the connect time-out.
class AdminSessionSource {
 public:
  virtual ~AdminSessionSource() = default;
  // With the provider's configured read preference.
  virtual Result<std::unique_ptr<Session>> AuthenticatedAdminSession() = 0;
  // With read preference primary.
  virtual Result<std::unique_ptr<Session>> AuthenticatedAdminSessionPrimary() = 0;
};

}  // namespace dravo::dravodb
