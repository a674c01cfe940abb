// Execution of the commands: each checks what it can and hands the effect to the
// host's command handler.
#include "evaluator/plan/commands.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <string>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/catalog/catalog.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/plan/stage_util.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/arith.h"
#include "internal/strutil/strutil.h"
#include "schema/table.h"

namespace dravo::evaluator {

namespace {

// Falls back to one shared handler that refuses every operation, so no caller has to test the
// pointer for null. The fallback is made on first use and never deleted, so the returned reference
// to it stays valid for the rest of the process.
CommandHandler& Handler(const ExecutionConfig& cfg) {
  static UnsupportedCommandHandler* const kNone = new UnsupportedCommandHandler();
  return cfg.commandHandler != nullptr ? *cfg.commandHandler : *kNone;
}

// Evaluates a command's own expression with a tree level held for the whole call. The level is
// checked before Evaluate runs, so nesting that is too deep returns an error instead of recursing
// further.
Result<values::SQLValue> EvaluateRoot(const SQLExpr& e, const Context& ctx,
                                      const ExecutionConfig& cfg, const ExecutionState& st) {
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  return e.Evaluate(ctx, cfg, st);
}

// The values that earlier assignments of one SET gave to user variables, put in
// place of the later references to those variables, whose values were read when
// the statement was built: SET @a = 1, @b = @a + 1 gives @b 2, as in MySQL.
class AssignedUserValues final : public NodeVisitor {
 public:
  void Assign(const std::string& name, values::SQLValue v) {
    // The key is lower-cased here and in Visit, so SET @A = 1, @b = @a finds the value. Assigning
    // the same variable again overwrites the entry, and later references get the newest value.
    values_[strutil::ToLower(name)] = std::move(v);
  }
  bool empty() const { return values_.empty(); }

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (const SQLExpr* e = node->AsExpr(); e != nullptr && e->is<SQLVariableExpr>()) {
      const auto& var = e->as<SQLVariableExpr>();
      // A variable of any other kind keeps its node, even if a user variable of the same name was
      // assigned earlier in the statement.
      if (var.Kind != variable::UserKind) return node;
      auto it = values_.find(strutil::ToLower(var.Name));
      if (it == values_.end()) return node;
      return NodePtr(NewSQLVariableExpr(var.Name, var.Kind, var.Scope, it->second));
    }
    // Other nodes are walked, so a reference nested inside a larger expression is reached too.
    return Walk(*this, node);
  }

 private:
  std::map<std::string, values::SQLValue> values_;
};

}  // namespace

Status UseCommand::Execute(const Context&, const ExecutionConfig& cfg,
                           const ExecutionState&) const {
  return Handler(cfg).SetDatabase(db_);
}

Status SetCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                           const ExecutionState& st) const {
  // The widest scope is authorized once, before anything is assigned.
  variable::Scope widest = static_cast<variable::Scope>(0);
  for (size_t i = 0; i < assignmentCount(); ++i) {
    const variable::Scope s = assignment(i).variable().Scope;
    // Zero means that nothing is chosen yet. The first scope found is kept unless a global one
    // turns up, so a non-global assignment followed by a global one asks for global authorization.
    if (widest == 0) widest = s;
    if (s == variable::GlobalScope) widest = variable::GlobalScope;
  }
  DRAVO_RETURN_IF_ERROR(Handler(cfg).SetScopeAuthorized(widest));
  AssignedUserValues assigned;
  // Assignments run left to right, each evaluated and set before the next is looked at. A failure
  // returns at once, and nothing here undoes the assignments already made.
  for (size_t i = 0; i < assignmentCount(); ++i) {
    const SQLAssignmentExpr& a = assignment(i);
    NodePtr expr = a.ChildAt(1);
    if (!assigned.empty()) {
      DRAVO_ASSIGN_OR_RETURN(expr, assigned.Visit(expr));
    }
    DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, EvaluateRoot(*expr->AsExpr(), ctx, cfg, st));
    const SQLVariableExpr& var = a.variable();
    DRAVO_RETURN_IF_ERROR(Handler(cfg).Set(var.Name, var.Scope, var.Kind, v));
    // The value is recorded only after the handler has accepted it, and moved only now because Set
    // above still reads it.
    if (var.Kind == variable::UserKind) assigned.Assign(var.Name, std::move(v));
  }
  return Status();
}

// Reduces the evaluated id to an integer. NULL, or a value held as neither an integer nor a
// double, leaves the id empty and is reported as an unknown thread, with the value's text in the
// message.
Status KillCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                            const ExecutionState& st) const {
  DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, EvaluateRoot(*ID(), ctx, cfg, st));
  std::optional<int64_t> id;
  if (!v.IsNull()) {
    const values::NativeValue n = v.Value();
    if (const int64_t* i = std::get_if<int64_t>(&n)) {
      id = *i;
    } else if (const uint64_t* u = std::get_if<uint64_t>(&n)) {
      id = static_cast<int64_t>(*u);
    } else if (const double* d = std::get_if<double>(&n)) {
      // The fraction is dropped toward zero, so 7.9 becomes 7. Saturation covers doubles outside
      // the int64 range, where a plain cast would be undefined.
      id = numutil::SaturatingDoubleToInt<int64_t>(std::trunc(*d), 0);
    }
  }
  if (!id) return mysqlerrors::Defaultf(mysqlerrors::ErNoSuchThread, v.String());
  return Handler(cfg).Kill(ctx, static_cast<uint32_t>(static_cast<uint64_t>(*id)), Scope);
}

