// The vocabulary in which the SQL side writes aggregation expressions: constant
// builders, the shared literal nodes, field references, conditionals with their
// folding, operator and document builders, and a few emulations of operators that
// old servers lack. Every translation and every pushed-down stage builds its
// pipeline expressions through these instead of assembling nodes by hand.
//
// All functions are pure: they build new nodes, never change their arguments and
// never fail. The shared literals are made once and only read afterwards, so any
// number of threads may use everything here at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravoast/ast/ast.h"
#include "internal/status/status.h"

namespace dravo::astutil {

namespace ast = ::dravo::dravoast::ast;
using ast::ExprPtr;
using ast::Ptr;

// ---- Shared literal nodes: one instance each; WrapInCond folds the true and false
// literals by identity, so never rebuild them where folding is wanted. ----

const Ptr<ast::Constant>& NullLiteral();
const Ptr<ast::Constant>& TrueLiteral();
const Ptr<ast::Constant>& FalseLiteral();
const Ptr<ast::Constant>& ZeroInt32Literal();
const Ptr<ast::Constant>& OneInt32Literal();
const Ptr<ast::Constant>& PiLiteral();
const Ptr<ast::Constant>& PiOverTwoLiteral();
const Ptr<ast::Constant>& EmptyStringLiteral();
const Ptr<ast::VariableRef>& ThisVarRef();
const Ptr<ast::VariableRef>& ValueVarRef();

// ---- Constants, each a new node holding the BSON encoding of its argument ----

Ptr<ast::Constant> NullValue();
inline Ptr<ast::Constant> NullConstant() { return NullValue(); }
Ptr<ast::Constant> BooleanValue(bool b);
inline Ptr<ast::Constant> BooleanConstant(bool b) { return BooleanValue(b); }
Ptr<ast::Constant> Int32Value(int32_t v);
Ptr<ast::Constant> Int64Value(int64_t v);
Ptr<ast::Constant> FloatValue(double v);
Ptr<ast::Constant> StringValue(std::string_view s);
inline Ptr<ast::Constant> StringConstant(std::string_view s) { return StringValue(s); }
// Milliseconds since the Unix epoch, the sub-millisecond part dropped towards the
// earlier second's millisecond count (half a second before the epoch is -500).
Ptr<ast::Constant> DateConstant(std::chrono::sys_time<std::chrono::nanoseconds> t);
Ptr<ast::Constant> ObjectIDConstant(const primitive::ObjectID& oid);
Ptr<ast::Constant> BinaryConstant(uint8_t subtype, std::span<const uint8_t> bytes);
Ptr<ast::Constant> Decimal128Constant(const primitive::Decimal128& d);

// ---- Field references ----

// One FieldRef per "."-separated part of the name (no escaping), the first under
// `parent` (null: the current document); returns the last.
Ptr<ast::FieldRef> FieldRefFromFieldNameWithParent(std::string_view field_name, ExprPtr parent);
inline Ptr<ast::FieldRef> FieldRefFromFieldName(std::string_view field_name) {
  return FieldRefFromFieldNameWithParent(field_name, nullptr);
}
// The value of a dotted field whose last part may be a position in the array its parent
// path holds (a numeric array column's): that element ({$arrayElemAt: [parent, n]})
// when the part reads as a signed decimal integer, a leading "+" allowed; else the
// field's path.
ExprPtr ArrayElementOrFieldRef(std::string_view field_name);
// The dotted path of a reference chain with one leading "$" removed ("x.b" for b
// under the variable x); empty for null. REQUIRES: a chain of references.
std::string RefString(const ExprPtr& ref);
// The bare name of a variable or the RefString of a field reference, and true;
// empty and false for any other node.
std::pair<std::string, bool> GetRefName(const ExprPtr& ref);
// True iff `fr` is not null and every node from it up to the root is a FieldRef.
bool AllParentsAreFieldRefs(const ExprPtr& fr);

// ---- Conditionals and null checks ----

// false_part without conditions; else $cond of one condition (several joined by
// $or) over the two parts, folded to a part when the one condition is the shared
// TrueLiteral or FalseLiteral.
ExprPtr WrapInCond(ExprPtr true_part, ExprPtr false_part, const std::vector<ExprPtr>& conds);
// TrueLiteral or FalseLiteral for a constant (by its type), else {$lte: [v, null]},
// which is true for null and for a missing field.
ExprPtr WrapInNullCheck(const ExprPtr& v);
// true_part when any input is null or missing, false_part otherwise.
ExprPtr WrapInNullCheckedCond(ExprPtr true_part, ExprPtr false_part,
                              const std::vector<ExprPtr>& conds);
// Null when arg is null or missing, else {name: arg}.
ExprPtr WrapSingleArgFuncWithNullCheck(const std::string& name, const ExprPtr& arg);
ExprPtr WrapInIfNull(const ExprPtr& v, const ExprPtr& if_null);
ExprPtr WrapInCase(ExprPtr case_expr, ExprPtr then_expr);
ExprPtr WrapInEqCase(ExprPtr expr1, ExprPtr expr2, ExprPtr then_expr);
ExprPtr WrapInSwitch(ExprPtr default_expr, std::vector<ExprPtr> branches);

// ---- Operators ----

// {op: [args...]}.
ExprPtr WrapInOp(std::string op, std::vector<ExprPtr> args);
// A left-nested chain of Binary nodes for two or more arguments, else {op: [args]}.
ExprPtr WrapInBinOp(const std::string& op, const std::vector<ExprPtr>& args);
ExprPtr WrapInConcat(std::vector<ExprPtr> exprs);
// Floored modulo: non-negative for a positive b.
ExprPtr WrapInMod(const ExprPtr& a, const ExprPtr& b);
// {$mod: [a, b]}: the sign follows a.
ExprPtr WrapInRemainder(const ExprPtr& a, const ExprPtr& b);
// A decimal remainder: {$cond: [{$and: [{$eq: [a, 0]}, {$gt: [b, null]}]}, NumberDecimal("0"),
// {$mod: [a, b]}]}, as MySQL's remainder of a zero is a zero without places (the database's
// keeps the places); a NULL divisor still gives NULL.
ExprPtr WrapInDecimalRemainder(const ExprPtr& a, const ExprPtr& b);
// {$cond: [{$and: [{$eq: [dividend, 0]}, {$gt: [divisor, null]}]}, NumberDecimal("0"),
// result]}: a decimal quotient or remainder of a zero dividend by a number is a zero
// without places, as MySQL makes it; by NULL it is NULL.
ExprPtr WrapInZeroOfZeroDividend(const ExprPtr& dividend, const ExprPtr& divisor, ExprPtr result);
ExprPtr WrapInIntDiv(const ExprPtr& numerator, const ExprPtr& denominator);
// {$let: {vars: {left: l, right: r}, in: {$cond: [{$eq: [$$right, 0]}, null,
// body($$left, $$right)]}}}: null for a zero divisor, which the database refuses.
ExprPtr WrapInZeroGuard(
    ExprPtr l, ExprPtr r,
    const std::function<ExprPtr(const ExprPtr& left, const ExprPtr& right)>& body);
// step may be null.
ExprPtr WrapInRange(ExprPtr start, ExprPtr stop, ExprPtr step);
ExprPtr WrapInType(ExprPtr v);
ExprPtr WrapInYear(ExprPtr date);
ExprPtr WrapInMonth(ExprPtr date);
ExprPtr WrapInDayOfMonth(ExprPtr date);
ExprPtr WrapInDayOfWeek(ExprPtr date);
ExprPtr WrapInHour(ExprPtr date);

// ---- Documents ----

// {$convert: {input, to, onError, onNull}}; every key is written.
ExprPtr WrapInConvert(ExprPtr input, std::string_view to, ExprPtr on_error, ExprPtr on_null);
ExprPtr WrapInDateToString(ExprPtr date, std::string_view format);
// The variable name `as` is written as a plain string.
ExprPtr WrapInFilter(ExprPtr input, std::string_view as, ExprPtr cond);
ExprPtr WrapInMap(ExprPtr input, std::string_view as, ExprPtr in);
ExprPtr WrapInReduce(ExprPtr input, ExprPtr initial_value, ExprPtr in);
// The match-language operand {$regex: pattern, $options: options}.
ExprPtr WrapInRegex(std::string_view pattern, std::string_view options);
// Midnight (UTC) of the day of expr.
ExprPtr StripTimeFromDate(const ExprPtr& expr);

// ---- Emulations ----

// True when the year val is a leap year (Gregorian rule).
ExprPtr WrapInIsLeapYear(ExprPtr val);
// args without its leading (is_ltrim) or trailing spaces, U+0020 only.
ExprPtr WrapInLRTrim(bool is_ltrim, const ExprPtr& args);

// A $let over one variable.
ExprPtr WrapInLet(std::string name, ExprPtr value, ExprPtr in);

}  // namespace dravo::astutil

