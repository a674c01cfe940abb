// Optimized pipelines give the documents their originals give: every golden
// case and a bounded, seeded set of random pipelines run before and after
// Optimize on the DravoDB test peer's engine, over the documents in
// testdata/peer, and the results must be equal.
//
// The peer is found through DRAVODB_PEER (its folder or peer.js) or in
// ../shared/dravodb-peer beside the repository; without it, or without node,
// the test fails. To keep the run short the pipelines go to the peer in
// batches, as the facets of one $facet stage.
//
// For looking into a failure: DRAVO_SHOW_REFUSED=1 lists the pipelines the peer
// refuses, DRAVO_KEEP_PEER_FILES=1 keeps the peer's input and output files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravoast/analyzer/analyzer.h"
#include "dravoast/astprint/astprint.h"
#include "dravoast/optimizer/golden_cases.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/test_util.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::dravoast::optimizer {
namespace {

std::string RepositoryRoot() { return testpeer::SourceRoot(DRAVO_REPO_ROOT); }

std::string PeerScript() { return testpeer::PeerScript(RepositoryRoot()); }

using testpeer::PeerRun;

// One run of `node peer.js --data DIR --aggregate opt.COLLECTION` with the
// pipeline on standard input.
class Peer {
 public:
  Peer() {
    char dir[] = "/tmp/dravo-optimizer-peer-XXXXXX";
    if (mkdtemp(dir) != nullptr) tmp_ = dir;
  }
  ~Peer() {
    if (std::getenv("DRAVO_KEEP_PEER_FILES") != nullptr) return;
    for (const char* f : {"/in", "/out", "/err"}) std::remove((tmp_ + f).c_str());
    rmdir(tmp_.c_str());
  }

  PeerRun Run(const std::string& pipeline, const std::string& collection) {
    ++runs_;
    return testpeer::Aggregate(PeerScript(), RepositoryRoot() + "/dravoast/optimizer/testdata/peer",
                               "opt." + collection, pipeline, tmp_);
  }

  int runs() const { return runs_; }

 private:
  std::string tmp_;
  int runs_ = 0;
};

// A value's canonical text with the keys of every document in ascending
// order: the order of fields is not compared (a merged $project puts the
// fields it computes after the ones it keeps, and the SQL side reads fields
// by name), their types and values are.
std::string Normalized(const bsoncore::Value& v) {
  if (v.Type == bsontype::Type::EmbeddedDocument || v.Type == bsontype::Type::Array) {
    const bool doc = v.Type == bsontype::Type::EmbeddedDocument;
    std::vector<bsoncore::Element> elems;
    if (!(doc ? v.Document() : v.Array()).Elements(&elems).ok()) return "<malformed>";
    std::vector<std::pair<std::string, std::string>> parts;
    for (const bsoncore::Element& e : elems) parts.emplace_back(e.Key(), Normalized(e.Value()));
    if (doc) std::stable_sort(parts.begin(), parts.end());
    std::string out = doc ? "{" : "[";
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += ",";
      out += doc ? parts[i].first + ":" + parts[i].second : parts[i].second;
    }
    return out + (doc ? "}" : "]");
  }
  switch (v.Type) {
    case bsontype::Type::Int32:
    case bsontype::Type::Int64:
    case bsontype::Type::Double: {
      // Numbers compare by value: the peer gives a computed number the type
      // the database would give it only at the top of a $project or
      // $addFields item (inside a $let it writes 10.0 as the integer 10).
      std::optional<double> d = v.Type == bsontype::Type::Double ? std::optional<double>(v.Double())
                                : v.Type == bsontype::Type::Int32
                                    ? std::optional<double>(v.Int32())
                                    : std::optional<double>(static_cast<double>(v.Int64()));
      char buf[64];
      std::snprintf(buf, sizeof buf, "num(%.17g)", *d);
      return buf;
    }
    default:
      return v.String();
  }
}

