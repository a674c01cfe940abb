#include "evaluator/expr/aggregate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>

#include "collation/collation.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/equality_keys.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/values/compare.h"
#include "evaluator/values/sort_key.h"
#include "internal/memdebug/allocation.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

using mathutil::Decimal;
using types::EvalType;
using values::SQLValue;

namespace {

struct AggName {
  std::string_view name;
  AggFunction fn;
  std::string_view type_name;
};
constexpr AggName kAggNames[] = {
    {"count", AggFunction::kCount, "SQLCountFunctionExpr"},
    {"min", AggFunction::kMin, "SQLMinFunctionExpr"},
    {"max", AggFunction::kMax, "SQLMaxFunctionExpr"},
    {"sum", AggFunction::kSum, "SQLSumFunctionExpr"},
    {"avg", AggFunction::kAvg, "SQLAvgFunctionExpr"},
    {"std", AggFunction::kStdDev, "SQLStdDevFunctionExpr"},
    {"stddev", AggFunction::kStdDev, "SQLStdDevFunctionExpr"},
    {"stddev_pop", AggFunction::kStdDev, "SQLStdDevFunctionExpr"},
    {"stddev_samp", AggFunction::kStdDevSample, "SQLStdDevSampleFunctionExpr"},
    {"group_concat", AggFunction::kGroupConcat, "SQLGroupConcatFunctionExpr"},
};

std::string_view TypeNameOf(AggFunction fn) {
  for (const AggName& n : kAggNames) {
    if (n.fn == fn) return n.type_name;
  }
  return "SQLAggFunctionExpr";
}

// MySQL's type of a sum: a decimal of the integers, booleans, dates and decimals it
// adds (so exact past a double's 2^53), a double of doubles and of texts read as
// numbers.
types::EvalType SumEvalType(types::EvalType arg) {
  switch (ArithmeticOperandType(arg)) {
    case types::EvalDouble:
      return types::EvalDouble;
    default:
      return types::EvalDecimal128;
  }
}

bool IsArithmetic(AggFunction fn) {
  return fn == AggFunction::kSum || fn == AggFunction::kAvg || fn == AggFunction::kStdDev ||
         fn == AggFunction::kStdDevSample;
}

// The decimal form of a value the deviation passes read again.
Result<Decimal> DecimalOf(const SQLValue& v) {
  if (v.EvalType() == types::EvalDecimal128) return values::Decimal(v);
  return Decimal::FromDouble(values::Float64(v));
}

// The population (divisor count) or sample (count - 1) standard deviation.
Result<SQLValue> Deviation(values::SQLValueKind k, const NumericAccumulator& acc,
                           const std::vector<SQLValue>& data, bool sample) {
  const double count = static_cast<double>(data.size());
  if (count == 0) return values::NewSQLNull(k);
  const double divisor = sample ? count - 1 : count;
  if (acc.is_decimal()) {
    const int32_t places = DecimalDivisionPrecision();
    DRAVO_ASSIGN_OR_RETURN(Decimal total, acc.DecimalSum());
    const Decimal n = Decimal::FromUint64(data.size());
    DRAVO_ASSIGN_OR_RETURN(Decimal mean, total.Div(n, places));
    Decimal squares;
    for (const SQLValue& v : data) {
      DRAVO_ASSIGN_OR_RETURN(Decimal d, DecimalOf(v));
      DRAVO_ASSIGN_OR_RETURN(d, d.Sub(mean));
      DRAVO_ASSIGN_OR_RETURN(d, d.Mul(d));
      DRAVO_ASSIGN_OR_RETURN(squares, squares.Add(d));
    }
    if (divisor == 0) return values::NewSQLNull(k);
    DRAVO_ASSIGN_OR_RETURN(
        Decimal variance, squares.Div(Decimal::FromUint64(data.size() - (sample ? 1 : 0)), places));
    return values::NewSQLFloat(k, std::sqrt(variance.ToDouble()));
  }
  // Two passes: the deviations from the mean of the compensated sum, less the square of
  // their sum over the count, which takes back what the mean's rounding adds. A running
  // recurrence (MySQL's) loses digits where the values are large beside their spread
  // (order numbers of eleven digits over 1.25: the sixth digit, and another in another
  // row order); this keeps them whatever the order. Equal values deviate by exactly 0,
  // though the mean of their sum need not be any of them.
  const double mean = acc.DoubleSum() / count;
  const double first = values::Float64(data.front());
  double squares = 0, deviations = 0;
  bool equal = true;
  for (const SQLValue& v : data) {
    const double x = values::Float64(v);
    equal = equal && x == first;
    const double d = x - mean;
    squares += d * d;
    deviations += d;
  }
  if (divisor == 0) return values::NewSQLNull(k);
  if (equal) return values::NewSQLFloat(k, 0);
  // Squares past the double range: the infinity, which the caller refuses.
  if (std::isinf(squares)) return values::NewSQLFloat(k, squares);
  // Divided first, as the square of the deviations' sum may pass the range where its
  // share does not.
  squares = std::max(0.0, squares - deviations / count * deviations);
  return values::NewSQLFloat(k, std::sqrt(squares / divisor));
}

// The DISTINCT set of one evaluation: each value's equality key behind its class and
// family, in the one table of byte keys.
class DistinctSet {
 public:
  // True when v was not seen before (and is now). Values are the same when the
  // comparison finds them equal and they are of one class and family: numbers of any
  // type by value, texts under the collation. A double that is not a number equals
  // nothing.
  bool Insert(const SQLValue& v, const collation::Collation& c) {
    scratch_.clear();
    if (!AppendKey(v, c)) return true;
    return InsertText(scratch_);
  }
  // The same for a tuple: new when some member differs. Each member's key goes behind
  // its length, so that no two tuples write one key.
  bool InsertTuple(std::span<const SQLValue> tuple, const collation::Collation& c) {
    scratch_.clear();
    for (const SQLValue& v : tuple) {
      const size_t at = scratch_.size();
      scratch_.append(sizeof(uint32_t), '\0');
      if (!AppendKey(v, c)) return true;
      const auto length = static_cast<uint32_t>(scratch_.size() - at - sizeof(uint32_t));
      std::memcpy(scratch_.data() + at, &length, sizeof length);
    }
    return InsertText(scratch_);
  }
  // The same for a text by its bytes.
  bool InsertText(std::string_view key) { return keys_.Insert(key).fresh; }
  // The blocks of the table, of the longer keys and of the key being made.
  uint64_t Bytes() const { return keys_.Bytes() + memdebug::HeapBytes(scratch_); }

