// Self-join merging: two tables of one collection joined on every primary key they
// share (a main table and one of its array tables, or two array tables) pair each
// row only with rows of the same document and the same array elements, so the join
// is one pipeline over the collection: the local stages, then the "$unwind" stages
// only the foreign table has. A left join also fills the foreign columns outside the
// new array with NULL where the document has no element to pair with.

#include "evaluator/optimizer/self_join.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <tuple>

#include "dravoast/astprint/astprint.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/pushdown/visitor/join.h"
#include "internal/astutil/astutil.h"
#include "internal/textfmt/value.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

struct consolidatedPipeline {
  std::vector<ast::StagePtr> stages;
  std::vector<std::string> arrayPaths;
  std::vector<std::string> arrayPathIndexes;
  // Arrays the foreign table's own "$match" keeps non-empty (its rows come from every
  // other document, missing array or not); a left join nulls by that test instead.
  std::set<std::string> nonEmptyPaths;
};

// The array tables' filter `{P: {"$ne": []}}` right before a preserving "$unwind" of
// P: the path P when `st` is that filter, else empty.
std::string nonEmptyArrayFilterPath(const ast::StagePtr& st, const ast::StagePtr& next) {
  const auto* m = st->As<ast::MatchStage>();
  const auto* u = next == nullptr ? nullptr : next->As<ast::UnwindStage>();
  if (m == nullptr || u == nullptr || !u->PreserveNullAndEmptyArrays) return "";
  const auto* b = m->Expr->As<ast::Binary>();
  if (b == nullptr || b->Op != "$ne") return "";
  const auto* c = b->Right->As<ast::Constant>();
  // An empty array is the five bytes of its length and terminator.
  if (c == nullptr || c->Value.Type != bsontype::Type::Array || c->Value.Data.size() != 5) {
    return "";
  }
  const std::string path = astutil::RefString(u->Path);
  // A dotted path would let the filter look into arrays the expression test does not.
  if (path.empty() || path.find('.') != std::string::npos ||
      astutil::RefString(b->Left) != path) {
    return "";
  }
  return path;
}

// The documents `{P: {"$ne": []}}` drops: P is an empty array or holds one.
ast::ExprPtr failsNonEmptyArrayFilter(const ast::ExprPtr& p) {
  return ast::NewFunction(
      "$or", ast::NewArray({ast::NewBinary("$eq", p, ast::NewArray({})),
                            astutil::WrapInCond(astutil::WrapInOp("$in", {ast::NewArray({}), p}),
                                                astutil::FalseLiteral(),
                                                {ast::NewFunction("$isArray", p)})}));
}

bool sharesPrefix(const std::vector<std::string>& l1, const std::vector<std::string>& l2) {
  const size_t n = std::min(l1.size(), l2.size());
  for (size_t i = 0; i < n; ++i) {
    if (l1[i] != l2[i]) return false;
  }
  return true;
}

bool pathStartsWithAny(const std::vector<std::string>& prefixes, const std::string& path) {
  for (const std::string& p : prefixes) {
    if (path.rfind(p, 0) == 0) return true;
  }
  return false;
}

std::set<std::string> getProjectedFieldNames(const ast::ProjectStage& project) {
  std::set<std::string> out;
  for (const auto& item : project.Items) {
    if (const auto* a = item->As<ast::AssignProjectItem>()) {
      out.insert(a->Name);
    } else if (const auto* i = item->As<ast::IncludeProjectItem>()) {
      out.insert(astutil::RefString(i->Ref));
    } else if (const auto* e = item->As<ast::ExcludeProjectItem>()) {
      out.insert(astutil::RefString(e->Ref));
    }
  }
  return out;
}

