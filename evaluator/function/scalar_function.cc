#include "evaluator/expr/binding.h"
#include "evaluator/function/scalar_function.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/time.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {

using values::SQLValue;

namespace {

std::array<std::atomic<EvaluationRoutine>, kRoutineCount> evaluation_routines{};
std::array<std::atomic<TranslationRoutine>, kTranslationCount> translation_routines{};

}  // namespace

Status ValidateFunctionArgCount(const FunctionType& type, size_t n) {
  if (type.variadic && n < type.expected_count) {
    return NewError(
        fmt::format("expected at least {} arguments, but found {}", type.expected_count, n));
  }
  if (!type.variadic && n != type.expected_count) {
    return NewError(fmt::format("expected {} arguments, but found {}", type.expected_count, n));
  }
  return Status::OK();
}

namespace {

bool HasRoutine(const FunctionType& type) {
  return type.form == EvalForm::kFirstValue || GetEvaluationRoutine(type.routine) != nullptr;
}

Status NoRoutine(const SQLScalarFunctionExpr& fn) {
  return NewError(
      fmt::format("scalar function '{}' cannot be evaluated in memory", fn.invokedName()));
}

// The row of the name table for each name; -1 for the names replaced before the
// factory.
const std::unordered_map<std::string_view, int>& NameIndex() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, int>();
    const auto rows = FunctionNameRows();
    for (size_t i = 0; i < rows.size(); ++i) {
      for (std::string_view name : rows[i].names) {
        if (!name.empty()) m->emplace(name, static_cast<int>(i));
      }
    }
    for (std::string_view name : ReplacedFunctionNames()) m->emplace(name, -1);
    return m;
  }();
  return *index;
}

}  // namespace

SQLScalarFunctionExpr::SQLScalarFunctionExpr(Passkey, std::string invoked_as,
                                             const FunctionType& type, std::vector<ExprPtr> args)
    : SQLExpr(kKind, ToNodes(std::move(args))), invoked_as_(std::move(invoked_as)), type_(&type) {}

std::shared_ptr<SQLScalarFunctionExpr> SQLScalarFunctionExpr::WithTextCollation(
    const collation::Collation* c) const {
  std::vector<ExprPtr> args;
  for (size_t i = 0; i < ChildCount(); ++i) args.push_back(ChildExpr(i));
  auto out =
      std::make_shared<SQLScalarFunctionExpr>(Passkey{}, invoked_as_, *type_, std::move(args));
  out->text_collation_ = c;
  return out;
}

bool IsBinaryCast(const SQLExpr& e) {
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  const auto& f = e.as<SQLScalarFunctionExpr>();
  return f.id() == FunctionId::kConvert && f.ChildCount() == 2 &&
         evalTypeFromSQLTypeExpr(*f.ChildExpr(1)).form == ConvertForm::kBinary;
}

namespace {

// e's child i as an expression; null for a missing child or one that is no expression
// (a type name).
const SQLExpr* ExprChild(ExprShape e, size_t i) {
  const Node* child = i < e.ChildCount() ? e.ChildAt(i).get() : nullptr;
  return child == nullptr ? nullptr : child->AsExpr();
}

// Whether the first n of e's children make e a binary string, as MySQL derives the
// character set of a concatenation of them.
bool BinaryAmongChildren(ExprShape e, size_t n) {
  bool literal = false;
  for (size_t i = 0; i < n; ++i) {
    const SQLExpr* x = ExprChild(e, i);
    if (x == nullptr || !IsBinaryString(*x)) continue;
    if (LiteralValue(*x) == nullptr) return true;
    literal = true;
  }
  if (!literal) return false;
  // A binary literal gives way to a table's text, whose collation the result takes
  // (CONCAT(0x61, name) is a text, as MySQL derives it).
  for (size_t i = 0; i < n; ++i) {
    const SQLExpr* x = ExprChild(e, i);
    if (x != nullptr && MayReadTableText(*x)) return false;
  }
  return true;
}

}  // namespace

bool IsBinaryString(ExprShape e) {
  const TreeLevel level;
  const types::EvalType t = e.EvalType();
  if (!level.ok() || (t != types::EvalString && t != types::EvalPolymorphic)) return false;
  if (e.is<SQLScalarFunctionExpr>()) {
    switch (e.as<SQLScalarFunctionExpr>().id()) {
      case FunctionId::kConvert:
        return IsBinaryCast(e);
      case FunctionId::kChar:
        // CHAR(n) without USING makes a binary string of its bytes.
        return true;
      case FunctionId::kConcat:
      case FunctionId::kConcatWs:
      case FunctionId::kLcase:
      case FunctionId::kUcase:
      case FunctionId::kReverse:
      case FunctionId::kSubstringIndex:
      case FunctionId::kInsert:
      case FunctionId::kLeft:
      case FunctionId::kRight:
      case FunctionId::kMid:
      case FunctionId::kMidFrom:
      case FunctionId::kSubstringFrom:
      case FunctionId::kSubstringFromFor:
      case FunctionId::kLpad:
      case FunctionId::kRpad:
      case FunctionId::kLtrim:
      case FunctionId::kRtrim:
      case FunctionId::kTrimSpaces:
      case FunctionId::kTrimString:
      case FunctionId::kTrimStringFromSide:
      case FunctionId::kReplace:
      case FunctionId::kRepeat:
      case FunctionId::kGreatest:
      case FunctionId::kLeast:
      case FunctionId::kNopushdown:
        break;
      default:
        return false;
    }
  } else if (e.is<SQLAggFunctionExpr>()) {
    // MIN and MAX give one of their argument's values, a binary string of binary ones.
    const auto& a = e.as<SQLAggFunctionExpr>();
    if (a.function() == AggFunction::kGroupConcat) {
      // Its values are concatenated, the ORDER BY keys are not; NULLs alone keep NULL's
      // binary character set (GROUP_CONCAT(NULL)).
      bool nulls = true;
      for (size_t i = 0; nulls && i < a.ArgCount(); ++i) nulls = OnlyNullValues(a.Child(i));
      return nulls || BinaryAmongChildren(e, a.ArgCount());
    }
    return (a.function() == AggFunction::kMin || a.function() == AggFunction::kMax) &&
           IsBinaryString(a.Child(0));
  } else if (e.is<SQLColumnExpr>()) {
    return e.as<SQLColumnExpr>().columnType.Binary;
  } else if (const values::SQLValue* v = LiteralValue(e); v != nullptr) {
    // A hexadecimal or bit literal is a binary string.
    return v->IsBinaryText();
  } else if (!e.is<SQLCaseExpr>() && !e.is<SQLConvertExpr>()) {
    // A column, a subquery or any other expression is no binary string of its own.
    return false;
  }
  return BinaryAmongChildren(e, e.ChildCount());
}

