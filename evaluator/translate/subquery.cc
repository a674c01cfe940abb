// Subquery expressions: each pushed-down subquery plan becomes a "$lookup" with a
// sub-pipeline ahead of the stage being built, and the expression reads the array
// the lookup adds.

#include "evaluator/expr/subquery.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "dravoast/analyzer/analyzer.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

PushdownFailurePtr innerSubqueryPushdownFailure(const SQLExpr& e) {
  return newPushdownFailure(e.ExprName(), "could not push down subquery plan");
}

PushdownFailurePtr multiRowSubqueryPushdownFailure(const SQLExpr& e) {
  return newPushdownFailure(e.ExprName(), "Subquery returns more than 1 row");
}

PushdownFailurePtr wrapExprErrWithPushdownFailure(const SQLExpr& e, const Status& err) {
  return newPushdownFailure(e.ExprName(), "unexpected error during translation",
                            {"error", err.ToString()});
}

Result<std::string> opFromSQLOpForSubqueryCmp(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> kOps[] = {
      {"<", "$lt"}, {"=", "$eq"}, {">", "$gt"}, {"!=", "$ne"}, {"<=", "$lte"}, {">=", "$gte"}};
  for (const auto& [sql, pipeline] : kOps) {
    if (sql == op) return std::string(pipeline);
  }
  return NewError(fmt::format("unrecognized comparison operator {}", op));
}

// The field the lookup of the sub-source writes its result array to: the same for
// the same sub-source, and one path part whatever the collection is called.
std::string SubqueryResultField(const PushedDownSource& src) {
  std::string ids = "[";
  for (int64_t id : src.SelectIDs()) {
    if (ids.size() > 1) ids += ' ';
    ids += std::to_string(id);
  }
  ids += ']';
  return "__subquery_" + sanitizeFieldName(src.CollectionName()) + "_" + ids;
}

// The let of a subquery's lookup: a binding for each correlated column that the
// sub-pipeline reads. A sub-pipeline that reads none gets none, so the database can run
// it once rather than once per document (an uncorrelated IN beside a correlated one
// shares the visitor's correlated columns but needs none of them).
Result<std::vector<ast::Ptr<ast::LookupLetItem>>> generateLetItemsForLookupStage(
    PushdownTranslator& t, const ast::PipelinePtr& pipeline) {
  std::vector<CorrelatedColumn> cols = t.pushdownVisitor->correlatedColumns();
  std::sort(cols.begin(), cols.end(), [](const CorrelatedColumn& a, const CorrelatedColumn& b) {
    return a.variable < b.variable;
  });
  const dravoast::analyzer::StringSet read = pipeline == nullptr
                                                 ? dravoast::analyzer::StringSet()
                                                 : dravoast::analyzer::FreeVariables(pipeline);
  std::vector<ast::Ptr<ast::LookupLetItem>> items;
  for (const CorrelatedColumn& c : cols) {
    if (!read.Contains(c.variable)) continue;
    std::pair<ast::Ptr<ast::Ref>, bool> ref{nullptr, false};
    if (t.LookupFieldRef) ref = t.LookupFieldRef(c.database, c.table, c.column);
    if (!ref.second || ref.first == nullptr) return NewError("cannot find correlated column");
    items.push_back(ast::NewLookupLetItem(c.variable, ref.first));
  }
  return items;
}

Status CheckExpressiveLookup(const PushedDownSource& src, PushdownTranslator& t, const char* kind) {
  if (!t.versionAtLeast(3, 6, 0)) {
    return NewError(fmt::format(
        "cannot push down subquery {} stage to expressive lookup: expressive lookup not available",
        kind));
  }
  if (!t.Cfg->allowShardedLookups && src.IsShardedCollection()) {
    return NewError("cannot use expressive $lookup on a sharded collection");
  }
  return Status::OK();
}

Status addSubqueryLookupStage(const PushedDownSource& src, PushdownTranslator& t) {
  DRAVO_RETURN_IF_ERROR(CheckExpressiveLookup(src, t, "comparison"));
  DRAVO_ASSIGN_OR_RETURN(auto let, generateLetItemsForLookupStage(t, src.Pipeline()));
  t.subqueryLookupStages.push_back(ast::NewLookupStage(
      src.CollectionName(), nullptr, "", SubqueryResultField(src), std::move(let), src.Pipeline()));
  return Status::OK();
}

