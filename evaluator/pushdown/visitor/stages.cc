// The visit operations that fold filters, projections, groupings, orderings, limits,
// derived tables and unions into the pipeline of the source stage beneath them.

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "dravoast/astprint/astprint.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/expr/visitors.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/pushdown/visitor/visitor.h"
#include "internal/astutil/astutil.h"
#include "internal/concurrency/statement_stack.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

constexpr uint64_t kMaxPipelineCount = uint64_t{1} << 63;

// A subquery named by its column (EXISTS is named by its text).
bool IsSubqueryNode(const SQLExpr& e) {
  return IsSubqueryKind(e.kind()) && e.kind() != ExprKind::kExists;
}

// The text a projected column is known by: its name for a subquery, else the
// expression's text.
std::string ProjectedColumnText(const ProjectedColumn& pc) {
  const SQLExpr* e = pc.Expr->AsExpr();
  if (e != nullptr && IsSubqueryNode(*e)) return pc.Column->Name;
  return pc.Expr->String();
}

// The field name made from expression text, or the failure when the text cannot be
// a document key: the database refuses a NUL byte in a key, so such a name keeps the
// stage in memory.
PushdownFailurePtr CheckFieldName(const std::string& name, const std::string& stage,
                                  const std::string& text) {
  if (name.find('\0') == std::string::npos) return nullptr;
  return newPushdownFailure(stage, "field name holds a NUL byte", {"expr", text});
}

// The registry key of a column: its registry name when set, else its name.
const std::string& RegistryKey(const Column& c) {
  return c.MappingRegistryName.empty() ? c.Name : c.MappingRegistryName;
}

std::shared_ptr<DravoSourceStage> WithPipeline(const DravoSourceStage& s,
                                               std::vector<ast::StagePtr> stages) {
  std::shared_ptr<DravoSourceStage> c = CloneSource(s);
  c->pipeline_ = ast::NewPipeline(std::move(stages));
  return c;
}

void Append(std::vector<ast::StagePtr>& to, const std::vector<ast::StagePtr>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// SQL truth of x: a value equal to none of the falsy constants, and above null. The
// database's "$ne" finds a missing value unequal to null (a condition that reads an
// absent field, such as CASE WHEN c THEN f END, is missing, not null), while both sort
// below every value, so the last test is "$gt" rather than "$ne".
ast::ExprPtr TruthOf(const ast::ExprPtr& x) {
  const ast::ExprPtr v = ast::NewVariableRef("predicate");
  std::vector<ast::ExprPtr> tests;
  for (const ast::ExprPtr& c :
       std::vector<ast::ExprPtr>{astutil::FalseLiteral(), astutil::ZeroInt32Literal(),
                                 astutil::StringConstant("0"), astutil::StringConstant("-0"),
                                 astutil::StringConstant("0.0"), astutil::StringConstant("-0.0")}) {
    tests.push_back(ast::NewBinary("$ne", v, c));
  }
  tests.push_back(ast::NewBinary("$gt", v, astutil::NullLiteral()));
  return ast::NewLet({ast::NewLetVariable("predicate", x)},
                     ast::NewFunction("$and", ast::NewArray(std::move(tests))));
}

// Returns true iff the filter holds for an array whenever it holds for one of its
// elements: the database tests a path that reaches an array element by element and
// keeps the document when some element passes, which suits comparisons, ranges,
// membership, patterns and existence, and their conjunctions and disjunctions. A
// negation ("$ne", "$nor", "$not", absence) passes an array only when every element
// does, so it would drop documents whose other elements make rows.
bool HoldsForArrayOfElement(const ast::ExprPtr& m) {
  const TreeLevel level;
  if (!level.ok() || m == nullptr) return false;
  if (const auto* b = m->As<ast::Binary>()) {
    if (b->Op == "$and" || b->Op == "$or") {
      return HoldsForArrayOfElement(b->Left) && HoldsForArrayOfElement(b->Right);
    }
    return b->Op == "$eq" || b->Op == "$gt" || b->Op == "$gte" || b->Op == "$lt" || b->Op == "$lte";
  }
  if (const auto* f = m->As<ast::Function>()) {
    if (f->Name == "$in") return true;
    if (f->Name != "$and" && f->Name != "$or") return false;
    const auto* args = f->Arg == nullptr ? nullptr : f->Arg->As<ast::Array>();
    if (args == nullptr) return false;
    for (const ast::ExprPtr& a : args->Elements) {
      if (!HoldsForArrayOfElement(a)) return false;
    }
    return true;
  }
  if (const auto* e = m->As<ast::Exists>()) return e->ShouldExist;
  if (m->Is<ast::MatchRegex>()) return true;
  if (const auto* d = m->As<ast::Document>()) {
    for (const ast::DocumentElement& e : d->Elements) {
      if (e.Name == "$regex" || e.Name == "$options") continue;
      if (!e.Name.empty() && e.Name[0] == '$') return false;
      if (!e.Expr->Is<ast::Constant>() && !HoldsForArrayOfElement(e.Expr)) return false;
    }
    return true;
  }
  return false;
}

// A "$match" to run before the pipeline's one "$unwind" of `path`: the conjuncts of
// the condition that read only the unwound array's elements, as an "$elemMatch" of
// the array when none reads the whole unwound value. The full condition still runs
// after the "$unwind", so this only lets the server drop whole documents early; it
// must hold for every document that makes a row the condition keeps. An
// "$elemMatch" tests each element as the row would, whatever the conjunct; tested
// on the array itself, a conjunct must hold for the array whenever it holds for
// some element.
std::optional<ast::StagePtr> extractPreUnwindMatch(pushdownVisitor& v, const mappingRegistry& g,
                                                   const ExprPtr& cond, const std::string& path,
                                                   const std::string& index) {
  bool element_match = true;
  std::vector<ExprPtr> moved;
  const std::string prefix = path + ".";
  for (const ExprPtr& part : splitExpression(cond)) {
    Result<Columns> cols = referencedColumns(v.selectIDsInScope, part, true);
    if (!cols.ok()) return std::nullopt;
    bool movable = true;
    for (const ColumnPtr& c : *cols) {
      std::optional<std::string> f = g.lookupFieldName(c->Database, c->Table, c->Name);
      if (!f) return std::nullopt;
      if (*f == path) {
        element_match = false;
        continue;
      }
      if (*f == index || f->rfind(prefix, 0) != 0) {
        movable = false;
        break;
      }
    }
    if (movable) moved.push_back(part);
  }
  if (moved.empty()) return std::nullopt;
  PushdownTranslator t = v.newInternalPushdownTranslator(g);
  if (element_match) {
    t.LookupFieldRef = [&g, prefix](
                           std::string_view db, std::string_view table,
                           std::string_view column) -> std::pair<ast::Ptr<ast::Ref>, bool> {
      std::optional<std::string> f = g.lookupFieldName(db, table, column);
      if (!f) return {nullptr, false};
      std::string name = *f;
      if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
      return {astutil::FieldRefFromFieldNameWithParent(name, nullptr), true};
    };
  }
  std::vector<ast::ExprPtr> filters;
  for (const ExprPtr& part : moved) {
    Result<PredicateTranslation> pt = t.TranslatePredicate(*part);
    // Lookups the condition would need run after the "$unwind"; a filter that reads
    // their fields cannot move ahead of it.
    if (!pt.ok() || !t.subqueryLookupStages.empty()) return std::nullopt;
    if (pt->match == nullptr || pt->match->Is<ast::AggExpr>()) continue;
    if (!element_match && !HoldsForArrayOfElement(pt->match)) continue;
    filters.push_back(pt->match);
  }
  if (filters.empty()) return std::nullopt;
  ast::ExprPtr m = filters.front();
  for (size_t i = 1; i < filters.size(); ++i) m = ast::NewBinary("$and", m, filters[i]);
  if (element_match) {
    m = ast::NewDocument({ast::NewDocumentElement(
        path, ast::NewDocument({ast::NewDocumentElement("$elemMatch", m)}))});
  }
  return ast::StagePtr(ast::NewMatchStage(m));
}

}  // namespace

