// The expressive form of join pushdown (servers 3.6.0 and later): the local columns
// of the criterion go to the foreign collection as "let" variables, and the lookup's
// own pipeline runs the foreign source's stages and then tests the whole criterion,
// so any criterion the translator can express is pushed down, cross joins included.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "dravoast/analyzer/analyzer.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/pushdown/visitor/join.h"
#include "evaluator/values/value.h"
#include "internal/astutil/astutil.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

// The type test comes first, so BoolVal is read only from a boolean value; a numeric constant such
// as 1 gives false and goes through the translator like any other criterion.
bool IsTrueLiteral(const ExprPtr& m) {
  if (!m->is<SQLValueExpr>()) return false;
  const values::SQLValue& v = m->as<SQLValueExpr>().Value;
  return v.Type() == values::ValueType::kBool && v.BoolVal();
}

// The "%+v" text of a source in failure metadata: its database, tables and pipeline.
std::string SourceText(const DravoSourceStage& s) {
  // Doubled braces are fmt's escape for a literal brace, so the text starts with "{dbName:" and
  // the last of the three closing braces is printed.
  return fmt::format("{{dbName:{} tableNames:{} aliasNames:{} collectionNames:{} pipeline:{}}}",
                     s.dbName_, textfmt::FormatList(s.tableNames_),
                     textfmt::FormatList(s.aliasNames_), textfmt::FormatList(s.collectionNames_),
                     s.PipelineString());
}

// Whether a match that reads the local document can only follow some of the stages:
// in a correlated sub-pipeline the database would redo them for every local document,
// where the join in memory computes each side once and meets its keys.
bool AggregatesWholeInput(const std::vector<ast::StagePtr>& stages) {
  // True as soon as one stage qualifies, wherever it stands in the pipeline; an empty pipeline
  // gives false.
  return std::any_of(stages.begin(), stages.end(), [](const ast::StagePtr& st) {
    return dravoast::analyzer::AggregatesWholeInput(st.get());
  });
}

}  // namespace

