// Pushdown of an optimized plan into the pipelines of its database sources: one
// bottom-up walk folds each filter, projection, grouping, ordering, limit, derived
// table and union it can into the source stage beneath it, and records why every
// other stage stays in memory.
// Thread-safety: a run belongs to the statement's task; nothing is shared between
// runs except the read-only format table.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/driver/driver.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/pushdown/pushdown_config.h"
#include "evaluator/translate/translator.h"

namespace dravo::evaluator {

// The answer of a run: the rewritten plan and, when some stage stayed in memory,
// the failures recorded under each such stage. A fatal error is the Status instead.
Result<PushdownResult> PushdownPlan(const Context& ctx, const PushdownConfig& cfg,
                                    PlanStagePtr plan);

// Installs PushdownPlan (and the expression and function translations it needs) as
// the statement driver's pushdown. Calling it again does nothing more.
void InstallPushdown();

// Called with the plan after folding and before the pipeline optimizer rewrites the
// source pipelines (tests read the raw shapes there); null removes it.
void SetBeforePipelineOptimizationHook(std::function<void(const PlanStage&)> hook);

// "failed to fully push down query plan": the text of a run that left stages in
// memory.
inline constexpr const char* kNotFullyPushedDownText = "failed to fully push down query plan";

// The base itself when no registry has it as a field name, else base_0, base_1 ...
std::string uniqueFieldName(const std::string& base,
                            const std::vector<const mappingRegistry*>& registries);
// uniqueFieldName of the name made a valid pipeline variable name.
std::string uniqueLetVarName(const std::string& base,
                             const std::vector<const mappingRegistry*>& registries);
// The column itself when (db, table, column) is unmapped, else column_1, column_2 ...
std::string uniqueRegistryName(const mappingRegistry& registry, const std::string& db,
                               const std::string& table, const std::string& column);
// A valid pipeline variable name: a lower-case first letter (else "z"), and each run
// of other characters than letters and digits as one "_" when the name holds any
// character outside letters, digits, "_" and non-ASCII.
std::string sanitizeLetVarName(const std::string& name);

// "$or", "$add", "$and" and "$multiply" nested in themselves as one list.
ast::PipelinePtr flattenBinaryExprs(const ast::PipelinePtr& pipeline);

// The source as a source that yields no row: a copy over INFORMATION_SCHEMA.DUAL
// whose pipeline is only {"$match": {"$expr": false}}.
std::shared_ptr<DravoSourceStage> createEmptyResultsDravoSourceStage(const DravoSourceStage& s);

// The final "$project" of a fully pushed-down result in the named output format
// ("jdbc", "odbc") and version (1 described values, 2 bare values).
Result<ast::StagePtr> formatPushdownOutput(const DravoSourceStage& source,
                                           const std::string& format, int64_t version);

}  // namespace dravo::evaluator
