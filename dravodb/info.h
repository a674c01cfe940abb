// What one SQL connection knows of the database deployment: the server version,
// the databases and collections of the relational schema with the user's privileges
// on each, the user's cluster-wide privileges and those on the schema-source
// database, and per collection its collation, indexes and whether it is a view or
// sharded. Built once per connection after login, read-only afterwards except for
// the compatibility version.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "dravodb/session.h"
#include "internal/concurrency/context.h"
#include "internal/procutil/version.h"
#include "internal/status/status.h"

namespace dravo::dravodb {

using Privilege = uint32_t;
inline constexpr Privilege kCreateIndex = 1, kFind = 2, kInprog = 4, kInsert = 8, kKillop = 16,
                           kListCollections = 32, kUpdate = 64, kAllPrivileges = 127;
// The bit of a database action name; 0 for actions the SQL side does not use.
Privilege PrivilegeOf(std::string_view action);

struct CollectionInfo {
  std::string Name;
  Privilege Privileges = 0;
  primitive::D Collation;  // the collection's default collation document, empty when none
  std::vector<primitive::D> Indexes;
  bool IsView = false;
  bool IsSharded = false;
  // False once a complete listing of the database's collections left it out; a
  // listing that failed says nothing, so the collection counts as existing.
  bool Exists = true;
};

struct DatabaseInfo {
  std::string CaseSensitiveName;
  Privilege Privileges = 0;
  std::map<std::string, CollectionInfo> Collections;
};

struct dbPrivilegeContainer {
  Privilege databasePrivileges = 0;
  std::map<std::string, Privilege> collections;
};

// The databases of the relational schema, each with the collections its tables map.
using SchemaNames = std::map<std::string, std::set<std::string>>;

class Info {
 public:
  explicit Info(const SchemaNames& schema, bool security_enabled);

  // Privileges from a {connectionStatus: 1, showPrivileges: 1} reply. With security
  // on, a reply without exactly one authenticated user is refused: privileges come
  // only from a user the database checked.
  Status ApplyConnectionStatus(const primitive::D& reply, const std::string& sample_source);
  // Collations, views, sharding and indexes of every schema collection; failures
  // leave defaults. Returns false when a database's collections could not be listed.
  bool LoadMetadata(const ContextPtr& ctx, Session& runner, bool sharded);
  // Copies the collations, views, sharding and indexes that `from` loaded for the
  // collections both know.
  void TakeMetadata(const Info& from);
  void SetAllPrivileges(Privilege p);
  Status SetCompatibleVersion(const std::string& version);
  bool VersionAtLeast(const procutil::Version& v) const;

  bool IsAllowedCluster(Privilege p) const;
  bool IsAllowedDatabase(const std::string& db, Privilege p) const;
  bool IsAllowedCollection(const std::string& db, const std::string& col, Privilege p) const;
  bool IsAllowedSampleSource(Privilege p) const;
  bool IsVisibleDatabase(const std::string& db) const;
  bool IsVisibleCollection(const std::string& db, const std::string& col) const;
  bool IsSecurityEnabled() const { return security_; }

  std::string CompatibleVersion;
  procutil::Version CompatibleVersionArray;
  std::map<std::string, DatabaseInfo> Databases;  // by lower-cased name
  std::string GitVersion;
  Privilege ClusterPrivileges = 0;
  std::string Version;
  procutil::Version VersionArray;
  dbPrivilegeContainer sampleSourcePrivileges;

 private:
  Status loadMetadata(const ContextPtr& ctx, Session& runner, DatabaseInfo& db, bool sharded);
  bool security_;
};

}  // namespace dravo::dravodb
