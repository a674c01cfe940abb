// The base of the pipeline syntax tree: node kinds and families, shared
// ownership, the visitor and the copy-on-write walk, deep copies.
//
// Nodes are immutable once built and held by std::shared_ptr<const T>
// (Ptr<T>), so subtrees are shared freely between trees and across threads;
// any number of threads may read, walk, copy or measure one tree at once.
// Dropping a tree never recurses, however deep it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/concurrency/statement_stack.h"
#include "internal/status/status.h"

namespace dravo::dravoast::ast {

template <typename T>
using Ptr = std::shared_ptr<const T>;

// The depth rule of every recursive pass over pipeline trees is the project's
// (internal/concurrency/statement_stack.h): this is its limit, and the error of
// a pass past it is the statement's depth error, as one object so that callers
// test for it with Status::Is.
inline constexpr int kMaxTreeDepth = ::dravo::kMaxTreeDepth;
const Status& TreeTooDeepError();

enum class NodeKind : uint8_t {
#define DRAVO_AST_NODE(name, families) k##name,
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE
};

inline constexpr int kNodeKindCount = 0
#define DRAVO_AST_NODE(name, families) +1
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE
    ;

// The interfaces a node kind implements beyond Node.
enum Family : uint8_t {
  kNoFamily = 0,
  kExprFamily = 1,
  kStageFamily = 2,
  kRefFamily = 4,
  kFieldLikeRefFamily = 8,
  kProjectItemFamily = 16,
  kSortingStageFamily = 32,
};

// The families of a kind, as the node catalogue declares them.
uint8_t FamiliesOf(NodeKind kind);
// "FieldRef", "MatchStage", ...
std::string_view KindName(NodeKind kind);

class Node;
class Expr;
class Stage;
class Visitor;

using NodePtr = Ptr<Node>;
using ExprPtr = Ptr<Expr>;
using StagePtr = Ptr<Stage>;

class Node {
 public:
  virtual ~Node() = default;

  virtual NodeKind kind() const = 0;

  // Returns true iff the node is of type T: a concrete node type, or one of
  // the interfaces Expr, Stage, Ref, FieldLikeRef, ProjectItem, SortingStage.
  template <typename T>
  bool Is() const;
  // The node as a T, or nullptr when it is not one.
  template <typename T>
  const T* As() const;

  // Casts through the two interfaces that share Node as a virtual base;
  // nullptr when the node is not of that family. Used by As.
  virtual const Expr* AsExprNode() const { return nullptr; }
  virtual const Stage* AsStageNode() const { return nullptr; }
};

// An expression of the aggregation language or of the match language.
class Expr : public virtual Node {
 public:
  static constexpr Family kFamily = kExprFamily;
  const Expr* AsExprNode() const final { return this; }

  // The bytes of data the expression carries: constant values and names,
  // with no cost per node. Linear in the size of the tree; never fails.
  uint64_t MemoryUsage() const;
};

// A reference to a document path or a variable.
class Ref : public Expr {
 public:
  static constexpr Family kFamily = kRefFamily;
};

// A reference to one part of a document path, linked to the expression it is
// taken from.
class FieldLikeRef : public Ref {
 public:
  static constexpr Family kFamily = kFieldLikeRefFamily;
  // The expression the part is taken from; null only for the first part of a
  // path read from the current document.
  virtual const ExprPtr& ParentExpr() const = 0;
};

class Stage : public virtual Node {
 public:
  static constexpr Family kFamily = kStageFamily;
  const Stage* AsStageNode() const final { return this; }

  // "$match", "$group", ...; for a verbatim stage the key of its document's
  // first element.
  virtual std::string StageName() const = 0;
};

// One key of a sort: an expression (for $sort a document path) and a direction.
struct SortItem {
  ExprPtr Expr;
  bool Descending = false;
};

// One element of a Document expression.
struct DocumentElement {
  std::string Name;
  ExprPtr Expr;
};

// A stage ordered by sort keys ($sort, $sortByExpr).
class SortingStage : public Stage {
 public:
  static constexpr Family kFamily = kSortingStageFamily;
  // The stage's own list, not a copy.
  virtual const std::vector<SortItem>& SortItems() const = 0;
};

// One item of a $project stage.
class ProjectItem : public Node {
 public:
  static constexpr Family kFamily = kProjectItemFamily;
  // The assigned name, or the dotted path of an included or excluded field.
  virtual std::string GetName() const = 0;
};

// The type name of a node as messages print it: "*ast.FieldRef", or "<nil>".
std::string TypeName(const Node* node);
inline std::string TypeName(const NodePtr& node) { return TypeName(node.get()); }

// ---- Visitor and walk ----

// The callback of a rewrite: answers each node it is offered with the node to
// put in its place (the same node when nothing changes).
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual NodePtr Visit(const NodePtr& node) = 0;
};