Status addExistsSubqueryLookupStage(const PushedDownSource& src, PushdownTranslator& t) {
  DRAVO_RETURN_IF_ERROR(CheckExpressiveLookup(src, t, "exists"));
  // One document decides EXISTS.
  std::vector<ast::StagePtr> stages;
  if (const ast::PipelinePtr p = src.Pipeline()) stages = p->Stages;
  stages.push_back(ast::NewLimitStage(1));
  ast::PipelinePtr pipeline = ast::NewPipeline(std::move(stages));
  DRAVO_ASSIGN_OR_RETURN(auto let, generateLetItemsForLookupStage(t, pipeline));
  t.subqueryLookupStages.push_back(ast::NewLookupStage(src.CollectionName(), nullptr, "",
                                                       SubqueryResultField(src), std::move(let),
                                                       std::move(pipeline)));
  return Status::OK();
}

// The column's values over the documents the lookup returned, missing as null.
Result<ast::ExprPtr> lookupArrayRef(const PushedDownSource& src, const Column& col) {
  const std::optional<std::string> field = src.FieldName(col.Database, col.Table, col.Name);
  if (!field) {
    return NewError(fmt::format("could not find field name using: {}, {}, {}", col.Database,
                                col.OriginalTable, col.MappingRegistryName));
  }
  return astutil::WrapInMap(
      astutil::FieldRefFromFieldName(SubqueryResultField(src)), "this",
      astutil::WrapInIfNull(astutil::FieldRefFromFieldNameWithParent(*field, astutil::ThisVarRef()),
                            astutil::NullLiteral()));
}

Result<ast::ExprPtr> constructMapArray(const PushedDownSource& src) {
  const std::vector<Column> cols = src.RegistryColumns();
  if (cols.size() == 1) return lookupArrayRef(src, cols[0]);
  std::vector<ast::ExprPtr> inputs;
  for (const Column& c : cols) {
    if (c.Database != cols[0].Database)
      return NewError("cannot use expressive $lookup across databases");
    DRAVO_ASSIGN_OR_RETURN(ast::ExprPtr a, lookupArrayRef(src, c));
    inputs.push_back(std::move(a));
  }
  return ast::NewFunction(
      "$zip",
      ast::NewDocument({ast::NewDocumentElement("inputs", ast::NewArray(std::move(inputs)))}));
}

ast::ExprPtr threeValueLogicCheck(ast::ExprPtr predicate, const ast::ExprPtr& first) {
  return astutil::WrapInOp(
      "$and",
      {std::move(predicate),
       ast::NewFunction(
           "$not",
           astutil::WrapInOp("$or", {astutil::WrapInOp("$eq", {first, astutil::NullLiteral()})}))});
}

Result<ast::ExprPtr> constructMapCmp(const ast::ExprPtr& left, ast::ExprPtr array,
                                     std::string_view op) {
  DRAVO_ASSIGN_OR_RETURN(std::string pipeline_op, opFromSQLOpForSubqueryCmp(op));
  const ast::ExprPtr& th = astutil::ThisVarRef();
  return astutil::WrapInMap(
      std::move(array), "this",
      astutil::WrapInOp(
          "$and",
          {threeValueLogicCheck(astutil::WrapInOp(pipeline_op, {left, th}), left),
           ast::NewFunction("$not", astutil::WrapInOp("$eq", {th, astutil::NullLiteral()}))}));
}

Result<ast::ExprPtr> boolConvertMapForCmpOp(const ast::ExprPtr& left, const PushedDownSource& src,
                                            std::string_view op, PushdownTranslator& t) {
  DRAVO_RETURN_IF_ERROR(addSubqueryLookupStage(src, t));
  DRAVO_ASSIGN_OR_RETURN(ast::ExprPtr array, constructMapArray(src));
  return constructMapCmp(left, std::move(array), op);
}

const ast::ExprPtr& QuantifiedLeftRef() {
  static const ast::ExprPtr ref = ast::NewVariableRef("subquery_left");
  return ref;
}

