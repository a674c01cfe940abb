// Subquery expressions: each pushed-down subquery plan becomes a "$lookup" with a
// sub-pipeline ahead of the stage being built, and the expression reads the array
// the lookup adds.

#include "evaluator/expr/subquery.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/astprint/astprint.h"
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

// Not MySQL's error 1242: the pipeline is not known to give at most one row, so the test
// for a second row (and that error) is left to memory.
PushdownFailurePtr multiRowSubqueryPushdownFailure(const SQLExpr& e) {
  return newPushdownFailure(e.ExprName(),
                            "subquery not known to give at most one row: its row count is "
                            "checked in memory");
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

// The correlated columns that `node` reads, each with the outer field it reads: the
// bindings a lookup's let, or a $let over the outer document, gives them. A node that
// reads none gets none, so that a sub-pipeline can run once rather than once per
// document (an uncorrelated IN beside a correlated one shares the visitor's correlated
// columns but needs none of them).
Result<std::vector<std::pair<std::string, ast::Ptr<ast::Ref>>>> CorrelatedBindings(
    PushdownTranslator& t, const ast::NodePtr& node) {
  std::vector<CorrelatedColumn> cols = t.pushdownVisitor->correlatedColumns();
  std::sort(cols.begin(), cols.end(), [](const CorrelatedColumn& a, const CorrelatedColumn& b) {
    return a.variable < b.variable;
  });
  const dravoast::analyzer::StringSet read =
      node == nullptr ? dravoast::analyzer::StringSet() : dravoast::analyzer::FreeVariables(node);
  std::vector<std::pair<std::string, ast::Ptr<ast::Ref>>> out;
  for (const CorrelatedColumn& c : cols) {
    if (!read.Contains(c.variable)) continue;
    std::pair<ast::Ptr<ast::Ref>, bool> ref{nullptr, false};
    if (t.LookupFieldRef) ref = t.LookupFieldRef(c.database, c.table, c.column);
    if (!ref.second || ref.first == nullptr) return NewError("cannot find correlated column");
    out.emplace_back(c.variable, ref.first);
  }
  return out;
}

// The let of a subquery's lookup.
Result<std::vector<ast::Ptr<ast::LookupLetItem>>> generateLetItemsForLookupStage(
    PushdownTranslator& t, const ast::PipelinePtr& pipeline) {
  DRAVO_ASSIGN_OR_RETURN(auto bindings, CorrelatedBindings(t, pipeline));
  std::vector<ast::Ptr<ast::LookupLetItem>> items;
  for (auto& [name, ref] : bindings) items.push_back(ast::NewLookupLetItem(name, ref));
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

// A sub-pipeline that reads the outer document only after a stage aggregating its
// whole input (a grouped CTE or derived table) would have the database redo that work
// for every outer document; in memory the subquery reads its source once and meets
// each outer key, so the subquery stays there.
Status CheckOnceForAllDocuments(const ast::PipelinePtr& pipeline, bool correlated) {
  if (pipeline == nullptr || !correlated) return Status::OK();
  for (const ast::StagePtr& st : pipeline->Stages) {
    if (dravoast::analyzer::StageHasFreeVars(st)) return Status::OK();
    if (dravoast::analyzer::AggregatesWholeInput(st.get())) {
      return NewError("correlated sub-pipeline aggregates its whole input for every document");
    }
  }
  return Status::OK();
}

// A subquery the statement holds more than once (FIELD's or COALESCE's operand stands in
// each WHEN they become) gives the same documents each time: a later lookup equal to an
// earlier one but for its field copies the earlier's array rather than running the
// sub-pipeline again for every document.
void PushLookupStage(PushdownTranslator& t, const std::string& from, const std::string& as,
                     std::vector<ast::Ptr<ast::LookupLetItem>> let, ast::PipelinePtr pipeline) {
  for (const ast::StagePtr& s : t.subqueryLookupStages) {
    const auto* earlier = s->As<ast::LookupStage>();
    if (earlier == nullptr || earlier->As == as || earlier->From != from) continue;
    if (dravoast::astprint::String(ast::NewLookupStage(from, nullptr, "", earlier->As, let, pipeline)) ==
        dravoast::astprint::String(s)) {
      t.subqueryLookupStages.push_back(ast::NewAddFieldsStage(
          {ast::NewAddFieldsItem(as, astutil::FieldRefFromFieldName(earlier->As))}));
      return;
    }
  }
  t.subqueryLookupStages.push_back(
      ast::NewLookupStage(from, nullptr, "", as, std::move(let), std::move(pipeline)));
}

Status addSubqueryLookupStage(const PushedDownSource& src, PushdownTranslator& t) {
  DRAVO_RETURN_IF_ERROR(CheckExpressiveLookup(src, t, "comparison"));
  DRAVO_ASSIGN_OR_RETURN(auto let, generateLetItemsForLookupStage(t, src.Pipeline()));
  DRAVO_RETURN_IF_ERROR(CheckOnceForAllDocuments(src.Pipeline(), !let.empty()));
  PushLookupStage(t, src.CollectionName(), SubqueryResultField(src), std::move(let), src.Pipeline());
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
  DRAVO_RETURN_IF_ERROR(CheckOnceForAllDocuments(pipeline, !let.empty()));
  PushLookupStage(t, src.CollectionName(), SubqueryResultField(src), std::move(let),
                  std::move(pipeline));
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

// IN (= ANY, `any`) or NOT IN (!= ALL) of one value over the sub-source's values, by
// the database's own set test ($in) over the array the lookup gives, where a $map
// would compare every value in three-valued form: FALSE for IN and TRUE for NOT IN
// over no rows, else NULL for a NULL left value, else a match decides, else NULL when
// the values hold a NULL. As a predicate only TRUE counts.
ast::ExprPtr Membership(ast::ExprPtr left, ast::ExprPtr values, bool any, bool predicate) {
  const ast::ExprPtr l = QuantifiedLeftRef();
  const ast::ExprPtr vs = ast::NewVariableRef("subquery_values");
  const ast::ExprPtr& null = astutil::NullLiteral();
  ast::ExprPtr unmatched = astutil::WrapInCond(null, astutil::BooleanValue(!any),
                                               {astutil::WrapInOp("$in", {null, vs})});
  ast::ExprPtr over_rows = astutil::WrapInNullCheckedCond(
      null,
      astutil::WrapInCond(astutil::BooleanValue(any), std::move(unmatched),
                          {astutil::WrapInOp("$in", {l, vs})}),
      {l});
  ast::ExprPtr truth = astutil::WrapInCond(
      astutil::BooleanValue(!any), std::move(over_rows),
      {ast::NewBinary("$eq", ast::NewFunction("$size", vs), astutil::ZeroInt32Literal())});
  if (predicate) truth = ast::NewBinary("$eq", std::move(truth), astutil::BooleanValue(true));
  return ast::NewLet({ast::NewLetVariable("subquery_left", std::move(left)),
                      ast::NewLetVariable("subquery_values", std::move(values))},
                     std::move(truth));
}

// The field of the stored document whose value the source's column is, when every
// stage of its pipeline filters documents or passes fields on one by one: an equality
// lookup on that field then meets exactly the documents whose column equals a value.
// Nothing for any other pipeline.
std::optional<std::string> StoredField(const ast::PipelinePtr& pipeline, std::string field) {
  if (pipeline == nullptr) return field;
  auto plain_path = [](const ast::ExprPtr& e) -> std::optional<std::string> {
    if (e == nullptr || !e->Is<ast::FieldRef>() || !astutil::AllParentsAreFieldRefs(e)) {
      return std::nullopt;
    }
    return ast::GetDottedFieldName(e);
  };
  // Whether one of two dotted paths is the other or lies under it.
  auto overlaps = [](std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    return b.substr(0, a.size()) == a && (b.size() == a.size() || b[a.size()] == '.');
  };
  const std::vector<ast::StagePtr>& stages = pipeline->Stages;
  for (size_t i = stages.size(); i-- > 0;) {
    const ast::Stage* st = stages[i].get();
    if (st->Is<ast::MatchStage>()) continue;
    if (const auto* add = st->As<ast::AddFieldsStage>()) {
      for (const auto& item : add->Items) {
        if (item->Name == field) {
          std::optional<std::string> from = plain_path(item->Expr);
          if (!from) return std::nullopt;
          field = *from;
          break;
        }
        if (overlaps(item->Name, field)) return std::nullopt;
      }
      continue;
    }
    const auto* project = st->As<ast::ProjectStage>();
    if (project == nullptr) return std::nullopt;
    const bool exclusion = project->IsExclusion();
    bool named = false;
    for (const auto& item : project->Items) {
      const std::string name = item->GetName();
      if (name != field) {
        if (overlaps(name, field)) return std::nullopt;
        continue;
      }
      named = true;
      if (const auto* assign = item->As<ast::AssignProjectItem>()) {
        std::optional<std::string> from = plain_path(assign->Expr);
        if (!from) return std::nullopt;
        field = *from;
      } else if (!item->Is<ast::IncludeProjectItem>()) {
        return std::nullopt;
      }
      break;
    }
    // An inclusion keeps `_id` unless it names it; an exclusion keeps what it does not name.
    if (!named && !exclusion && field != "_id") return std::nullopt;
  }
  return field;
}

// IN or NOT IN of one value over an uncorrelated sub-source whose column is a stored
// field, with the database's work linear in the rows: the outer value is set on the
// document, an equality lookup on the stored field (the sub-source's filters as the
// concise form's pipeline, one document enough) says whether it matches, and an
// uncorrelated lookup, run once, says whether the sub-source has rows and whether a
// value is NULL. Nothing when the source or the server does not allow this form; the
// lookup carrying every value of the sub-source serves then.
std::optional<ast::ExprPtr> KeyedMembership(const ast::ExprPtr& left, const PushedDownSource& src,
                                            bool any, bool predicate, PushdownTranslator& t) {
  // Only from this version does an equality lookup take a pipeline as well.
  if (!t.versionAtLeast(5, 0, 0) || src.IsDual()) return std::nullopt;
  if (!CheckExpressiveLookup(src, t, "comparison").ok()) return std::nullopt;
  const std::vector<Column> cols = src.RegistryColumns();
  if (cols.size() != 1) return std::nullopt;
  const std::optional<std::string> value_field =
      src.FieldName(cols[0].Database, cols[0].Table, cols[0].Name);
  if (!value_field) return std::nullopt;
  const ast::PipelinePtr pipeline = src.Pipeline();
  Result<std::vector<std::pair<std::string, ast::Ptr<ast::Ref>>>> bindings =
      CorrelatedBindings(t, pipeline);
  if (!bindings.ok() || !bindings->empty()) return std::nullopt;
  const std::optional<std::string> stored = StoredField(pipeline, *value_field);
  if (!stored) return std::nullopt;

  const std::string base = SubqueryResultField(src);
  const std::string left_field = base + "_left", match_field = base + "_match",
                    flags_field = base + "_flags";
  std::vector<ast::StagePtr> own;
  if (pipeline != nullptr) own = pipeline->Stages;
  std::vector<ast::StagePtr> match_stages = own;
  match_stages.push_back(ast::NewLimitStage(1));
  const ast::ExprPtr value = astutil::FieldRefFromFieldName(*value_field);
  std::vector<ast::StagePtr> flag_stages = std::move(own);
  flag_stages.push_back(ast::NewGroupStage(
      astutil::NullLiteral(),
      {ast::NewGroupItem("rows", ast::NewFunction("$sum", astutil::Int32Value(1))),
       ast::NewGroupItem(
           "nulls", ast::NewFunction("$sum", astutil::WrapInCond(astutil::Int32Value(1),
                                                                 astutil::ZeroInt32Literal(),
                                                                 {astutil::WrapInNullCheck(
                                                                     value)})))}));
  t.subqueryLookupStages.push_back(
      ast::NewAddFieldsStage({ast::NewAddFieldsItem(left_field, left)}));
  t.subqueryLookupStages.push_back(ast::NewLookupStage(
      src.CollectionName(), astutil::FieldRefFromFieldName(left_field), *stored, match_field, {},
      ast::NewPipeline(std::move(match_stages))));
  t.subqueryLookupStages.push_back(ast::NewLookupStage(
      src.CollectionName(), nullptr, "", flags_field, {}, ast::NewPipeline(std::move(flag_stages))));

  const ast::ExprPtr& null = astutil::NullLiteral();
  const ast::ExprPtr l = astutil::FieldRefFromFieldName(left_field);
  const ast::ExprPtr flags = astutil::FieldRefFromFieldName(flags_field);
  auto nonempty = [](ast::ExprPtr array) {
    return ast::NewBinary("$gt", ast::NewFunction("$size", std::move(array)),
                          astutil::ZeroInt32Literal());
  };
  const ast::ExprPtr nulls = astutil::WrapInOp(
      "$arrayElemAt", {astutil::FieldRefFromFieldName(flags_field + ".nulls"),
                       astutil::ZeroInt32Literal()});
  ast::ExprPtr unmatched =
      astutil::WrapInCond(null, astutil::BooleanValue(!any),
                          {ast::NewBinary("$gt", nulls, astutil::ZeroInt32Literal())});
  ast::ExprPtr over_rows = astutil::WrapInNullCheckedCond(
      null,
      astutil::WrapInCond(astutil::BooleanValue(any), std::move(unmatched),
                          {nonempty(astutil::FieldRefFromFieldName(match_field))}),
      {l});
  ast::ExprPtr truth =
      astutil::WrapInCond(std::move(over_rows), astutil::BooleanValue(!any), {nonempty(flags)});
  if (predicate) truth = ast::NewBinary("$eq", std::move(truth), astutil::BooleanValue(true));
  return truth;
}

// IN or NOT IN over an uncorrelated sub-source that the keyed form cannot meet: the
// lookup would copy every value of the sub-source into every document, a cost in outer
// rows times subquery rows (and the database's memory). In memory the subquery runs
// once and each row costs one look-up in its hashed rows, under the comparison's type
// and collation: the membership stays there, unless the sub-source has a few rows at
// most or its pipeline is the whole answer (nothing evaluates after it).
Status CheckCopiedValuesStayFew(const PushedDownSource& src, PushdownTranslator& t) {
  if (t.Cfg != nullptr && t.Cfg->pushDownCopiedSubqueryValues) return Status::OK();
  if (src.IsDual()) return Status::OK();
  const int64_t bound = src.LimitRowCount();
  if (bound >= 0 && bound <= kCopiedRowsBound) return Status::OK();
  DRAVO_ASSIGN_OR_RETURN(auto bindings, CorrelatedBindings(t, src.Pipeline()));
  if (!bindings.empty()) return Status::OK();
  return NewError(
      "uncorrelated membership would copy every subquery value into every document: hashed in "
      "memory");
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
  const bool membership = op == (any ? "=" : "!=");
  if (width == 1 && membership) {
    if (std::optional<ast::ExprPtr> keyed = KeyedMembership(left, src, any, predicate, t)) {
      return *keyed;
    }
  }
  if (membership) DRAVO_RETURN_IF_ERROR(CheckCopiedValuesStayFew(src, t));
  if (width == 1 && membership) {
    DRAVO_RETURN_IF_ERROR(addSubqueryLookupStage(src, t));
    DRAVO_ASSIGN_OR_RETURN(ast::ExprPtr values, constructMapArray(src));
    return Membership(left, std::move(values), any, predicate);
  }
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

// The left operand already translated over the outer document, and its width.
struct OuterLeft {
  ast::ExprPtr value;
  size_t width = 0;
};

// A left side over DUAL (FIELD's operand compared with a subquery item) reads the
// outer document as an expression, `outer`: only the subquery is looked up.
Translation CmpHelper(const SQLExpr& e, PushdownTranslator& t, const OuterLeft& outer) {
  const auto& n = e.as<SQLSubqueryCmpExpr>();
  OneRowSource right = SingleRowSource(e, PlanChild(e, 1), t, true);
  if (right.failure != nullptr) return {nullptr, right.failure};
  const std::vector<Column> rcols = right.src->RegistryColumns();
  ast::ExprPtr left_value = outer.value;
  size_t width = outer.width;
  if (left_value == nullptr) {
    OneRowSource left = SingleRowSource(e, PlanChild(e, 0), t, true);
    if (left.failure != nullptr) return {nullptr, left.failure};
    if (Status s = addSubqueryLookupStage(*right.src, t); !s.ok()) {
      return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
    }
    if (Status s = addSubqueryLookupStage(*left.src, t); !s.ok()) {
      return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
    }
    const std::vector<Column> lcols = left.src->RegistryColumns();
    Result<ast::ExprPtr> l = FirstRowValue(*left.src, lcols);
    if (!l.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, l.status())};
    left_value = std::move(*l);
    width = lcols.size();
  } else if (Status s = addSubqueryLookupStage(*right.src, t); !s.ok()) {
    return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
  }
  Result<std::string> op = opFromSQLOpForSubqueryCmp(n.Operator());
  if (!op.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, op.status())};
  if (width != rcols.size()) throw InternalFault("number of columns of subqueries do not match");
  Result<ast::ExprPtr> r = FirstRowValue(*right.src, rcols);
  if (!r.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, r.status())};
  const ast::ExprPtr right_ref = ast::NewVariableRef("subquery_right");
  return {ast::NewLet({ast::NewLetVariable("subquery_left", std::move(left_value)),
                       ast::NewLetVariable("subquery_right", *r)},
                      ThreeValuedRowCmp(QuantifiedLeftRef(), right_ref, width, *op)),
          nullptr};
}

struct QuantifiedForm {
  bool any;
  bool predicate;
};

Translation mapCmpForDoubleSubquery(const SQLExpr& e, PushdownTranslator& t, QuantifiedForm form,
                                    const OuterLeft& outer) {
  const auto& n = static_cast<const SQLDoubleSubqueryExpr&>(e);
  ast::ExprPtr left_value = outer.value;
  size_t width = outer.width;
  if (left_value == nullptr) {
    OneRowSource left = SingleRowSource(e, PlanChild(e, 0), t, true);
    if (left.failure != nullptr) return {nullptr, left.failure};
    if (Status s = addSubqueryLookupStage(*left.src, t); !s.ok()) {
      return {nullptr, wrapExprErrWithPushdownFailure(e, s)};
    }
    const std::vector<Column> lcols = left.src->RegistryColumns();
    Result<ast::ExprPtr> first = FirstRowValue(*left.src, lcols);
    if (!first.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, first.status())};
    left_value = std::move(*first);
    width = lcols.size();
  }
  const std::shared_ptr<const PushedDownSource> right =
      t.pushdownVisitor->AsPushedDownSource(PlanChild(e, 1));
  if (right == nullptr) return {nullptr, innerSubqueryPushdownFailure(e)};
  const bool row_allowed = (form.any && n.Operator() == "=") || (!form.any && n.Operator() == "!=");
  if (width != 1 && !row_allowed) {
    return {nullptr, wrapExprErrWithPushdownFailure(
                         e, mysqlerrors::Defaultf(mysqlerrors::ErOperandColumns, 1))};
  }
  Result<ast::ExprPtr> cmp =
      QuantifiedCmp(left_value, width, *right, n.Operator(), form.any, form.predicate, t);
  if (!cmp.ok()) return {nullptr, wrapExprErrWithPushdownFailure(e, cmp.status())};
  return {*cmp, nullptr};
}

