// One SELECT scope of the translation of a statement into a plan: the tables and
// columns its FROM clause brought into scope, the select-list aliases, the common
// table expressions it sees, the aggregates met in it, and the rules by which a name
// written in the query becomes a column reference (aliases, correlated references to
// enclosing scopes). Scopes nest: subquery expressions have a parent scope, derived
// tables and CTE bodies do not. Every SELECT of a statement carries a select ID,
// handed out by one generator per statement in the order translation meets them.
//
// Thread-safety: a statement is translated on one task; scopes are not shared between
// tasks and take no locks. NextUniqueID is the only process-wide state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/algebrizer/config.h"
#include "evaluator/algebrizer/projected_columns.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/plan.h"
#include "internal/concurrency/context.h"
#include "parser/ast.h"
#include "parser/desugar.h"

namespace dravo::evaluator {

class Algebrizer;
class SQLAggFunctionExpr;
struct OrderByTerm;
using AlgebrizerPtr = std::shared_ptr<Algebrizer>;

// The clause names that errors report.
inline constexpr std::string_view kFromClause = "from clause";
inline constexpr std::string_view kOnClause = "on clause";
inline constexpr std::string_view kWhereClause = "where clause";
inline constexpr std::string_view kFieldList = "field list";
inline constexpr std::string_view kGroupClause = "group clause";
inline constexpr std::string_view kHavingClause = "having clause";
inline constexpr std::string_view kOrderClause = "order clause";
inline constexpr std::string_view kLimitClause = "limit clause";

// The document type of a column that can only be compared with a match document.
inline constexpr std::string_view kDravoFilterType = "dravo.Filter";

// One per statement, shared by every scope of it: the last select ID handed out.
struct SelectIDGenerator {
  int64_t current = 1;
};

struct SharedCTERows;

// One translated common table expression: its parse node, the scope its query was
// translated in (which holds the CTE's select ID) and the plan every reference copies.
struct CTEPlanStage {
  std::shared_ptr<parser::CTE> cte;
  AlgebrizerPtr algebrizer;
  PlanStagePtr planStage;
  // The rows its references share, made with the first reference.
  std::shared_ptr<SharedCTERows> rows;
  // Each column's hexadecimal or bit literal where a reference merges it (MergedLiterals).
  std::vector<ExprPtr> literals;
};
using CTEPlanStages = std::map<std::string, std::shared_ptr<CTEPlanStage>>;

// The next value of a process-wide counter starting at 0; no two calls, on any
// thread, get the same value.
uint64_t NextUniqueID();

// The deepest nesting of SELECTs MySQL accepts (its select-nesting map has 64 bits).
inline constexpr int64_t kMaxSelectNesting = 63;

class Algebrizer : public std::enable_shared_from_this<Algebrizer> {
 public:
  // The outermost scope of a statement: select ID `select_id` (1 for queries, 0 for
  // commands), a new generator at that value, top level.
  static AlgebrizerPtr NewRoot(const Context* ctx, const AlgebrizerConfig& cfg,
                               int64_t select_id = 1);

  // The right operand of a UNION: same configuration, parent, select ID, generator
  // and top-level flag; fresh column, table, alias and aggregate state; a copy of the
  // CTE map.
  AlgebrizerPtr Clone() const;
  // A scope for a subquery expression: the next select ID, this scope as parent.
  AlgebrizerPtr NewSubqueryExprAlgebrizer();
  // A scope for a derived table or CTE body: the next select ID and no parent.
  AlgebrizerPtr NewDerivedTableAlgebrizer();

  // --- Registration (FROM sources).
  // MySQL error 1066 when the key (database "." table, or table) is registered.
  Status RegisterTable(std::string_view db_name, std::string_view table_name);
  // MySQL error 1060 at the first column whose database, table and name are
  // registered; the columns before it stay registered.
  Status RegisterColumns(const std::vector<std::shared_ptr<Column>>& columns);

