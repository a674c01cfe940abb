#include "evaluator/expr/leaves.h"

#include <fmt/format.h>

#include "internal/textfmt/quote.h"

namespace dravo::evaluator {

using values::SQLValue;

ExprPtr Literal(SQLValue v) { return std::make_shared<SQLValueExpr>(std::move(v)); }

const SQLValue* LiteralValue(const SQLExpr& e) {
  if (e.kind() != ExprKind::kValue) return nullptr;
  return &static_cast<const SQLValueExpr&>(e).Value;
}

Result<SQLValue> SQLValueExpr::Evaluate(const Context&, const ExecutionConfig&,
                                        const ExecutionState&) const {
  return Value;
}

std::string SQLValueExpr::ExprName() const {
  return fmt::format("SQLValueExpr({})", Value.String());
}

Result<ExprPtr> SQLValueExpr::FoldConstants(const OptimizerConfig&) { return self(); }

void SQLValueExpr::AppendString(std::string& out) const { out += Value.String(); }

SQLColumnExpr::SQLColumnExpr(int64_t select_id, std::string database, std::string table,
                             std::string column, ColumnType type, bool correlated, bool nullable)
    : SQLExpr(kKind, {}),
      selectID(select_id),
      databaseName(std::move(database)),
      tableName(std::move(table)),
      columnName(std::move(column)),
      columnType(std::move(type)),
      correlated(correlated),
      nullable(nullable) {}

std::shared_ptr<SQLColumnExpr> NewSQLColumnExpr(int64_t select_id, std::string database,
                                                std::string table, std::string column,
                                                types::EvalType eval_type, std::string dravo_type,
                                                bool correlated, bool nullable) {
  ColumnType type{eval_type, std::move(dravo_type), types::EvalBinary, {}};
  return std::make_shared<SQLColumnExpr>(select_id, std::move(database), std::move(table),
                                         std::move(column), std::move(type), correlated, nullable);
}

std::shared_ptr<SQLColumnExpr> WholeSecondsColumn(const SQLColumnExpr& c) {
  ColumnType type = c.columnType;
  type.WholeSeconds = true;
  return std::make_shared<SQLColumnExpr>(c.selectID, c.databaseName, c.tableName, c.columnName,
                                         std::move(type), c.correlated, c.nullable);
}

std::shared_ptr<SQLColumnExpr> DatetimeDigitsColumn(const SQLColumnExpr& c, int32_t digits) {
  ColumnType type = c.columnType;
  type.DatetimeDigits = digits > 0 ? digits : type.DatetimeDigits;
  return std::make_shared<SQLColumnExpr>(c.selectID, c.databaseName, c.tableName, c.columnName,
                                         std::move(type), c.correlated, c.nullable);
}

Result<SQLValue> StoredAsDeclared(const SQLValue& v, types::EvalType t) {
  if (v.IsBinaryText()) return StoredAsDeclared(v.SQLVarchar(), t);
  if (KeepsDeclaredValue(v, t)) return v;
  return values::ConvertTo(v, t);
}

// The first row holding the column, and in it the first value, win: the scan below.
// The rows a stage hands to one expression have one layout (its child's columns, in
// order), so the place the scan found the value at gives the same value in every later
// row when it still names the column; a row of another layout fails that check, or
// names the column there too only if it holds the name twice (which no stage makes).
template <typename RowAt>
const SQLValue* SQLColumnExpr::Find(size_t rows, RowAt at) const {
  const uint64_t hint = hint_.load(std::memory_order_relaxed);
  const size_t hr = static_cast<size_t>(hint >> 32);
  const size_t hi = static_cast<size_t>(hint & 0xffffffffu);
  if (hr < rows) {
    const Row& row = at(hr);
    if (hi < row.Data.size() && IsAt(row.NameAt(hi))) return &row.Data[hi];
  }
  for (size_t r = 0; r < rows; ++r) {
    const Row& row = at(r);
    const size_t i = row.FieldIndex(selectID, databaseName, tableName, columnName);
    if (i == Row::kNoField) continue;
    if (r <= 0xffffffffu && i <= 0xffffffffu) {
      const uint64_t found = (static_cast<uint64_t>(r) << 32) | i;
      // Stored only when it changes, so tasks sharing the leaf do not fight over it.
      if (found != hint) hint_.store(found, std::memory_order_relaxed);
    }
    return &row.Data[i];
  }
  return nullptr;
}

Result<SQLValue> SQLColumnExpr::Evaluate(const Context&, const ExecutionConfig& cfg,
                                         const ExecutionState& st) const {
  if (correlated) {
    const std::span<const Row* const> rows = st.correlatedRows;
    if (const SQLValue* v = Find(rows.size(), [&](size_t i) -> const Row& { return *rows[i]; })) {
      return StoredAsDeclared(*v, columnType.EvalType);
    }
  } else {
    const std::span<const Row> rows = st.rows;
    if (const SQLValue* v = Find(rows.size(), [&](size_t i) -> const Row& { return rows[i]; })) {
      return StoredAsDeclared(*v, columnType.EvalType);
    }
    // Only the one group of a grouping without keys over no input has no row: its
    // plain columns are NULL there, as SQL gives.
    if (rows.empty()) return values::NewSQLNull(cfg.sqlValueKind);
  }
  throw InternalFault(fmt::format("cannot find column {}", textfmt::Quote(String())));
}

Result<ExprPtr> SQLColumnExpr::FoldConstants(const OptimizerConfig&) { return self(); }

void SQLColumnExpr::AppendString(std::string& out) const {
  if (!databaseName.empty()) {
    out += databaseName;
    out += '.';
  }
  if (!tableName.empty()) {
    out += tableName;
    out += '.';
  }
  out += columnName;
}

std::shared_ptr<SQLVariableExpr> NewSQLVariableExpr(std::string name, variable::Kind kind,
                                                    variable::Scope scope,
                                                    std::optional<SQLValue> value) {
  return std::make_shared<SQLVariableExpr>(std::move(name), kind, scope, std::move(value));
}

types::EvalType SQLVariableExpr::EvalType() const {
  return Value ? Value->EvalType() : types::EvalPolymorphic;
}

Result<SQLValue> SQLVariableExpr::Evaluate(const Context&, const ExecutionConfig& cfg,
                                           const ExecutionState&) const {
  return Value ? Value->CloneWithKind(cfg.sqlValueKind) : values::NewSQLNull(cfg.sqlValueKind);
}

Result<ExprPtr> SQLVariableExpr::FoldConstants(const OptimizerConfig& cfg) {
  return Literal(Value ? Value->CloneWithKind(cfg.sqlValueKind)
                       : values::NewSQLNull(cfg.sqlValueKind));
}

void SQLVariableExpr::AppendString(std::string& out) const {
  if (Kind == variable::UserKind) {
    out += '@';
  } else if (Scope == variable::GlobalScope) {
    out += "@@global.";
  } else if (Scope == variable::SessionScope) {
    out += "@@session.";
  }
  out += Name;
}

}  // namespace dravo::evaluator