// The comparison of two values, or of two rows of `width` columns (arrays), as SQL has
// it: NULL where a NULL (or a missing value: a subquery without a row) leaves it
// undecided. Rows are unequal as soon as one pair of non-NULL columns differs,
// whatever the other columns hold; they are ordered by their first unequal pair, and
// NULL when a NULL comes before it.
ast::ExprPtr ThreeValuedRowCmp(const ast::ExprPtr& left, const ast::ExprPtr& right, size_t width,
                               const std::string& pipeline_op) {
  const ast::ExprPtr& null = astutil::NullLiteral();
  if (width == 1) {
    return astutil::WrapInNullCheckedCond(null, astutil::WrapInOp(pipeline_op, {left, right}),
                                          {left, right});
  }
  std::vector<ast::ExprPtr> ls, rs;
  for (size_t i = 0; i < width; ++i) {
    const ast::ExprPtr index = astutil::Int32Value(static_cast<int32_t>(i));
    ls.push_back(astutil::WrapInOp("$arrayElemAt", {left, index}));
    rs.push_back(astutil::WrapInOp("$arrayElemAt", {right, index}));
  }
  if (pipeline_op == "$eq" || pipeline_op == "$ne") {
    std::vector<ast::ExprPtr> differs, columns;
    for (size_t i = 0; i < width; ++i) {
      differs.push_back(astutil::WrapInOp(
          "$and", {ast::NewBinary("$gt", ls[i], null), ast::NewBinary("$gt", rs[i], null),
                   ast::NewBinary("$ne", ls[i], rs[i])}));
      columns.push_back(ls[i]);
      columns.push_back(rs[i]);
    }
    const bool eq = pipeline_op == "$eq";
    return astutil::WrapInCond(
        astutil::BooleanValue(!eq),
        astutil::WrapInNullCheckedCond(null, astutil::BooleanValue(eq), columns),
        {astutil::WrapInOp("$or", std::move(differs))});
  }
  // Equal rows satisfy <= and >= only.
  ast::ExprPtr out = astutil::BooleanValue(pipeline_op == "$lte" || pipeline_op == "$gte");
  for (size_t i = width; i-- > 0;) {
    out = astutil::WrapInNullCheckedCond(
        null,
        astutil::WrapInCond(std::move(out), astutil::WrapInOp(pipeline_op, {ls[i], rs[i]}),
                            {ast::NewBinary("$eq", ls[i], rs[i])}),
        {ls[i], rs[i]});
  }
  return out;
}

// ANY (`any`) or ALL of the left value over the sub-source's rows. The value form is
// SQL's: TRUE or FALSE when a row decides it (a TRUE for ANY, a FALSE for ALL), else
// NULL when a row compared as NULL (a NULL left value over any row, or a NULL in the
// rows), else FALSE for ANY and TRUE for ALL, so also over no rows. As a predicate
// only TRUE counts, which the map of decided matches gives more cheaply for one
// column; a row of columns takes the three-valued map there too, since an array
// holding a NULL would match an equal array.
Result<ast::ExprPtr> QuantifiedCmp(const ast::ExprPtr& left, size_t width,
                                   const PushedDownSource& src, std::string_view op, bool any,
                                   bool predicate, PushdownTranslator& t) {
  const char* decided = any ? "$anyElementTrue" : "$allElementsTrue";
  if (predicate && width == 1) {
    DRAVO_ASSIGN_OR_RETURN(ast::ExprPtr map, boolConvertMapForCmpOp(left, src, op, t));
    return astutil::WrapInOp(decided, {std::move(map)});
  }
  DRAVO_ASSIGN_OR_RETURN(std::string pipeline_op, opFromSQLOpForSubqueryCmp(op));
  DRAVO_RETURN_IF_ERROR(addSubqueryLookupStage(src, t));
  DRAVO_ASSIGN_OR_RETURN(ast::ExprPtr array, constructMapArray(src));
  ast::ExprPtr map = astutil::WrapInMap(
      std::move(array), "this",
      ThreeValuedRowCmp(QuantifiedLeftRef(), astutil::ThisVarRef(), width, pipeline_op));
  if (predicate) {
    return astutil::WrapInLet("subquery_left", left, astutil::WrapInOp(decided, {std::move(map)}));
  }
  const ast::ExprPtr cmps = ast::NewVariableRef("subquery_cmps");
  const ast::ExprPtr decisive = astutil::BooleanValue(any);
  ast::ExprPtr truth = astutil::WrapInCond(
      decisive,
      astutil::WrapInCond(astutil::NullLiteral(), astutil::BooleanValue(!any),
                          {astutil::WrapInOp("$in", {astutil::NullLiteral(), cmps})}),
      {astutil::WrapInOp("$in", {decisive, cmps})});
  return astutil::WrapInLet("subquery_left", left,
                            astutil::WrapInLet("subquery_cmps", std::move(map), std::move(truth)));
}

