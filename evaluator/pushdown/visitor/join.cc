// The plain lookup form of join pushdown and the driver's order of attempts: a join
// of two source stages becomes the local pipeline, a "$lookup" of the foreign
// collection on one equality of the criterion, and the "$unwind" of the looked-up
// array; the driver tries it as planned, swapped, and then as an expressive lookup.

#include "evaluator/pushdown/visitor/join.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/optimizer/self_join.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/values/value.h"
#include "internal/astutil/astutil.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string QuotedList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += textfmt::Quote(list[i]);
  }
  return out + "]";
}

std::shared_ptr<SQLColumnExpr> ColumnChild(const SQLExpr& e, size_t i) {
  const SQLExpr& c = e.Child(i);
  if (!c.is<SQLColumnExpr>()) return nullptr;
  return std::static_pointer_cast<SQLColumnExpr>(e.ChildAt(i));
}

std::string ColumnOf(const SQLColumnExpr& c) {
  return ColumnText(c.databaseName, c.tableName, c.columnName);
}

// Whether the collection may be read by a lookup; the failure when not. A collection
// the sharded map does not know cannot be judged, so it is not looked up either.
PushdownFailurePtr CheckForeignNotSharded(pushdownVisitor& v, const DravoSourceStage& foreign,
                                          const char* warning, const char* reason) {
  if (v.cfg.allowShardedLookups) return nullptr;
  for (size_t i = 0; i < foreign.collectionNames_.size(); ++i) {
    const std::string& coll = foreign.collectionNames_[i];
    auto it = foreign.isShardedCollection_.find(coll);
    if (it == foreign.isShardedCollection_.end()) {
      return JoinFailure(fmt::format("could not determine whether collection {} is sharded",
                                     textfmt::Quote(coll)));
    }
    if (it->second) {
      const std::string table =
          i < foreign.tableNames_.size() ? foreign.tableNames_[i] : std::string(coll);
      v.logger->Warnf(log::kDev, fmt::runtime(warning), textfmt::Quote(table));
      return JoinFailure(reason);
    }
  }
  return nullptr;
}

// The merged source of a lookup: the local source with the foreign source's names,
// select IDs and sharded entries after its own.
std::shared_ptr<DravoSourceStage> MergedSource(const DravoSourceStage& local,
                                               const DravoSourceStage& foreign,
                                               std::vector<ast::StagePtr> stages,
                                               mappingRegistry registry) {
  std::shared_ptr<DravoSourceStage> out = CloneSource(local);
  auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(out->aliasNames_, foreign.aliasNames_);
  append(out->tableNames_, foreign.tableNames_);
  append(out->collectionNames_, foreign.collectionNames_);
  out->selectIDs_.insert(out->selectIDs_.end(), foreign.selectIDs_.begin(),
                         foreign.selectIDs_.end());
  for (const auto& [coll, sharded] : foreign.isShardedCollection_) {
    out->isShardedCollection_.emplace(coll, sharded);
  }
  out->pipeline_ = ast::NewPipeline(std::move(stages));
  out->mappingRegistry_ = std::move(registry);
  out->LimitRowCount = MergedLimitRowCount(local.LimitRowCount, foreign.LimitRowCount);
  return out;
}

}  // namespace

PushdownFailurePtr JoinFailure(std::string reason, std::initializer_list<std::string_view> meta) {
  return newPushdownFailure("JoinStage", std::move(reason), meta);
}

int64_t MergedLimitRowCount(int64_t a, int64_t b) {
  if (a == -1 && b == -1) return -1;
  if (a < 0 || b < 0) return a == 0 || b == 0 ? 0 : -1;
  // Bounds are row counts of pushed-down limits; a product past the range is no bound.
  if (a != 0 && b > std::numeric_limits<int64_t>::max() / a) return -1;
  return a * b;
}

std::string ColumnText(const std::string& db, const std::string& table, const std::string& column) {
  std::string out;
  if (!db.empty()) out += db + ".";
  if (!table.empty()) out += table + ".";
  return out + column;
}

std::string JoinedFieldName(const DravoSourceStage& local, const DravoSourceStage& foreign) {
  const std::string alias = foreign.aliasNames_.empty() ? "" : foreign.aliasNames_.front();
  return uniqueFieldName(sanitizeFieldName("__joined_" + alias), {&local.mappingRegistry_});
}