// Runs the cheap refusals first (server version, join kind, databases, sharding), then turns the
// criterion into "let" items and match stages, and only then builds the merged source. Both input
// sources stay unmodified, since changes go to clones or copies, so a refusal at any point can
// hand back the join as it was.
Result<PlanStagePtr> visitExpressiveJoin(pushdownVisitor& v,
                                         const std::shared_ptr<JoinStage>& join) {
  const PlanStagePtr stage = join;
  // The reason is filed under the join node's own pointer, and the unchanged join is returned as
  // an ordinary successful result, so the caller carries on with it.
  auto refuse = [&](PushdownFailurePtr f) -> Result<PlanStagePtr> {
    v.addNewPushdownFailure(stage.get(), std::move(f));
    return stage;
  };
  if (!v.versionAtLeast(3, 6, 0)) {
    v.logger->Warnf(
        log::kDev,
        "cannot push down join stage to expressive lookup: expressive lookup not available");
    return refuse(JoinFailure("cannot push down expressive $lookup to DravoDB < 3.6"));
  }
  v.logger->Debugf(log::kDev, "attempting to translate join stage to expressive lookup");
  // Clears what earlier attempts recorded for this node, so that a successful translation leaves
  // no outdated reason behind. It follows the version test, so on an older server the earlier
  // reasons are not cleared here.
  v.pushdownFailures.erase(stage.get());

  JoinKind kind = join->joinKind();
  PlanStagePtr local_child = join->left();
  PlanStagePtr foreign_child = join->right();
  // A lookup keeps or drops documents of its local side, so the side whose rows must survive has
  // to be local: "A RIGHT JOIN B" becomes "B LEFT JOIN A". The kind and the children must change
  // together. From here on, local means B, and B's names also come first in the merged source.
  if (kind == kRightJoin) {
    v.logger->Infof(log::kAdmin, "flipping right join and optimizing as left join");
    kind = kLeftJoin;
    std::swap(local_child, foreign_child);
  } else if (kind != kInnerJoin && kind != kLeftJoin && kind != kCrossJoin &&
             kind != kStraightJoin) {
    v.logger->Warnf(log::kDev, "cannot push down {}", kind);
    return refuse(JoinFailure("join kind is not inner, cross, left, right, or straight"));
  }
  std::shared_ptr<DravoSourceStage> local = AsSource(local_child);
  std::shared_ptr<DravoSourceStage> foreign = AsSource(foreign_child);
  // Either child may still be a stage that is no source, which leaves no pipeline to fold; the
  // failure is then recorded as transitive instead of as a reason of this join.
  if (local == nullptr || foreign == nullptr) {
    v.addTransitivePushdownFailure(stage.get(), "JoinStage");
    return stage;
  }
  if (!v.cfg.allowCrossDBLookups && local->dbName_ != foreign->dbName_) {
    if (!foreign->IsDual()) {
      return refuse(JoinFailure("local database is different from foreign database"));
    }
    // A dual source reads no data of its own: any collection of the local database
    // serves.
    std::shared_ptr<DravoSourceStage> moved = CloneSource(*foreign);
    moved->dbName_ = local->dbName_;
    moved->collectionNames_ = local->collectionNames_;
    // The sharding map has to move along with the collection names, because the loop below looks
    // up each new name in it and refuses the join when one has no entry.
    moved->isShardedCollection_ = local->isShardedCollection_;
    foreign = moved;
  }
  if (!v.cfg.allowShardedLookups) {
    // Every collection of the foreign source is tested, not just the first, because a source that
    // came from an earlier join lists the collections of both its sides. A collection without an
    // entry is refused just as a sharded one is.
    for (size_t i = 0; i < foreign->collectionNames_.size(); ++i) {
      const std::string& coll = foreign->collectionNames_[i];
      auto it = foreign->isShardedCollection_.find(coll);
      if (it == foreign->isShardedCollection_.end()) {
        return refuse(JoinFailure(fmt::format(
            "could not determine whether collection {} is sharded", textfmt::Quote(coll))));
      }
      if (it->second) {
        const std::string table =
            i < foreign->tableNames_.size() ? foreign->tableNames_[i] : std::string(coll);
        v.logger->Warnf(log::kDev,
                        "unable to translate join stage to expressive lookup: right table {} is "
                        "sharded",
                        textfmt::Quote(table));
        return refuse(JoinFailure("right table's collection is sharded"));
      }
    }
  }

  std::vector<ast::Ptr<ast::LookupLetItem>> let;
  // The foreign source's own stages run first, so the criterion appended after them sees the
  // documents in the shape that the foreign registry describes.
  std::vector<ast::StagePtr> match_pipeline = StagesOf(*foreign);
  const ExprPtr criterion = join->matcher();
  if (criterion != nullptr) {
    Result<std::vector<std::shared_ptr<SQLColumnExpr>>> local_cols =
        getTableColumnsInExpr(*local, criterion);
    if (!local_cols.ok()) {
      v.logger->Warnf(log::kDev, "unable to translate join stage to expressive lookup: {}",
                      local_cols.status().ToString());
      return refuse(JoinFailure(
          "unable to get local columns",
          {"error", local_cols.status().ToString(), "local_dravo_source", SourceText(*local)}));
    }
    // A criterion that reads the local document makes the sub-pipeline correlated.
    if (!local_cols->empty() && AggregatesWholeInput(match_pipeline)) {
      v.logger->Debugf(log::kDev,
                       "cannot push down join stage to expressive lookup: the foreign side "
                       "aggregates its whole collection");
      return refuse(JoinFailure("foreign side aggregates its whole collection before the criterion",
                                {"foreign_dravo_source", SourceText(*foreign)}));
    }
    Result<std::vector<std::shared_ptr<SQLColumnExpr>>> foreign_cols =
        getTableColumnsInExpr(*foreign, criterion);
    if (!foreign_cols.ok()) {
      v.logger->Warnf(log::kDev, "unable to translate join stage to expressive lookup: {}",
                      foreign_cols.status().ToString());
      return refuse(JoinFailure("unable to get foreign columns",
                                {"error", foreign_cols.status().ToString(), "foreign_dravo_source",
                                 SourceText(*foreign)}));
    }
    // One encoding must hold across both column lists together, so two differing columns of the
    // same side are refused as well. The legacy encodings order the bytes of a UUID differently,
    // so equal UUIDs stored in two of them would not compare equal. Columns of other types are
    // skipped.
    std::string first_uuid;
    for (const auto* cols : {&*local_cols, &*foreign_cols}) {
      for (const auto& c : *cols) {
        const std::string& t = c->columnType.DravoType;
        if (!values::IsUUID(t)) continue;
        if (first_uuid.empty()) {
          first_uuid = t;
        } else if (t != first_uuid) {
          v.logger->Warnf(log::kDev,
                          "unable to translate join stage to expressive lookup: join criteria "
                          "usesmore than one UUID encoding");
          return refuse(JoinFailure("join tables use different uuid subtype 3 encodings",
                                    {"first_uuid_type", first_uuid, "second_uuid_type", t}));
        }
      }
    }
    // A copy, because the local columns are registered in it under variable names that mean
    // something only inside the sub-pipeline. The merge at the end reads the foreign source's own
    // registry, which must not contain them.
    mappingRegistry registry = foreign->mappingRegistry_.copy();
    std::set<std::string> given;
    for (const auto& c : *local_cols) {
      std::optional<std::string> f =
          local->mappingRegistry_.lookupFieldName(c->databaseName, c->tableName, c->columnName);
      if (!f) {
        v.logger->Warnf(log::kDev,
                        "cannot find referenced foreign join column {} in expressive lookup",
                        c->String());
        return refuse(
            JoinFailure("cannot find foreign column",
                        {"column", ColumnText(c->databaseName, c->tableName, c->columnName)}));
      }
      // The variable name must differ from the foreign fields and from the variables already
      // given, as two fields can turn into the same text once sanitized. If "local_table__x" is
      // taken, "local_table__x_0" is tried, then "local_table__x_1", until one is free.
      std::string name = "local_table__" + sanitizeFieldName(*f);
      if (registry.containsFieldName(name) || given.count(name) != 0) {
        for (int64_t i = 0;; ++i) {
          std::string n = name + "_" + std::to_string(i);
          if (!registry.containsFieldName(n) && given.count(n) == 0) {
            name = std::move(n);
            break;
          }
        }
      }
      name = uniqueLetVarName(name, {});
      given.insert(name);
      // The value is a reference into the local document, while the name is what the sub-pipeline
      // uses for it. Registering the same name for the column lets the translator resolve both
      // sides of the criterion through one registry.
      let.push_back(ast::NewLookupLetItem(name, astutil::FieldRefFromFieldName(*f)));
      registry.registerMapping(c->databaseName, c->tableName, c->columnName, name, true);
    }
    // A criterion that is literally true filters nothing, so the sub-pipeline stays as the foreign
    // source left it and the join is handled like a cross join.
    if (!IsTrueLiteral(criterion)) {
      PushdownTranslator t = v.newInternalPushdownTranslator(registry);
      // Translation is all or nothing: a remainder refuses the join too. The condition has to be
      // decided before the unwind, because a left join must still keep a local row whose
      // candidates all fail.
      Result<PredicateTranslation> pt = t.TranslatePredicate(*criterion);
      // An internal error of the translation leaves the join in memory too: this
      // form never ends the statement.
      if (!pt.ok() || pt->failure != nullptr || pt->remainder != nullptr) {
        v.logger->Warnf(log::kDev, "unable to translate join criteria: {}", criterion->String());
        // The reason is picked in order: the translation's error status, then the failure it
        // reported itself, and for a bare remainder a failure naming the whole criterion.
        PushdownFailurePtr f = !pt.ok() ? JoinFailure("unable to translate join criteria",
                                                      {"error", pt.status().ToString()})
                               : pt->failure != nullptr ? pt->failure
                                                        : newUntranslatableExprFailure(*criterion);
        return refuse(f);
      }
      // Stages that the translator collected on the way go ahead of the matches, which may read
      // the fields they add.
      match_pipeline.insert(match_pipeline.end(), t.subqueryLookupStages.begin(),
                            t.subqueryLookupStages.end());
      // Both forms can be present at once; two match stages in a row act as their conjunction.
      if (pt->match != nullptr) match_pipeline.push_back(ast::NewMatchStage(pt->match));
      if (pt->expr != nullptr) match_pipeline.push_back(ast::NewMatchStage(pt->expr));
    }
  }

  // A sub-pipeline that reads nothing of the local document gives every local document
  // the same array: the whole foreign side copied into each (outer rows times foreign
  // rows, each copy one document under the database's size limit). In memory the foreign
  // side is read once and held. Only a few-row side, and a pipeline that is the whole
  // answer, keep the lookup.
  if (let.empty() && !v.cfg.pushDownCopiedSubqueryValues && !foreign->IsDual() &&
      !(foreign->LimitRowCount >= 0 && foreign->LimitRowCount <= kCopiedRowsBound)) {
    // Reached by cross joins and also by criteria that read foreign columns only. A negative row
    // bound means unknown and counts as unbounded, while a bound equal to kCopiedRowsBound is
    // still accepted.
    v.logger->Debugf(log::kDev,
                     "cannot push down join stage to expressive lookup: uncorrelated foreign side "
                     "of unbounded rows");
    return refuse(JoinFailure(
        "uncorrelated lookup would copy the whole foreign side into every local document: "
        "joined in memory"));
  }

  const std::string as = JoinedFieldName(*local, *foreign);
  std::vector<ast::StagePtr> stages = StagesOf(*local);
  // The sub-pipeline starts on the first collection, so the foreign source must name at least one.
  const std::string& from = foreign->collectionNames_.front();
  ast::PipelinePtr sub = ast::NewPipeline(std::move(match_pipeline));
  if (v.cfg.allowCrossDBLookups) {
    stages.push_back(
        ast::NewLookupStageWithDB(foreign->dbName_, from, nullptr, "", as, std::move(let), sub));
  } else {
    // The database can be left out here, because without cross-database lookups the check above
    // has already made sure that both sides share one.
    stages.push_back(ast::NewLookupStage(from, nullptr, "", as, std::move(let), sub));
  }
  // Turns the array into rows: a local document with three matches gives three. With no match the
  // array is empty, and the document survives only in a left join, without the field.
  stages.push_back(ast::NewUnwindStage(ast::PtrAs<ast::Ref>(astutil::FieldRefFromFieldName(as)), "",
                                       kind == kLeftJoin));

  std::shared_ptr<DravoSourceStage> out = CloneSource(*local);
  auto append = [](std::vector<std::string>& to, const std::vector<std::string>& from_list) {
    to.insert(to.end(), from_list.begin(), from_list.end());
  };
  append(out->aliasNames_, foreign->aliasNames_);
  append(out->tableNames_, foreign->tableNames_);
  append(out->collectionNames_, foreign->collectionNames_);
  out->selectIDs_.insert(out->selectIDs_.end(), foreign->selectIDs_.begin(),
                         foreign->selectIDs_.end());
  // Since emplace does not overwrite, a collection known to both sides keeps the local entry. An
  // enclosing join that takes this result as its foreign side reads the map in its own sharding
  // check.
  for (const auto& [coll, sharded] : foreign->isShardedCollection_) {
    out->isShardedCollection_.emplace(coll, sharded);
  }
  out->pipeline_ = ast::NewPipeline(std::move(stages));
  // After the unwind the joined field holds a single foreign document, so foreign columns are
  // mapped beneath that field while local columns keep their paths.
  out->mappingRegistry_ = local->mappingRegistry_.merge(foreign->mappingRegistry_, as);
  out->LimitRowCount = MergedLimitRowCount(local->LimitRowCount, foreign->LimitRowCount);
  v.logger->Debugf(log::kDev, "successfully translated join stage to expressive lookup");
  return PlanStagePtr(out);
}

}  // namespace dravo::evaluator
