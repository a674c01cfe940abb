// The node budget of the rewrite passes. Several rewrites put one operand subtree
// in more than one place without copying it, so a later walk or copy meets that
// subtree once per place: nested IFNULL, NULLIF or BETWEEN calls would make the
// work grow exponentially with the nesting. Every pass over a statement's tree
// therefore counts the nodes it meets, a shared subtree once per place, and stops
// with RewriteTooLargeError past the tree's budget: kMaxRewriteNodes, or
// kRewriteGrowth times the tree's own nodes (each counted once) when that is
// more, so that long statements (a 300,000-element IN list) have room in
// proportion to their size while sharing alone cannot make a small statement
// expensive. Stateless and thread-safe.
#pragma once

#include <cstdint>

#include "internal/status/status.h"
#include "parser/ast.h"
#include "parser/walk.h"

namespace dravo::parser {

// The fewest nodes one walk or copy of a statement's tree may meet, each shared
// subtree counted once per place it stands in.
inline constexpr int64_t kMaxRewriteNodes = 1'000'000;

// How many times its own nodes a tree's walks and copies may meet: room for the
// IN-list expansion (an element becomes a comparison, a copy of the left
// operand and an OR) with a left operand of up to five nodes.
inline constexpr int64_t kRewriteGrowth = 8;

// The error of a statement whose tree grows past its budget `limit`: MySQL error
// 1105 "statement is too large to rewrite: more than 1000000 syntax tree nodes".
Status RewriteTooLargeError(int64_t limit = kMaxRewriteNodes);

// The budget of the walks and copies of the tree at `root`: the larger of
// kMaxRewriteNodes and kRewriteGrowth times the number of its distinct nodes
// (a shared subtree counted once). Linear in the distinct nodes.
int64_t RewriteBudget(const Entry& root);

// Walk, failing with RewriteTooLargeError once the walk has entered more than
// `limit` nodes (empty entries do not count); the limit is the tree's
// RewriteBudget when not given.
Result<Entry> BudgetedWalk(Walker& w, const Entry& root);
Result<Entry> BudgetedWalk(Walker& w, const Entry& root, int64_t limit);

// The number of nodes of the tree at `root` as a walk or a copy meets them (a
// shared subtree once per place), or
// RewriteTooLargeError when there are more than `limit` (the tree's
// RewriteBudget when not given). Never recurses.
Result<int64_t> CountNodes(const Entry& root);
Result<int64_t> CountNodes(const Entry& root, int64_t limit);

}  // namespace dravo::parser
