// The generic pass driver over the syntax tree: Walk runs a Walker's pre- and
// post-visit hooks over every entry of a tree, empty entries included, and puts
// back what the hooks return. Walk keeps no state; a walker belongs to one pass on
// one thread.
#pragma once

#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::parser {

// A pass over the tree.
class Walker {
 public:
  virtual ~Walker() = default;
  // Called when leaving an entry whose children have all been walked and put
  // back; returns the entry to put in its place.
  virtual Result<Entry> PostVisit(const Entry& node) = 0;
  // Called when entering an entry; returns the entry to continue with (its
  // children are the ones walked).
  virtual Result<Entry> PreVisit(const Entry& node) = 0;
};

// Walks the tree at `node`: PreVisit, then (unless the entry PreVisit returned
// is empty) each child of that entry in slot order, taken once before the first
// child is walked, each put back with ReplaceChild; then PostVisit. Returns what
// PostVisit returned. A hook's error ends the walk at once and is returned
// unchanged; children put back before it stay in the tree. A tree nested deeper
// than kMaxTreeDepth ends the walk with TreeTooDeepError before any hook sees
// the node past the limit.
Result<Entry> Walk(Walker& w, const Entry& node);

}  // namespace dravo::parser
