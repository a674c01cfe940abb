#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/integer_ops.h"
#include "evaluator/expr/test_util.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/stringnum/routines.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// A call of `name` over the arguments, reconciled as the planner would, evaluated and
// printed (the D form, or the error text).
std::string Call(std::string_view name, std::vector<ExprPtr> args) {
  InstallStringNumericRoutines();
  auto fn = NewSQLScalarFunctionExpr(name, std::move(args));
  if (!fn.ok()) return fn.status().ToString();
  Result<ExprPtr> rec = (*fn)->reconcile();
  if (!rec.ok()) return rec.status().ToString();
  return Eval(*rec);
}

struct Case {
  std::string name;
  std::vector<ExprPtr> args;
  std::string want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<ExprPtr> args = c.args;
    EXPECT_EQ(Call(c.name, args), c.want) << c.name << " case " << (&c - cases.data());
  }
}

// CAST(s AS BINARY).
ExprPtr BinaryText(std::string s) {
  return *NewSQLScalarFunctionExpr("convert", {S(std::move(s)), S("binary")});
}

const std::string kE3 = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three two-byte characters

TEST(StringRoutines, LengthsCaseAndBytes) {
  RunCases({
      {"ascii", {S("")}, "Int64(0)"},
      {"ascii", {S("\xC3\xA9t\xC3\xA9")}, "Int64(195)"},
      {"char_length", {S(kE3)}, "Int64(3)"},
      {"length", {S(kE3)}, "Int64(6)"},
      // A binary string's characters are its bytes.
      {"char_length", {BinaryText(kE3)}, "Int64(6)"},
      {"character_length", {BinaryText(kE3)}, "Int64(6)"},
      {"length", {BinaryText(kE3)}, "Int64(6)"},
      {"char", {N()}, "Varchar()"},
      {"char", {I(72), N(), I(105)}, "Varchar(Hi)"},
      {"upper", {S("\xC3\xA9t\xC3\xA9")}, "Varchar(\xC3\x89T\xC3\x89)"},
      {"lower", {S("\xC3\x89T\xC3\x89")}, "Varchar(\xC3\xA9t\xC3\xA9)"},
      {"reverse",
       {S("ab\xC3\xA9")},
       "Varchar(\xC3\xA9"
       "ba)"},
      {"md5", {S("")}, "Varchar(d41d8cd98f00b204e9800998ecf8427e)"},
      {"md5", {S("abc")}, "Varchar(900150983cd24fb0d6963f7d28e17f72)"},
      {"ltrim", {S("\t a ")}, "Varchar(\t a )"},
      {"ltrim", {S("  a ")}, "Varchar(a )"},
      {"rtrim", {S(" a  ")}, "Varchar( a)"},
      {"upper", {N()}, "Null"},
  });
}

TEST(StringRoutines, IntegerArgumentsMadeByAModulo) {
  // a % b is typed as an integer but gives doubles; a position, length or count made
  // by it reads as the integer it is.
  auto mod = [](int64_t a, int64_t b) { return NewSQLModExpr(I(a), I(b)); };
  RunCases({
      {"left", {S("abcdef"), mod(6, 4)}, "Varchar(ab)"},
      {"locate", {S("b"), S("abcb"), mod(5, 3)}, "Int64(2)"},
      {"repeat", {S("x"), mod(5, 3)}, "Varchar(xx)"},
      {"substring", {S("abcdef"), mod(7, 5), I(2)}, "Varchar(bc)"},
  });
}