Result<lookupInfo> getLocalAndForeignColumns(const DravoSourceStage& local,
                                             const DravoSourceStage& foreign,
                                             const ExprPtr& criterion) {
  const std::vector<ExprPtr> conjuncts = splitExpression(criterion);
  std::string detail = "no column equality comparison found";
  for (size_t i = 0; i < conjuncts.size(); ++i) {
    const ExprPtr& c = conjuncts[i];
    if (!c->is<SQLComparisonExpr>() || c->as<SQLComparisonExpr>().op != EQ) {
      detail = "no column equality comparison found";
      continue;
    }
    std::shared_ptr<SQLColumnExpr> left = ColumnChild(*c, 0);
    std::shared_ptr<SQLColumnExpr> right = ColumnChild(*c, 1);
    if (left == nullptr || right == nullptr) {
      const SQLExpr& side = left == nullptr ? c->Child(0) : c->Child(1);
      detail = fmt::format("{} is not a sql column ({})", side.String(), side.TypeName());
      continue;
    }
    std::shared_ptr<SQLColumnExpr> l;
    std::shared_ptr<SQLColumnExpr> f;
    if (Contains(local.aliasNames_, left->tableName)) {
      l = left;
    } else if (Contains(foreign.aliasNames_, left->tableName)) {
      f = left;
    }
    if (Contains(local.aliasNames_, right->tableName)) {
      l = right;
    } else if (Contains(foreign.aliasNames_, right->tableName)) {
      f = right;
    }
    if (l != nullptr && f != nullptr) {
      std::vector<ExprPtr> rest;
      for (size_t k = 0; k < conjuncts.size(); ++k) {
        if (k != i) rest.push_back(conjuncts[k]);
      }
      return lookupInfo{l, f, combineExpressions(rest)};
    }
    // Neither side of the local tables: name the left side; else the right side
    // is not of the foreign tables.
    if (l == nullptr) {
      detail = fmt::format("{} not within local tables {}", left->String(),
                           QuotedList(local.aliasNames_));
    } else {
      detail = fmt::format("{} not within foreign tables {}", right->String(),
                           QuotedList(foreign.aliasNames_));
    }
  }
  return NewError(
      fmt::format("join criteria cannot be pushed down '{}': {}", criterion->String(), detail));
}

