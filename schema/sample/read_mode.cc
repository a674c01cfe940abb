/*
 * Builds a relational schema by reading documents: it opens two admin sessions, lists the
 * namespaces that the patterns select, samples them one after another and maps what it finds to
 * tables. Databases that end up with at least one table form the result. One table counter serves
 * the whole run: it is handed on by reference to the sampling and mapping of each namespace and
 * compared with the global limit before the next collection. A namespace that fails is logged and
 * left out, while an ended caller context or a failed listing of namespaces ends the run.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "internal/bsonutil/bsonutil.h"
#include "internal/textfmt/quote.h"
#include "schema/dravo/schema.h"
#include "schema/mapping/mapping.h"
#include "schema/sample/sampler.h"

namespace dravo::sample {

namespace {

using primitive::D;
using textfmt::Quote;

// Closes a session on every way out of a run.
struct SessionCloser {
  // Not owned. The closer must be declared after the unique_ptr that owns the session, so that it
  // is destroyed first, while the session still exists.
  dravodb::Session* session;
  ~SessionCloser() {
    if (session != nullptr) session->Close();
  }
};

}  // namespace

// The component name is padded to ten columns, so the prefix reads "SCHEMA", four spaces of
// padding, one more space and "[sampler]".
Sampler NewSampler(std::shared_ptr<Config> cfg, const log::Logger& lg,
                   std::shared_ptr<dravodb::AdminSessionSource> sp) {
  return Sampler(std::move(cfg),
                 log::NewComponentLogger(fmt::format("{:<10} [sampler]", "SCHEMA"), lg),
                 std::move(sp));
}

// Every call starts a new time-out, so the limit holds for one command and not for the run. Only
// the context is kept from the returned pair; the child ends by its time-out or together with ctx.
ContextPtr Sampler::commandContext(const ContextPtr& ctx) const {
  return WithTimeout(ctx, command_timeout_).first;
}

Result<std::shared_ptr<schema::Schema>> Sampler::Sample(const ContextPtr& ctx) const {
  if (cfg_->WriteMode()) return writeModeSample(ctx);
  return readModeSample(ctx);
}

Result<std::shared_ptr<schema::Schema>> Sampler::readModeSample(const ContextPtr& ctx) const {
  const log::Logger& lg = *lg_;
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> session,
                         sp_->AuthenticatedAdminSession());
  SessionCloser close_session{session.get()};
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<dravodb::Session> primary_session,
                         sp_->AuthenticatedAdminSessionPrimary());
  SessionCloser close_primary{primary_session.get()};
  // A malformed pattern is found only after both sessions are open; the closers above close them
  // on this return.
  auto matcher = strutil::NewMatcher(cfg_->Namespaces());
  if (!matcher.ok()) return Wrap(matcher.status(), "invalid specification");
  lg.Infof(log::kAlways, "sampling DravoDB for schema...");
  // Captures ctx by reference, so it must not outlive this call. The helpers call it once per
  // command to get a fresh deadline.
  const CommandContext cmd = [this, &ctx] { return commandContext(ctx); };
  DRAVO_ASSIGN_OR_RETURN(std::vector<NSPair> fetched,
                         fetchSortedNamespaces(cmd, *session, *primary_session, lg, **matcher));
  const std::string uuid_encoding = cfg_->UUIDSubtype3Encoding();
  const std::string source = cfg_->Source();
  // The stored-schema collections of the schema-source database, so that the server
  // never serves its own stored schemas as tables.
  const std::set<std::string> ns_blacklist = {
      formatNamespace(source, "dravosqld.schemas", true),
      formatNamespace(source, "dravosqld.versions", true),
      formatNamespace(source, "dravosqld.lock", true),
      formatNamespace(source, "schemas", true),
      formatNamespace(source, "names", true),
  };
  int64_t current_num_tables = 0;
  std::map<std::string, std::vector<std::string>> sampled;
  int64_t sampled_count = 0;
  std::vector<std::shared_ptr<schema::Database>> sampled_databases;

  for (const NSPair& pair : fetched) {
    const std::string& d = pair.Database;
    if (dbSampleBlacklist().count(d) != 0) {
      lg.Debugf(log::kDev, "skipping {} database", Quote(d));
      continue;
    }
    auto db = schema::NewDatabase(lg, d, {}, false);
    std::vector<std::string> collections = pair.Collections;
    // Longer names come first and equal lengths go alphabetically: orders, empty, ab, bb, a. The
    // order also decides which collections are still mapped when the table limit is reached.
    std::sort(collections.begin(), collections.end(), [](const auto& a, const auto& b) {
      if (a.size() != b.size()) return a.size() > b.size();
      return a < b;
    });
    ViewMap views;
    bool per_namespace = false;
    // A failed listing of views does not end the run. The flag makes sampleNamespace ask about
    // each namespace separately instead.
    if (auto v = GetViewPipelinesInDatabase(cmd, *session, d); v.ok()) {
      views = std::move(*v);
    } else {
      lg.Debugf(log::kDev, "unable to get view pipeline for database {}: {}", Quote(d),
                v.status().ToString());
      per_namespace = true;
    }
    for (const std::string& c : collections) {
      // This leaves only the loop over the current database. A later database stops at its first
      // collection in the same way, since the counter spans the run.
      if (current_num_tables >= cfg_->MaxNumGlobalTables()) {
        lg.Infof(log::kAlways, "max num global tables ({}) reached: not mapping any more tables",
                 cfg_->MaxNumGlobalTables());
        break;
      }
      const std::string q = formatNamespace(d, c, true);
      const std::string u = formatNamespace(d, c, false);
      // The set holds quoted names, so it has to be searched with q; the matcher below takes the
      // plain form u.
      if (ns_blacklist.count(q) != 0) {
        lg.Debugf(log::kDev, "skipping sample source namespace {}", q);
        continue;
      }
      if (c.rfind("system.", 0) == 0) {
        lg.Debugf(log::kDev, "skipping system collection {}", q);
        continue;
      }
      if (!(*matcher)->Has(u)) continue;
      // The caller gave up: the run ends, whatever it has mapped so far.
      DRAVO_RETURN_IF_ERROR(ctx->Err());
      if (sampled.count(d) == 0) lg.Debugf(log::kDev, "mapping schema for database {}", Quote(d));
      lg.Debugf(log::kDev, "mapping schema for namespace {}", q);
      Result<bool> mapped = sampleNamespace(ctx, *session, d, c, views, per_namespace,
                                            uuid_encoding, db, current_num_tables);
      if (!mapped.ok()) {
        // This looks at the caller's context and not at the error. A command that passed its own
        // deadline leaves ctx without an error and costs one namespace, while a cancelled caller
        // ends the run.
        if (!ctx->Err().ok()) return mapped.status();
        // One namespace that cannot be sampled (a failing view, a document nested
        // deeper than the readers allow, a command past its deadline) costs only itself.
        lg.Warnf(log::kAlways, "skipping namespace {}: {}", q, mapped.status().ToString());
        continue;
      }
      // False stands for a namespace without documents, which is neither an error nor part of the
      // summary.
      if (!*mapped) continue;
      sampled[d].push_back(c);
      lg.Debugf(log::kDev, "finished mapping schema for namespace {}", q);
      ++sampled_count;
    }
    if (!db->Tables().empty()) sampled_databases.push_back(db);
  }

  // A run that maps nothing still succeeds and returns a schema without databases.
  if (sampled_count == 0) {
    lg.Infof(log::kAlways, "no namespaces were sampled");
  } else {
    std::vector<std::string> parts;
    for (const auto& [d, cols] : sampled) {
      std::vector<std::string> quoted;
      for (const std::string& c : cols) quoted.push_back(Quote(c));
      parts.push_back(fmt::format("{} ({}): [{}]", Quote(d), cols.size(), fmt::join(quoted, ", ")));
    }
    lg.Infof(log::kAlways, "mapped schema for {} {}: {}", sampled_count,
             sampled_count == 1 ? "namespace" : "namespaces", fmt::join(parts, "; "));
  }
  return schema::New(std::move(sampled_databases), false);
}

// Reads the sample, infers a collection schema from it, adds the indexes and only then maps to
// tables. Everything before the mapping leaves db untouched, so the earlier error returns need no
// clean-up there.
Result<bool> Sampler::sampleNamespace(const ContextPtr& ctx, dravodb::Session& session,
                                      const std::string& d, const std::string& c,
                                      const ViewMap& views, bool per_namespace,
                                      const std::string& uuid_subtype3_encoding,
                                      const std::shared_ptr<schema::Database>& db,
                                      int64_t& current_num_tables) const {
  const log::Logger& lg = *lg_;
  const CommandContext cmd = [this, &ctx] { return commandContext(ctx); };
  const std::string q = formatNamespace(d, c, true);
  const std::string u = formatNamespace(d, c, false);
  dravodb::Pipeline pipeline = getSamplingPipeline(cfg_->Size());
  std::string target = c;
  if (cfg_->OptimizeViewSampling()) {
    NSViewPipeline view;
    if (per_namespace) {
      // On failure view stays empty, and the namespace is sampled under its own name like a plain
      // collection.
      auto v = getViewPipelineForNamespace(cmd, session, d, c);
      if (v.ok()) {
        view = std::move(*v);
      } else {
        lg.Debugf(log::kDev, "unable to get view pipeline for namespace {}: {}", q,
                  v.status().ToString());
      }
    } else if (auto it = views.find(u); it != views.end()) {
      view = it->second;
    }
    if (!view.Pipeline.empty() && !view.Collection.empty()) {
      // Sampling before the view's stages is a fair substitute only if they keep the number of
      // documents. With size 1000, a $project still yields 1000 rows, whereas a $match might leave
      // none of the sampled documents and an $unwind might multiply them.
      if (!bsonutil::ContainsCardinalityAlteringStages(view.Pipeline)) {
        lg.Debugf(log::kDev, "prepending $sample for view {}", q);
        pipeline.insert(pipeline.end(), view.Pipeline.begin(), view.Pipeline.end());
        target = view.Collection;
      } else {
        lg.Debugf(log::kDev,
                  "view pipeline for {} contains cardinality altering skipping $sample "
                  "optimization",
                  q);
      }
    }
  }
  auto cursor = session.Aggregate(cmd(), d, target, pipeline);
  // The sample is at most one stage, so a longer pipeline means that view stages were appended.
  // The second try reads the view itself under its own name, with the sample alone.
  if (!cursor.ok() && pipeline.size() > 1) {
    lg.Debugf(log::kDev, "using vanilla $sample for view {}", q);
    cursor = session.Aggregate(cmd(), d, c, getSamplingPipeline(cfg_->Size()));
  }
  if (!cursor.ok()) return Wrap(cursor.status(), "error sampling collection");
  std::unique_ptr<dravodb::Cursor> docs = std::move(*cursor);
  // A failed close is only logged, because the outcome of the sampling is already settled by then.
  // It takes its own deadline, as the last read may have used up the previous one.
  auto close = [&] {
    if (Status st = docs->Close(cmd()); !st.ok()) {
      lg.Warnf(log::kDev, "error closing iterator: {}", st.ToString());
    }
  };

  auto collection_schema = schemadravo::NewCollectionSchema();
  auto tracker =
      schemadravo::NewSchemaFieldTracker(cfg_->MaxNumFieldsPerCollection(), 0, lg_, target);
  int64_t count = 0;
  D doc;
  while (docs->Next(cmd(), doc)) {
    if (Status st = collection_schema->IncludeSample(doc, *tracker); !st.ok()) {
      close();
      return Wrap(st, "error including sample");
    }
    ++count;
  }
  // Next also returns false when the cursor fails, so this has to come before the count check;
  // otherwise a cursor that broke on the first document would pass for an empty namespace.
  if (Status st = docs->Err(); !st.ok()) {
    close();
    return Wrap(st, "error iterating sample");
  }
  if (count == 0) {
    lg.Debugf(log::kDev, "skipping namespace {}: no documents found", q);
    close();
    return false;
  }
  close();

  std::vector<D> indexes;
  // Entries in the map are views, which are not asked for indexes. When views are looked up per
  // namespace the map is empty, so views are asked too, and an error there costs only a warning.
  if (views.count(u) == 0) {
    auto listed = getIndexes(cmd, d, c, session);
    if (listed.ok()) {
      indexes = std::move(*listed);
    } else {
      lg.Warnf(log::kDev, "error getting indexes: {}", listed.status().ToString());
    }
  }
  collection_schema->AddIndexes(indexes);
  collection_schema->InferSpecialTypes();

  auto version = session.Version(cmd());
  if (!version.ok()) {
    return NewError(
        fmt::format("failed to obtain DravoDB server version during call to ReadSchema: {}",
                    version.status().ToString()));
  }

  // A namespace whose mapping fails leaves nothing behind: its tables are dropped and
  // the run's table count restored.
  std::set<std::shared_ptr<schema::Table>> before;
  // Remembers the tables by pointer, so that a failed mapping can tell its own additions from the
  // tables of earlier collections in the same database.
  for (const auto& t : db->Tables()) before.insert(t);
  const int64_t saved_num_tables = current_num_tables;
  Status st = mapping::Map(mapping::NewSchemaMappingConfig(
      db, collection_schema, c, cfg_->PreJoin(), uuid_subtype3_encoding, version->VersionArray, lg,
      cfg_->SchemaMappingMode(), &current_num_tables, cfg_->MaxNestedTableDepth(),
      cfg_->MaxNumTablesPerCollection(), cfg_->MaxNumGlobalTables(), false));
  if (!st.ok()) {
    for (const auto& t : db->Tables()) {
      if (before.count(t) == 0) db->DropTable(t->SQLName()).IgnoreError();
    }
    current_num_tables = saved_num_tables;
    return Wrap(st, "error mapping schema");
  }
  return true;
}

}  // namespace dravo::sample
