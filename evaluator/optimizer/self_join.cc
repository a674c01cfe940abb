/*
 * Decides whether an inner join of two source stages pairs rows by equal primary keys of one root
 * collection, so that the two sides can be treated as a self-join. The root collections are
 * compared first, then the join predicate is split into conjuncts and the distinct key equalities
 * among them are counted against the keys both sides share. Column names are resolved to field
 * names through the two sides' mapping registries, with a table of earlier names taking
 * precedence. A negative answer is a plain false with a debug message; an error means a column
 * could not be resolved.
 */
#include "evaluator/optimizer/self_join.h"

#include <fmt/format.h>

#include <algorithm>

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/plan_utilities.h"
#include "internal/textfmt/quote.h"
#include "log/log.h"

namespace dravo::evaluator {

const dbData& emptyDbData() {
  // Allocated once and never deleted, so the returned reference stays valid even while other
  // statics are destroyed at exit.
  static const dbData* const kEmpty = new dbData();
  return *kEmpty;
}

// Returns the name to compare keys by, the field name now in the registry, and the index of the
// registry that knew the column. An entry in leftJoinOriginalNames replaces only the first of
// these: a column now mapped to `x.k` but recorded there as `k` compares as `k`. The recorded name
// alone is not enough, since some registry must still know the column.
joinColumnLookup lookupSQLColumnForJoin(const std::string& databaseName,
                                        const std::string& tableName, const std::string& columnName,
                                        const std::vector<const mappingRegistry*>& registries,
                                        const dbData& leftJoinOriginalNames) {
  std::string earlier;
  if (auto d = leftJoinOriginalNames.find(databaseName); d != leftJoinOriginalNames.end()) {
    if (auto t = d->second.find(tableName); t != d->second.end()) {
      if (auto c = t->second.find(columnName); c != t->second.end()) earlier = c->second;
    }
  }
  // The first registry that knows the column wins, so the caller's order gives the index its
  // meaning.
  for (size_t i = 0; i < registries.size(); ++i) {
    std::optional<std::string> field =
        registries[i]->lookupFieldName(databaseName, tableName, columnName);
    if (!field.has_value()) continue;
    return {earlier.empty() ? *field : earlier, *field, i, true};
  }
  return {};
}

// Being a set, a name flagged on several columns counts once.
std::set<std::string> getPKs(const Columns& columns) {
  std::set<std::string> out;
  for (const ColumnPtr& c : columns) {
    if (c->PrimaryKey) out.insert(c->Name);
  }
  return out;
}

// The key check does not compare root collections itself, so a caller going to it directly must
// have done so.
Result<bool> canSelfInnerJoinTables(const log::Logger& lg, const DravoSourceStage& local,
                                    const DravoSourceStage& foreign, const ExprPtr& matcher,
                                    const dbData& names) {
  if (!sharesRootTable(lg, local, foreign)) return false;
  return meetsSelfJoinPKCriteria(lg, local, foreign, matcher, names);
}

namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

Result<bool> meetsSelfJoinPKCriteria(const log::Logger& lg, const DravoSourceStage& local,
                                     const DravoSourceStage& foreign, const ExprPtr& matcher,
                                     const dbData& names) {
  if (local.isView()) {
    lg.Debugf(log::kDev, "cannot use self-join optimization, local table is DravoDB view");
    return false;
  }
  if (foreign.isView()) {
    lg.Debugf(log::kDev, "cannot use self-join optimization, foreign table is DravoDB view");
    return false;
  }
  // Only keys known to both sides are required: with {a, b} here and {a} there, one equality on a
  // is enough.
  std::set<std::string> shared;
  const std::set<std::string> foreign_pks = getPKs(foreign.mappingRegistry_.columns());
  for (const std::string& pk : getPKs(local.mappingRegistry_.columns())) {
    if (foreign_pks.count(pk) != 0) shared.insert(pk);
  }
  if (shared.empty()) {
    lg.Debugf(log::kDev, "cannot use self-join optimization, table has no primary key");
    return false;
  }
  lg.Debugf(log::kDev, "self-join optimization: examining match criteria...");
  const std::vector<const mappingRegistry*> registries{&local.mappingRegistry_,
                                                       &foreign.mappingRegistry_};
  std::set<std::string> seen;
  size_t count = 0;
  // splitExpression dereferences its argument, so a null matcher becomes an empty list, which ends
  // in false because shared is not empty.
  const std::vector<ExprPtr> conjuncts =
      matcher == nullptr ? std::vector<ExprPtr>{} : splitExpression(matcher);
  for (const ExprPtr& conjunct : conjuncts) {
    // Other conjuncts are passed over, not refused: `t1.k = t2.k AND t1.x > 3` still counts one
    // pair.
    if (!conjunct->is<SQLComparisonExpr>() || conjunct->as<SQLComparisonExpr>().op != EQ) continue;
    // A non-column operand stands for a column with empty names.
    auto column = [&](size_t i) {
      const SQLExpr& e = conjunct->Child(i);
      static const SQLColumnExpr* const kNone = new SQLColumnExpr(0, "", "", "", {}, false, false);
      return e.is<SQLColumnExpr>() ? &e.as<SQLColumnExpr>() : kNone;
    };
    const SQLColumnExpr* c1 = column(0);
    const SQLColumnExpr* c2 = column(1);
    auto unexpected = [&](const SQLColumnExpr* c) {
      const bool table_ok =
          contains(local.aliasNames_, c->tableName) || contains(foreign.aliasNames_, c->tableName);
      const bool db_ok = c->databaseName == local.dbName_ || c->databaseName == foreign.dbName_;
      return !table_ok || !db_ok;
    };
    if (unexpected(c1) || unexpected(c2)) {
      lg.Debugf(log::kDev,
                "self-join optimization: found unexpected table references, moving on...");
      continue;
    }
    // Aliases can repeat across nested selects, so matching names alone don't show that both
    // columns belong to the same scope.
    if (c1->selectID != c2->selectID) {
      lg.Debugf(log::kDev,
                "self-join optimization: found unmatched select identifiers ({} and {}), moving "
                "on...",
                c1->selectID, c2->selectID);
      continue;
    }
    // The label keeps the two messages' own spacing ("column1:  ", "column2: ").
    auto lookup = [&](const SQLColumnExpr* c, std::string_view label) -> Result<joinColumnLookup> {
      joinColumnLookup l =
          lookupSQLColumnForJoin(c->databaseName, c->tableName, c->columnName, registries, names);
      if (l.found) return l;
      return NewError(fmt::format(
          "unable to find field mapping for merge {}{}.{}.{}. This should never happen.", label,
          c->databaseName, c->tableName, c->columnName));
    };
    DRAVO_ASSIGN_OR_RETURN(const joinColumnLookup l1, lookup(c1, "column1:  "));
    DRAVO_ASSIGN_OR_RETURN(const joinColumnLookup l2, lookup(c2, "column2: "));
    // Each column is checked in the registry that resolved it.
    if (!registries[l1.registry]->isPrimaryKey(c1->columnName) ||
        !registries[l2.registry]->isPrimaryKey(c2->columnName)) {
      lg.Debugf(log::kDev,
                "self-join optimization: criteria contains non-primary key ({} and {}), moving "
                "on...",
                c1->String(), c2->String());
      continue;
    }
    // Only a key of one side equal to the same key of the other ties the two rows into
    // one: t1.k = t1.k holds for every row and pairs nothing.
    if (l1.registry == l2.registry) {
      lg.Debugf(log::kDev,
                "self-join optimization: criteria compares one side's keys ({} and {}), moving "
                "on...",
                c1->String(), c2->String());
      continue;
    }
    // For a key of fields a and b, `t1.a = t2.b` pairs different parts of the key and proves
    // nothing about the rows being the same.
    if (l1.name != l2.name) {
      lg.Debugf(log::kDev,
                "self-join optimization: criteria contains unmatched primary keys ({} and {}), "
                "moving on...",
                l1.name, l2.name);
      continue;
    }
    if (!seen.insert(l1.name).second) {
      lg.Debugf(log::kDev,
                "self-join optimization: ignoring duplicate primary key criteria '{}' and moving "
                "on...",
                c1->String());
      continue;
    }
    ++count;
  }
  // With shared keys {a, b}, equalities on a, a and b give a count of 2 and pass; a alone gives 1
  // and fails, since several rows may agree on a and differ in b.
  if (count >= shared.size()) return true;
  std::string keys;
  for (const std::string& k : shared) keys += (keys.empty() ? "" : ", ") + k;
  lg.Debugf(log::kDev,
            "self-join optimization: criteria conjunction contains {} unique primary key equality "
            "{} but need {} - {}",
            count, count == 1 ? "pair" : "pairs", shared.size(), textfmt::Quote(keys));
  return false;
}

}  // namespace dravo::evaluator