// ---- filter ----

Result<PlanStagePtr> pushdownVisitor::visitFilter(const std::shared_ptr<FilterStage>& f) {
  std::shared_ptr<DravoSourceStage> src = AsSource(f->source());
  if (src == nullptr) {
    addTransitivePushdownFailure(f.get(), "FilterStage");
    return PlanStagePtr(f);
  }
  std::vector<ast::StagePtr> stages = StagesOf(*src);
  const mappingRegistry& reg = src->mappingRegistry_;
  PushdownTranslator t = newInternalPushdownTranslator(reg);
  const ExprPtr cond = f->matcher();
  if (cond->kind() == ExprKind::kValue) {
    if (!values::Bool(cond->as<SQLValueExpr>().Value)) {
      if (cfg.shouldPushDownEmptyResultSet)
        return PlanStagePtr(createEmptyResultsDravoSourceStage(*src));
      return PlanStagePtr(std::make_shared<EmptyStage>(src->Columns(), &src->Collation()));
    }
    return PlanStagePtr(WithPipeline(*src, std::move(stages)));
  }
  if (stages.size() == 1 && stages[0]->Is<ast::UnwindStage>()) {
    logger->Debugf(log::kDev, "attempting to add a redundant match before unwind");
    const auto& unwind = *stages[0]->As<ast::UnwindStage>();
    if (std::optional<ast::StagePtr> pre = extractPreUnwindMatch(
            *this, reg, cond, astutil::RefString(unwind.Path), unwind.IncludeArrayIndex)) {
      stages.insert(stages.begin(), *pre);
    }
  }
  DRAVO_ASSIGN_OR_RETURN(PredicateTranslation pt, t.TranslatePredicate(*cond));
  ExprPtr rest = pt.remainder;
  if (pt.match != nullptr || pt.expr != nullptr) Append(stages, t.subqueryLookupStages);
  if (pt.match != nullptr) stages.push_back(ast::NewMatchStage(pt.match));
  if (pt.expr != nullptr) stages.push_back(ast::NewMatchStage(pt.expr));
  if (rest != nullptr) {
    Translation x = t.TranslateExpr(*rest);
    if (x.failure == nullptr) {
      const std::string n = uniqueFieldName("__predicate", {&reg});
      ast::StagePtr computed =
          buildAddFieldsOrProject({ast::NewAddFieldsItem(n, TruthOf(x.expr))}, {}, {&reg});
      Append(stages, t.subqueryLookupStages);
      stages.push_back(computed);
      stages.push_back(ast::NewMatchStage(
          ast::NewBinary("$eq", astutil::FieldRefFromFieldName(n), astutil::TrueLiteral())));
      rest = nullptr;
    }
  }
  if (pt.match == nullptr && pt.expr == nullptr && rest != nullptr) {
    logger->Debugf(log::kDev, "cannot push down filter expression: \n{}", cond->String());
    return PlanStagePtr(f);
  }
  std::shared_ptr<DravoSourceStage> out = WithPipeline(*src, std::move(stages));
  if (rest == nullptr) return PlanStagePtr(out);
  return PlanStagePtr(std::make_shared<FilterStage>(out, rest));
}

// ---- projection ----

Result<PlanStagePtr> pushdownVisitor::visitProject(const std::shared_ptr<ProjectStage>& p) {
  std::shared_ptr<DravoSourceStage> src = AsSource(p->source());
  if (src == nullptr) {
    addTransitivePushdownFailure(p.get(), "ProjectStage");
    return PlanStagePtr(p);
  }
  const mappingRegistry& reg = src->mappingRegistry_;
  if (depth == 0 && !src->IsDual()) {
    bool any = false;
    for (const ProjectedColumn& pc : p->projectedColumns()) {
      Result<Columns> cols = referencedColumns(selectIDsInScope, pc.Expr, false);
      if (!cols.ok()) {
        logger->Warnf(log::kDev, "cannot find referenced project expression: {}",
                      cols.status().ToString());
        return cols.status();
      }
      if (!cols->empty()) {
        any = true;
        break;
      }
    }
    if (!any && cfg.allowRowGeneratorOptimization) {
      ast::StagePtr count =
          versionAtLeast(3, 4, 0)
              ? ast::StagePtr(ast::NewCountStage("rowCount"))
              : ast::StagePtr(ast::NewGroupStage(
                    ast::NewDocument({}),
                    {ast::NewGroupItem("rowCount",
                                       ast::NewFunction("$sum", astutil::Int32Value(1)))}));
      const int64_t select_id = src->selectIDs_.empty() ? 0 : src->selectIDs_.front();
      ColumnPtr rc = NewColumn(select_id, "", "", "", "rowCount", "", "rowCount", types::EvalUint64,
                               "int64", false, true);
      mappingRegistry counted = newMappingRegistry();
      counted.registerMapping("", "", "rowCount", "rowCount", false);
      counted.addColumn(rc);
      std::vector<ast::StagePtr> stages = StagesOf(*src);
      stages.push_back(count);
      std::shared_ptr<DravoSourceStage> c = WithPipeline(*src, std::move(stages));
      c->mappingRegistry_ = std::move(counted);
      return PlanStagePtr(std::make_shared<ProjectStage>(std::make_shared<RowGeneratorStage>(c, rc),
                                                         p->projectedColumns()));
    }
  }

  std::vector<ast::Ptr<ast::ProjectItem>> items;
  std::set<std::string> unique_fields;
  mappingRegistry fixed = newMappingRegistry();
  ProjectedColumns fixed_columns;
  bool can_replace = true;
  PushdownTranslator t = newInternalPushdownTranslator(reg);
  for (const ProjectedColumn& pc : p->projectedColumns()) {
    const ColumnPtr& c = pc.Column;
    const std::string text = ProjectedColumnText(pc);
    Translation x = t.TranslateExpr(*pc.Expr);
    // A text column over datetimes of whole seconds (a union typed as a text by a side
    // that folding made NULL) writes them without a fraction, as its in-memory read.
    if (x.failure == nullptr && c->ColumnType && c->ColumnType->EvalType == types::EvalString &&
        pc.Expr->is<SQLColumnExpr>() && ReadsWholeSeconds(reg, pc.Expr->as<SQLColumnExpr>())) {
      x.expr = astutil::WrapInDateToString(x.expr, "%Y-%m-%d %H:%M:%S");
    }
    std::string name = sanitizeFieldName(text);
    if (x.failure == nullptr) x.failure = CheckFieldName(name, "ProjectStage", text);
    if (x.failure == nullptr) {
      name = uniqueFieldName(name, {&fixed});
      if (unique_fields.insert(name).second)
        items.push_back(ast::NewAssignProjectItem(name, x.expr));
      const std::string reg_name = uniqueRegistryName(fixed, c->Database, c->Table, c->Name);
      if (reg_name != c->Name) c->MappingRegistryName = reg_name;
      if (fixed.registerMapping(c->Database, c->Table, reg_name, name, false)) fixed.addColumn(c);
      const ColumnType ct = c->ColumnType ? *c->ColumnType : ColumnType{};
      std::shared_ptr<SQLColumnExpr> ref = NewSQLColumnExpr(
          c->SelectID, c->Database, c->Table, c->Name, ct.EvalType, ct.DravoType, false, false);
      if (ct.WholeSeconds) ref = WholeSecondsColumn(*ref);
      ref = DatetimeDigitsColumn(*ref, ct.DatetimeDigits);
      fixed_columns.push_back({c, std::move(ref)});
      continue;
    }
    addNewPushdownFailure(p.get(), x.failure);
    logger->Debugf(log::kDev, "could not translate projected column '{}'", text);
    Result<Columns> refs = referencedColumns(selectIDsInScope, pc.Expr, true);
    if (!refs.ok()) {
      logger->Warnf(log::kDev, "cannot find referenced project expression: {}",
                    refs.status().ToString());
      addNewPushdownFailure(
          p.get(), newPushdownFailure("ProjectStage", "cannot find referenced project expression",
                                      {"error", refs.status().ToString(), "expr", text}));
      return refs.status();
    }
    for (const ColumnPtr& r : *refs) {
      r->PrimaryKey = c->PrimaryKey;
      std::optional<std::string> field = reg.lookupFieldName(r->Database, r->Table, r->Name);
      if (!field) {
        logger->Warnf(log::kDev, "cannot find referenced column {}.{}.{} in registry", r->Database,
                      r->Table, r->Name);
        return PlanStagePtr(p);
      }
      const std::string safe = sanitizeFieldName(*field);
      const types::EvalType type = r->ColumnType ? r->ColumnType->EvalType : types::EvalPolymorphic;
      if (unique_fields.insert(safe).second) {
        items.push_back(ast::NewAssignProjectItem(safe, getProjectedFieldName(*field, type)));
      }
      if (fixed.registerMapping(r->Database, r->Table, r->Name, safe, false)) fixed.addColumn(r);
    }
    fixed_columns.push_back(pc);
    can_replace = false;
  }
  if (items.empty()) {
    logger->Warnf(log::kDev, "no fields for project push down");
    return PlanStagePtr(p);
  }
  if (depth == 0 && unique_fields.count("_id") == 0) {
    items.push_back(ast::NewExcludeProjectItem(astutil::FieldRefFromFieldName("_id")));
  }
  std::vector<ast::StagePtr> stages = StagesOf(*src);
  Append(stages, t.subqueryLookupStages);
  stages.push_back(ast::NewProjectStage(std::move(items)));
  std::shared_ptr<DravoSourceStage> out = WithPipeline(*src, std::move(stages));
  out->mappingRegistry_ = std::move(fixed);
  if (can_replace) return PlanStagePtr(out);
  return PlanStagePtr(std::make_shared<ProjectStage>(out, std::move(fixed_columns)));
}

