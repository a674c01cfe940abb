/*
 * Lays out at compile time which SQL functions there are: one FunctionType per signature with its
 * arguments, return type, routine, folding and translation, and the SQL names that lead to each.
 * Every table entry starts as a Row with common defaults and is adjusted by chained calls; the
 * finished entries are copied into kTypes, whose index is the FunctionId. A second table groups
 * the types under their SQL names, and a third lists names that have no type here. The static
 * assertions tie the tables together, so an entry out of place or a type without a name stops the
 * build. At run time nothing is built or changed: the four functions at the end just hand out
 * views of these constants.
 */
#include "evaluator/function/function_types.h"

#include <initializer_list>

#include "internal/status/fault.h"

namespace dravo::evaluator {
namespace {

using types::EvalType;
// These short names keep each table row to a line or two. They live in the unnamed namespace, so
// they cannot clash with names in other sources.
constexpr EvalType N = types::EvalNumber;
constexpr EvalType S = types::EvalString;
constexpr EvalType I = types::EvalInt64;
constexpr EvalType Dt = types::EvalDatetime;
constexpr EvalType Da = types::EvalDate;
// Besides an argument of no fixed type, P marks a value the row itself does not settle: Row::Rule
// stores it as the return type, and the constructor stores it as the float result until Float1
// replaces it.
constexpr EvalType P = types::EvalPolymorphic;
constexpr EvalType Dec = types::EvalDecimal128;
constexpr EvalType Dbl = types::EvalDouble;

using F = FunctionId;
using R = RoutineId;
using T = TranslationId;

// A row of the table: the common case (fixed return type, value kind and collation
// form, template fold, reconciled arguments) with chained changes for the rest.
struct Row {
  // The entry being built. The chained methods live on Row, so the FunctionType handed to callers
  // needs none of them; Types() takes this member out once the row is complete.
  FunctionType t;

