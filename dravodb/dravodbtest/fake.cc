/*
 * Plays a database server in memory: the sessions opened here read and change the collections of
 * one shared FakeDeployment. A server operation first goes through Command, which logs it and may
 * hang or fail it by key, and only then locks mu and touches the data. Collection listings, index
 * listings and aggregations return a cursor over copied documents, and that cursor can fail under
 * a separate key starting with "cursor".
 */
#include "dravodb/dravodbtest/fake.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "internal/bsonutil/bsonutil.h"

namespace dravo::dravodbtest {

namespace {

using primitive::A;
using primitive::Any;
using primitive::D;

// Follows a dotted path through nested documents: "a.b" finds the first "a", then looks for "b"
// inside it. Null means the path is absent or runs through something other than a document, such
// as an array. The pointer points into d, so it lasts only as long as d is unchanged.
const Any* Get(const D& d, std::string_view path) {
  size_t dot = path.find('.');
  std::string_view head = path.substr(0, dot);
  for (const primitive::E& e : d) {
    if (e.Key != head) continue;
    if (dot == std::string_view::npos) return &e.Value;
    if (const D* sub = std::any_cast<D>(&e.Value)) return Get(*sub, path.substr(dot + 1));
    return nullptr;
  }
  return nullptr;
}

// The type check comes first, so an int32 1 and an int64 1 differ even if they print alike.
bool Same(const Any& a, const Any& b) {
  return a.type() == b.type() && primitive::FormatAny(a) == primitive::FormatAny(b);
}

// Every filter entry must equal the value at its path, so an empty filter matches any document.
// Operators are not interpreted: {a: {$gt: 1}} matches only a document whose a is literally {$gt:
// 1}.
bool Matches(const D& doc, const D& filter) {
  for (const primitive::E& e : filter) {
    const Any* v = Get(doc, e.Key);
    if (v == nullptr || !Same(*v, e.Value)) return false;
  }
  return true;
}

// A missing value and one that is not a string both give the empty string.
std::string Field(const D& d, std::string_view key) {
  const Any* v = Get(d, key);
  const std::string* s = v == nullptr ? nullptr : std::any_cast<std::string>(v);
  return s == nullptr ? std::string() : *s;
}

// Hands out its documents first and reports the end status only once they run out, so a test can
// make iteration fail after some results. Err stays OK until Next has returned false.
class FakeCursor final : public dravodb::Cursor {
 public:
  FakeCursor(std::vector<D> docs, Status end) : docs_(std::move(docs)), end_(std::move(end)) {}
  Status Close(const ContextPtr&) override { return Status::OK(); }
  Status Err() const override { return err_; }
  bool Next(const ContextPtr&, D& doc) override {
    if (next_ < docs_.size()) {
      doc = docs_[next_++];
      return true;
    }
    err_ = end_;
    return false;
  }

 private:
  std::vector<D> docs_;
  Status end_;
  Status err_;
  size_t next_ = 0;
};

class FakeSession final : public dravodb::Session {
 public:
  FakeSession(std::shared_ptr<FakeDeployment> d, bool primary)
      : d_(std::move(d)), primary_(primary) {}

  Result<dravodb::ListDatabasesResult> ListDatabases(const ContextPtr& ctx) override {
    // Checked before Command, so a refused call leaves no entry in the log.
    if (!primary_) return NewError("listDatabases should always be run with readpref.Primary()");
    DRAVO_RETURN_IF_ERROR(Command(ctx, "listDatabases", "error listing databases"));
    std::lock_guard lock(d_->mu);
    dravodb::ListDatabasesResult r;
    for (const auto& [name, unused] : d_->dbs) r.Databases.push_back({name, 0, false});
    return r;
  }

  Result<std::unique_ptr<dravodb::Cursor>> ListCollections(const ContextPtr& ctx,
                                                           const std::string& db) override {
    DRAVO_RETURN_IF_ERROR(Command(ctx, "listCollections " + db,
                                  fmt::format("error listing collections for '{}'", db)));
    std::lock_guard lock(d_->mu);
    std::vector<D> entries;
    for (const auto& [name, c] : d_->dbs[db]) {
      entries.push_back(D{{"name", name}, {"type", c.type}, {"options", c.options}});
    }
    return Cursor(std::move(entries), "cursor listCollections " + db);
  }

  Result<std::unique_ptr<dravodb::Cursor>> ListIndexes(const ContextPtr& ctx, const std::string& db,
                                                       const std::string& coll) override {
    DRAVO_RETURN_IF_ERROR(Command(ctx, "listIndexes " + db + "." + coll,
                                  fmt::format("error listing indexes for '{}'.'{}'", db, coll)));
    std::lock_guard lock(d_->mu);
    return Cursor(d_->dbs[db][coll].indexes, "cursor listIndexes " + db + "." + coll);
  }

