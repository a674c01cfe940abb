// The leaves of the expression tree: the literal, the column reference and the
// variable reference. Leaves never change once built; the column reference keeps one
// hint between rows (where it found its value last, a relaxed atomic that every read
// checks), so any number of tasks may evaluate one.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "evaluator/expr/expr.h"
#include "evaluator/variable/scope.h"

namespace dravo::evaluator {

// A literal. Every constant fold yields one.
class SQLValueExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kValue;
  explicit SQLValueExpr(values::SQLValue v) : SQLExpr(kKind, {}), Value(std::move(v)) {}

  ::dravo::types::EvalType EvalType() const override {
    return Value.IsNull() && NullType != ::dravo::types::EvalNull ? NullType : Value.EvalType();
  }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  std::string ExprName() const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;

  const values::SQLValue Value;
  // The decimals MySQL's type of the double expression this literal was folded from
  // fixes (TRUNCATE(1e0, 0) / 99.99 six, 1.5 made a double one), or the fractional
  // digits of the datetime one (FROM_UNIXTIME(1e3) six), which its value no longer
  // tells; -1 for none.
  const int32_t DoubleDecimals = -1;

  // The type of the expression a NULL was folded from (NULL / 1.25 a DOUBLE, IF(TRUE,
  // NULL, 1.25) a DECIMAL, TIMESTAMPDIFF(WEEK, NULL, d) a BIGINT), which the stages above
  // were typed with and which still types a CASE, a union or arithmetic over it;
  // EvalNull for a NULL as written, which takes no part in them.
  const ::dravo::types::EvalType NullType = ::dravo::types::EvalNull;
  // The shape of the decimal expression this literal was folded from, where it is not
  // the value's own (IF(NULL, 0.5, 0) gives 0 of a DECIMAL(2,1): the text of its value
  // in a union's text column is 0, made a text by CONCAT 0.0); unknown otherwise.
  const DecimalShape Shape;

  SQLValueExpr(values::SQLValue v, int32_t double_decimals)
      : SQLExpr(kKind, {}), Value(std::move(v)), DoubleDecimals(double_decimals) {}
  SQLValueExpr(values::SQLValue v, int32_t double_decimals, ::dravo::types::EvalType null_type,
               DecimalShape shape)
      : SQLExpr(kKind, {}),
        Value(std::move(v)),
        DoubleDecimals(double_decimals),
        NullType(null_type),
        Shape(shape) {}

 protected:
  std::string ReplaceChildName() const override { return ExprName(); }
};

// A literal node holding v.
ExprPtr Literal(values::SQLValue v);
// The literal value of e, or nullptr when e is not a literal.
const values::SQLValue* LiteralValue(const SQLExpr& e);
inline bool IsLiteral(const SQLExpr& e) { return e.kind() == ExprKind::kValue; }
inline bool IsNullLiteral(const SQLExpr& e) {
  const values::SQLValue* v = LiteralValue(e);
  return v != nullptr && v->IsNull();
}
// A NULL literal of no type (as written, not folded from a typed expression): it takes
// no part in the type of a CASE, a union or arithmetic.
inline bool IsUntypedNull(const SQLExpr& e) {
  return IsNullLiteral(e) && e.EvalType() == ::dravo::types::EvalNull;
}
// The shape a literal keeps from the decimal expression it was folded from, or unknown.
inline DecimalShape FoldedShape(const SQLExpr& e) {
  return e.kind() == ExprKind::kValue ? static_cast<const SQLValueExpr&>(e).Shape : DecimalShape{};
}

// A reference to a column of a row in scope.
class SQLColumnExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kColumn;
  SQLColumnExpr(int64_t select_id, std::string database, std::string table, std::string column,
                ColumnType type, bool correlated, bool nullable);

  ::dravo::types::EvalType EvalType() const override { return columnType.EvalType; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;

  // True for a column that stands for an aggregate's result (no table).
  bool isAggregateReplacementColumn() const { return tableName.empty(); }
  // True when the names of a row's place are the column's: the check a remembered
  // place of the column in a row layout passes before its value is read. Byte for byte
  // (the common case, one compare each) or else without regard to case.
  bool IsAt(const PlaceName& v) const {
    if (v.SelectID != selectID) return false;
    if (SameNameBytes(v.Name, columnName) && SameNameBytes(v.Table, tableName) &&
        SameNameBytes(v.Database, databaseName)) {
      return true;
    }
    return NamesColumn(v, selectID, databaseName, tableName, columnName);
  }

  const int64_t selectID;
  const std::string databaseName;
  const std::string tableName;
  const std::string columnName;
  const ColumnType columnType;
  const bool correlated;
  const bool nullable;

 private:
  // The value the column names in rows (indexed by `at`), or nullptr.
  template <typename RowAt>
  const values::SQLValue* Find(size_t rows, RowAt at) const;

  // Where the value was found last: the row's index in the high 32 bits, the value's in
  // the low ones (kNoHint: not yet). Rows of one stage share a layout, so after the
  // first row a lookup costs one comparison of names instead of a scan. Another task
  // may overwrite the hint at any time; a hint that does not fit costs its check and
  // the scan, never a wrong value.
  static constexpr uint64_t kNoHint = ~uint64_t{0};
  mutable std::atomic<uint64_t> hint_{kNoHint};
};

// True when a column declared of type t gives the row's value v as it is; any other
// value is converted to t (StoredAsDeclared). A literal's binary string is never kept.
inline bool KeepsDeclaredValue(const values::SQLValue& v, types::EvalType t) {
  return !v.IsBinaryText() && (t == types::EvalPolymorphic || v.IsNull() || v.EvalType() == t);
}

// A row's value v as a column declared of type t gives it. A hexadecimal or bit
// literal stored in a column is a binary string there, which reads as a number by its
// text ('A' is 0), as the pipeline reads it: only the literal itself spells an integer.
Result<values::SQLValue> StoredAsDeclared(const values::SQLValue& v, types::EvalType t);

// The column node; its UUID subtype is EvalBinary.
std::shared_ptr<SQLColumnExpr> NewSQLColumnExpr(int64_t select_id, std::string database,
                                                std::string table, std::string column,
                                                types::EvalType eval_type, std::string dravo_type,
                                                bool correlated, bool nullable);

// The same reference, of a datetime type without fractional digits
// (ColumnType::WholeSeconds).
std::shared_ptr<SQLColumnExpr> WholeSecondsColumn(const SQLColumnExpr& c);
// The same column of datetimes of a DATETIME(digits) type (ColumnType::DatetimeDigits);
// its type unchanged for digits of no such type (below 1).
std::shared_ptr<SQLColumnExpr> DatetimeDigitsColumn(const SQLColumnExpr& c, int32_t digits);

// A reference to a system, status or user variable, holding the value read when the
// statement was built.
class SQLVariableExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kVariable;
  SQLVariableExpr(std::string name, variable::Kind kind, variable::Scope scope,
                  std::optional<values::SQLValue> value)
      : SQLExpr(kKind, {}),
        Name(std::move(name)),
        Kind(kind),
        Scope(scope),
        Value(std::move(value)) {}

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;

  const std::string Name;  // without "@", "@@" or a scope qualifier
  const variable::Kind Kind;
  variable::Scope Scope;  // an assignment's scope word replaces it
  const std::optional<values::SQLValue> Value;
};

std::shared_ptr<SQLVariableExpr> NewSQLVariableExpr(std::string name, variable::Kind kind,
                                                    variable::Scope scope,
                                                    std::optional<values::SQLValue> value);

}  // namespace dravo::evaluator