bool IsLongText(ExprShape e) {
  const TreeLevel level;
  const types::EvalType t = e.EvalType();
  if (!level.ok() || (t != types::EvalString && t != types::EvalPolymorphic)) return false;
  if (e.is<SQLColumnExpr>()) return e.as<SQLColumnExpr>().columnType.Long;
  if (e.is<SQLScalarFunctionExpr>()) {
    const FunctionId id = e.as<SQLScalarFunctionExpr>().id();
    // A count or length only the row tells may reach max_allowed_packet.
    const auto counted = [&](size_t i) {
      const SQLExpr* x = ExprChild(e, i);
      return x != nullptr && LiteralValue(*x) == nullptr;
    };
    if ((id == FunctionId::kRepeat && counted(1)) || (id == FunctionId::kSpace && counted(0)) ||
        ((id == FunctionId::kLpad || id == FunctionId::kRpad) && counted(1))) {
      return true;
    }
  } else if (e.is<SQLAggFunctionExpr>()) {
    // GROUP_CONCAT is cut to group_concat_max_len; MIN and MAX give one of their values.
    const auto& a = e.as<SQLAggFunctionExpr>();
    return (a.function() == AggFunction::kMin || a.function() == AggFunction::kMax) &&
           IsLongText(a.Child(0));
  } else if (LiteralValue(e) != nullptr || IsSubqueryKind(e.kind())) {
    return false;
  }
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    if (const SQLExpr* x = ExprChild(e, i); x != nullptr && IsLongText(*x)) return true;
  }
  return false;
}

bool OnlyNullValues(ExprShape e) {
  if (OnlyNullResults(e)) return true;
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  const FunctionId id = e.as<SQLScalarFunctionExpr>().id();
  if (id != FunctionId::kGreatest && id != FunctionId::kLeast) return false;
  const TreeLevel level;
  if (!level.ok()) return false;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    if (!OnlyNullValues(e.Child(i))) return false;
  }
  return true;
}

uint64_t MaxCharBytes(const SQLExpr& e) { return IsBinaryString(e) ? 1 : 4; }

bool SearchesBytes(const SQLScalarFunctionExpr& fn) {
  return fn.ChildCount() >= 2 && (IsBinaryString(fn.Child(0)) || IsBinaryString(fn.Child(1)));
}

Result<std::shared_ptr<SQLScalarFunctionExpr>> NewSQLScalarFunctionExpr(
    std::string_view name, std::vector<ExprPtr> exprs) {
  const auto& index = NameIndex();
  const auto it = index.find(name);
  if (it == index.end()) {
    return NewError(fmt::format("scalar function '{}' is not supported", name));
  }
  if (it->second < 0) {
    throw InternalFault(fmt::format(
        "scalar function '{}' is supported, but should have been transformed to another expr "
        "in the algebrizer or desugarer",
        name));
  }
  const FunctionNameRow& row = FunctionNameRows()[static_cast<size_t>(it->second)];
  for (size_t i = 0; i < row.type_count; ++i) {
    const FunctionType& type = DescribeFunction(row.types[i]);
    if (!ValidateFunctionArgCount(type, exprs.size()).ok()) continue;
    return std::make_shared<SQLScalarFunctionExpr>(SQLScalarFunctionExpr::Passkey{},
                                                   std::string(name), type, std::move(exprs));
  }
  return NewError(fmt::format(
      "provided arguments do not match any invocations for '{}' scalar function", name));
}

namespace {

// The positions of the date and of the unit of a date step (DATE_ADD and its relatives,
// TIMESTAMPADD); none for other functions.
struct DateStepArgs {
  size_t date;
  size_t unit;
};
std::optional<DateStepArgs> DateStepOf(FunctionId id) {
  switch (id) {
    case FunctionId::kDateAdd:
    case FunctionId::kDateSub:
    case FunctionId::kDateAddComplex:
    case FunctionId::kDateSubComplex:
      return DateStepArgs{0, 2};
    case FunctionId::kTimestampAdd:
      return DateStepArgs{2, 0};
    default:
      return std::nullopt;
  }
}

// A DATE stepped by a unit of whole days or more stays a DATE, as MySQL types it;
// any other step of it, and a step of anything else, is a DATETIME.
bool IsDateStepOfDate(const SQLScalarFunctionExpr& fn, const DateStepArgs& at) {
  if (fn.ChildCount() <= std::max(at.date, at.unit)) return false;
  if (fn.DateOperandType(at.date) != types::EvalDate) return false;
  const values::SQLValue* unit = LiteralValue(fn.Child(at.unit));
  if (unit == nullptr || unit->Type() != values::ValueType::kVarchar) return false;
  return IsDaysOrMoreUnit(unit->TextVal());
}

// A text or a number stepped gives a text, as MySQL types it: the text may read as a
// date or a datetime, which only its value tells. A TIME's text keeps its own rule.
bool IsTextDateStep(const SQLScalarFunctionExpr& fn, const DateStepArgs& at) {
  if (fn.ChildCount() <= at.date) return false;
  const SQLExpr& date = fn.Child(at.date);
  const types::EvalType t = fn.DateOperandType(at.date);
  // A NULL as written (or a derived table's column of one) is no temporal type, so
  // MySQL's step of it is a text too.
  if (t == types::EvalNull || (t == date.EvalType() && IsUntypedNull(date))) return true;
  if (t == types::EvalString) return !IsTimeValued(date);
  return types::IsNumeric(t) && t != types::EvalBoolean;
}

}  // namespace

bool IsDaysOrMoreUnit(std::string_view unit) {
  return unit == "year" || unit == "quarter" || unit == "month" || unit == "week" ||
         unit == "day" || unit == "year_month";
}

bool IsDateStepOfDate(const SQLScalarFunctionExpr& fn) {
  return DateStepOf(fn.id()) && fn.EvalType() == types::EvalDate;
}

bool IsTextDateStep(const SQLScalarFunctionExpr& fn) {
  return DateStepOf(fn.id()) && fn.EvalType() == types::EvalString;
}

types::EvalType SQLScalarFunctionExpr::DateOperandType(size_t i) const {
  const SQLExpr& date = Child(i);
  if (folded_date_type_ != types::EvalNull && IsNullLiteral(date)) return folded_date_type_;
  return date.EvalType();
}

void SQLScalarFunctionExpr::ReplaceChild(int64_t i, NodePtr n) {
  // A date folded to a NULL keeps its type in the step's (CAST(NULL AS DATETIME) -
  // INTERVAL 1 DAY is a DATETIME, not the text a NULL as written steps to): the stages
  // above, and a CASE over the step, were typed with it.
  if (const std::optional<DateStepArgs> at = DateStepOf(type_->id);
      at && i == static_cast<int64_t>(at->date) && i < static_cast<int64_t>(ChildCount()) &&
      n != nullptr && n->AsExpr() != nullptr && IsNullLiteral(*n->AsExpr()) &&
      !IsNullLiteral(Child(at->date)) && !IsUntypedNull(Child(at->date))) {
    const types::EvalType t = Child(at->date).EvalType();
    if (t != types::EvalPolymorphic) folded_date_type_ = t;
  }
  SQLExpr::ReplaceChild(i, std::move(n));
}

