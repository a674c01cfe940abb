// Desugaring: the fixed sequence of sixteen rewrite passes between parsing and
// algebrizing. Afterwards a statement holds no BETWEEN over a row or subquery, IS NOT,
// IF call, IN list (but one of a volatile operand), IN/NOT IN/SOME subquery
// operator, row-value comparison, FROM-less SELECT, `>` or `>=` between plain
// expressions, SHOW form answered from information_schema, or version-gated comment.
// Thread-safe: every call builds its own walkers; the statement given is consumed.
#pragma once

#include <string_view>
#include <vector>

#include "internal/status/status.h"
#include "internal/versionutil/versionutil.h"
#include "parser/ast.h"

namespace dravo::parser {

// Runs the sixteen passes in order over `statement` and returns the rewritten
// statement, or the first pass's error (later passes do not run). The caller
// uses only the returned statement: the given tree is partly changed in place.
// `version_code` is the five-character code of the server's MySQL version;
// `current_db_name` the connection's current database, empty when none.
// Errors: the parse error of a version-gated comment's text, "bit(n) for n > 1 is
// not allowed at this time, found n = %d", MySQL errors 1046 and 1367 (SHOW),
// 1241 (row values), RewriteTooLargeError and TreeTooDeepError.
Result<Statement> DesugarStatement(Statement statement,
                                   const versionutil::MySQLFixedWidthVersionCode& version_code,
                                   std::string_view current_db_name);

// The CASE that an IFNULL, NULLIF, COALESCE, ELT, FIELD or INTERVAL call stands for,
// built as the passes after the IF pass leave expressions, and the operands it places
// more than once (the same node in each place) that may be computed once for all of
// them; an empty expression when `f` is none of these calls or has a star argument or
// the wrong count of arguments.
struct CaseForm {
  Expr expr;
  std::vector<Expr> repeated;
};
CaseForm CaseFormOf(const FuncExpr& f);

// Whether the texts of a list compared with one operand (x IN (...), FIELD(x, ...))
// aggregate their collations over the whole list: a list of single values, some no
// literal, too long for each equality to carry the others (64 elements, 16 that are no
// literals). The rewrite passes keep such an IN list, and the algebrizer gives such a list
// its elements once, beside its equalities (`WithListPeers`).
bool LongListAggregates(const Expr& left, const std::vector<Expr>& elems);

}  // namespace dravo::parser
