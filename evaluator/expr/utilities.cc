/*
 * Answers small questions about expressions and column lists, and builds a default value for an
 * evaluation type. The expression checks look at the nodes they are given and evaluate nothing, so
 * a NULL or a number counts only when it is already a literal. Both column overloads run one
 * shared scan and differ only in how they reach the database name. No state is kept between calls.
 */
#include "evaluator/expr/utilities.h"

#include <fmt/format.h>

#include "evaluator/expr/leaves.h"

namespace dravo::evaluator {

using values::SQLValue;
using values::ValueType;

// The operands are not interchangeable: the column must be on the left and the numeric literal on
// the right, so a caller that accepts either order has to ask twice.
bool IsBooleanColumnAndNumber(const SQLExpr& left, const SQLExpr& right) {
  if (!left.is<SQLColumnExpr>() || left.EvalType() != types::EvalBoolean) return false;
  const SQLValue* v = LiteralValue(right);
  return v != nullptr && v->Satisfies(values::Iface::kSQLNumber);
}

// False for an empty list.
bool HasNullExpr(std::span<const ExprPtr> exprs) {
  for (const ExprPtr& e : exprs) {
    if (IsNullLiteral(*e)) return true;
  }
  return false;
}

// Several types share one result: EvalInt32 gives an SQLInt64 of 0, and EvalArrNumeric a float 0.
// A type without a case raises InternalFault with its number in hex.
SQLValue ZeroValue(types::EvalType t, values::SQLValueKind kind) {
  switch (t) {
    case types::EvalPolymorphic:
    case types::EvalNull:
      return values::NewSQLNull(kind);
    case types::EvalDouble:
    case types::EvalArrNumeric:
      return values::NewSQLFloat(kind, 0);
    case types::EvalString:
    case types::EvalBinary:
      return values::NewSQLVarchar(kind, "");
    case types::EvalObjectID:
      return values::NewSQLObjectID(kind, "");
    case types::EvalBoolean:
      return values::NewSQLBool(kind, false);
    case types::EvalDatetime:
    case types::EvalTimestamp:
      return values::NewSQLTimestamp(kind, values::Time::FromCivil(1, 1, 1));
    case types::EvalInt32:
    case types::EvalInt64:
      return values::NewSQLInt64(kind, 0);
    case types::EvalDecimal128:
      return values::NewSQLDecimal128(kind, mathutil::Decimal());
    case types::EvalUint64:
    case types::EvalUint32:
      return values::NewSQLUint64(kind, 0);
    case types::EvalDate:
      return values::NewSQLDate(kind, values::Time::FromCivil(1, 1, 1));
    default:
      throw InternalFault(
          fmt::format("invalid EvalType '{:x}' in call to ZeroValue", static_cast<unsigned>(t)));
  }
}

namespace {

// Databases "a", "a" give "a"; "a", "b" stop at the second column and give "". An empty list also
// gives "", so callers can't tell it from a mix.
template <typename List, typename Get>
std::string SharedDatabase(const List& columns, Get get) {
  std::string name;
  for (const auto& c : columns) {
    const std::string& db = get(c);
    if (name.empty()) {
      name = db;
    } else if (db != name) {
      return "";
    }
  }
  return name;
}

}  // namespace

std::string DatabaseFromColumns(std::span<const Column> columns) {
  return SharedDatabase(columns, [](const Column& c) -> const std::string& { return c.Database; });
}

std::string DatabaseFromColumns(const Columns& columns) {
  return SharedDatabase(columns,
                        [](const ColumnPtr& c) -> const std::string& { return c->Database; });
}

}  // namespace dravo::evaluator
