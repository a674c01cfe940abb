#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "dravodb/members.h"
#include "internal/textfmt/quote.h"
#include "schema/sample/sampler.h"

namespace dravo::sample {

namespace {

using dravodb::Member;
using dravodb::MemberAs;
using dravodb::TextMember;

using primitive::A;
using primitive::Any;
using primitive::D;
using textfmt::Quote;

dravodb::Pipeline StagesOf(const A* stages) {
  dravodb::Pipeline out;
  if (stages == nullptr) return out;
  for (const Any& s : *stages) {
    if (const D* d = std::any_cast<D>(&s)) out.push_back(*d);
  }
  return out;
}

bool IsOne(const Any* v) {
  if (v == nullptr) return false;
  if (const int32_t* i = std::any_cast<int32_t>(v)) return *i == 1;
  if (const int64_t* i = std::any_cast<int64_t>(v)) return *i == 1;
  if (const double* f = std::any_cast<double>(v)) return *f == 1.0;
  return false;
}

}  // namespace

const std::set<std::string>& dbSampleBlacklist() {
  static const std::set<std::string> kBlacklist = {"admin", "config", "local", "system"};
  return kBlacklist;
}

std::string formatNamespace(std::string_view db, std::string_view collection, bool quote) {
  if (!quote) return std::string(db) + "." + std::string(collection);
  return Quote(db) + "." + Quote(collection);
}

dravodb::Pipeline getSamplingPipeline(int64_t size) {
  if (size == 0) return {};
  return {D{{"$sample", D{{"size", size}}}}};
}

Result<std::vector<NSPair>> fetchNamespaces(const CommandContext& ctx, dravodb::Session& session,
                                            dravodb::Session& primary_session,
                                            const log::Logger& lg,
                                            const strutil::Matcher& matcher) {
  std::vector<NSPair> pairs;
  if (matcher.CanEnumerateAllNamespaces()) {
    lg.Debugf(log::kDev,
              "only literal namespaces provided, skipping listDatabases and listCollections");
    for (auto& [db, collections] :
         matcher.Namespaces().value_or(std::map<std::string, std::vector<std::string>>{})) {
      pairs.push_back({db, collections});
    }
    return pairs;
  }
  std::vector<std::string> dbs;
  if (matcher.UsesWildcardDB()) {
    lg.Debugf(log::kDev, "wildcard database selector used: running listDatabases");
    auto listed = primary_session.ListDatabases(ctx());
    if (!listed.ok()) return Wrap(listed.status(), "error listing databases");
    for (const dravodb::DatabaseSpecification& spec : listed->Databases) dbs.push_back(spec.Name);
  } else {
    lg.Debugf(log::kDev, "only literal database names provided, skipping listDatabases");
    dbs = matcher.Databases();
  }
  lg.Debugf(log::kDev, "finding namespaces in databases: [{}]", fmt::join(dbs, " "));
  for (const std::string& db : dbs) {
    if (dbSampleBlacklist().count(db) != 0) {
      lg.Debugf(log::kDev, "skipping {} database", Quote(db));
      continue;
    }
    if (!matcher.HasDatabase(db)) {
      lg.Debugf(log::kDev, "exclusion database selector used for {}, skipping", Quote(db));
      continue;
    }
    if (!matcher.UsesWildcardCollection(db)) {
      lg.Debugf(log::kDev,
                "only literal collection names provided for database {}, skipping "
                "listCollections",
                Quote(db));
      pairs.push_back({db, matcher.Collections(db)});
      continue;
    }
    auto cursor = session.ListCollections(ctx(), db);
    if (!cursor.ok()) {
      return Wrap(cursor.status(), fmt::format("can't get the collection names for '{}'", db));
    }
    NSPair pair{db, {}};
    D entry;
    ContextPtr iter = ctx();
    while ((*cursor)->Next(iter, entry)) pair.Collections.push_back(TextMember(entry, "name"));
    if (Status st = (*cursor)->Err(); !st.ok()) {
      lg.Warnf(log::kDev, "collection iteration error: {}", st.ToString());
    }
    if (Status st = (*cursor)->Close(ctx()); !st.ok()) {
      lg.Warnf(log::kDev, "error closing collection iterator: {}", st.ToString());
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

Result<std::vector<NSPair>> fetchSortedNamespaces(const CommandContext& ctx,
                                                  dravodb::Session& session,
                                                  dravodb::Session& primary_session,
                                                  const log::Logger& lg,
                                                  const strutil::Matcher& matcher) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<NSPair> pairs,
                         fetchNamespaces(ctx, session, primary_session, lg, matcher));
  std::sort(pairs.begin(), pairs.end(),
            [](const NSPair& a, const NSPair& b) { return a.Database < b.Database; });
  return pairs;
}

Result<ViewMap> GetViewPipelinesInDatabase(const CommandContext& ctx, dravodb::Session& session,
                                           const std::string& db) {
  auto cursor = session.ListCollections(ctx(), db);
  if (!cursor.ok()) return Wrap(cursor.status(), "error getting db views map");
  ViewMap views;
  D entry;
  ContextPtr iter = ctx();
  while ((*cursor)->Next(iter, entry)) {
    if (TextMember(entry, "type") != "view") continue;
    NSViewPipeline v;
    if (const D* options = MemberAs<D>(entry, "options")) {
      v.Collection = TextMember(*options, "viewOn");
      v.Pipeline = StagesOf(MemberAs<A>(*options, "pipeline"));
    }
    views[formatNamespace(db, TextMember(entry, "name"), false)] = std::move(v);
  }
  (*cursor)->Close(ctx()).IgnoreError();
  // Resolve chains from the definitions as listed, so the order of resolution does not
  // matter. A chain that comes back to a view it passed (the database refuses such
  // definitions, but the listing is outside input) stops there.
  const ViewMap defined = views;
  for (auto& [key, view] : views) {
    std::string collection = view.Collection;
    dravodb::Pipeline pipeline = view.Pipeline;
    std::set<std::string> passed{key};
    for (auto it = defined.find(formatNamespace(db, collection, false));
         it != defined.end() && passed.insert(it->first).second;
         it = defined.find(formatNamespace(db, collection, false))) {
      dravodb::Pipeline inner = it->second.Pipeline;
      inner.insert(inner.end(), pipeline.begin(), pipeline.end());
      pipeline = std::move(inner);
      collection = it->second.Collection;
    }
    view = NSViewPipeline{collection, std::move(pipeline)};
  }
  return views;
}

Result<NSViewPipeline> getViewPipelineForNamespace(const CommandContext& ctx,
                                                   dravodb::Session& session, const std::string& db,
                                                   const std::string& col) {
  auto reply = session.Run(ctx(), db, D{{"explain", D{{"find", col}}}});
  if (!reply.ok()) return Wrap(reply.status(), "error getting db views map");
  if (!IsOne(Member(*reply, "ok"))) return NewError("error executing db views map");
  dravodb::Pipeline stages = StagesOf(MemberAs<A>(*reply, "stages"));
  if (stages.empty()) return NSViewPipeline{};
  // The view's stages run on the collection the database's cursor stage reads; sending
  // them to the view itself would apply them twice. Without that collection the
  // namespace is sampled as it is.
  std::string ns;
  if (const D* cursor = MemberAs<D>(stages[0], "$cursor")) {
    if (const D* planner = MemberAs<D>(*cursor, "queryPlanner")) {
      ns = TextMember(*planner, "namespace");
    }
  }
  const std::string prefix = db + ".";
  if (ns.size() <= prefix.size() || ns.compare(0, prefix.size(), prefix) != 0) {
    return NSViewPipeline{};
  }
  NSViewPipeline v;
  v.Collection = ns.substr(prefix.size());
  v.Pipeline.assign(stages.begin() + 1, stages.end());
  return v;
}

Result<std::vector<D>> getIndexes(const CommandContext& ctx, const std::string& db,
                                  const std::string& col, dravodb::Session& session) {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Cursor> cursor,
                         session.ListIndexes(ctx(), db, col));
  std::vector<D> out;
  ContextPtr iter = ctx();
  for (D index; cursor->Next(iter, index); index = D()) out.push_back(std::move(index));
  Status st = cursor->Err();
  cursor->Close(ctx()).IgnoreError();
  if (!st.ok()) return st;
  return out;
}

}  // namespace dravo::sample
