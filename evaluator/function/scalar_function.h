// The scalar function node: one class for every SQL scalar function call, its
// behaviour steered by the type's descriptor (function_types.h); the factory that
// picks the type by name and argument count; and the slots the evaluation routines
// and the translation routines are installed in.
//
// A node belongs to one statement. Evaluate is const and changes nothing, so stage
// threads may evaluate one node at once; FoldConstants and reconcile build new nodes;
// only ReplaceChild writes a node, on the statement's task.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/expr.h"
#include "evaluator/function/function_types.h"
#include "evaluator/results/column.h"
#include "internal/mathutil/decimal.h"

namespace dravo::collation {
class Collation;
}  // namespace dravo::collation

namespace dravo::evaluator {

class SQLScalarFunctionExpr;

// True iff the datetimes of e have no fractional digits, as memory marks them
// (NewSQLWholeSecondsTimestamp): a literal written without one, CONVERT to DATETIME,
// a date made a datetime, STR_TO_DATE without %f, FROM_UNIXTIME of an integer, such a
// datetime moved by whole seconds or more, a CASE, GREATEST, LEAST, MIN or MAX of such, and
// a column of such (ColumnType::WholeSeconds).
bool IsWholeSecondsDatetime(ExprShape e);
// Whether a date step's unit is of whole days or more (YEAR to DAY, YEAR_MONTH).
bool IsDaysOrMoreUnit(std::string_view unit);
// Whether fn steps a DATE by whole days or more (DATE_ADD(d, INTERVAL 1 MONTH),
// TIMESTAMPADD(DAY, 1, d)), which gives a DATE.
bool IsDateStepOfDate(const SQLScalarFunctionExpr& fn);
// Whether fn steps a text or a number (DATE_ADD('2024-01-01', INTERVAL 1 DAY)), which
// gives the text of a date or of a datetime.
bool IsTextDateStep(const SQLScalarFunctionExpr& fn);
// True iff e gives MySQL's TIME texts (NewSQLTimeText): a TIME literal, CAST(x AS
// TIME), TIMEDIFF, and a CASE, GREATEST or LEAST of such. The database holds them as
// plain texts, so what reads one as a number or compares it stays in memory.
bool IsTimeValued(ExprShape e);
// The fractional digits MySQL's TIME type of e has (TIME(n)), or -1 when e is no TIME
// or its type does not tell them: a TIME literal has the digits written, CAST to TIME
// none, TIMEDIFF the most of its operands' (a datetime's, a constant text's as
// written or six when it reads as no TIME, any other text's six), a CASE, GREATEST or
// LEAST the most of its TIMEs', a column its type's (ColumnType::TimeDigits).
int32_t TimeFractionDigits(ExprShape e);
// The reader that tells whether a text reads as a TIME as TIMEDIFF reads its operands
// ('abc' does, from zero; a blank or '10:70:00' does not), which the date and time
// functions install at start-up; without it every text reads as one.
using TimeOperandReader = bool (*)(std::string_view);
void SetTimeOperandReader(TimeOperandReader reader);
// The type MySQL gives the column of expression e: its evaluation type, with what the
// type fixes of the values' form (a decimal's shape, a double's decimals, whole
// seconds, a TIME's digits, FLOAT, binary strings). `given` is the type the column had
// before e was reconciled, or nullptr: its document type stays, and so do the shape
// and decimals it fixed, which folding may have made e's value no longer tell.
ColumnType ComputedColumnType(ExprShape e, const ColumnType* given = nullptr);
// True iff e's times carry a fraction of seconds, as far as its form tells: a text or
// datetime literal written with one, a datetime that is not whole seconds.
bool HasFractionalSeconds(ExprShape e);
// The fractional digits MySQL's type gives the datetimes of e, 0 when they are whole
// seconds (IsWholeSecondsDatetime): FROM_UNIXTIME of a decimal its places (at most 6),
// of any other number 6, STR_TO_DATE with %f 6, a text literal the digits it is written
// with, those a DATETIME(n) fixes (FixedDatetimeDigits), a CASE, GREATEST or LEAST the
// most of its choices, any other datetime the milliseconds (3) a datetime holds here.
int32_t DatetimeFractionDigits(ExprShape e);
// The fractional digits of e's DATETIME(n) type where literals written with them fix
// them (TIMESTAMP '2024-01-01 00:00:00.5' is a DATETIME(1)): a literal's, a column's
// (ColumnType::DatetimeDigits), MIN's and MAX's of such, such a datetime's moved by
// whole seconds or more, and the most of a CASE's, GREATEST's or LEAST's where every
// choice is such or whole seconds. -1 otherwise: the
// values show their own digits (a stored datetime its milliseconds).
int32_t FixedDatetimeDigits(ExprShape e);
// The places of UNIX_TIMESTAMP of e: its digits, and all six for a text that reads as no
// datetime.
int32_t UnixTimestampDigits(ExprShape e);
// True iff e is a cast to BINARY.
bool IsBinaryCast(const SQLExpr& e);
// True iff e is a binary string: a cast to BINARY, or a text that a function which keeps
// its text arguments' character set (concatenation, cuts, padding, case, replacement) or
// a choice (CASE, GREATEST, LEAST) builds from one. A binary string compares with any
// text byte by byte, whatever their collations, and has no letter case to change.
bool IsBinaryString(ExprShape e);
// True iff e's texts may be longer than any VARCHAR: REPEAT, SPACE, LPAD or RPAD by a
// count the row tells, or a text built from one. MySQL types such a result LONGTEXT.
bool IsLongText(ExprShape e);
// True iff every value of e is a NULL as written: a NULL, a CASE of such NULLs only
// (OnlyNullResults), or a GREATEST or LEAST of them. Such an operand takes no part in
// the type of a choice or union it stands in, as a NULL as written takes none.
bool OnlyNullValues(ExprShape e);
// The most bytes a character of e's text takes: 1 in a binary string, 4 in utf8mb4.
uint64_t MaxCharBytes(const SQLExpr& e);
class SQLScalarFunctionExpr;
// Whether a search (LOCATE, INSTR) has a binary string among its texts: both are then
// bytes, compared and counted as such.
bool SearchesBytes(const SQLScalarFunctionExpr& fn);
Result<std::shared_ptr<SQLScalarFunctionExpr>> NewSQLScalarFunctionExpr(std::string_view name,
                                                                        std::vector<ExprPtr> exprs);

class SQLScalarFunctionExpr final : public SQLExpr {
  struct Passkey {};
  friend Result<std::shared_ptr<SQLScalarFunctionExpr>> NewSQLScalarFunctionExpr(
      std::string_view name, std::vector<ExprPtr> exprs);