TEST(StringRoutines, CharBytes) {
  auto text = [](std::vector<ExprPtr> args) {
    InstallStringNumericRoutines();
    Result<ExprPtr> rec = (*NewSQLScalarFunctionExpr("char", std::move(args)))->reconcile();
    ExecutionConfig cfg;
    ExecutionState st;
    return std::string((*(*rec)->Evaluate(*Context::Background(), cfg, st)).TextVal());
  };
  // The bytes of each number's low 32 bits, from the highest non-zero one.
  const struct {
    int64_t n;
    std::string bytes;
  } cases[] = {
      {0, std::string("\x00", 1)},
      {65, "A"},
      {200, "\xC8"},
      {256, std::string("\x01\x00", 2)},
      {65536, std::string("\x01\x00\x00", 3)},
      {-1, "\xFF\xFF\xFF\xFF"},
      {-2, "\xFF\xFF\xFF\xFE"},
      {4294967296, std::string("\x00", 1)},
      {4294967297, "\x01"},
      {(int64_t{1} << 40) + 65, "A"},
      {INT64_MAX, "\xFF\xFF\xFF\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(text({I(c.n)}), c.bytes) << c.n;
  EXPECT_EQ(text({I(-2), I(65)}),
            "\xFF\xFF\xFF\xFE"
            "A");
}

TEST(StringRoutines, ConcatAndConv) {
  RunCases({
      {"concat", {S("a"), N()}, "Null"},
      {"concat", {S("a"), I(1), S("b")}, "Varchar(a1b)"},
      // A NULL value is skipped with its separator, wherever it stands.
      {"concat_ws", {S(","), S("a"), N()}, "Varchar(a)"},
      {"concat_ws", {S(","), N(), S("a"), N(), N(), S(""), N()}, "Varchar(a,)"},
      {"concat_ws", {N(), S("a")}, "Null"},
      {"concat_ws", {S(","), S("a"), N(), S("b")}, "Varchar(a,b)"},
      {"concat_ws", {S(","), N(), S("b")}, "Varchar(b)"},
      {"concat_ws", {S(","), N()}, "Varchar()"},
      {"conv", {S("ff"), I(16), I(10)}, "Varchar(255)"},
      {"conv", {S("-15"), I(10), I(16)}, "Varchar(FFFFFFFFFFFFFFF1)"},
      {"conv", {S("-15"), I(10), I(-16)}, "Varchar(-F)"},
      {"conv", {S("-17"), I(-10), I(-18)}, "Varchar(-H)"},
      {"conv", {S("-ff"), I(-16), I(10)}, "Varchar(18446744073709551361)"},
      {"conv", {S("-0"), I(10), I(2)}, "Varchar(0)"},
      {"conv", {S("1.9"), I(10), I(2)}, "Varchar(1)"},
      {"conv", {S("12z"), I(10), I(2)}, "Varchar(1100)"},
      {"conv", {S("  +ff"), I(16), I(10)}, "Varchar(255)"},
      {"conv", {S("zz"), I(10), I(10)}, "Varchar(0)"},
      {"conv", {S("-"), I(10), I(10)}, "Varchar(0)"},
      {"conv", {S(""), I(10), I(2)}, "Null"},
      {"conv", {S("10"), I(1), I(10)}, "Null"},
      {"conv", {S("10"), I(-16), I(10)}, "Varchar(16)"},
      {"conv", {S("10"), I(INT64_MIN), I(10)}, "Null"},
      {"conv", {S("9223372036854775808"), I(10), I(16)}, "Varchar(8000000000000000)"},
      {"conv", {S("99999999999999999999"), I(10), I(10)}, "Varchar(18446744073709551615)"},
      {"conv", {S("99999999999999999999"), I(-10), I(-10)}, "Varchar(9223372036854775807)"},
      {"conv", {S("-99999999999999999999"), I(-10), I(-10)}, "Varchar(-9223372036854775808)"},
      {"conv", {S("-9223372036854775808"), I(10), I(10)}, "Varchar(9223372036854775808)"},
      {"conv", {N(), I(10), I(10)}, "Null"},
  });
}

// LOCATE and INSTR search in the collation they are called with: a case- and
// accent-insensitive one finds 'A' in 'xa', a binary one only the same code points, and
// a marked call takes its own collation over the stage's.
TEST(StringRoutines, SearchesInTheirCollation) {
  InstallStringNumericRoutines();
  const collation::Collation* ci = *collation::Get("utf8mb4_general_ci");
  const collation::Collation* bin = *collation::Get("utf8mb4_bin");
  const struct {
    std::string name;
    std::vector<ExprPtr> args;
    const collation::Collation* stage;
    bool marked;  // the call searches in utf8mb4_general_ci whatever its stage's
    std::string want;
  } cases[] = {
      {"locate", {S("A"), S("xa")}, ci, false, "Int64(2)"},
      {"locate", {S("A"), S("xa")}, bin, false, "Int64(0)"},
      {"locate", {S("A"), S("xa")}, bin, true, "Int64(2)"},
      {"instr", {S("paid"), S("PAID")}, ci, false, "Int64(1)"},
      {"instr", {S("paid"), S("PAID")}, bin, false, "Int64(0)"},
      {"locate", {S("a"), S("AxA"), I(2)}, ci, false, "Int64(3)"},
      {"locate", {S("a"), S("AxA"), I(4)}, ci, false, "Int64(0)"},
      {"locate", {S("\xC3\x89"), S("x\xC3\xA9" "e")}, ci, false, "Int64(2)"},
      // The window is as many bytes as the pattern has: one byte of the two of U+00E9 is
      // no E.
      {"locate", {S("E"), S("x\xC3\xA9" "e")}, ci, false, "Int64(3)"},
      {"locate", {S(""), S("Ab"), I(2)}, ci, false, "Int64(2)"},
      {"locate", {S("bc"), S("AB")}, ci, false, "Int64(0)"},
      {"instr", {S("x"), N()}, ci, false, "Null"},
  };
  for (const auto& c : cases) {
    auto fn = NewSQLScalarFunctionExpr(c.name, c.args);
    ASSERT_TRUE(fn.ok()) << c.name;
    Result<ExprPtr> rec = (*fn)->reconcile();
    ASSERT_TRUE(rec.ok()) << c.name;
    ExprPtr call = *rec;
    if (c.marked) call = call->as<SQLScalarFunctionExpr>().WithTextCollation(ci);
    ExecutionState st;
    st.collation = c.stage;
    Result<SQLValue> v = call->Evaluate(*Context::Background(), ExecutionConfig{}, st);
    EXPECT_EQ(v.ok() ? D(*v) : v.status().ToString(), c.want) << call->String() << " under "
                                                              << c.stage->Name();
  }
}

TEST(StringRoutines, PositionsCountCharacters) {
  RunCases({
      {"insert", {S("Quadratic"), I(3), I(4), S("What")}, "Varchar(QuWhattic)"},
      {"insert", {S("Quadratic"), I(-1), I(4), S("What")}, "Varchar(Quadratic)"},
      {"insert", {S("Quadratic"), I(10), I(4), S("What")}, "Varchar(Quadratic)"},
      {"insert", {S("Quadratic"), I(3), I(100), S("What")}, "Varchar(QuWhat)"},
      // A negative length replaces the rest, as MySQL reads the length unsigned.
      {"insert", {S("abcdef"), I(4), I(-2), S("X")}, "Varchar(abcX)"},
      {"insert", {S("abc"), I(2), I(INT64_MAX), S("X")}, "Varchar(aX)"},
      {"insert", {S(kE3), I(2), I(1), S("x")}, "Varchar(\xC3\xA9x\xC3\xA9)"},
      {"locate", {S("bar"), S("foobarbar")}, "Int64(4)"},
      {"locate", {S("bar"), S("foobarbar"), I(5)}, "Int64(7)"},
      {"locate", {S("xbar"), S("foobar")}, "Int64(0)"},
      {"locate", {S(""), S("abc")}, "Int64(1)"},
      {"locate", {S(""), S("abc"), I(3)}, "Int64(3)"},
      {"locate", {S(""), S("abc"), I(4)}, "Int64(0)"},
      {"locate", {S("a"), S("abc"), N()}, "Null"},
      {"locate", {N(), S("abc")}, "Null"},
      {"locate", {S("a"), S("abc"), I(INT64_MIN)}, "Int64(0)"},
      {"instr", {S("foobarbar"), S("bar")}, "Int64(4)"},
      {"left", {S("abc"), I(2)}, "Varchar(ab)"},
      {"left", {S("abc"), I(0)}, "Varchar()"},
      {"left", {S("abc"), I(9)}, "Varchar(abc)"},
      {"right", {S("foobarbar"), I(4)}, "Varchar(rbar)"},
      {"right", {S("abc"), I(5)}, "Varchar(abc)"},
      {"right", {S("abc"), I(0)}, "Varchar()"},
      {"right", {S("abc"), I(-1)}, "Varchar()"},
      {"right", {S(kE3), I(4)}, "Varchar(" + kE3 + ")"},
      {"substring", {S("Quadratically"), I(5)}, "Varchar(ratically)"},
      {"substring", {S("Quadratically"), I(5), I(6)}, "Varchar(ratica)"},
      {"substring", {S("Sakila"), I(-3)}, "Varchar(ila)"},
      {"substring", {S("Sakila"), I(-5), I(3)}, "Varchar(aki)"},
      {"substring", {S("abc"), I(0)}, "Varchar()"},
      {"substring", {S("abc"), I(-4)}, "Varchar()"},
      {"substring", {S("abc"), I(2), I(0)}, "Varchar()"},
      {"substring", {S("abc"), I(INT64_MIN)}, "Varchar()"},
      {"mid", {S("abc"), I(2), I(INT64_MAX)}, "Varchar(bc)"},
      {"mid", {S("Sakila"), I(-3)}, "Varchar(ila)"},
  });
}

// A binary string's characters are its bytes: cuts, searches and REVERSE count them,
// where the same text otherwise counts its characters.
TEST(StringRoutines, BinaryStringsAreBytes) {
  RunCases({
      {"left", {BinaryText(kE3), I(1)}, "Varchar(\xC3)"},
      {"left", {S(kE3), I(1)}, "Varchar(\xC3\xA9)"},
      {"right", {BinaryText(kE3), I(3)}, "Varchar(\xA9\xC3\xA9)"},
      {"substring", {BinaryText(kE3), I(-2)}, "Varchar(\xC3\xA9)"},
      {"substring", {BinaryText(kE3), I(2), I(2)}, "Varchar(\xA9\xC3)"},
      {"mid", {BinaryText(kE3), I(6)}, "Varchar(\xA9)"},
      {"locate", {S("\xC3\xA9"), BinaryText(kE3), I(2)}, "Int64(3)"},
      {"locate", {S("\xC3\xA9"), S(kE3), I(2)}, "Int64(2)"},
      {"locate", {BinaryText("\xA9"), S(kE3)}, "Int64(2)"},
      // The start counts a text's characters, the match the bytes from there on.
      {"locate", {BinaryText("\xC3\xA9"), S("a" + kE3), I(3)}, "Int64(3)"},
      {"locate", {BinaryText("\xA9"), S("a" + kE3), I(3)}, "Int64(4)"},
      {"locate", {BinaryText("\xA9"), S("a" + kE3), I(5)}, "Int64(0)"},
      {"locate", {S("a"), BinaryText("bA"), I(1)}, "Int64(0)"},
      {"locate", {S("a"), BinaryText(kE3), I(7)}, "Int64(0)"},
      {"instr", {BinaryText(kE3), S("\xA9")}, "Int64(2)"},
      {"reverse", {BinaryText("a\xC3\xA9")}, "Varchar(\xA9\xC3" "a)"},
      {"insert", {BinaryText(kE3), I(2), I(1), S("z")}, "Varchar(\xC3z\xC3\xA9\xC3\xA9)"},
      {"substring_index", {BinaryText(kE3), S("\xA9"), I(1)}, "Varchar(\xC3)"},
      {"substring_index", {BinaryText(kE3), S("\xC3"), I(-1)}, "Varchar(\xA9)"},
      {"lpad", {BinaryText(kE3), I(3), S("x")}, "Varchar(\xC3\xA9\xC3)"},
      {"rpad", {BinaryText("\xC3\xA9"), I(3), S("\xC3\xA9")}, "Varchar(\xC3\xA9\xC3)"},
      {"lpad", {S(kE3), I(3), S("x")}, "Varchar(" + kE3 + ")"},
  });
}

// A text of ASCII alone is cut by its bytes, any other by its decoded characters: both
// must give the same characters. Each call over "abcdefghij" is repeated over the same
// text with every letter widened to a two-byte character (and with one byte past the
// ASCII range at its end, so that the check of the whole text is what decides).
TEST(StringRoutines, CuttingAsciiTextsMatchesCuttingDecodedTexts) {
  const std::string ascii = "abcdefghij";
  auto widen = [](std::string_view s) {
    std::string out;
    for (char ch : s) {
      out += '\xC3';
      out += static_cast<char>(0xA0 + (ch - 'a'));
    }
    return out;
  };
  const int64_t kPositions[] = {INT64_MIN, -12, -11, -10, -9, -3, -1,       0,
                                1,         2,   9,   10,  11, 12, INT64_MAX};
  const std::vector<std::optional<int64_t>> kLengths = {std::nullopt, INT64_MIN, -1, 0, 1, 3, 9, 10,
                                                        11,           INT64_MAX};
  // The ASCII answer, widened, and the answer over the widened text, both printed.
  auto agree = [&](std::string_view fn, std::vector<ExprPtr> ascii_tail,
                   std::vector<ExprPtr> wide_tail) {
    std::vector<ExprPtr> a{S(ascii)}, w{S(widen(ascii))};
    a.insert(a.end(), ascii_tail.begin(), ascii_tail.end());
    w.insert(w.end(), wide_tail.begin(), wide_tail.end());
    const std::string got_ascii = Call(fn, a);
    ASSERT_TRUE(got_ascii.starts_with("Varchar(")) << got_ascii;
    const std::string inner = got_ascii.substr(8, got_ascii.size() - 9);
    EXPECT_EQ(Call(fn, w), "Varchar(" + widen(inner) + ")") << fn << " " << got_ascii;
  };
  for (int64_t pos : kPositions) {
    for (const std::optional<int64_t>& len : kLengths) {
      if (len) {
        agree("substring", {I(pos), I(*len)}, {I(pos), I(*len)});
      } else {
        agree("substring", {I(pos)}, {I(pos)});
      }
    }
    agree("left", {I(pos)}, {I(pos)});
    agree("right", {I(pos)}, {I(pos)});
  }
  RunCases({
      // Past the ASCII range in the last byte, or within the first word.
      {"substring", {S("abcdefghi\xC3\xA9"), I(9), I(2)}, "Varchar(i\xC3\xA9)"},
      {"substring", {S("abcdefghi\xC3\xA9"), I(-1)}, "Varchar(\xC3\xA9)"},
      {"left",
       {S("a\xC3\xA9"
          "cdefghijkl"),
        I(3)},
       "Varchar(a\xC3\xA9"
       "c)"},
      {"right",
       {S("a\xC3\xA9"
          "cdefghijkl"),
        I(11)},
       "Varchar(\xC3\xA9"
       "cdefghijkl)"},
      // An invalid byte is a character of its own and comes out as U+FFFD.
      {"substring",
       {S("ab\xFF"
          "cd"),
        I(3), I(1)},
       "Varchar(\xEF\xBF\xBD)"},
      {"left",
       {S("ab\xFF"
          "cd"),
        I(4)},
       "Varchar(ab\xEF\xBF\xBD"
       "c)"},
      {"right",
       {S("ab\xFF"
          "cd"),
        I(9)},
       "Varchar(ab\xEF\xBF\xBD"
       "cd)"},
      // Empty texts, NULL arguments, and a number cut as its text.
      {"substring", {S(""), I(1), I(1)}, "Varchar()"},
      {"left", {S(""), I(1)}, "Varchar()"},
      {"right", {S(""), I(1)}, "Varchar()"},
      {"substring", {N(), I(1)}, "Null"},
      {"substring", {S("abc"), N()}, "Null"},
      {"substring", {S("abc"), I(1), N()}, "Null"},
      {"left", {S("abc"), N()}, "Null"},
      {"right", {N(), I(1)}, "Null"},
      {"substring", {I(12345), I(2), I(3)}, "Varchar(234)"},
      {"right", {I(-12345), I(2)}, "Varchar(45)"},
      // MD5 of a number hashes its text; of a long text, all of it.
      {"md5", {I(1)}, "Varchar(c4ca4238a0b923820dcc509a6f75849b)"},
      {"md5", {S(std::string(1000, 'a'))}, "Varchar(cabe45dcc9ae5b66ba86600cca6b8ba8)"},
      {"md5", {N()}, "Null"},
  });
}

TEST(StringRoutines, PaddingRepeatReplace) {
  RunCases({
      {"lpad", {S("hi"), I(4), S("??")}, "Varchar(??hi)"},
      {"lpad", {S("hi"), I(1), S("??")}, "Varchar(h)"},
      {"rpad", {S("hi"), I(5), S("ab")}, "Varchar(hiaba)"},
      {"lpad", {S("hi"), I(5), S("")}, "Null"},
      {"lpad", {S("hi"), I(2), S("")}, "Varchar(hi)"},
      {"lpad", {S("hi"), I(-1), S("x")}, "Null"},
      {"lpad", {S("\xC3\xA9"), I(3), S("\xC3\xA9")}, "Varchar(" + kE3 + ")"},
      {"repeat", {S(""), I(5)}, "Varchar()"},
      {"repeat", {S("ab"), I(0)}, "Varchar()"},
      {"repeat", {S("ab"), I(3)}, "Varchar(ababab)"},
      {"space", {I(3)}, "Varchar(   )"},
      {"space", {I(-3)}, "Varchar()"},
      {"replace", {S("aaa"), S("aa"), S("b")}, "Varchar(ba)"},
      // An empty from-string matches nothing; a NULL to-string is NULL though
      // nothing is replaced.
      {"replace", {S("ab"), S(""), S("-")}, "Varchar(ab)"},
      {"replace", {S("ab"), S("x"), N()}, "Null"},
  });
}

// A request for a text above max_allowed_packet answers NULL instead of exhausting
// memory.
TEST(StringRoutines, ResultsAreBoundedByMaxAllowedPacket) {
  RunCases({
      {"space", {I(9000000000000000000)}, "Null"},
      {"repeat", {S("ab"), I(INT64_MAX)}, "Null"},
      {"lpad", {S("a"), I(INT64_MAX), S("x")}, "Null"},
      {"rpad", {S("a"), I(5000000000), S("xy")}, "Null"},
  });
  SetMaxResultLength(8);
  RunCases({
      {"space", {I(8)}, "Varchar(        )"},
      {"space", {I(9)}, "Null"},
      {"repeat", {S("abc"), I(3)}, "Null"},
      {"concat", {S("abcde"), S("fghi")}, "Null"},
      {"concat_ws", {S(","), S("abcd"), S("efgh")}, "Null"},
      {"replace", {S("aaa"), S("a"), S("xyz")}, "Null"},
      {"insert", {S("abcd"), I(2), I(1), S("123456")}, "Null"},
      {"rpad", {S("\xC3\xA9"), I(5), S("\xC3\xA9")}, "Null"},
      // Padding is bounded by the most bytes its characters may take, as MySQL bounds
      // it: four in utf8mb4 however few they take, one in a binary string.
      {"lpad", {S("a"), I(2), S("x")}, "Varchar(xa)"},
      {"lpad", {S("a"), I(3), S("x")}, "Null"},
      {"rpad", {S("abcd"), I(3), S("x")}, "Varchar(abc)"},
      {"lpad", {BinaryText("a"), I(8), S("x")}, "Varchar(xxxxxxxa)"},
      {"rpad", {BinaryText("a"), I(9), S("x")}, "Null"},
      {"lpad", {S("a"), I(8), BinaryText("x")}, "Varchar(xxxxxxxa)"},
  });
  SetMaxResultLength(kDefaultMaxResultLength);
}

// The session's max_allowed_packet bounds the results in evaluation and in folding
// alike, below the process-wide bound.
TEST(StringRoutines, ResultsAreBoundedByTheSessionsMaxAllowedPacket) {
  InstallStringNumericRoutines();
  struct Case {
    std::string name;
    std::vector<ExprPtr> args;
    bool fits;  // within 8 bytes
  } cases[] = {
      {"repeat", {S("ab"), I(4)}, true},
      {"repeat", {S("ab"), I(5)}, false},
      {"space", {I(8)}, true},
      {"space", {I(9)}, false},
      {"lpad", {S("a"), I(9), S("x")}, false},
      {"rpad", {S("a"), I(2), S("x")}, true},
      // Eight characters may take 32 bytes.
      {"rpad", {S("a"), I(8), S("x")}, false},
      {"concat", {S("abcde"), S("fghi")}, false},
  };
  for (const Case& c : cases) {
    Result<ExprPtr> rec = (*NewSQLScalarFunctionExpr(c.name, c.args))->reconcile();
    ASSERT_TRUE(rec.ok()) << c.name;
    ExecutionConfig ecfg;
    ecfg.maxAllowedPacket = 8;
    ExecutionState st;
    Result<values::SQLValue> v = (*rec)->Evaluate(*Context::Background(), ecfg, st);
    ASSERT_TRUE(v.ok()) << c.name;
    EXPECT_EQ(v->IsNull(), !c.fits) << c.name;
    ecfg.maxAllowedPacket = 0;  // no session: the process-wide bound
    EXPECT_FALSE((*(*rec)->Evaluate(*Context::Background(), ecfg, st)).IsNull()) << c.name;

    OptimizerConfig ocfg;
    ocfg.maxAllowedPacket = 8;
    Result<ExprPtr> folded = (*rec)->FoldConstants(ocfg);
    ASSERT_TRUE(folded.ok()) << c.name;
    const values::SQLValue* lit = LiteralValue(**folded);
    ASSERT_NE(lit, nullptr) << c.name;
    EXPECT_EQ(lit->IsNull(), !c.fits) << c.name;
  }
}

TEST(StringRoutines, SubstringIndexAndTrim) {
  RunCases({
      {"substring_index", {S("a.bc.d"), S("."), I(2)}, "Varchar(a.bc)"},
      {"substring_index", {S("a.bc.d"), S("."), I(-2)}, "Varchar(bc.d)"},
      {"substring_index", {S("a.bc.d"), S("."), I(0)}, "Varchar()"},
      {"substring_index", {S("a.bc.d"), S("."), I(5)}, "Varchar(a.bc.d)"},
      {"substring_index", {S("a--b--c"), S("--"), I(-1)}, "Varchar(c)"},
      {"substring_index", {S("abc"), S("cd"), I(1)}, "Varchar(abc)"},
      {"substring_index", {S("abc"), S(""), I(3)}, "Varchar()"},
      {"substring_index", {S("a.b"), S("."), I(INT64_MIN)}, "Varchar(a.b)"},
      {"trim", {S("  bar  ")}, "Varchar(bar)"},
      {"trim", {S("xxxbarxxx"), S("leading"), S("x")}, "Varchar(barxxx)"},
      {"trim", {S("xxxbarxxx"), S("both"), S("x")}, "Varchar(bar)"},
      {"trim", {S("barxxyz"), S("trailing"), S("xyz")}, "Varchar(barx)"},
      {"trim", {S("xbarx"), S("both"), S("")}, "Varchar(xbarx)"},
  });
}

TEST(StringRoutines, Convert) {
  RunCases({
      {"convert", {N(), S("signed")}, "Null"},
      {"convert", {S("12"), S("signed")}, "Int64(12)"},
      {"convert", {I(5), S("char")}, "Varchar(5)"},
      // CHAR(n) keeps n characters, BINARY(n) n bytes padded with zero bytes.
      {"convert", {S("abcdef"), S("char(3)")}, "Varchar(abc)"},
      {"convert", {S("\xC3\xA9t\xC3\xA9"), S("char(2)")}, "Varchar(\xC3\xA9t)"},
      {"convert", {S("ab"), S("char(5)")}, "Varchar(ab)"},
      {"convert", {I(12345), S("char(0)")}, "Varchar()"},
      {"convert", {S("abc"), S("binary")}, "Varchar(abc)"},
      {"convert", {S("\xC3\xA9t"), S("binary(1)")}, "Varchar(\xC3)"},
      {"convert", {S("a"), S("binary(3)")}, std::string("Varchar(a\0\0)", 12)},
      // TIME: a time of day, or the span a text or number writes, without a fraction.
      {"convert", {S("10:00:00"), S("time")}, "Varchar(10:00:00)"},
      {"convert", {S("2024-01-01 04:38:59.7"), S("time")}, "Varchar(04:38:59)"},
      {"convert", {I(43859), S("time")}, "Varchar(04:38:59)"},
      {"convert", {S("-1 02:00:00"), S("time")}, "Varchar(-26:00:00)"},
      {"convert", {S("900:00:00"), S("time")}, "Varchar(838:59:59)"},
      // A text is read as far as a time goes.
      {"convert", {S("2024-01-01"), S("time")}, "Varchar(00:20:24)"},
      {"convert", {S("12:34:56xyz"), S("time")}, "Varchar(12:34:56)"},
      {"convert", {S("-12:00 am"), S("time")}, "Varchar(-12:00:00)"},
      {"convert", {S("10:61:00"), S("time")}, "Null"},
      // One that begins with no time reads from zero; a blank one is none.
      {"convert", {S("abc"), S("time")}, "Varchar(00:00:00)"},
      {"convert", {S(" "), S("time")}, "Null"},
      // A number past 838:59:59 is held there, its minutes and seconds whatever they
      // are, unless one of eleven digits or more is a datetime: then its clock.
      {"convert", {I(8999999), S("time")}, "Varchar(838:59:59)"},
      {"convert", {I(8385960), S("time")}, "Varchar(838:59:59)"},
      {"convert", {I(-9000000), S("time")}, "Varchar(-838:59:59)"},
      {"convert", {I(20240000001), S("time")}, "Varchar(838:59:59)"},
      {"convert", {I(20240102103000), S("time")}, "Varchar(10:30:00)"},
      {"convert", {I(123456789012345), S("time")}, "Varchar(838:59:59)"},
      {"convert", {F(1e15), S("time")}, "Varchar(838:59:59)"},
      {"convert", {I(8385959), S("time")}, "Varchar(838:59:59)"},
      {"convert", {I(7960), S("time")}, "Null"},
  });
}

// A TIMEDIFF of a text made of constants is typed by that text's digits, read once from
// the call's unreconciled tree (its arguments of other types converted in a copy), as a
// literal's are; a text that reads a column gives six, and so does one that reads as no
// TIME. The tree stays as it was.
TEST(StringRoutines, TimeDiffOfConstantTextsTakesTheirDigits) {
  InstallStringNumericRoutines();
  SetTimeOperandReader(&datetime::ReadsAsTimeHead);
  const auto call = [](const char* name, std::vector<ExprPtr> args) -> ExprPtr {
    return *NewSQLScalarFunctionExpr(name, std::move(args));
  };
  const struct {
    ExprPtr text;
    int32_t want;
  } cases[] = {
      {call("concat", {S("10:00:00")}), 0},
      {call("lower", {S("10:00:00.5")}), 1},
      {call("concat", {Dec("1.25")}), 2},
      {call("concat", {call("concat", {Dec("1.5")}), S("x")}), 1},
      {call("concat_ws", {S("."), S("10:00:00"), S("125")}), 3},
      {call("concat", {S("10:00:00"), N()}), 0},
      {call("concat", {S("")}), 6},
      {call("lower", {S("10:70:00")}), 6},
      {call("concat", {S("a")}), 0},
      {call("concat", {Col("s", types::EvalString)}), 6},
      {call("concat", {S("10:00:00"), Col("s", types::EvalString)}), 6},
  };
  for (const auto& c : cases) {
    const ExprPtr diff = call("timediff", {c.text, S("01:00:00")});
    const std::string before = diff->String();
    EXPECT_EQ(TimeFractionDigits(*diff), c.want) << before;
    EXPECT_EQ(diff->String(), before);
  }
  SetTimeOperandReader(nullptr);
}

}  // namespace
}  // namespace dravo::evaluator