// ---- grouping ----

namespace {

// The database's average of decimals has the places of its values (AVG(0.1) is 0.1),
// where memory's holds the places of its division (34): a quotient of the average,
// whose places follow its dividend's value, would cut other digits by road. The values
// are widened to memory's places first (a product with 1.000...; a decimal of the
// database holds 34 digits, so one place fewer, which gives a quotient the same
// places), and the database's sum and division keep them.
ExprPtr AtAveragePlaces(const ExprPtr& value, values::SQLValueKind kind) {
  const int32_t places = std::min(DecimalDivisionPrecision(), 33);
  if (places <= 0) return value;
  Result<mathutil::Decimal> one = mathutil::Decimal::Parse("1." + std::string(static_cast<size_t>(places), '0'));
  if (!one.ok()) return value;
  return NewSQLMultiplyExpr({value, std::make_shared<SQLValueExpr>(values::NewSQLDecimal128(kind, *one))});
}

bool AveragesDecimals(const SQLAggFunctionExpr& agg) {
  return agg.function() == AggFunction::kAvg && agg.ChildCount() == 1 &&
         agg.Child(0).EvalType() == types::EvalDecimal128;
}

// Rewrites projected expressions of a grouping to read only the fields of its
// "$group" output, collecting the accumulators on the way. Children it replaces are
// put back when it is done, so the grouping's own expressions stay as they were.
class groupByAggregateTranslator {
 public:
  groupByAggregateTranslator(pushdownVisitor& v, const mappingRegistry& source,
                             const std::vector<std::pair<ExprPtr, std::string>>& keys)
      : v_(v), source_(source), keys_(keys), t_(v.newInternalPushdownTranslator(source)) {}
  ~groupByAggregateTranslator() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      it->node->ReplaceChild(static_cast<int64_t>(it->index), it->old);
    }
  }

  // The rewritten expression; a failure in *failure; a fatal error as the status.
  Result<ExprPtr> Rewrite(const ExprPtr& e, PushdownFailurePtr* failure);

  std::vector<ast::Ptr<ast::GroupItem>> items;
  // The fields of DOUBLE sums and averages (or of their distinct values), with their
  // aggregates' texts: the database gives an infinity where the sum is past the double
  // range, which the stage after the group refuses, as memory does.
  struct CheckedSum {
    std::string field;
    std::string text;
    bool distinct;
  };
  std::vector<CheckedSum> checkedSums;
  mappingRegistry group = newMappingRegistry();
  bool requiresTwoSteps = false;
  PushdownTranslator& translator() { return t_; }

 private:
  struct Undo {
    NodePtr node;
    size_t index;
    NodePtr old;
  };
  const std::string* KeyName(const ExprPtr& e) const {
    const std::string* found = nullptr;
    for (const auto& [k, name] : keys_) {
      bool same = k == e;
      if (!same && k->kind() == e->kind() && e->kind() == ExprKind::kColumn) {
        const auto& a = k->as<SQLColumnExpr>();
        const auto& b = e->as<SQLColumnExpr>();
        same = a.selectID == b.selectID && a.databaseName == b.databaseName &&
               a.tableName == b.tableName && a.columnName == b.columnName &&
               a.columnType.EvalType == b.columnType.EvalType && a.correlated == b.correlated;
      }
      if (!same && k->kind() == e->kind() && e->kind() == ExprKind::kValue) {
        same = k->String() == e->String() && k->EvalType() == e->EvalType();
      }
      if (same) found = &name;
    }
    return found;
  }
  // Whether the item is new.
  bool AddItem(const std::string& name, ast::ExprPtr acc) {
    if (!item_names_.insert(name).second) return false;
    items.push_back(ast::NewGroupItem(name, std::move(acc)));
    return true;
  }
  // The field counting the rows of a group where arg is not NULL (every row without
  // arg), added under `name` unless an earlier count serves: arguments that are NULL
  // on the same rows share one (see NullDeciders), so SUM(a), SUM(a * 2), COUNT(a),
  // SUM(a - b) and COUNT(b - a) build two counts, not five. An argument that is NULL
  // on no row counts the rows.
  const std::string& CounterOf(const std::string& db, const ast::ExprPtr& arg,
                               const std::string& name) {
    std::vector<ast::ExprPtr> deciders;
    const std::string key = arg == nullptr ? std::string() : NullKey(arg, deciders);
    auto [at, added] = counters_.emplace(key, name);
    // Under the database of each aggregate that reads it: SUM(1) has none.
    group.registerMapping(db, "", at->second, at->second, false);
    if (added) {
      AddItem(name,
              ast::NewFunction("$sum", deciders.empty() ? astutil::Int32Value(1)
                                                        : astutil::WrapInNullCheckedCond(
                                                              astutil::Int32Value(0),
                                                              astutil::Int32Value(1), deciders)));
    }
    return at->second;
  }
  // Whether arg is NULL on no row.
  static bool NeverNull(const ast::ExprPtr& arg) {
    std::vector<ast::ExprPtr> deciders;
    NullKey(arg, deciders);
    return deciders.empty();
  }
  // The operands of e whose NULLs are e's, in deciders, and their text as a key.
  static std::string NullKey(const ast::ExprPtr& e, std::vector<ast::ExprPtr>& deciders) {
    NullDeciders(e, deciders);
    std::map<std::string, ast::ExprPtr> unique;
    for (ast::ExprPtr& d : deciders) unique.emplace(dravoast::astprint::String(d), std::move(d));
    deciders.clear();
    std::string key;
    for (auto& [text, d] : unique) {
      key += text;
      key += '\n';
      deciders.push_back(std::move(d));
    }
    return key;
  }
  // A sum, difference or product is NULL exactly where one of its operands is NULL or
  // missing (otherwise it is a number, a date, or the pipeline fails, which the
  // accumulator reading the value reports either way); a number is never NULL, nor
  // IFNULL(x, 0) or its CASE form. Every other expression decides its own NULLs.
  static void NullDeciders(const ast::ExprPtr& e, std::vector<ast::ExprPtr>& out) {
    const TreeLevel level;
    if (!level.ok()) {
      out.push_back(e);  // too deep to look into: the expression decides for itself
      return;
    }
    if (const auto* c = e->As<ast::Constant>()) {
      switch (c->Value.Type) {
        case bsontype::Type::Int32:
        case bsontype::Type::Int64:
        case bsontype::Type::Double:
        case bsontype::Type::Decimal128:
          return;
        default:
          break;
      }
    }
    for (const char* op : {"$add", "$subtract", "$multiply"}) {
      if (std::optional<std::vector<ast::ExprPtr>> xs = Operands(e, op)) {
        for (const ast::ExprPtr& x : *xs) NullDeciders(x, out);
        return;
      }
    }
    if (std::optional<std::vector<ast::ExprPtr>> xs = Operands(e, "$ifNull")) {
      for (const ast::ExprPtr& x : *xs) {
        if (NeverNull(x)) return;
      }
    }
    // A choice of a value never NULL where one of x is NULL, and otherwise of a value
    // that is NULL only where one of x is, is never NULL.
    std::optional<std::vector<ast::ExprPtr>> choice = Operands(e, "$cond");
    if (const auto* c = e->As<ast::Conditional>()) choice = {{c->If, c->Then, c->Else}};
    std::vector<ast::ExprPtr> tested;
    if (choice && choice->size() == 3 && NeverNull((*choice)[1]) &&
        NullTested((*choice)[0], tested)) {
      std::set<std::string> texts;
      for (const ast::ExprPtr& x : tested) texts.insert(dravoast::astprint::String(x));
      std::vector<ast::ExprPtr> chosen;
      NullKey((*choice)[2], chosen);
      bool covered = true;
      for (const ast::ExprPtr& x : chosen) {
        covered = covered && texts.count(dravoast::astprint::String(x)) != 0;
      }
      if (covered) return;
    }
    out.push_back(e);
  }
  // The x of a test that x is NULL or missing ({"$lte": [x, null]}), or of an OR of
  // such tests, in out; false for any other condition.
  static bool NullTested(const ast::ExprPtr& e, std::vector<ast::ExprPtr>& out) {
    const TreeLevel level;
    if (!level.ok()) return false;
    if (std::optional<std::vector<ast::ExprPtr>> xs = Operands(e, "$lte")) {
      const auto* null = xs->size() == 2 ? (*xs)[1]->As<ast::Constant>() : nullptr;
      if (null == nullptr || null->Value.Type != bsontype::Type::Null) return false;
      out.push_back((*xs)[0]);
      return true;
    }
    std::optional<std::vector<ast::ExprPtr>> xs = Operands(e, "$or");
    if (!xs || xs->empty()) return false;
    for (const ast::ExprPtr& x : *xs) {
      if (!NullTested(x, out)) return false;
    }
    return true;
  }
  // The operands of e when e is the operator op, written over two operands or a list.
  static std::optional<std::vector<ast::ExprPtr>> Operands(const ast::ExprPtr& e,
                                                           std::string_view op) {
    if (const auto* b = e->As<ast::Binary>(); b != nullptr && b->Op == op) {
      return std::vector<ast::ExprPtr>{b->Left, b->Right};
    }
    if (const auto* f = e->As<ast::Function>(); f != nullptr && f->Name == op) {
      if (const auto* list = f->Arg->As<ast::Array>()) return list->Elements;
    }
    return std::nullopt;
  }

  pushdownVisitor& v_;
  const mappingRegistry& source_;
  const std::vector<std::pair<ExprPtr, std::string>>& keys_;
  PushdownTranslator t_;
  std::set<std::string> item_names_;
  // NullKey -> the field counting the rows where such arguments are not NULL.
  std::map<std::string, std::string> counters_;
  std::vector<Undo> undo_;
};