 private:
  // Appends v's key to scratch_; false for a value equal to nothing.
  bool AppendKey(const SQLValue& v, const collation::Collation& c) {
    scratch_ += static_cast<char>(values::ClassOf(v));
    scratch_ += static_cast<char>(v.Kind());
    if (v.IsNull()) return true;
    if (v.Type() == values::ValueType::kFloat && std::isnan(v.FloatVal())) return false;
    values::AppendEqualityKey(&scratch_, v, c, buffer_);
    return true;
  }

  ByteKeySet keys_;
  std::string scratch_;
  collation::KeyBuffer buffer_;
};

// The longest prefix of at most limit bytes that does not end inside a UTF-8
// character: clients reject a cut character.
size_t WholeCharacterCut(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

Status NumericAccumulator::Add(const SQLValue& v) {
  if (is_decimal_ || v.EvalType() == types::EvalDecimal128) return AddDecimal(v);
  const double d = values::Float64(v);
  constexpr double kMax = std::numeric_limits<double>::max();
  const double current = float_sum_ + correction_;
  // Both directions: a sum falling below the most negative double would otherwise
  // turn the compensation into NaN and the result into a non-number.
  if (current > kMax - d || current < -kMax - d) return AddDecimal(v);
  const double s1 = d + correction_;
  const double z = s1 - d;
  const double t1 = correction_ - z;
  const double s = float_sum_ + s1;
  const double a_prime = s - s1;
  const double b_prime = s - a_prime;
  const double delta_a = float_sum_ - a_prime;
  const double delta_b = s1 - b_prime;
  const double t2 = delta_a + delta_b;
  float_sum_ = s;
  correction_ = t2 + t1;
  return Status::OK();
}

Result<Decimal> NumericAccumulator::DecimalSum() const {
  DRAVO_ASSIGN_OR_RETURN(Decimal rest, Decimal::FromDouble(DoubleSum()));
  return sum_.Add(rest);
}

Status NumericAccumulator::AddDecimal(const SQLValue& v) {
  Decimal d;
  if (v.EvalType() == types::EvalDecimal128) {
    d = values::Decimal(v);
  } else {
    DRAVO_ASSIGN_OR_RETURN(d, Decimal::FromDouble(values::Float64(v)));
  }
  DRAVO_ASSIGN_OR_RETURN(sum_, sum_.Add(d));
  is_decimal_ = true;
  return Status::OK();
}

Status NumericAccumulator::AddExact(const SQLValue& v) {
  switch (v.Type()) {
    case values::ValueType::kInt64:
    case values::ValueType::kBool:
      int_sum_ += values::Int64(v);
      break;
    case values::ValueType::kUint64:
      int_sum_ += v.Uint64Val();
      break;
    default:
      return AddDecimal(v);
  }
  // Each term is below 2^64 in magnitude: 2^62 of them stay within a small decimal's
  // 38 digits.
  if (++int_terms_ == uint64_t{1} << 62) FlushIntegers();
  return Status::OK();
}

void NumericAccumulator::FlushIntegers() {
  sum_ = ExactSum();
  int_sum_ = 0;
  int_terms_ = 0;
}

Decimal NumericAccumulator::ExactSum() const {
  if (int_terms_ == 0) return sum_;
  Result<Decimal> total = sum_.Add(Decimal::FromSmall(int_sum_, 0));
  // A sum of integers stays far within the decimals' bounds.
  if (!total.ok()) throw InternalFault("integer sum outside the decimal bounds");
  return *std::move(total);
}

// What only some forms keep: the DISTINCT set, the deviations' values, GROUP_CONCAT's
// text and entry buffer.
struct AggregateState::Kept {
  // An entry of an ordered GROUP_CONCAT with its ORDER BY keys.
  struct Ordered {
    std::string text;
    std::vector<SQLValue> keys;
  };
  DistinctSet seen;
  std::vector<SQLValue> data;
  uint64_t dataBytes = 0;  // what data's values hold beyond their records
  std::string text;
  std::string entry;
  bool wrote = false;            // an entry is in text (the separator goes before the next)
  bool wroteEmpty = false;       // an empty entry is in text: the result is not NULL
  std::vector<Ordered> ordered;  // an ordered GROUP_CONCAT's entries, sorted at the end
  uint64_t orderedBytes = 0;     // what the entries hold beyond their records
  const collation::Collation* collation = nullptr;  // the keys' texts compare under it

  // Everything this holds: its own block, the set, and the blocks of what it keeps.
  uint64_t Bytes() const {
    return memdebug::BlockBytes(sizeof(Kept)) + seen.Bytes() + memdebug::HeapBytes(data) +
           dataBytes + memdebug::HeapBytes(text) + memdebug::HeapBytes(entry) +
           memdebug::HeapBytes(ordered) + orderedBytes;
  }
};

AggregateState::AggregateState() = default;
AggregateState::~AggregateState() = default;
AggregateState::AggregateState(AggregateState&&) noexcept = default;
AggregateState& AggregateState::operator=(AggregateState&&) noexcept = default;

AggregateState::Kept& AggregateState::kept() {
  if (!kept_) kept_ = std::make_unique<Kept>();
  return *kept_;
}

std::string SQLExprsString(std::span<const ExprPtr> exprs) {
  std::string out;
  for (size_t i = 0; i < exprs.size(); ++i) {
    if (i > 0) out += ", ";
    out += exprs[i]->String();
  }
  return out;
}

std::string BasicSQLAggFunctionToString(std::string_view name, bool distinct,
                                        std::span<const ExprPtr> exprs) {
  return fmt::format("{}({}{})", name, distinct ? "distinct " : "", SQLExprsString(exprs));
}

std::vector<ExprPtr> SQLAggFunctionExpr::Exprs() const {
  std::vector<ExprPtr> out = NodesToExprs(children_);
  out.resize(ArgCount());
  return out;
}

std::vector<ExprPtr> SQLAggFunctionExpr::OrderKeys() const {
  std::vector<ExprPtr> out = NodesToExprs(children_);
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(ArgCount()));
  return out;
}

SQLAggFunctionExpr::SQLAggFunctionExpr(AggFunction fn, std::string name, bool distinct,
                                       std::vector<ExprPtr> exprs)
    : SQLExpr(kKind, ToNodes(std::move(exprs))),
      fn_(fn),
      name_(std::move(name)),
      distinct_(distinct) {
  if (ChildCount() == 0) throw InternalFault(name_ + " aggregate without an argument");
}

Result<std::shared_ptr<SQLAggFunctionExpr>> NewSQLAggregationFunctionExpr(
    std::string_view name, bool distinct, std::vector<ExprPtr> exprs) {
  const std::string lower = strutil::ToLower(name);
  for (const AggName& n : kAggNames) {
    if (n.name != lower) continue;
    if (exprs.empty()) {
      return NewError(fmt::format("aggregate function {} needs an argument", lower));
    }
    return std::make_shared<SQLAggFunctionExpr>(n.fn, lower, distinct, std::move(exprs));
  }
  return NewError(fmt::format("unknown aggregate function {}", name));
}

EvalType SQLAggFunctionExpr::EvalType() const {
  switch (fn_) {
    case AggFunction::kCount:
      return types::EvalInt64;
    case AggFunction::kGroupConcat:
      return types::EvalString;
    case AggFunction::kMin:
    case AggFunction::kMax:
      return Child(0).EvalType();
    case AggFunction::kSum:
      return SumEvalType(Child(0).EvalType());
    case AggFunction::kAvg:
      return Child(0).EvalType() == types::EvalDecimal128 ? types::EvalDecimal128
                                                          : types::EvalDouble;
    default:
      // A deviation is a double whatever it reads, as in MySQL, so each road gives a
      // double's digits (the database's deviation of decimals is a double too).
      return types::EvalDouble;
  }
}

std::string SQLAggFunctionExpr::ExprName() const {
  return fmt::format("{}({})", TypeNameOf(fn_), name_);
}

bool SQLAggFunctionExpr::IsArithmeticAggregate() const { return IsArithmetic(fn_); }

Result<ExprPtr> SQLAggFunctionExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  if (!IsNullLiteral(Child(0))) return self();
  if (fn_ == AggFunction::kCount) return Literal(values::NewSQLInt64(cfg.sqlValueKind, 0));
  return Literal(values::NewSQLNull(cfg.sqlValueKind));
}