  // Runs the stages in order on a copy of the collection. Only $sample, $match, $lookup and
  // $unwind have an effect; other stages pass the documents through unchanged.
  Result<std::unique_ptr<dravodb::Cursor>> Aggregate(const ContextPtr& ctx, const std::string& db,
                                                     const std::string& coll,
                                                     const dravodb::Pipeline& pipeline) override {
    const std::string key = "aggregate " + db + "." + coll;
    auto text = bsonutil::DocSliceToString(pipeline);
    // The pipeline text goes into the log only; hangs and failures are looked up by the key
    // without it.
    DRAVO_RETURN_IF_ERROR(Command(ctx, key, "error running aggregation",
                                  text.ok() ? *text : text.status().ToString()));
    std::lock_guard lock(d_->mu);
    // A copy, so that stages can drop or extend documents without changing the stored ones.
    std::vector<D> docs = d_->dbs[db][coll].docs;
    for (const D& stage : pipeline) {
      if (stage.empty()) continue;
      const primitive::E& s = stage[0];
      const D* arg = std::any_cast<D>(&s.Value);
      if (s.Key == "$sample" && arg != nullptr && !arg->empty()) {
        // Sampling keeps the first n documents, which makes results repeatable: size 3 over 5
        // documents keeps the first three, size 9 keeps all five. The size must be an int64 to
        // count.
        const int64_t* n = std::any_cast<int64_t>(&(*arg)[0].Value);
        if (n != nullptr && static_cast<size_t>(*n) < docs.size()) docs.resize(*n);
      } else if (s.Key == "$match" && arg != nullptr) {
        std::erase_if(docs, [arg](const D& doc) { return !Matches(doc, *arg); });
      } else if (s.Key == "$lookup" && arg != nullptr) {
        const std::vector<D>& from = d_->dbs[db][Field(*arg, "from")].docs;
        for (D& doc : docs) {
          // A document with no match, or without the local field, still gets an empty array under
          // "as".
          A joined;
          const Any* local = Get(doc, Field(*arg, "localField"));
          for (const D& f : from) {
            const Any* foreign = Get(f, Field(*arg, "foreignField"));
            if (local != nullptr && foreign != nullptr && Same(*local, *foreign)) {
              joined.push_back(f);
            }
          }
          doc.emplace_back(Field(*arg, "as"), joined);
        }
      } else if (s.Key == "$unwind") {
        const std::string* p = std::any_cast<std::string>(&s.Value);
        Unwind(docs, p != nullptr ? p->substr(1) : Field(*arg, "path").substr(1));
      }
    }
    return Cursor(std::move(docs), "cursor " + db + "." + coll);
  }

  Result<dravodb::VersionInfo> Version(const ContextPtr& ctx) override {
    DRAVO_RETURN_IF_ERROR(Command(ctx, "buildInfo", ""));
    std::lock_guard lock(d_->mu);
    DRAVO_ASSIGN_OR_RETURN(procutil::Version v, procutil::VersionToSlice(d_->version));
    return dravodb::VersionInfo{d_->version, "", v};
  }

  // Treats any command as an explain, keyed by the collection named in the inner "find". Without
  // one the target is empty and the key ends in the dot. A plan registered for the collection is
  // returned, otherwise a minimal successful reply.
  Result<D> Run(const ContextPtr& ctx, const std::string& db, const D& command) override {
    std::string target;
    if (!command.empty() && command[0].Key == "explain") {
      if (const D* inner = std::any_cast<D>(&command[0].Value)) target = Field(*inner, "find");
    }
    const std::string key = "explain " + db + "." + target;
    DRAVO_RETURN_IF_ERROR(Command(ctx, key, "unable to execute command"));
    std::lock_guard lock(d_->mu);
    auto it = d_->explain.find(db + "." + target);
    if (it != d_->explain.end()) return it->second;
    return D{{"queryPlanner", D{}}, {"ok", 1.0}};
  }

  Status Insert(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const std::vector<D>& docs) override {
    DRAVO_RETURN_IF_ERROR(Command(ctx, "insert " + db + "." + coll, "error inserting document(s)"));
    std::lock_guard lock(d_->mu);
    auto& target = d_->dbs[db][coll].docs;
    target.insert(target.end(), docs.begin(), docs.end());
    return Status::OK();
  }