// The left operands over DUAL (`x IN (SELECT ...)`) as expressions over the outer
// document, a correlated column reading the outer field through a $let: a lookup of
// DUAL would carry the value through a sub-pipeline run for every document. Nothing
// when the left side is another plan or does not translate; the lookup carries it then.
OuterLeft LeftOperandsOverOuter(const SQLDoubleSubqueryExpr& n, PushdownTranslator& t) {
  const ProjectedColumns* operands = n.LeftOperands();
  if (operands == nullptr) return {};
  SubqueryPushdownVisitor& v = *t.pushdownVisitor;
  const std::shared_ptr<const void> saved = v.savePushdownStateForSubquery();
  v.setCanPushdownCorrelated(true);
  std::vector<ast::ExprPtr> values;
  for (const ProjectedColumn& pc : *operands) {
    Translation tr = t.ToAggregationLanguage(*pc.Expr);
    if (tr.failure != nullptr) break;
    // A missing field reads as NULL, as the column of a row does.
    values.push_back(astutil::WrapInIfNull(tr.expr, astutil::NullLiteral()));
  }
  v.restorePushdownStateForSubquery(saved);
  if (values.size() != operands->size()) return {};
  ast::ExprPtr value = values.size() == 1 ? values[0] : ast::ExprPtr(ast::NewArray(values));
  Result<std::vector<std::pair<std::string, ast::Ptr<ast::Ref>>>> bindings =
      CorrelatedBindings(t, value);
  if (!bindings.ok()) return {};
  if (!bindings->empty()) {
    std::vector<ast::Ptr<ast::LetVariable>> vars;
    for (auto& [name, ref] : *bindings) vars.push_back(ast::NewLetVariable(name, ref));
    value = ast::NewLet(std::move(vars), std::move(value));
  }
  return {std::move(value), operands->size()};
}