types::EvalType SQLScalarFunctionExpr::EvalType() const {
  if (const std::optional<DateStepArgs> at = DateStepOf(type_->id)) {
    return static_cast<types::EvalType>(date_step_type_.Get([&]() -> uint32_t {
      // The date's type, one tree level down.
      const TreeLevel level;
      if (!level.ok()) return types::EvalDatetime;
      if (IsTextDateStep(*this, *at)) return types::EvalString;
      return IsDateStepOfDate(*this, *at) ? types::EvalDate : types::EvalDatetime;
    }));
  }
  // TIME_TO_SEC of a time written with a fraction of seconds keeps it, as a decimal.
  if (type_->id == FunctionId::kTimeToSec && ChildCount() == 1 && HasFractionalSeconds(Child(0))) {
    return types::EvalDecimal128;
  }
  // So does UNIX_TIMESTAMP of a datetime of fractional digits, at their places.
  if (type_->id == FunctionId::kUnixTimestampFromDatetime && ChildCount() == 1 &&
      UnixTimestampDigits(Child(0)) > 0) {
    return types::EvalDecimal128;
  }
  if (type_->rule == ReturnRule::kConstant) return type_->return_type;
  // The other rules read the arguments' types, one tree level each.
  const TreeLevel level;
  if (!level.ok()) return types::EvalPolymorphic;
  switch (type_->rule) {
    case ReturnRule::kConstant:
      break;
    case ReturnRule::kFirstArg:
      // ABS, ROUND and TRUNCATE of a NULL as written are doubles, as MySQL types them:
      // CASE WHEN c THEN ABS(NULL) ELSE d END of a datetime d is a text.
      if (type_->id != FunctionId::kNopushdown && IsUntypedNull(Child(0))) return types::EvalDouble;
      // So are ROUND and TRUNCATE of a decimal at NULL places: MySQL reads the constant
      // places as it types the call, and at none it types no decimal (TRUNCATE(2.25,
      // NULL) beside a decimal quotient in a union makes a DOUBLE column).
      if ((type_->id == FunctionId::kRoundWithDecimalPlaces || type_->id == FunctionId::kTruncate) &&
          ChildCount() > 1 && IsNullLiteral(Child(1)) && Child(0).EvalType() == types::EvalDecimal128) {
        return types::EvalDouble;
      }
      // So are they of a text or a binary string, read as a number (ABS('5') beside an
      // integer in a union makes a DOUBLE column).
      {
        const types::EvalType arg = Child(0).EvalType();
        if (type_->id != FunctionId::kNopushdown && arg == types::EvalString) return types::EvalDouble;
        return arg;
      }
    case ReturnRule::kConvert: {
      const ConvertTarget target = evalTypeFromSQLTypeExpr(Child(1));
      return target.supported ? target.type : types::EvalString;
    }
    case ReturnRule::kPreferential: {
      PreferredType preferred;
      for (size_t i = 0; i < ChildCount(); ++i) preferred.Add(Child(i));
      return preferred.Result();
    }
    case ReturnRule::kIntegral:
      return IsDoubleOperand(Child(0)) ? types::EvalDouble : types::EvalInt64;
    case ReturnRule::kRemainder:
      return RemainderType(Child(0), Child(1));
    case ReturnRule::kMinMax:
      return static_cast<types::EvalType>(min_max_type_.Get([&] {
        ResultType result(ResultType::Rule::kMinMax);
        for (size_t i = 0; i < ChildCount(); ++i) result.Add(Child(i));
        return static_cast<uint32_t>(result.Result());
      }));
    case ReturnRule::kStrToDate: {
      const SQLValue* format = LiteralValue(Child(1));
      if (format == nullptr) return types::EvalDatetime;
      // Only ASCII letters matter, and each byte of a multi-byte character clears the
      // flag as the whole character would, so the text is read byte by byte.
      bool after_percent = false;
      for (char c : values::String(*format)) {
        if (!after_percent) {
          after_percent = c == '%';
        } else if (c == 'H' || c == 'S' || c == 'T' || c == 'i' || c == 's' || c == 'k' ||
                   c == 'h' || c == 'I' || c == 'l' || c == 'r' || c == 'p' || c == 'f') {
          return types::EvalDatetime;
        } else {
          after_percent = c == '%';
        }
      }
      return types::EvalDate;
    }
  }
  return type_->return_type;
}

std::vector<types::EvalType> SQLScalarFunctionExpr::argTypes() const {
  std::vector<types::EvalType> out;
  // GREATEST and LEAST of dates compare every argument as the date or datetime they
  // give, in memory as in the pipeline, which orders a text before any date. A text
  // that may read as no date stays a text: the routine takes it for the zero date,
  // below every other (MySQL's reading), where a conversion would make it NULL. A
  // number stays a number, which the routine reads by its digits.
  if (type_->rule == ReturnRule::kMinMax) {
    const types::EvalType result = EvalType();
    if (types::IsDate(result)) {
      std::vector<types::EvalType> out(ChildCount(), result);
      for (size_t i = 0; i < ChildCount(); ++i) {
        if (types::IsNumeric(Child(i).EvalType())) out[i] = types::EvalPolymorphic;
        if (Child(i).EvalType() != types::EvalString || IsTimeValued(Child(i))) continue;
        const SQLValue* v = LiteralValue(Child(i));
        Result<SQLValue> as_date =
            v != nullptr ? values::ConvertTo(*v, result) : Result<SQLValue>(SQLValue());
        if (v == nullptr || !as_date.ok() || as_date->IsNull()) out[i] = types::EvalPolymorphic;
      }
      return out;
    }
  }
  // A remainder with a double operand is computed in doubles on both roads, as MySQL
  // computes it: a decimal operand is the double it reads as.
  if (type_->rule == ReturnRule::kRemainder && EvalType() == types::EvalDouble) {
    return std::vector<types::EvalType>(ChildCount(), types::EvalDouble);
  }
  // Otherwise a truth value is the integer it holds: made a number it would be a double,
  // and the remainder with it a double remainder of operands not made doubles.
  if (type_->rule == ReturnRule::kRemainder) {
    for (size_t i = 0; i < ChildCount(); ++i) {
      out.push_back(Child(i).EvalType() == types::EvalBoolean ? types::EvalInt64
                                                              : types::EvalNumber);
    }
    return out;
  }
  const auto expected = type_->Expected();
  if (expected.empty()) return out;
  out.reserve(ChildCount());
  for (size_t i = 0; i < ChildCount(); ++i) {
    out.push_back(expected[std::min(i, expected.size() - 1)]);
  }
  // The DATE a step keeps a DATE is stepped as the date it is; a text or a number that
  // gives a text is read by the routine, which tells a date's text from a datetime's.
  if (const std::optional<DateStepArgs> at = DateStepOf(type_->id)) {
    if (EvalType() == types::EvalDate) out[at->date] = types::EvalDate;
    if (EvalType() == types::EvalString) out[at->date] = types::EvalPolymorphic;
  }
  return out;
}

Status SQLScalarFunctionExpr::validateArgCount() const {
  return ValidateFunctionArgCount(*type_, ChildCount());
}

std::string SQLScalarFunctionExpr::ExprName() const {
  return fmt::format("SQLScalarFunctionExpr({})", invoked_as_);
}

std::string SQLScalarFunctionExpr::TypeName() const {
  return fmt::format("*evaluator.{}Func", type_->prefix);
}

void SQLScalarFunctionExpr::AppendString(std::string& out) const {
  out += invoked_as_;
  out += '(';
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (i > 0) out += ',';
    AppendChild(out, i);
  }
  out += ')';
}

