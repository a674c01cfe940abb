// The query anonymizer: a copy of an executed SELECT or UNION in which every
// name is a numbered placeholder and every literal a fixed sample value, for
// query usage records that must not reveal the user's data or schema.
// Thread-safe: each call works on its own copy; the given tree is only read.
#pragma once

#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::parser {

// The anonymized deep copy of `statement`: database, table (and table alias),
// column (and column alias) and index names become db_N, tbl_N, col_N and idx_N,
// numbered per statement in walk order; string literals (group_concat
// separators included) become 'abc', integers 123, other numbers 4.56, date
// values 2012-03-04, TRUE becomes FALSE and UNKNOWN NULL; comments are dropped.
// REQUIRES: a SELECT or UNION without bind variables; anything else is a
// programming fault ("can only anonymize select statements, but got a %T",
// "cannot anonymize ValArg"). Fails only with TreeTooDeepError or
// RewriteTooLargeError.
Result<Statement> AnonymizeStatement(const Statement& statement);

}  // namespace dravo::parser