  // --- Resolution.
  // The expression a column name written in the query stands for; empty database or
  // table names mean none was written.
  // `for_inner` (non-null): for a subquery's correlated reference, set when the answer
  // is a merged literal tested for its outer join's NULL row over the correlated column.
  Result<ExprPtr> ResolveColumnExpr(std::string_view database, std::string_view table,
                                    std::string_view column, bool* for_inner = nullptr);
  Result<std::shared_ptr<Column>> LookupColumn(std::string_view database, std::string_view table,
                                               std::string_view column) const;
  // The select-list alias of that name: null when there is none.
  Result<const ProjectedColumn*> LookupProjectedColumn(std::string_view column) const;
  // The registered column a reference reads (searching enclosing scopes once this one
  // is correlated), or null.
  std::shared_ptr<Column> FindSQLColumn(const SQLColumnExpr& ref) const;
  // The registered column whose merged literal e is (as a reference resolved it), or null.
  const Column* MergedColumn(const SQLExpr& e) const;

  // --- Expressions (algebrize_expr.cc, algebrize_func.cc).
  Result<ExprPtr> TranslateExpr(const parser::Expr& e);
  // A GROUP BY or ORDER BY item: a bare integer n stands for the n-th select item.
  Result<ExprPtr> TranslatePossibleColumnRefExpr(const parser::Expr& e);
  Result<ExprPtr> TranslateCaseExpr(const parser::CaseExpr& e);
  Result<std::shared_ptr<SQLVariableExpr>> TranslateVariableExpr(const parser::ColName& c);
  Result<ExprPtr> TranslateFuncExpr(const parser::FuncExpr& f);
  // The CASE of an IFNULL, NULLIF, COALESCE, ELT, FIELD or INTERVAL call, each operand
  // it repeats translated once: bound by a let when it must be computed once (a
  // volatile call) or is large (nesting would grow it), else its first translation in
  // the first place and a new one in each other.
  Result<ExprPtr> TranslateRepeatedOperands(const parser::CaseForm& form);
  // The plan of a subquery used as an expression, and whether it is correlated.
  Result<std::pair<PlanStagePtr, bool>> TranslateSubqueryPlan(const parser::Subquery& s);

  // --- Statements (algebrize_select.cc, algebrize_from.cc, algebrize_show.cc).
  Result<PlanStagePtr> TranslateRootSelectStatement(const parser::SelectStatement& s);
  Result<PlanStagePtr> TranslateSelectStatement(const parser::SelectStatement& s);
  // The CTEs of `with` that `reach` (the statement around it) reads, directly or
  // through another CTE so read; one no one reads is neither resolved nor computed.
  Status TranslateCTEs(const parser::With& with, const parser::Node& reach);
  Result<PlanStagePtr> TranslateSelect(const parser::Select& s);
  Result<PlanStagePtr> TranslateUnion(const parser::Union& u);
  // `plan` (the union's rows, `result` its columns) ordered and limited by the
  // ORDER BY and LIMIT written after the union's last operand.
  Result<PlanStagePtr> TranslateUnionOrderAndLimit(const parser::Union& u, PlanStagePtr plan,
                                                   const ProjectedColumns& result);
  // The plan of a derived table or CTE `s` whose rows the reading query sees as values
  // of its columns' types where MySQL materializes it (see the definition).
  PlanStagePtr AtMaterializedValues(PlanStagePtr plan, const parser::SelectStatement& s) const;
  // The hexadecimal or bit literal each column of derived table or CTE `s` (its plan
  // `plan`) stands for in the query that reads it, null for any other column and for
  // every column of a table MySQL materializes (see the definition).
  static std::vector<ExprPtr> MergedLiterals(const PlanStage& plan, const parser::SelectStatement& s);
  // Registers the merged literals of a FROM item's columns, by position.
  void RegisterMergedLiterals(const Columns& cols, const std::vector<ExprPtr>& literals);
  // The plan of union operand `s` whose rows MySQL stores at its own columns' types before
  // the union's columns `chain` take them (see the definition).
  PlanStagePtr AtOperandValues(PlanStagePtr plan, const parser::SelectStatement& s,
                               const Columns& chain) const;
  Result<ProjectedColumns> TranslateSelectExprs(const parser::SelectExprs& exprs);
  Result<std::vector<ExprPtr>> TranslateGroupBy(const parser::GroupBy& g);
  Result<std::vector<std::shared_ptr<OrderByTerm>>> TranslateOrderBy(const parser::OrderBy& o);
  // The offset and the row count.
  Result<std::pair<uint64_t, uint64_t>> TranslateLimit(const parser::Limit& l);
  Result<PlanStagePtr> TranslateShow(const parser::Show& s);