void SQLAggFunctionExpr::AppendString(std::string& out) const {
  const std::vector<ExprPtr> args = Exprs();
  out += BasicSQLAggFunctionToString(name_, distinct_, args);
  const std::vector<ExprPtr> keys = OrderKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    out.pop_back();
    out += i == 0 ? " order by " : ", ";
    out += keys[i]->String();
    out += OrderAscending[i] ? " asc)" : " desc)";
  }
  if (fn_ == AggFunction::kGroupConcat && Separator) {
    out.pop_back();
    out += " separator \"";
    out += *Separator;
    out += "\")";
  }
}

Result<ExprPtr> SQLAggFunctionExpr::reconcile() {
  std::vector<ExprPtr> args;
  if (IsArithmetic(fn_)) {
    args = ReconcileArithmetic(Exprs());
  } else if (fn_ == AggFunction::kGroupConcat) {
    // The arguments become texts; the ORDER BY keys keep their types.
    args = ConvertAllExprs(Exprs(), types::EvalString);
    for (ExprPtr& key : OrderKeys()) args.push_back(std::move(key));
  } else {
    return self();
  }
  auto node = std::make_shared<SQLAggFunctionExpr>(fn_, name_, distinct_, std::move(args));
  node->Separator = Separator;
  node->GroupConcatMaxLen = GroupConcatMaxLen;
  node->OrderAscending = OrderAscending;
  node->TextCollation = TextCollation;
  return node;
}