Status FlushCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                             const ExecutionState&) const {
  // The kind is compared exactly, letter case included.
  if (flushKind_ == "logs") return Handler(cfg).RotateLogs();
  if (flushKind_ == "sample") return Handler(cfg).Resample(ctx);
  return NewError(fmt::format("unknown kind of flush: {}", flushKind_));
}

Status CreateDatabaseCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState&) const {
  // Without a catalog the existence check cannot be made, so the request still goes to the
  // handler, which then decides the result.
  if (ifNotExists_ && ddl_.catalog != nullptr && ddl_.catalog->Database(ctx, ddl_.dbName).ok()) {
    return Status();
  }
  return Handler(cfg).CreateDatabase(ctx, ddl_.dbName);
}

Status CreateTableCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState&) const {
  if (ifNotExists_ && ddl_.catalog != nullptr) {
    // A failed database lookup ends the statement with its own error, whereas a failed table
    // lookup below means that the table is still to be created.
    DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr db, ddl_.catalog->Database(ctx, ddl_.dbName));
    if (db->Table(ctx, table_->SQLName()).ok()) return Status();
  }
  return Handler(cfg).CreateTable(ctx, ddl_.dbName, table_);
}

Status DropDatabaseCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState&) const {
  // Any failed lookup counts as absence, whatever its error was.
  if (ifExists_ && (ddl_.catalog == nullptr || !ddl_.catalog->Database(ctx, ddl_.dbName).ok())) {
    return Status();
  }
  DRAVO_RETURN_IF_ERROR(Handler(cfg).DropDatabase(ctx, ddl_.dbName));
  // Reached only after a successful drop, so a failed one leaves the current database selected.
  if (strutil::CompareStrings(ddl_.dbName, cfg.dbName, false)) return Handler(cfg).UnsetDatabase();
  return Status();
}

Status DropTableCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                                 const ExecutionState&) const {
  if (ifExists_) {
    if (ddl_.catalog == nullptr) return Status();
    // The result is kept rather than returned as an error, because under IF EXISTS a database that
    // cannot be found means there is no table to drop.
    Result<catalog::DatabasePtr> db = ddl_.catalog->Database(ctx, ddl_.dbName);
    if (!db.ok() || !(*db)->Table(ctx, tableName_).ok()) return Status();
  }
  Status st = Handler(cfg).DropTable(ctx, ddl_.dbName, tableName_);
  // Tableau drops its temporary tables whether or not they were made.
  if (!st.ok() && tableName_.starts_with("#Tableau")) return Status();
  return st;
}

// Builds a document for every row before the single call to the handler, so a bad value in the
// last row returns an error with nothing inserted.
Status InsertCommand::Execute(const Context& ctx, const ExecutionConfig& cfg,
                              const ExecutionState&) const {
  std::vector<bsoncore::OwnedDocument> documents;
  documents.reserve(exprListList_.size());
  for (const std::vector<ExprPtr>& exprs : exprListList_) {
    bsoncore::Buffer doc;
    // A BSON document begins with its length, which is known only at the end, so the start offset
    // is kept for AppendDocumentEnd to fill it in.
    const int32_t start = bsoncore::AppendDocumentStart(doc);
    for (const ColumnPtr& col : tableCols_) {
      auto pos = positionMap_.find(col->Name);
      // The size test also guards the indexing of exprs below.
      if (pos == positionMap_.end() || pos->second >= exprs.size()) {
        bsoncore::AppendNullElement(doc, col->Name);  // left out of the column list
        continue;
      }
      const SQLExpr& e = *exprs[pos->second];
      if (!e.is<SQLValueExpr>()) {
        // Thrown rather than returned as a status, and needed before the cast to SQLValueExpr
        // below.
        throw InternalFault(fmt::format("insert only accepts values not {}", e.TypeName()));
      }
      const types::EvalType t =
          col->ColumnType ? col->ColumnType->EvalType : types::EvalPolymorphic;
      DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, values::ConvertTo(e.as<SQLValueExpr>().Value, t));
      // Tested after the conversion, so a value that the conversion itself turns into NULL is held
      // to the column's rule as well.
      if (v.IsNull()) {
        if (!col->Nullable) return NewError(fmt::format("column {} cannot be NULL", col->Name));
        bsoncore::AppendNullElement(doc, col->Name);
        continue;
      }
      DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedValue bv, v.BSONValue());
      bsoncore::AppendValueElement(doc, col->Name, bsoncore::Value{bv.Type, bv.Data});
    }
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(doc, start));
    documents.emplace_back(std::move(doc));
  }
  return Handler(cfg).Insert(ctx, dbName_, tableName_, documents);
}

}  // namespace dravo::evaluator
