// What the catalog build needs to know of the cluster for one connection's user: the
// user's privileges by database and collection, and each collection's collation,
// indexes, view and sharded flags. The database session provider fills it after
// authentication; until it exists, tests and tools fill it by hand.
// Thread-safety: a plain record; const access is safe from any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::catalog {

// A bit set of database actions.
using Privilege = uint64_t;
inline constexpr Privilege kFindPrivilege = 2;
inline constexpr Privilege kListCollectionsPrivilege = 32;
// Either of these makes a database or collection visible.
inline constexpr Privilege kVisibilityPrivileges = kFindPrivilege | kListCollectionsPrivilege;

// A collection's collation as the database describes it; absent settings read as
// empty, false or 0.
struct CollectionCollation {
  std::string Locale;
  bool CaseLevel = false;
  std::string CaseFirst;
  int64_t Strength = 0;
  bool NumericOrdering = false;
  std::string Alternate;
  std::string MaxVariable;
  bool Normalization = false;
  bool Backwards = false;
};

// One index of a collection: its key fields in key order (the key values are not
// read) and its flags.
struct CollectionIndex {
  std::vector<std::string> Key;
  bool Unique = false;
  std::string Name;
};

struct CollectionInfo {
  std::optional<CollectionCollation> Collation;
  std::vector<CollectionIndex> Indexes;  // in the order the database listed them
  bool IsView = false;
  bool IsSharded = false;
  // False when the database does not have the collection; its tables are left out.
  bool Exists = true;
  Privilege Privileges = 0;  // what the user may do on this collection
};

struct DatabaseInfo {
  Privilege Privileges = 0;
  std::map<std::string, CollectionInfo, std::less<>> Collections;  // by exact name
};

struct Info {
  std::map<std::string, DatabaseInfo, std::less<>> Databases;  // by lower-cased name

  // The entry of the database, found by its lower-cased name, or nullptr.
  const DatabaseInfo* FindDatabase(std::string_view name) const;
  // True iff the user may find in or list the collections of the database.
  bool IsVisibleDatabase(std::string_view name) const;
  // True iff the user may list the database's collections or find in this one.
  bool IsVisibleCollection(std::string_view database, std::string_view collection) const;
  bool IsAllowedDatabase(std::string_view name, Privilege privileges) const;
  bool IsAllowedCollection(std::string_view database, std::string_view collection,
                           Privilege privileges) const;
};

}  // namespace dravo::catalog