bool SQLAggFunctionExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  if (IsArithmetic(fn_)) return ArithmeticChildTypes(*this, out);
  if (fn_ != AggFunction::kGroupConcat) return KeepChildTypes(out);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = i < ArgCount() ? TypeForTarget(Child(i), types::EvalString) : Child(i).EvalType();
  }
  return true;
}

Result<SQLValue> SQLAggFunctionExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                              const ExecutionState& st) const {
  for (const AggregateValue& a : st.aggregates) {
    if (a.node == this) return a.value;
  }
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  AggregateState state;
  for (const Row& row : st.rows) {
    if (state.Complete()) break;
    DRAVO_RETURN_IF_ERROR(Accumulate(state, ctx, cfg, st.WithRows(std::span<const Row>(&row, 1))));
  }
  return Finish(state, cfg);
}

Status SQLAggFunctionExpr::Accumulate(AggregateState& s, const Context& ctx,
                                      const ExecutionConfig& cfg, const ExecutionState& st) const {
  if (fn_ == AggFunction::kGroupConcat) return AccumulateGroupConcat(s, ctx, cfg, st);
  if (fn_ == AggFunction::kCount && ChildCount() > 1) return AccumulateTuple(s, ctx, cfg, st);
  for (size_t i = 0; i < ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(i, ctx, cfg, st));
    DRAVO_RETURN_IF_ERROR(AccumulateValue(s, std::move(v), CollationIn(st)));
  }
  return Status::OK();
}