 public:
  static constexpr ExprKind kKind = ExprKind::kScalarFunction;
  // Made by NewSQLScalarFunctionExpr only.
  SQLScalarFunctionExpr(Passkey, std::string invoked_as, const FunctionType& type,
                        std::vector<ExprPtr> args);

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  // "SQLScalarFunctionExpr(<invoked name>)".
  std::string ExprName() const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  // "<invoked name>(<arg>,<arg>)".
  void AppendString(std::string& out) const override;
  Translation ToAggregationLanguage(PushdownTranslator* t) const override;
  Translation ToAggregationPredicate(PushdownTranslator* t) const override;
  // The node over arguments converted to the expected types; the node itself when no
  // argument changes and for the types that never convert their arguments.
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
  // "*evaluator.absFunc".
  std::string TypeName() const override;
  // A date step's date folded to a NULL literal keeps the type it had.
  void ReplaceChild(int64_t i, NodePtr n) override;
  // The type of the date at argument `i` of a date step, the one it had before it
  // folded to a NULL.
  ::dravo::types::EvalType DateOperandType(size_t i) const;

  const FunctionType& type() const { return *type_; }
  FunctionId id() const { return type_->id; }
  // The name the call used (an alias keeps its own).
  const std::string& invokedName() const { return invoked_as_; }
  // The type each argument should have: the expected type of its position, the last
  // expected type past the end of the list.
  std::vector<::dravo::types::EvalType> argTypes() const;
  // OK when the argument count fits the expected types, else "expected %d arguments,
  // but found %d" ("expected at least ..." for a variadic type).
  Status validateArgCount() const;
  // Marks the scalar function nodes; does nothing.
  void iSQLScalarFunctionExpr() const {}