using PeerResult = std::optional<std::vector<std::string>>;  // empty: the peer refused it

// The documents of a peer's output, normalised.
std::vector<std::string> Documents(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::string_view d : testpeer::Documents(bytes)) {
    bsoncore::ByteView view(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    out.push_back(Normalized({bsontype::Type::EmbeddedDocument, view}));
  }
  return out;
}

// Runs pipelines (Extended JSON texts) on the peer: as facets of one stage
// where they can be, halving a batch that fails until the failing pipelines
// run alone.
class Runner {
 public:
  explicit Runner(std::string collection) : collection_(std::move(collection)) {}

  std::vector<PeerResult> RunAll(const std::vector<std::string>& pipelines) {
    std::vector<PeerResult> out(pipelines.size());
    std::vector<size_t> batch;
    for (size_t i = 0; i < pipelines.size(); ++i) {
      // A $facet or $unionWith cannot stand inside a facet.
      if (pipelines[i].find("\"$facet\"") != std::string::npos ||
          pipelines[i].find("\"$unionWith\"") != std::string::npos) {
        out[i] = Alone(pipelines[i]);
      } else {
        batch.push_back(i);
      }
    }
    Batch(pipelines, batch, out);
    return out;
  }

  Peer& peer() { return peer_; }

 private:
  PeerResult Alone(const std::string& pipeline) {
    PeerRun r = peer_.Run(pipeline, collection_);
    Check(r);
    if (r.status != 0) return std::nullopt;
    return Documents(r.out);
  }

  void Batch(const std::vector<std::string>& pipelines, const std::vector<size_t>& which,
             std::vector<PeerResult>& out) {
    if (which.empty()) return;
    if (which.size() <= 2) {
      for (size_t i : which) out[i] = Alone(pipelines[i]);
      return;
    }
    std::string facet = R"([{"$facet": {)";
    for (size_t i = 0; i < which.size(); ++i) {
      if (i > 0) facet += ",";
      facet += "\"p" + std::to_string(i) + "\": " + pipelines[which[i]];
    }
    facet += "}}]";
    PeerRun r = peer_.Run(facet, collection_);
    Check(r);
    if (r.status != 0) {
      std::vector<size_t> first(which.begin(), which.begin() + static_cast<long>(which.size() / 2));
      std::vector<size_t> second(which.begin() + static_cast<long>(which.size() / 2), which.end());
      Batch(pipelines, first, out);
      Batch(pipelines, second, out);
      return;
    }
    std::vector<std::string> docs;
    size_t len = 0;
    std::memcpy(&len, r.out.data(), std::min<size_t>(4, r.out.size()));
    bsoncore::Document doc(bsoncore::ByteView(reinterpret_cast<const uint8_t*>(r.out.data()),
                                              std::min(len, r.out.size())));
    for (size_t i = 0; i < which.size(); ++i) {
      bsoncore::Value facet_value = doc.Lookup("p" + std::to_string(i));
      std::vector<bsoncore::Value> values;
      if (facet_value.Type != bsontype::Type::Array || !facet_value.Array().Values(&values).ok()) {
        throw std::runtime_error("the peer's batch result has no facet p" + std::to_string(i));
      }
      std::vector<std::string> results;
      for (const bsoncore::Value& v : values) results.push_back(Normalized(v));
      out[which[i]] = results;
    }
  }

  static void Check(const PeerRun& r) {
    if (r.status == 127 || r.status == 126 || r.status < 0) {
      throw std::runtime_error("could not run the DravoDB test peer " + PeerScript() +
                               " with node: " + r.err);
    }
    if (r.status != 0 && r.status != 3) {
      throw std::runtime_error("the peer failed with status " + std::to_string(r.status) + ": " +
                               r.err);
    }
  }

  Peer peer_;
  std::string collection_;
};

// The pipeline as canonical Extended JSON for the peer.
std::string PeerText(const PipelinePtr& p) { return astprint::String(p); }

