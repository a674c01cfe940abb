// Query statistics for usage records: function calls by name, joins and unions
// by kind, subqueries by place. Thread-safe: the statement is only read.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::parser {

// Counts by key; a key is present only when its count is at least 1.
struct QueryStats {
  std::map<std::string, int64_t> Functions;   // by lower-case function name
  std::map<std::string, int64_t> Joins;       // by join kind, or "comma"
  std::map<std::string, int64_t> Unions;      // by set-operation kind
  std::map<std::string, int64_t> Subqueries;  // "derived_table" or "expr"
};

// The counts of `statement` (aggregate calls count as function calls; a FROM
// list of two or more tables counts once as "comma"). Fails only with
// TreeTooDeepError or RewriteTooLargeError.
Result<QueryStats> GetQueryStats(const Statement& statement);

}  // namespace dravo::parser