const collation::Collation& SQLAggFunctionExpr::CollationIn(const ExecutionState& st) const {
  return TextCollation != nullptr ? *TextCollation : st.Collation();
}

Status SQLAggFunctionExpr::AccumulateValue(AggregateState& s, SQLValue v,
                                           const collation::Collation& collation) const {
  Status st = Step(s, std::move(v), collation);
  if (s.kept_) s.held_ = s.kept_->Bytes();
  return st;
}

Status SQLAggFunctionExpr::Step(AggregateState& s, SQLValue v,
                                const collation::Collation& collation) const {
  const bool keeps_set = distinct_ && fn_ != AggFunction::kMin && fn_ != AggFunction::kMax;
  if (fn_ == AggFunction::kCount) {
    // NULLs take part in the set but are never counted.
    if (keeps_set && !s.kept().seen.Insert(v, collation)) return Status::OK();
    if (!v.IsNull()) ++s.count_;
    return Status::OK();
  }
  if (v.IsNull()) return Status::OK();
  if (fn_ == AggFunction::kMin || fn_ == AggFunction::kMax) {
    if (!s.best_) {
      s.best_ = std::move(v);
      return Status::OK();
    }
    DRAVO_ASSIGN_OR_RETURN(int c, values::CompareTo(*s.best_, v, collation));
    // Strictly better only: of equal values the first one stays.
    if ((fn_ == AggFunction::kMax && c < 0) || (fn_ == AggFunction::kMin && c > 0)) {
      s.best_ = std::move(v);
    }
    return Status::OK();
  }
  if (keeps_set && !s.kept().seen.Insert(v, collation)) return Status::OK();
  // The sum's type is asked once a group, at its first value.
  if (s.count_++ == 0) s.exact_ = fn_ == AggFunction::kSum && EvalType() == types::EvalDecimal128;
  DRAVO_RETURN_IF_ERROR(s.exact_ ? s.acc_.AddExact(v) : s.acc_.Add(v));
  if (fn_ == AggFunction::kStdDev || fn_ == AggFunction::kStdDevSample) {
    s.kept().dataBytes += v.Size() - sizeof(SQLValue);
    s.kept().data.push_back(std::move(v));
  }
  return Status::OK();
}