std::string OptimizedText(const std::string& json) {
  return PeerText(Optimize(*Context::Background(), testing::Parse(json), 0));
}

std::string OriginalText(const std::string& json) { return PeerText(testing::Parse(json)); }

// A seeded generator of small pipelines over the test documents: every stage
// kind the translation of SQL produces, reading fields that hold numbers of
// several types, nulls, missing values, arrays and sub-documents.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // A pipeline; `ordered` tells whether its documents come in one order
  // (collection order, or a sort on keys no two documents share).
  std::string Pipeline(bool* ordered) {
    fields_ = {"a", "b", "c", "g", "k", "arr", "sub"};
    numeric_ = {"b", "g"};
    scalar_ = {"b", "c", "g", "sub.x", "sub.y"};
    next_name_ = 0;
    unique_ = "_id";
    ordered_ = true;
    g_intact_ = true;
    std::string out = "[";
    int n = Int(1, 5);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      out += Stage();
    }
    *ordered = ordered_;
    return out + "]";
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Coin() { return Int(0, 1) == 1; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }
  std::string Q(const std::string& s) { return "\"" + s + "\""; }
  std::string Field() { return Pick(fields_); }
  std::string Path() {
    std::string f = Field();
    if ((f == "sub" || f == "arr") && Coin()) f += Coin() ? ".x" : ".y";
    return f;
  }
  std::string Number() { return numeric_.empty() ? "1" : "\"$" + Pick(numeric_) + "\""; }
  std::string Value() {
    return Pick(std::vector<std::string>{"1", "2", "3", "null", "\"x\"", "2.0"});
  }
  std::string NewName() { return "n" + std::to_string(next_name_++); }
  bool Has(const std::string& f) {
    return std::find(fields_.begin(), fields_.end(), f) != fields_.end();
  }
  bool IsScalar(const std::string& f) {
    return std::find(scalar_.begin(), scalar_.end(), f) != scalar_.end();
  }
  static void Erase(std::vector<std::string>& v, const std::string& f) {
    v.erase(std::remove(v.begin(), v.end(), f), v.end());
  }
  // Keeps only the names (and the paths below them) that `kept` holds.
  void Keep(const std::vector<std::string>& kept) {
    auto gone = [&](const std::string& x) {
      std::string root = x.substr(0, x.find('.'));
      return std::find(kept.begin(), kept.end(), root) == kept.end();
    };
    numeric_.erase(std::remove_if(numeric_.begin(), numeric_.end(), gone), numeric_.end());
    scalar_.erase(std::remove_if(scalar_.begin(), scalar_.end(), gone), scalar_.end());
    if (gone("g")) g_intact_ = false;
    fields_ = kept;
  }
  void Define(const std::string& f, bool numeric, bool scalar) {
    if (f == "g") g_intact_ = false;
    if (!Has(f)) fields_.push_back(f);
    Erase(numeric_, f);
    Erase(scalar_, f);
    if (f == "sub") {
      Erase(scalar_, "sub.x");
      Erase(scalar_, "sub.y");
    }
    if (numeric) numeric_.push_back(f);
    if (numeric || scalar) scalar_.push_back(f);
  }

  std::string Stage() {
    if (fields_.empty()) fields_ = {"_id"};
    switch (Int(0, 11)) {
      case 0:
      case 1:
        return R"({"$match": )" + Filter() + "}";
      case 2:
        return Project();
      case 3:
      case 4:
        return AddFields();
      case 5:
        return Group();
      case 6:
        return Sort();
      case 7:
      case 8: {
        // Which documents a limit or skip keeps depends on their order: it
        // only follows an order that is one.
        std::string prefix = ordered_ ? "" : Sort() + ", ";
        if (!ordered_) return R"({"$match": )" + Filter() + "}";
        if (Coin()) return prefix + R"({"$limit": )" + std::to_string(Int(1, 6)) + "}";
        return prefix + R"({"$skip": )" + std::to_string(Int(0, 3)) + "}";
      }
      case 9:
        return Unwind();
      case 10:
        return Lookup();
      default:
        return Sort() + ", " + R"({"$match": )" + Filter() + "}";
    }
  }

  std::string Condition(const std::string& f) {
    switch (Int(0, 7)) {
      case 0:
        return Q(f) + ": " + Value();
      case 1:
        return Q(f) + R"(: {"$gt": )" + Value() + "}";
      case 2:
        return Q(f) + R"(: {"$lte": )" + Value() + "}";
      case 3:
        return Q(f) + ": null";
      case 4:
        return Q(f) + R"(: {"$exists": )" + (Coin() ? "true" : "false") + "}";
      case 5:
        return Q(f) + R"(: {"$in": [)" + Value() + ", null]}";
      case 6:
        return Q(f) + R"(: {"$ne": )" + Value() + "}";
      default:
        return R"("$expr": {"$gt": [")" + std::string("$") + f + R"(", )" + Number() + "]}";
    }
  }

  std::string Filter() {
    switch (Int(0, 3)) {
      case 0:
        return "{" + Condition(Path()) + "}";
      case 1: {
        std::string f = Path(), g = Path();
        if (f == g) return "{" + Condition(f) + "}";
        return "{" + Condition(f) + ", " + Condition(g) + "}";
      }
      case 2:
        return R"({"$or": [{)" + Condition(Path()) + "}, {" + Condition(Path()) + "}]}";
      default:
        return R"({"$expr": {"$eq": [{"$add": [)" + Number() + R"(, 1]}, )" +
               std::to_string(Int(0, 4)) + "]}}";
    }
  }

  std::string Project() {
    std::vector<std::string> kept;
    std::string items;
    auto add = [&](const std::string& item) { items += (items.empty() ? "" : ", ") + item; };
    switch (Int(0, 2)) {
      case 0: {  // inclusion
        std::set<std::string> chosen;
        for (int i = Int(1, 3); i > 0; --i) chosen.insert(Field());
        chosen.erase("_id");
        if (chosen.empty()) chosen.insert(Has("b") ? "b" : "n0");
        for (const std::string& f : chosen) {
          add(Q(f) + ": 1");
          kept.push_back(f);
        }
        if (Coin()) {
          add(R"("_id": 0)");
          if (unique_ == "_id") unique_.clear();
        } else {
          kept.push_back("_id");
        }
        break;
      }
      case 1: {  // exclusion
        std::string f = Field();
        if (f == "_id") f = "a";
        if (f == unique_) unique_.clear();
        for (const std::string& x : fields_) {
          if (x != f) kept.push_back(x);
        }
        Keep(kept);
        return R"({"$project": {)" + Q(f) + ": 0}}";
      }
      default: {  // computed
        std::string f = Field();
        std::string n1 = NewName(), n2 = NewName();
        add(Q(n1) + ": " + Q("$" + f));
        add(Q(n2) + R"(: {"$add": [)" + Number() + ", 1]}");
        if (unique_ != "_id" && unique_ != f) unique_.clear();
        if (Coin() && f != "_id") {
          add(Q(f) + ": 1");
          kept.push_back(f);
        }
        kept.push_back("_id");
        const bool scalar = IsScalar(f);
        Keep(kept);
        Define(n1, false, scalar);
        Define(n2, true, true);
        return R"({"$project": {)" + items + "}}";
      }
    }
    Keep(kept);
    return R"({"$project": {)" + items + "}}";
  }

  std::string AddFields() {
    std::string name = Coin() && !fields_.empty() ? Field() : NewName();
    std::string expr;
    bool numeric = true;
    bool scalar = true;
    switch (Int(0, 7)) {
      case 0: {
        std::string p = Path();
        expr = Q("$" + p);
        numeric = false;
        scalar = IsScalar(p);
        break;
      }
      case 1:
        expr = R"({"$add": [)" + Number() + ", 1]}";
        break;
      case 2:
        expr = R"({"$multiply": [)" + Number() + ", 2]}";
        break;
      case 3:
        expr = R"({"$add": [{"$multiply": [)" + Number() + R"(, 2]}, {"$multiply": [)" + Number() +
               ", 2]}]}";
        break;
      case 4:
        expr =
            R"({"$cond": [{"$gt": [)" + Number() + R"(, 1]}, )" + Q("$" + Field()) + R"(, "big"]})";
        numeric = false;
        scalar = false;
        break;
      case 5:
        expr = R"({"$let": {"vars": {"v": {"$add": [)" + Number() +
               R"(, 1]}}, "in": {"$multiply": ["$$v", "$$v"]}}})";
        break;
      case 6:
        expr = R"({"$add": [2, 3]})";
        break;
      default:
        expr = Has("c") && IsScalar("c") ? R"({"$toUpper": "$c"})" : R"({"$toUpper": "x"})";
        numeric = false;
        break;
    }
    if (name == "_id") name = NewName();
    if (name == unique_) unique_.clear();
    Define(name, numeric, scalar);
    return R"({"$addFields": {)" + Q(name) + ": " + expr + "}}";
  }

  std::string Group() {
    std::string key;
    bool scalar_key = false;
    switch (Int(0, 4)) {
      case 0: {
        std::string p = Path();
        key = Q("$" + p);
        scalar_key = IsScalar(p);
        break;
      }
      case 1:
        key = "null";
        scalar_key = true;
        break;
      // Document and array keys are built over g, which no document lacks: a
      // document key tells a missing field from a null one (kKnownDifferences),
      // and in an array key the engine does so too, where the database writes
      // null for the missing field.
      case 2:
        key = g_intact_ ? R"({"x": "$g"})" : "null";
        break;
      case 3:
        key = g_intact_ ? R"(["$g", "$g"])" : "null";
        break;
      default:
        key = Has("c") && IsScalar("c") ? R"({"$toUpper": "$c"})" : "null";
        scalar_key = true;
        break;
    }
    std::string acc = R"("n": {"$sum": 1}, "s": {"$sum": )" + Number() + R"(}, "m": {"$max": )" +
                      Q("$" + Field()) + "}";
    fields_ = {"_id", "n", "s", "m"};
    g_intact_ = false;
    numeric_ = {"n", "s"};
    scalar_ = {"n", "s"};
    if (scalar_key) scalar_.push_back("_id");
    unique_ = scalar_key ? "_id" : "";
    ordered_ = false;  // groups come in no defined order
    return R"({"$group": {"_id": )" + key + ", " + acc + "}}";
  }

  // Sort keys hold no arrays or documents: the engine's order of those is not
  // a consistent total order (the same two values may come out either way,
  // depending on which others it sorts with). A key no two documents share
  // ends the sort where there is one, so that the order is one.
  std::string SortKey() {
    std::vector<std::string> keys;
    for (const std::string& f : scalar_) {
      if (Has(f.substr(0, f.find('.')))) keys.push_back(f);
    }
    if (keys.empty()) return unique_.empty() ? "_id" : unique_;
    return Pick(keys);
  }
  std::string Sort() {
    std::string f = SortKey();
    std::string out = R"({"$sort": {)" + Q(f) + ": " + (Coin() ? "1" : "-1");
    std::string g = SortKey();
    if (g != f && !(g.rfind(f + ".", 0) == 0 || f.rfind(g + ".", 0) == 0) && Coin()) {
      out += ", " + Q(g) + ": 1";
    }
    if (!unique_.empty() && f != unique_ && g != unique_) out += ", " + Q(unique_) + ": 1";
    ordered_ = !unique_.empty();
    return out + "}}";
  }

  std::string Unwind() {
    unique_.clear();
    if (Has("arr") && Coin()) {
      if (Coin()) {
        Define("i", true, true);
        return R"({"$unwind": {"path": "$arr", "includeArrayIndex": "i"}})";
      }
      return R"({"$unwind": "$arr"})";
    }
    std::string f = Field();
    return R"({"$unwind": {"path": )" + Q("$" + f) + R"(, "preserveNullAndEmptyArrays": true}})";
  }

  std::string Lookup() {
    std::string local = Has("k") ? "k" : Field();
    Define("j", false, false);
    if (Coin()) {
      return R"({"$lookup": {"from": "c", "localField": )" + Q(local) +
             R"(, "foreignField": "k", "as": "j"}})";
    }
    return R"({"$lookup": {"from": "c", "let": {"v": )" + Q("$" + local) +
           R"(}, "pipeline": [{"$match": {"$expr": {"$eq": ["$k", "$$v"]}}}, {"$project": {"_id": 0, "v": 1}}], "as": "j"}})";
  }

  std::mt19937 rng_;
  std::vector<std::string> fields_;
  std::vector<std::string> numeric_;
  int next_name_ = 0;
  std::vector<std::string> scalar_;  // paths that never hold arrays or documents
  std::string unique_;               // a field no two documents share, if any
  bool ordered_ = true;
  bool g_intact_ = true;  // g is the documents' own field, present in each
};

