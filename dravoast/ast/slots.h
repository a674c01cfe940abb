// The child slots of every node type, declared once: the walk, the deep copy,
// the memory usage and the release of dropped trees are all driven by these
// tables. Private to the tree's implementation; include only from its .cc files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "dravoast/ast/expr.h"
#include "dravoast/ast/item.h"
#include "dravoast/ast/node.h"
#include "dravoast/ast/stage.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::ast::ast_internal {

// Slot kinds. C is the type the slot stores, W the type a visitor's changed
// answer must have (a subtype of C, or C itself).

// One child pointer; skipped when null.
template <typename T, typename C, typename W>
struct One {
  Ptr<C> T::*member;
};
// A list of children.
template <typename T, typename C, typename W>
struct List {
  std::vector<Ptr<C>> T::*member;
};
// A list that may be absent.
template <typename T, typename C, typename W>
struct OptList {
  std::optional<std::vector<Ptr<C>>> T::*member;
};
// The keys of sort items. From the first changed key on, every key must be a W.
template <typename T, typename W>
struct SortKeys {
  std::vector<SortItem> T::*member;
};
// The expressions of document elements; the names count toward memory usage.
template <typename T>
struct Elements {
  std::vector<DocumentElement> T::*member;
};
// A child inside an optional record of the node.
template <typename T, typename R, typename C, typename W>
struct InRecord {
  std::optional<R> T::*record;
  Ptr<C> R::*member;
};
// A text that counts toward memory usage.
template <typename T>
struct Text {
  std::string T::*member;
};
// A raw value whose bytes count toward memory usage.
template <typename T>
struct Bytes {
  RawValue T::*member;
};

template <typename W = void, typename T, typename C>
constexpr auto Child(Ptr<C> T::*m) {
  return One<T, C, std::conditional_t<std::is_void_v<W>, C, W>>{m};
}
template <typename T, typename C>
constexpr auto Children(std::vector<Ptr<C>> T::*m) {
  return List<T, C, C>{m};
}
template <typename T, typename C>
constexpr auto Children(std::optional<std::vector<Ptr<C>>> T::*m) {
  return OptList<T, C, C>{m};
}
template <typename W, typename T>
constexpr auto Keys(std::vector<SortItem> T::*m) {
  return SortKeys<T, W>{m};
}
template <typename T>
constexpr auto Elems(std::vector<DocumentElement> T::*m) {
  return Elements<T>{m};
}
template <typename T, typename R, typename C>
constexpr auto ChildIn(std::optional<R> T::*r, Ptr<C> R::*m) {
  return InRecord<T, R, C, C>{r, m};
}
template <typename T>
constexpr auto Counted(std::string T::*m) {
  return Text<T>{m};
}
template <typename T>
constexpr auto Counted(RawValue T::*m) {
  return Bytes<T>{m};
}

template <typename T>
struct NodeSlots;

#define DRAVO_AST_SLOTS(T, ...)                                     \
  template <>                                                       \
  struct NodeSlots<T> {                                             \
    static constexpr auto Get() { return std::tuple{__VA_ARGS__}; } \
  }

DRAVO_AST_SLOTS(Pipeline, Children(&Pipeline::Stages));
DRAVO_AST_SLOTS(AddFieldsStage, Children(&AddFieldsStage::Items));
DRAVO_AST_SLOTS(BucketStage, Child(&BucketStage::GroupBy), Children(&BucketStage::Output));
DRAVO_AST_SLOTS(BucketAutoStage, Child(&BucketAutoStage::GroupBy),
                Children(&BucketAutoStage::Output));
DRAVO_AST_SLOTS(CollStatsStage);
DRAVO_AST_SLOTS(CountStage);
DRAVO_AST_SLOTS(CurrentOpStage);
DRAVO_AST_SLOTS(FacetStage, Children(&FacetStage::Items));
DRAVO_AST_SLOTS(GroupStage, Child(&GroupStage::By), Children(&GroupStage::Items));
DRAVO_AST_SLOTS(IndexStatsStage);
DRAVO_AST_SLOTS(LimitStage);
DRAVO_AST_SLOTS(LookupStage, Children(&LookupStage::Let), Child(&LookupStage::Pipeline),
                Child(&LookupStage::LocalField));
DRAVO_AST_SLOTS(MatchStage, Child(&MatchStage::Expr));
DRAVO_AST_SLOTS(OutStage, ChildIn(&OutStage::S3, &OutToS3Fields::Bucket),
                ChildIn(&OutStage::S3, &OutToS3Fields::Filename));
DRAVO_AST_SLOTS(ProjectStage, Children(&ProjectStage::Items));
DRAVO_AST_SLOTS(RedactStage, Child(&RedactStage::Expr));
DRAVO_AST_SLOTS(ReplaceRootStage, Child(&ReplaceRootStage::NewRoot));
DRAVO_AST_SLOTS(SampleStage);
DRAVO_AST_SLOTS(SkipStage);
// A $sort key is a document path: any part of a path, numeric ones included.
DRAVO_AST_SLOTS(SortStage, Keys<FieldLikeRef>(&SortStage::Items));
DRAVO_AST_SLOTS(SortByCountStage, Child(&SortByCountStage::Expr));
DRAVO_AST_SLOTS(SortByExprStage, Keys<Expr>(&SortByExprStage::Items));
DRAVO_AST_SLOTS(SortedMergeStage, Keys<Expr>(&SortedMergeStage::Items));
DRAVO_AST_SLOTS(UnwindStage, Child<FieldLikeRef>(&UnwindStage::Path));
DRAVO_AST_SLOTS(UnionWithStage, Child(&UnionWithStage::Pipeline));
DRAVO_AST_SLOTS(Unknown, Counted(&Unknown::Value));

