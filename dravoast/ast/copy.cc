// Deep copies and memory usage, both driven by the slot tables and both
// iterative, so that neither depends on the depth of the tree.

#include <memory>
#include <utility>
#include <vector>

#include "dravoast/ast/node.h"
#include "dravoast/ast/slots.h"

namespace dravo::dravoast::ast {

namespace {

using namespace ast_internal;

// One node still to copy, and the slot of its parent's copy that receives it.
struct CopyWork {
  // Borrowed from the source tree, which the caller of DeepCopy keeps alive until the work is
  // done.
  const Node* source;
  // The address of a Ptr<C> inside a node already copied. It stays valid because that node does
  // not move on the heap and its vectors are not resized while work is queued.
  void* slot;
  void (*assign)(void* slot, NodePtr copy);
};

// The cast from void* is right only for the exact C that the slot was declared with; Queue
// guarantees this by taking the address and the function from the same C.
template <typename C>
void AssignTo(void* slot, NodePtr copy) {
  *static_cast<Ptr<C>*>(slot) = PtrAs<C>(copy);
}

// The copy of a node starts as a shallow copy whose child slots still hold the
// source's children; each of them is queued, and its copy replaces it.
template <typename C>
void Queue(Ptr<C>& slot, std::vector<CopyWork>& work) {
  // At this point the slot still points to the source's child, so it supplies the source and the
  // destination at once. A null slot needs no work, since the shallow copy is already null there.
  if (slot != nullptr) work.push_back({slot.get(), &slot, &AssignTo<C>});
}

template <typename T, typename C, typename W>
void QueueSlot(T& n, const One<T, C, W>& s, std::vector<CopyWork>& work) {
  Queue(n.*s.member, work);
}
template <typename T, typename C, typename W>
void QueueSlot(T& n, const List<T, C, W>& s, std::vector<CopyWork>& work) {
  for (Ptr<C>& p : n.*s.member) Queue(p, work);
}
template <typename T, typename C, typename W>
void QueueSlot(T& n, const OptList<T, C, W>& s, std::vector<CopyWork>& work) {
  // An absent list stays absent and an empty one stays present, because the shallow copy has
  // settled that already.
  if (auto& list = n.*s.member) {
    for (Ptr<C>& p : *list) Queue(p, work);
  }
}
template <typename T, typename W>
void QueueSlot(T& n, const SortKeys<T, W>& s, std::vector<CopyWork>& work) {
  for (SortItem& item : n.*s.member) Queue(item.Expr, work);
}
template <typename T>
void QueueSlot(T& n, const Elements<T>& s, std::vector<CopyWork>& work) {
  for (DocumentElement& e : n.*s.member) Queue(e.Expr, work);
}
template <typename T, typename R, typename C, typename W>
void QueueSlot(T& n, const InRecord<T, R, C, W>& s, std::vector<CopyWork>& work) {
  if (auto& record = n.*s.record) Queue((*record).*s.member, work);
}
// Text and bytes hold no children, so the shallow copy has done everything for them.
template <typename T>
void QueueSlot(T&, const Text<T>&, std::vector<CopyWork>&) {}
template <typename T>
void QueueSlot(T&, const Bytes<T>&, std::vector<CopyWork>&) {}

// What a node adds to the memory usage of its expression, and its children.
template <typename T, typename C, typename W>
uint64_t Measure(const T& n, const One<T, C, W>& s, std::vector<const Node*>& todo) {
  // Children add nothing here; their bytes are counted when they are taken from the list
  // themselves.
  if (const auto& p = n.*s.member) todo.push_back(p.get());
  return 0;
}
template <typename T, typename C, typename W>
uint64_t Measure(const T& n, const List<T, C, W>& s, std::vector<const Node*>& todo) {
  for (const Ptr<C>& p : n.*s.member) {
    if (p != nullptr) todo.push_back(p.get());
  }
  return 0;
}
template <typename T, typename C, typename W>
uint64_t Measure(const T& n, const OptList<T, C, W>& s, std::vector<const Node*>& todo) {
  if (const auto& list = n.*s.member) {
    for (const Ptr<C>& p : *list) {
      if (p != nullptr) todo.push_back(p.get());
    }
  }
  return 0;
}
template <typename T, typename W>
uint64_t Measure(const T& n, const SortKeys<T, W>& s, std::vector<const Node*>& todo) {
  for (const SortItem& item : n.*s.member) {
    if (item.Expr != nullptr) todo.push_back(item.Expr.get());
  }
  return 0;
}
template <typename T>
uint64_t Measure(const T& n, const Elements<T>& s, std::vector<const Node*>& todo) {
  // An element is not a node, so its name must be counted by the document: {x: a + 1} gives 1 for
  // x here, and later 1 for a and 4 for the int32.
  uint64_t names = 0;
  for (const DocumentElement& e : n.*s.member) {
    names += e.Name.size();
    if (e.Expr != nullptr) todo.push_back(e.Expr.get());
  }
  return names;
}
template <typename T, typename R, typename C, typename W>
uint64_t Measure(const T& n, const InRecord<T, R, C, W>& s, std::vector<const Node*>& todo) {
  if (const auto& record = n.*s.record) {
    if (const auto& p = (*record).*s.member) todo.push_back(p.get());
  }
  return 0;
}
template <typename T>
uint64_t Measure(const T& n, const Text<T>& s, std::vector<const Node*>&) {
  return (n.*s.member).size();
}
template <typename T>
uint64_t Measure(const T& n, const Bytes<T>& s, std::vector<const Node*>&) {
  return (n.*s.member).size();
}

}  // namespace

// A node reached through two slots is copied once for each, so shared constants become separate
// nodes in the result. For the array [a, null, b], the shallow copy has three slots, two are
// queued and the middle one stays null.
NodePtr DeepCopy(const NodePtr& node) {
  if (node == nullptr) return nullptr;
  NodePtr root;
  std::vector<CopyWork> work{{node.get(), &root, &AssignTo<Node>}};
  while (!work.empty()) {
    // Taken by value, because queueing children pushes to the same vector and may reallocate it.
    CopyWork next = work.back();
    work.pop_back();
    VisitKind(*next.source, [&](const auto& n) {
      using T = std::decay_t<decltype(n)>;
      auto copy = std::make_shared<T>(n);
      // Must run before the assignment below, which moves the pointer away and leaves copy empty.
      ForEachSlot<T>([&](const auto& slot) { QueueSlot(*copy, slot, work); });
      next.assign(next.slot, std::move(copy));
    });
  }
  return root;
}

SortItem DeepCopy(const SortItem& item) { return {DeepCopy(item.Expr), item.Descending}; }

// Sums bytes of names, texts and values, not the size of the node objects. A subtree shared by two
// parents counts twice, and the order of visits does not affect the sum.
uint64_t Expr::MemoryUsage() const {
  uint64_t total = 0;
  std::vector<const Node*> todo{this};
  while (!todo.empty()) {
    const Node* next = todo.back();
    todo.pop_back();
    VisitKind(*next, [&](const auto& n) {
      using T = std::decay_t<decltype(n)>;
      ForEachSlot<T>([&](const auto& slot) { total += Measure(n, slot, todo); });
    });
  }
  return total;
}

}  // namespace dravo::dravoast::ast