  // The FROM list: each item's plan cross-joined to the left.
  Result<PlanStagePtr> TranslateTableExprs(const parser::TableExprs& exprs,
                                           bool is_unqualified_star, bool straight_join);
  // One FROM item's plan and its columns in output order (USING and NATURAL
  // columns coalesced).
  using PlanAndColumns = std::pair<PlanStagePtr, std::vector<std::shared_ptr<Column>>>;
  Result<PlanAndColumns> TranslateTableExpr(const parser::TableExpr& e, bool straight_join);
  Result<PlanAndColumns> TranslateSimpleTableExpr(const parser::SimpleTableExpr& e,
                                                  const std::string& alias);
  Result<PlanStagePtr> NewDravoSourceOrDualStage();

  // The names compare under the configuration's case rule.
  bool NamesEqual(std::string_view a, std::string_view b) const;
  // The name lower-cased unless case-sensitive.
  std::string LookupKey(std::string_view name) const;

  const AlgebrizerConfig& cfg() const { return *cfg_; }
  const Context& ctx() const;

  // The scope's state, public for the translation steps and tests.
  AlgebrizerPtr parent;
  // The SELECTs the statement wrote around this one (0 for the outermost): subqueries
  // and derived tables count, the operands of a UNION and the desugarer's wrappers do
  // not. Past kMaxSelectNesting a SELECT is refused with MySQL error 1473.
  int64_t nestingLevel = 0;
  std::shared_ptr<SelectIDGenerator> selectIDGenerator;
  int64_t selectID = 1;
  std::vector<int64_t> currentSelectIDs;
  std::vector<std::shared_ptr<Column>> columns;
  std::set<std::string> columnSet;
  std::vector<std::string> tableNames;
  bool correlated = false;
  // The SELECT is the desugarer's wrapper of a plain comparison operand ((SELECT x) for
  // x in x > (SELECT ...)), not one the statement wrote.
  bool isOperandWrapper = false;
  std::vector<std::shared_ptr<SQLAggFunctionExpr>> aggregates;
  ProjectedColumns projectedColumns;
  // The aliased select expressions as written, by alias: an operand wrapper below reads
  // such an alias by translating its expression in its own scope.
  // (The select expressions themselves: their alias can be as long as the statement.)
  std::vector<std::shared_ptr<parser::NonStarExpr>> aliasSources;
  // Set while a wrapper translates an enclosing alias's expression, so that the
  // expression's own names are not read as that alias again.
  bool readingAlias = false;
  std::map<int64_t, ExprPtr> projectedColumnAggregateMap;
  bool resolveProjectedColumnsFirst = false;
  // The unqualified column names that GROUP BY names: in HAVING such a name reads the
  // column, any other the select list's alias first, as MySQL resolves them.
  std::vector<std::string> groupByNames;
  // The columns of USING and NATURAL joins that the join's kept column of the same
  // name stands for; an unqualified name does not read them.
  std::set<const Column*> usingHidden;
  // The registered columns of merged derived tables and CTEs that a reference reads as
  // the hexadecimal or bit literal defining them (MergedLiterals); one an outer join may
  // NULL-extend (`nullable`) reads it only where its row is there.
  struct MergedLiteral {
    ExprPtr literal;
    bool nullable = false;
  };
  std::map<const Column*, MergedLiteral> mergedLiterals;
  std::string currentClause;
  CTEPlanStages ctes;
  // The statement this scope translates first: where a CTE its WITH clauses define can
  // be read (a UNION's left operand's own WITH reaches the right operands too).
  const parser::Node* cteReach = nullptr;
  bool isTopLevel = false;

  explicit Algebrizer(const AlgebrizerConfig* cfg) : cfg_(cfg) {}

