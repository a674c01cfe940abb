// The node budget of the rewrite passes. Several rewrites put one operand subtree
// in more than one place without copying it, so a later walk or copy meets that
// subtree once per place: nested IFNULL, NULLIF or BETWEEN calls would make the
// work grow exponentially with the nesting. Every pass over a statement's tree
// therefore counts the nodes it meets, a shared subtree once per place, and stops
// with RewriteTooLargeError past kMaxRewriteNodes. Stateless and thread-safe.
#pragma once

#include <cstdint>

#include "internal/status/status.h"
#include "parser/ast.h"
#include "parser/walk.h"

namespace dravo::parser {

// The most nodes one walk or copy of a statement's tree may meet, each shared
// subtree counted once per place it stands in.
inline constexpr int64_t kMaxRewriteNodes = 1'000'000;

// The error of a statement whose tree grows past kMaxRewriteNodes: MySQL error
// 1105 "statement is too large to rewrite: more than 1000000 syntax tree nodes".
Status RewriteTooLargeError();

// Walk, failing with RewriteTooLargeError once the walk has entered more than
// `limit` nodes (empty entries do not count).
Result<Entry> BudgetedWalk(Walker& w, const Entry& root, int64_t limit = kMaxRewriteNodes);

// The number of nodes of the tree at `root` as a walk or a copy meets them (a
// shared subtree once per place; the ORDER BY of group_concat included), or
// RewriteTooLargeError when there are more than `limit`. Never recurses.
Result<int64_t> CountNodes(const Entry& root, int64_t limit = kMaxRewriteNodes);

}  // namespace dravo::parser