namespace {

// NULL or a false literal as the whole criterion.
bool IsFalseCriterion(const ExprPtr& m) {
  if (m == nullptr || !m->is<SQLValueExpr>()) return false;
  const values::SQLValue& v = m->as<SQLValueExpr>().Value;
  return values::HasNullValue(std::span<const values::SQLValue>(&v, 1)) || values::IsFalsy(v);
}

PushdownFailurePtr canPushdownJoinKind(const JoinKind& kind) {
  if (kind == kInnerJoin || kind == kLeftJoin || kind == kStraightJoin) return nullptr;
  return JoinFailure(fmt::format(
      "regular $lookup cannot push down join kind '{}' - join kind is not inner, left, or "
      "straight",
      kind));
}

// A join that can give no foreign match: a left join keeps its left rows with NULL
// foreign columns; other joins give no row.
PlanStagePtr simplifyFalseJoinCriterion(pushdownVisitor& v, const JoinStage& join) {
  if (!IsFalseCriterion(join.matcher())) return nullptr;
  std::shared_ptr<DravoSourceStage> local = AsSource(join.left());
  std::shared_ptr<DravoSourceStage> foreign = AsSource(join.right());
  // Foreign columns read a field no document has. The local source is cloned, not
  // changed: it may still be referenced by the plan the driver falls back to.
  // The foreign names stay with the source, so that a stage left in memory above it
  // still finds the foreign columns among the source's.
  auto merged = [&]() {
    std::shared_ptr<DravoSourceStage> m =
        MergedSource(*local, *foreign, StagesOf(*local),
                     local->mappingRegistry_.merge(foreign->mappingRegistry_,
                                                   JoinedFieldName(*local, *foreign)));
    m->LimitRowCount = local->LimitRowCount;
    return m;
  };
  const bool mergeable = local != nullptr && foreign != nullptr;
  if (join.joinKind() == kLeftJoin) return mergeable ? PlanStagePtr(merged()) : nullptr;
  if (v.cfg.shouldPushDownEmptyResultSet && mergeable) {
    return createEmptyResultsDravoSourceStage(*merged());
  }
  v.logger->Debugf(log::kDev,
                   "successfully translated join stage on false/null criterion to empty stage");
  return std::make_shared<EmptyStage>(join.Columns(), &join.left()->Collation());
}

// The foreign pipeline may be one "$unwind", whose index field the lookup equality
// cannot use: the index exists only after that "$unwind", which runs after the lookup.
bool canPushdownForeignJoinSourcePipeline(pushdownVisitor& v, const JoinStage& join,
                                          const DravoSourceStage& local,
                                          const DravoSourceStage& foreign) {
  const std::vector<ast::StagePtr> stages = StagesOf(foreign);
  if (stages.size() > 1) {
    v.logger->Warnf(
        log::kDev,
        "unable to translate join stage to lookup: foreign table pipeline has more than one stage");
    v.addNewPushdownFailure(&join, JoinFailure("foreign table pipeline has more than one stage"));
    return false;
  }
  const auto* unwind = stages[0]->As<ast::UnwindStage>();
  if (unwind == nullptr) {
    v.logger->Warnf(
        log::kDev,
        "unable to translate join stage to lookup: foreign table pipeline stage is not $unwind");
    v.addNewPushdownFailure(&join, JoinFailure("foreign table pipeline stage is not $unwind"));
    return false;
  }
  if (unwind->IncludeArrayIndex.empty()) return true;
  const std::string& index = unwind->IncludeArrayIndex;
  const std::vector<const mappingRegistry*> registries{&local.mappingRegistry_,
                                                       &foreign.mappingRegistry_};
  auto is_index = [&](const std::shared_ptr<SQLColumnExpr>& c) {
    if (c == nullptr || !Contains(foreign.aliasNames_, c->tableName)) return false;
    joinColumnLookup l = lookupSQLColumnForJoin(c->databaseName, c->tableName, c->columnName,
                                                registries, v.leftJoinOriginalNames);
    return l.found && l.fieldName == index;
  };
  for (const ExprPtr& c : splitExpression(join.matcher())) {
    if (!c->is<SQLComparisonExpr>() || c->as<SQLComparisonExpr>().op != EQ) continue;
    const char* message = nullptr;
    if (is_index(ColumnChild(*c, 0))) {
      message =
          "$lookup translation: cannot use foreign unwind index: {} in equality criteria because "
          "use in $lookup occurs before foreign unwind, moving on...";
    } else if (is_index(ColumnChild(*c, 1))) {
      message =
          "$lookup translation: cannot use foreign unwind index: {} in equality criteria, because "
          "use in $lookup occurs before foreign unwind, moving on...";
    }
    if (message != nullptr) {
      v.logger->Debugf(log::kDev, fmt::runtime(message), textfmt::Quote(index));
      v.addNewPushdownFailure(
          &join, JoinFailure("foreign unwind index use in $lookup occurs before $unwind"));
      return false;
    }
  }
  return true;
}

PushdownFailurePtr doesJoinHaveIncompatibleUUIDs(pushdownVisitor& v, const lookupInfo& info) {
  const std::string& l = info.localColumn->columnType.DravoType;
  const std::string& f = info.foreignColumn->columnType.DravoType;
  if (!values::IsUUID(l) || !values::IsUUID(f) || l == f) return nullptr;
  v.logger->Warnf(log::kDev,
                  "unable to translate join stage to lookup: found different criteria UUID - {} "
                  "and {}",
                  l, f);
  return JoinFailure("different UUID subtype 3 encodings in left and right tables",
                     {"localDravoType", l, "foreignDravoType", f});
}

// A local row whose join field is null or missing keeps no looked-up documents, so
// that the preserving "$unwind" gives it once with NULL foreign columns.
ast::StagePtr createNullSafeLocalPipeline(const DravoSourceStage& local,
                                          const std::string& localFieldName,
                                          const std::string& asField) {
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  items.push_back(ast::NewAssignProjectItem(
      asField,
      astutil::WrapInNullCheckedCond(ast::NewArray({}), astutil::FieldRefFromFieldName(asField),
                                     {astutil::FieldRefFromFieldName(localFieldName)})));
  std::set<std::string> seen{asField};
  const mappingRegistry& reg = local.mappingRegistry_;
  for (const ColumnPtr& c : reg.columns()) {
    std::optional<std::string> field = reg.lookupFieldName(c->Database, c->Table, c->Name);
    if (!field) {
      throw InternalFault(
          fmt::format("unable to find field mapping for column {}.{}.{}. This should never happen.",
                      c->Database, c->Table, c->Name));
    }
    if (!seen.insert(*field).second) continue;
    items.push_back(ast::NewIncludeProjectItem(astutil::FieldRefFromFieldName(*field)));
  }
  return ast::NewProjectStage(std::move(items));
}

struct ForeignUnwind {
  const ast::UnwindStage* stage = nullptr;
  std::string path;
  std::string index;  // the top-level field that takes the element's index; empty: none
};

Result<std::vector<ast::StagePtr>> generateForeignUnwindPipeline(
    pushdownVisitor& v, const JoinStage& join, const ForeignUnwind& u,
    const mappingRegistry& newMappingRegistry, const std::string& localFieldName,
    const std::string& foreignFieldName, const std::string& asField, bool lookupOnUnwindPath,
    PushdownFailurePtr& failure) {
  const bool left = join.joinKind() == kLeftJoin;
  if (u.path.empty()) {
    v.logger->Warnf(log::kDev, "the $unwind stage names no path");
    failure = JoinFailure("the $unwind stage names no path");
    return std::vector<ast::StagePtr>{};
  }
  std::vector<ast::StagePtr> out;
  out.push_back(ast::NewUnwindStage(
      ast::PtrAs<ast::Ref>(astutil::FieldRefFromFieldName(asField + "." + u.path)), u.index, left));
  v.logger->Debugf(log::kDev, "consolidating foreign unwind into local pipeline");
  if (!lookupOnUnwindPath) return out;
  // The lookup matched whole documents by any element of the array; after the
  // "$unwind" only the elements that equal the local field may stay.
  const std::string k = uniqueFieldName("__predicate", {&newMappingRegistry});
  out.push_back(v.buildAddFieldsOrProject(
      {ast::NewAddFieldsItem(
          k, ast::NewBinary("$eq", astutil::FieldRefFromFieldName(asField + "." + foreignFieldName),
                            astutil::FieldRefFromFieldName(localFieldName)))},
      {}, {&newMappingRegistry}));
  ast::ExprPtr is_true = ast::NewDocument({ast::NewDocumentElement(
      k, ast::NewDocument({ast::NewDocumentElement("$eq", astutil::TrueLiteral())}))});
  if (!left) {
    out.push_back(ast::NewMatchStage(is_true));
  } else {
    ast::ExprPtr missing = ast::NewDocument({ast::NewDocumentElement(
        asField + "." + u.path,
        ast::NewDocument({ast::NewDocumentElement("$exists", astutil::FalseLiteral())}))});
    // The filter language's own disjunction node: an array is no filter.
    out.push_back(ast::NewMatchStage(ast::NewBinary("$or", is_true, missing)));
  }
  return out;
}

// The merged source of the lookup, or null with the failure set.
Result<std::shared_ptr<DravoSourceStage>> buildJoinPushdownPipeline(
    pushdownVisitor& v, const JoinStage& join, const DravoSourceStage& local,
    const DravoSourceStage& foreign, const lookupInfo& info, PushdownFailurePtr& failure) {
  const SQLColumnExpr& lc = *info.localColumn;
  const SQLColumnExpr& fc = *info.foreignColumn;
  std::optional<std::string> l =
      local.mappingRegistry_.lookupFieldName(lc.databaseName, lc.tableName, lc.columnName);
  if (!l) {
    v.logger->Warnf(log::kDev, "cannot find referenced local join column {} in lookup",
                    lc.String());
    failure = JoinFailure("cannot find referenced local column", {"column", ColumnOf(lc)});
    return std::shared_ptr<DravoSourceStage>();
  }
  std::optional<std::string> r =
      foreign.mappingRegistry_.lookupFieldName(fc.databaseName, fc.tableName, fc.columnName);
  if (!r) {
    v.logger->Warnf(log::kDev, "cannot find referenced foreign join column {} in lookup",
                    fc.String());
    failure = JoinFailure("cannot find referenced foreign column", {"column", ColumnOf(fc)});
    return std::shared_ptr<DravoSourceStage>();
  }
  const std::string as = JoinedFieldName(local, foreign);
  mappingRegistry merged = local.mappingRegistry_.merge(foreign.mappingRegistry_, as);
  const bool left = join.joinKind() == kLeftJoin;

  std::vector<ast::StagePtr> stages = StagesOf(local);
  // A foreign "_id" is never an array, and the lookup finds it by the local value
  // itself: an inner join whose local value is no array keeps every document that
  // lookup gives, so the exact test below has nothing to remove, and the document is
  // not rebuilt after every lookup.
  const bool by_id = !left && StagesOf(foreign).empty() && *r == "_id";
  if (!left) {
    stages.push_back(ast::NewMatchStage(ast::NewDocument({ast::NewDocumentElement(
        *l, ast::NewDocument({ast::NewDocumentElement("$ne", astutil::NullLiteral())}))})));
  }
  if (by_id) {
    stages.push_back(ast::NewMatchStage(ast::NewAggExpr(astutil::WrapInOp(
        "$not", {ast::NewFunction("$isArray", astutil::FieldRefFromFieldName(*l))}))));
  }
  ast::Ptr<ast::LookupStage> lookup;
  const std::string& from = foreign.collectionNames_.front();
  if (v.cfg.allowCrossDBLookups) {
    lookup = ast::NewLookupStageWithDB(foreign.dbName_, from, astutil::FieldRefFromFieldName(*l),
                                       *r, as, {}, nullptr);
  } else {
    lookup = ast::NewLookupStage(from, astutil::FieldRefFromFieldName(*l), *r, as, {}, nullptr);
  }
  stages.push_back(lookup);

  ForeignUnwind u;
  const std::vector<ast::StagePtr> foreign_stages = StagesOf(foreign);
  if (!foreign_stages.empty()) u.stage = foreign_stages.front()->As<ast::UnwindStage>();
  std::string old_foreign_index;
  bool lookup_on_unwind_path = false;
  if (u.stage != nullptr) {
    u.path = astutil::RefString(u.stage->Path);
    lookup_on_unwind_path = r->substr(0, r->find('.')) == u.path;
  }
  if (u.stage != nullptr && !u.stage->IncludeArrayIndex.empty()) {
    // The index goes to a top-level field of its own: a dotted includeArrayIndex is
    // a nested field to some engines and one dotted key to others, and the column
    // would read nothing from the latter.
    const std::string nested = as + "." + u.stage->IncludeArrayIndex;
    u.index = uniqueFieldName(as + "_" + u.stage->IncludeArrayIndex, {&merged});
    std::map<std::tuple<std::string, std::string, std::string>, std::string> moved;
    for (const auto& [db, tables] : merged.fields()) {
      for (const auto& [tbl, cols] : tables) {
        for (const auto& [col, field] : cols) {
          if (field == nested) moved[{db, tbl, col}] = u.index;
        }
      }
    }
    merged = WithMovedFields(merged, moved);
    old_foreign_index = u.index;
  }
  // The lookup also pairs an array with each of its elements, and a path through an
  // array of documents with each of their fields; SQL reads such a value as NULL,
  // which equals nothing. Only the documents whose field equals the local value
  // exactly stay; arrays are ruled out by name, since not every engine's "$eq" tells
  // an array from its elements. (On the unwound array of a foreign "$unwind" the equality is
  // tested after that "$unwind" instead.)
  if (!lookup_on_unwind_path && !by_id) {
    const ast::ExprPtr local_ref = astutil::FieldRefFromFieldName(*l);
    const ast::ExprPtr foreign_ref =
        astutil::FieldRefFromFieldNameWithParent(*r, astutil::ThisVarRef());
    auto no_array = [](const ast::ExprPtr& e) {
      return astutil::WrapInOp("$not", {ast::NewFunction("$isArray", e)});
    };
    std::vector<ast::ExprPtr> conds = {no_array(local_ref), no_array(foreign_ref),
                                       ast::NewBinary("$eq", foreign_ref, local_ref)};
    if (left && u.stage != nullptr && !u.stage->PreserveNullAndEmptyArrays) {
      // A document whose array is missing, null or empty makes no row of the foreign
      // array table, so it pairs with nothing; left in, the preserving "$unwind" of
      // its array below would keep it as a row of NULL elements.
      const ast::ExprPtr elems =
          astutil::FieldRefFromFieldNameWithParent(u.path, astutil::ThisVarRef());
      conds.push_back(astutil::WrapInCond(
          ast::NewBinary("$gt", ast::NewFunction("$size", elems), astutil::ZeroInt32Literal()),
          astutil::WrapInOp("$not", {ast::NewBinary("$lte", elems, astutil::NullLiteral())}),
          {ast::NewFunction("$isArray", elems)}));
    }
    const ast::ExprPtr exact = astutil::WrapInOp("$and", std::move(conds));
    stages.push_back(v.buildAddFieldsOrProject(
        {ast::NewAddFieldsItem(as,
                               ast::NewFilter(astutil::FieldRefFromFieldName(as), "this", exact))},
        {as}, {&merged}));
  }
  if (left) stages.push_back(createNullSafeLocalPipeline(local, *l, as));
  ast::ExprPtr unwind_path = astutil::FieldRefFromFieldName(as);
  if (left && info.remainingPredicate != nullptr) {
    if (lookup_on_unwind_path && r->find('.') != std::string::npos) {
      v.logger->Warnf(log::kDev,
                      "unable to translate left join stage to lookup: lookup on nested array "
                      "field");
      failure = JoinFailure("lookup on nested array field");
      return std::shared_ptr<DravoSourceStage>();
    }
    Result<std::vector<std::shared_ptr<SQLColumnExpr>>> cols =
        getTableColumnsInExpr(foreign, info.remainingPredicate);
    if (!cols.ok()) {
      v.logger->Warnf(log::kDev, "error while visiting left join's remaining predicate: {}",
                      cols.status().ToString());
      failure = JoinFailure("error visiting left join's remaining predicate",
                            {"error", cols.status().ToString()});
      return std::shared_ptr<DravoSourceStage>();
    }
    if (u.stage != nullptr && !cols->empty()) {
      v.logger->Warnf(log::kDev,
                      "unable to translate left join stage to lookup: remaining predicate "
                      "references foreign table");
      failure = JoinFailure("remaining left join predicate references foreign table");
      return std::shared_ptr<DravoSourceStage>();
    }
    remainingPredicateStages rp = buildRemainingPredicateForLeftJoin(
        v, merged, info.remainingPredicate, as, old_foreign_index, false);
    if (rp.failure != nullptr) {
      failure = rp.failure;
      return std::shared_ptr<DravoSourceStage>();
    }
    stages.push_back(rp.projection);
  }
  stages.push_back(ast::NewUnwindStage(ast::PtrAs<ast::Ref>(unwind_path), "", left));
  if (u.stage != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<ast::StagePtr> extra,
                           generateForeignUnwindPipeline(v, join, u, merged, *l, *r, as,
                                                         lookup_on_unwind_path, failure));
    if (failure != nullptr) return std::shared_ptr<DravoSourceStage>();
    stages.insert(stages.end(), extra.begin(), extra.end());
  }
  return MergedSource(local, foreign, std::move(stages), std::move(merged));
}

}  // namespace