// The sub-source's first row: the value of its one column, or the array of its
// columns' values. A source other than DUAL may have no row, whose values are NULL, as
// SQL reads a subquery without a row; a missing value would pass the equality tests
// with null of the predicate forms and order below every value.
Result<ast::ExprPtr> FirstRowValue(const PushedDownSource& src, const std::vector<Column>& cols) {
  std::vector<ast::ExprPtr> firsts;
  for (const Column& c : cols) {
    DRAVO_ASSIGN_OR_RETURN(ast::ExprPtr values, lookupArrayRef(src, c));
    ast::ExprPtr first = astutil::WrapInOp("$arrayElemAt", {values, astutil::ZeroInt32Literal()});
    if (!src.IsDual()) first = astutil::WrapInIfNull(first, astutil::NullLiteral());
    firsts.push_back(std::move(first));
  }
  if (firsts.size() == 1) return firsts[0];
  return ast::ExprPtr(ast::NewArray(std::move(firsts)));
}

// The plan as a pushed-down source that yields at most one row (a DUAL source counts
// when `dual_ok`), or the failure.
struct OneRowSource {
  std::shared_ptr<const PushedDownSource> src;
  PushdownFailurePtr failure;
};
OneRowSource SingleRowSource(const SQLExpr& node, const PlanStage& plan, PushdownTranslator& t,
                             bool dual_ok) {
  std::shared_ptr<const PushedDownSource> src = t.pushdownVisitor->AsPushedDownSource(plan);
  if (src == nullptr) return {nullptr, innerSubqueryPushdownFailure(node)};
  if (src->LimitRowCount() != 1 && !(dual_ok && src->IsDual())) {
    return {nullptr, multiRowSubqueryPushdownFailure(node)};
  }
  return {std::move(src), nullptr};
}

const PlanStage& PlanChild(const SQLExpr& e, size_t i) {
  return static_cast<const PlanStage&>(*e.ChildAt(i));
}

Translation ExistsLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const std::shared_ptr<const PushedDownSource> src =
      t.pushdownVisitor == nullptr ? nullptr
                                   : t.pushdownVisitor->AsPushedDownSource(PlanChild(e, 0));
  if (src == nullptr) return {nullptr, innerSubqueryPushdownFailure(e)};
  const std::vector<Column> cols = src->RegistryColumns();
  if (cols.empty()) return {nullptr, innerSubqueryPushdownFailure(e)};
  Result<ast::ExprPtr> array = lookupArrayRef(*src, cols[0]);
  if (!array.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, array.status())};
  if (Status s = addExistsSubqueryLookupStage(*src, t); !s.ok()) {
    return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
  }
  return {
      astutil::WrapInOp("$gt", {ast::NewFunction("$size", *array), astutil::ZeroInt32Literal()}),
      nullptr};
}

