// PushdownTranslator: what a translation of SQL expressions into the pipeline
// language needs besides the expressions (how a column becomes a document field,
// the run's settings, the "$lookup" stages that subqueries collect, the pushdown
// visitor for subquery plans), the two entry points the pushdown stages call
// (TranslateExpr for values, TranslatePredicate for filters), the nesting-depth
// guard, and the shared operations of the node and function translations.
//
// A translator serves one translation job on the statement's task; it is not
// shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravo-driver/bson/primitive/primitive.h"
#include "dravoast/ast/ast.h"
#include "evaluator/expr/expr.h"
#include "evaluator/expr/plan.h"
#include "evaluator/pushdown/pushdown_config.h"

namespace dravo::evaluator {

namespace ast = ::dravo::dravoast::ast;

// The deepest a generated expression may nest (the database's own limit).
inline constexpr uint32_t kMaxPipelineNestingDepth = 180;
// The deepest SQL expression the translator descends into. Nearly every node adds a
// level to what it generates, so a deeper tree could only translate within the
// pipeline limit if hundreds of its levels added none; stopping here keeps the
// recursion short whatever the statement holds, and what stops stays in memory.
inline constexpr int kMaxTranslationDepth = 4 * static_cast<int>(kMaxPipelineNestingDepth);

// (database, table, column) -> the reference of the document field or pipeline
// variable holding it, and whether the column is mapped.
using FieldRefLookup = std::function<std::pair<ast::Ptr<ast::Ref>, bool>(
    std::string_view database, std::string_view table, std::string_view column)>;

// What subquery translation reads of a subquery plan that pushdown folded into one
// source stage; the source stage implements it.
class PushedDownSource {
 public:
  virtual ~PushedDownSource() = default;
  // The collection the source reads (its first).
  virtual const std::string& CollectionName() const = 0;
  virtual std::vector<int64_t> SelectIDs() const = 0;
  // The columns of its mapping registry, in order.
  virtual std::vector<Column> RegistryColumns() const = 0;
  // The document field of a mapped column.
  virtual std::optional<std::string> FieldName(std::string_view database, std::string_view table,
                                               std::string_view column) const = 0;
  virtual ast::PipelinePtr Pipeline() const = 0;
  // Whether the collection is sharded.
  virtual bool IsShardedCollection() const = 0;
  virtual bool IsDual() const = 0;
  // The known bound of its rows, -1 for none.
  virtual int64_t LimitRowCount() const = 0;
};

// A correlated column and the pipeline variable that carries it.
struct CorrelatedColumn {
  std::string database, table, column, variable;
};

// What subquery translation needs of the pushdown visitor; the pushdown driver
// implements it.
class SubqueryPushdownVisitor {
 public:
  virtual ~SubqueryPushdownVisitor() = default;
  // Whether a column of an enclosing query may become a pipeline variable.
  virtual bool canPushdownCorrelated() const = 0;
  virtual void setCanPushdownCorrelated(bool allowed) = 0;
  // The variable carrying the correlated column (one per column and run).
  virtual ast::Ptr<ast::VariableRef> addCorrelatedColumnName(std::string_view database,
                                                             std::string_view table,
                                                             std::string_view column) = 0;
  // Every correlated column registered so far in the run.
  virtual std::vector<CorrelatedColumn> correlatedColumns() const = 0;
  // The correlation permission and the scope (select IDs, table names), saved and
  // put back around the translation of a subquery.
  virtual std::shared_ptr<const void> savePushdownStateForSubquery() const = 0;
  virtual void restorePushdownStateForSubquery(const std::shared_ptr<const void>& saved) = 0;
  // Pushes the plans of the subquery node down, replacing them in the node.
  virtual Status WalkSubqueryPlans(SQLExpr& node) = 0;
  // The plan as a pushed-down source, or null when it is not one (the source stages
  // of the plan subsystem: PushedDownSourceOf).
  virtual std::shared_ptr<const PushedDownSource> AsPushedDownSource(
      const PlanStage& plan) const = 0;
};

// A DravoSourceStage read as a pushed-down source; null for any other plan. The view
// refers to the stage, which must outlive it.
std::shared_ptr<const PushedDownSource> PushedDownSourceOf(const PlanStage& plan);

// The match-language part of a condition and the SQL remainder it leaves: (filter,
// null) is fully translated, (null, the node) not at all, (filter, rest) means the
// condition equals filter AND rest.
struct MatchTranslation {
  ast::ExprPtr filter;
  ExprPtr remainder;
};

// A condition as a match filter, an "$expr" condition (an AggExpr), a remainder that
// stays in memory and the failure that kept it there; each may be null.
struct PredicateTranslation {
  ast::ExprPtr match;
  ast::ExprPtr expr;
  ExprPtr remainder;
  PushdownFailurePtr failure;
};

// The translations of a list of expressions, or the first failure.
struct ArgsTranslation {
  std::vector<ast::ExprPtr> args;
  PushdownFailurePtr failure;
};

// A literal as a pipeline constant, or the failure.
struct ValueTranslation {
  ast::Ptr<ast::Constant> value;
  PushdownFailurePtr failure;
};

class SQLScalarFunctionExpr;

class PushdownTranslator {
 public:
  FieldRefLookup LookupFieldRef;
  // REQUIRES: set before any translation.
  const PushdownConfig* Cfg = nullptr;
  // The "$lookup" stages subquery translations appended, in order; only grows.
  std::vector<ast::StagePtr> subqueryLookupStages;
  SubqueryPushdownVisitor* pushdownVisitor = nullptr;