// The local projection made to keep every field the foreign side reads.
Result<ast::StagePtr> augmentProjection(const pushdownVisitor& v, const ast::ProjectStage& project,
                                        mappingRegistry& foreign) {
  std::set<std::string> projected = getProjectedFieldNames(project);
  auto prefixPathPresent = [&](const std::string& field) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      size_t dot = field.find('.', at);
      parts.push_back(field.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string joined;
      for (size_t k = 0; k < i; ++k) joined += (k > 0 ? "." : "") + parts[k];
      if (projected.count(sanitizeFieldName(joined)) != 0) return true;
    }
    return false;
  };
  std::vector<ast::Ptr<ast::ProjectItem>> items = project.Items;
  for (const ColumnPtr& c : foreign.columns()) {
    std::optional<std::string> field = foreign.lookupFieldName(c->Database, c->Table, c->Name);
    if (!field) {
      return NewError(
          fmt::format("cannot find referenced foreign column {}.{}.{} in projection "
                      "lookup",
                      c->Database, c->Table, c->Name));
    }
    if (projected.count(*field) != 0 || prefixPathPresent(*field)) continue;
    v.logger->Debugf(log::kDev, "augmenting local table with column '{}.{}'.'{}'", c->Database,
                     c->Table, c->Name);
    items.push_back(
        ast::NewIncludeProjectItem(astutil::FieldRefFromFieldNameWithParent(*field, nullptr)));
    projected.insert(*field);
    foreign.registerMapping(c->Database, c->Table, c->Name, *field, false);
  }
  return ast::StagePtr(ast::NewProjectStage(std::move(items)));
}

Status getPathsAndPipeline(const pushdownVisitor& v, const std::vector<ast::StagePtr>& stages,
                           bool isLocal, const JoinKind& kind,
                           const DravoSourceStage& foreignSource, mappingRegistry& foreign,
                           consolidatedPipeline& cp) {
  // An "$unwind" both sides have is taken once; one without an index field is
  // known by its path.
  auto isRepeat = [&cp](const ast::UnwindStage& u) {
    const std::string path = astutil::RefString(u.Path);
    for (size_t i = 0; i < cp.arrayPathIndexes.size(); ++i) {
      if (cp.arrayPathIndexes[i] == u.IncludeArrayIndex &&
          (!u.IncludeArrayIndex.empty() || cp.arrayPaths[i] == path)) {
        return true;
      }
    }
    return false;
  };
  for (size_t at = 0; at < stages.size(); ++at) {
    const ast::StagePtr& st = stages[at];
    if (const auto* u = st->As<ast::UnwindStage>()) {
      const std::string path = astutil::RefString(u->Path);
      const std::string& index = u->IncludeArrayIndex;
      if (isRepeat(*u)) continue;
      cp.arrayPaths.push_back(path);
      cp.arrayPathIndexes.push_back(index);
      const bool preserve = (kind == kLeftJoin && !isLocal) || u->PreserveNullAndEmptyArrays;
      cp.stages.push_back(ast::NewUnwindStage(u->Path, index, preserve));
      continue;
    }
    const ast::StagePtr next = at + 1 < stages.size() ? stages[at + 1] : nullptr;
    const std::string nonEmpty = isLocal ? "" : nonEmptyArrayFilterPath(st, next);
    if (!nonEmpty.empty() && !isRepeat(*next->As<ast::UnwindStage>())) {
      // An inner join keeps only the foreign table's documents; a left join keeps
      // every document and nulls the foreign columns where the filter fails.
      if (kind == kLeftJoin) {
        cp.nonEmptyPaths.insert(nonEmpty);
      } else {
        cp.stages.push_back(st);
      }
      continue;
    }
    if (!isLocal) {
      return NewError(fmt::format(
          "found stage in foreign table ({}) pipeline: {} that cannot be self-join optimized",
          textfmt::FormatList(foreignSource.aliasNames_), dravoast::astprint::String(st)));
    }
    if (const auto* p = st->As<ast::ProjectStage>()) {
      DRAVO_ASSIGN_OR_RETURN(ast::StagePtr augmented, augmentProjection(v, *p, foreign));
      cp.stages.push_back(augmented);
      continue;
    }
    cp.stages.push_back(st);
  }
  return Status::OK();
}

