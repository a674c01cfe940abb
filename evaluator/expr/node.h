// Node: the tree protocol shared by expressions, plan stages and commands (ordered
// children, replacement of a child in place), the one-level walk that every visitor
// drives, and the faults of a bad replacement.
//
// Ownership: nodes are mutable and held by std::shared_ptr<Node>; a node may have
// several parents (the operand of a simple CASE sits in every WHEN comparison), and
// passes change nodes in place through ReplaceChild. Dropping a tree never recurses.
// Thread-safety: a tree belongs to one statement; const operations may run on several
// threads at once, mutating ones (ReplaceChild, the passes) on one thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/concurrency/statement_stack.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

class Node;
class SQLExpr;
using NodePtr = std::shared_ptr<Node>;

namespace node_internal {
extern std::atomic<uint64_t> tree_epoch;
}  // namespace node_internal
// A count that every change of a tree in place moves on (ReplaceChild, a node that
// rewrites its own children, the end of a pass): what was found out about a node
// from its children (the argument check) holds only while the count stays. One count
// serves every statement's trees; a change elsewhere only makes a check run again.
inline uint64_t TreeEpoch() { return node_internal::tree_epoch.load(std::memory_order_relaxed); }
inline void TreeChanged() { node_internal::tree_epoch.fetch_add(1, std::memory_order_relaxed); }

// A fact about a node that only its tree decides (the places a conversion writes, the
// types a CASE mixes), worked out on first use and kept while TreeEpoch stays, as the
// argument check is: evaluation pays for it once, not on every row. Threads that
// evaluate one tree at once may each work it out; they find the same fact.
class TreeFact {
 public:
  template <typename Compute>
  uint32_t Get(Compute compute) const {
    // Read before working it out, so that a change of the tree meanwhile is not missed.
    const uint64_t epoch = TreeEpoch();
    if (at_.load(std::memory_order_acquire) == epoch) return value_.load(std::memory_order_relaxed);
    const uint32_t v = compute();
    value_.store(v, std::memory_order_relaxed);
    at_.store(epoch, std::memory_order_release);
    return v;
  }

 private:
  mutable std::atomic<uint64_t> at_{0};  // the TreeEpoch value_ holds for (0: never)
  mutable std::atomic<uint32_t> value_{0};
};

class Node : public std::enable_shared_from_this<Node> {
 public:
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The direct children in their defined order, as a new list.
  std::vector<NodePtr> Children() const { return children_; }
  size_t ChildCount() const { return children_.size(); }
  // REQUIRES: i < ChildCount().
  const NodePtr& ChildAt(size_t i) const { return children_[i]; }
  // Puts n in place of child i. An index out of range, or a node of a kind the slot
  // cannot hold, is a programming fault (no query text reaches it).
  virtual void ReplaceChild(int64_t i, NodePtr n);

  // The printed form (%v of a node).
  virtual std::string String() const = 0;
  // The type's name, for fault messages (%T of a node).
  virtual std::string TypeName() const = 0;

  virtual const SQLExpr* AsExpr() const { return nullptr; }
  virtual SQLExpr* AsExpr() { return nullptr; }
  virtual bool IsPlanStage() const { return false; }
  // Called by the reconciliation pass once the node's children are reconciled; a
  // projection stage takes its columns' types from its reconciled expressions.
  virtual void OnReconciled() {}

 protected:
  explicit Node(std::vector<NodePtr> children) : children_(std::move(children)) {}
  // The name the index fault of ReplaceChild reports.
  virtual std::string ReplaceChildName() const = 0;
  // Faults unless n may stand as child i (the default: n must be an expression).
  virtual void CheckChild(int64_t i, const NodePtr& n) const;

  std::vector<NodePtr> children_;
};

// The kind tag of a closed family of node types (expressions, plan stages, commands):
// kind(), is<T>() and the checked as<T>(). Derived answers the fault of a wrong
// as<T>() with KindFault(want).
template <typename Derived, typename KindT>
class KindTagged {
 public:
  KindT kind() const { return kind_; }
  template <typename T>
  bool is() const {
    return kind_ == T::kKind;
  }
  // REQUIRES: is<T>() (a programming fault otherwise).
  template <typename T>
  const T& as() const {
    if (kind_ != T::kKind) static_cast<const Derived*>(this)->KindFault(T::kKind);
    return static_cast<const T&>(*static_cast<const Derived*>(this));
  }
  template <typename T>
  T& as() {
    if (kind_ != T::kKind) static_cast<const Derived*>(this)->KindFault(T::kKind);
    return static_cast<T&>(*static_cast<Derived*>(this));
  }

 protected:
  explicit KindTagged(KindT kind) : kind_(kind) {}

 private:
  KindT kind_;
};

// The fault of a ReplaceChild index out of range; max is the highest valid index, -1
// for a node without children.
[[noreturn]] void PanicWithInvalidIndex(std::string_view name, int64_t i, int64_t max);
// Faults unless n is an expression node.
void PanicIfNotSQLExpr(std::string_view name, const NodePtr& n);

// A pass over a tree: visit returns the node that takes the visited one's place.
class NodeVisitor {
 public:
  virtual ~NodeVisitor() = default;
  virtual Result<NodePtr> Visit(const NodePtr& node) = 0;
};

// Visits each child of node once, in order, and puts each result back with
// ReplaceChild (also an unchanged child); the first error ends the walk. It does not
// descend by itself: a visitor that wants the whole tree walks the node it visits.
// Each nested walk enters one tree level (TreeLevel); past the limit it fails with
// TreeDepthError().
Result<NodePtr> Walk(NodeVisitor& visitor, const NodePtr& node);

// The error of a pass that met a tree nested deeper than the limit.
Status TreeDepthError();
// The deepest nesting of the tree under root, counted without recursion: fails with
// TreeDepthError() when it passes the limit.
Status CheckTreeDepth(const Node& root);

}  // namespace dravo::evaluator
