#include "parser/walk.h"

#include <vector>

namespace dravo::parser {

namespace {

// `depth` is the nesting level of `node`, the root being 1. Empty entries have
// no children, so only nodes count against the limit.
Result<Entry> WalkAt(Walker& w, const Entry& node, int depth) {
  if (!node.empty() && depth > kMaxTreeDepth) return TreeTooDeepError();
  DRAVO_ASSIGN_OR_RETURN(Entry n, w.PreVisit(node));
  if (!n.empty()) {
    if (depth > kMaxTreeDepth) return TreeTooDeepError();
    const std::vector<Entry> children = n->Children();
    for (size_t i = 0; i < children.size(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(Entry child, WalkAt(w, children[i], depth + 1));
      n->ReplaceChild(static_cast<int64_t>(i), child);
    }
  }
  return w.PostVisit(n);
}

}  // namespace

Result<Entry> Walk(Walker& w, const Entry& node) { return WalkAt(w, node, 1); }

}  // namespace dravo::parser