// The merged stage list. For a left join, the foreign columns outside the arrays only
// the foreign side unwinds move to new fields that read NULL where the document has
// no element of the first such array; `foreign` then maps them there. `conditioned`:
// a further condition's stage, put before these, leaves that array empty exactly where
// the document has no row left.
Result<consolidatedPipeline> optimizeSelfJoinPipeline(pushdownVisitor& v,
                                                      const DravoSourceStage& local,
                                                      const DravoSourceStage& foreignSource,
                                                      mappingRegistry& foreign,
                                                      const JoinKind& kind, bool conditioned) {
  consolidatedPipeline cp;
  DRAVO_RETURN_IF_ERROR(
      getPathsAndPipeline(v, StagesOf(local), true, kind, foreignSource, foreign, cp));
  DRAVO_RETURN_IF_ERROR(
      getPathsAndPipeline(v, StagesOf(foreignSource), false, kind, foreignSource, foreign, cp));
  if (kind != kLeftJoin) return cp;
  const std::vector<astutil::UnwindInfo> lu = astutil::GetPipelineUnwindFields(StagesOf(local));
  const std::vector<astutil::UnwindInfo> fu =
      astutil::GetPipelineUnwindFields(StagesOf(foreignSource));
  const Status unfiltered =
      NewError("the foreign table's filter is not on the first array only it unwinds");
  if (fu.size() < lu.size()) {
    if (!cp.nonEmptyPaths.empty()) return unfiltered;
    return cp;
  }
  std::optional<std::vector<astutil::UnwindInfo>> suffix = astutil::GetUnwindSuffix(lu, fu);
  if (!suffix && fu.size() > 1) {
    throw InternalFault(
        "unwind prefixes do not match, this should have disallowed self-join optimization. This "
        "should never happen.");
  }
  const std::vector<astutil::UnwindInfo> fresh = suffix && !suffix->empty() ? *suffix : fu;
  if (fresh.empty()) {
    if (!cp.nonEmptyPaths.empty()) return unfiltered;
    return cp;
  }
  const bool filtered = cp.nonEmptyPaths.count(fresh.front().Path) != 0;
  if (cp.nonEmptyPaths.size() > (filtered ? 1U : 0U)) return unfiltered;
  const std::vector<std::string> indexes = astutil::GetIndexes(fresh);
  const std::vector<std::string> prefixes = astutil::GetPaths(fresh);
  const std::vector<astutil::UnwindInfo> merged = astutil::GetPipelineUnwindFields(cp.stages);
  auto [at, found] = astutil::FindUnwindForPath(merged, fresh.front().Path);
  if (!found) {
    throw InternalFault(
        fmt::format("could not find unwind for path {} in pipeline {}, this should never happen)",
                    fresh.front().Path, textfmt::FormatList(astutil::GetPaths(merged))));
  }
  std::vector<ast::Ptr<ast::AddFieldsItem>> items;
  std::map<std::tuple<std::string, std::string, std::string>, std::string> moved;
  std::set<std::string> chosen;
  const ast::ExprPtr check = astutil::FieldRefFromFieldName(fresh.front().Path);
  // Where the document meets the row of NULLs. A further condition's stage has
  // already tested a filtered array (reading it more than once would have later
  // passes copy that stage's work into every reading).
  const ast::ExprPtr empty = ast::NewBinary("$eq", check, ast::NewArray({}));
  std::vector<ast::ExprPtr> no_row = {astutil::WrapInNullCheck(check), empty};
  if (filtered) no_row = {conditioned ? empty : failsNonEmptyArrayFilter(check)};
  for (const auto& [db, tables] : foreign.fields()) {
    for (const auto& [tbl, cols] : tables) {
      for (const auto& [col, f] : cols) {
        columnData& names = v.leftJoinOriginalNames[db][tbl];
        if (pathStartsWithAny(prefixes, f) ||
            std::find(indexes.begin(), indexes.end(), f) != indexes.end()) {
          continue;
        }
        std::string name = f;
        for (int64_t i = -1;; ++i) {
          name = i < 0 ? f : f + "_" + std::to_string(i);
          if (!local.mappingRegistry_.containsFieldName(name) && !foreign.containsFieldName(name) &&
              chosen.count(name) == 0) {
            break;
          }
        }
        chosen.insert(name);
        names[col] = f;
        moved[{db, tbl, col}] = name;
        items.push_back(ast::NewAddFieldsItem(
            name, astutil::WrapInCond(astutil::NullLiteral(), astutil::FieldRefFromFieldName(f),
                                      no_row)));
      }
    }
  }
  if (filtered && !conditioned) {
    // A document the filter drops still unwinds its elements: it is to meet one row
    // of NULLs, as an empty array does.
    for (const auto& [db, tables] : local.mappingRegistry_.fields()) {
      for (const auto& [tbl, cols] : tables) {
        for (const auto& [col, f] : cols) {
          if (pathStartsWithAny({fresh.front().Path}, f)) {
            return NewError("the local table reads the array the foreign table filters");
          }
        }
      }
    }
    items.push_back(ast::NewAddFieldsItem(
        fresh.front().Path,
        astutil::WrapInCond(ast::NewArray({}), check, {failsNonEmptyArrayFilter(check)})));
  }
  foreign = WithMovedFields(foreign, moved);
  if (!items.empty()) {
    cp.stages = astutil::InsertPipelineStageAt(
        cp.stages, v.buildAddFieldsOrProject(items, {}, {&local.mappingRegistry_, &foreign}),
        static_cast<size_t>(at.StageNumber));
  }
  return cp;
}