 private:
  Result<ExprPtr> TranslateExprAt(const parser::Expr& e);
  Result<ExprPtr> TranslateNumVal(std::string_view text) const;
  Result<ExprPtr> TranslateDateVal(const parser::DateVal& d) const;
  Result<ExprPtr> TranslateValArg(const parser::ValArg& v) const;
  Result<ExprPtr> TranslateLikeExpr(const parser::LikeExpr& e);
  Result<ExprPtr> TranslateComparisonExpr(const parser::ComparisonExpr& e);
  Result<ExprPtr> TranslateRangeCond(const parser::RangeCond& e);
  // `bound` compared with `operand`, carrying `peer` (the third operand, translated again
  // when both are texts) as its collation peer (WithCollationPeers).
  Result<ExprPtr> BoundWithPeer(ExprPtr bound, const SQLExpr& operand, const parser::Expr& peer);
  Result<ExprPtr> TranslateBinaryExpr(const parser::BinaryExpr& e);
  // The node `make` builds over the translated Left and Right of n.
  template <typename Node, typename Make>
  Result<ExprPtr> TranslateOperands(const Node& n, const Make& make);
  Result<ExprPtr> TranslatePattern(const parser::Expr& operand, const parser::Expr& pattern);
  Result<ExprPtr> TranslateSubqueryExpr(const parser::Subquery& s);
  Result<ExprPtr> TranslateExistsExpr(const parser::ExistsExpr& e);
  Result<ExprPtr> TranslateSubqueryCmpExpr(const parser::ComparisonExpr& e);
  Result<ExprPtr> TranslateAggregate(const parser::FuncExpr& f, std::string_view lower_name);
  Result<std::vector<ExprPtr>> TranslateFuncArgs(const parser::FuncExpr& f);
  Result<PlanAndColumns> TranslateJoin(const parser::JoinTableExpr& j, bool straight_join);
  // A join's ON condition, which sees only the columns registered from `first` on (the
  // join's own operands) and those of enclosing scopes.
  Result<ExprPtr> TranslateOnCondition(const parser::Expr& on, size_t first);
  // The merged literals of the columns of an outer join's inner side, made NULL where
  // the join found no match (see the definition).
  void NullExtendMergedLiterals(const std::vector<std::shared_ptr<Column>>& side);
  Result<std::string> GetTableName(const parser::TableExpr& e, const std::string& column,
                                   const std::vector<std::shared_ptr<Column>>& cols);
  Result<parser::Expr> ConvertToAnd(const std::vector<std::string>& using_cols,
                                    const std::vector<std::shared_ptr<Column>>& left,
                                    const std::vector<std::shared_ptr<Column>>& right,
                                    const parser::JoinTableExpr& join);
  Result<PlanStagePtr> TranslateCountShortcut(const parser::Select& s, PlanStagePtr source);
  Result<PlanStagePtr> TranslateShowCreateTable(const parser::Show& s);
  Result<PlanStagePtr> TranslateShowCreateDatabase(const parser::Show& s);
  // The wrapping of a column reference under the polymorphic conversion mode.
  ExprPtr WrapPolymorphic(const Column& c, ExprPtr ref) const;
  friend ExprPtr ColumnReadingExpr(const Algebrizer& a, const Column& c);

  const AlgebrizerConfig* cfg_;
  const Context* ctx_ = nullptr;  // the statement's, shared by its scopes; nullptr: none
  // The operands TranslateRepeatedOperands is placing, by their syntax node.
  struct RepeatedOperand {
    ExprPtr translated;
    uint64_t id = 0;
    bool bound = false;
    bool placed = false;
  };
  std::map<const void*, RepeatedOperand> repeated_;
};

// The filter of `filtercolumn = '<match document>'`: the right side must be a string
// literal (else MySQL error 1234 naming the left side) holding a match document,
// which is parsed now so that a malformed one fails the statement.
Result<std::shared_ptr<const PipelineExpr>> ParseDravoFilter(const SQLExpr& left,
                                                             const SQLExpr& right);

// e standing as a condition (WHERE, HAVING, ON, a WHEN of a searched CASE): wrapped
// in a conversion to boolean unless its type is taken as a truth value as it is
// (boolean or an integer), so that a pushed-down condition tests the truth memory
// gives it ('abc' false) and not the database's own (any text true).
ExprPtr AsCondition(ExprPtr e);

// e as an operand of arithmetic, of a sum or of a numeric function: a hexadecimal or
// bit literal becomes the integer its bytes spell, a TIME the number its digits spell
// (a conversion of values of `kind`); any other expression stays.
ExprPtr NumberOperand(ExprPtr e, values::SQLValueKind kind);

// The table name of a FROM item that names DUAL (qualified or not), compared as
// `case_sensitive` says; nullptr for any other item.
const parser::TableName* DualTableName(const parser::TableExpr& e, bool case_sensitive);

// The column reference that reads the registered column c, wrapped in a conversion
// to its type under the polymorphic conversion mode as name resolution wraps it.
ExprPtr ColumnReadingExpr(const Algebrizer& a, const Column& c);

}  // namespace dravo::evaluator
