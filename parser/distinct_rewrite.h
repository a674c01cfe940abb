// The optional DISTINCT rewrite: a SELECT that computes one aggregate over
// DISTINCT values (COUNT(DISTINCT x) and the like) becomes a grouping query over a
// derived table that groups by the SELECT's own keys plus the aggregate's
// argument, a form that pushes down where an aggregate over DISTINCT values does
// not. Thread-safe: each call works on its own copy of the statement.
#pragma once

#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::parser {

// For a SELECT or UNION, a deep copy rewritten where the rewrite applies (the
// given tree is not changed); any other statement, or none, is returned as it
// is. A SELECT is rewritten only when it stands as the statement, a UNION
// branch, a common table expression or a derived table, its select list holds
// exactly one aggregate call with DISTINCT, standing as a whole select
// expression over a plain first argument, no other aggregate, and no subquery
// beside it; and when it has no HAVING, ORDER BY, LIMIT or SELECT DISTINCT,
// whose meaning would change once the rows are grouped twice.
// Fails only with TreeTooDeepError or RewriteTooLargeError.
Result<Statement> RewriteDistinct(const Statement& statement);

}  // namespace dravo::parser