namespace {

// The type of a scalar subquery's one column (a copy: the plan may make its columns
// anew), or none for anything else.
std::optional<ColumnType> SubqueryColumnType(ExprShape e) {
  if (!e.is<SQLSubqueryExpr>()) return std::nullopt;
  const Columns cols = e.as<SQLSubqueryExpr>().plan().Columns();
  if (cols.size() != 1 || cols[0]->ColumnType == nullptr) return std::nullopt;
  return *cols[0]->ColumnType;
}

// A date, a datetime without fractional digits, a NULL, or a constant text written
// without a fraction (read as such a datetime, as its conversion folds).
bool IsWholeSecondsOperand(ExprShape e) {
  // A NULL has no digits: a conversion whose operand folded to one (a dropped
  // COALESCE argument's DATE(x)) lends its CASE none.
  if (IsNullLiteral(e)) return true;
  // Nor has anything only ever NULL (a derived table's column of NULL, IFNULL of it,
  // NULLIF(NULL, x), LEAST(NULL, NULL)).
  if (e.EvalType() == types::EvalNull || OnlyNullValues(e) ||
      (e.is<SQLColumnExpr>() && e.as<SQLColumnExpr>().columnType.StoredNull)) {
    return true;
  }
  if (const values::SQLValue* v = LiteralValue(e);
      v != nullptr && v->Type() == values::ValueType::kVarchar) {
    return v->TextVal().find('.') == std::string_view::npos;
  }
  // A TIME without fractional digits (a CAST's; TIMEDIFF's of such operands; a choice
  // of such, a scalar subquery's).
  if ((e.is<SQLCaseExpr>() || e.is<SQLSubqueryExpr>()) && IsTimeValued(e)) {
    return TimeFractionDigits(e) == 0;
  }
  if (e.is<SQLScalarFunctionExpr>() && IsTimeValued(e)) {
    const auto& fn = e.as<SQLScalarFunctionExpr>();
    if (fn.id() == FunctionId::kConvert) return true;
    if (fn.id() == FunctionId::kTimeDiff) {
      return IsWholeSecondsOperand(fn.Child(0)) && IsWholeSecondsOperand(fn.Child(1));
    }
  }
  return e.EvalType() == types::EvalDate || IsWholeSecondsDatetime(e);
}

bool IsIntegral(types::EvalType t) {
  return t == types::EvalInt32 || t == types::EvalInt64 || t == types::EvalUint32 ||
         t == types::EvalUint64;
}

// The datetime a step (DATE_ADD, TIMESTAMPADD, ...) moves when it moves it by whole
// seconds or more, so that the answer keeps the operand's fractional digits; nullptr for
// any other call.
const SQLExpr* SteppedKeepingDigits(const SQLScalarFunctionExpr& fn) {
  const auto unit = [&](size_t i) -> std::string {
    const values::SQLValue* u = LiteralValue(fn.Child(i));
    return u == nullptr ? "microsecond" : u->String();
  };
  switch (fn.id()) {
    case FunctionId::kDateAdd:
    case FunctionId::kDateSub:
      return unit(2) != "microsecond" && (unit(2) != "second" || IsIntegral(fn.Child(1).EvalType()))
                 ? &fn.Child(0)
                 : nullptr;
    case FunctionId::kDateAddComplex:
    case FunctionId::kDateSubComplex:
      return unit(2).find("microsecond") == std::string::npos ? &fn.Child(0) : nullptr;
    case FunctionId::kTimestampAdd:
      return unit(0) != "microsecond" && (unit(0) != "second" || IsIntegral(fn.Child(1).EvalType()))
                 ? &fn.Child(2)
                 : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

bool IsWholeSecondsDatetime(ExprShape e) {
  if (e.EvalType() != types::EvalDatetime) return false;
  if (const values::SQLValue* v = LiteralValue(e)) return v->IsWholeSeconds();
  if (e.is<SQLColumnExpr>()) return e.as<SQLColumnExpr>().columnType.WholeSeconds;
  // A scalar subquery's value is its one column's.
  if (const std::optional<ColumnType> t = SubqueryColumnType(e)) return t->WholeSeconds;
  if (e.is<SQLAggFunctionExpr>()) {
    const auto& agg = e.as<SQLAggFunctionExpr>();
    return (agg.Name() == "min" || agg.Name() == "max") && agg.ChildCount() == 1 &&
           IsWholeSecondsOperand(agg.Child(0));
  }
  if (e.is<SQLConvertExpr>()) return IsWholeSecondsOperand(e.as<SQLConvertExpr>().expr());
  // A choice among such datetimes (CASE, and IF, IFNULL and COALESCE made CASEs) is one.
  if (e.is<SQLCaseExpr>()) {
    const auto& c = e.as<SQLCaseExpr>();
    if (c.FoldedFractionalDigits()) return false;
    for (size_t b = 0; b < c.BranchCount(); ++b) {
      if (!IsNullLiteral(c.then(b)) && !IsWholeSecondsOperand(c.then(b))) return false;
    }
    return IsNullLiteral(c.elseValue()) || IsWholeSecondsOperand(c.elseValue());
  }
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  const auto& fn = e.as<SQLScalarFunctionExpr>();
  if (const SQLExpr* stepped = SteppedKeepingDigits(fn)) return IsWholeSecondsOperand(*stepped);
  switch (fn.id()) {
    case FunctionId::kConvert:
      return true;
    case FunctionId::kStrToDate: {
      const values::SQLValue* format = LiteralValue(fn.Child(1));
      return format != nullptr && format->String().find("%f") == std::string::npos;
    }
    case FunctionId::kFromUnixtimeToDatetime:
      return IsIntegral(fn.Child(0).EvalType());
    case FunctionId::kTimestampAddTime:
      return IsWholeSecondsOperand(fn.Child(0)) && IsWholeSecondsOperand(fn.Child(1));
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
      for (size_t i = 0; i < fn.ChildCount(); ++i) {
        if (!IsNullLiteral(fn.Child(i)) && !IsWholeSecondsOperand(fn.Child(i))) return false;
      }
      return true;
    default:
      return false;
  }
}

bool HasFractionalSeconds(ExprShape e) {
  if (const SQLValue* v = LiteralValue(e)) {
    if (v->Type() == values::ValueType::kTimestamp) return v->TimeVal().Nanos() != 0;
    if (v->Type() != values::ValueType::kVarchar) return false;
    const std::string_view text = v->TextVal();
    const size_t dot = text.rfind('.');
    return dot != std::string_view::npos && dot + 1 < text.size() && text[dot + 1] >= '0' &&
           text[dot + 1] <= '9';
  }
  return e.EvalType() == types::EvalDatetime && !IsWholeSecondsDatetime(e);
}

int32_t FixedDatetimeDigits(ExprShape e) {
  if (e.EvalType() != types::EvalDatetime || IsWholeSecondsDatetime(e)) return -1;
  if (const SQLValue* v = LiteralValue(e))
    return v->DatetimeDigits() > 0 ? v->DatetimeDigits() : -1;
  if (e.is<SQLColumnExpr>()) return e.as<SQLColumnExpr>().columnType.DatetimeDigits;
  const TreeLevel level;
  if (!level.ok()) return -1;
  // The most of the choices', each fixed or of whole seconds; -1 when one is neither.
  const auto most = [](size_t n, auto each) {
    int32_t d = -1;
    for (size_t i = 0; i < n; ++i) {
      const SQLExpr& x = each(i);
      if (IsWholeSecondsOperand(x)) continue;
      const int32_t digits = FixedDatetimeDigits(x);
      if (digits < 0) return -1;
      d = std::max(d, digits);
    }
    return d;
  };
  if (e.is<SQLAggFunctionExpr>()) {
    const auto& agg = e.as<SQLAggFunctionExpr>();
    return (agg.Name() == "min" || agg.Name() == "max") && agg.ChildCount() == 1
               ? FixedDatetimeDigits(agg.Child(0))
               : -1;
  }
  if (e.is<SQLCaseExpr>()) {
    const auto& c = e.as<SQLCaseExpr>();
    if (c.FoldedFractionalDigits()) return -1;
    return most(c.BranchCount() + 1, [&](size_t b) -> const SQLExpr& {
      return b < c.BranchCount() ? c.then(b) : c.elseValue();
    });
  }
  if (e.is<SQLScalarFunctionExpr>()) {
    const auto& fn = e.as<SQLScalarFunctionExpr>();
    if (const SQLExpr* stepped = SteppedKeepingDigits(fn)) return FixedDatetimeDigits(*stepped);
    if (fn.id() == FunctionId::kGreatest || fn.id() == FunctionId::kLeast) {
      return most(fn.ChildCount(), [&](size_t i) -> const SQLExpr& { return fn.Child(i); });
    }
  }
  return -1;
}

int32_t UnixTimestampDigits(ExprShape e) {
  // A text that reads as no datetime tells no digits, so MySQL gives it the most
  // (UNIX_TIMESTAMP('+43 712 1648') beside 0 in a union is a DECIMAL of six places).
  // So does a text only the row tells, whatever digits its values have.
  const SQLValue* v = LiteralValue(e);
  if (v == nullptr) {
    if (e.EvalType() == types::EvalString && !IsTimeValued(e)) return 6;
  } else if (v->Type() == values::ValueType::kVarchar &&
             !values::StrToDateTime(v->TextVal(), false).ok) {
    return 6;
  }
  return DatetimeFractionDigits(e);
}

int32_t DatetimeFractionDigits(ExprShape e) {
  constexpr int32_t kMicroseconds = 6, kMilliseconds = 3;
  if (const SQLValue* v = LiteralValue(e)) {
    if (v->Type() == values::ValueType::kTimestamp) {
      // A folded datetime keeps the digits of what it was folded from.
      if (e.is<SQLValueExpr>() && e.as<SQLValueExpr>().DoubleDecimals > 0) {
        return std::min(e.as<SQLValueExpr>().DoubleDecimals, kMicroseconds);
      }
      if (v->DatetimeDigits() > 0) return v->DatetimeDigits();
      return v->IsWholeSeconds() && v->TimeVal().Nanos() == 0 ? 0 : kMilliseconds;
    }
    if (v->Type() != values::ValueType::kVarchar) return 0;
    if (!HasFractionalSeconds(e)) return 0;
    const std::string_view text = v->TextVal();
    const size_t from = text.rfind('.') + 1;
    size_t to = from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    return std::min<int32_t>(static_cast<int32_t>(to - from), kMicroseconds);
  }
  if (e.EvalType() != types::EvalDatetime || IsWholeSecondsDatetime(e)) return 0;
  const TreeLevel level;
  if (!level.ok()) return kMilliseconds;
  if (const int32_t fixed = FixedDatetimeDigits(e); fixed > 0) return fixed;
  const auto most = [](size_t n, auto each) {
    int32_t d = 0;
    for (size_t i = 0; i < n; ++i) {
      const SQLExpr& x = each(i);
      if (!IsNullLiteral(x)) d = std::max(d, DatetimeFractionDigits(x));
    }
    return d;
  };
  if (e.is<SQLCaseExpr>()) {
    const auto& c = e.as<SQLCaseExpr>();
    const int32_t kept = most(c.BranchCount() + 1, [&](size_t b) -> const SQLExpr& {
      return b < c.BranchCount() ? c.then(b) : c.elseValue();
    });
    return c.FoldedFractionalDigits() ? std::max(kept, kMilliseconds) : kept;
  }
  if (!e.is<SQLScalarFunctionExpr>()) return kMilliseconds;
  const auto& fn = e.as<SQLScalarFunctionExpr>();
  switch (fn.id()) {
    case FunctionId::kFromUnixtimeToDatetime: {
      const SQLExpr& seconds = fn.Child(0);
      if (seconds.EvalType() != types::EvalDecimal128) return kMicroseconds;
      const DecimalShape shape = DecimalShapeOf(seconds);
      return shape.Known() ? std::clamp<int32_t>(shape.Scale, 0, kMicroseconds) : kMicroseconds;
    }
    case FunctionId::kStrToDate:
      return kMicroseconds;
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
      return most(fn.ChildCount(), [&](size_t i) -> const SQLExpr& { return fn.Child(i); });
    default:
      return kMilliseconds;
  }
}

bool IsTimeValued(ExprShape e) {
  if (e.EvalType() != types::EvalString) return false;
  if (const values::SQLValue* v = LiteralValue(e)) return v->IsTimeText();
  // A derived table's column of TIMEs holds the same texts, and so does a scalar
  // subquery's.
  if (e.is<SQLColumnExpr>()) return e.as<SQLColumnExpr>().columnType.Time;
  if (const std::optional<ColumnType> t = SubqueryColumnType(e)) return t->Time;
  // A result only ever NULL (NULLIF(NULL, x)) gives no other type.
  const auto null = [](const SQLExpr& x) { return IsNullLiteral(x) || OnlyNullValues(x); };
  const auto time_or_null = [&](const SQLExpr& x) { return null(x) || IsTimeValued(x); };
  if (e.is<SQLCaseExpr>()) {
    const auto& c = e.as<SQLCaseExpr>();
    bool any = !null(c.elseValue());
    for (size_t b = 0; b < c.BranchCount(); ++b) {
      if (!time_or_null(c.then(b))) return false;
      any = any || !null(c.then(b));
    }
    return any && time_or_null(c.elseValue());
  }
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  const auto& fn = e.as<SQLScalarFunctionExpr>();
  switch (fn.id()) {
    case FunctionId::kConvert:
      return fn.ChildCount() == 2 &&
             evalTypeFromSQLTypeExpr(fn.Child(1)).form == ConvertForm::kTime;
    case FunctionId::kTimeDiff:
      return true;
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
      for (size_t i = 0; i < fn.ChildCount(); ++i) {
        if (!IsTimeValued(fn.Child(i))) return false;
      }
      return fn.ChildCount() > 0;
    default:
      return false;
  }
}

namespace {

using values::WrittenFractionDigits;

// The most of the digits of the given TIMEs; -1 when one's are unknown, NULLs aside.
template <typename Each>
int32_t MostTimeDigits(size_t n, Each each) {
  int32_t most = -1;
  for (size_t i = 0; i < n; ++i) {
    const SQLExpr& x = each(i);
    if (IsNullLiteral(x) || OnlyNullValues(x)) continue;
    const int32_t d = TimeFractionDigits(x);
    if (d < 0) return -1;
    most = std::max(most, d);
  }
  return most;
}

std::atomic<TimeOperandReader> time_operand_reader{nullptr};

// The digits a constant text is written with (NULL none), or -1 for another value. A
// text that reads as no TIME (a blank, '10:70:00') brings six, as MySQL types a
// constant it cannot read as a time by a text's unknown digits.
int32_t ConstantTextDigits(const SQLValue& v) {
  if (v.IsNull()) return 0;
  if (v.Type() != values::ValueType::kVarchar) return -1;
  const TimeOperandReader reads = time_operand_reader.load(std::memory_order_acquire);
  return reads == nullptr || reads(v.TextVal()) ? WrittenFractionDigits(v.TextVal()) : 6;
}

// A copy of a call whose arguments (calls of their own too) are converted as reconciling
// converts them, so that a tree of constants evaluates before the planner reconciles
// it; the tree itself is left as it is, its other nodes shared.
Result<ExprPtr> ReconciledCallCopy(const SQLScalarFunctionExpr& fn) {
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  std::vector<ExprPtr> args;
  args.reserve(fn.ChildCount());
  for (size_t i = 0; i < fn.ChildCount(); ++i) {
    ExprPtr a = fn.ChildExpr(i);
    if (a->is<SQLScalarFunctionExpr>()) {
      DRAVO_ASSIGN_OR_RETURN(a, ReconciledCallCopy(a->as<SQLScalarFunctionExpr>()));
    }
    args.push_back(std::move(a));
  }
  DRAVO_ASSIGN_OR_RETURN(auto copy, NewSQLScalarFunctionExpr(fn.invokedName(), std::move(args)));
  return copy->reconcile();
}

// The digits an operand of TIMEDIFF brings: a TIME's, a datetime's (its type's where
// literals fix them, else milliseconds unless whole seconds), a date none, a constant
// text those written (six if it reads as no TIME), NULL none, any other text six. A text
// of constants (CONCAT('10:00:00')) is read once here, as MySQL reads a constant when it
// types the call: folding makes it a literal only later, after the columns of derived
// tables and unions above were typed with these digits.
int32_t TimeDiffOperandDigits(ExprShape x) {
  if (IsTimeValued(x)) return TimeFractionDigits(x);
  if (x.EvalType() == types::EvalDate) return 0;
  if (x.EvalType() == types::EvalDatetime) {
    if (IsWholeSecondsDatetime(x)) return 0;
    return FixedDatetimeDigits(x) > 0 ? FixedDatetimeDigits(x) : 3;
  }
  if (const SQLValue* v = LiteralValue(x)) return ConstantTextDigits(*v);
  if (x.EvalType() != types::EvalString) return -1;
  if (IsStableExpr(x, /*constant=*/true)) {
    Result<ExprPtr> copy = x.is<SQLScalarFunctionExpr>()
                               ? ReconciledCallCopy(x.as<SQLScalarFunctionExpr>())
                               : Result<ExprPtr>(ExprPtr());
    const SQLExpr& at = copy.ok() && *copy != nullptr ? **copy : x.expr();
    const ExecutionState st;
    Result<SQLValue> v = at.Evaluate(*Context::Background(), ExecutionConfig{}, st);
    if (v.ok() && ConstantTextDigits(*v) >= 0) return ConstantTextDigits(*v);
  }
  return 6;
}

}  // namespace

void SetTimeOperandReader(TimeOperandReader reader) {
  time_operand_reader.store(reader, std::memory_order_release);
}

int32_t TimeFractionDigits(ExprShape e) {
  const std::optional<ColumnType> column =
      e.is<SQLColumnExpr>() ? e.as<SQLColumnExpr>().columnType : SubqueryColumnType(e);
  if (column) return column->Time ? column->TimeDigits : -1;
  if (!IsTimeValued(e)) return -1;
  if (const SQLValue* v = LiteralValue(e)) return WrittenFractionDigits(v->TextVal());
  if (e.is<SQLCaseExpr>()) {
    const auto& c = e.as<SQLCaseExpr>();
    return MostTimeDigits(c.BranchCount() + 1, [&](size_t b) -> const SQLExpr& {
      return b < c.BranchCount() ? c.then(b) : c.elseValue();
    });
  }
  if (!e.is<SQLScalarFunctionExpr>()) return -1;
  const auto& fn = e.as<SQLScalarFunctionExpr>();
  switch (fn.id()) {
    case FunctionId::kConvert:
      return 0;
    case FunctionId::kTimeDiff: {
      const int32_t a = TimeDiffOperandDigits(fn.Child(0));
      const int32_t b = TimeDiffOperandDigits(fn.Child(1));
      return a < 0 || b < 0 ? -1 : std::max(a, b);
    }
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
      return MostTimeDigits(fn.ChildCount(), [&](size_t i) -> const SQLExpr& { return fn.Child(i); });
    default:
      return -1;
  }
}

ColumnType ComputedColumnType(ExprShape e, const ColumnType* given) {
  ColumnType t = given != nullptr ? *given : ColumnType{};
  // A column of NULLs only stays one when its expression is reconciled (CASE WHEN
  // COUNT(*) > 5 THEN NULL END), as MySQL declares it.
  const bool nulls = given != nullptr && given->EvalType == types::EvalNull && OnlyNullValues(e);
  // A datetime of fractional digits folded to a NULL (LEAST(d, NULL) of a stored d)
  // keeps its type, as MySQL types it: a union beside it writes its datetimes with them.
  const bool fractional_null = given != nullptr && given->EvalType == types::EvalDatetime &&
                               !given->WholeSeconds && IsUntypedNull(e);
  t.EvalType = nulls ? types::EvalNull : fractional_null ? types::EvalDatetime : e.EvalType();
  // A decimal that only folding made one (the negation of the smallest BIGINT) takes
  // its shape from the expression; a shape the statement gave stays.
  if (!t.Decimal.Known() && t.EvalType == types::EvalDecimal128) t.Decimal = DecimalShapeOf(e);
  // The same for a double's decimals (a quotient folded to its value keeps them).
  if (t.EvalType != types::EvalDouble) {
    t.DoubleDecimals = -1;
  } else if (given == nullptr || t.DoubleDecimals < 0) {
    t.DoubleDecimals = FixedDoubleDecimals(e);
  }
  t.WholeSeconds = !fractional_null && IsWholeSecondsDatetime(e);
  t.DatetimeDigits = fractional_null ? -1 : FixedDatetimeDigits(e);
  // A column keeps the TIMEs its type says it holds (a derived table's or a union's).
  t.Time = IsTimeValued(e) || (e.is<SQLColumnExpr>() && e.as<SQLColumnExpr>().columnType.Time);
  t.TimeDigits = t.Time ? TimeFractionDigits(e) : -1;
  t.Single = IsSingleFloat(e);
  t.Binary = IsBinaryString(e);
  t.Long = IsLongText(e);
  const SQLValue* literal = LiteralValue(e);
  t.Coercible = literal != nullptr && literal->Type() == values::ValueType::kVarchar;
  t.StoredNull = e.is<SQLColumnExpr>() && e.as<SQLColumnExpr>().columnType.StoredNull;
  // A length the statement gave stays; a folded text literal tells its own, a TIME(n)
  // its type's (-838:59:59 and n places after a point, as a text column beside it
  // stores a decimal).
  if (given == nullptr || t.CharLength < 0) {
    t.CharLength = t.TimeDigits >= 0 ? 10 + (t.TimeDigits > 0 ? t.TimeDigits + 1 : 0) : CharLengthOf(e);
  }
  return t;
}

bool IsStatefulExpr(const SQLExpr& e) {
  switch (e.kind()) {
    case ExprKind::kVariable:
    case ExprKind::kAssignment:
    case ExprKind::kBenchmark:
      return true;
    case ExprKind::kScalarFunction: {
      const FunctionType& t = e.as<SQLScalarFunctionExpr>().type();
      return t.form == EvalForm::kFullState || t.fold == FoldVariant::kNever;
    }
    default:
      return false;
  }
}

bool IsStableExpr(const SQLExpr& root, bool constant) {
  // The lets met: the walk meets a let before the references in its body.
  std::vector<uint64_t> lets;
  const auto stable = [constant, &lets](const SQLExpr& e) {
    if (IsStatefulExpr(e) || IsSubqueryKind(e.kind())) return false;
    switch (e.kind()) {
      case ExprKind::kAggregate:
        return false;
      case ExprKind::kLet:
        if (constant) lets.push_back(e.as<SQLLetExpr>().id);
        return true;
      case ExprKind::kLetRef:
        return !constant ||
               std::find(lets.begin(), lets.end(), e.as<SQLLetRefExpr>().id) != lets.end();
      case ExprKind::kColumn:
      case ExprKind::kDravoFilter:
        return !constant;
      default:
        return true;
    }
  };
  return EveryExprNode(root, stable, AtPlanChild::kStop);
}

int64_t IntegerArg(const SQLValue& v) {
  switch (v.Type()) {
    case values::ValueType::kInt64:
      return v.Int64Val();
    case values::ValueType::kFloat:
    case values::ValueType::kDecimal128:
      return values::Int64(v);
    default:
      throw InternalFault("Expected arg to be reconciled to type int64, got " + v.TypeName());
  }
}

Result<SQLValue> SQLScalarFunctionExpr::Call(values::SQLValueKind kind, uint64_t max_text_bytes,
                                             const collation::Collation* coll,
                                             std::span<const SQLValue> values) const {
  if (type_->form == EvalForm::kFirstValue) return values[0];
  const EvaluationRoutine routine = GetEvaluationRoutine(type_->routine);
  if (routine == nullptr) return NoRoutine(*this);
  RoutineCall call{*this, kind, nullptr, values, max_text_bytes};
  switch (type_->form) {
    case EvalForm::kKindCollation:
      call.collation = coll;
      return routine(call);
    case EvalForm::kSwappedLocate: {
      // INSTR(str, substr) is LOCATE(substr, str).
      std::vector<SQLValue> swapped(values.begin(), values.end());
      std::swap(swapped[0], swapped[1]);
      call.collation = coll;
      call.values = swapped;
      return routine(call);
    }
    case EvalForm::kFullState:
      // Folding never reaches here: these types do not fold by their routine.
      throw InternalFault(fmt::format("{} needs the execution state", ExprName()));
    default:
      return routine(call);
  }
}

Result<SQLValue> SQLScalarFunctionExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                                 const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(validateArgCount());
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  // Nearly every call has a few arguments: those are held here rather than in a vector
  // allocated for each row.
  constexpr size_t kInlineArgs = 4;
  std::array<SQLValue, kInlineArgs> inline_values;
  std::vector<SQLValue> more_values;
  const size_t n = ChildCount();
  SQLValue* slots = inline_values.data();
  if (n > kInlineArgs) {
    more_values.resize(n);
    slots = more_values.data();
  }
  for (size_t i = 0; i < n; ++i) {
    Result<SQLValue> v = EvalChild(i, ctx, cfg, st);
    if (!v.ok()) {
      return Wrap(v.status(), fmt::format("error evaluating argument at index {} in scalar "
                                          "function '{}'",
                                          i, invoked_as_));
    }
    slots[i] = *std::move(v);
  }
  const std::span<const SQLValue> values(slots, n);
  if (type_->form != EvalForm::kFullState) {
    return Call(cfg.sqlValueKind, cfg.maxAllowedPacket,
                text_collation_ != nullptr ? text_collation_ : &st.Collation(), values);
  }
  const EvaluationRoutine routine = GetEvaluationRoutine(type_->routine);
  if (routine == nullptr) return NoRoutine(*this);
  RoutineCall call{*this, cfg.sqlValueKind, &st.Collation(), values, cfg.maxAllowedPacket};
  call.ctx = &ctx;
  call.cfg = &cfg;
  call.st = &st;
  return routine(call);
}

bool SQLScalarFunctionExpr::LiteralValues(std::vector<SQLValue>& out) const {
  out.clear();
  out.reserve(ChildCount());
  for (size_t i = 0; i < ChildCount(); ++i) {
    const SQLValue* v = LiteralValue(Child(i));
    if (v == nullptr) return false;
    out.push_back(*v);
  }
  return true;
}

Result<ExprPtr> SQLScalarFunctionExpr::FoldTemplate(const OptimizerConfig& cfg) {
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (IsNullLiteral(Child(i))) return Literal(values::NewSQLNull(cfg.sqlValueKind));
  }
  // A cast to BINARY stays: its value is a binary string, which compares with any text
  // byte by byte, where a literal of its text would compare under the connection's
  // collation.
  if (IsBinaryCast(*this)) return self();
  std::vector<SQLValue> values;
  // Until its routine is installed a call stays for evaluation, which reports it.
  if (!LiteralValues(values) || !HasRoutine(*type_)) return self();
  DRAVO_ASSIGN_OR_RETURN(SQLValue v,
                         Call(cfg.sqlValueKind, cfg.maxAllowedPacket, &cfg.Collation(), values));
  return Literal(std::move(v));
}

ExprPtr SQLScalarFunctionExpr::FoldByRoutine(const OptimizerConfig& cfg,
                                             std::span<const SQLValue> values) const {
  if (!HasRoutine(*type_)) return nullptr;
  Result<SQLValue> v = Call(cfg.sqlValueKind, cfg.maxAllowedPacket, &cfg.Collation(), values);
  if (!v.ok()) return nullptr;
  return Literal(*std::move(v));
}

ExprPtr SQLScalarFunctionExpr::charFoldConstants(const OptimizerConfig& cfg) const {
  // CHAR skips NULL values, so a NULL literal goes to the routine like any value.
  std::vector<SQLValue> values;
  if (!LiteralValues(values)) return nullptr;
  ExprPtr text = FoldByRoutine(cfg, values);
  if (text == nullptr) return nullptr;
  // CHAR's value is a binary string, which compares with any text byte by byte: its
  // bytes stay one under a cast to BINARY, which no fold takes off.
  Result<std::shared_ptr<SQLScalarFunctionExpr>> binary = NewSQLScalarFunctionExpr(
      "convert", {text, Literal(values::NewSQLVarchar(cfg.sqlValueKind, "binary"))});
  if (!binary.ok()) return nullptr;
  return *binary;
}

ExprPtr SQLScalarFunctionExpr::concatWsFoldConstants(const OptimizerConfig& cfg) const {
  std::vector<SQLValue> values;
  const bool all_literal = LiteralValues(values);
  // Only a NULL separator makes the result NULL; later NULLs are skipped.
  if (ChildCount() >= 2 && IsNullLiteral(Child(0))) {
    return Literal(values::NewSQLNull(cfg.sqlValueKind));
  }
  if (!all_literal) return nullptr;
  return FoldByRoutine(cfg, values);
}

Result<ExprPtr> SQLScalarFunctionExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(ExprPtr binary, BinaryStringForm());
  // The argument itself is folded already; a new call is folded here.
  if (binary != nullptr) return binary.get() == &Child(0) ? binary : binary->FoldConstants(cfg);
  // A binary string made of a hexadecimal or bit literal (CONCAT(0x41, 'b')) stays a
  // call: folded, it would be a text of the connection's collation.
  if (HasBinaryLiteralArg() && IsBinaryString(*this)) return self();
  ExprPtr folded;
  switch (type_->fold) {
    case FoldVariant::kTemplate:
      return FoldTemplate(cfg);
    case FoldVariant::kNever:
      return self();
    case FoldVariant::kNullOnly:
      for (size_t i = 0; i < ChildCount(); ++i) {
        if (IsNullLiteral(Child(i))) return Literal(values::NewSQLNull(cfg.sqlValueKind));
      }
      return self();
    case FoldVariant::kChar:
      folded = charFoldConstants(cfg);
      break;
    case FoldVariant::kConcatWs:
      folded = concatWsFoldConstants(cfg);
      break;
    case FoldVariant::kFirstArg: {
      if (IsNullLiteral(Child(0))) return Literal(values::NewSQLNull(cfg.sqlValueKind));
      std::vector<SQLValue> values;
      if (LiteralValues(values)) folded = FoldByRoutine(cfg, values);
      break;
    }
  }
  return folded != nullptr ? folded : self();
}

