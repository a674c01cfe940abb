/*
 * Checks scalar functions by computing each case twice, once in memory and once through its
 * translated pipeline text run by a separate peer process, and comparing the two. Check drives it:
 * it writes the fixture's rows as one collection, evaluates every call on every row, and gathers
 * the translations into a single stage. Both sides are reduced to text by Normalized, so that
 * Agree can compare them across number types, and the row index stored as _id ties each output
 * document back to its row. When the joint run fails, cases are run alone and then row by row to
 * find what is refused.
 */
#include "evaluator/function/translate/peer_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravoast/parser/parser.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/exec_state.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/translate/peer_translate.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::evaluator::peercheck {
namespace {

std::string RepositoryRoot() { return testpeer::SourceRoot(DRAVO_REPO_ROOT); }

std::string PeerScript() { return testpeer::PeerScript(RepositoryRoot()); }

using testpeer::PeerRun;

// A scratch folder holding the data folder (one database "fn") and the pipeline.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
    // rather than a string constant.
    char dir[] = "/tmp/dravo-fntrans-peer-XXXXXX";
    if (mkdtemp(dir) != nullptr) root_ = dir;
    mkdir((root_ + "/data").c_str(), 0700);
    mkdir((root_ + "/data/fn").c_str(), 0700);
    // Registered before any run, so the destructor removes them if they exist; rmdir fails on a
    // folder that still holds a file.
    for (const char* f : {"/in", "/out", "/err"}) files_.push_back(root_ + f);
  }
  ~Scratch() {
    if (std::getenv("DRAVO_KEEP_PEER_FILES") != nullptr) return;
    for (const std::string& f : files_) std::remove(f.c_str());
    // Innermost folder first, since rmdir removes only empty folders.
    rmdir((root_ + "/data/fn").c_str());
    rmdir((root_ + "/data").c_str());
    rmdir(root_.c_str());
  }
  // The folder part of rel must already exist, because ofstream does not create folders. The path
  // is remembered for removal.
  void Write(const std::string& rel, const std::string& text) {
    const std::string path = root_ + "/" + rel;
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
  }
  PeerRun Run(const std::string& pipeline, const std::string& collection) {
    return testpeer::Aggregate(PeerScript(), root_ + "/data", "fn." + collection, pipeline, root_);
  }

 private:
  std::string root_;
  std::vector<std::string> files_;
};

// Seventeen significant digits tell any two doubles apart, so equal texts mean equal numbers. NaN
// gets a fixed text because printf may print its sign.
std::string NumberText(double d) {
  if (std::isnan(d)) return "num(nan)";
  char buf[64];
  std::snprintf(buf, sizeof buf, "num(%.17g)", d);
  return buf;
}

// strtod stops at the closing parenthesis, so the text needs no trimming. When the text is not a
// number, out is left as it was.
bool NumberOf(const std::string& text, double& out) {
  if (text.rfind("num(", 0) != 0) return false;
  out = std::strtod(text.c_str() + 4, nullptr);
  return true;
}

// Equal texts agree at once, which is how two NaNs match. Otherwise the tolerance is relative for
// large numbers and absolute below 1: at 1e-9, 2000 and 2000.000001 agree (1e-6 against 2e-6
// allowed), and so do 0 and 1e-10.
bool Agree(const std::string& a, const std::string& b, double tolerance) {
  if (a == b) return true;
  double x = 0, y = 0;
  if (!NumberOf(a, x) || !NumberOf(b, y)) return false;
  const double scale = std::max({1.0, std::fabs(x), std::fabs(y)});
  return std::fabs(x - y) <= tolerance * scale;
}

// Names a case in the problem list: abs on column x at version 4, 0, 0 reads abs(x)@4.0.0.
std::string Label(const Case& c) {
  std::string s = c.fn + "(";
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (i > 0) s += ", ";
    s += c.args[i].literal ? c.args[i].literal->String() : c.args[i].column;
  }
  s += ")@";
  for (size_t i = 0; i < c.version.size(); ++i) s += (i ? "." : "") + std::to_string(c.version[i]);
  return s;
}

std::string RowText(const std::vector<values::SQLValue>& row) {
  std::string s = "[";
  for (size_t i = 0; i < row.size(); ++i) s += (i ? ", " : "") + row[i].String();
  return s + "]";
}