// Golden inputs whose optimized results knowingly differ on the test
// documents, with the reason.
struct KnownDifference {
  const char* in;
  const char* reason;
};
const KnownDifference kKnownDifferences[] = {
    {R"([{"$group": {"_id": {"x": "$a"}, "n": {"$sum": 1}}}])",
     "a document key keeps a missing field ({}) apart from a null one ({x: null}); keyed by the "
     "field, both make one null group. The SQL side reads both as NULL, which is one group."},
};

// Golden inputs the peer cannot run as the database would, with the reason.
struct PeerLimit {
  const char* text;  // a part of the written pipeline
  const char* reason;
};
const PeerLimit kPeerLimits[] = {
    {"\"$sortByExpr\"", "the engine lacks the stage"},
    {"\"$sortedMerge\"", "the engine lacks the stage"},
    {"\"$geoNear\"", "the engine has no geospatial stages"},
    {"\"$sample\"", "a sample is random: two runs give different documents"},
    {"{\"_id\":{\"$numberInt\":\"1\"},\"a\":{\"$numberInt\":\"0\"}}",
     "the engine refuses to keep _id in an exclusion projection, which the database allows"},
    {"{\"$abs\":[", "the engine refuses the one-operand list form of $abs, which the writer uses"},
    {"{\"$floor\":[", "the engine refuses the one-operand list form of $floor"},
    // Pipelines that fail on the golden documents in the database as well.
    {"{\"$concat\":[\"$a\"", "a holds numbers: $concat of a number fails"},
    {"{\"$arrayElemAt\":[\"$a\"", "a holds numbers: $arrayElemAt of a number fails"},
    {"{\"$map\":{\"input\":{\"$add\"", "$map of a number fails"},
    {"{\"$map\":{\"input\":\"$$a\"", "$map of a number fails"},
};