Result<ExprPtr> SQLScalarFunctionExpr::BinaryStringForm() const {
  const FunctionId id = type_->id;
  if (ChildCount() != 1 || !IsBinaryString(*ChildExpr(0))) return ExprPtr();
  if (id == FunctionId::kUcase || id == FunctionId::kLcase) return ChildExpr(0);
  if (id != FunctionId::kCharacterLength) return ExprPtr();
  DRAVO_ASSIGN_OR_RETURN(auto length, NewSQLScalarFunctionExpr("length", {ChildExpr(0)}));
  return ExprPtr(std::move(length));
}

bool SQLScalarFunctionExpr::HasBinaryLiteralArg() const {
  for (size_t i = 0; i < ChildCount(); ++i) {
    const values::SQLValue* v = LiteralValue(Child(i));
    if (v != nullptr && v->IsBinaryText()) return true;
  }
  return false;
}

Result<ExprPtr> SQLScalarFunctionExpr::reconcile() {
  DRAVO_ASSIGN_OR_RETURN(ExprPtr binary, BinaryStringForm());
  if (binary != nullptr) return binary.get() == &Child(0) ? binary : binary->reconcile();
  if (!type_->reconciles) return self();
  const std::vector<ExprPtr> args = NodesToExprs(children_);
  std::vector<ExprPtr> converted = ConvertExprs(args, argTypes());
  if (converted == args) return self();
  DRAVO_ASSIGN_OR_RETURN(auto node, NewSQLScalarFunctionExpr(invoked_as_, std::move(converted)));
  return ExprPtr(std::move(node));
}

