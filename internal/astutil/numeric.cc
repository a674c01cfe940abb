/*
 * Builds expression trees for arc-cosine, cosine, sine and rounding out of basic arithmetic
 * operators, leaving the calculation to whoever evaluates the tree. Cosine and sine share one
 * series builder that sums signed Taylor terms over a bound variable. Both rounding functions
 * shift by a half and then take floor or ceil according to the sign; only double and integer
 * constants given to WrapInRound are settled here.
 */
#include <array>
#include <cmath>
#include <cstring>

#include "internal/astutil/astutil.h"
#include "internal/numutil/arith.h"

namespace dravo::astutil {

namespace {

// Entry n is n!, computed at compile time; every value up to 15! is below 2^53 and therefore exact
// in a double.
constexpr std::array<double, 16> kFactorial = [] {
  std::array<double, 16> f{};
  f[0] = 1;
  for (size_t n = 1; n < f.size(); ++n) f[n] = f[n - 1] * static_cast<double>(n);
  return f;
}();
static_assert(kFactorial[15] == 1307674368000.0);

ExprPtr Bin(const char* op, ExprPtr l, ExprPtr r) {
  return ast::NewBinary(op, std::move(l), std::move(r));
}

// Requires a Double constant, which the caller checks first; memcpy avoids assuming that the
// payload is aligned.
double DoubleOf(const ast::Constant& c) {
  double d = 0;
  std::memcpy(&d, c.Value.Data.data(), sizeof d);
  return d;
}

}  // namespace

// For |x| the result is sqrt(1 - |x|) times a cubic in |x|; a negative x uses acos(x) = pi -
// acos(|x|). With x = -1 the root is 0, so the result is pi.
ExprPtr WrapInAcosComputation(const ExprPtr& x) {
  const bool direct = x->Is<ast::Constant>() || x->Is<ast::FieldRef>() || x->Is<ast::VariableRef>();
  const ExprPtr in = direct ? x : ast::NewVariableRef("input");
  const ExprPtr abs = ast::NewVariableRef("absInput");
  const ExprPtr root = ast::NewFunction("$sqrt", Bin("$subtract", FloatValue(1.0), abs));
  const ExprPtr poly =
      WrapInOp("$add", {FloatValue(1.5707288), Bin("$multiply", FloatValue(-0.2121144), abs),
                        Bin("$multiply", FloatValue(0.074261), Bin("$pow", abs, Int32Value(2))),
                        Bin("$multiply", FloatValue(-0.0187293), Bin("$pow", abs, Int32Value(3)))});
  const ExprPtr body = WrapInCond(Bin("$multiply", root, poly),
                                  Bin("$subtract", PiLiteral(), Bin("$multiply", root, poly)),
                                  {Bin("$gte", in, ZeroInt32Literal())});
  // The value of absInput refers to input, so the $let that binds input has to enclose this one.
  ExprPtr inner = WrapInLet("absInput", ast::NewFunction("$abs", in), body);
  if (direct) return inner;
  return WrapInLet("input", x, std::move(inner));
}

// Power 6 leaves 2 modulo 4 and gives -1.0 * (x^6 / 720); power 4 leaves 0 and gives x^4 / 24. A
// power beyond the table makes at() throw.
ExprPtr WrapInPowerSeriesTerm(const ExprPtr& input, uint32_t power) {
  ExprPtr q =
      Bin("$divide", Bin("$pow", input, Int64Value(power)), FloatValue(kFactorial.at(power)));
  if (power % 4 == 2 || power % 4 == 3) return Bin("$multiply", FloatValue(-1.0), std::move(q));
  return q;
}

namespace {

// Steps of two keep the parity of the starting power: cosine uses 2 to 14, sine 3 to 15. The first
// term sits inside the $let, so it may refer to input itself.
ExprPtr PowerSeries(const ExprPtr& x, ExprPtr first, uint32_t from) {
  const ExprPtr in = ast::NewVariableRef("input");
  std::vector<ExprPtr> terms = {std::move(first)};
  for (uint32_t n = from; n <= 15; n += 2) terms.push_back(WrapInPowerSeriesTerm(in, n));
  return WrapInLet("input", x, WrapInOp("$add", std::move(terms)));
}

}  // namespace

ExprPtr WrapInCosPowerSeries(const ExprPtr& x) { return PowerSeries(x, OneInt32Literal(), 2); }
ExprPtr WrapInSinPowerSeries(const ExprPtr& x) {
  return PowerSeries(x, ast::NewVariableRef("input"), 3);
}

ExprPtr WrapInRound(const ExprPtr& v) {
  if (const auto* c = v->As<ast::Constant>()) {
    if (c->Value.Type == bsontype::Type::Double) {
      // std::round is half away from zero; a value outside the int64 range (or NaN)
      // saturates rather than being undefined.
      return Int64Value(numutil::SaturatingDoubleToInt<int64_t>(std::round(DoubleOf(*c)), 0));
    }
    if (c->Value.Type == bsontype::Type::Int32 || c->Value.Type == bsontype::Type::Int64) return v;
  }
  // The sign picks the direction: -2.5 becomes ceil(-3.0) = -3, and 2.5 becomes floor(3.0) = 3.
  return WrapInCond(ast::NewFunction("$ceil", Bin("$subtract", v, FloatValue(0.5))),
                    ast::NewFunction("$floor", Bin("$add", v, FloatValue(0.5))),
                    {Bin("$lt", v, FloatValue(0.0))});
}

ExprPtr WrapInRoundWithPrecision(const ExprPtr& arg, double place_val) {
  // Left of the point the scale divides and multiplies back, so that 1234.5 to -2
  // places is 12.345 rounded, times 100.
  const bool left = place_val < 0;
  // The magnitude is used because 100 is exact in a double while 0.01 is not.
  const double d = std::pow(10.0, std::fabs(place_val));
  // Rounded left of every digit a double holds nothing is left; to more places than
  // it holds, the value is itself.
  if (std::isinf(d)) return left ? ZeroInt32Literal() : arg;
  const ExprPtr dec = ast::NewVariableRef("decimal");
  const char* scale = left ? "$divide" : "$multiply";
  const char* unscale = left ? "$multiply" : "$divide";
  // For -1.25 to one place the scale is 10: -12.5 - 0.5 is -13, ceil keeps it, and dividing back
  // gives -1.3.
  return WrapInLet(
      "decimal", FloatValue(d),
      Bin(unscale,
          WrapInCond(
              ast::NewFunction("$floor", Bin("$add", Bin(scale, arg, dec), FloatValue(0.5))),
              ast::NewFunction("$ceil", Bin("$subtract", Bin(scale, arg, dec), FloatValue(0.5))),
              {Bin("$gte", arg, ZeroInt32Literal())}),
          dec));
}

}  // namespace dravo::astutil
