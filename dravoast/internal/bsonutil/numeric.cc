/*
 * Converts raw numbers between int32, int64, double and decimal, picks the type that mixed
 * operands are worked in, and encodes decimals back into raw values. Each conversion has one core
 * that returns a Result; OrFault turns it into the throwing form and OrFlag into the flag form, so
 * the forms share the same checks. Both integer widths come from the AsInteger template. The
 * decimal builders go through text: they print the number, parse it as a 128-bit decimal and
 * append its bytes to a new buffer.
 */
#include "dravoast/internal/bsonutil/numeric.h"

#include <cmath>
#include <limits>
#include <string>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/value.h"

namespace dravo::dravoast::bsonutil {
namespace {

// Six digits after the point, so 1.5 shows as 1.500000 in error messages.
std::string Fixed(double f) { return textfmt::FormatFloat(f, 'f', 6, 64); }

bool IsNumberType(Type t) {
  return t == Type::Double || t == Type::Int32 || t == Type::Int64 || t == Type::Decimal128;
}

// The rank of a number type in widening order; -1 for other types.
int Rank(Type t) {
  switch (t) {
    case Type::Int32:
      return 0;
    case Type::Int64:
      return 1;
    case Type::Double:
      return 2;
    case Type::Decimal128:
      return 3;
    default:
      return -1;
  }
}

// The integer a double, int32, int64 or decimal stands for, checked against
// [lo, hi]; `width` names the range in messages ("int32", "int64").
template <typename T>
Result<T> AsInteger(const Value& v, std::string_view width) {
  // The minimum is a negative power of two and therefore exact as a double. The int64 maximum,
  // 2^63-1, is not and would round up to 2^63, which is why the upper bound is the negated minimum
  // and is compared with >=.
  constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
  // 2^31 or 2^63: the first double above the range.
  constexpr double kHighExclusive = -kLow;
  switch (v.Type) {
    case Type::Double: {
      double f = v.Double();
      // NaN has to stop here: both range comparisons below are false for it, and casting it to an
      // integer is undefined. Infinity equals its own floor, so it passes and is reported as an
      // overflow.
      if (std::isnan(f) || std::floor(f) != f) {
        return NewError("converting " + Fixed(f) + " to an " + std::string(width) +
                        " would require truncation");
      }
      if (f < kLow || f >= kHighExclusive) {
        return NewError(Fixed(f) + " overflows " + std::string(width));
      }
      return static_cast<T>(f);
    }
    case Type::Int32:
      return static_cast<T>(v.Int32());
    case Type::Int64: {
      int64_t i = v.Int64();
      // Compared at 64 bits before narrowing; for T = int64_t the condition is never true.
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
        return NewError(std::to_string(i) + " overflows " + std::string(width));
      }
      return static_cast<T>(i);
    }
    case Type::Decimal128: {
      Result<Decimal> d = NewDecimal(v.Decimal128());
      std::pair<int64_t, bool> i = d.ok() ? d->Int64() : std::pair<int64_t, bool>{0, false};
      // A decimal that failed to load and one without an int64 value, such as 2.5 or 1E+20, end in
      // the same error; only the source of the text differs.
      if (!i.second) {
        std::string text = d.ok() ? d->String() : v.Decimal128().String();
        return NewError("cannot convert decimal " + text + " to an " + std::string(width));
      }
      // Reached by integers that fit 64 bits: 3000000000 passes for int64 and overflows for int32.
      if (i.first < std::numeric_limits<T>::min() || i.first > std::numeric_limits<T>::max()) {
        return NewError(std::to_string(i.first) + " overflows " + std::string(width));
      }
      return static_cast<T>(i.first);
    }
    default:
      return NewError("cannot convert " + v.String() + " to an " + std::string(width));
  }
}

template <typename T>
T OrFault(Result<T> r) {
  // The exception carries the status text unchanged, so callers see the same message as from the
  // Result form.
  if (!r.ok()) throw InternalFault(r.status().ToString());
  return std::move(r).value();
}

template <typename T>
std::pair<T, bool> OrFlag(Result<T> r) {
  // The value on failure is just T{}, a zero for numbers, and means nothing without the flag; the
  // error text is dropped.
  if (!r.ok()) return {T{}, false};
  return {std::move(r).value(), true};
}

}  // namespace

