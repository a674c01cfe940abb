#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/expr/test_util.h"
#include "evaluator/function/random_exprs.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/stringnum/routines.h"
#include "internal/concurrency/context.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

ExprPtr Node(std::string_view name, std::vector<ExprPtr> args) {
  InstallStringNumericRoutines();
  auto fn = NewSQLScalarFunctionExpr(name, std::move(args));
  if (!fn.ok()) throw InternalFault(fn.status().ToString());
  Result<ExprPtr> rec = (*fn)->reconcile();
  if (!rec.ok()) throw InternalFault(rec.status().ToString());
  return *rec;
}

std::string NumCall(std::string_view name, std::vector<ExprPtr> args) {
  return Eval(Node(name, std::move(args)));
}

struct NumCase {
  std::string name;
  std::vector<ExprPtr> args;
  std::string want;
};

void RunNumCases(const std::vector<NumCase>& cases) {
  for (const NumCase& c : cases) {
    EXPECT_EQ(NumCall(c.name, c.args), c.want) << c.name << " case " << (&c - cases.data());
  }
}

TEST(NumericRoutines, FloatFunctions) {
  RunNumCases({
      {"abs", {I(-3)}, "Int64(3)"},
      {"abs", {Dec("-2.50")}, "Decimal128(2.50)"},
      // CEIL and FLOOR of a double are doubles, of an integer or a decimal integers.
      {"ceil", {F(1.2)}, "Float(2)"},
      {"floor", {F(-1.2)}, "Float(-2)"},
      {"ceil", {F(-0.5)}, "Float(0)"},
      {"ceil", {I(3)}, "Int64(3)"},
      {"floor", {Dec("-2.50")}, "Int64(-3)"},
      {"sin", {I(0)}, "Float(0)"},
      {"sqrt", {I(-1)}, "Null"},
      {"ln", {I(0)}, "Null"},
      {"log", {I(-1)}, "Null"},
      {"log", {I(1), I(10)}, "Null"},
      {"mod", {I(5), I(0)}, "Null"},
      {"acos", {I(2)}, "Null"},
      {"exp", {I(1000)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'exp(1000)'"},
      {"log", {I(0), I(8)}, "Null"},
      {"log", {F(-2.5), I(8)}, "Null"},
      {"log", {I(2), I(8)}, "Float(3)"},
      {"log2", {I(8)}, "Float(3)"},
      {"log2", {F(95.2)}, "Float(6.572889668420582)"},
      {"log10", {I(1000)}, "Float(3)"},
      {"mod", {I(-7), I(3)}, "Int64(-1)"},
      {"mod", {I(7), I(-3)}, "Int64(1)"},
      {"mod", {F(7.5), I(2)}, "Float(1.5)"},
      {"atan", {I(1), I(0)}, "Float(" + values::String(VFlt(M_PI / 2)) + ")"},
      {"atan2", {I(1), I(0)}, "Float(" + values::String(VFlt(M_PI / 2)) + ")"},
      {"atan2", {I(1)}, NumCall("atan", {I(1)})},
      {"degrees", {F(M_PI)}, "Float(180)"},
      {"degrees", {F(1e308)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'degrees(1e308)'"},
      {"degrees", {F(-1e307)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'degrees(-1e307)'"},
      {"radians", {F(1e308)}, "Float(" + values::String(VFlt(1e308 * (M_PI / 180))) + ")"},
      {"radians", {I(180)}, "Float(" + values::String(VFlt(M_PI)) + ")"},
      {"abs", {N()}, "Null"},
  });
}

// CEIL and FLOOR of doubles outside the signed range clamp instead of converting out of
// range.
// A double's ceiling or floor is a double of any size; a decimal's is an integer,
// clamped to the signed range.
TEST(NumericRoutines, IntegerResultsOutsideTheRangeClamp) {
  RunNumCases({
      {"ceil", {F(1e300)}, "Float(1e300)"},
      {"floor", {F(-1e300)}, "Float(-1e300)"},
      {"ceil", {Dec("123456789012345678901234.5")}, "Int64(9223372036854775807)"},
      {"floor", {Dec("-123456789012345678901234.5")}, "Int64(-9223372036854775808)"},
  });
}

TEST(NumericRoutines, CotPowSign) {
  RunNumCases({
      {"cot", {I(0)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'cot(0)'"},
      {"cot", {F(1e-320)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'cot(1e-320)'"},
      {"cot", {I(1)}, "Float(" + values::String(VFlt(1 / std::tan(1.0))) + ")"},
      {"pow", {I(2), I(10)}, "Float(1024)"},
      {"pow",
       {I(-8), F(1.0 / 3)},
       "ERROR 1690 (22003): DOUBLE value is out of range in 'pow(-8,0.3333333333333333)'"},
      {"pow", {I(0), I(-1)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'pow(0,-1)'"},
      {"pow", {I(0), I(0)}, "Float(1)"},
      {"pow", {I(10), I(400)}, "ERROR 1690 (22003): DOUBLE value is out of range in 'pow(10,400)'"},
      {"sign", {F(-0.0)}, "Int64(0)"},
      {"sign", {F(-2.5)}, "Int64(-1)"},
      {"sign", {N()}, "Null"},
  });
}

TEST(NumericRoutines, RoundAndTruncate) {
  RunNumCases({
      {"round", {F(2.5)}, "Float(3)"},
      {"round", {F(-2.5)}, "Float(-3)"},
      {"round", {F(1.2345), I(2)}, "Float(1.23)"},
      {"round", {F(1.005), I(2)}, "Float(1)"},
      // A decimal rounds as written, not as its nearest double.
      {"round", {Dec("1.005"), I(2)}, "Decimal128(1.01)"},
      {"round", {Dec("-1.005"), I(2)}, "Decimal128(-1.01)"},
      {"round", {Dec("1250"), I(-2)}, "Decimal128(1300)"},
      {"round", {Dec("2.5")}, "Decimal128(3)"},
      // Far more places than a decimal holds leave it a decimal, as it is.
      {"round", {Dec("1.5"), I(400)}, "Decimal128(1.5)"},
      {"round", {Dec("1.5"), I(-400)}, "Decimal128(0)"},
      {"truncate", {Dec("1.5"), I(400)}, "Decimal128(1.5)"},
      // Negative places round to tens, hundreds, ...
      {"round", {F(1234.5), I(-2)}, "Float(1200)"},
      {"round", {F(1250), I(-2)}, "Float(1300)"},
      {"round", {F(-1250), I(-2)}, "Float(-1300)"},
      {"round", {I(49), I(-2)}, "Int64(0)"},
      {"round", {I(-15), I(-1)}, "Int64(-20)"},
      {"round", {I(25), I(-1)}, "Int64(30)"},
      {"round", {I(7)}, "Int64(7)"},
      {"round", {I(5), I(-19)}, "Int64(0)"},
      {"round", {F(1.5), I(400)}, "Float(1.5)"},
      {"round", {F(1.5), I(INT64_MIN)}, "Float(0)"},
      // Rounded up past the largest double: MySQL's 1690; scaled past it, itself.
      {"round", {F(1.79e308), I(-308)},
       "ERROR 1690 (22003): DOUBLE value is out of range in 'round(1.79e308,-308)'"},
      {"round", {F(-1.5e308), I(-308)},
       "ERROR 1690 (22003): DOUBLE value is out of range in 'round(-1.5e308,-308)'"},
      {"round", {F(1.4e308), I(-308)}, "Float(1e308)"},
      {"round", {F(1.7e308), I(2)}, "Float(1.7e308)"},
      {"truncate", {F(1.79e308), I(-308)}, "Float(1e308)"},
      {"truncate", {F(1.999), I(1)}, "Float(1.9)"},
      {"truncate", {F(-1.999), I(1)}, "Float(-1.9)"},
      {"truncate", {I(122), I(-2)}, "Int64(100)"},
      {"truncate", {I(-129), I(-1)}, "Int64(-120)"},
      {"truncate", {F(1.5), I(0)}, "Float(1)"},
      // A negative cut to nothing is a positive zero.
      {"truncate", {F(-0.5), I(0)}, "Float(0)"},
      {"truncate", {F(-95.2), I(-3)}, "Float(0)"},
      {"truncate", {F(1.5), I(INT64_MIN)}, "Float(0)"},
      {"truncate", {F(1.5), I(INT64_MAX)}, "Float(1.5)"},
      // Decimals are rounded and cut as written, and stay decimals; their remainder is
      // exact.
      {"truncate", {Dec("12.345"), I(1)}, "Decimal128(12.3)"},
      {"truncate", {Dec("-1.999"), I(2)}, "Decimal128(-1.99)"},
      {"mod", {Dec("1.5"), Dec("0.1")}, "Decimal128(0.0)"},
      {"mod", {Dec("-7.25"), I(2)}, "Decimal128(-1.25)"},
  });
}

TEST(NumericRoutines, GreatestAndLeast) {
  RunNumCases({
      {"greatest", {I(1), N()}, "Null"},
      {"greatest", {I(1), I(3), I(2)}, "Int64(3)"},
      {"least", {I(4), I(3), I(5)}, "Int64(3)"},
      {"least", {S("a"), S("A")}, "Varchar(A)"},
      {"greatest", {S("a"), S("A")}, "Varchar(a)"},
  });
  // A text that reads as no date is the zero date beside a date: below every date, so
  // GREATEST passes over it and LEAST gives it (no NULL: IS NULL of it is 0).
  const ExprPtr date = Literal(values::NewSQLDate(kKind, values::Time::FromCivil(2024, 1, 1)));
  const ExprPtr ts = Literal(values::NewSQLTimestamp(kKind, values::Time::FromCivil(2024, 1, 1, 10)));
  RunNumCases({
      {"greatest", {date, S("abc")}, "Date(2024-01-01)"},
      {"greatest", {S("abc"), date, S("2023-05-05")}, "Date(2024-01-01)"},
      {"least", {date, S("abc")}, "Date(0000-00-00)"},
      {"least", {S("2024-13-01"), date}, "Date(0000-00-00)"},
      {"least", {S("abc"), date, ts}, "Timestamp(0000-00-00 00:00:00.000000)"},
      {"greatest", {S("abc"), ts}, "Timestamp(2024-01-01 10:00:00.000000)"},
      {"least", {date, S("2023-05-05")}, "Date(2023-05-05)"},
      {"greatest", {date, N()}, "Null"},
      // A number is the date its digits write, in this family too (not milliseconds):
      // one that writes none is as such a text.
      {"greatest", {date, I(20240102)}, "Date(2024-01-02)"},
      {"least", {date, Dec("20231231.5")}, "Date(2023-12-31)"},
      {"greatest", {date, I(1)}, "Date(2024-01-01)"},
      {"least", {date, I(1)}, "Date(0000-00-00)"},
  });
  // TIMEs compare by their spans, not as the texts they are written as.
  values::SetTimeTextReader(&values::testing::ReadHms);
  const auto time = [](const char* t) { return Literal(values::NewSQLTimeText(kKind, t)); };
  RunNumCases({
      {"greatest", {time("286:00:00"), time("99:00:00")}, "Varchar(286:00:00)"},
      {"least", {time("286:00:00"), time("99:00:00")}, "Varchar(99:00:00)"},
      {"greatest", {time("-01:00:00"), time("00:30:00")}, "Varchar(00:30:00)"},
      {"least", {time("00:30:00"), time("-01:00:00"), time("-00:59:59")}, "Varchar(-01:00:00)"},
      {"greatest", {time("10:00:00"), N()}, "Null"},
  });
  values::SetTimeTextReader(nullptr);
  const ExprPtr text = Col("t", types::EvalString);
  EXPECT_EQ(Eval(Node("greatest", {date, text}), MakeRow({{"t", VStr("x")}})), "Date(2024-01-01)");
  EXPECT_EQ(Eval(Node("least", {date, text}), MakeRow({{"t", VStr("x")}})), "Date(0000-00-00)");
  EXPECT_EQ(Eval(Node("least", {date, text}), MakeRow({{"t", VStr("2020-02-02")}})),
            "Date(2020-02-02)");
}

std::vector<double> Draws(const ExprPtr& e, const std::shared_ptr<RandomExprs>& store, int n) {
  ExecutionConfig cfg;
  ExecutionState st;
  st.randomExprs = store;
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    Result<SQLValue> v = e->Evaluate(*Context::Background(), cfg, st);
    EXPECT_TRUE(v.ok());
    out.push_back(v->FloatVal());
    EXPECT_GE(out.back(), 0.0);
    EXPECT_LT(out.back(), 1.0);
  }
  return out;
}

TEST(NumericRoutines, RandSequencesPerStatement) {
  const ExprPtr seeded = Node("rand", {U(7), I(1)});
  const std::vector<double> first = Draws(seeded, NewRandomExprs(), 5);
  EXPECT_EQ(Draws(seeded, NewRandomExprs(), 5), first);  // the same in every execution
  EXPECT_NE(first[0], first[1]);
  EXPECT_EQ(Draws(Node("rand", {U(7), N()}), NewRandomExprs(), 3),
            Draws(Node("rand", {U(7), I(0)}), NewRandomExprs(), 3));
  // Two unseeded calls of one statement draw from two generators.
  auto store = NewRandomExprs();
  EXPECT_NE(Draws(Node("rand", {U(1)}), store, 3), Draws(Node("rand", {U(2)}), store, 3));
  // A seed beyond the signed range clamps rather than converting out of range.
  Draws(Node("rand", {U(3), F(1e300)}), NewRandomExprs(), 1);
}

TEST(NumericRoutines, SleepTruncatesAndStopsOnCancel) {
  RunNumCases({
      {"sleep", {Dec("0.9")}, "Int64(0)"},
      {"sleep", {Dec("-1")}, "ERROR 1210 (HY000): Incorrect arguments to sleep"},
      {"sleep", {N()}, "ERROR 1210 (HY000): Incorrect arguments to sleep"},
  });
  // The fraction is dropped: 1.9 waits one whole second (a wait never ends early, so
  // only the lower bound is a fact; how much later it ends is the machine's).
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(NumCall("sleep", {Dec("1.9")}), "Int64(0)");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  ExecutionConfig cfg;
  ExecutionState st;
  // A wait that ignored the cancel would end after 100 s with a value, not an error.
  Result<SQLValue> r = Node("sleep", {Dec("100")})->Evaluate(*ctx, cfg, st);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().ToString(), ctx->Err().ToString());
}

}  // namespace
}  // namespace dravo::evaluator
