// Construction and children of the commands.
#include <fmt/format.h>

#include "evaluator/plan/commands.h"

namespace dravo::evaluator {

namespace {

// Ends ReplaceChild for the commands that have no child nodes: whatever index comes in, 0
// included, is invalid. The [[noreturn]] holds only while PanicWithInvalidIndex itself does not
// return; reaching the closing brace would be undefined behaviour.
[[noreturn]] void NoCommandChildren(std::string_view name, int64_t i) {
  PanicWithInvalidIndex(name, i, -1);
}

// A vector of pointers to a derived type does not convert to a vector of NodePtr, so the iterator
// range builds a new one element by element. Order is kept: child i of the command is assignment
// i.
std::vector<NodePtr> AssignmentNodes(std::vector<std::shared_ptr<SQLAssignmentExpr>> a) {
  return std::vector<NodePtr>(a.begin(), a.end());
}

}  // namespace

void UseCommand::ReplaceChild(int64_t i, NodePtr) { NoCommandChildren("UseCommand", i); }
std::shared_ptr<UseCommand> NewUseCommand(std::string db) {
  return std::make_shared<UseCommand>(std::move(db));
}

SetCommand::SetCommand(std::vector<std::shared_ptr<SQLAssignmentExpr>> assignments)
    : Command(kKind, AssignmentNodes(std::move(assignments))) {}
// Tests for null before calling AsExpr and for the kind last, so a null node or one that is not an
// expression reaches the throw instead of being dereferenced. The index is ignored because the
// same type is demanded at each position.
void SetCommand::CheckChild(int64_t, const NodePtr& n) const {
  const SQLExpr* e = n != nullptr ? n->AsExpr() : nullptr;
  if (e == nullptr || !e->is<SQLAssignmentExpr>()) {
    throw InternalFault(fmt::format(
        "attempt to convert Node {} to *SQLAssignmentExpr in ReplaceChild for SetCommand failed",
        n ? n->String() : "<nil>"));
  }
}
std::shared_ptr<SetCommand> NewSetCommand(
    std::vector<std::shared_ptr<SQLAssignmentExpr>> assignments) {
  return std::make_shared<SetCommand>(std::move(assignments));
}

std::shared_ptr<KillCommand> NewKillCommand(ExprPtr id, KillScope scope) {
  return std::make_shared<KillCommand>(std::move(id), scope);
}

void FlushCommand::ReplaceChild(int64_t i, NodePtr) { NoCommandChildren("FlushCommand", i); }
// Accepts an unknown kind without complaint; "hosts", say, fails only when the command is
// executed.
std::shared_ptr<FlushCommand> NewFlushCommand(FlushKind kind) {
  return std::make_shared<FlushCommand>(std::move(kind));
}

void CreateDatabaseCommand::ReplaceChild(int64_t i, NodePtr) {
  NoCommandChildren("CreateDatabaseCommand", i);
}
std::shared_ptr<CreateDatabaseCommand> NewCreateDatabaseCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string db, bool ifNotExists) {
  // Existence is not looked up here: the flag travels with the catalog and name and is weighed at
  // execution.
  return std::make_shared<CreateDatabaseCommand>(ddlCommand{std::move(catalog), std::move(db)},
                                                 ifNotExists);
}

void CreateTableCommand::ReplaceChild(int64_t i, NodePtr) {
  NoCommandChildren("CreateTableCommand", i);
}
std::shared_ptr<CreateTableCommand> NewCreateTableCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string dbName,
    std::shared_ptr<schema::Table> table, bool ifNotExists) {
  return std::make_shared<CreateTableCommand>(ddlCommand{std::move(catalog), std::move(dbName)},
                                              std::move(table), ifNotExists);
}

void DropDatabaseCommand::ReplaceChild(int64_t i, NodePtr) {
  NoCommandChildren("DropDatabaseCommand", i);
}
std::shared_ptr<DropDatabaseCommand> NewDropDatabaseCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string db, bool ifExists) {
  return std::make_shared<DropDatabaseCommand>(ddlCommand{std::move(catalog), std::move(db)},
                                               ifExists);
}

void DropTableCommand::ReplaceChild(int64_t i, NodePtr) {
  NoCommandChildren("DropTableCommand", i);
}
std::shared_ptr<DropTableCommand> NewDropTableCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string db, std::string table,
    bool ifExists) {
  return std::make_shared<DropTableCommand>(ddlCommand{std::move(catalog), std::move(db)},
                                            std::move(table), ifExists);
}

void InsertCommand::ReplaceChild(int64_t i, NodePtr) { NoCommandChildren("InsertCommand", i); }
// positionMap takes a column's SQL name to its index in each inner list of exprListList. With
// columns a and b, map {b: 0} and row {1}, execution inserts a as null and b as 1.
std::shared_ptr<InsertCommand> NewInsertCommand(std::string db, std::string table,
                                                evaluator::Columns tableCols,
                                                std::map<std::string, size_t> positionMap,
                                                std::vector<std::vector<ExprPtr>> exprListList) {
  return std::make_shared<InsertCommand>(std::move(db), std::move(table), std::move(tableCols),
                                         std::move(positionMap), std::move(exprListList));
}

}  // namespace dravo::evaluator
