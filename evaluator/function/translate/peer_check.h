// Test support: runs translated scalar function calls on the DravoDB test peer and
// compares each result with what the in-memory routine gives for the same row.
//
// A fixture is a table of typed columns and rows of values; each row becomes one
// document of a collection. A case is one call over columns (or literals) of the
// fixture; its translation goes into one $project over that collection, its
// in-memory value comes from evaluating the call over the row.
//
// The peer is found through DRAVODB_PEER (its folder or peer.js) or in
// ../shared/dravodb-peer beside the repository; without it, or without node, the
// checks fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "evaluator/expr/expr.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator::peercheck {

struct Column {
  std::string name;
  types::EvalType type;
};

struct Fixture {
  std::string name;  // the collection
  std::vector<Column> columns;
  std::vector<std::vector<values::SQLValue>> rows;
};

// One argument: a column of the fixture, or a literal (a literal converts).
struct Arg {
  Arg(ExprPtr lit) : literal(std::move(lit)) {}  // NOLINT: literals stand as arguments
  Arg(std::string col, std::nullptr_t) : column(std::move(col)) {}
  std::string column;
  ExprPtr literal;
};
inline Arg C(std::string column) { return Arg(std::move(column), nullptr); }
inline Arg L(ExprPtr literal) { return Arg(std::move(literal)); }

struct Case {
  Case(std::string fn, std::vector<Arg> args, std::vector<uint8_t> version = {4, 4, 0},
       double tolerance = 1e-9, std::map<size_t, std::string> deviations = {},
       std::map<size_t, std::string> peer_refuses = {})
      : fn(std::move(fn)),
        args(std::move(args)),
        version(std::move(version)),
        tolerance(tolerance),
        deviations(std::move(deviations)),
        peer_refuses(std::move(peer_refuses)) {}

  std::string fn;
  std::vector<Arg> args;
  // The target server version the call is translated for.
  std::vector<uint8_t> version;
  // Numbers agree when their relative difference is at most this.
  double tolerance;
  // Rows (by index) where the pushed-down result is known to differ from the
  // in-memory one, with the reason; a listed row may also agree.
  std::map<size_t, std::string> deviations;
  // Rows (kAllRows for every row) that the peer's engine refuses although the
  // database evaluates them, with the reason.
  std::map<size_t, std::string> peer_refuses;
  // Rows whose pushed-down value must be this (in Normalized form), besides agreeing
  // with memory or being a listed deviation.
  std::map<size_t, std::string> expected = {};
};
inline constexpr size_t kAllRows = static_cast<size_t>(-1);

// The outcome of a check: one line per unexpected difference or failure.
struct Report {
  std::vector<std::string> problems;
  int compared = 0;
  int deviations_seen = 0;
  int refused_by_peer = 0;
};

// Translates each case for its version (a case that does not translate is a
// problem), runs all of a fixture's cases on the peer, and compares row by row.
Report Check(const Fixture& fixture, const std::vector<Case>& cases);

// The call of a case over a fixture's columns (select 1, database d, table t),
// reconciled as planning does unless `reconcile` is false.
ExprPtr BuildCall(const Fixture& fixture, const Case& c, bool reconcile = true);

// A value's comparable text: numbers by value, texts quoted, dates in milliseconds.
std::string Normalized(const bsoncore::Value& v);

}  // namespace dravo::evaluator::peercheck