  // The initializer is positional, so its values must follow the order in which FunctionType
  // declares its members. A member added or moved there has to be matched here, or values of
  // compatible types land in the wrong place without an error.
  constexpr Row(F id, std::string_view prefix, std::initializer_list<EvalType> expected,
                EvalType ret, R routine, T translation)
      : t{id,
          prefix,
          {},
          0,
          false,
          ReturnRule::kConstant,
          ret,
          EvalForm::kKindCollation,
          routine,
          FloatFn::kNone,
          P,
          0,
          FoldVariant::kTemplate,
          true,
          translation} {
    // The argument list starts empty and its count grows with each type: {S, I, S} for LPAD leaves
    // three entries and a count of 3, and the empty list of kUnixTimestampZero leaves 0. A list
    // longer than the array would write past its end, which constant evaluation rejects, so such a
    // row does not compile.
    for (EvalType e : expected) t.expected[t.expected_count++] = e;
  }
  // Like all the chained methods, it works on a copy and returns it, so calls can follow one
  // another on a temporary in a constant expression. A variadic type has to be the sole type of
  // its SQL name, which CountsSelectOneType checks.
  constexpr Row Variadic() const {
    Row r = *this;
    r.t.variadic = true;
    return r;
  }
  constexpr Row Rule(ReturnRule rule) const {
    Row r = *this;
    r.t.rule = rule;
    r.t.return_type = P;
    return r;
  }
  // Changes how the routine is called and leaves the routine itself alone: INSTR keeps the kLocate
  // routine of LOCATE and differs from it by the kSwappedLocate form.
  constexpr Row Form(EvalForm form) const {
    Row r = *this;
    r.t.form = form;
    return r;
  }
  // Sets the form, the routine, the function and its result type together, since the shared
  // routine needs them all. It replaces whatever routine the row was built with, which is why such
  // rows pass R::kNone. It does not touch the return type or rule, so Rule may come before or
  // after it.
  constexpr Row Float1(FloatFn fn, EvalType result) const {
    Row r = Form(EvalForm::kFloat1);
    r.t.routine = R::kSingleArgFloatMath;
    r.t.float_fn = fn;
    r.t.float_result = result;
    return r;
  }
  // The two-argument counterpart of Float1. It takes no result type, so the float result stays at
  // the constructor's P; the answer's type comes from the row's return type, Dbl for ATAN2, or
  // from its rule, kRemainder for MOD.
  constexpr Row Float2(FloatFn fn) const {
    Row r = Form(EvalForm::kFloat2);
    r.t.routine = R::kDualArgFloatMath;
    r.t.float_fn = fn;
    return r;
  }
  // One small number whose meaning depends on the row's form or routine: a base for the logarithms
  // (10 for LOG10, 2 for LOG2), 1 for LPAD against 0 for RPAD, 1 for the date subtractions against
  // 0 for the additions. Rows that do not call it hold 0.
  constexpr Row Param(int8_t p) const {
    Row r = *this;
    r.t.param = p;
    return r;
  }
  // Replaces the default kTemplate. Rows need it where folding on constant arguments or on a NULL
  // would be wrong in the usual way: RAND and NOPUSHDOWN take kNever, and the week functions with
  // a mode take kFirstArg because a NULL mode does not make their answer NULL.
  constexpr Row Fold(FoldVariant f) const {
    Row r = *this;
    r.t.fold = f;
    return r;
  }
  // For functions whose arguments must arrive as written. HOUR, for one, declares a datetime
  // argument but opts out of having it converted to one.
  constexpr Row NoReconcile() const {
    Row r = *this;
    r.t.reconciles = false;
    return r;
  }
};

// A base of 0 means the row fixes none. LN, one-argument LOG and two-argument LOG all pass it, so
// the last is told from the others by its two expected arguments and not by this number.
constexpr Row Log(F id, std::string_view prefix, std::initializer_list<EvalType> e, int8_t base) {
  return Row(id, prefix, e, Dbl, R::kLogarithm, T::kLogarithm)
      .Form(EvalForm::kLogarithm)
      .Param(base);
}
// Shares its name with the method it calls at the end. The type given as ret serves twice, as the
// return type and as the float result, so a Rule chained afterwards replaces the first and leaves
// the second.
constexpr Row Float1(F id, std::string_view prefix, FloatFn fn, EvalType ret, T translation) {
  return Row(id, prefix, {N}, ret, R::kNone, translation).Float1(fn, ret);
}
// The types of the date and time parts: one datetime argument.
constexpr Row Part(F id, std::string_view prefix, EvalType ret, R routine, T translation) {
  // The parts that read a time of day (hour, minute, second, microsecond, seconds of a time) chain
  // NoReconcile to this; those that need a calendar date leave the conversion to a datetime on.
  return Row(id, prefix, {Dt}, ret, routine, translation);
}

// A row's position is its lookup index, so rows must stand in the order of FunctionId. Each
// argument count of a SQL function has a row of its own: MID with two arguments is kMidFrom, with
// three kMid. A new function needs its id, a row here at the same position, a place in kNameRows,
// and new totals in the assertions that count types, names and exceptions.
constexpr Row kRows[] = {
    // Trigonometric, exponential, power and root.
    Float1(F::kAbs, "abs", FloatFn::kAbs, Dbl, T::kAbs).Rule(ReturnRule::kFirstArg),
    Float1(F::kAcos, "acos", FloatFn::kAcos, Dbl, T::kAcos),
    Float1(F::kAsin, "asin", FloatFn::kAsin, Dbl, T::kAsin),
    Float1(F::kAtanSingleArg, "atanSingleArg", FloatFn::kAtan, Dbl, T::kAtan),
    Row(F::kAtanDualArg, "atanDualArg", {N, N}, Dbl, R::kNone, T::kAtan).Float2(FloatFn::kAtan2),
    Float1(F::kAtan2SingleArg, "atan2SingleArg", FloatFn::kAtan, Dbl, T::kAtan),
    Row(F::kAtan2DualArg, "atan2DualArg", {N, N}, Dbl, R::kNone, T::kAtan).Float2(FloatFn::kAtan2),
    Float1(F::kCos, "cos", FloatFn::kCos, Dbl, T::kCos),
    Row(F::kCot, "cot", {N}, Dbl, R::kCot, T::kCot),
    Float1(F::kDegrees, "degrees", FloatFn::kDegrees, Dbl, T::kDegrees),
    Float1(F::kExp, "exp", FloatFn::kExp, Dbl, T::kExp),
    Row(F::kPow, "pow", {N, N}, Dbl, R::kPow, T::kPow),
    Float1(F::kRadians, "radians", FloatFn::kRadians, Dbl, T::kRadians),
    Float1(F::kSin, "sin", FloatFn::kSin, Dbl, T::kSin),
    Float1(F::kSqrt, "sqrt", FloatFn::kSqrt, Dbl, T::kSqrt),
    Float1(F::kTan, "tan", FloatFn::kTan, Dbl, T::kTan),
    // Logarithm, rounding, sign, modulo, base conversion and random.
    Log(F::kLn, "ln", {N}, 0),
    Log(F::kLogNatural, "logNatural", {N}, 0),
    Log(F::kLogWithBase, "logWithBase", {N, N}, 0),
    Log(F::kLog10, "log10", {N}, 10),
    Log(F::kLog2, "log2", {N}, 2),
    // CEIL and FLOOR of a double (or of what reads as one, a text) are doubles, as in
    // MySQL; of an integer or a decimal, integers.
    Float1(F::kCeil, "ceil", FloatFn::kCeil, I, T::kCeil).Rule(ReturnRule::kIntegral),
    Float1(F::kFloor, "floor", FloatFn::kFloor, I, T::kFloor).Rule(ReturnRule::kIntegral),
    Row(F::kMod, "mod", {N, N}, P, R::kNone, T::kMod)
        .Float2(FloatFn::kMod)
        .Rule(ReturnRule::kRemainder),
    Row(F::kRoundWithDecimalPlaces, "roundWithDecimalPlaces", {N, I}, P, R::kRound, T::kRound)
        .Rule(ReturnRule::kFirstArg),
    // ROUND gives its operand's type, as MySQL does: a double rounds to a double.
    Row(F::kRoundToZeroDecimalPlaces, "roundToZeroDecimalPlaces", {N}, P, R::kRound, T::kRound)
        .Rule(ReturnRule::kFirstArg),
    Row(F::kSign, "sign", {N}, I, R::kSign, T::kSign),
    Row(F::kTruncate, "truncate", {N, I}, P, R::kTruncate, T::kTruncate)
        .Rule(ReturnRule::kFirstArg),
    // CONV reads the leading digits of any text and wraps a negative to 64 bits, as
    // MySQL does; the database has no unsigned 64-bit arithmetic, so it stays here.
    Row(F::kConv, "conv", {S, I, I}, S, R::kConv, T::kNone),
    Row(F::kRandNoSeed, "randNoSeed", {I}, Dbl, R::kRand, T::kNone)
        .Form(EvalForm::kFullState)
        .Fold(FoldVariant::kNever),
    Row(F::kRandSeeded, "randSeeded", {I, I}, Dbl, R::kRand, T::kNone)
        .Form(EvalForm::kFullState)
        .Fold(FoldVariant::kNever),
    // Character, length, concatenation, search, case and hash.
    Row(F::kAscii, "ascii", {S}, I, R::kAscii, T::kAscii),
    Row(F::kChar, "char", {I}, S, R::kChar, T::kChar).Variadic().Fold(FoldVariant::kChar),
    Row(F::kCharacterLength, "characterLength", {S}, I, R::kCharacterLength, T::kCharacterLength),
    Row(F::kConcat, "concat", {S}, S, R::kConcat, T::kConcat).Variadic(),
    Row(F::kConcatWs, "concatWs", {S, S}, S, R::kConcatWs, T::kConcatWs)
        .Variadic()
        .Fold(FoldVariant::kConcatWs),
    Row(F::kInstr, "instr", {S, S}, I, R::kLocate, T::kInstr).Form(EvalForm::kSwappedLocate),
    Row(F::kLcase, "lcase", {S}, S, R::kLcase, T::kLcase),
    Row(F::kLength, "length", {S}, I, R::kLength, T::kLength),
    Row(F::kLocateFromBeginning, "locateFromBeginning", {S, S}, I, R::kLocate, T::kLocate),
    Row(F::kLocateFromIndex, "locateFromIndex", {S, S, I}, I, R::kLocate, T::kLocate),
    Row(F::kMd5, "md5", {S}, S, R::kMd5, T::kNone),
    Row(F::kReverse, "reverse", {S}, S, R::kReverse, T::kReverse),
    Row(F::kSubstringIndex, "substringIndex", {S, S, I}, S, R::kSubstringIndex, T::kSubstringIndex),
    Row(F::kUcase, "ucase", {S}, S, R::kUcase, T::kUcase),
    // Substring, padding, trimming, replacement and repetition.
    Row(F::kInsert, "insert", {S, I, I, S}, S, R::kInsert, T::kInsert),
    Row(F::kLeft, "left", {S, I}, S, R::kLeft, T::kLeft),
    Row(F::kRight, "right", {S, I}, S, R::kRight, T::kRight),
    Row(F::kMid, "mid", {S, I, I}, S, R::kSubstring, T::kMid),
    // MID(str, pos) is SUBSTRING(str, pos), as MySQL takes it.
    Row(F::kMidFrom, "midFrom", {S, I}, S, R::kSubstring, T::kSubstring),
    Row(F::kSubstringFrom, "substringFrom", {S, I}, S, R::kSubstring, T::kSubstring),
    Row(F::kSubstringFromFor, "substringFromFor", {S, I, I}, S, R::kSubstring, T::kSubstring),
    Row(F::kLpad, "lpad", {S, I, S}, S, R::kPadding, T::kPad).Form(EvalForm::kPad).Param(1),
    Row(F::kRpad, "rpad", {S, I, S}, S, R::kPadding, T::kPad).Form(EvalForm::kPad).Param(0),
    Row(F::kLtrim, "ltrim", {S}, S, R::kLtrim, T::kLtrim),
    Row(F::kRtrim, "rtrim", {S}, S, R::kRtrim, T::kRtrim),
    Row(F::kTrimSpaces, "trimSpaces", {S}, S, R::kTrim, T::kTrim),
    Row(F::kTrimString, "trimString", {S, S, S}, S, R::kTrim, T::kTrim),
    Row(F::kTrimStringFromSide, "trimStringFromSide", {S, S, S, S}, S, R::kTrim, T::kTrim),
    Row(F::kReplace, "replace", {S, S, S}, S, R::kReplace, T::kReplace),
    Row(F::kRepeat, "repeat", {S, I}, S, R::kRepeat, T::kRepeat),
    Row(F::kSpace, "space", {I}, S, R::kSpace, T::kSpace),
    // Date arithmetic and difference.
    Row(F::kDateAdd, "dateAdd", {Dt, N, S}, Dt, R::kDateAdd, T::kDateArithmetic).Param(0),
    Row(F::kDateAddComplex, "dateAddComplex", {Dt, S, S}, Dt, R::kDateAdd,
        T::kDateArithmeticComplex)
        .Param(0),
    Row(F::kDateDiff, "dateDiff", {Da, Da}, I, R::kDateDiff, T::kDateDiff),
    Row(F::kDateSub, "dateSub", {Dt, N, S}, Dt, R::kDateSub, T::kDateArithmetic).Param(1),
    Row(F::kDateSubComplex, "dateSubComplex", {Dt, S, S}, Dt, R::kDateSub,
        T::kDateArithmeticComplex)
        .Param(1),
    Row(F::kStrToDate, "strToDate", {S, S}, P, R::kStrToDate, T::kStrToDate)
        .Rule(ReturnRule::kStrToDate),
    // TIMEDIFF reads TIME texts ('10:00:00') as spans: a conversion of its
    // arguments to datetimes would turn them into NULL first.
    // Its answer is a TIME's text ('-12:00:00'), never a datetime.
    Row(F::kTimeDiff, "timeDiff", {Dt, Dt}, S, R::kTimeDiff, T::kNone).NoReconcile(),
    Row(F::kTimestampAddTime, "timestampAddTime", {Dt, Dt}, Dt, R::kTimestamp, T::kNone)
        .NoReconcile(),
    Row(F::kTimestampAdd, "timestampAdd", {S, N, Dt}, Dt, R::kTimestampAdd, T::kTimestampAdd),
    Row(F::kTimestampDiff, "timestampDiff", {S, Dt, Dt}, I, R::kTimestampDiff, T::kTimestampDiff),
    // Comparison, conversion and control.
    Row(F::kConvert, "convert", {P, S}, P, R::kConvert, T::kConvert).Rule(ReturnRule::kConvert),
    Row(F::kGreatest, "greatest", {P, P}, P, R::kGreatest, T::kGreatest)
        .Variadic()
        .Rule(ReturnRule::kMinMax),
    Row(F::kLeast, "least", {P, P}, P, R::kLeast, T::kLeast).Variadic().Rule(ReturnRule::kMinMax),
    Row(F::kNopushdown, "nopushdown", {P}, P, R::kNone, T::kNone)
        .Rule(ReturnRule::kFirstArg)
        .Form(EvalForm::kFirstValue)
        .Fold(FoldVariant::kNever),
    Row(F::kSleep, "sleep", {Dec}, I, R::kSleep, T::kNone)
        .Form(EvalForm::kFullState)
        .Fold(FoldVariant::kNullOnly),
    // Date and time parts.
    Part(F::kDayName, "dayName", S, R::kDayName, T::kDayName),
    Part(F::kDayOfMonth, "dayOfMonth", I, R::kDayOfMonth, T::kDayOfMonth),
    Part(F::kDayOfWeek, "dayOfWeek", I, R::kDayOfWeek, T::kDayOfWeek),
    Part(F::kDayOfYear, "dayOfYear", I, R::kDayOfYear, T::kDayOfYear),
    Row(F::kExtract, "extract", {S, Dt}, I, R::kExtract, T::kExtract).NoReconcile(),
    Part(F::kHour, "hour", I, R::kHour, T::kHour).NoReconcile(),
    Part(F::kMicrosecond, "microsecond", I, R::kMicrosecond, T::kMicrosecond).NoReconcile(),
    Part(F::kMinute, "minute", I, R::kMinute, T::kMinute).NoReconcile(),
    Part(F::kMonth, "month", I, R::kMonth, T::kMonth),
    Part(F::kMonthName, "monthName", S, R::kMonthName, T::kMonthName),
    Part(F::kQuarter, "quarter", I, R::kQuarter, T::kQuarter),
    Part(F::kSecond, "second", I, R::kSecond, T::kSecond).NoReconcile(),
    Part(F::kWeekday, "weekday", I, R::kWeekday, T::kWeekday),
    Part(F::kYear, "year", I, R::kYear, T::kYear),
    // Date conversion, formatting and week.
    Row(F::kDateFormat, "dateFormat", {Dt, S}, S, R::kDateFormat, T::kDateFormat),
    Row(F::kFromDays, "fromDays", {I}, Da, R::kFromDays, T::kFromDays),
    // FROM_UNIXTIME keeps the fraction of its seconds, so they are any number.
    Row(F::kFromUnixtimeToDatetime, "fromUnixtimeToDatetime", {N}, Dt, R::kFromUnixtime,
        T::kFromUnixtime),
    Row(F::kFromUnixtimeToFormattedDatetime, "fromUnixtimeToFormattedDatetime", {N, S}, S,
        R::kFromUnixtime, T::kFromUnixtime),
    Part(F::kLastDay, "lastDay", Da, R::kLastDay, T::kLastDay),
    Row(F::kMakeDate, "makeDate", {I, I}, Da, R::kMakeDate, T::kMakeDate),
    Part(F::kTimeToSec, "timeToSec", I, R::kTimeToSec, T::kTimeToSec).NoReconcile(),
    Part(F::kToDays, "toDays", I, R::kToDays, T::kToDays),
    Part(F::kToSeconds, "toSeconds", I, R::kToSeconds, T::kToSeconds),
    // A signed BIGINT as MySQL types it, whose values are never below 0: beside a signed
    // integer in a union it stays an integer.
    Row(F::kUnixTimestampZero, "unixTimestampZero", {}, I, R::kUnixTimestamp, T::kUnixTimestamp),
    Part(F::kUnixTimestampFromDatetime, "unixTimestampFromDatetime", I, R::kUnixTimestamp,
         T::kUnixTimestamp),
    Part(F::kWeekWithDefaultMode, "weekWithDefaultMode", I, R::kWeek, T::kWeek),
    // A NULL mode is mode 0, as MySQL reads it.
    Row(F::kWeekWithMode, "weekWithMode", {Dt, I}, I, R::kWeek, T::kWeek)
        .Fold(FoldVariant::kFirstArg),
    Part(F::kYearWeekWithDefaultMode, "yearWeekWithDefaultMode", I, R::kYearWeek, T::kYearWeek),
    Row(F::kYearWeekWithMode, "yearWeekWithMode", {Dt, I}, I, R::kYearWeek, T::kYearWeek)
        .Fold(FoldVariant::kFirstArg),
};

// Strips the Row wrapper, so that the types lie side by side as plain FunctionType values and can
// be handed out as one span.
constexpr std::array<FunctionType, std::size(kRows)> Types() {
  std::array<FunctionType, std::size(kRows)> out{};
  for (size_t i = 0; i < std::size(kRows); ++i) out[i] = kRows[i].t;
  return out;
}
// The table has static storage, so the references and spans given out below stay valid for the
// whole run of the program.
constexpr std::array<FunctionType, std::size(kRows)> kTypes = Types();

// DescribeFunction and CountsSelectOneType index the table by id without searching, which is right
// only while this holds. Two swapped rows fail at the first of them, and a repeated id fails too,
// since it can match just one index.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < kTypes.size(); ++i) {
    if (static_cast<size_t>(kTypes[i].id) != i) return false;
  }
  return true;
}
// The predicate runs during compilation, so it must be usable in a constant expression, as the
// captureless lambdas below are.
template <typename Pred>
constexpr size_t CountTypes(Pred pred) {
  size_t n = 0;
  for (const FunctionType& t : kTypes) n += pred(t) ? 1 : 0;
  return n;
}