// The documents of a peer's output by _id.
std::map<int32_t, bsoncore::Document> Documents(const std::string& bytes) {
  std::map<int32_t, bsoncore::Document> out;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    // A BSON document opens with its own total length, and the smallest one takes 5 bytes: the
    // length and a closing zero. A length below that, or one running past the end, stops the
    // reading and keeps the documents already found.
    int32_t len = 0;
    std::memcpy(&len, bytes.data() + at, 4);
    if (len < 5 || at + static_cast<size_t>(len) > bytes.size()) break;
    bsoncore::Document doc(bsoncore::ByteView(reinterpret_cast<const uint8_t*>(bytes.data() + at),
                                              static_cast<size_t>(len)));
    out.emplace(doc.Lookup("_id").Int32(), doc);
    at += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace

// All number types share one form, so an Int32 5 and a double 5.0 both give num(5). Strings are
// quoted, which keeps the text '5' from matching the number and keeps NumberOf from reading a
// string as one.
std::string Normalized(const bsoncore::Value& v) {
  switch (v.Type) {
    case bsontype::Type::Int32:
      return NumberText(v.Int32());
    case bsontype::Type::Int64:
      return NumberText(static_cast<double>(v.Int64()));
    case bsontype::Type::Double:
      return NumberText(v.Double());
    // The peer computes with decimals as doubles (a decimal nested in an expression
    // comes back a double), so a decimal compares by its number.
    case bsontype::Type::Decimal128:
      return NumberText(std::strtod(v.Decimal128().String().c_str(), nullptr));
    case bsontype::Type::Null:
    case bsontype::Type::Undefined:
      return "null";
    case bsontype::Type::String:
      return "'" + v.StringValue() + "'";
    case bsontype::Type::DateTime:
      return "date(" + std::to_string(v.DateTime()) + ")";
    default:
      return v.String();
  }
}

// Gives a null pointer when the function refuses its arguments or reconciling fails. A column the
// fixture does not have is typed as null.
ExprPtr BuildCall(const Fixture& fixture, const Case& c, bool reconcile) {
  std::vector<ExprPtr> args;
  for (const Arg& a : c.args) {
    if (a.literal) {
      args.push_back(a.literal);
      continue;
    }
    types::EvalType type = types::EvalNull;
    for (const Column& col : fixture.columns) {
      if (col.name == a.column) type = col.type;
    }
    // The 1, "d", "t" here must match the place names Check puts in the row layout, which describe
    // the same columns.
    args.push_back(NewSQLColumnExpr(1, "d", "t", a.column, type, "", false, true));
  }
  auto fn = NewSQLScalarFunctionExpr(c.fn, std::move(args));
  if (!fn.ok()) return nullptr;
  if (!reconcile) return *fn;
  auto r = (*fn)->reconcile();
  return r.ok() ? *r : nullptr;
}

// Disagreements and calls that cannot be built or translated are collected in the report; an
// unusable fixture or a peer that does not start throws instead.
Report Check(const Fixture& fixture, const std::vector<Case>& cases) {
  Report report;
  Scratch scratch;
  // The collection: one document per row, _id the row's index.
  std::string docs = "[";
  for (size_t i = 0; i < fixture.rows.size(); ++i) {
    bsoncore::Buffer doc;
    const int32_t start = bsoncore::ReserveLength(doc);
    bsoncore::AppendInt32Element(doc, "_id", static_cast<int32_t>(i));
    for (size_t k = 0; k < fixture.columns.size(); ++k) {
      Result<bsoncore::OwnedValue> v = fixture.rows[i][k].BSONValue();
      if (!v.ok()) throw std::runtime_error("fixture value: " + v.status().ToString());
      bsoncore::AppendValueElement(doc, fixture.columns[k].name, bsoncore::Value{v->Type, v->Data});
    }
    if (!bsoncore::AppendDocumentEnd(doc, start).ok()) throw std::runtime_error("fixture document");
    docs +=
        (i ? ",\n" : "") + bsoncore::Document(bsoncore::ByteView(doc.data(), doc.size())).String();
  }
  scratch.Write("data/fn/" + fixture.name + ".json", docs + "]");

  // The in-memory values, and the translations gathered into one stage.
  std::vector<std::vector<std::string>> memory(cases.size());
  // $addFields rather than $project: a constant 0 or false there would mean "leave
  // the field out".
  std::string stages = R"([{"$addFields": {"_c": 0)";
  // An empty text marks a case that was not built or not translated, and both later loops skip it.
  std::vector<std::string> texts(cases.size());
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const Case& c = cases[ci];
    ExprPtr call = BuildCall(fixture, c);
    if (!call) {
      report.problems.push_back(Label(c) + ": the call cannot be built");
      continue;
    }
    std::vector<PlaceName> names;
    for (const auto& col : fixture.columns) names.push_back({1, "d", "t", col.name});
    const RowLayoutPtr layout = NewRowLayout(std::move(names));
    for (const auto& row : fixture.rows) {
      Row r;
      r.Layout = layout;
      for (size_t k = 0; k < fixture.columns.size(); ++k) r.Data.push_back(row[k]);
      ExecutionConfig cfg;
      ExecutionState st;
      st.rows = std::span<const Row>(&r, 1);
      const TreeLevel root;
      Result<values::SQLValue> v = call->Evaluate(*Context::Background(), cfg, st);
      if (!v.ok()) {
        // Exactly one entry is added per row, errors included, so that memory[ci][ri] stays lined
        // up with the rows. The error text is later compared with the peer's refusal.
        memory[ci].push_back("error " + v.status().ToString());
        continue;
      }
      Result<bsoncore::OwnedValue> b = v->BSONValue();
      memory[ci].push_back(b.ok() ? Normalized({b->Type, b->Data}) : "unconvertible");
    }
    std::string text;
    std::string failure = TranslateToText(*call, fixture, c.version, text);
    if (!failure.empty()) {
      report.problems.push_back(Label(c) + ": not translated: " + failure);
      continue;
    }
    texts[ci] = text;
    // The leading comma is right even for the first case, because the stage already opens with the
    // _c field.
    stages += ", \"c" + std::to_string(ci) + "\": " + text;
  }

  auto run_checked = [&](const std::string& pipeline) {
    PeerRun r = scratch.Run(pipeline, fixture.name);
    // Thrown here so that a peer that never ran is not mistaken for one that refuses every case.
    if (testpeer::NotStarted(r)) {
      throw std::runtime_error("could not run the DravoDB test peer " + PeerScript() +
                               " with node: " + r.err);
    }
    return r;
  };
  // The pushed-down value of each case and row; refused cases and rows stay empty.
  std::vector<std::vector<std::optional<std::string>>> pushed(
      cases.size(), std::vector<std::optional<std::string>>(fixture.rows.size()));
  auto take = [&](const PeerRun& r, size_t ci, const std::string& field) {
    for (const auto& [id, doc] : Documents(r.out)) {
      if (id < 0 || static_cast<size_t>(id) >= fixture.rows.size()) continue;
      bsoncore::Value v = doc.Lookup(field);
      // A document without the field counts as null, the same text a null value gives.
      pushed[ci][static_cast<size_t>(id)] = v.Type == bsontype::Type{} ? "null" : Normalized(v);
    }
  };
  PeerRun all = run_checked(stages + "}}]");
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    if (texts[ci].empty()) continue;
    // One refused expression fails the whole joint run, so its failure says nothing about a single
    // case. With 3 cases over 5 rows, the peer runs once at best and 1 + 3 + 15 = 19 times at
    // worst.
    if (all.status == 0) {
      take(all, ci, "c" + std::to_string(ci));
      continue;
    }
    // Find what the peer refuses: the case alone, then row by row.
    const std::string one = R"({"$addFields": {"c": )" + texts[ci] + "}}";
    PeerRun alone = run_checked("[" + one + "]");
    if (alone.status == 0) {
      take(alone, ci, "c");
      continue;
    }
    for (size_t ri = 0; ri < fixture.rows.size(); ++ri) {
      PeerRun row =
          run_checked(R"([{"$match": {"_id": )" + std::to_string(ri) + "}}, " + one + "]");
      // A refusal is first matched against memory's own error for the row, and only then looked up
      // in the case's peer_refuses. Refused rows stay empty in pushed, so the final loop neither
      // compares nor counts them again.
      if (row.status == 0) {
        take(row, ci, "c");
      } else if (std::optional<Status> mysql = OutOfRangeOfPipeline(row.err);
                 mysql && "error " + mysql->ToString() == memory[ci][ri]) {
        ++report.compared;  // refused as memory refuses it
      } else if (cases[ci].peer_refuses.count(ri) == 0 &&
                 cases[ci].peer_refuses.count(kAllRows) == 0) {
        report.problems.push_back(Label(cases[ci]) + " row " + std::to_string(ri) +
                                  ": the peer refuses " + texts[ci] + ": " + row.err);
      } else {
        ++report.refused_by_peer;
      }
    }
  }
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    if (texts[ci].empty()) continue;
    const Case& c = cases[ci];
    for (size_t ri = 0; ri < fixture.rows.size(); ++ri) {
      if (!pushed[ci][ri]) continue;
      ++report.compared;
      // The expected text is held against the pushed-down value alone. Nothing is skipped after a
      // mismatch, so a row can also be reported below for differing from memory.
      if (auto e = c.expected.find(ri);
          e != c.expected.end() && !Agree(e->second, *pushed[ci][ri], c.tolerance)) {
        report.problems.push_back(Label(c) + " row " + std::to_string(ri) + ": expected " +
                                  e->second + ", pushed down " + *pushed[ci][ri]);
      }
      // Rows that agree leave here, before the deviations are looked up, so deviations_seen counts
      // only listed rows that really differ.
      if (Agree(memory[ci][ri], *pushed[ci][ri], c.tolerance)) continue;
      if (c.deviations.count(ri) != 0 || c.deviations.count(kAllRows) != 0) {
        ++report.deviations_seen;
        continue;
      }
      report.problems.push_back(Label(c) + " row " + std::to_string(ri) + " " +
                                RowText(fixture.rows[ri]) + ": memory " + memory[ci][ri] +
                                ", pushed down " + *pushed[ci][ri]);
    }
  }
  return report;
}

}  // namespace dravo::evaluator::peercheck