Translation QuantifiedLanguage(const SQLExpr& e, PushdownTranslator& t, QuantifiedForm form);

Translation AnyLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return QuantifiedLanguage(e, t, {true, false});
}
Translation AllLanguage(const SQLExpr& e, PushdownTranslator& t) {
  return QuantifiedLanguage(e, t, {false, false});
}
Translation AnyPredicate(const SQLExpr& e, PushdownTranslator& t) {
  return QuantifiedLanguage(e, t, {true, true});
}
Translation AllPredicate(const SQLExpr& e, PushdownTranslator& t) {
  return QuantifiedLanguage(e, t, {false, true});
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
template <typename Helper>
Translation WithPushedDownPlans(const SQLExpr& e, PushdownTranslator& t, const Helper& helper) {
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
// The database compares texts by code points: a comparison in another collation (texts
// made only of constants, in the connection's) stays in memory.
Translation CollationFailure(const SQLExpr& e) {
  return {nullptr, newPushdownFailure(e.ExprName(), "texts compare under the connection's collation")};
}
Translation CmpLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (static_cast<const SQLDoubleSubqueryExpr&>(e).TextCollation() != nullptr) {
    return CollationFailure(e);
  }
  const OuterLeft outer = LeftOperandsOverOuter(static_cast<const SQLDoubleSubqueryExpr&>(e), t);
  return WithPushedDownPlans(e, t, [&](const SQLExpr& node, PushdownTranslator& tr) {
    return CmpHelper(node, tr, outer);
  });
}
// The left operands are translated before the walk pushes the node's plans down.
Translation QuantifiedLanguage(const SQLExpr& e, PushdownTranslator& t, QuantifiedForm form) {
  if (t.pushdownVisitor == nullptr) return {nullptr, innerSubqueryPushdownFailure(e)};
  if (static_cast<const SQLDoubleSubqueryExpr&>(e).TextCollation() != nullptr) {
    return CollationFailure(e);
  }
  const OuterLeft outer = LeftOperandsOverOuter(static_cast<const SQLDoubleSubqueryExpr&>(e), t);
  return WithPushedDownPlans(e, t, [&](const SQLExpr& node, PushdownTranslator& tr) {
    return mapCmpForDoubleSubquery(node, tr, form, outer);
  });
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