// The second half keeps the published count in step with the table; EachTypeOnce sizes its tally
// by that count and indexes it by id.
static_assert(kTypes.size() == 106 && kFunctionTypeCount == 106, "106 function types");
static_assert(InIdOrder(), "the table is in FunctionId order");
// The twelve are ABS, CEIL, FLOOR, MOD, both forms of ROUND, TRUNCATE, STR_TO_DATE, CONVERT,
// GREATEST, LEAST and NOPUSHDOWN. They are also exactly the rows whose return type is P, so a P
// there means the rule must be asked.
static_assert(CountTypes([](const FunctionType& t) { return t.rule != ReturnRule::kConstant; }) ==
                  12,
              "twelve hand-written return-type rules");
// The other 29 are 14 float functions of one argument and 3 of two, 5 logarithms, 3 with the full
// state (both RANDs and SLEEP), 2 paddings, INSTR and NOPUSHDOWN. A row that loses its Form call
// by accident falls back to the default and shifts this total.
static_assert(CountTypes([](const FunctionType& t) {
                return t.form == EvalForm::kKindCollation;
              }) == 77,
              "77 types call their routine with the value kind and the collation");
// TIMEDIFF, the two-argument TIMESTAMP, EXTRACT, HOUR, MICROSECOND, MINUTE, SECOND and
// TIME_TO_SEC.
static_assert(CountTypes([](const FunctionType& t) { return !t.reconciles; }) == 8,
              "eight types never reconcile");