Result<ExprPtr> groupByAggregateTranslator::Rewrite(const ExprPtr& e, PushdownFailurePtr* failure) {
  const std::string* key = KeyName(e);
  if (e->kind() == ExprKind::kColumn) {
    const auto& c = e->as<SQLColumnExpr>();
    std::optional<ast::ExprPtr> ref =
        source_.lookupFieldRef(c.databaseName, c.tableName, c.columnName);
    if (!ref && c.correlated && key == nullptr) {
      // An outer column carried beside the aggregates (SELECT COUNT(*) + t.a over
      // DUAL) has no field in this source; the grouping reads it from the outer row
      // in memory.
      *failure = newPushdownFailure("GroupByStage", "cannot push down a correlated column",
                                    {"column", c.String()});
      return e;
    }
    if (!ref || !(*ref)->Is<ast::FieldRef>()) {
      return NewError("could not map " + c.tableName + "." + c.columnName + " to a field");
    }
    if (key != nullptr) {
      group.registerMapping(c.databaseName, c.tableName, c.columnName, "_id." + *key, false);
      return e;
    }
    const std::string name = sanitizeFieldName(ColumnKey(c));
    AddItem(name, ast::NewFunction("$first", getProjectedFieldName(astutil::RefString(*ref),
                                                                   c.columnType.EvalType)));
    group.registerMapping(c.databaseName, c.tableName, c.columnName, name, false);
    return e;
  }
  if (e->kind() == ExprKind::kAggregate) {
    const auto& agg = e->as<SQLAggFunctionExpr>();
    const std::string db = GetDatabaseName(e);
    const std::vector<ExprPtr> args = agg.Exprs();
    const bool concat = agg.Name() == "group_concat";
    if (agg.Distinct() || concat) {
      if (concat && !v_.versionAtLeast(3, 4, 0)) {
        *failure =
            newPushdownFailure(agg.Name(), "cannot push down group_concat for versions < 3.4");
        return e;
      }
      // $push keeps no order that the keys could choose, and $addToSet of one value
      // counts no tuples, so these groups are made in memory.
      if (!agg.OrderAscending.empty() || (!concat && args.size() > 1)) {
        *failure = newPushdownFailure(agg.Name(), "cannot push down group_concat with ORDER BY");
        return e;
      }
      requiresTwoSteps = true;
      // An empty text ('' or REPEAT('A', 0) folded) would name no field at all, and
      // "$" would read the whole document: such a field is named as SQL writes it.
      const std::string text = SQLExprsString(args);
      std::string field =
          (agg.Distinct() ? "distinct " : "") + (text.empty() ? "''" : sanitizeFieldName(text));
      if ((*failure = CheckFieldName(field, "GroupByStage", e->String())) != nullptr) return e;
      ast::ExprPtr value;
      if (concat) {
        ArgsTranslation xs = t_.translateArgs(args);
        if (xs.failure != nullptr) {
          *failure = xs.failure;
          return e;
        }
        value = xs.args.size() == 1 ? xs.args[0] : astutil::WrapInConcat(xs.args);
      } else {
        const bool widened = AveragesDecimals(agg);
        Translation x =
            t_.TranslateExpr(widened ? *AtAveragePlaces(args.at(0), t_.valueKind()) : *args.at(0));
        if (x.failure != nullptr) {
          *failure = x.failure;
          return e;
        }
        value = x.expr;
        // The widened values are the average's alone.
        if (widened) field += "#avg";
      }
      if (AddItem(field, ast::NewFunction(agg.Distinct() ? "$addToSet" : "$push", value)) &&
          SumsDoubles(agg) && v_.versionAtLeast(4, 0, 0)) {
        checkedSums.push_back({field, e->String(), true});
      }
      std::shared_ptr<SQLColumnExpr> values_column =
          NewSQLColumnExpr(0, db, "", field, agg.EvalType(), "", false, false);
      if (IsWholeSecondsDatetime(agg)) values_column = WholeSecondsColumn(*values_column);
      values_column = DatetimeDigitsColumn(*values_column, FixedDatetimeDigits(agg));
      DRAVO_ASSIGN_OR_RETURN(
          std::shared_ptr<SQLAggFunctionExpr> re,
          NewSQLAggregationFunctionExpr(agg.Name(), false, {std::move(values_column)}));
      re->Separator = agg.Separator;
      re->GroupConcatMaxLen = agg.GroupConcatMaxLen;
      group.registerMapping(db, "", field, field, false);
      if (agg.Name() != "sum") return ExprPtr(re);
      // The sum of a collection without a number is 0 in the pipeline and NULL in
      // SQL, as for the sum of the rows below.
      DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SQLAggFunctionExpr> cnt,
                             NewSQLAggregationFunctionExpr("count", false, re->Exprs()));
      return ExprPtr(
          NewSQLCaseExpr(std::make_shared<SQLValueExpr>(values::NewSQLNull(t_.valueKind())),
                         {CaseCondition{cnt, re}}));
    }
    const bool count = agg.Name() == "count";
    const bool sum = agg.Name() == "sum";
    const bool deviation = agg.function() == AggFunction::kStdDev;
    const bool sample = agg.function() == AggFunction::kStdDevSample;
    ast::ExprPtr arg;  // the argument of a count, a sum or a deviation; none for COUNT(*)
    if (sum || deviation || sample || (count && args.at(0)->String() != "*")) {
      Translation x = t_.TranslateExpr(*args.at(0));
      if (x.failure != nullptr) {
        *failure = x.failure;
        return e;
      }
      arg = x.expr;
    }
    ast::ExprPtr acc;
    if (!count) {
      ExprPtr accumulated = e;
      if (AveragesDecimals(agg)) {
        DRAVO_ASSIGN_OR_RETURN(
            accumulated, NewSQLAggregationFunctionExpr(
                             agg.Name(), false, {AtAveragePlaces(args.at(0), t_.valueKind())}));
      }
      Translation x = t_.TranslateExpr(*accumulated);
      if (x.failure != nullptr) {
        *failure = x.failure;
        return e;
      }
      acc = x.expr;
    }
    const std::string field = sanitizeFieldName(e->String());
    if ((*failure = CheckFieldName(field, "GroupByStage", e->String())) != nullptr) return e;
    if (count) {
      group.registerMapping(db, "", field, CounterOf(db, arg, field), false);
      return NewSQLColumnExpr(0, db, "", field, agg.EvalType(), "", false, false);
    }
    // The sum of a group without a value that is not NULL is 0 in the pipeline and
    // NULL in SQL: the sum reads its count of such values, unless every row has one
    // and a group with keys always has a row.
    // So is a deviation (the database's is null there too, the test peer's NaN or 0),
    // and a sample's deviation of one value.
    const std::string* counter = nullptr;
    if (((sum || deviation) && (keys_.empty() || !NeverNull(arg))) || sample) {
      counter = &CounterOf(db, arg, field + "_count");
    }
    if (AddItem(field, acc) && SumsDoubles(agg) && v_.versionAtLeast(4, 0, 0)) {
      checkedSums.push_back({field, e->String(), false});
    }
    group.registerMapping(db, "", field, field, false);
    ExprPtr col = NewSQLColumnExpr(0, db, "", field, agg.EvalType(), "", false, false);
    if (IsWholeSecondsDatetime(agg)) col = WholeSecondsColumn(col->as<SQLColumnExpr>());
    col = DatetimeDigitsColumn(col->as<SQLColumnExpr>(), FixedDatetimeDigits(agg));
    if (counter == nullptr) return col;
    requiresTwoSteps = true;
    ExprPtr cnt = NewSQLColumnExpr(0, db, "", *counter, types::EvalInt64, "", false, false);
    if (sample) {
      cnt = NewSQLComparisonExpr(
          LT, std::make_shared<SQLValueExpr>(values::NewSQLInt64(t_.valueKind(), 1)), std::move(cnt));
    }
    return ExprPtr(
        NewSQLCaseExpr(std::make_shared<SQLValueExpr>(values::NewSQLNull(t_.valueKind())),
                       {CaseCondition{cnt, col}}));
  }
  if (key != nullptr) {
    const std::string db = GetDatabaseName(e);
    std::string text = sanitizeFieldName(e->String());
    // A key that prints as an earlier one of another type does (1 beside TRUE, '1' beside
    // 1) is read under a name of its own.
    if (!group.registerMapping(db, "", text, "_id." + *key, false)) {
      text += "#" + *key;
      group.registerMapping(db, "", text, "_id." + *key, false);
    }
    std::shared_ptr<SQLColumnExpr> key_column =
        NewSQLColumnExpr(0, db, "", text, e->EvalType(), "", false, false);
    if (IsWholeSecondsDatetime(*e)) key_column = WholeSecondsColumn(*key_column);
    key_column = DatetimeDigitsColumn(*key_column, FixedDatetimeDigits(*e));
    return ExprPtr(std::move(key_column));
  }
  requiresTwoSteps = true;
  for (size_t i = 0; i < e->ChildCount(); ++i) {
    const NodePtr child = e->ChildAt(i);
    if (child->AsExpr() == nullptr) continue;
    DRAVO_ASSIGN_OR_RETURN(ExprPtr re, Rewrite(std::static_pointer_cast<SQLExpr>(child), failure));
    if (*failure != nullptr) return e;
    if (re != child) {
      undo_.push_back({e, i, child});
      e->ReplaceChild(static_cast<int64_t>(i), re);
    }
  }
  return e;
}

