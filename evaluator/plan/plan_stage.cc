/*
 * Gives plan stages and commands their printed names, and supplies the small helpers that
 * execution shares. A node's kind tag is mapped to a fixed string, from which both its type name
 * and its name in child replacement are built, so the two cannot drift apart. Full printing is
 * handed to the plan printer. Host values are converted to SQL values by the type they hold, and
 * the command handler at the end answers every call with one shared error without reading its
 * arguments.
 */
#include "evaluator/plan/plan_stage.h"

#include <fmt/format.h>

#include <array>

#include "collation/collation.h"
#include "evaluator/function/random_exprs.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/printer.h"

namespace dravo::evaluator {

// The views point at string literals, so they stay valid for the whole run. With no default case,
// compilers that check enum switches can warn when a new kind lacks a name.
std::string_view StageKindName(StageKind kind) {
  switch (kind) {
    case StageKind::kOther:
      return "PlanStage";
    case StageKind::kBSONSource:
      return "BSONSourceStage";
    case StageKind::kCount:
      return "CountStage";
    case StageKind::kDual:
      return "DualStage";
    case StageKind::kDynamicSource:
      return "DynamicSourceStage";
    case StageKind::kEmpty:
      return "EmptyStage";
    case StageKind::kExplain:
      return "ExplainStage";
    case StageKind::kFilter:
      return "FilterStage";
    case StageKind::kGroupBy:
      return "GroupByStage";
    case StageKind::kJoin:
      return "JoinStage";
    case StageKind::kLimit:
      return "LimitStage";
    case StageKind::kDravoSource:
      return "DravoSourceStage";
    case StageKind::kOrderBy:
      return "OrderByStage";
    case StageKind::kProject:
      return "ProjectStage";
    case StageKind::kRowGenerator:
      return "RowGeneratorStage";
    case StageKind::kSubquerySource:
      return "SubquerySourceStage";
    case StageKind::kUnion:
      return "UnionStage";
  }
  // Reached only by a value outside the listed kinds, which then prints like kOther.
  return "PlanStage";
}

std::string StageBase::String() const { return PrettyPrintPlan(*this); }

// For kFilter this gives "*evaluator.FilterStage"; ReplaceChildName gives the same name without
// the prefix.
std::string StageBase::TypeName() const {
  return fmt::format("*evaluator.{}", StageKindName(kind()));
}

std::string StageBase::ReplaceChildName() const { return std::string(StageKindName(kind())); }

std::string_view CommandKindName(CommandKind kind) {
  switch (kind) {
    case CommandKind::kUse:
      return "UseCommand";
    case CommandKind::kSet:
      return "SetCommand";
    case CommandKind::kKill:
      return "KillCommand";
    case CommandKind::kFlush:
      return "FlushCommand";
    case CommandKind::kInsert:
      return "InsertCommand";
    case CommandKind::kCreateDatabase:
      return "CreateDatabaseCommand";
    case CommandKind::kCreateTable:
      return "CreateTableCommand";
    case CommandKind::kDropDatabase:
      return "DropDatabaseCommand";
    case CommandKind::kDropTable:
      return "DropTableCommand";
  }
  // There is no catch-all command kind, so this name appears only for a value outside the cases
  // above.
  return "Command";
}

std::string Command::String() const { return PrettyPrintCommand(*this); }

std::string Command::TypeName() const {
  return fmt::format("*evaluator.{}", CommandKindName(kind()));
}

std::string Command::ReplaceChildName() const { return std::string(CommandKindName(kind())); }

// The requested kind is left unnamed because the message reports only the command's actual type.
// It must leave by throwing, since it is declared [[noreturn]].
void Command::KindFault(CommandKind) const {
  throw InternalFault(fmt::format("command {} is not of the requested type", TypeName()));
}

// Only the random generators are set here; every other field keeps the default from ExecutionState
// itself.
ExecutionState NewExecutionState() {
  ExecutionState st;
  st.randomExprs = NewRandomExprs();
  return st;
}

values::SQLValue NativeValueToSQLValue(values::SQLValueKind kind, const NativeValue& value) {
  // The alternative held picks the constructor, while kind is merely passed along: an int64_t 5
  // goes to NewSQLInt64 and a uint64_t 5 to NewSQLUint64, whatever the kind.
  return std::visit(
      [kind](const auto& v) -> values::SQLValue {
        using T = std::decay_t<decltype(v)>;
        // The types are compared exactly, so a bool is never taken for an integer. if constexpr
        // drops the other branches for each type, without which passing a monostate to the numeric
        // constructors would not compile.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return values::NewSQLNull(kind);
        } else if constexpr (std::is_same_v<T, bool>) {
          return values::NewSQLBool(kind, v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return values::NewSQLInt64(kind, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return values::NewSQLFloat(kind, v);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          return values::NewSQLUint64(kind, v);
        } else {
          // Only std::string is left at this point. A new alternative in NativeValue would also
          // land here unless it gets its own branch.
          return values::NewSQLVarchar(kind, v);
        }
      },
      value);
}

Status NotBuiltYet(std::string_view stage) {
  return NewError(fmt::format("execution of {} is not built yet", stage));
}

// Any scope other than KillConnection reads as "query".
std::string_view KillScopeString(KillScope scope) {
  return scope == KillConnection ? "connection" : "query";
}

namespace {

// Built once on first use, which C++ makes thread-safe, and never deleted, so it stays usable
// during static destruction. Callers get a copy.
Status CommandNotSupported() {
  static const Status* const kErr = new Status(NewError("command not supported"));
  return *kErr;
}

}  // namespace

Result<CursorPtr> UnsupportedCommandHandler::Aggregate(
    const Context&, const std::string&, const std::string&,
    const std::vector<bsoncore::OwnedDocument>&) {
  return CommandNotSupported();
}
// The caller sees a failed Result, not a count of 0, so an unsupported count cannot pass for an
// empty table.
Result<int64_t> UnsupportedCommandHandler::Count(const Context&, const std::string&,
                                                 const std::string&) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::CreateDatabase(const Context&, const std::string&) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::CreateTable(const Context&, const std::string&,
                                              const std::shared_ptr<schema::Table>&) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::DropDatabase(const Context&, const std::string&) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::DropTable(const Context&, const std::string&,
                                            const std::string&) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::Insert(const Context&, const std::string&, const std::string&,
                                         const std::vector<bsoncore::OwnedDocument>&) {
  return CommandNotSupported();
}
// The scope is not looked at: killing a query and killing a connection fail alike.
Status UnsupportedCommandHandler::Kill(const Context&, uint32_t, KillScope) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::Resample(const Context&) { return CommandNotSupported(); }
Status UnsupportedCommandHandler::RotateLogs() { return CommandNotSupported(); }
Status UnsupportedCommandHandler::Set(const std::string&, variable::Scope, variable::Kind,
                                      const values::SQLValue&) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::SetDatabase(const std::string&) { return CommandNotSupported(); }
// Refuses every scope with the same error, so a caller cannot tell scopes apart by the result.
Status UnsupportedCommandHandler::SetScopeAuthorized(variable::Scope) {
  return CommandNotSupported();
}
Status UnsupportedCommandHandler::UnsetDatabase() { return CommandNotSupported(); }

}  // namespace dravo::evaluator
