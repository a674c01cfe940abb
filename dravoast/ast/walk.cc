// The copy-on-write walk: offers a node's direct children to a visitor and
// rebuilds the node only when an answer differs from the child offered.

#include <memory>
#include <string>
#include <utility>

#include "dravoast/ast/node.h"
#include "dravoast/ast/slots.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::ast {

namespace {

using namespace ast_internal;

// The node being walked and its copy, made at the first changed child: the
// copy starts as the node itself, so every field that is not a child, and
// every child before the first change, is the old one.
template <typename T>
class LazyCopy {
 public:
  explicit LazyCopy(const T& source) : source_(source) {}
  const T& source() const { return source_; }
  T& copy() {
    if (copy_ == nullptr) copy_ = std::make_shared<T>(source_);
    return *copy_;
  }
  NodePtr Result(const NodePtr& self) const { return copy_ != nullptr ? NodePtr(copy_) : self; }

 private:
  const T& source_;
  std::shared_ptr<T> copy_;
};

template <typename C>
bool Same(const NodePtr& answer, const Ptr<C>& child) {
  return answer.get() == static_cast<const Node*>(child.get());
}

// Out of the way of the walk's frames: the message of a wrong answer.
[[noreturn]] void WrongAnswer(const Node& parent, const NodePtr& answer, const std::string& want) {
  throw InternalFault("walk of " + TypeName(&parent) + ": the visitor answered with " +
                      (answer == nullptr ? std::string("nothing") : TypeName(answer)) + " where " +
                      want + " was expected");
}

// The answer as the slot's type, after testing it has the kind the slot wants.
template <typename C, typename W, typename T>
Ptr<C> Checked(const NodePtr& answer, const T& parent) {
  if (answer == nullptr || !answer->Is<W>()) WrongAnswer(parent, answer, ExpectedName<W>());
  return PtrAs<C>(answer);
}

// Offers one child; true, with the checked answer in *changed, when the
// answer differs from the child.
template <typename C, typename W, typename T>
bool Offer(const Ptr<C>& child, const T& parent, Visitor& v, Ptr<C>* changed) {
  if (child == nullptr) return false;
  NodePtr answer = v.Visit(child);
  if (Same(answer, child)) return false;
  *changed = Checked<C, W>(answer, parent);
  return true;
}

template <typename T, typename C, typename W>
void WalkSlot(LazyCopy<T>& n, const One<T, C, W>& s, Visitor& v) {
  Ptr<C> answer;
  if (Offer<C, W>(n.source().*s.member, n.source(), v, &answer)) {
    n.copy().*s.member = std::move(answer);
  }
}

template <typename T, typename C, typename W>
void WalkSlot(LazyCopy<T>& n, const List<T, C, W>& s, Visitor& v) {
  const std::vector<Ptr<C>>& list = n.source().*s.member;
  for (size_t i = 0; i < list.size(); ++i) {
    Ptr<C> answer;
    if (Offer<C, W>(list[i], n.source(), v, &answer)) {
      (n.copy().*s.member)[i] = std::move(answer);
    }
  }
}

template <typename T, typename C, typename W>
void WalkSlot(LazyCopy<T>& n, const OptList<T, C, W>& s, Visitor& v) {
  const auto& list = n.source().*s.member;
  if (!list.has_value()) return;
  for (size_t i = 0; i < list->size(); ++i) {
    Ptr<C> answer;
    if (Offer<C, W>((*list)[i], n.source(), v, &answer)) {
      (*(n.copy().*s.member))[i] = std::move(answer);
    }
  }
}

template <typename T, typename W>
void WalkSlot(LazyCopy<T>& n, const SortKeys<T, W>& s, Visitor& v) {
  const std::vector<SortItem>& items = n.source().*s.member;
  bool changed_before = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const ExprPtr& key = items[i].Expr;
    if (key == nullptr) continue;
    NodePtr answer = v.Visit(key);
    bool changed = !Same(answer, key);
    if (!changed && !changed_before) continue;
    ExprPtr checked = Checked<Expr, W>(answer, n.source());
    if (changed) (n.copy().*s.member)[i].Expr = std::move(checked);
    changed_before = true;
  }
}

template <typename T>
void WalkSlot(LazyCopy<T>& n, const Elements<T>& s, Visitor& v) {
  const std::vector<DocumentElement>& elems = n.source().*s.member;
  for (size_t i = 0; i < elems.size(); ++i) {
    ExprPtr answer;
    if (Offer<Expr, Expr>(elems[i].Expr, n.source(), v, &answer)) {
      (n.copy().*s.member)[i].Expr = std::move(answer);
    }
  }
}

template <typename T, typename R, typename C, typename W>
void WalkSlot(LazyCopy<T>& n, const InRecord<T, R, C, W>& s, Visitor& v) {
  const std::optional<R>& record = n.source().*s.record;
  if (!record.has_value()) return;
  Ptr<C> answer;
  if (Offer<C, W>((*record).*s.member, n.source(), v, &answer)) {
    (*(n.copy().*s.record)).*s.member = std::move(answer);
  }
}

template <typename T>
void WalkSlot(LazyCopy<T>&, const Text<T>&, Visitor&) {}
template <typename T>
void WalkSlot(LazyCopy<T>&, const Bytes<T>&, Visitor&) {}

template <typename T>
NodePtr WalkNode(const NodePtr& node, Visitor& v) {
  LazyCopy<T> walked(*node->As<T>());
  ForEachSlot<T>([&](const auto& slot) { WalkSlot(walked, slot, v); });
  return walked.Result(node);
}

// The walk of each kind, called through a table: visitors recurse through the
// walk, so each level costs only the frames of the one kind walked there.
using Walker = NodePtr (*)(const NodePtr& node, Visitor& v);
constexpr Walker kWalkers[] = {
#define DRAVO_AST_NODE(name, families) WalkNode<name>,
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE
};
static_assert(std::size(kWalkers) == kNodeKindCount);

}  // namespace

std::pair<NodePtr, bool> Visit(const NodePtr& node, Visitor& v) {
  NodePtr answer = v.Visit(node);
  bool changed = answer != node;
  return {std::move(answer), changed};
}

std::pair<NodePtr, bool> Visit(const NodePtr& node, VisitFunc::Fn fn) {
  VisitFunc v(std::move(fn));
  return Visit(node, v);
}

NodePtr Walk(const NodePtr& node, Visitor& v) {
  if (node == nullptr) throw InternalFault("walk of a null pipeline tree node");
  return kWalkers[static_cast<size_t>(node->kind())](node, v);
}

}  // namespace dravo::dravoast::ast