Translation ScalarHelper(const SQLExpr& e, PushdownTranslator& t) {
  OneRowSource one = SingleRowSource(e, PlanChild(e, 0), t, false);
  if (one.failure != nullptr) return {nullptr, one.failure};
  const std::vector<Column> cols = one.src->RegistryColumns();
  if (cols.size() != 1) throw InternalFault("more than one column in subquery expression");
  if (Status s = addSubqueryLookupStage(*one.src, t); !s.ok()) {
    return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
  }
  const std::optional<std::string> field =
      one.src->FieldName(cols[0].Database, cols[0].Table, cols[0].Name);
  if (!field) {
    return {nullptr, wrapExprErrWithPushdownFailure(
                         e, NewError(fmt::format("could not find field name using: {}, {}, {}",
                                                 cols[0].Database, cols[0].OriginalTable,
                                                 cols[0].MappingRegistryName)))};
  }
  return {
      astutil::WrapInLet(
          "lookup_result",
          astutil::WrapInOp("$arrayElemAt",
                            {astutil::FieldRefFromFieldName(SubqueryResultField(*one.src)),
                             astutil::ZeroInt32Literal()}),
          astutil::FieldRefFromFieldNameWithParent(*field, ast::NewVariableRef("lookup_result"))),
      nullptr};
}

Translation CmpHelper(const SQLExpr& e, PushdownTranslator& t) {
  const auto& n = e.as<SQLSubqueryCmpExpr>();
  OneRowSource right = SingleRowSource(e, PlanChild(e, 1), t, true);
  if (right.failure != nullptr) return {nullptr, right.failure};
  OneRowSource left = SingleRowSource(e, PlanChild(e, 0), t, true);
  if (left.failure != nullptr) return {nullptr, left.failure};
  if (Status s = addSubqueryLookupStage(*right.src, t); !s.ok()) {
    return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
  }
  if (Status s = addSubqueryLookupStage(*left.src, t); !s.ok()) {
    return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
  }
  Result<std::string> op = opFromSQLOpForSubqueryCmp(n.Operator());
  if (!op.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, op.status())};
  const std::vector<Column> lcols = left.src->RegistryColumns(),
                            rcols = right.src->RegistryColumns();
  if (lcols.size() != rcols.size())
    throw InternalFault("number of columns of subqueries do not match");
  Result<ast::ExprPtr> l = FirstRowValue(*left.src, lcols);
  if (!l.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, l.status())};
  Result<ast::ExprPtr> r = FirstRowValue(*right.src, rcols);
  if (!r.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, r.status())};
  const ast::ExprPtr right_ref = ast::NewVariableRef("subquery_right");
  return {ast::NewLet(
              {ast::NewLetVariable("subquery_left", *l), ast::NewLetVariable("subquery_right", *r)},
              ThreeValuedRowCmp(QuantifiedLeftRef(), right_ref, lcols.size(), *op)),
          nullptr};
}

struct QuantifiedForm {
  bool any;
  bool predicate;
};

Translation mapCmpForDoubleSubquery(const SQLExpr& e, PushdownTranslator& t, QuantifiedForm form) {
  const auto& n = static_cast<const SQLDoubleSubqueryExpr&>(e);
  OneRowSource left = SingleRowSource(e, PlanChild(e, 0), t, true);
  if (left.failure != nullptr) return {nullptr, left.failure};
  if (Status s = addSubqueryLookupStage(*left.src, t); !s.ok()) {
    return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
  }
  const std::shared_ptr<const PushedDownSource> right =
      t.pushdownVisitor->AsPushedDownSource(PlanChild(e, 1));
  if (right == nullptr) return {nullptr, innerSubqueryPushdownFailure(e)};
  const std::vector<Column> lcols = left.src->RegistryColumns();
  const bool row_allowed = (form.any && n.Operator() == "=") || (!form.any && n.Operator() == "!=");
  if (lcols.size() != 1 && !row_allowed) {
    return {nullptr, wrapExprErrWithPushdownFailure(
                         e, mysqlerrors::Defaultf(mysqlerrors::ErOperandColumns, 1))};
  }
  Result<ast::ExprPtr> left_value = FirstRowValue(*left.src, lcols);
  if (!left_value.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, left_value.status())};
  Result<ast::ExprPtr> cmp =
      QuantifiedCmp(*left_value, lcols.size(), *right, n.Operator(), form.any, form.predicate, t);
  if (!cmp.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, cmp.status())};
  return {*cmp, nullptr};
}