// A pipeline that reads a variable the pipeline does not bind (one of an
// enclosing $lookup, or $$NOW, which differs between two runs) cannot be
// compared alone.
bool ReadsOuterVariables(const std::string& in) {
  analyzer::StringSet free = analyzer::FreeVariables(testing::Parse(in));
  for (const std::string& v : free.Slice()) {
    if (v != "ROOT" && v != "CURRENT") return true;
  }
  return false;
}

bool PeerCanRun(const std::string& written) {
  for (const PeerLimit& l : kPeerLimits) {
    if (written.find(l.text) != std::string::npos) return false;
  }
  return true;
}

bool IsKnownDifference(const std::string& in) {
  for (const KnownDifference& k : kKnownDifferences) {
    if (testing::Canon(k.in) == testing::Canon(in)) return true;
  }
  return false;
}

std::string Show(const PeerResult& r) {
  if (!r) return "<refused by the peer>";
  std::string out;
  for (const std::string& d : *r) out += "  " + d + "\n";
  return out;
}

// `ordered[i]` says whether the order of the i-th pipeline's documents is
// compared too; without it they are compared as a multiset.
void ExpectEquivalent(const std::vector<std::string>& inputs, const std::vector<bool>& ordered,
                      Runner& runner) {
  std::vector<std::string> originals, optimized;
  for (const std::string& in : inputs) {
    originals.push_back(OriginalText(in));
    try {
      optimized.push_back(OptimizedText(in));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "optimizing " << in << ": " << e.what();
      optimized.push_back(originals.back());
    }
  }
  std::vector<PeerResult> before = runner.RunAll(originals);
  // What the peer refuses before optimization is not run again.
  std::vector<std::string> runnable;
  std::vector<size_t> at;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!before[i]) continue;
    at.push_back(i);
    runnable.push_back(optimized[i]);
  }
  std::vector<PeerResult> ran = runner.RunAll(runnable);
  std::vector<PeerResult> after(inputs.size());
  for (size_t i = 0; i < at.size(); ++i) after[at[i]] = ran[i];
  int compared = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // A pipeline the peer refuses (a stage it lacks) proves nothing either way,
    // but the optimizer must not make a pipeline it runs fail.
    if (!before[i]) {
      if (std::getenv("DRAVO_SHOW_REFUSED") != nullptr)
        std::cerr << "refused: " << originals[i] << "\n";
      continue;
    }
    ++compared;
    if (!ordered[i] && after[i]) {
      std::sort(before[i]->begin(), before[i]->end());
      std::sort(after[i]->begin(), after[i]->end());
    }
    EXPECT_TRUE(after[i].has_value() && *before[i] == *after[i])
        << "pipeline:  " << originals[i] << "\noptimized: " << optimized[i] << "\nbefore:\n"
        << Show(before[i]) << "after:\n"
        << Show(after[i]);
  }
  EXPECT_GT(compared, static_cast<int>(inputs.size()) / 2);
}

