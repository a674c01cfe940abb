// Execution still being written.
#include "evaluator/plan/commands.h"
#include "evaluator/plan/explain.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"

namespace dravo::evaluator {

// The #T operator turns the class name into text, so the entry for FilterStage fails with
// "execution of FilterStage is not built yet". The returned Status converts to a failed Result,
// and no iterator is created.
#define DRAVO_PENDING_OPEN(T)                                                               \
  Result<RowIterPtr> T::Open(const Context&, const ExecutionConfig&, const ExecutionState&) \
      const {                                                                               \
    return NotBuiltYet(#T);                                                                 \
  }
// Each line defines that class's Open in full, hence no semicolon. A class may have only one such
// definition in the program, so its line must go when another Open is added.
DRAVO_PENDING_OPEN(DravoSourceStage)
DRAVO_PENDING_OPEN(DualStage)
DRAVO_PENDING_OPEN(EmptyStage)
DRAVO_PENDING_OPEN(DynamicSourceStage)
DRAVO_PENDING_OPEN(BSONSourceStage)
DRAVO_PENDING_OPEN(CountStage)
DRAVO_PENDING_OPEN(RowGeneratorStage)
DRAVO_PENDING_OPEN(FilterStage)
DRAVO_PENDING_OPEN(ProjectStage)
DRAVO_PENDING_OPEN(LimitStage)
DRAVO_PENDING_OPEN(SubquerySourceStage)
DRAVO_PENDING_OPEN(ExplainStage)

Result<DocIterPtr> DravoSourceStage::FastOpen(const Context&, const ExecutionConfig&,
                                              const ExecutionState&) const {
  // Spelled out by hand to match what #T yields for Open, so both ways of opening this stage
  // report the same text.
  return NotBuiltYet("DravoSourceStage");
}

// Execute returns a bare Status, so the error passes through unconverted and no handler is called.
#define DRAVO_PENDING_EXEC(T)                                                              \
  Status T::Execute(const Context&, const ExecutionConfig&, const ExecutionState&) const { \
    return NotBuiltYet(#T);                                                                \
  }
// As with Open, an entry here excludes any other Execute definition for that command.
DRAVO_PENDING_EXEC(UseCommand)
DRAVO_PENDING_EXEC(SetCommand)
DRAVO_PENDING_EXEC(KillCommand)
DRAVO_PENDING_EXEC(FlushCommand)
DRAVO_PENDING_EXEC(CreateDatabaseCommand)
DRAVO_PENDING_EXEC(CreateTableCommand)
DRAVO_PENDING_EXEC(DropDatabaseCommand)
DRAVO_PENDING_EXEC(DropTableCommand)
DRAVO_PENDING_EXEC(InsertCommand)

}  // namespace dravo::evaluator