  // The collation the call searches its texts in instead of its stage's (LOCATE and
  // INSTR of texts made only of constants search in the connection's); nullptr: the
  // stage's. Only a binary one lets the search go to the database, which searches by
  // code points.
  const collation::Collation* textCollation() const { return text_collation_; }
  // The same call over the same arguments, searching in `c`.
  std::shared_ptr<SQLScalarFunctionExpr> WithTextCollation(const collation::Collation* c) const;

  // The hand-written folds: the literal that replaces the call, or nullptr when the
  // call stays. They never fail.
  ExprPtr charFoldConstants(const OptimizerConfig& cfg) const;
  ExprPtr concatWsFoldConstants(const OptimizerConfig& cfg) const;

 protected:
  std::string ReplaceChildName() const override { return "baseScalarFunctionExpr"; }

 private:
  // What the call is over a binary string: UPPER and LOWER give it unchanged (its bytes
  // have no letters) and CHAR_LENGTH counts its bytes, as LENGTH does; nullptr for any
  // other call or argument.
  Result<ExprPtr> BinaryStringForm() const;
  // Whether an argument is a hexadecimal or bit literal.
  bool HasBinaryLiteralArg() const;
  // The literal folded from all-literal arguments, the node itself when an argument is
  // not a literal or the routine is not installed; the routine's error otherwise.
  Result<ExprPtr> FoldTemplate(const OptimizerConfig& cfg);
  // The values of the arguments when all are literals.
  bool LiteralValues(std::vector<values::SQLValue>& out) const;
  // The routine over values, in the type's call form, with the given collation.
  Result<values::SQLValue> Call(values::SQLValueKind kind, uint64_t max_text_bytes,
                                const collation::Collation* coll,
                                std::span<const values::SQLValue> values) const;
  // The routine's value as a literal, or nullptr when it fails or is not installed.
  ExprPtr FoldByRoutine(const OptimizerConfig& cfg, std::span<const values::SQLValue> values) const;

