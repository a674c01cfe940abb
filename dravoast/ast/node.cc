/*
 * Backs the node types with lookup tables and destructors. Kinds map to families and names through
 * arrays expanded from ast.def, and the destructor of each concrete node passes through
 * ReleaseChildren, which goes over the node's slots, lets the matching Take overload hand out the
 * child pointers and queues them on a per-thread list. RawValue::Own places bytes under shared
 * ownership, so that copies of a value can view the same storage.
 */
#include "dravoast/ast/node.h"

#include <array>
#include <utility>
#include <vector>

#include "dravoast/ast/raw_value.h"
#include "dravoast/ast/slots.h"

namespace dravo::dravoast::ast {

namespace {

// Indexed by NodeKind: the enum and both tables expand the same ast.def, so entry i belongs to
// kind i.
constexpr std::array<uint8_t, kNodeKindCount> kFamilies = {
#define DRAVO_AST_NODE(name, families) static_cast<uint8_t>(families),
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE
};

constexpr std::array<std::string_view, kNodeKindCount> kNames = {
#define DRAVO_AST_NODE(name, families) #name,
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE
};

static_assert(kNodeKindCount == 1 + 24 + 1 + 20 + 8,
              "a pipeline, 24 stages, the verbatim node, 20 expressions and 8 node items");

// The children of a node being dropped, by slot kind.
template <typename T, typename C, typename W, typename F>
void Take(T& n, const ast_internal::One<T, C, W>& s, F&& take) {
  take(n.*s.member);
}
template <typename T, typename C, typename W, typename F>
void Take(T& n, const ast_internal::List<T, C, W>& s, F&& take) {
  for (auto& p : n.*s.member) take(p);
}
template <typename T, typename C, typename W, typename F>
void Take(T& n, const ast_internal::OptList<T, C, W>& s, F&& take) {
  if (auto& list = n.*s.member) {
    for (auto& p : *list) take(p);
  }
}
template <typename T, typename W, typename F>
void Take(T& n, const ast_internal::SortKeys<T, W>& s, F&& take) {
  for (SortItem& item : n.*s.member) take(item.Expr);
}
template <typename T, typename F>
void Take(T& n, const ast_internal::Elements<T>& s, F&& take) {
  for (DocumentElement& e : n.*s.member) take(e.Expr);
}
template <typename T, typename R, typename C, typename W, typename F>
void Take(T& n, const ast_internal::InRecord<T, R, C, W>& s, F&& take) {
  if (auto& record = n.*s.record) take((*record).*s.member);
}
// Holds no child; the overload exists because ForEachSlot passes every slot of a node to Take.
template <typename T, typename F>
void Take(T&, const ast_internal::Text<T>&, F&&) {}
template <typename T, typename F>
void Take(T&, const ast_internal::Bytes<T>&, F&&) {}

// Dropping a node hands its children to a list owned by the outermost release
// on this thread, which drops them one at a time: a tree of any depth is freed
// with one level of destructors on the stack.
template <typename T>
void ReleaseChildren(T& n) noexcept {
  static thread_local std::vector<NodePtr>* pending = nullptr;
  std::vector<NodePtr> local;
  std::vector<NodePtr>& out = pending != nullptr ? *pending : local;
  ast_internal::ForEachSlot<T>([&](const auto& slot) {
    Take(n, slot, [&](auto& p) {
      // The move leaves null in the node, so its member destructors, which run later, find nothing
      // to recurse into.
      if (p != nullptr) out.emplace_back(std::move(p));
    });
  });
  // A nested release stops here, its children already queued on the outer list.
  if (pending != nullptr || local.empty()) return;
  pending = &local;
  while (!local.empty()) {
    // Taken off the list before the drop: the reset may run a destructor that appends to this same
    // vector and reallocates it.
    NodePtr p = std::move(local.back());
    local.pop_back();
    p.reset();
  }
  pending = nullptr;
}

}  // namespace

uint8_t FamiliesOf(NodeKind kind) { return kFamilies[static_cast<size_t>(kind)]; }

std::string_view KindName(NodeKind kind) { return kNames[static_cast<size_t>(kind)]; }

std::string TypeName(const Node* node) {
  if (node == nullptr) return "<nil>";
  return "*ast." + std::string(KindName(node->kind()));
}

RawValue RawValue::Own(bsontype::Type t, std::vector<uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  RawValue v;
  v.Type = t;
  // The view is taken before owner is moved from; moving the shared_ptr leaves the vector where it
  // is, so the view stays valid.
  v.Data = bsoncore::ByteView(*owner);
  v.Owner = std::move(owner);
  return v;
}

#define DRAVO_AST_NODE(name, families) \
  name::~name() { ReleaseChildren(*this); }
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE

}  // namespace dravo::dravoast::ast
