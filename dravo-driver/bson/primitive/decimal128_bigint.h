// Conversions between Decimal128 and arbitrary-precision integers (GMP). Kept
// apart from decimal128.h so that only their users include the GMP headers.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>

#include "dravo-driver/bson/primitive/decimal128.h"

namespace dravo::primitive {

// The value as coefficient times ten to the exponent.
struct BigIntParts {
  mpz_class coefficient;
  int exponent = 0;
};

// Fails for NaN (ErrParseNaN) and the infinities (ErrParseInf, ErrParseNegInf).
Result<BigIntParts> BigInt(const Decimal128& d);

// The decimal bi times ten to exp, or nullopt when it cannot be held exactly
// (only zero digits are ever dropped). A zero coefficient is clamped into the
// exponent range in constant time.
std::optional<Decimal128> ParseDecimal128FromBigInt(const mpz_class& bi, int64_t exp);

const Status& ErrParseNaN();
const Status& ErrParseInf();
const Status& ErrParseNegInf();

}  // namespace dravo::primitive
