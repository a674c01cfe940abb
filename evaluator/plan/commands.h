// The commands: USE, SET, KILL, FLUSH, CREATE and DROP of databases and tables, and
// INSERT. Each does its own checks and delegates the effect to the host's command
// handler.
// Thread-safety: a command runs on the task of the connection that issued it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/expr/special.h"
#include "evaluator/plan/command_handler.h"
#include "evaluator/plan/plan_stage.h"

namespace dravo::catalog {
class Catalog;
}  // namespace dravo::catalog
namespace dravo::schema {
class Table;
}  // namespace dravo::schema

namespace dravo::evaluator {

// Holds the database name as plain text and has no children, so executing it evaluates no
// expression.
class UseCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kUse;
  explicit UseCommand(std::string db) : Command(kKind, {}), db_(std::move(db)) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const std::string& db() const { return db_; }

 private:
  std::string db_;
};
std::shared_ptr<UseCommand> NewUseCommand(std::string db);

// Children: the assignments in order.
class SetCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kSet;
  explicit SetCommand(std::vector<std::shared_ptr<SQLAssignmentExpr>> assignments);
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  // The cast is unchecked and so is the index: i must be below assignmentCount(), and the child
  // must really be an assignment.
  const SQLAssignmentExpr& assignment(size_t i) const {
    return static_cast<const SQLAssignmentExpr&>(*children_[i]);
  }
  // Counts the children directly, as they are nothing but assignments. With zero of them, Execute
  // still makes its authorization call but sets nothing.
  size_t assignmentCount() const { return children_.size(); }

 protected:
  // Since assignment() casts without looking, any child accepted here must be an
  // SQLAssignmentExpr.
  void CheckChild(int64_t i, const NodePtr& n) const override;
};
std::shared_ptr<SetCommand> NewSetCommand(
    std::vector<std::shared_ptr<SQLAssignmentExpr>> assignments);

// Children: the connection id expression.
class KillCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kKill;
  // The id is kept as an expression and evaluated only when the command executes, so a NULL or
  // unusable id is not noticed here.
  KillCommand(ExprPtr id, KillScope scope) : Command(kKind, {std::move(id)}), Scope(scope) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  // Shares ownership of the child, so the expression outlives a later replacement for as long as
  // the caller holds it. The cast is unchecked and relies on child 0 being an SQLExpr.
  ExprPtr ID() const { return std::static_pointer_cast<SQLExpr>(children_[0]); }
  // Fixed at construction and passed to the handler unchanged. It tells whether the whole
  // connection or only its running statement is the target.
  const KillScope Scope;
};
std::shared_ptr<KillCommand> NewKillCommand(ExprPtr id, KillScope scope);

// "logs" or "sample".
using FlushKind = std::string;

// Selects between two handler operations: "logs" rotates the logs and "sample" resamples.
class FlushCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kFlush;
  // Any string is accepted here; an unknown kind fails only in Execute.
  explicit FlushCommand(FlushKind kind) : Command(kKind, {}), flushKind_(std::move(kind)) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const FlushKind& flushKind() const { return flushKind_; }

 private:
  FlushKind flushKind_;
};
std::shared_ptr<FlushCommand> NewFlushCommand(FlushKind kind);

// The common part of the data-definition commands: the connection's catalog and the
// target database (the statement's qualifier, else the current database).
struct ddlCommand {
  // May be null, and it is read only for the IF EXISTS and IF NOT EXISTS checks. A null catalog
  // makes a conditional CREATE go ahead to the handler, while a conditional DROP succeeds without
  // doing anything.
  std::shared_ptr<const catalog::Catalog> catalog;
  std::string dbName;
};

// With IF NOT EXISTS, a database the catalog can find makes the command succeed without reaching
// the handler. Otherwise the handler's status is the outcome, including for a name already in use.
class CreateDatabaseCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kCreateDatabase;
  CreateDatabaseCommand(ddlCommand ddl, bool ifNotExists)
      : Command(kKind, {}), ddl_(std::move(ddl)), ifNotExists_(ifNotExists) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const std::string& dbName() const { return ddl_.dbName; }
  bool ifNotExists() const { return ifNotExists_; }

 private:
  ddlCommand ddl_;
  bool ifNotExists_;
};
std::shared_ptr<CreateDatabaseCommand> NewCreateDatabaseCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string db, bool ifNotExists);