  // Replaces the first match only, or appends the replacement as given; fields of the filter are
  // not merged into it.
  Status Upsert(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const D& filter, const D& replacement) override {
    DRAVO_RETURN_IF_ERROR(Command(ctx, "upsert " + db + "." + coll, "error upserting document"));
    std::lock_guard lock(d_->mu);
    auto& target = d_->dbs[db][coll].docs;
    for (D& doc : target) {
      if (Matches(doc, filter)) {
        doc = replacement;
        return Status::OK();
      }
    }
    target.push_back(replacement);
    return Status::OK();
  }

  Status Delete(const ContextPtr& ctx, const std::string& db, const std::string& coll,
                const D& filter) override {
    DRAVO_RETURN_IF_ERROR(Command(ctx, "delete " + db + "." + coll, "error deleting document"));
    std::lock_guard lock(d_->mu);
    std::erase_if(d_->dbs[db][coll].docs, [&filter](const D& doc) { return Matches(doc, filter); });
    return Status::OK();
  }

  // Counts closings beside the opened count kept by the session source, so the two can be
  // compared.
  void Close() override {
    std::lock_guard lock(d_->mu);
    ++d_->closed;
  }

 private:
  // Logs the command, then hangs or fails it as the deployment says.
  Status Command(const ContextPtr& ctx, const std::string& key, const std::string& wrap,
                 const std::string& detail = "") {
    // Callers must not hold mu, because it is taken here. It is released before the wait, so other
    // sessions can go on while this one hangs until its context is done.
    bool hang = false;
    {
      std::lock_guard lock(d_->mu);
      d_->log.push_back(detail.empty() ? key : key + " " + detail);
      hang = d_->hangs.count(key) != 0;
    }
    if (hang) {
      ctx->Done().Wait();
      Status st = ctx->Err();
      // An empty wrap passes the status on without added text, as Version does.
      return wrap.empty() ? st : Wrap(st, wrap);
    }
    std::lock_guard lock(d_->mu);
    auto it = d_->failures.find(key);
    if (it == d_->failures.end()) return Status::OK();
    return wrap.empty() ? it->second : Wrap(it->second, wrap);
  }

  // Reads failures without locking, so the caller must already hold mu.
  std::unique_ptr<dravodb::Cursor> Cursor(std::vector<D> docs, const std::string& key) {
    auto it = d_->failures.find(key);
    return std::make_unique<FakeCursor>(std::move(docs),
                                        it == d_->failures.end() ? Status::OK() : it->second);
  }

  // Emits one copy of the document per array element, with the element in place of the array:
  // {_id: 1, x: [5, 6]} becomes {_id: 1, x: 5} and {_id: 1, x: 6}. An empty array yields nothing.
  // The path is compared with whole top-level keys.
  static void Unwind(std::vector<D>& docs, const std::string& path) {
    std::vector<D> out;
    for (const D& doc : docs) {
      for (size_t i = 0; i < doc.size(); ++i) {
        if (doc[i].Key != path) continue;
        if (const A* a = std::any_cast<A>(&doc[i].Value)) {
          for (const Any& v : *a) {
            D copy = doc;
            copy[i].Value = v;
            out.push_back(std::move(copy));
          }
        }
      }
    }
    docs = std::move(out);
  }

  std::shared_ptr<FakeDeployment> d_;
  bool primary_;
};

}  // namespace

// The caller supplies the documents the view shows; the pipeline is only recorded in the options
// and never run. No lock is taken, so add views before sessions are used from other threads.
void FakeDeployment::AddView(const std::string& db, const std::string& name,
                             const std::string& view_on, const dravodb::Pipeline& pipeline,
                             std::vector<primitive::D> docs) {
  A stages;
  for (const D& s : pipeline) stages.push_back(s);
  FakeCollection& c = dbs[db][name];
  c.type = "view";
  c.options = D{{"viewOn", view_on}, {"pipeline", stages}};
  c.docs = std::move(docs);
}

// A failure under "session" refuses the session and leaves the opened count alone. The primary
// flag decides whether ListDatabases will work.
Result<std::unique_ptr<dravodb::Session>> FakeSessionSource::open(bool primary) {
  std::lock_guard lock(d_->mu);
  auto it = d_->failures.find("session");
  if (it != d_->failures.end()) return it->second;
  ++d_->opened;
  return std::unique_ptr<dravodb::Session>(std::make_unique<FakeSession>(d_, primary));
}

Result<std::unique_ptr<dravodb::Session>> FakeSessionSource::AuthenticatedAdminSession() {
  return open(default_is_primary);
}

Result<std::unique_ptr<dravodb::Session>> FakeSessionSource::AuthenticatedAdminSessionPrimary() {
  return open(true);
}

}  // namespace dravo::dravodbtest