// CONV, both RANDs, MD5, TIMEDIFF, the two-argument TIMESTAMP, NOPUSHDOWN and SLEEP.
static_assert(CountTypes([](const FunctionType& t) {
                return t.translation == TranslationId::kNone;
              }) == 8,
              "eight types never translate");

// Both spellings lead to the same list of types, so an alias can never differ from its main name
// in the arguments it takes. The list is appended as in Row's constructor, and one too long for
// the array fails to compile in the same way.
constexpr FunctionNameRow Names(std::string_view a, std::string_view b,
                                std::initializer_list<F> types) {
  FunctionNameRow row{{a, b}, {}, 0};
  for (F t : types) row.types[row.type_count++] = t;
  return row;
}
// Leaves the second spelling empty, which is how CountNames tells a row of one name from a row of
// two.
constexpr FunctionNameRow Name(std::string_view a, std::initializer_list<F> types) {
  return Names(a, {}, types);
}

// Types stand here by id, so this table need not follow the order of kRows. Nor does the order
// inside a row matter, since the argument count selects the type: ROUND lists its two-argument
// type first, MID its shorter one.
constexpr FunctionNameRow kNameRows[] = {
    Name("abs", {F::kAbs}),
    Name("acos", {F::kAcos}),
    Names("adddate", "date_add", {F::kDateAdd}),
    Name("ascii", {F::kAscii}),
    Name("asin", {F::kAsin}),
    Name("atan", {F::kAtanSingleArg, F::kAtanDualArg}),
    Name("atan2", {F::kAtan2SingleArg, F::kAtan2DualArg}),
    Names("cast", "convert", {F::kConvert}),
    Names("ceil", "ceiling", {F::kCeil}),
    Name("char", {F::kChar}),
    Names("char_length", "character_length", {F::kCharacterLength}),
    Name("concat", {F::kConcat}),
    Name("concat_ws", {F::kConcatWs}),
    Name("conv", {F::kConv}),
    Name("cos", {F::kCos}),
    Name("cot", {F::kCot}),
    Name("date_add_complex", {F::kDateAddComplex}),
    Name("date_format", {F::kDateFormat}),
    Names("date_sub", "subdate", {F::kDateSub}),
    Name("date_sub_complex", {F::kDateSubComplex}),
    Name("datediff", {F::kDateDiff}),
    Names("day", "dayofmonth", {F::kDayOfMonth}),
    Name("dayname", {F::kDayName}),
    Name("dayofweek", {F::kDayOfWeek}),
    Name("dayofyear", {F::kDayOfYear}),
    Name("degrees", {F::kDegrees}),
    Name("exp", {F::kExp}),
    Name("extract", {F::kExtract}),
    Name("floor", {F::kFloor}),
    Name("from_days", {F::kFromDays}),
    Name("from_unixtime", {F::kFromUnixtimeToDatetime, F::kFromUnixtimeToFormattedDatetime}),
    Name("greatest", {F::kGreatest}),
    Name("hour", {F::kHour}),
    Name("insert", {F::kInsert}),
    Name("instr", {F::kInstr}),
    Name("last_day", {F::kLastDay}),
    Names("lcase", "lower", {F::kLcase}),
    Name("least", {F::kLeast}),
    Name("left", {F::kLeft}),
    Name("length", {F::kLength}),
    Name("ln", {F::kLn}),
    Name("locate", {F::kLocateFromBeginning, F::kLocateFromIndex}),
    Name("log", {F::kLogNatural, F::kLogWithBase}),
    Name("log10", {F::kLog10}),
    Name("log2", {F::kLog2}),
    Name("lpad", {F::kLpad}),
    Name("ltrim", {F::kLtrim}),
    Name("makedate", {F::kMakeDate}),
    Name("md5", {F::kMd5}),
    Name("microsecond", {F::kMicrosecond}),
    Name("mid", {F::kMidFrom, F::kMid}),
    Name("minute", {F::kMinute}),
    Name("mod", {F::kMod}),
    Name("month", {F::kMonth}),
    Name("monthname", {F::kMonthName}),
    Name("nopushdown", {F::kNopushdown}),
    Names("pow", "power", {F::kPow}),
    Name("quarter", {F::kQuarter}),
    Name("radians", {F::kRadians}),
    Name("rand", {F::kRandNoSeed, F::kRandSeeded}),
    Name("repeat", {F::kRepeat}),
    Name("replace", {F::kReplace}),
    Name("reverse", {F::kReverse}),
    Name("right", {F::kRight}),
    Name("round", {F::kRoundWithDecimalPlaces, F::kRoundToZeroDecimalPlaces}),
    Name("rpad", {F::kRpad}),
    Name("rtrim", {F::kRtrim}),
    Name("second", {F::kSecond}),
    Name("sign", {F::kSign}),
    Name("sin", {F::kSin}),
    Name("sleep", {F::kSleep}),
    Name("space", {F::kSpace}),
    Name("sqrt", {F::kSqrt}),
    Name("str_to_date", {F::kStrToDate}),
    Names("substr", "substring", {F::kSubstringFrom, F::kSubstringFromFor}),
    Name("substring_index", {F::kSubstringIndex}),
    Name("tan", {F::kTan}),
    Name("time_to_sec", {F::kTimeToSec}),
    Name("timediff", {F::kTimeDiff}),
    Name("timestamp", {F::kTimestampAddTime}),
    Name("timestampadd", {F::kTimestampAdd}),
    Name("timestampdiff", {F::kTimestampDiff}),
    Name("to_days", {F::kToDays}),
    Name("to_seconds", {F::kToSeconds}),
    Name("trim", {F::kTrimSpaces, F::kTrimString, F::kTrimStringFromSide}),
    Name("truncate", {F::kTruncate}),
    Names("ucase", "upper", {F::kUcase}),
    Name("unix_timestamp", {F::kUnixTimestampZero, F::kUnixTimestampFromDatetime}),
    Name("week", {F::kWeekWithDefaultMode, F::kWeekWithMode}),
    Name("weekday", {F::kWeekday}),
    Name("year", {F::kYear}),
    Name("yearweek", {F::kYearWeekWithDefaultMode, F::kYearWeekWithMode}),
};

