#include "evaluator/expr/node.h"

#include <fmt/format.h>

#include <unordered_map>

#include "parser/ast.h"

namespace dravo::evaluator {

namespace {

// Children of dropped nodes wait here until the outermost destructor takes them, so
// that dropping a deep tree uses a constant amount of stack.
struct ReleaseQueue {
  std::vector<NodePtr> pending;
  bool draining = false;
};
thread_local ReleaseQueue release_queue;

}  // namespace

Node::~Node() {
  ReleaseQueue& q = release_queue;
  for (NodePtr& c : children_) {
    if (c && c.use_count() == 1) q.pending.push_back(std::move(c));
  }
  children_.clear();
  if (q.draining) return;
  q.draining = true;
  while (!q.pending.empty()) {
    NodePtr last = std::move(q.pending.back());
    q.pending.pop_back();
    last.reset();
  }
  q.draining = false;
}

std::atomic<uint64_t> node_internal::tree_epoch{1};

void Node::ReplaceChild(int64_t i, NodePtr n) {
  const int64_t size = static_cast<int64_t>(children_.size());
  if (i < 0 || i >= size) PanicWithInvalidIndex(ReplaceChildName(), i, size - 1);
  CheckChild(i, n);
  children_[static_cast<size_t>(i)] = std::move(n);
  TreeChanged();
}

void Node::CheckChild(int64_t, const NodePtr& n) const { PanicIfNotSQLExpr(ReplaceChildName(), n); }

void PanicWithInvalidIndex(std::string_view name, int64_t i, int64_t max) {
  if (max < 0) {
    throw InternalFault(
        fmt::format("{} requested ReplaceChild of index {}, but has no children", name, i));
  }
  throw InternalFault(
      fmt::format("{} requested ReplaceChild of index {} (has max index of {})", name, i, max));
}

void PanicIfNotSQLExpr(std::string_view name, const NodePtr& n) {
  if (n != nullptr && n->AsExpr() != nullptr) return;
  throw InternalFault(fmt::format("attempted to convert Node {} to SQLExpr in ReplaceChild for {}",
                                  n ? n->String() : "<nil>", name));
}

Status TreeDepthError() { return parser::TreeTooDeepError(); }

Result<NodePtr> Walk(NodeVisitor& visitor, const NodePtr& node) {
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  const std::vector<NodePtr> children = node->Children();
  for (size_t i = 0; i < children.size(); ++i) {
    // An optional slot left empty (a filter without a condition) is not visited.
    if (children[i] == nullptr) continue;
    DRAVO_ASSIGN_OR_RETURN(NodePtr replaced, visitor.Visit(children[i]));
    node->ReplaceChild(static_cast<int64_t>(i), std::move(replaced));
  }
  return node;
}

Status CheckTreeDepth(const Node& root) {
  struct Item {
    const Node* node;
    int depth;
  };
  // A shared subtree is looked at again only when reached at a greater depth, so
  // the cost stays linear in the nodes times the limit at worst.
  std::unordered_map<const Node*, int> deepest;
  std::vector<Item> stack{{&root, 1}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (item.depth > kMaxTreeDepth) return TreeDepthError();
    int& seen = deepest[item.node];
    if (seen >= item.depth) continue;
    seen = item.depth;
    for (size_t i = 0; i < item.node->ChildCount(); ++i) {
      if (const NodePtr& c = item.node->ChildAt(i)) stack.push_back({c.get(), item.depth + 1});
    }
  }
  return Status::OK();
}

}  // namespace dravo::evaluator