Result<PlanStagePtr> pushdownVisitor::visitJoin(const PlanStagePtr& stage) {
  auto join = std::static_pointer_cast<JoinStage>(stage);
  logger->Debugf(log::kDev, "attempting to translate join stage");
  auto refuse = [&](PushdownFailurePtr f) -> Result<PlanStagePtr> {
    addNewPushdownFailure(stage.get(), std::move(f));
    return stage;
  };
  const ExprPtr matcher = join->matcher();
  if (matcher == nullptr) {
    logger->Warnf(log::kDev, "cannot push down join stage, matcher is nil");
    return refuse(JoinFailure("matcher is nil"));
  }
  if (PushdownFailurePtr f = canPushdownJoinKind(join->joinKind())) return refuse(f);
  if (PlanStagePtr s = simplifyFalseJoinCriterion(*this, *join)) return s;
  std::shared_ptr<DravoSourceStage> local = AsSource(join->left());
  std::shared_ptr<DravoSourceStage> foreign = AsSource(join->right());
  if (local == nullptr || foreign == nullptr) {
    addTransitivePushdownFailure(stage.get(), "JoinStage");
    return stage;
  }
  if (!cfg.allowCrossDBLookups && local->dbName_ != foreign->dbName_) {
    logger->Warnf(log::kDev,
                  "cannot pushdown join stage, local database is different from foreign database");
    return refuse(JoinFailure("local and foreign databases are different"));
  }
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr merged,
                         attemptToOptimizeSelfJoins(*this, join, local, foreign));
  if (merged != nullptr) return merged;
  if (PushdownFailurePtr f = CheckForeignNotSharded(
          *this, *foreign, "unable to translate join stage to lookup: foreign table {} is sharded",
          "foreign table's collection is sharded")) {
    return refuse(f);
  }
  if (!StagesOf(*foreign).empty() &&
      !canPushdownForeignJoinSourcePipeline(*this, *join, *local, *foreign)) {
    return stage;
  }
  Result<lookupInfo> info = getLocalAndForeignColumns(*local, *foreign, matcher);
  if (!info.ok()) {
    logger->Warnf(log::kDev, "unable to translate join stage to lookup: {}",
                  info.status().ToString());
    return refuse(JoinFailure("unable to get local and foreign columns",
                              {"error", info.status().ToString()}));
  }
  if (PushdownFailurePtr f = doesJoinHaveIncompatibleUUIDs(*this, *info)) return refuse(f);
  PushdownFailurePtr failure;
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<DravoSourceStage> source,
                         buildJoinPushdownPipeline(*this, *join, *local, *foreign, *info, failure));
  if (failure != nullptr) return refuse(failure);
  if (info->remainingPredicate != nullptr && join->joinKind() != kLeftJoin) {
    auto filter = std::make_shared<FilterStage>(source, info->remainingPredicate);
    DRAVO_ASSIGN_OR_RETURN(NodePtr out, Visit(filter));
    return PanicIfNotPlanStage("visitJoin", out);
  }
  logger->Debugf(log::kDev, "successfully translated join stage to lookup");
  return PlanStagePtr(source);
}