// The document a "$group" without keys would give over empty input, were it to give
// one: each accumulator's value over no values. Null for an accumulator it does not
// know.
ast::ExprPtr EmptyGroupDocument(const std::vector<ast::Ptr<ast::GroupItem>>& items) {
  std::vector<ast::DocumentElement> fields;
  fields.push_back(ast::NewDocumentElement("_id", ast::NewDocument({})));
  for (const auto& item : items) {
    const auto* acc = item->Expr->As<ast::Function>();
    if (acc == nullptr) return nullptr;
    ast::ExprPtr value;
    if (acc->Name == "$sum") {
      value = astutil::Int32Value(0);  // the counts, and a sum's own value
    } else if (acc->Name == "$push" || acc->Name == "$addToSet") {
      value = ast::NewArray({});
    } else if (acc->Name == "$avg" || acc->Name == "$min" || acc->Name == "$max" ||
               acc->Name == "$first" || acc->Name == "$last" || acc->Name == "$stdDevPop" ||
               acc->Name == "$stdDevSamp") {
      value = astutil::NullLiteral();
    } else {
      return nullptr;
    }
    fields.push_back(ast::NewDocumentElement(item->Name, std::move(value)));
  }
  return ast::NewDocument(std::move(fields));
}

// The stages of a "$group" without keys that give exactly one document: the
// database's "$group" gives none over empty input, where a grouping without keys gives
// one row (COUNT 0, the other aggregates NULL). The group runs inside "$facet", which
// always gives one document; "$project" takes the group's document, or the empty
// group's document when there is none, and "$replaceRoot" makes that the document.
// (With the "$group" outside and only a "$limit" inside the facet, the pipeline
// optimizer's dead code pass would see no field read and drop every accumulator.)
// The stages before it keep their use of indexes.
std::vector<ast::StagePtr> GroupWithOneDocument(ast::StagePtr group, ast::ExprPtr empty) {
  const char* kGathered = "group";
  ast::ExprPtr first = astutil::WrapInOp(
      "$arrayElemAt", {astutil::FieldRefFromFieldName(kGathered), astutil::Int32Value(0)});
  return {ast::NewFacetStage({ast::NewFacetItem(kGathered, ast::NewPipeline({std::move(group)}))}),
          ast::NewProjectStage({ast::NewAssignProjectItem(
              kGathered, astutil::WrapInIfNull(first, std::move(empty)))}),
          ast::NewReplaceRootStage(astutil::FieldRefFromFieldName(kGathered))};
}

