#include "parser/walk.h"

#include <deque>
#include <vector>

namespace dravo::parser {

namespace {

// One buffer of child entries per level of the walk, reused by every node met
// at that level, so that a walk allocates per level rather than per node. A
// deque keeps each buffer in place while deeper levels add theirs.
using ChildBuffers = std::deque<std::vector<Entry>>;

// One TreeLevel per entry walked, the root's being level 1. Empty entries have
// no children, so only nodes count against the limit.
Result<Entry> WalkAt(Walker& w, const Entry& node, ChildBuffers& buffers, size_t index) {
  const TreeLevel level;
  if (!node.empty() && !level.ok()) return TreeTooDeepError();
  DRAVO_ASSIGN_OR_RETURN(Entry n, w.PreVisit(node));
  if (!n.empty()) {
    if (!level.ok()) return TreeTooDeepError();
    if (buffers.size() == index) buffers.emplace_back();
    std::vector<Entry>& children = buffers[index];
    children.clear();
    n->AppendChildren(children);
    for (size_t i = 0; i < children.size(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(Entry child, WalkAt(w, children[i], buffers, index + 1));
      n->ReplaceChild(static_cast<int64_t>(i), child);
    }
    children.clear();
  }
  return w.PostVisit(n);
}

}  // namespace

Result<Entry> Walk(Walker& w, const Entry& node) {
  ChildBuffers buffers;
  return WalkAt(w, node, buffers, 0);
}

}  // namespace dravo::parser
