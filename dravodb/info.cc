#include "dravodb/info.h"

#include <fmt/format.h>

#include <algorithm>

#include "dravodb/members.h"

namespace dravo::dravodb {

namespace {

using primitive::A;
using primitive::D;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool Holds(Privilege have, Privilege want) { return (have & want) == want; }

const char* const kSampleCollections[] = {"dravosqld.lock", "dravosqld.schemas",
                                          "dravosqld.versions"};

}  // namespace

Privilege PrivilegeOf(std::string_view action) {
  static const std::map<std::string_view, Privilege> kMap = {{"createIndex", kCreateIndex},
                                                             {"find", kFind},
                                                             {"inprog", kInprog},
                                                             {"insert", kInsert},
                                                             {"killop", kKillop},
                                                             {"listCollections", kListCollections},
                                                             {"update", kUpdate}};
  auto it = kMap.find(action);
  return it == kMap.end() ? 0 : it->second;
}

Info::Info(const SchemaNames& schema, bool security_enabled) : security_(security_enabled) {
  for (const auto& [name, collections] : schema) {
    DatabaseInfo& db = Databases[Lower(name)];
    db.CaseSensitiveName = name;
    for (const std::string& c : collections) db.Collections[c].Name = c;
  }
}

void Info::TakeMetadata(const Info& from) {
  for (auto& [name, db] : Databases) {
    auto src = from.Databases.find(name);
    if (src == from.Databases.end()) continue;
    for (auto& [cname, c] : db.Collections) {
      auto sc = src->second.Collections.find(cname);
      if (sc == src->second.Collections.end()) continue;
      c.Collation = sc->second.Collation;
      c.Indexes = sc->second.Indexes;
      c.IsView = sc->second.IsView;
      c.IsSharded = sc->second.IsSharded;
      c.Exists = sc->second.Exists;
    }
  }
}

void Info::SetAllPrivileges(Privilege p) {
  for (auto& [_, db] : Databases) {
    db.Privileges = p;
    for (auto& [__, c] : db.Collections) c.Privileges = p;
  }
}

Status Info::ApplyConnectionStatus(const D& reply, const std::string& sample_source) {
  const D* auth = MemberAs<D>(reply, "authInfo");
  const A* users = auth ? MemberAs<A>(*auth, "authenticatedUsers") : nullptr;
  size_t n = users ? users->size() : 0;
  if (security_ && n != 1) {
    return NewError(fmt::format("expected one authenticated user, the database reports {}", n));
  }
  // Without security every privilege is given; the database's grants only add to it.
  if (!security_ && n == 0) SetAllPrivileges(kAllPrivileges);
  std::string source = Lower(sample_source);
  sampleSourcePrivileges = {};
  for (const char* c : kSampleCollections) sampleSourcePrivileges.collections[c] = 0;
  const A* privs = auth ? MemberAs<A>(*auth, "authenticatedUserPrivileges") : nullptr;
  if (privs == nullptr) return Status::OK();
  for (const auto& any : *privs) {
    const D* priv = std::any_cast<D>(&any);
    const D* res = priv ? MemberAs<D>(*priv, "resource") : nullptr;
    if (res == nullptr) continue;
    Privilege bits = 0;
    if (const A* actions = MemberAs<A>(*priv, "actions")) {
      for (const auto& a : *actions) {
        if (const auto* s = std::any_cast<std::string>(&a)) bits |= PrivilegeOf(*s);
      }
    }
    std::string dbname = Lower(TextMember(*res, "db"));
    std::string col = TextMember(*res, "collection");
    if (dbname.empty() && !col.empty()) {
      for (auto& [_, db] : Databases) {
        auto it = db.Collections.find(col);
        if (it == db.Collections.end()) continue;
        it->second.Privileges |= bits;
        db.Privileges |= kFind;
      }
      sampleSourcePrivileges.collections[col] |= bits;
    } else if (dbname.empty()) {
      for (auto& [_, db] : Databases) {
        db.Privileges |= bits;
        for (auto& [__, c] : db.Collections) c.Privileges |= bits;
      }
      sampleSourcePrivileges.databasePrivileges |= bits;
      ClusterPrivileges |= bits;
    } else if (dbname == source) {
      if (col.empty()) {
        sampleSourcePrivileges.databasePrivileges |= bits;
      } else {
        sampleSourcePrivileges.collections[col] |= bits;
      }
    } else if (auto it = Databases.find(dbname); it != Databases.end()) {
      DatabaseInfo& db = it->second;
      if (!col.empty()) {
        if (auto c = db.Collections.find(col); c != db.Collections.end()) {
          c->second.Privileges |= bits;
          db.Privileges |= kFind;
        }
      } else {
        db.Privileges |= bits;
        for (auto& [__, c] : db.Collections) c.Privileges |= bits;
      }
    }
  }
  return Status::OK();
}

bool Info::LoadMetadata(const ContextPtr& ctx, Session& runner, bool sharded) {
  bool complete = true;
  for (auto& [_, db] : Databases) {
    complete = loadMetadata(ctx, runner, db, sharded).ok() && complete;
    for (auto& [name, c] : db.Collections) {
      if (c.IsView) continue;
      auto cur = runner.ListIndexes(ctx, db.CaseSensitiveName, name);
      if (!cur.ok()) continue;
      D doc;
      std::vector<D> indexes;
      while ((*cur)->Next(ctx, doc)) indexes.push_back(std::move(doc));
      c.Indexes = std::move(indexes);
      (*cur)->Close(ctx).IgnoreError();
    }
  }
  return complete;
}

Status Info::loadMetadata(const ContextPtr& ctx, Session& runner, DatabaseInfo& db, bool sharded) {
  auto cur = runner.ListCollections(ctx, db.CaseSensitiveName);
  if (!cur.ok()) {
    return NewError(fmt::format("failed to run listCollections on database '{}': {}",
                                db.CaseSensitiveName, cur.status().ToString()));
  }
  std::map<std::string, std::string> viewOn;
  std::set<std::string> listed;
  D entry;
  while ((*cur)->Next(ctx, entry)) {
    auto it = db.Collections.find(TextMember(entry, "name"));
    if (it == db.Collections.end()) continue;
    listed.insert(it->first);
    const D* options = MemberAs<D>(entry, "options");
    if (const D* coll = options ? MemberAs<D>(*options, "collation") : nullptr) {
      it->second.Collation = *coll;
    }
    if (TextMember(entry, "type") == "view") {
      it->second.IsView = true;
      viewOn[it->first] = options ? TextMember(*options, "viewOn") : std::string();
    }
  }
  if (sharded) {
    std::map<std::string, bool> tested;
    for (auto& [name, c] : db.Collections) {
      std::string target = name;
      // Views that name each other in a cycle end at the first view seen twice.
      std::set<std::string> seen;
      while (viewOn.count(target) && seen.insert(target).second) target = viewOn[target];
      if (c.IsView) viewOn[name] = target;
      if (auto t = tested.find(target); t != tested.end()) {
        c.IsSharded = t->second;
        continue;
      }
      auto stats = runner.Run(ctx, db.CaseSensitiveName, D{{"collStats", target}});
      if (!stats.ok()) continue;
      const bool* s = MemberAs<bool>(*stats, "sharded");
      c.IsSharded = tested[target] = s != nullptr && *s;
    }
  }
  Status iter = (*cur)->Err();
  DRAVO_RETURN_IF_ERROR((*cur)->Close(ctx));
  DRAVO_RETURN_IF_ERROR(iter);
  for (auto& [name, c] : db.Collections) c.Exists = listed.count(name) != 0;
  return Status::OK();
}

Status Info::SetCompatibleVersion(const std::string& version) {
  if (version.empty()) {
    CompatibleVersion.clear();
    CompatibleVersionArray.clear();
    return Status::OK();
  }
  DRAVO_ASSIGN_OR_RETURN(procutil::Version v, procutil::VersionToSlice(version));
  CompatibleVersion = version;
  CompatibleVersionArray = std::move(v);
  return Status::OK();
}

bool Info::VersionAtLeast(const procutil::Version& v) const {
  return procutil::VersionAtLeast(
      CompatibleVersionArray.empty() ? VersionArray : CompatibleVersionArray, v);
}

bool Info::IsAllowedCluster(Privilege p) const { return Holds(ClusterPrivileges, p); }

bool Info::IsAllowedDatabase(const std::string& db, Privilege p) const {
  auto it = Databases.find(Lower(db));
  return it != Databases.end() && Holds(it->second.Privileges, p);
}

bool Info::IsAllowedCollection(const std::string& db, const std::string& col, Privilege p) const {
  auto it = Databases.find(Lower(db));
  if (it == Databases.end()) return false;
  auto c = it->second.Collections.find(col);
  return c != it->second.Collections.end() && Holds(c->second.Privileges, p);
}

bool Info::IsAllowedSampleSource(Privilege p) const {
  if (Holds(sampleSourcePrivileges.databasePrivileges, p)) return true;
  for (const char* c : kSampleCollections) {
    auto it = sampleSourcePrivileges.collections.find(c);
    if (it == sampleSourcePrivileges.collections.end() || !Holds(it->second, p)) return false;
  }
  return true;
}

bool Info::IsVisibleDatabase(const std::string& db) const {
  auto it = Databases.find(Lower(db));
  return it != Databases.end() && (it->second.Privileges & (kFind | kListCollections)) != 0;
}

bool Info::IsVisibleCollection(const std::string& db, const std::string& col) const {
  return IsAllowedDatabase(db, kListCollections) || IsAllowedCollection(db, col, kFind);
}

}  // namespace dravo::dravodb