namespace dravo::astutil {

// ---- Numeric approximations with basic operators only ----

// The arc-cosine of x in radians (a cubic polynomial times a square root, error
// below 7e-5); callers keep the input within [-1, 1].
ExprPtr WrapInAcosComputation(const ExprPtr& x);
// The cosine and the sine of x (radians) by their Taylor series up to the 15th power.
ExprPtr WrapInCosPowerSeries(const ExprPtr& x);
ExprPtr WrapInSinPowerSeries(const ExprPtr& x);
// One signed Taylor term input^power / power!. REQUIRES: power < 16.
ExprPtr WrapInPowerSeriesTerm(const ExprPtr& input, uint32_t power);
// v rounded half away from zero to a whole number; a double constant is rounded at
// once into an int64 constant, an integer constant is returned itself.
ExprPtr WrapInRound(const ExprPtr& v);
// arg rounded half away from zero to `place_val` decimal places (0 for a negative
// place count).
ExprPtr WrapInRoundWithPrecision(const ExprPtr& arg, double place_val);

}  // namespace dravo::astutil

namespace dravo::astutil {

// The MySQL week number of the date expr in WEEK mode `mode` (0 to 7), with date-part
// and arithmetic operators only; null (no expression) for any other mode, which the
// caller keeps in memory.
ExprPtr WrapInWeekCalculation(const ExprPtr& expr, int64_t mode);

}  // namespace dravo::astutil