Result<PlanStagePtr> pushdownJoinStage(pushdownVisitor& v, const PlanStagePtr& stage) {
  const auto node = std::static_pointer_cast<JoinStage>(stage);
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr result, v.visitJoin(stage));
  if (!result->is<JoinStage>()) return result;
  const auto j = std::static_pointer_cast<JoinStage>(result);
  std::shared_ptr<JoinStage> flipped;
  if (j->joinKind() == kInnerJoin) {
    v.logger->Debugf(log::kDev, "attempting to pushdown inner join via flip");
    flipped = NewJoinStage(kInnerJoin, node->right(), node->left(), node->matcher());
  } else if (j->joinKind() == kRightJoin) {
    v.logger->Debugf(log::kDev, "attempting to pushdown right join via flip");
    flipped = NewJoinStage(kLeftJoin, j->right(), node->left(), node->matcher());
  }
  if (flipped != nullptr) {
    if (Result<PlanStagePtr> r = v.visitJoin(flipped); r.ok()) result = *r;
  }
  if (result->is<JoinStage>()) {
    Result<PlanStagePtr> r = visitExpressiveJoin(v, std::static_pointer_cast<JoinStage>(result));
    if (r.ok()) result = *r;
  }
  auto take_failures = [&](const PlanStage* from) {
    auto it = v.pushdownFailures.find(from);
    if (it == v.pushdownFailures.end()) return std::vector<PushdownFailurePtr>{};
    std::vector<PushdownFailurePtr> out = std::move(it->second);
    v.pushdownFailures.erase(it);
    return out;
  };
  if (!result->is<JoinStage>()) {
    // Pushed down in one of its forms: the refusals of the other forms no longer
    // keep anything in memory.
    take_failures(stage.get());
    if (flipped != nullptr) take_failures(flipped.get());
    return result;
  }
  // In memory as planned. The swapped attempts' reasons are the join's own.
  if (flipped != nullptr) {
    for (PushdownFailurePtr& f : take_failures(flipped.get())) {
      v.addNewPushdownFailure(stage.get(), std::move(f));
    }
  }
  PlanStagePtr left = j->left();
  PlanStagePtr right = j->right();
  // Each source side keeps only the columns still needed above it.
  auto project = [&](PlanStagePtr& side, const char* what) -> Status {
    std::shared_ptr<DravoSourceStage> s = AsSource(side);
    if (s == nullptr) return Status::OK();
    std::shared_ptr<DravoSourceStage> copy = CloneSource(*s);
    Result<PlanStagePtr> p = v.projectSource(copy);
    if (!p.ok()) return NewError(std::string(what) + p.status().ToString());
    if (*p != copy) side = *p;
    return Status::OK();
  };
  DRAVO_RETURN_IF_ERROR(project(left, "unable to pushdown join.left project: "));
  DRAVO_RETURN_IF_ERROR(project(right, "unable to pushdown join.right project: "));
  if (left == node->left() && right == node->right()) return stage;
  return PlanStagePtr(NewJoinStage(node->joinKind(), left, right, node->matcher()));
}

}  // namespace dravo::evaluator