bool meetsLeftSelfJoinPipelineCriteria(pushdownVisitor& v, const DravoSourceStage& local,
                                       const DravoSourceStage& foreign, const ExprPtr& matcher,
                                       size_t remaining) {
  const std::vector<std::string> p1 =
      astutil::GetPaths(astutil::GetPipelineUnwindFields(StagesOf(local)));
  const std::vector<std::string> p2 =
      astutil::GetPaths(astutil::GetPipelineUnwindFields(StagesOf(foreign)));
  (void)matcher;
  const size_t l = p1.size();
  const size_t f = p2.size();
  auto decide = [&]() {
    if (f == 1) return true;
    if (l == 0 && f == 0 && remaining == 0) return true;
    if (!sharesPrefix(p1, p2)) return false;
    if (f == l + 1) return true;
    if (f > l) return false;
    return remaining == 0;
  };
  if (decide()) return true;
  v.logger->Debugf(log::kDev,
                   "self-join optimization: could not optimize because of left join criteria - "
                   "local unwind paths are: {} foreign unwind paths {}",
                   textfmt::FormatList(p1), textfmt::FormatList(p2));
  return false;
}

}  // namespace

mappingRegistry WithMovedFields(
    const mappingRegistry& from,
    const std::map<std::tuple<std::string, std::string, std::string>, std::string>& moved) {
  mappingRegistry out;
  for (const ColumnPtr& c : from.columns()) out.addColumn(c);
  for (const auto& [db, tables] : from.fields()) {
    for (const auto& [tbl, cols] : tables) {
      for (const auto& [col, field] : cols) {
        auto it = moved.find({db, tbl, col});
        const std::string& f = it == moved.end() ? field : it->second;
        auto var = from.fieldNames().find(field);
        out.registerMapping(db, tbl, col, f,
                            it == moved.end() && var != from.fieldNames().end() && var->second);
      }
    }
  }
  return out;
}