// The database orders and groups texts by their bytes (or by the collection's
// collation), not under the connection's collation that texts of constants follow.
PushdownFailurePtr TextsOfConstantsFailure(const char* stage) {
  return newPushdownFailure(stage, "texts made only of constants order under the connection's "
                                   "collation");
}

// Whether e holds an aggregate that compares its texts under a collation of its own
// (outside its subqueries).
bool HasOwnCollationAggregate(const SQLExpr& e) {
  const TreeLevel level;
  if (!level.ok()) return true;
  if (IsSubqueryKind(e.kind())) return false;
  if (e.is<SQLAggFunctionExpr>()) return e.as<SQLAggFunctionExpr>().TextCollation != nullptr;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const SQLExpr* x = e.ChildAt(i) == nullptr ? nullptr : e.ChildAt(i)->AsExpr();
    if (x != nullptr && HasOwnCollationAggregate(*x)) return true;
  }
  return false;
}

}  // namespace

Result<PlanStagePtr> pushdownVisitor::visitGroupBy(const std::shared_ptr<GroupByStage>& g) {
  std::shared_ptr<DravoSourceStage> src = AsSource(g->source());
  if (src == nullptr) {
    addTransitivePushdownFailure(g.get(), "GroupByStage");
    return PlanStagePtr(g);
  }
  if (g->textCollation() != nullptr || !g->keyCollations().empty() ||
      std::any_of(g->projectedColumns().begin(), g->projectedColumns().end(),
                  [](const ProjectedColumn& pc) { return HasOwnCollationAggregate(*pc.Expr); })) {
    addNewPushdownFailure(g.get(), TextsOfConstantsFailure("GroupByStage"));
    return PlanStagePtr(g);
  }
  const mappingRegistry& reg = src->mappingRegistry_;
  std::vector<ast::StagePtr> stages = StagesOf(*src);
  auto fail = [&](const char* what, PushdownFailurePtr f) {
    logger->Warnf(log::kDev, fmt::runtime(what), f->Error());
    addNewPushdownFailure(g.get(), std::move(f));
    return PlanStagePtr(g);
  };

  PushdownTranslator kt = newInternalPushdownTranslator(reg);
  std::vector<ast::DocumentElement> key_doc;
  std::vector<std::pair<ExprPtr, std::string>> key_names;
  const std::vector<ExprPtr> keys = g->keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    Translation x = kt.TranslateExpr(*keys[i]);
    if (x.failure != nullptr) return fail("cannot translate group by keys: {}", x.failure);
    const std::string name = "group_key_" + std::to_string(i);
    key_doc.push_back(
        ast::NewDocumentElement(name, astutil::WrapInIfNull(x.expr, astutil::NullLiteral())));
    key_names.emplace_back(keys[i], name);
  }
  Append(stages, kt.subqueryLookupStages);

  groupByAggregateTranslator gt(*this, reg, key_names);
  std::vector<std::pair<const ProjectedColumn*, ExprPtr>> mapped;
  for (const ProjectedColumn& pc : g->projectedColumns()) {
    PushdownFailurePtr failure;
    Result<ExprPtr> re = gt.Rewrite(pc.Expr, &failure);
    if (!re.ok()) {
      return NewError("encountered fatal error while translating aggregates in GroupByStage: " +
                      re.status().ToString());
    }
    if (failure != nullptr) return fail("cannot translate group by aggregates: {}", failure);
    mapped.emplace_back(&pc, *re);
  }
  Append(stages, gt.translator().subqueryLookupStages);
  ast::StagePtr group = ast::NewGroupStage(ast::NewDocument(std::move(key_doc)), gt.items);
  if (!keys.empty()) {
    stages.push_back(std::move(group));
  } else {
    if (!versionAtLeast(3, 4, 0)) {
      return fail(
          "cannot push down group by: {}",
          newPushdownFailure("GroupByStage",
                             "cannot push down a grouping without keys for versions < 3.4"));
    }
    ast::ExprPtr empty = EmptyGroupDocument(gt.items);
    if (empty == nullptr) {
      return fail(
          "cannot push down group by: {}",
          newPushdownFailure("GroupByStage", "no value over empty input for an accumulator"));
    }
    Append(stages, GroupWithOneDocument(std::move(group), std::move(empty)));
  }
  if (!gt.checkedSums.empty()) {
    std::vector<ast::Ptr<ast::AddFieldsItem>> checks;
    for (auto& c : gt.checkedSums) {
      ast::ExprPtr kept = astutil::FieldRefFromFieldName(c.field);
      ast::ExprPtr sum = c.distinct ? astutil::WrapInOp("$sum", {kept}) : kept;
      checks.push_back(ast::NewAddFieldsItem(
          c.field, CheckedDoubleSum(std::move(sum), std::move(kept), std::move(c.text))));
    }
    stages.push_back(ast::NewAddFieldsStage(std::move(checks)));
  }

  mappingRegistry out = newMappingRegistry();
  if (gt.requiresTwoSteps) {
    PushdownTranslator pt = newInternalPushdownTranslator(gt.group);
    std::vector<ast::Ptr<ast::ProjectItem>> items;
    items.push_back(ast::NewExcludeProjectItem(astutil::FieldRefFromFieldName("_id")));
    std::set<std::string> names;
    for (const auto& [pc, re] : mapped) {
      const std::string text = ProjectedColumnText(*pc);
      std::string name = sanitizeFieldName(text);
      if (PushdownFailurePtr bad = CheckFieldName(name, "GroupByStage", text)) {
        return fail("cannot translate group by project: {}", bad);
      }
      // Columns whose expressions print alike (TRUE and 1) each have a field of their own.
      const std::string base = name;
      for (int n = 0; names.count(name) != 0; ++n) name = fmt::format("{}_{}", base, n);
      ast::ExprPtr value;
      if (re->kind() == ExprKind::kColumn) {
        const auto& c = re->as<SQLColumnExpr>();
        std::optional<ast::ExprPtr> ref =
            gt.group.lookupFieldRef(c.databaseName, c.tableName, c.columnName);
        if (!ref) {
          return fail("cannot translate group by project: {}",
                      newPushdownFailure("GroupByStage", "unable to get field name for column",
                                         {"tableName", c.tableName, "columnName", c.columnName}));
        }
        value = *ref;
      } else {
        Translation x = pt.TranslateExpr(*re);
        if (x.failure != nullptr) return fail("cannot translate group by project: {}", x.failure);
        value = x.expr;
      }
      names.insert(name);
      items.push_back(ast::NewAssignProjectItem(name, value));
      const Column& col = *pc->Column;
      if (out.registerMapping(col.Database, col.Table, col.Name, name, false))
        out.addColumn(pc->Column);
    }
    Append(stages, pt.subqueryLookupStages);
    stages.push_back(ast::NewProjectStage(std::move(items)));
  } else {
    for (const auto& [pc, re] : mapped) {
      if (re->kind() != ExprKind::kColumn) {
        logger->Warnf(log::kDev, "expr was not a column, expr was {}", re->String());
        addNewPushdownFailure(g.get(),
                              newPushdownFailure("GroupByStage", "pushed-down expr not a column"));
        return PlanStagePtr(g);
      }
      const auto& c = re->as<SQLColumnExpr>();
      std::optional<std::string> field =
          gt.group.lookupFieldName(c.databaseName, c.tableName, c.columnName);
      if (!field) {
        logger->Warnf(log::kDev, "could not find translated aggregate's field name");
        addNewPushdownFailure(
            g.get(),
            newPushdownFailure("GroupByStage", "could not find translated aggregate's field name"));
        return PlanStagePtr(g);
      }
      const Column& col = *pc->Column;
      if (out.registerMapping(col.Database, col.Table, col.Name, *field, false))
        out.addColumn(pc->Column);
    }
  }
  std::shared_ptr<DravoSourceStage> result = WithPipeline(*src, std::move(stages));
  result->mappingRegistry_ = std::move(out);
  // A grouping without keys gives one document, over no rows too, and one by constants at
  // most one: a scalar subquery over it needs no test for a second row, and a lookup of it
  // copies one document.
  if (std::all_of(keys.begin(), keys.end(),
                  [](const ExprPtr& k) { return LiteralValue(*k) != nullptr; })) {
    result->LimitRowCount = 1;
  }
  return PlanStagePtr(result);
}