TEST(EquivalenceTest, GoldenCasesGiveTheSameDocuments) {
  std::vector<std::string> inputs;
  for (const auto* table : testing::AllGoldenTables()) {
    for (const testing::GoldenCase& c : *table) {
      for (const char* p : {c.in, c.out}) {
        if (p == nullptr || IsKnownDifference(p) || ReadsOuterVariables(p)) continue;
        if (!PeerCanRun(OriginalText(p))) continue;
        inputs.push_back(p);
      }
    }
  }
  Runner runner("gold");
  ExpectEquivalent(inputs, std::vector<bool>(inputs.size(), true), runner);
}

TEST(EquivalenceTest, RandomPipelinesGiveTheSameDocuments) {
  // DRAVO_EQUIVALENCE_SEED and DRAVO_EQUIVALENCE_COUNT explore beyond the
  // fixed set the test runs.
  const char* seed = std::getenv("DRAVO_EQUIVALENCE_SEED");
  const char* count = std::getenv("DRAVO_EQUIVALENCE_COUNT");
  Generator gen(seed != nullptr ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10))
                                : 20240601);
  const int n = count != nullptr ? std::atoi(count) : 400;
  std::vector<std::string> inputs;
  std::vector<bool> ordered;
  for (int i = 0; i < n; ++i) {
    bool o = true;
    inputs.push_back(gen.Pipeline(&o));
    ordered.push_back(o);
  }
  Runner runner("items");
  ExpectEquivalent(inputs, ordered, runner);
  EXPECT_LT(runner.peer().runs(), 40);
}

}  // namespace
}  // namespace dravo::dravoast::optimizer