  bool canPushdownCorrelated() const {
    return pushdownVisitor != nullptr && pushdownVisitor->canPushdownCorrelated();
  }

  // The value of e, refused when it nests deeper than kMaxPipelineNestingDepth.
  Translation TranslateExpr(const SQLExpr& e);
  // The condition e: the match filter first, then what remains as an "$expr"
  // condition from 3.6.0 on. Errors are internal errors that end the statement.
  // REQUIRES: e is held by a shared pointer (it may come back as the remainder).
  Result<PredicateTranslation> TranslatePredicate(const SQLExpr& e);

  // The node's own operation, without the depth guard. Each call is a tree level
  // of the SQL expression: past the limit the failure is the depth failure.
  Translation ToAggregationLanguage(const SQLExpr& e);
  Translation ToAggregationPredicate(const SQLExpr& e);
  // The node's match translation for the nodes that have one, else (null, e).
  Result<MatchTranslation> ToMatchLanguage(const ExprPtr& e);

  // The arguments translated in order; stops at the first failure.
  ArgsTranslation translateArgs(const std::vector<ExprPtr>& exprs);
  ArgsTranslation translateArgs(const SQLExpr& parent);
  // The document field of a column; variables and other nodes are not found.
  std::pair<ast::Ptr<ast::Ref>, bool> getFieldRef(const SQLExpr& e) const;
  // A literal as a constant.
  ValueTranslation getValue(const SQLExpr& e) const;
  ValueTranslation translateDecimal(const values::SQLValue& v, std::string_view expr_name) const;
  // The match comparison {column: {op: literal}} as a Binary, or null when the
  // column has no field or the literal does not fit the column's document type.
  // Fails (an internal error) for ObjectId text that does not parse.
  Result<ast::Ptr<ast::Binary>> translateOperator(const std::string& op, const SQLExpr& name_expr,
                                                  const SQLExpr& val_expr) const;

  bool versionAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const;
  values::SQLValueKind valueKind() const { return Cfg->sqlValueKind; }
  // The server has "$convert" (4.0.0).
  bool supportsConvertExpr() const { return versionAtLeast(4, 0, 0); }

  // The depth failure of e.
  PushdownFailurePtr DepthFailure(const SQLExpr& e) const;

 private:
  // True (and one level more) while the translation is shallow enough to go on.
  class Level;
  // Moves the conjuncts of out.remainder (an AND) that translate into out.expr.
  void translateConjuncts(PredicateTranslation& out);
  int depth_ = 0;

 public:
  // DATE_FORMAT(date, format) with a truncating format ("%Y-%m-01", ...) read as the
  // truncated date itself, for date arithmetic over it; a failure for a format that
  // is not a literal or not one of those.
  Translation translateDateFormatAsDate(const SQLScalarFunctionExpr& date_format);
};

// An interval of one unit as a pipeline expression counting milliseconds (day,
// hour, week, minute, second, microsecond); an error for any other unit.
Result<ast::ExprPtr> unitIntervalToMillisecondsExpr(std::string_view unit,
                                                    const ast::ExprPtr& interval);
// The same for a count already known (day, hour, minute, second, microsecond).
Result<int64_t> unitIntervalToMillisecondsInt64(std::string_view unit, int64_t interval);

// Null when expr's value is null or missing, else {op: value}.
Translation wrapSingleArgFuncWithNullCheck(const std::string& op, const SQLExpr& expr,
                                           PushdownTranslator* t);
// The 16 bytes of the UUID literal e in the layout of the document type, with the
// binary subtype (4 for "bson.UUID", else 3); nullopt when the text is no UUID.
std::optional<primitive::Binary> GetBinaryFromExpr(std::string_view document_type,
                                                   const SQLExpr& e);
// The expression reading a projected field: one field, a dotted path, or the
// element of a numeric array column addressed by a trailing position.
ast::ExprPtr getProjectedFieldName(std::string_view field_name, types::EvalType field_type);
// The nesting depth of a generated expression, exploring no deeper than `limit`;
// above `limit` means too deep.
uint32_t ComputeDocNestingDepthWithMaxDepth(const ast::ExprPtr& e, uint32_t limit);

// The DOUBLE `result` of the function `name` (as MySQL's messages write it) of `arg`, a
// variable, and of further constant arguments written as `more_args` (",-308"): where it
// is infinite and arg is not, the pipeline is refused with MySQL's 1690 text
// (OutOfRangeOfPipeline); a finite result pays one comparison. Needs 4.0.
ast::ExprPtr CheckedDoubleOfFunction(ast::ExprPtr result, const ast::ExprPtr& arg,
                                     std::string_view name, std::string_view more_args = {});

// `kept`, where the `sum` of a DOUBLE SUM or AVG is finite; past the double range (the
// database's infinity) refused with MySQL's 1690 naming the aggregate's `text`, as in
// memory. A finite sum pays one comparison. Needs 4.0.
ast::ExprPtr CheckedDoubleSum(ast::ExprPtr sum, ast::ExprPtr kept, std::string text);

// Installs the translation of the expression nodes (SetTranslationHooks). Called at
// start-up, before any statement runs; calling it again does nothing.
void InstallExpressionTranslation();

}  // namespace dravo::evaluator