// With IF NOT EXISTS and a catalog, the target database must be found before the table is looked
// up by its SQL name. Without the clause neither is looked up here, and the handler gets the
// request directly.
class CreateTableCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kCreateTable;
  CreateTableCommand(ddlCommand ddl, std::shared_ptr<schema::Table> table, bool ifNotExists)
      : Command(kKind, {}),
        ddl_(std::move(ddl)),
        table_(std::move(table)),
        ifNotExists_(ifNotExists) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const std::string& dbName() const { return ddl_.dbName; }
  const std::shared_ptr<schema::Table>& table() const { return table_; }
  bool ifNotExists() const { return ifNotExists_; }

 private:
  ddlCommand ddl_;
  // Must not be null when IF NOT EXISTS is checked, because its SQL name is read there. The
  // handler is given this same shared table definition.
  std::shared_ptr<schema::Table> table_;
  bool ifNotExists_;
};
std::shared_ptr<CreateTableCommand> NewCreateTableCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string dbName,
    std::shared_ptr<schema::Table> table, bool ifNotExists);

// Dropping the connection's current database also unsets it, so the session is not left pointing
// at a database that is gone. That makes two handler calls, and an error from the second is
// returned although the drop has succeeded.
class DropDatabaseCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kDropDatabase;
  DropDatabaseCommand(ddlCommand ddl, bool ifExists)
      : Command(kKind, {}), ddl_(std::move(ddl)), ifExists_(ifExists) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const std::string& dbName() const { return ddl_.dbName; }
  bool ifExists() const { return ifExists_; }

 private:
  ddlCommand ddl_;
  bool ifExists_;
};
std::shared_ptr<DropDatabaseCommand> NewDropDatabaseCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string db, bool ifExists);

// With IF EXISTS, a missing database, a missing table or a null catalog all end in success with no
// handler call. Otherwise the drop is attempted, and its error is returned unless the table name
// begins with #Tableau.
class DropTableCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kDropTable;
  DropTableCommand(ddlCommand ddl, std::string tableName, bool ifExists)
      : Command(kKind, {}),
        ddl_(std::move(ddl)),
        tableName_(std::move(tableName)),
        ifExists_(ifExists) {}
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const std::string& dbName() const { return ddl_.dbName; }
  const std::string& tableName() const { return tableName_; }
  bool ifExists() const { return ifExists_; }

 private:
  ddlCommand ddl_;
  std::string tableName_;
  // When false, the catalog is not consulted and the handler alone decides what a missing table
  // means.
  bool ifExists_;
};
std::shared_ptr<DropTableCommand> NewDropTableCommand(
    std::shared_ptr<const catalog::Catalog> catalog, std::string db, std::string table,
    bool ifExists);

// INSERT of literal rows. positionMap maps each listed column to its position in
// every value list; it is keyed by the column's SQL name (Name), the key the insert
// looks positions up by.
class InsertCommand final : public Command {
 public:
  static constexpr CommandKind kKind = CommandKind::kInsert;
  // Nothing is validated here: non-literal expressions, short rows and NULLs in required columns
  // come to light only in Execute.
  InsertCommand(std::string dbName, std::string tableName, evaluator::Columns tableCols,
                std::map<std::string, size_t> positionMap,
                std::vector<std::vector<ExprPtr>> exprListList)
      : Command(kKind, {}),
        dbName_(std::move(dbName)),
        tableName_(std::move(tableName)),
        tableCols_(std::move(tableCols)),
        positionMap_(std::move(positionMap)),
        exprListList_(std::move(exprListList)) {}
  // Fields follow the order of the table's columns, not the order of the statement's list. For
  // columns a, b, c and INSERT (b, a) VALUES (1, 2), positionMap is b to 0 and a to 1, and the
  // document has a from position 1, b from position 0 and c as null.
  Status Execute(const Context& ctx, const ExecutionConfig& cfg,
                 const ExecutionState& st) const override;
  void ReplaceChild(int64_t i, NodePtr n) override;
  const std::string& dbName() const { return dbName_; }
  const std::string& tableName() const { return tableName_; }
  const std::map<std::string, size_t>& positionMap() const { return positionMap_; }
  const std::vector<std::vector<ExprPtr>>& exprListList() const { return exprListList_; }

 private:
  std::string dbName_;
  std::string tableName_;
  // Drives the building of each document: every column here yields one field, and a name found
  // only in positionMap_ yields none. It also supplies the type each value is converted to and
  // whether NULL is allowed.
  evaluator::Columns tableCols_;
  // Positions count from zero. A lookup is by exact name, so a key whose letter case differs from
  // the column's Name is treated as not listed.
  std::map<std::string, size_t> positionMap_;
  // One inner list for each row. With no rows, Execute still calls the handler, passing an empty
  // list of documents.
  std::vector<std::vector<ExprPtr>> exprListList_;
};
std::shared_ptr<InsertCommand> NewInsertCommand(std::string db, std::string table,
                                                evaluator::Columns tableCols,
                                                std::map<std::string, size_t> positionMap,
                                                std::vector<std::vector<ExprPtr>> exprListList);

}  // namespace dravo::evaluator