bool SumsDoubles(const SQLAggFunctionExpr& e) {
  if (e.function() == AggFunction::kCount || e.function() == AggFunction::kMin ||
      e.function() == AggFunction::kMax || e.function() == AggFunction::kGroupConcat ||
      e.EvalType() != types::EvalDouble || e.ChildCount() != 1) {
    return false;
  }
  // Integers, booleans and decimals add up far below the double range.
  switch (e.Child(0).EvalType()) {
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalUint32:
    case types::EvalUint64:
    case types::EvalBoolean:
    case types::EvalDecimal128:
      return false;
    default:
      return true;
  }
}

Status SQLAggFunctionExpr::OutOfRange() const {
  return mysqlerrors::Defaultf(mysqlerrors::ErDataOutOfRange, "DOUBLE", String());
}

Status SQLAggFunctionExpr::DoubleSumInRange(const NumericAccumulator& acc) const {
  if (!SumsDoubles(*this)) return Status::OK();
  double total = acc.DoubleSum();
  if (acc.is_decimal()) {
    DRAVO_ASSIGN_OR_RETURN(const Decimal sum, acc.DecimalSum());
    total = sum.ToDouble();
  }
  return std::isinf(total) ? OutOfRange() : Status::OK();
}

Result<SQLValue> SQLAggFunctionExpr::Finish(const AggregateState& s,
                                            const ExecutionConfig& cfg) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const values::SQLValueKind k = cfg.sqlValueKind;
  const uint64_t count = s.count_;
  const NumericAccumulator& acc = s.acc_;
  switch (fn_) {
    case AggFunction::kGroupConcat:
      if (!OrderAscending.empty()) {
        if (!s.kept_ || s.kept_->ordered.empty()) return values::NewSQLNull(k);
        return values::NewSQLVarchar(k, OrderedText(s));
      }
      if (!s.kept_ || (s.kept_->text.empty() && !s.kept_->wroteEmpty)) {
        return values::NewSQLNull(k);
      }
      return values::NewSQLVarchar(k, s.kept_->text);
    case AggFunction::kCount:
      return values::NewSQLUint64(k, count);
    case AggFunction::kMin:
    case AggFunction::kMax:
      if (!s.best_) return values::NewSQLNull(k);
      // MIN and MAX of a FLOAT are FLOATs, as MySQL types them (MariaDB makes them
      // doubles), so made a text they are written with a float's digits.
      return *s.best_;
    case AggFunction::kSum:
      if (count == 0) return values::NewSQLNull(k);
      if (s.exact_) return values::NewSQLDecimal128(k, acc.ExactSum());
      DRAVO_RETURN_IF_ERROR(DoubleSumInRange(acc));
      if (acc.is_decimal()) {
        DRAVO_ASSIGN_OR_RETURN(Decimal total, acc.DecimalSum());
        return values::NewSQLDecimal128(k, std::move(total));
      }
      return values::NewSQLFloat(k, acc.DoubleSum());
    case AggFunction::kAvg: {
      if (count == 0) return values::NewSQLNull(k);
      DRAVO_RETURN_IF_ERROR(DoubleSumInRange(acc));
      if (acc.is_decimal()) {
        DRAVO_ASSIGN_OR_RETURN(Decimal total, acc.DecimalSum());
        DRAVO_ASSIGN_OR_RETURN(Decimal avg,
                               total.Div(Decimal::FromUint64(count), DecimalDivisionPrecision()));
        return values::NewSQLDecimal128(k, std::move(avg));
      }
      return values::NewSQLFloat(k, acc.DoubleSum() / static_cast<double>(count));
    }
    default: {
      static const std::vector<SQLValue> kNone;
      DRAVO_ASSIGN_OR_RETURN(SQLValue deviation,
                             Deviation(k, acc, s.kept_ ? s.kept_->data : kNone,
                                       fn_ == AggFunction::kStdDevSample));
      // Its squares past the double range, as MySQL's are.
      if (deviation.Type() == values::ValueType::kFloat && std::isinf(deviation.FloatVal())) {
        return OutOfRange();
      }
      return deviation;
    }
  }
}

