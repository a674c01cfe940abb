#include "evaluator/values/compare.h"

#include <fmt/format.h>

#include <cmath>

#include "collation/collation.h"
#include "evaluator/values/datetime_parse.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::values {
namespace {

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

bool IsFiniteFloat(const SQLValue& v) {
  return v.Type() == ValueType::kFloat && std::isfinite(v.FloatVal());
}

// +1 or -1 for a double infinity, 0 for every other value.
int InfinitySign(const SQLValue& v) {
  if (v.Type() != ValueType::kFloat || !std::isinf(v.FloatVal())) return 0;
  return v.FloatVal() > 0 ? 1 : -1;
}

// Exact comparison of the two values' decimal conversions. The infinities have no
// decimal (theirs would be the largest finite doubles) and lie beyond every number.
int CompareDecimal(const SQLValue& a, const SQLValue& b) {
  const int ia = InfinitySign(a);
  const int ib = InfinitySign(b);
  if (ia != 0 || ib != 0) return ia < ib ? -1 : (ia > ib ? 1 : 0);
  // Same results as the decimal route, without building decimals.
  if (a.Type() == ValueType::kInt64 && b.Type() == ValueType::kInt64) {
    return a.Int64Val() < b.Int64Val() ? -1 : (a.Int64Val() > b.Int64Val() ? 1 : 0);
  }
  if (a.Type() == ValueType::kUint64 && b.Type() == ValueType::kUint64) {
    return a.Uint64Val() < b.Uint64Val() ? -1 : (a.Uint64Val() > b.Uint64Val() ? 1 : 0);
  }
  if (IsFiniteFloat(a) && IsFiniteFloat(b)) {
    // The shortest decimals of doubles keep their order.
    return a.FloatVal() < b.FloatVal() ? -1 : (a.FloatVal() > b.FloatVal() ? 1 : 0);
  }
  // An integer against a double's shortest decimal orders as against the double
  // itself: no integer lies between a double and its shortest decimal.
  if (a.Type() == ValueType::kInt64 && IsFiniteFloat(b)) {
    return mathutil::CompareInt64Double(a.Int64Val(), b.FloatVal());
  }
  if (IsFiniteFloat(a) && b.Type() == ValueType::kInt64) {
    return -mathutil::CompareInt64Double(b.Int64Val(), a.FloatVal());
  }
  return Sign(Decimal(a).Cmp(Decimal(b)));
}

int CompareFloatDiff(double a, double b) {
  const double d = a - b;
  if (std::isnan(d)) return 0;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// The decimal of a datetime holds whole milliseconds, and under the MySQL rules its
// digits as a double, which at today's dates tell apart only about 4 milliseconds:
// datetimes that it finds equal are told apart by their instants.
int RefineByInstant(int c, const SQLValue& left, const Time& right) {
  return c != 0 ? c : left.TimeVal().CompareInstant(right);
}

bool IsDateLike(const SQLValue& v) {
  return v.Satisfies(Iface::kSQLDate) || v.Satisfies(Iface::kSQLTimestamp);
}

// A date or datetime on the left against a string or another date type on the right.
int CompareTimeLeft(const SQLValue& left, const SQLValue& right, bool left_is_date) {
  if (right.Satisfies(Iface::kSQLVarchar)) {
    ParsedDateTime p = StrToDateTime(String(right), false);
    if (!p.ok) p = StrToDateTime("0001-01-01 00:00:00", false);
    // A date meets the text as a datetime: the text's clock counts.
    if (left_is_date) return Timestamp(left).CompareInstant(p.time);
    const SQLValue r = NewSQLTimestamp(left.Kind(), p.time);
    return RefineByInstant(CompareFloatDiff(Float64(left), Float64(r)), left, p.time);
  }
  if (right.Satisfies(left_is_date ? Iface::kSQLTimestamp : Iface::kSQLDate)) {
    return Timestamp(left).CompareInstant(Timestamp(right));
  }
  return CompareDecimal(left, right);
}

// A TIME against a text or another TIME: both spans, a text that reads as no TIME the
// zero span, as MySQL reads it.
int CompareAsTimes(const SQLValue& left, const SQLValue& right) {
  const int64_t l = ReadTimeText(left.TextVal()).value_or(0);
  const int64_t r = ReadTimeText(right.TextVal()).value_or(0);
  return l < r ? -1 : (l > r ? 1 : 0);
}

}  // namespace

Result<int> CompareTo(const SQLValue& left, const SQLValue& right, const collation::Collation& c) {
  const SQLValueKind lk = left.Kind();
  const SQLValueKind rk = right.Kind();
  if (lk != rk) {
    return mysqlerrors::Unknownf(
        "left SQLValue and right SQLValue are not of same kind (%v and %v, respectively)",
        fmt::format("{:x}", static_cast<unsigned>(lk)),
        fmt::format("{:x}", static_cast<unsigned>(rk)));
  }
  if (left.IsNull() || right.IsNull()) {
    if (left.IsNull() && right.IsNull()) return 0;
    return left.IsNull() ? -1 : 1;
  }
  if (left.EvalType() == right.EvalType()) {
    switch (left.Type()) {
      case ValueType::kDate:
      case ValueType::kDecimal128:
      case ValueType::kFloat:
      case ValueType::kInt64:
      case ValueType::kUint64:
        return CompareDecimal(left, right);
      case ValueType::kTimestamp:
        return RefineByInstant(CompareDecimal(left, right), left, right.TimeVal());
      case ValueType::kVarchar:
        if (left.IsTimeText() || right.IsTimeText()) return CompareAsTimes(left, right);
        return Sign(c.CompareString(left.TextVal(), right.TextVal()));
      case ValueType::kObjectID:
        return Sign(c.CompareString(left.TextVal(), right.TextVal()));
      default:
        break;  // booleans go on below
    }
  }
  if (left.Satisfies(Iface::kSQLVarchar)) {
    if (IsDateLike(right)) {
      return NewError(
          fmt::format("Illegal mix of collations {} and {}", left.TypeName(), right.TypeName()));
    }
    return CompareDecimal(left, right);
  }
  if (left.Satisfies(Iface::kSQLDate)) return CompareTimeLeft(left, right, true);
  if (left.Satisfies(Iface::kSQLTimestamp)) return CompareTimeLeft(left, right, false);
  return CompareDecimal(left, right);
}

Result<int> CompareToPairwise(std::span<const SQLValue> left, std::span<const SQLValue> right,
                              const collation::Collation& c) {
  if (left.size() != right.size()) {
    return NewError(fmt::format("different number of values on each side (left: {}, right: {})",
                                left.size(), right.size()));
  }
  for (size_t i = 0; i < left.size(); ++i) {
    Result<int> r = CompareTo(left[i], right[i], c);
    if (!r.ok()) return r.status();
    if (*r != 0) return *r;
  }
  return 0;
}

}  // namespace dravo::values
