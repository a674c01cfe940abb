// The items of stages and expressions that are nodes: named or keyed parts
// that the walk offers whole. Immutable once built; see node.h.
#pragma once

#include <string>

#include "dravoast/ast/expr.h"
#include "dravoast/ast/node.h"

namespace dravo::dravoast::ast {

class Pipeline;

// One field set by $addFields.
class AddFieldsItem final : public Node {
  DRAVO_AST_NODE_TYPE(AddFieldsItem);
  std::string Name;
  ExprPtr Expr;
};

// A computed field of $project.
class AssignProjectItem final : public ProjectItem {
  DRAVO_AST_NODE_TYPE(AssignProjectItem);
  std::string Name;
  ExprPtr Expr;
  std::string GetName() const override { return Name; }
};

// A path removed by $project.
class ExcludeProjectItem final : public ProjectItem {
  DRAVO_AST_NODE_TYPE(ExcludeProjectItem);
  Ptr<ast::FieldLikeRef> Ref;
  std::string GetName() const override { return GetDottedFieldName(Ref); }
};

// A path kept by $project.
class IncludeProjectItem final : public ProjectItem {
  DRAVO_AST_NODE_TYPE(IncludeProjectItem);
  Ptr<ast::FieldLikeRef> Ref;
  std::string GetName() const override { return GetDottedFieldName(Ref); }
};

// One output field of $facet and the pipeline that fills it (never null).
class FacetItem final : public Node {
  DRAVO_AST_NODE_TYPE(FacetItem);
  std::string Name;
  Ptr<ast::Pipeline> Pipeline;
};

// One output field of $group, $bucket or $bucketAuto: an accumulator.
class GroupItem final : public Node {
  DRAVO_AST_NODE_TYPE(GroupItem);
  std::string Name;
  ExprPtr Expr;
};

// One binding of $let, named without "$$".
class LetVariable final : public Node {
  DRAVO_AST_NODE_TYPE(LetVariable);
  std::string Name;
  ExprPtr Expr;
};

// One variable of the let of $lookup.
class LookupLetItem final : public Node {
  DRAVO_AST_NODE_TYPE(LookupLetItem);
  std::string Name;
  ExprPtr Expr;
};

Ptr<AddFieldsItem> NewAddFieldsItem(std::string name, ExprPtr expr);
Ptr<AssignProjectItem> NewAssignProjectItem(std::string name, ExprPtr expr);
Ptr<ExcludeProjectItem> NewExcludeProjectItem(Ptr<FieldLikeRef> ref);
Ptr<IncludeProjectItem> NewIncludeProjectItem(Ptr<FieldLikeRef> ref);
Ptr<FacetItem> NewFacetItem(std::string name, Ptr<Pipeline> pipeline);
Ptr<GroupItem> NewGroupItem(std::string name, ExprPtr expr);
Ptr<LetVariable> NewLetVariable(std::string name, ExprPtr expr);
Ptr<LookupLetItem> NewLookupLetItem(std::string name, ExprPtr expr);
SortItem NewSortItem(ExprPtr expr, bool descending);

}  // namespace dravo::dravoast::ast