Status SQLAggFunctionExpr::AccumulateGroupConcat(AggregateState& s, const Context& ctx,
                                                 const ExecutionConfig& cfg,
                                                 const ExecutionState& st) const {
  AggregateState::Kept& kept = s.kept();
  std::string& entry = kept.entry;
  entry.clear();
  const size_t args = ArgCount();
  // DISTINCT compares the arguments as texts compare, under the collation.
  std::vector<SQLValue> tuple;
  for (size_t i = 0; i < args; ++i) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(i, ctx, cfg, st));
    // A NULL argument leaves the row out.
    if (v.IsNull()) return Status::OK();
    entry += v.String();
    if (distinct_) tuple.push_back(std::move(v));
  }
  // A row of empty texts still contributes its (empty) entry.
  if (distinct_ && !kept.seen.InsertTuple(tuple, CollationIn(st))) return Status::OK();
  if (args < ChildCount()) {
    // Ordered: every entry is kept with its keys until the group ends.
    AggregateState::Kept::Ordered e{entry, {}};
    e.keys.reserve(ChildCount() - args);
    kept.orderedBytes += memdebug::TextBytes(entry.size()) +
                         memdebug::BlockBytes(e.keys.capacity() * sizeof(SQLValue));
    for (size_t i = args; i < ChildCount(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(SQLValue key, EvalChild(i, ctx, cfg, st));
      kept.orderedBytes += key.Size() - sizeof(SQLValue);
      e.keys.push_back(std::move(key));
    }
    kept.ordered.push_back(std::move(e));
    kept.collation = &CollationIn(st);
    s.held_ = kept.Bytes();
    return Status::OK();
  }
  const std::string_view sep = GroupConcatSeparator();
  const size_t limit = GroupConcatLimit();
  std::string& result = kept.text;
  if (kept.wrote) result += sep;
  kept.wrote = true;
  result += entry;
  if (entry.empty()) kept.wroteEmpty = true;
  if (result.size() > limit) {
    result.resize(WholeCharacterCut(result, limit));
    s.complete_ = true;
  }
  s.held_ = kept.Bytes();
  return Status::OK();
}

Status SQLAggFunctionExpr::AccumulateTuple(AggregateState& s, const Context& ctx,
                                           const ExecutionConfig& cfg,
                                           const ExecutionState& st) const {
  std::vector<SQLValue> tuple;
  tuple.reserve(ChildCount());
  for (size_t i = 0; i < ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(i, ctx, cfg, st));
    // A NULL anywhere leaves the row out; a value equal to nothing (NaN) makes its
    // tuple new.
    if (v.IsNull()) return Status::OK();
    tuple.push_back(std::move(v));
  }
  AggregateState::Kept& kept = s.kept();
  if (kept.seen.InsertTuple(tuple, CollationIn(st))) ++s.count_;
  s.held_ = kept.Bytes();
  return Status::OK();
}

std::string SQLAggFunctionExpr::OrderedText(const AggregateState& s) const {
  const std::vector<AggregateState::Kept::Ordered>& entries = s.kept_->ordered;
  // Set with the first entry, and OrderedText runs only over some.
  const collation::Collation& collation = *s.kept_->collation;
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so entries of equal keys keep the order the rows came in.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < OrderAscending.size(); ++k) {
      Result<int> c = values::CompareTo(entries[a].keys[k], entries[b].keys[k], collation);
      const int d = c.ok() ? *c : 0;
      if (d != 0) return OrderAscending[k] ? d < 0 : d > 0;
    }
    return false;
  });
  const std::string_view sep = GroupConcatSeparator();
  const size_t limit = GroupConcatLimit();
  std::string out;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out += sep;
    out += entries[order[i]].text;
    if (out.size() > limit) {
      out.resize(WholeCharacterCut(out, limit));
      break;
    }
  }
  return out;
}

}  // namespace dravo::evaluator