DRAVO_AST_SLOTS(AggExpr, Child(&AggExpr::Expr));
DRAVO_AST_SLOTS(Array, Children(&Array::Elements));
DRAVO_AST_SLOTS(ArrayIndexRef, Child(&ArrayIndexRef::Index), Child(&ArrayIndexRef::Parent));
DRAVO_AST_SLOTS(Binary, Child(&Binary::Left), Child(&Binary::Right));
DRAVO_AST_SLOTS(Conditional, Child(&Conditional::If), Child(&Conditional::Then),
                Child(&Conditional::Else));
DRAVO_AST_SLOTS(Constant, Counted(&Constant::Value));
DRAVO_AST_SLOTS(Convert, Child(&Convert::Input), Child(&Convert::To), Child(&Convert::OnError),
                Child(&Convert::OnNull));
DRAVO_AST_SLOTS(Document, Elems(&Document::Elements));
DRAVO_AST_SLOTS(Exists, Child(&Exists::Ref));
DRAVO_AST_SLOTS(FieldOrArrayIndexRef, Child(&FieldOrArrayIndexRef::Parent));
DRAVO_AST_SLOTS(FieldRef, Counted(&FieldRef::Name), Child(&FieldRef::Parent));
DRAVO_AST_SLOTS(Filter, Child(&Filter::Input), Counted(&Filter::As), Child(&Filter::Cond));
DRAVO_AST_SLOTS(Function, Counted(&Function::Name), Child(&Function::Arg));
DRAVO_AST_SLOTS(Let, Children(&Let::Variables), Child(&Let::Expr));
DRAVO_AST_SLOTS(Map, Child(&Map::Input), Counted(&Map::As), Child(&Map::In));
DRAVO_AST_SLOTS(MatchRegex, Child(&MatchRegex::Expr), Counted(&MatchRegex::Pattern),
                Counted(&MatchRegex::Options));
DRAVO_AST_SLOTS(Reduce, Child(&Reduce::Input), Child(&Reduce::InitialValue), Child(&Reduce::In));
DRAVO_AST_SLOTS(Trunc, Child(&Trunc::Number), Child(&Trunc::Precision));
DRAVO_AST_SLOTS(Unary, Child(&Unary::Expr));
DRAVO_AST_SLOTS(VariableRef, Counted(&VariableRef::Name));

DRAVO_AST_SLOTS(AddFieldsItem, Child(&AddFieldsItem::Expr));
DRAVO_AST_SLOTS(AssignProjectItem, Child(&AssignProjectItem::Expr));
DRAVO_AST_SLOTS(ExcludeProjectItem, Child(&ExcludeProjectItem::Ref));
DRAVO_AST_SLOTS(IncludeProjectItem, Child(&IncludeProjectItem::Ref));
DRAVO_AST_SLOTS(FacetItem, Child(&FacetItem::Pipeline));
DRAVO_AST_SLOTS(GroupItem, Child(&GroupItem::Expr));
// A variable's name counts toward the memory usage of its $let.
DRAVO_AST_SLOTS(LetVariable, Counted(&LetVariable::Name), Child(&LetVariable::Expr));
DRAVO_AST_SLOTS(LookupLetItem, Child(&LookupLetItem::Expr));

#undef DRAVO_AST_SLOTS

// Calls f with each slot of T, in declaration order.
template <typename T, typename F>
void ForEachSlot(F&& f) {
  std::apply([&](const auto&... slot) { (f(slot), ...); }, NodeSlots<T>::Get());
}

// Calls f with the node as its concrete type.
template <typename F>
decltype(auto) VisitKind(const Node& n, F&& f) {
  switch (n.kind()) {
#define DRAVO_AST_NODE(name, families) \
  case NodeKind::k##name:              \
    return f(*n.As<name>());
#include "dravoast/ast/ast.def"
#undef DRAVO_AST_NODE
  }
  throw InternalFault("pipeline tree node of unknown kind " +
                      std::to_string(static_cast<int>(n.kind())));
}

// How messages name what a slot expects: "ast.Expr", "*ast.FieldRef".
template <typename W>
std::string ExpectedName() {
  if constexpr (ConcreteNode<W>) {
    return "*ast." + std::string(KindName(W::kKind));
  } else if constexpr (std::is_same_v<W, Expr>) {
    return "ast.Expr";
  } else if constexpr (std::is_same_v<W, Stage>) {
    return "ast.Stage";
  } else if constexpr (std::is_same_v<W, Ref>) {
    return "ast.Ref";
  } else if constexpr (std::is_same_v<W, FieldLikeRef>) {
    return "ast.FieldLikeRef";
  } else if constexpr (std::is_same_v<W, ProjectItem>) {
    return "ast.ProjectItem";
  } else {
    return "ast.Node";
  }
}

}  // namespace dravo::dravoast::ast::ast_internal
