// The expression nodes of the pipeline syntax tree (aggregation language and
// match language alike), the verbatim node Unknown, and the path queries.
// Nodes are immutable once built; see node.h for ownership and threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dravoast/ast/node.h"
#include "dravoast/ast/raw_value.h"

namespace dravo::dravoast::ast {

class LetVariable;

// Operator texts as written, with their "$": "$eq", "$and", "$not" ...
using BinaryOp = std::string;
using UnaryOp = std::string;

// "$gt" <-> "$lt" and "$gte" <-> "$lte"; every other operator unchanged.
std::string Flip(std::string_view op);

// $expr: an aggregation expression used as a match predicate.
class AggExpr final : public Expr {
  DRAVO_AST_NODE_TYPE(AggExpr);
  ExprPtr Expr;
};

// An array whose elements are expressions.
class Array final : public Expr {
  DRAVO_AST_NODE_TYPE(Array);
  std::vector<ExprPtr> Elements;
};

// $arrayElemAt: the element at Index of the array Parent.
class ArrayIndexRef final : public FieldLikeRef {
  DRAVO_AST_NODE_TYPE(ArrayIndexRef);
  ExprPtr Index;
  ExprPtr Parent;
  const ExprPtr& ParentExpr() const override { return Parent; }
};

// An operator over two operands; an operator over a list is a left-deep chain.
class Binary final : public Expr {
  DRAVO_AST_NODE_TYPE(Binary);
  BinaryOp Op;
  ExprPtr Left;
  ExprPtr Right;
};

// $cond.
class Conditional final : public Expr {
  DRAVO_AST_NODE_TYPE(Conditional);
  ExprPtr If;
  ExprPtr Then;
  ExprPtr Else;
};

// A literal value.
class Constant final : public Expr {
  DRAVO_AST_NODE_TYPE(Constant);
  RawValue Value;
};

// $convert; OnError and OnNull are null when absent.
class Convert final : public Expr {
  DRAVO_AST_NODE_TYPE(Convert);
  ExprPtr Input;
  ExprPtr To;
  ExprPtr OnError;
  ExprPtr OnNull;
};

// A document whose values are expressions, in element order (names may repeat).
class Document final : public Expr {
  DRAVO_AST_NODE_TYPE(Document);
  std::vector<DocumentElement> Elements;
  // Each name to its expression; a later element of a name wins.
  std::map<std::string, ExprPtr> FieldsMap() const;
};

// The match predicate $exists on a path; ShouldExist is the value asked for
// (a member cannot be named like its class).
class Exists final : public Expr {
  DRAVO_AST_NODE_TYPE(Exists);
  Ptr<ast::FieldLikeRef> Ref;
  bool ShouldExist = false;
};

// A numeric path part under Parent: the field named by the number, or the
// array element at that position.
class FieldOrArrayIndexRef final : public FieldLikeRef {
  DRAVO_AST_NODE_TYPE(FieldOrArrayIndexRef);
  int32_t Number = 0;
  ExprPtr Parent;
  const ExprPtr& ParentExpr() const override { return Parent; }
};

// One named path part; Parent is null for the first part of a path read from
// the current document. $a.b is FieldRef b over FieldRef a.
class FieldRef final : public FieldLikeRef {
  DRAVO_AST_NODE_TYPE(FieldRef);
  std::string Name;
  ExprPtr Parent;
  const ExprPtr& ParentExpr() const override { return Parent; }
};

// $filter; As names the element variable.
class Filter final : public Expr {
  DRAVO_AST_NODE_TYPE(Filter);
  ExprPtr Input;
  std::string As;
  ExprPtr Cond;
};

// Any operator without a node type of its own, accumulators included; Arg is
// the argument as written (an Array when it is a list).
class Function final : public Expr {
  DRAVO_AST_NODE_TYPE(Function);
  std::string Name;
  ExprPtr Arg;
};

// $let.
class Let final : public Expr {
  DRAVO_AST_NODE_TYPE(Let);
  std::vector<Ptr<LetVariable>> Variables;
  ExprPtr Expr;
};

// $map; As names the element variable.
class Map final : public Expr {
  DRAVO_AST_NODE_TYPE(Map);
  ExprPtr Input;
  std::string As;
  ExprPtr In;
};

// The match predicate $regex on the path Expr.
class MatchRegex final : public Expr {
  DRAVO_AST_NODE_TYPE(MatchRegex);
  ExprPtr Expr;
  std::string Pattern;
  std::string Options;
};

// $reduce.
class Reduce final : public Expr {
  DRAVO_AST_NODE_TYPE(Reduce);
  ExprPtr Input;
  ExprPtr InitialValue;
  ExprPtr In;
};

// $trunc; Precision is never null.
class Trunc final : public Expr {
  DRAVO_AST_NODE_TYPE(Trunc);
  ExprPtr Number;
  ExprPtr Precision;
};

// An operator over one operand.
class Unary final : public Expr {
  DRAVO_AST_NODE_TYPE(Unary);
  UnaryOp Op;
  ExprPtr Expr;
};

// A variable, named without "$$"; $$v.a is FieldRef a over VariableRef v.
class VariableRef final : public Ref {
  DRAVO_AST_NODE_TYPE(VariableRef);
  std::string Name;
};

// A value kept verbatim and never interpreted: as a stage, the whole stage
// document of a stage the system does not model; as an expression, an operand
// written back exactly as read.
class Unknown final : public Expr, public Stage {
  DRAVO_AST_NODE_TYPE(Unknown);
  RawValue Value;
  // The key of the first element of the document held; the empty text when
  // Value is no document with an element.
  std::string StageName() const override;
};

// ---- Constructors: set the fields from the arguments, check nothing ----

Ptr<AggExpr> NewAggExpr(ExprPtr expr);
Ptr<Array> NewArray(std::vector<ExprPtr> elements);
Ptr<ArrayIndexRef> NewArrayIndexRef(ExprPtr index, ExprPtr parent);
Ptr<Binary> NewBinary(BinaryOp op, ExprPtr left, ExprPtr right);
Ptr<Conditional> NewConditional(ExprPtr if_clause, ExprPtr then_clause, ExprPtr else_clause);
Ptr<Constant> NewConstant(RawValue value);
Ptr<Convert> NewConvert(ExprPtr input, ExprPtr to, ExprPtr on_error, ExprPtr on_null);
Ptr<Document> NewDocument(std::vector<DocumentElement> elems);
DocumentElement NewDocumentElement(std::string name, ExprPtr expr);
Ptr<Exists> NewExists(Ptr<FieldLikeRef> ref, bool exists);
Ptr<FieldOrArrayIndexRef> NewFieldOrArrayIndexRef(int32_t number, ExprPtr parent);
Ptr<FieldRef> NewFieldRef(std::string name, ExprPtr parent);
Ptr<Filter> NewFilter(ExprPtr input, std::string as, ExprPtr cond);
Ptr<Function> NewFunction(std::string name, ExprPtr arg);
Ptr<Let> NewLet(std::vector<Ptr<LetVariable>> variables, ExprPtr expr);
Ptr<Map> NewMap(ExprPtr input, std::string as, ExprPtr in);
Ptr<MatchRegex> NewMatchRegex(ExprPtr expr, std::string pattern, std::string options);
Ptr<Reduce> NewReduce(ExprPtr input, ExprPtr initial_value, ExprPtr in);
Ptr<Trunc> NewTrunc(ExprPtr number, ExprPtr precision);
Ptr<Unary> NewUnary(UnaryOp op, ExprPtr expr);
Ptr<VariableRef> NewVariableRef(std::string name);
Ptr<Unknown> NewUnknown(RawValue value);

// ---- Shared constants ----

// One node each for the constants that rewrites and the parser use over and
// over (the truth values, null and the identities of the variadic operators);
// nodes are immutable, so sharing them is invisible except by identity.
const Ptr<Constant>& ConstantTrue();
const Ptr<Constant>& ConstantFalse();
const Ptr<Constant>& ConstantNull();
const Ptr<Constant>& ConstantInt32Zero();
const Ptr<Constant>& ConstantInt32One();
const Ptr<Constant>& ConstantEmptyString();

// ---- Paths ----

// The parts of the document path a reference chain denotes, first part first:
// a FieldRef gives its name, a FieldOrArrayIndexRef its number in decimal, a
// VariableRef root "$" and its name. Null gives no parts. Throws InternalFault
// ("malformed manually created reference type containing a non reference
// parent with type %T") at any other node: callers pass reference chains only.
std::vector<std::string> GetDottedFields(const Expr* expr);
inline std::vector<std::string> GetDottedFields(const ExprPtr& expr) {
  return GetDottedFields(expr.get());
}
// Those parts joined with "."; the empty text for null.
std::string GetDottedFieldName(const Expr* expr);
inline std::string GetDottedFieldName(const ExprPtr& expr) {
  return GetDottedFieldName(expr.get());
}

}  // namespace dravo::dravoast::ast