// ---- ordering and limits ----

Result<PlanStagePtr> pushdownVisitor::visitOrderBy(const std::shared_ptr<OrderByStage>& o) {
  std::shared_ptr<DravoSourceStage> src = AsSource(o->source());
  if (src == nullptr) {
    addTransitivePushdownFailure(o.get(), "OrderByStage");
    return PlanStagePtr(o);
  }
  if (o->textCollation() != nullptr || !o->termCollations().empty()) {
    addNewPushdownFailure(o.get(), TextsOfConstantsFailure("OrderByStage"));
    return PlanStagePtr(o);
  }
  const mappingRegistry& reg = src->mappingRegistry_;
  std::optional<PushdownTranslator> t;
  std::vector<ast::SortItem> sort;
  std::vector<std::pair<std::string, ast::ExprPtr>> new_fields;
  std::set<std::string> sorted;
  for (const auto& term : o->terms()) {
    std::string db, table, name;
    if (term->expr->kind() == ExprKind::kSubquery) {
      const Columns cols = term->expr->as<SQLSubqueryExpr>().plan().Columns();
      name = cols.empty() ? term->expr->String() : cols[0]->Name;
    } else if (term->expr->kind() == ExprKind::kColumn) {
      const auto& c = term->expr->as<SQLColumnExpr>();
      db = c.databaseName;
      table = c.tableName;
      name = c.columnName;
    } else {
      name = term->expr->String();
    }
    std::optional<std::string> field = reg.lookupFieldName(db, table, name);
    if (!field) {
      if (!t) t.emplace(newInternalPushdownTranslator(reg));
      Translation x = t->TranslateExpr(*term->expr);
      const std::string safe = sanitizeFieldName(name);
      if (x.failure == nullptr) x.failure = CheckFieldName(safe, "OrderByStage", name);
      if (x.failure != nullptr) {
        logger->Warnf(log::kDev, "unable to push down order by due to term \n'{}'", name);
        addNewPushdownFailure(o.get(), x.failure);
        return PlanStagePtr(o);
      }
      field = uniqueFieldName(safe, {&reg});
      bool seen = false;
      for (const auto& nf : new_fields) seen = seen || nf.first == *field;
      if (!seen) new_fields.emplace_back(*field, x.expr);
    }
    // A key sorted on already decides where it first stands; a later term on it
    // orders nothing more, and two entries of one field in a "$sort" would leave
    // the direction to the later.
    if (!sorted.insert(*field).second) continue;
    sort.push_back(ast::NewSortItem(astutil::FieldRefFromFieldName(*field), !term->ascending));
  }
  std::vector<ast::StagePtr> stages = StagesOf(*src);
  if (t) Append(stages, t->subqueryLookupStages);
  if (!new_fields.empty()) {
    if (versionAtLeast(3, 4, 0)) {
      std::vector<ast::Ptr<ast::AddFieldsItem>> items;
      for (const auto& [n, x] : new_fields) items.push_back(ast::NewAddFieldsItem(n, x));
      stages.push_back(ast::NewAddFieldsStage(std::move(items)));
    } else {
      std::vector<ast::Ptr<ast::ProjectItem>> items;
      for (const ColumnPtr& c : reg.columns()) {
        std::optional<std::string> f = reg.lookupFieldName(c->Database, c->Table, RegistryKey(*c));
        if (!f) f = reg.lookupFieldName(c->Database, c->Table, c->Name);
        if (f) items.push_back(ast::NewIncludeProjectItem(astutil::FieldRefFromFieldName(*f)));
      }
      for (const auto& [n, x] : new_fields) items.push_back(ast::NewAssignProjectItem(n, x));
      stages.push_back(ast::NewProjectStage(std::move(items)));
    }
  }
  stages.push_back(ast::NewSortStage(std::move(sort)));
  return PlanStagePtr(WithPipeline(*src, std::move(stages)));
}

Result<PlanStagePtr> pushdownVisitor::visitLimit(const std::shared_ptr<LimitStage>& l) {
  std::shared_ptr<DravoSourceStage> src = AsSource(l->source());
  if (src == nullptr) {
    addTransitivePushdownFailure(l.get(), "LimitStage");
    return PlanStagePtr(l);
  }
  std::vector<ast::StagePtr> stages = StagesOf(*src);
  if (l->offset() != 0) {
    if (l->offset() >= kMaxPipelineCount) {
      return NewError("limit with offset '" + std::to_string(l->offset()) +
                      "' cannot be pushed down");
    }
    stages.push_back(ast::NewSkipStage(static_cast<int64_t>(l->offset())));
  }
  if (l->limit() == 0) return PlanStagePtr(createEmptyResultsDravoSourceStage(*src));
  // A count beyond the pipeline's range can never stop a result early: MySQL clients
  // send 2^64-1 to mean no limit at all.
  const bool bounded = l->limit() < kMaxPipelineCount;
  if (bounded) stages.push_back(ast::NewLimitStage(static_cast<int64_t>(l->limit())));
  std::shared_ptr<DravoSourceStage> out = WithPipeline(*src, std::move(stages));
  if (bounded) out->LimitRowCount = static_cast<int64_t>(l->limit());
  return PlanStagePtr(out);
}

// ---- derived tables and unions ----

namespace {

types::EvalType TypeOf(const Column& c) {
  return c.ColumnType ? c.ColumnType->EvalType : types::EvalPolymorphic;
}

// The value of a union side's field in a column of type `want`: the field itself when
// the in-memory union would keep the value as it is, its text when the column is
// text and the pipeline language writes the same text as the in-memory conversion
// (integers and object ids), a truth value as 1 or 0 in a number column (the database
// would order and compare it after every number), and nothing when the union cannot
// be pushed down.
std::optional<ast::ExprPtr> AsUnionColumnValue(const ast::ExprPtr& field, types::EvalType from,
                                               types::EvalType want) {
  if (from == types::EvalBoolean && types::IsNumeric(want)) {
    return astutil::WrapInConvert(field, "int", astutil::NullLiteral(), astutil::NullLiteral());
  }
  if (want != types::EvalString || from == want || from == types::EvalNull ||
      from == types::EvalPolymorphic) {
    return field;
  }
  switch (from) {
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalUint32:
    case types::EvalUint64:
    case types::EvalObjectID:
      return astutil::WrapInConvert(field, "string", astutil::NullLiteral(),
                                    astutil::NullLiteral());
    default:
      // Fractions, dates and booleans have texts of their own in each language.
      return std::nullopt;
  }
}

}  // namespace