Result<int32_t> asInt32(const Value& v) { return AsInteger<int32_t>(v, "int32"); }
int32_t AsInt32(const Value& v) { return OrFault(asInt32(v)); }
std::pair<int32_t, bool> AsInt32OK(const Value& v) { return OrFlag(asInt32(v)); }

Result<int64_t> asInt64(const Value& v) { return AsInteger<int64_t>(v, "int64"); }
int64_t AsInt64(const Value& v) { return OrFault(asInt64(v)); }
std::pair<int64_t, bool> AsInt64OK(const Value& v) { return OrFlag(asInt64(v)); }

Result<Decimal> asDecimal(const Value& v) {
  switch (v.Type) {
    case Type::Double:
      // Takes the exact binary value, so 0.1 gets its full expansion; Decimal128FromFloat64 is the
      // route that gives the short digits.
      return Decimal::FromDouble(v.Double());
    case Type::Int32:
      return Decimal::FromInt64(v.Int32());
    case Type::Int64:
      return Decimal::FromInt64(v.Int64());
    case Type::Decimal128:
      return NewDecimal(v.Decimal128());
    default:
      return NewError("cannot convert " + v.String() + " to a Decimal128");
  }
}

Decimal AsDecimal(const Value& v) { return OrFault(asDecimal(v)); }

Result<double> asFloat64(const Value& v) {
  switch (v.Type) {
    case Type::Double:
      return v.Double();
    case Type::Int32:
      return static_cast<double>(v.Int32());
    case Type::Int64:
      // Rounds above 2^53 without an error: INT64_MAX becomes 2^63.
      return static_cast<double>(v.Int64());
    case Type::Decimal128: {
      Result<Decimal> d = NewDecimal(v.Decimal128());
      if (d.ok()) {
        std::pair<double, bool> f = d->Float64();
        if (f.second) return f.first;
      }
      return NewError("cannot convert decimal " + v.Decimal128().String() + " to a float64");
    }
    default:
      return NewError("cannot convert " + v.String() + " to a Float64");
  }
}

double AsFloat64(const Value& v) { return OrFault(asFloat64(v)); }
std::pair<double, bool> AsFloat64OK(const Value& v) { return OrFlag(asFloat64(v)); }

Type MaxNumberType(Type a, Type b) {
  // Testing the left side first settles the case of two non-numbers: null with string gives null.
  if (!IsNumberType(a)) return a;
  if (!IsNumberType(b)) return b;
  return Rank(a) >= Rank(b) ? a : b;
}

OwnedValue Decimal128(const Decimal& d) {
  // Rounding brings an operand that never went through arithmetic (an exact
  // double) into the context; results of arithmetic are unchanged by it.
  std::string text = d.Rounded().String();
  Result<primitive::Decimal128> parsed = primitive::ParseDecimal128(text);
  // There is no error return here, so text that does not parse is raised as an internal fault.
  if (!parsed.ok()) throw InternalFault(parsed.status().ToString());
  std::vector<uint8_t> buf;
  return OwnedValue{Type::Decimal128, std::move(bsoncore::AppendDecimal128(buf, *parsed))};
}

OwnedValue Decimal128FromFloat64(double f) {
  // Precision -1 asks for the shortest digits that read back as f, so 0.1 gives 0.1 where the
  // exact route gives 34 digits.
  Result<primitive::Decimal128> parsed =
      primitive::ParseDecimal128(textfmt::FormatFloat(f, 'g', -1, 64));
  if (!parsed.ok()) throw InternalFault(parsed.status().ToString());
  std::vector<uint8_t> buf;
  return OwnedValue{Type::Decimal128, std::move(bsoncore::AppendDecimal128(buf, *parsed))};
}

}  // namespace dravo::dravoast::bsonutil