// A Visitor made of one function, which receives the VisitFunc itself so that
// it can walk into the children of the node it is offered.
class VisitFunc final : public Visitor {
 public:
  using Fn = std::function<NodePtr(Visitor&, const NodePtr&)>;
  explicit VisitFunc(Fn fn) : fn_(std::move(fn)) {}
  NodePtr Visit(const NodePtr& node) override { return fn_(*this, node); }

 private:
  Fn fn_;
};

// Calls the visitor on `node`; returns its answer and whether that answer is
// not the very node offered (two nulls are the same). Tests nothing.
std::pair<NodePtr, bool> Visit(const NodePtr& node, Visitor& v);
std::pair<NodePtr, bool> Visit(const NodePtr& node, VisitFunc::Fn fn);

// Offers each direct child of `node` to the visitor, in the node's fixed child
// order, and returns `node` itself when every answer was the child offered,
// else a new node of the same type holding the answers and sharing everything
// else. Throws InternalFault when the visitor answers a child with a node of
// the wrong kind. REQUIRES: node is not null.
NodePtr Walk(const NodePtr& node, Visitor& v);

// As Walk, typed: the result has the concrete type of `node`.
template <typename T>
Ptr<T> Walk(const Ptr<T>& node, Visitor& v);

template <typename T, typename U>
Ptr<T> PtrAs(const Ptr<U>& p);

inline ExprPtr WalkExpr(const ExprPtr& e, Visitor& v) { return Walk(e, v); }
inline StagePtr WalkStage(const StagePtr& s, Visitor& v) { return Walk(s, v); }

// ---- Deep copy ----

// An independent copy of the node and everything below it: new nodes, items
// and lists throughout; BSON values keep sharing their (immutable) bytes.
// Null gives null. Never recurses.
NodePtr DeepCopy(const NodePtr& node);
template <typename T>
Ptr<T> DeepCopy(const Ptr<T>& node) {
  return PtrAs<T>(DeepCopy(NodePtr(node)));
}
SortItem DeepCopy(const SortItem& item);

// ---- Templates ----

namespace ast_internal {
template <typename T>
concept ConcreteNode = requires {
  T::kKind;
};

template <typename T>
const T* Downcast(const Node* n) {
  if constexpr (std::is_same_v<T, Node>) {
    return n;
  } else if constexpr (std::is_base_of_v<Expr, T>) {
    return static_cast<const T*>(n->AsExprNode());
  } else if constexpr (std::is_base_of_v<Stage, T>) {
    return static_cast<const T*>(n->AsStageNode());
  } else {
    return static_cast<const T*>(n);
  }
}
}  // namespace ast_internal

template <typename T>
bool Node::Is() const {
  if constexpr (std::is_same_v<T, Node>) {
    return true;
  } else if constexpr (ast_internal::ConcreteNode<T>) {
    return kind() == T::kKind;
  } else {
    return (FamiliesOf(kind()) & T::kFamily) != 0;
  }
}

template <typename T>
const T* Node::As() const {
  return Is<T>() ? ast_internal::Downcast<T>(this) : nullptr;
}

// The node held by p as a T (sharing ownership), or null when it is not one.
template <typename T, typename U>
Ptr<T> PtrAs(const Ptr<U>& p) {
  if (p == nullptr) return nullptr;
  const T* t = static_cast<const Node&>(*p).template As<T>();
  if (t == nullptr) return nullptr;
  return Ptr<T>(p, t);
}

template <typename T>
Ptr<T> Walk(const Ptr<T>& node, Visitor& v) {
  if constexpr (std::is_same_v<T, Node>) {
    return Walk(NodePtr(node), v);
  } else {
    return PtrAs<T>(Walk(NodePtr(node), v));
  }
}

}  // namespace dravo::dravoast::ast

// Declares the members every concrete node type shares; its destructor hands
// the children to the tree's iterative release.
#define DRAVO_AST_NODE_TYPE(T)                      \
 public:                                            \
  static constexpr NodeKind kKind = NodeKind::k##T; \
  NodeKind kind() const override { return kKind; }  \
  ~T() override