Result<std::vector<ExprPtr>> remainingJoinPredicate(const pushdownVisitor& v,
                                                    const DravoSourceStage& local,
                                                    const DravoSourceStage& foreign,
                                                    const ExprPtr& criterion) {
  std::vector<ExprPtr> out;
  if (criterion == nullptr) return out;
  const std::vector<const mappingRegistry*> registries{&local.mappingRegistry_,
                                                       &foreign.mappingRegistry_};
  for (const ExprPtr& c : splitExpression(criterion)) {
    const bool columns = c->is<SQLComparisonExpr>() && c->as<SQLComparisonExpr>().op == EQ &&
                         c->Child(0).is<SQLColumnExpr>() && c->Child(1).is<SQLColumnExpr>();
    if (!columns) {
      out.push_back(c);
      continue;
    }
    const auto& c1 = c->Child(0).as<SQLColumnExpr>();
    const auto& c2 = c->Child(1).as<SQLColumnExpr>();
    if (c1.selectID != c2.selectID) {
      out.push_back(c);
      continue;
    }
    joinColumnLookup l1 = lookupSQLColumnForJoin(c1.databaseName, c1.tableName, c1.columnName,
                                                 registries, v.leftJoinOriginalNames);
    joinColumnLookup l2 = lookupSQLColumnForJoin(c2.databaseName, c2.tableName, c2.columnName,
                                                 registries, v.leftJoinOriginalNames);
    // A column of neither source (an enclosing query's) is simply not a merge key.
    if (!l1.found || !l2.found) {
      out.push_back(c);
      continue;
    }
    // A key an earlier left join moved reads NULL where that join paired the row
    // with no element: the merge pairs such a row with its own document all the same,
    // so the equality still has to drop it (or, in a left join, to null the columns).
    const bool null_filled = l1.name != l1.fieldName || l2.name != l2.fieldName;
    if (registries[l1.registry]->isPrimaryKey(c1.columnName) &&
        registries[l2.registry]->isPrimaryKey(c2.columnName) && l1.name == l2.name &&
        l1.registry != l2.registry && !null_filled) {
      continue;
    }
    out.push_back(c);
  }
  return out;
}