// None of these has a row in kNameRows, and so none has a FunctionType. Moving a name from one
// list to the other changes the totals asserted for both.
constexpr std::string_view kReplacedNames[] = {
    "coalesce",
    "connection_id",
    "curdate",
    "current_date",
    "current_time",
    "current_timestamp",
    "current_user",
    "curtime",
    "database",
    "date",
    "elt",
    "field",
    "if",
    "ifnull",
    "interval",
    "now",
    "nullif",
    "pi",
    "schema",
    "session_user",
    "system_user",
    "user",
    "utc_date",
    "utc_time",
    "utc_timestamp",
    "version",
};

// The 92 rows give 102 names, because ten of them, such as CEIL with CEILING, carry a second
// spelling.
constexpr size_t CountNames() {
  size_t n = 0;
  for (const FunctionNameRow& r : kNameRows) n += r.names[1].empty() ? 1 : 2;
  return n;
}
// Every type is reached by exactly one row and position.
constexpr bool EachTypeOnce() {
  // A tally per type, indexed by id. An id beyond the table would index past its end and so fail
  // to compile.
  std::array<int, kFunctionTypeCount> seen{};
  for (const FunctionNameRow& r : kNameRows) {
    for (size_t i = 0; i < r.type_count; ++i) ++seen[static_cast<size_t>(r.types[i])];
  }
  // A 0 is a type no SQL name can reach, as when a row is added to kRows alone; a 2 is a type
  // listed under two rows or twice in one.
  for (int s : seen) {
    if (s != 1) return false;
  }
  return true;
}
// The types of one name are told apart by their argument count alone.
constexpr bool CountsSelectOneType() {
  for (const FunctionNameRow& r : kNameRows) {
    for (size_t i = 0; i < r.type_count; ++i) {
      const FunctionType& a = kTypes[static_cast<size_t>(r.types[i])];
      // A variadic type takes further arguments beyond those it lists, so beside another type of
      // the same name the count would no longer settle the choice. CONCAT passes because it is
      // alone in its row.
      if (r.type_count > 1 && a.variadic) return false;
      for (size_t j = i + 1; j < r.type_count; ++j) {
        // Compares each pair once. TRIM passes with counts 1, 3 and 4, and UNIX_TIMESTAMP with 0
        // and 1; a second two-argument type under LOCATE, which has 2 and 3, would fail the build.
        if (a.expected_count == kTypes[static_cast<size_t>(r.types[j])].expected_count) {
          return false;
        }
      }
    }
  }
  return true;
}