// ---- Pipelines: unwind analysis, copies, printing, documents ----

namespace dravo::astutil {

// One "$unwind" stage of a pipeline.
struct UnwindInfo {
  // The stage's position, from 0; -1 in the not-found record.
  int64_t StageNumber = -1;
  // The unwound path without the leading "$".
  std::string Path;
  // The includeArrayIndex field; empty when the stage has none.
  std::string Index;
  const std::string& getPath() const { return Path; }
  const std::string& getIndex() const { return Index; }
};

// One record per "$unwind" stage, in stage order.
std::vector<UnwindInfo> GetPipelineUnwindFields(const std::vector<ast::StagePtr>& stages);
// The first record of the path, or the not-found record and false.
std::pair<UnwindInfo, bool> FindUnwindForPath(const std::vector<UnwindInfo>& unwinds,
                                              std::string_view path);
std::vector<std::string> GetPaths(const std::vector<UnwindInfo>& unwinds);
std::vector<std::string> GetIndexes(const std::vector<UnwindInfo>& unwinds);
// When the shorter list is a prefix of the longer one by path, the longer one's
// records beyond the shorter's length, and true; nullopt at the first differing path.
std::optional<std::vector<UnwindInfo>> GetUnwindSuffix(const std::vector<UnwindInfo>& unwinds1,
                                                       const std::vector<UnwindInfo>& unwinds2);

// A deep copy of src; an empty pipeline for null.
ast::PipelinePtr DeepCopyPipeline(const ast::PipelinePtr& src);
// The stages with `stage` inserted at position i. REQUIRES: i <= stages.size().
std::vector<ast::StagePtr> InsertPipelineStageAt(std::vector<ast::StagePtr> stages,
                                                 ast::StagePtr stage, size_t i);

// Appends d tab characters.
void PrintTabs(std::string& buffer, int d);
// The stages in the shell's syntax, each after depth tabs, separated by "," (and a
// line end when `newline`); a string value marked by three exclamation marks at
// both ends is printed bare. Never fails.
Result<std::string> PipelineJSON(const ast::Pipeline& pipeline, int depth, bool newline);
// One line per stage: depth tabs, "  stage <n>: '<canonical text>'".
std::string PipelineString(const ast::Pipeline& pipeline, int depth);

// The stages as ordered documents, keys in order; the first failing stage's error.
Result<std::vector<primitive::D>> DeparsePipeline(const ast::Pipeline& pipeline);
// The documents, as relaxed Extended JSON, read as stages; the first failure.
Result<ast::PipelinePtr> ParsePipeline(const std::vector<primitive::D>& documents);

}  // namespace dravo::astutil