Translation AnyHelper(const SQLExpr& e, PushdownTranslator& t) {
  return mapCmpForDoubleSubquery(e, t, {true, false});
}
Translation AllHelper(const SQLExpr& e, PushdownTranslator& t) {
  return mapCmpForDoubleSubquery(e, t, {false, false});
}
Translation AnyPredicateHelper(const SQLExpr& e, PushdownTranslator& t) {
  return mapCmpForDoubleSubquery(e, t, {true, true});
}
Translation AllPredicateHelper(const SQLExpr& e, PushdownTranslator& t) {
  return mapCmpForDoubleSubquery(e, t, {false, true});
}

// The children of every node under a subquery node, kept so that the node can be
// put back as it was: the visitor's walk changes the plans in place, down to the
// plans of subqueries nested in their expressions, which a copy of the plans would
// share.
class TreeSnapshot {
 public:
  explicit TreeSnapshot(Node& root) {
    std::unordered_set<const Node*> seen;
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (!seen.insert(n).second) continue;
      kept_.push_back({n, n->Children()});
      for (const NodePtr& c : kept_.back().children) {
        if (c != nullptr) stack.push_back(c.get());
      }
    }
  }
  void Restore() const {
    for (const auto& [node, children] : kept_) {
      for (size_t i = 0; i < children.size() && i < node->ChildCount(); ++i) {
        if (children[i] != nullptr && node->ChildAt(i) != children[i]) {
          node->ReplaceChild(static_cast<int64_t>(i), children[i]);
        }
      }
    }
  }

 private:
  struct Kept {
    Node* node;  // kept alive by the root or by the children kept for its parent
    std::vector<NodePtr> children;
  };
  std::vector<Kept> kept_;
};

// The frame of the subquery nodes whose plans are pushed down here: the visitor
// pushes them down with correlation allowed, the helper builds the lookup from them,
// and then the node gets its own plans back, whatever the outcome. A translation
// carries all it needs in its lookup stages; the node runs only where it stays in
// memory, and there the pushed-down plans would read variables that only the lookup
// binds: so too when the translation succeeded and that of the expression or stage
// around it did not.
Translation WithPushedDownPlans(const SQLExpr& e, PushdownTranslator& t,
                                Translation (*helper)(const SQLExpr&, PushdownTranslator&)) {
  if (t.pushdownVisitor == nullptr) return {nullptr, innerSubqueryPushdownFailure(e)};
  auto& node = const_cast<SQLExpr&>(e);
  const TreeSnapshot own_plans(node);
  SubqueryPushdownVisitor& v = *t.pushdownVisitor;
  const std::shared_ptr<const void> saved = v.savePushdownStateForSubquery();
  v.setCanPushdownCorrelated(true);
  Translation out;
  if (Status s = v.WalkSubqueryPlans(node); !s.ok()) {
    out = {nullptr, innerSubqueryPushdownFailure(e)};
  } else {
    out = helper(e, t);
  }
  v.restorePushdownStateForSubquery(saved);
  own_plans.Restore();
  return out;
}

Translation ScalarLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return WithPushedDownPlans(e, t, ScalarHelper);
}
Translation CmpLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return WithPushedDownPlans(e, t, CmpHelper);
}
Translation AnyLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return WithPushedDownPlans(e, t, AnyHelper);
}
Translation AllLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return WithPushedDownPlans(e, t, AllHelper);
}
Translation AnyPredicate(const SQLExpr& e, PushdownTranslator& t) {
  return WithPushedDownPlans(e, t, AnyPredicateHelper);
}
Translation AllPredicate(const SQLExpr& e, PushdownTranslator& t) {
  return WithPushedDownPlans(e, t, AllPredicateHelper);
}

}  // namespace

void InstallSubqueryTranslations() {
  using translate_internal::SetNodeTranslation;
  SetNodeTranslation(ExprKind::kExists, NodeTranslation{ExistsLanguage});
  SetNodeTranslation(ExprKind::kSubquery, NodeTranslation{ScalarLanguage});
  SetNodeTranslation(ExprKind::kSubqueryCmp, NodeTranslation{CmpLanguage});
  SetNodeTranslation(ExprKind::kSubqueryAny, NodeTranslation{AnyLanguage, AnyPredicate});
  SetNodeTranslation(ExprKind::kSubqueryAll, NodeTranslation{AllLanguage, AllPredicate});
}

}  // namespace dravo::evaluator