Result<PlanStagePtr> attemptToOptimizeSelfJoins(pushdownVisitor& v,
                                                const std::shared_ptr<JoinStage>& join,
                                                const std::shared_ptr<DravoSourceStage>& local,
                                                const std::shared_ptr<DravoSourceStage>& foreign) {
  if (!v.cfg.pushDownSelfJoins) {
    v.logger->Warnf(log::kAdmin, "optimize_self_joins is false: skipping self join optimization");
    return PlanStagePtr();
  }
  const ExprPtr matcher = join->matcher();
  const JoinKind& kind = join->joinKind();
  DRAVO_ASSIGN_OR_RETURN(bool can, canSelfInnerJoinTables(*v.logger, *local, *foreign, matcher,
                                                          v.leftJoinOriginalNames));
  if (!can) return PlanStagePtr();
  bool conditioned = false;
  if (kind == kLeftJoin) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> rest,
                           remainingJoinPredicate(v, *local, *foreign, matcher));
    if (!meetsLeftSelfJoinPipelineCriteria(v, *local, *foreign, matcher, rest.size())) {
      return PlanStagePtr();
    }
    conditioned = !rest.empty();
  }

  const std::string names =
      textfmt::FormatList(local->aliasNames_) + " and " + textfmt::FormatList(foreign->aliasNames_);
  // Work on a copy of the foreign source: the join may still stay as it is.
  std::shared_ptr<DravoSourceStage> f = CloneSource(*foreign);
  const dbData saved_names = v.leftJoinOriginalNames;
  Result<consolidatedPipeline> cp =
      optimizeSelfJoinPipeline(v, *local, *foreign, f->mappingRegistry_, kind, conditioned);
  if (!cp.ok()) {
    v.logger->Warnf(log::kDev, "cannot self-join optimize pipelines: {}", cp.status().ToString());
    v.leftJoinOriginalNames = saved_names;
    v.logger->Debugf(log::kDev, "unable to self-join optimize tables {}", names);
    return PlanStagePtr();
  }
  std::shared_ptr<DravoSourceStage> merged = CloneSource(*local);
  auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  merged->selectIDs_.insert(merged->selectIDs_.end(), f->selectIDs_.begin(), f->selectIDs_.end());
  append(merged->aliasNames_, f->aliasNames_);
  append(merged->tableNames_, f->tableNames_);
  append(merged->collectionNames_, f->collectionNames_);
  for (const auto& [coll, sharded] : f->isShardedCollection_) {
    merged->isShardedCollection_.emplace(coll, sharded);
  }
  mappingRegistry registry = merged->mappingRegistry_.copy();
  for (const ColumnPtr& c : f->mappingRegistry_.columns()) registry.addColumn(c);
  for (const auto& [db, tables] : f->mappingRegistry_.fields()) {
    for (const auto& [tbl, cols] : tables) {
      for (const auto& [col, field] : cols) registry.registerMapping(db, tbl, col, field, false);
    }
  }
  // Judged on the sources as they came: this join's own moved keys are what it merges.
  DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> rest,
                         remainingJoinPredicate(v, *local, *foreign, matcher));
  const ExprPtr remaining = combineExpressions(rest);
  const bool filtered = kind == kLeftJoin && !cp->nonEmptyPaths.empty();
  auto keepLookup = [&]() {
    v.leftJoinOriginalNames = saved_names;
    v.logger->Debugf(log::kDev, "unable to self-join optimize tables {}", names);
    return PlanStagePtr();
  };
  // The merge was built for a condition or for none.
  if (filtered && conditioned != (remaining != nullptr)) return keepLookup();
  std::vector<ast::StagePtr> stages = std::move(cp->stages);
  if (remaining != nullptr && kind == kLeftJoin) {
    const std::vector<astutil::UnwindInfo> lu = astutil::GetPipelineUnwindFields(StagesOf(*local));
    const std::vector<astutil::UnwindInfo> mu = astutil::GetPipelineUnwindFields(stages);
    std::optional<std::vector<astutil::UnwindInfo>> fresh = astutil::GetUnwindSuffix(lu, mu);
    size_t at = 0;
    if (!lu.empty()) {
      auto [u, found] = astutil::FindUnwindForPath(mu, lu.back().Path);
      if (!found) {
        throw InternalFault(fmt::format(
            "could not find unwind for path {} in pipeline {}, this should never happen)",
            lu.back().Path, textfmt::FormatList(astutil::GetPaths(mu))));
      }
      at = static_cast<size_t>(u.StageNumber) + 1;
    }
    // A foreign table that filters its array makes rows of the documents whose array
    // is missing or null, which the condition is to see.
    const bool usable = fresh && !fresh->empty() &&
                        (!filtered || (cp->nonEmptyPaths.size() == 1 &&
                                       *cp->nonEmptyPaths.begin() == fresh->front().Path));
    remainingPredicateStages rp;
    if (usable) {
      rp = buildRemainingPredicateForLeftJoin(
          v, registry, remaining, fresh->front().Path, fresh->front().Index, true,
          filtered ? failsNonEmptyArrayFilter(astutil::FieldRefFromFieldName(fresh->front().Path))
                   : nullptr);
    }
    // The lookup forms may still take it.
    if (filtered && (!usable || rp.failure != nullptr)) return keepLookup();
    if (!usable || rp.failure != nullptr) {
      // The condition has no array of its own to act on, or does not translate: the
      // join stays in memory.
      v.leftJoinOriginalNames = saved_names;
      if (rp.failure != nullptr) v.addNewPushdownFailure(join.get(), rp.failure);
      v.logger->Debugf(log::kDev, "unable to self-join optimize tables {}", names);
      return PlanStagePtr(join);
    }
    if (rp.match != nullptr) stages.push_back(rp.match);
    stages = astutil::InsertPipelineStageAt(std::move(stages), rp.projection, at);
  }
  merged->pipeline_ = ast::NewPipeline(std::move(stages));
  merged->mappingRegistry_ = std::move(registry);
  v.logger->Debugf(log::kDev, "successfully self-join optimized tables {}", names);
  if (remaining != nullptr && kind != kLeftJoin) {
    v.logger->Debugf(log::kDev,
                     "self-join optimization: creating filter stage for remaining predicate: {}",
                     remaining->String());
    auto filter = std::make_shared<FilterStage>(merged, remaining);
    DRAVO_ASSIGN_OR_RETURN(NodePtr out, v.Visit(filter));
    return PanicIfNotPlanStage("attemptToOptimizeSelfJoins", out);
  }
  return PlanStagePtr(merged);
}

}  // namespace dravo::evaluator