bool SQLScalarFunctionExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  if (!type_->reconciles) return KeepChildTypes(out);
  const std::vector<types::EvalType> targets = argTypes();
  for (size_t i = 0; i < ChildCount(); ++i) out[i] = TypeForTarget(Child(i), targets[i]);
  return true;
}

Translation SQLScalarFunctionExpr::ToAggregationLanguage(PushdownTranslator* t) const {
  if (type_->translation == TranslationId::kNone) {
    return {nullptr, newPushdownFailure(ExprName(), "no pushdown implementation")};
  }
  const TranslationRoutine routine =
      translation_routines[static_cast<size_t>(type_->translation)].load(std::memory_order_acquire);
  if (routine == nullptr) return NotTranslatable(*this);
  return routine(*this, t, type_->param);
}

Translation SQLScalarFunctionExpr::ToAggregationPredicate(PushdownTranslator* t) const {
  return ToAggregationLanguage(t);
}

void SetEvaluationRoutine(RoutineId id, EvaluationRoutine routine) {
  const auto i = static_cast<size_t>(id);
  if (i >= kRoutineCount) throw InternalFault("evaluation routine out of range");
  evaluation_routines[i].store(routine, std::memory_order_release);
}

EvaluationRoutine GetEvaluationRoutine(RoutineId id) {
  const auto i = static_cast<size_t>(id);
  if (i >= kRoutineCount) return nullptr;
  return evaluation_routines[i].load(std::memory_order_acquire);
}