// These totals are written out by hand so that a row dropped or added by mistake is noticed; a
// deliberate change updates them along with the tables.
static_assert(std::size(kNameRows) == 92, "92 rows of function names");
static_assert(CountNames() == 102, "102 function names");
static_assert(std::size(kReplacedNames) == 26, "26 names replaced before the factory");
static_assert(EachTypeOnce(), "each type belongs to one name row");
static_assert(CountsSelectOneType(), "a name and an argument count select one type");

}  // namespace

// A plain index into kTypes, with no search. The check guards against an id cast from a number
// outside the enumeration: a negative one turns into a very large size_t and is caught by the same
// comparison. The result refers to the static table and is never a copy.
const FunctionType& DescribeFunction(FunctionId id) {
  const auto i = static_cast<size_t>(id);
  if (i >= kTypes.size()) throw InternalFault("function type out of range");
  return kTypes[i];
}
// Covers the table in FunctionId order, so an element's position in the span is its id.
std::span<const FunctionType> AllFunctionTypes() { return kTypes; }
// A row here may carry an empty second name, which a caller that registers or looks up names has
// to skip.
std::span<const FunctionNameRow> FunctionNameRows() { return kNameRows; }
// Lets a caller recognize names that are known SQL functions although AllFunctionTypes has nothing
// for them.
std::span<const std::string_view> ReplacedFunctionNames() { return kReplacedNames; }

}  // namespace dravo::evaluator