Result<PlanStagePtr> pushdownVisitor::visitSubquerySource(
    const std::shared_ptr<SubquerySourceStage>& q) {
  std::shared_ptr<DravoSourceStage> src = AsSource(q->source());
  if (src == nullptr) {
    addTransitivePushdownFailure(q.get(), "SubquerySourceStage");
    return PlanStagePtr(q);
  }
  const mappingRegistry& reg = src->mappingRegistry_;
  mappingRegistry out = newMappingRegistry();
  for (const ColumnPtr& c : reg.columns()) {
    std::optional<std::string> field = reg.lookupFieldName(c->Database, c->Table, RegistryKey(*c));
    if (!field) {
      const std::string desc = "Column{SelectID: " + std::to_string(c->SelectID) +
                               ", Database: " + c->Database + ", Table: " + c->Table +
                               ", Name: " + c->Name +
                               ", MappingRegistryName: " + c->MappingRegistryName + "}";
      logger->Warnf(log::kDev, "cannot find referenced subquery column {} in lookup", desc);
      addNewPushdownFailure(
          q.get(),
          newPushdownFailure("SubquerySourceStage",
                             "cannot find referenced subquery column in lookup", {"column", desc}));
      return PlanStagePtr(q);
    }
    if (out.registerMapping(c->Database, q->aliasName(), c->Name, *field, false)) {
      ColumnPtr copy = c->ClonePtr();
      copy->Table = q->aliasName();
      copy->SelectID = q->selectID();
      copy->MappingRegistryName.clear();
      out.addColumn(std::move(copy));
    }
  }
  std::shared_ptr<DravoSourceStage> result = CloneSource(*src);
  result->aliasNames_ = {q->aliasName()};
  result->mappingRegistry_ = std::move(out);
  return PlanStagePtr(result);
}

Result<PlanStagePtr> pushdownVisitor::visitUnion(const std::shared_ptr<UnionStage>& u) {
  if (!versionAtLeast(4, 3, 4)) {
    logger->Warnf(log::kDev, "cannot push down union stage: $unionWith not available");
    addNewPushdownFailure(
        u.get(), newPushdownFailure("UnionStage", "cannot push down union to DravoDB < 4.3.4"));
    return PlanStagePtr(u);
  }
  logger->Debugf(log::kDev, "attempting to translate union stage");
  std::shared_ptr<DravoSourceStage> left = AsSource(u->left());
  std::shared_ptr<DravoSourceStage> right = left != nullptr ? AsSource(u->right()) : nullptr;
  if (left == nullptr || right == nullptr) {
    addTransitivePushdownFailure(u.get(), "UnionStage");
    return PlanStagePtr(u);
  }
  const mappingRegistry& lr = left->mappingRegistry_;
  const mappingRegistry& rr = right->mappingRegistry_;
  // "$unionWith" names a collection of the left side's database only.
  if (left->dbName_ != right->dbName_ || lr.columns().size() != rr.columns().size()) {
    addNewPushdownFailure(u.get(),
                          newPushdownFailure("UnionStage", "union sides cannot be combined"));
    return PlanStagePtr(u);
  }
  // The union's columns take the merged type of both sides; a side whose values the
  // merged type changes gets them converted in the pipeline, where the pipeline
  // language writes the same text as the in-memory union.
  const evaluator::Columns merged = u->Columns();
  mappingRegistry out = lr.copy();
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  std::vector<ast::Ptr<ast::AddFieldsItem>> left_converted;
  std::set<std::string> names;
  for (size_t i = 0; i < lr.columns().size(); ++i) {
    const Column& lc = *lr.columns()[i];
    const Column& rc = *rr.columns()[i];
    std::optional<std::string> lf = lr.lookupFieldName(lc.Database, lc.Table, RegistryKey(lc));
    std::optional<ast::ExprPtr> lref = lr.lookupFieldRef(lc.Database, lc.Table, RegistryKey(lc));
    std::optional<ast::ExprPtr> rf = rr.lookupFieldRef(rc.Database, rc.Table, RegistryKey(rc));
    if (!lf || !lref || !rf) {
      addNewPushdownFailure(u.get(), newPushdownFailure("UnionStage", "union column not mapped"));
      return PlanStagePtr(u);
    }
    const types::EvalType want = i < merged.size() && merged[i]->ColumnType
                                     ? merged[i]->ColumnType->EvalType
                                     : types::EvalPolymorphic;
    // A TIME made a DATETIME takes the current date, which the pipeline does not know;
    // so does one that the whole chain's column makes a DATETIME, though this step's
    // date side has been folded away (CAST(NULL AS DATETIME) beside it is a NULL now).
    const auto is_time = [](const Column& c) { return c.ColumnType && c.ColumnType->Time; };
    const ColumnType* chain_type = i < u->chain().size() ? u->chain()[i]->ColumnType.get() : nullptr;
    const bool to_datetime =
        want == types::EvalDatetime || (chain_type != nullptr && chain_type->EvalType == types::EvalDatetime);
    if (to_datetime && (is_time(lc) || is_time(rc))) {
      addNewPushdownFailure(u.get(), newPushdownFailure("UnionStage", "union of a TIME and a date"));
      return PlanStagePtr(u);
    }
    // A side's TIMEs take the union's fractional digits (01:00:00 beside 10:00:00.5 is
    // 01:00:00.0 to CONCAT over the column), which the pipeline does not write.
    const ColumnType* union_type = i < merged.size() ? merged[i]->ColumnType.get() : nullptr;
    const auto other_digits = [&](const Column& c) {
      return is_time(c) && union_type != nullptr && union_type->Time &&
             c.ColumnType->TimeDigits != union_type->TimeDigits;
    };
    if (other_digits(lc) || other_digits(rc)) {
      addNewPushdownFailure(u.get(), newPushdownFailure("UnionStage", "union of TIMEs of other digits"));
      return PlanStagePtr(u);
    }
    std::optional<ast::ExprPtr> lvalue = AsUnionColumnValue(*lref, TypeOf(lc), want);
    std::optional<ast::ExprPtr> rvalue = AsUnionColumnValue(*rf, TypeOf(rc), want);
    if (!lvalue || !rvalue) {
      addNewPushdownFailure(u.get(), newPushdownFailure("UnionStage", "union column types differ"));
      return PlanStagePtr(u);
    }
    if (*lvalue != *lref) left_converted.push_back(ast::NewAddFieldsItem(*lf, *lvalue));
    if (names.insert(*lf).second) items.push_back(ast::NewAssignProjectItem(*lf, *rvalue));
    if (out.columns()[i]->ColumnType == nullptr) {
      out.columns()[i]->ColumnType = std::make_shared<ColumnType>();
    }
    out.columns()[i]->ColumnType->EvalType = want;
    // The database holds whole seconds as milliseconds: the mark makes them read as
    // the union's whole seconds again.
    out.columns()[i]->ColumnType->WholeSeconds = union_type != nullptr && union_type->WholeSeconds;
    out.columns()[i]->ColumnType->DatetimeDigits =
        union_type != nullptr ? union_type->DatetimeDigits : -1;
    // A TIME column's values are written with the union's digits.
    out.columns()[i]->ColumnType->Time = union_type != nullptr && union_type->Time;
    out.columns()[i]->ColumnType->TimeDigits = union_type != nullptr ? union_type->TimeDigits : -1;
  }
  std::vector<ast::StagePtr> inner = StagesOf(*right);
  inner.push_back(ast::NewProjectStage(std::move(items)));
  std::vector<ast::StagePtr> stages = StagesOf(*left);
  if (!left_converted.empty()) stages.push_back(ast::NewAddFieldsStage(std::move(left_converted)));
  stages.push_back(ast::NewUnionWithStage(right->Collection(), ast::NewPipeline(std::move(inner))));
  std::shared_ptr<DravoSourceStage> result = WithPipeline(*left, std::move(stages));
  result->mappingRegistry_ = std::move(out);
  // The left side's bound and dual mark say nothing of the union's rows: a union of two
  // one-row sides is no one-row source (a correlated subquery keeps only as many rows as
  // the bound, a scalar subquery over a one-row source skips its row check).
  result->isDual_ = false;
  result->LimitRowCount =
      left->LimitRowCount >= 0 && right->LimitRowCount >= 0 &&
              left->LimitRowCount <= std::numeric_limits<int64_t>::max() - right->LimitRowCount
          ? left->LimitRowCount + right->LimitRowCount
          : -1;
  return PlanStagePtr(result);
}

}  // namespace dravo::evaluator