void SetTranslationRoutine(TranslationId id, TranslationRoutine routine) {
  const auto i = static_cast<size_t>(id);
  if (i >= kTranslationCount) throw InternalFault("translation routine out of range");
  translation_routines[i].store(routine, std::memory_order_release);
}

ConvertTarget evalTypeFromSQLTypeValue(const SQLValue& v) {
  struct Word {
    std::string_view word;
    ConvertTarget target;
  };
  static constexpr Word kWords[] = {
      {"signed", {types::EvalInt64, true}},
      {"unsigned", {types::EvalUint64, true}},
      {"double", {types::EvalDouble, true}},
      {"float", {types::EvalDouble, true, 0, 0, ConvertForm::kSingle}},
      {"char", {types::EvalString, true}},
      {"objectid", {types::EvalObjectID, true}},
      {"date", {types::EvalDate, true}},
      {"datetime", {types::EvalDatetime, true}},
      {"binary", {types::EvalString, true, 0, 0, ConvertForm::kBinary}},
      {"time", {types::EvalString, true, 0, 0, ConvertForm::kTime}},
  };
  std::string word = values::String(v);
  // "char(n)" and "binary(n)", the length checked by the grammar.
  int64_t length = -1;
  if (!word.starts_with("decimal")) {
    if (size_t open = word.find('('); open != std::string::npos) {
      std::from_chars(word.data() + open + 1, word.data() + word.size(), length);
      word.resize(open);
    }
  }
  if (word.starts_with("decimal")) {
    // "decimal", "decimal(p)" or "decimal(p,s)", the digits checked by the grammar.
    ConvertTarget t{types::EvalDecimal128, true, 10, 0};
    if (size_t open = word.find('('); open != std::string::npos) {
      const char* end = word.data() + word.size();
      auto [next, ec] = std::from_chars(word.data() + open + 1, end, t.precision);
      if (ec == std::errc() && next != end && *next == ',') std::from_chars(next + 1, end, t.scale);
      if (t.precision == 0) t.precision = 10;
    }
    return t;
  }
  for (const Word& w : kWords) {
    if (w.word != word) continue;
    ConvertTarget t = w.target;
    t.length = length;
    return t;
  }
  // The grammar gives only the words above; anything else converts nowhere.
  return {types::EvalString, false};
}

Result<mathutil::Decimal> LargestDecimal(const ConvertTarget& t) {
  mpz_class nines;
  mpz_ui_pow_ui(nines.get_mpz_t(), 10, static_cast<unsigned long>(t.precision));
  nines -= 1;
  return mathutil::Decimal::FromParts(std::move(nines), -static_cast<int32_t>(t.scale));
}

Result<mathutil::Decimal> FitDecimal(const mathutil::Decimal& x, const ConvertTarget& t) {
  DRAVO_ASSIGN_OR_RETURN(mathutil::Decimal r, x.Round(static_cast<int32_t>(t.scale),
                                                      mathutil::RoundingMode::kHalfAwayFromZero));
  DRAVO_ASSIGN_OR_RETURN(mathutil::Decimal largest, LargestDecimal(t));
  if (r.Abs() > largest) return r.Sign() < 0 ? largest.Neg() : largest;
  return r;
}

ConvertTarget evalTypeFromSQLTypeExpr(const SQLExpr& e) {
  const SQLValue* v = LiteralValue(e);
  if (v == nullptr) return {types::EvalString, false};
  return evalTypeFromSQLTypeValue(*v);
}

}  // namespace dravo::evaluator