  std::string invoked_as_;
  const FunctionType* type_;
  // The type of GREATEST and LEAST, whose operands' type rules ask the types below
  // them again (nested calls would cost two to the power of their depth).
  TreeFact min_max_type_;
  const collation::Collation* text_collation_ = nullptr;
  // A date step's type (it reads its date's): kept while the tree stays, so that the
  // passes that ask every level of a chain of steps for its type take linear time.
  TreeFact date_step_type_;
  // The type of the date folded to a NULL literal; EvalNull: none folded.
  ::dravo::types::EvalType folded_date_type_ = ::dravo::types::EvalNull;
};

// Builds the node of the type that `name` and the argument count select. Errors:
// "scalar function '%s' is not supported" for a name outside the table (matched
// exactly, so upper case is outside), "provided arguments do not match any
// invocations for '%s' scalar function" when no type of the name takes the count. A
// name that earlier passes replace ("now", "if", ...) is a programming fault.
Result<std::shared_ptr<SQLScalarFunctionExpr>> NewSQLScalarFunctionExpr(std::string_view name,
                                                                        std::vector<ExprPtr> exprs);

// The argument-count check of a type: "expected %d arguments, but found %d", or
// "expected at least %d arguments, but found %d" for a variadic type.
Status ValidateFunctionArgCount(const FunctionType& type, size_t n);

// True for an expression node whose value may change between two evaluations over
// the same rows: a variable, an assignment, BENCHMARK, or a function with state of its
// own (RAND, SLEEP). Only the node itself is looked at.
bool IsStatefulExpr(const SQLExpr& e);
// True when the tree under root gives the same value each time it is evaluated over
// one row: nothing stateful, no subquery and no aggregate in it. With `constant`, it
// reads no column either (nor a database filter, nor a bound value bound outside root:
// a let of root binds a value the walk tests as the let's operand), so it has one value
// for the whole statement. Iterative, so a deep tree costs no stack.
bool IsStableExpr(const SQLExpr& root, bool constant = false);

// One call of an evaluation routine: the values of the arguments in call order (for
// INSTR already swapped into LOCATE's order), the value kind of the result, and what
// the type's call form passes besides (the descriptor holds the float function, its
// result type and the base or flag).
struct RoutineCall {
  const SQLScalarFunctionExpr& fn;
  values::SQLValueKind kind;
  // The forms with a collation; nullptr for the others.
  const collation::Collation* collation;
  std::span<const values::SQLValue> values;
  // The session's max_allowed_packet: no text result is longer; 0 when the caller has
  // no session (the process-wide bound alone applies).
  uint64_t maxTextBytes = 0;
  // The full-state form only (RAND, SLEEP); nullptr otherwise.
  const Context* ctx = nullptr;
  const ExecutionConfig* cfg = nullptr;
  const ExecutionState* st = nullptr;
};
using EvaluationRoutine = Result<values::SQLValue> (*)(const RoutineCall& call);

// An argument a routine reads as a 64-bit integer (a position, length, count or mode).
// Reconciliation makes such arguments integers, but an operand typed as an integer may
// still give doubles (a % b does), so a double or decimal reads as its integer
// conversion; any other value is a fault of the caller.
int64_t IntegerArg(const values::SQLValue& v);
// Installs the routine of a slot; the routine modules call it at start-up, before any
// statement runs. Until a slot is filled its types refuse to evaluate.
void SetEvaluationRoutine(RoutineId id, EvaluationRoutine routine);
EvaluationRoutine GetEvaluationRoutine(RoutineId id);

// A translation routine: the node (its arguments are its children), the translator
// and the type's fixed extra argument (the logarithm base, the left flag of padding,
// the subtract flag of date arithmetic).
using TranslationRoutine = Translation (*)(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int param);
void SetTranslationRoutine(TranslationId id, TranslationRoutine routine);

// What a CAST or CONVERT target makes of a value besides converting it to `type`.
enum class ConvertForm : uint8_t {
  kPlain,
  kTime,    // TIME: the text of the value's time of day, or of its span ('04:38:59')
  kBinary,  // BINARY: the value's text as bytes
  kSingle,  // FLOAT: the double rounded to single precision (values::NewSQLSingleFloat)
};
// The target type a CAST or CONVERT names, and whether in-memory conversion to it is
// supported. A DECIMAL target also has its precision and scale: "decimal" alone is
// DECIMAL(10, 0) and "decimal(p)" DECIMAL(p, 0), as in MySQL; a precision of 0 reads
// as 10. CHAR(n) keeps the first n characters of the text, BINARY(n) its first n
// bytes, padded to n with zero bytes. REQUIRES: a literal holding a word the grammar
// gives.
struct ConvertTarget {
  types::EvalType type;
  bool supported;
  int64_t precision = 0;  // DECIMAL only
  int64_t scale = 0;      // DECIMAL only
  ConvertForm form = ConvertForm::kPlain;
  int64_t length = -1;  // CHAR(n) and BINARY(n); -1: no length
};
// The largest precision and scale a DECIMAL target may have.
inline constexpr int64_t kMaxDecimalPrecision = 65;
inline constexpr int64_t kMaxDecimalScale = 30;
ConvertTarget evalTypeFromSQLTypeValue(const values::SQLValue& v);
// The largest value of the DECIMAL target t: precision nines, scale of them after
// the point.
Result<mathutil::Decimal> LargestDecimal(const ConvertTarget& t);
// x as the DECIMAL target t holds it, as MySQL's CAST gives it: rounded half away
// from zero to the scale, then held within the largest value on either side.
Result<mathutil::Decimal> FitDecimal(const mathutil::Decimal& x, const ConvertTarget& t);
ConvertTarget evalTypeFromSQLTypeExpr(const SQLExpr& e);

}  // namespace dravo::evaluator
