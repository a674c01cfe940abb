// Whether a join of two source stages can be computed by one pipeline over their
// common collection: both read the same root collection and the criterion equates
// every primary-key column the two tables share. Inner-join reordering ranks join
// orders with it; pushdown's self-join merging uses it to decide a merge.
// Thread-safety: plain functions; they only read the stages and log.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "evaluator/plan/source_stage.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

// database -> table -> column -> the document field the column read before a left
// self join moved it.
using columnData = std::map<std::string, std::string>;
using tableData = std::map<std::string, columnData>;
using dbData = std::map<std::string, tableData>;
// No column moved (the reordering's view).
const dbData& emptyDbData();

// The column's original field name (the earlier one when recorded, else its current
// field), its current field, and the position of the first registry mapping it.
struct joinColumnLookup {
  std::string name;
  std::string fieldName;
  size_t registry = 0;
  bool found = false;
};
joinColumnLookup lookupSQLColumnForJoin(const std::string& databaseName,
                                        const std::string& tableName, const std::string& columnName,
                                        const std::vector<const mappingRegistry*>& registries,
                                        const dbData& leftJoinOriginalNames);

// The names of the primary-key columns.
std::set<std::string> getPKs(const Columns& columns);

// The root-collection and primary-key test. An error only for a column of the two
// sources that their registries do not map, which cannot happen.
Result<bool> canSelfInnerJoinTables(const log::Logger& lg, const DravoSourceStage& local,
                                    const DravoSourceStage& foreign, const ExprPtr& matcher,
                                    const dbData& names);
Result<bool> meetsSelfJoinPKCriteria(const log::Logger& lg, const DravoSourceStage& local,
                                     const DravoSourceStage& foreign, const ExprPtr& matcher,
                                     const dbData& names);

}  // namespace dravo::evaluator
