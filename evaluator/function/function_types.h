// The scalar function types: one descriptor per type (its expected argument types,
// variadic flag, return-type rule, how its evaluation routine is called, how it folds,
// reconciles and translates) and the name table the factory reads. The 106 types
// differ only in this data, so they are one table behind one node class.
// Thread-safety: the tables are constant for the life of the program.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "evaluator/types/eval_type.h"

namespace dravo::evaluator {

// One entry per function type, in the order of the descriptor table.
enum class FunctionId : uint8_t {
  kAbs,
  kAcos,
  kAsin,
  kAtanSingleArg,
  kAtanDualArg,
  kAtan2SingleArg,
  kAtan2DualArg,
  kCos,
  kCot,
  kDegrees,
  kExp,
  kPow,
  kRadians,
  kSin,
  kSqrt,
  kTan,
  kLn,
  kLogNatural,
  kLogWithBase,
  kLog10,
  kLog2,
  kCeil,
  kFloor,
  kMod,
  kRoundWithDecimalPlaces,
  kRoundToZeroDecimalPlaces,
  kSign,
  kTruncate,
  kConv,
  kRandNoSeed,
  kRandSeeded,
  kAscii,
  kChar,
  kCharacterLength,
  kConcat,
  kConcatWs,
  kInstr,
  kLcase,
  kLength,
  kLocateFromBeginning,
  kLocateFromIndex,
  kMd5,
  kReverse,
  kSubstringIndex,
  kUcase,
  kInsert,
  kLeft,
  kRight,
  kMid,
  kMidFrom,
  kSubstringFrom,
  kSubstringFromFor,
  kLpad,
  kRpad,
  kLtrim,
  kRtrim,
  kTrimSpaces,
  kTrimString,
  kTrimStringFromSide,
  kReplace,
  kRepeat,
  kSpace,
  kDateAdd,
  kDateAddComplex,
  kDateDiff,
  kDateSub,
  kDateSubComplex,
  kStrToDate,
  kTimeDiff,
  kTimestampAddTime,
  kTimestampAdd,
  kTimestampDiff,
  kConvert,
  kGreatest,
  kLeast,
  kNopushdown,
  kSleep,
  kDayName,
  kDayOfMonth,
  kDayOfWeek,
  kDayOfYear,
  kExtract,
  kHour,
  kMicrosecond,
  kMinute,
  kMonth,
  kMonthName,
  kQuarter,
  kSecond,
  kWeekday,
  kYear,
  kDateFormat,
  kFromDays,
  kFromUnixtimeToDatetime,
  kFromUnixtimeToFormattedDatetime,
  kLastDay,
  kMakeDate,
  kTimeToSec,
  kToDays,
  kToSeconds,
  kUnixTimestampZero,
  kUnixTimestampFromDatetime,
  kWeekWithDefaultMode,
  kWeekWithMode,
  kYearWeekWithDefaultMode,
  kYearWeekWithMode,
  kCount
};
inline constexpr size_t kFunctionTypeCount = static_cast<size_t>(FunctionId::kCount);

// The evaluation routines the types call. The routine modules install them
// (SetEvaluationRoutine); a slot left empty refuses at run time.
enum class RoutineId : uint8_t {
  kNone,  // no routine: the first value is the result
  kAscii,
  kCharacterLength,
  kChar,
  kConcat,
  kConcatWs,
  kConv,
  kConvert,
  kCot,
  kDateAdd,
  kDateSub,
  kDateDiff,
  kDateFormat,
  kDayName,
  kDayOfMonth,
  kDayOfWeek,
  kDayOfYear,
  kExtract,
  kFromDays,
  kFromUnixtime,
  kGreatest,
  kHour,
  kInsert,
  kLastDay,
  kLcase,
  kLeast,
  kLeft,
  kLength,
  kLocate,
  kLtrim,
  kMakeDate,
  kMd5,
  kMicrosecond,
  kMinute,
  kMonth,
  kMonthName,
  kPow,
  kQuarter,
  kRand,
  kRepeat,
  kReplace,
  kReverse,
  kRight,
  kRound,
  kRtrim,
  kSecond,
  kSign,
  kSleep,
  kSpace,
  kStrToDate,
  kSubstring,
  kSubstringIndex,
  kTimeDiff,
  kTimestamp,
  kTimestampAdd,
  kTimestampDiff,
  kTimeToSec,
  kToDays,
  kToSeconds,
  kTrim,
  kTruncate,
  kUcase,
  kUnixTimestamp,
  kWeekday,
  kWeek,
  kYear,
  kYearWeek,
  kSingleArgFloatMath,
  kDualArgFloatMath,
  kLogarithm,
  kPadding,
  kCount
};
inline constexpr size_t kRoutineCount = static_cast<size_t>(RoutineId::kCount);

// The translation routines into the pipeline language. The translation subsystem
// installs them (SetTranslationRoutine); until then a type translates as any other
// untranslatable node does.
enum class TranslationId : uint8_t {
  kNone,  // never translates: "no pushdown implementation"
  kAbs,
  kAcos,
  kAsin,
  kAtan,
  kCos,
  kCot,
  kDegrees,
  kExp,
  kPow,
  kRadians,
  kSin,
  kSqrt,
  kTan,
  kLogarithm,
  kCeil,
  kFloor,
  kMod,
  kRound,
  kSign,
  kTruncate,
  kAscii,
  kChar,
  kCharacterLength,
  kConcat,
  kConcatWs,
  kInstr,
  kLcase,
  kLength,
  kLocate,
  kReverse,
  kSubstringIndex,
  kUcase,
  kInsert,
  kLeft,
  kRight,
  kMid,
  kSubstring,
  kPad,
  kLtrim,
  kRtrim,
  kTrim,
  kReplace,
  kRepeat,
  kSpace,
  kDateArithmetic,
  kDateArithmeticComplex,
  kDateDiff,
  kStrToDate,
  kTimestampAdd,
  kTimestampDiff,
  kConvert,
  kGreatest,
  kLeast,
  kDayName,
  kDayOfMonth,
  kDayOfWeek,
  kDayOfYear,
  kExtract,
  kHour,
  kMicrosecond,
  kMinute,
  kMonth,
  kMonthName,
  kQuarter,
  kSecond,
  kWeekday,
  kYear,
  kDateFormat,
  kFromDays,
  kFromUnixtime,
  kLastDay,
  kMakeDate,
  kTimeToSec,
  kToDays,
  kToSeconds,
  kUnixTimestamp,
  kWeek,
  kYearWeek,
  kCount
};
inline constexpr size_t kTranslationCount = static_cast<size_t>(TranslationId::kCount);

// How the node's EvalType is worked out.
enum class ReturnRule : uint8_t {
  kConstant,      // the descriptor's fixed type, whatever the arguments
  kFirstArg,      // the type of the first argument
  kConvert,       // the target named by the second argument, string when unsupported
  kPreferential,  // the highest-ranked type of the non-NULL-literal arguments
  kStrToDate,     // date or datetime by the format literal
  kMinMax,        // GREATEST and LEAST: ResultType's kMinMax rule over the arguments
  kIntegral,      // CEIL and FLOOR: a double of a double argument, else a signed integer
  kRemainder,     // MOD: the type the % operator gives its two operands
};

// How Evaluate and FoldConstants call the routine.
enum class EvalForm : uint8_t {
  kKindCollation,  // value kind, collation, values
  kFloat1,         // value kind, values, a float function, a result type
  kFloat2,         // value kind, values, a float function of two doubles
  kLogarithm,      // value kind, values, a base (param)
  kPad,            // value kind, values, a left flag (param)
  kSwappedLocate,  // value kind, collation, the first two values swapped
  kFirstValue,     // no routine: the first value
  kFullState,      // context, configuration, state, values; Evaluate only
};

// The float functions of the kFloat1 and kFloat2 forms.
enum class FloatFn : uint8_t {
  kNone,
  kAbs,
  kAcos,
  kAsin,
  kAtan,
  kCos,
  kDegrees,
  kExp,
  kRadians,
  kSin,
  kSqrt,
  kTan,
  kCeil,
  kFloor,
  kAtan2,
  kMod,
};

enum class FoldVariant : uint8_t {
  kTemplate,  // NULL literal gives NULL; all literals are evaluated
  kNever,     // the node itself
  kNullOnly,  // a NULL literal gives NULL; otherwise the node itself
  kChar,      // the hand-written folds
  kConcatWs,
  kFirstArg,  // only a NULL first argument gives NULL; all literals are evaluated
};

struct FunctionType {
  FunctionId id;
  std::string_view prefix;  // "abs" names the type absFunc
  std::array<types::EvalType, 4> expected;
  uint8_t expected_count;
  bool variadic;
  ReturnRule rule;
  types::EvalType return_type;  // for kConstant
  EvalForm form;
  RoutineId routine;
  FloatFn float_fn;
  types::EvalType float_result;  // the result type of the kFloat1 form
  // The fixed extra argument of the routines: the logarithm base, the left flag of the
  // padding, the subtract flag of date arithmetic's translation.
  int8_t param;
  FoldVariant fold;
  bool reconciles;
  TranslationId translation;

  std::span<const types::EvalType> Expected() const { return {expected.data(), expected_count}; }
};

// The descriptor of a type. REQUIRES: id < kCount.
const FunctionType& DescribeFunction(FunctionId id);
std::span<const FunctionType> AllFunctionTypes();

// One row of the name table: one or two names (aliases), one to three types tried in
// order.
struct FunctionNameRow {
  std::array<std::string_view, 2> names;
  std::array<FunctionId, 3> types;
  uint8_t type_count;
};
std::span<const FunctionNameRow> FunctionNameRows();
// The names of functions that earlier passes replace; they never reach the factory.
std::span<const std::string_view> ReplacedFunctionNames();

}  // namespace dravo::evaluator
