// Comparisons and logical operators: their filters, and the three-valued truth
// tables of all three forms run on the test peer against in-memory evaluation.

#include "evaluator/expr/logical.h"

#include <gtest/gtest.h>

#include "dravoast/parser/parser.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// The operands keep their written order, so Cmp(LT, I(5), a) reads 5 < a. The cases use this to
// put a literal on the left.
ExprPtr Cmp(ComparisonOp op, ExprPtr l, ExprPtr r) { return NewSQLComparisonExpr(op, l, r); }
ExprPtr And(std::vector<ExprPtr> v) { return NewSQLAndExpr(v); }
ExprPtr Or(std::vector<ExprPtr> v) { return std::make_shared<SQLOrExpr>(v); }
ExprPtr Xor(std::vector<ExprPtr> v) { return std::make_shared<SQLXorExpr>(v); }
ExprPtr Not(ExprPtr e) { return std::make_shared<SQLNotExpr>(e); }
ExprPtr Is(ExprPtr l, ExprPtr r) { return NewSQLIsExpr(l, r); }
ExprPtr NullSafe(ExprPtr l, ExprPtr r) { return NewSQLNullSafeEqualsExpr(l, r); }

// The match filter and the remainder's text of a condition.
std::string Match(const ExprPtr& e, procutil::Version v = {3, 4, 0}) {
  const PushdownConfig cfg = TestConfig(std::move(v));
  PushdownTranslator t = TestTranslator(cfg);
  Result<MatchTranslation> m = t.ToMatchLanguage(e);
  if (!m.ok()) return "error: " + m.status().ToString();
  if (m->filter == nullptr) return "none | " + (m->remainder ? m->remainder->String() : "");
  // The filter is compared as the match document the database would receive, not as the syntax
  // tree. If the tree has no such document, its own text is returned behind "undeparsable", which
  // no wanted text contains.
  Result<ast::RawValue> doc = dravoast::parser::DeparseMatchExprErr(m->filter);
  std::string out = doc.ok() ? dravoast::astprint::String(ast::NewUnknown(*doc))
                             : "undeparsable " + Text(m->filter);
  if (m->remainder != nullptr) out += " | " + m->remainder->String();
  return out;
}

// A filter names the field first, so 5 < a has to turn its operator round and becomes "$gt" 5. The
// database's "$ne" also matches null and missing fields, while NULL <> 5 is not true in SQL, which
// is why a != 5 carries a second test against null. Two fields compared with each other, or a
// column without a mapped field, give no filter, and the whole condition comes back as the
// remainder.
TEST(ComparisonMatch, Forms) {
  const auto a = Col("a", types::EvalInt64);
  const auto b = Col("b", types::EvalInt64);
  // A boolean column is tested against false, an integer column against 0. As a bare condition the
  // boolean column is also tested against 0, so a stored number 0 does not count as true.
  const auto flag = Col("f", types::EvalBoolean);
  struct Case {
    ExprPtr e;
    std::string want;
  } cases[] = {
      {Cmp(LT, I(5), a), R"({"a":{"$gt":{"$numberLong":"5"}}})"},
      {Cmp(LTE, I(5), a), R"({"a":{"$gte":{"$numberLong":"5"}}})"},
      {Cmp(EQ, a, I(5)), R"({"a":{"$eq":{"$numberLong":"5"}}})"},
      {Cmp(NEQ, a, I(5)), R"({"$and":[{"a":{"$ne":{"$numberLong":"5"}}},{"a":{"$ne":null}}]})"},
      {Cmp(NEQ, a, N()), R"({"a":{"$ne":null}})"},
      {Cmp(EQ, a, b), "none | d.t.a = d.t.b"},
      {Is(Col("x", types::EvalString), N()), R"({"x":{"$eq":null}})"},
      {Is(a, B(true)), R"({"$and":[{"a":{"$ne":{"$numberInt":"0"}}},{"a":{"$ne":null}}]})"},
      {Is(flag, B(false)), R"({"f":{"$eq":false}})"},
      {a, R"({"$and":[{"a":{"$ne":{"$numberInt":"0"}}},{"a":{"$ne":null}}]})"},
      {flag,
       R"({"$and":[{"f":{"$ne":false}},{"f":{"$ne":null}},{"f":{"$ne":{"$numberInt":"0"}}}]})"},
      {Col("s", types::EvalString), R"({"s":{"$ne":null}})"},
      {Col("unmapped", types::EvalInt64), "none | d.t.unmapped"},
  };
  for (const Case& c : cases) EXPECT_EQ(Match(c.e), c.want) << c.e->String();
}

TEST(ComparisonMatch, LiteralFirstEqualitySwapsTheNode) {
  const ExprPtr e = Cmp(EQ, I(5), Col("a", types::EvalInt64));
  // The returned text is dropped, because the call matters for what it does to e: translation
  // exchanges the operands in place, from 5 = d.t.a to d.t.a = 5. Anything else that holds the
  // same node sees the exchange too.
  Match(e);
  EXPECT_EQ(e->String(), "d.t.a = 5");
}

// The literal is converted by the type name given to the column. The same UUID text yields subtype
// 04 for one column and subtype 03 with other bytes for the other, so a filter built for the wrong
// type would find nothing.
TEST(ComparisonMatch, UUIDAndObjectIdLiterals) {
  const auto uuid = Col("u", types::EvalBinary, "bson.UUID");
  const auto java = Col("u", types::EvalBinary, "bson.UUID_Java_Legacy");
  const auto oid = Col("o", types::EvalObjectID, "bson.ObjectId");
  const std::string text = "01234567-89ab-cdef-0123-456789abcdef";
  PushdownConfig cfg = TestConfig();
  cfg.allowUUIDLiteralComparisons = true;
  PushdownTranslator t = TestTranslator(cfg);
  // Unlike Match, this prints the filter's tree without deparsing it, hence the operand lists such
  // as ["$u", ...] in the wanted texts. The remainder is not shown, so "none" says only that no
  // filter was made.
  auto filter = [&](const ExprPtr& e) {
    Result<MatchTranslation> m = t.ToMatchLanguage(e);
    if (!m.ok()) return "error: " + m.status().ToString();
    return m->filter ? Text(m->filter) : "none";
  };
  EXPECT_EQ(filter(Cmp(EQ, uuid, S(text))),
            R"({"$eq":["$u",{"$binary":{"base64":"ASNFZ4mrze8BI0VniavN7w==","subType":"04"}}]})");
  EXPECT_EQ(filter(Cmp(EQ, java, S(text))),
            R"({"$eq":["$u",{"$binary":{"base64":"782riWdFIwHvzauJZ0UjAQ==","subType":"03"}}]})");
  // A text that is no complete UUID is not an error; the comparison merely stays out of the
  // filter.
  EXPECT_EQ(filter(Cmp(EQ, uuid, S("0123"))), "none");
  EXPECT_EQ(filter(Cmp(EQ, oid, S("5a934e000102030405000000"))),
            R"({"$eq":["$o",{"$oid":"5a934e000102030405000000"}]})");
  // An integer or NULL beside an ObjectId column gives no filter, but a text that cannot be
  // converted, such as "xyz" below, fails the whole translation. Only the start of that message is
  // compared, by requiring rfind to find it at position 0, since the converter's own detail
  // follows.
  EXPECT_EQ(filter(Cmp(EQ, oid, I(3))), "none");
  EXPECT_EQ(filter(Cmp(EQ, oid, N())), "none");
  EXPECT_EQ(filter(Cmp(EQ, oid, S("xyz")))
                .rfind("error: failed to convert ObjectID SQLValue into "
                       "ast.Constant: ",
                       0),
            0u);
  // With the guard on, a UUID column against a literal stays in memory in every form.
  cfg.allowUUIDLiteralComparisons = false;
  // The translator was built before the flag changed and is not rebuilt, so it must read cfg at
  // each translation instead of holding a copy. For the same reason cfg has to outlive t.
  EXPECT_EQ(filter(Cmp(EQ, uuid, S(text))), "none");
  EXPECT_EQ(t.TranslateExpr(*Cmp(EQ, uuid, S(text))).failure->reason,
            "cannot pushdown comparison of UUID column and literal value");
}

// AND may push down one conjunct and leave the other, since a filter that keeps too many rows is
// corrected by the remainder. OR may not: with only a = 1 pushed down, a row with a = 3 and b = 5
// would be lost although 2 < abs(5) holds. NOT over a partial AND fails likewise: for a = 1 and b
// = 1 the AND is false and the NOT true, yet the negated filter a = 1 would drop the row.
TEST(LogicalMatch, Forms) {
  const auto a = Col("a", types::EvalInt64);
  // The function call has no match form, which makes this the operand that cannot be pushed down
  // in the cases below.
  const ExprPtr f_of_b =
      Cmp(LT, I(2), *NewSQLScalarFunctionExpr("abs", {Col("b", types::EvalInt64)}));
  // A NOT that yields a filter is still repeated as the remainder, so its filter may keep too much
  // but never too little. Take NOT a != 1 with a null: the inner "$and" is false, "$nor" lets the
  // row through, and the remainder, which is NULL there, drops it.
  struct Case {
    ExprPtr e;
    std::string want;
  } cases[] = {
      {And({Cmp(EQ, a, I(1)), f_of_b}), R"({"a":{"$eq":{"$numberLong":"1"}}} | 2 < abs(d.t.b))"},
      {Or({Cmp(EQ, a, I(1)), f_of_b}), "none | d.t.a = 1 or 2 < abs(d.t.b)"},
      {Or({Cmp(EQ, a, I(1)), Cmp(EQ, a, I(2))}),
       R"({"$or":[{"a":{"$eq":{"$numberLong":"1"}}},{"a":{"$eq":{"$numberLong":"2"}}}]})"},
      {Not(Cmp(EQ, a, I(1))),
       R"({"$and":[{"a":{"$ne":{"$numberLong":"1"}}},{"a":{"$ne":null}}]} | not d.t.a = 1)"},
      {Not(Cmp(NEQ, a, I(1))),
       R"({"$nor":[{"$and":[{"a":{"$ne":{"$numberLong":"1"}}},{"a":{"$ne":null}}]}]} | not d.t.a != 1)"},
      // IS is never NULL: NOT IS keeps the rows whose field is NULL or missing.
      {Not(Is(Col("f", types::EvalBoolean), B(true))), R"({"f":{"$ne":true}} | not d.t.f is 1)"},
      {Not(Is(a, B(false))), R"({"a":{"$ne":{"$numberInt":"0"}}} | not d.t.a is 0)"},
      {Not(Is(a, B(true))),
       R"({"$nor":[{"$and":[{"a":{"$ne":{"$numberInt":"0"}}},{"a":{"$ne":null}}]}]} | not d.t.a is 1)"},
      {Not(Is(a, N())), R"({"a":{"$ne":null}} | not d.t.a is NULL)"},
      // A partial filter under NOT would drop rows the NOT keeps: no pre-filter.
      {Not(And({Cmp(EQ, a, I(1)), f_of_b})), "none | not d.t.a = 1 and 2 < abs(d.t.b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Match(c.e), c.want) << c.e->String();
}

TEST(LogicalLanguage, Shapes) {
  const PushdownConfig cfg = TestConfig();
  PushdownTranslator t = TestTranslator(cfg);
  const auto a = Col("a", types::EvalBoolean);
  const auto b = Col("b", types::EvalBoolean);
  // The variables are numbered by operand position, constants skipped.
  const std::string and_text =
      Text(t.TranslateExpr(*std::make_shared<SQLAndExpr>(std::vector<ExprPtr>{a, N(), b})).expr);
  // The quotes belong to the searched text, so a variable's bare name is found but not a reference
  // to it, which has "$$" in front.
  EXPECT_NE(and_text.find("\"expr0\""), std::string::npos) << and_text;
  EXPECT_NE(and_text.find("\"expr2\""), std::string::npos) << and_text;
  EXPECT_EQ(and_text.find("\"expr1\""), std::string::npos) << and_text;
  // One true constant settles an OR whatever a holds, NULL included, so no expression over the
  // fields is left.
  EXPECT_EQ(Text(t.TranslateExpr(*Or({a, B(true)})).expr), "true");
  // The older version needs a named config of its own, because the translator goes on reading the
  // config it was given.
  const PushdownConfig old = TestConfig({3, 2, 0});
  PushdownTranslator t32 = TestTranslator(old);
  EXPECT_EQ(t32.TranslateExpr(*Xor({a, b})).failure->reason, "cannot push down to DravoDB < 3.4");
}

// As a condition, a conjunction tests each conjunct by its own condition form, so an
// equality between two fields stays a plain "$eq" the database can meet through an
// index (a join's criterion over let variables), not one three-valued expression.
TEST(LogicalPredicate, ConjunctsAreTestedOneByOne) {
  const PushdownConfig cfg = TestConfig();
  const auto a = Col("a", types::EvalInt64);
  const auto b = Col("b", types::EvalInt64);
  const ExprPtr eq = Cmp(EQ, a, b);
  struct Case {
    ExprPtr e;
    std::string want;
  } cases[] = {
      {And({eq, Cmp(LT, a, I(3))}),
       R"({"$and":[{"$and":[{"$eq":["$a","$b"]},{"$gt":["$a",null]},{"$gt":["$b",null]}]},)"
       R"({"$and":[{"$lt":["$a",{"$numberLong":"3"}]},{"$gt":["$a",null]},)"
       R"({"$gt":[{"$numberLong":"3"},null]}]}]})"},
      {And({eq, B(true)}), R"({"$and":[{"$eq":["$a","$b"]},{"$gt":["$a",null]},{"$gt":["$b",null]}]})"},
      {And({eq, N()}), "false"},
      {And({eq, B(false)}), "false"},
  };
  for (const Case& c : cases) {
    PushdownTranslator t = TestTranslator(cfg);
    Translation p = t.ToAggregationPredicate(*c.e);
    ASSERT_EQ(p.failure, nullptr) << c.e->String();
    EXPECT_EQ(Text(p.expr), c.want) << c.e->String();
  }
  // The value of a conjunction with a false constant is false, whatever the rest.
  PushdownTranslator t = TestTranslator(cfg);
  EXPECT_EQ(Text(t.TranslateExpr(*And({eq, B(false)})).expr), "false");
}

// The truth values of SQL: true, false, null and a missing field.
std::vector<PeerRow> TruthRows() {
  const std::pair<std::optional<std::string>, values::SQLValue> vals[] = {
      {"true", VBool(true)}, {"false", VBool(false)}, {"null", VNull()}, {std::nullopt, VNull()}};
  std::vector<PeerRow> rows;
  for (const auto& [aj, av] : vals) {
    for (const auto& [bj, bv] : vals) rows.push_back({{"a", {aj, av}}, {"b", {bj, bv}}});
  }
  return rows;
}

TEST(LogicalOnPeer, TruthTables) {
  PeerCollection peer(TruthRows());
  const auto a = Col("a", types::EvalBoolean);
  const auto b = Col("b", types::EvalBoolean);
  // This needs a name because CheckOnPeer finds its exceptions by pointer: an equal OR built a
  // second time would not be recognized. The exception changes the wanted value from null to false
  // only in rows with a missing field and no null one, such as a false and b missing.
  const ExprPtr a_or_b = Or({a, b});
  // CheckOnPeer also requires that a boolean expression's filter leaves no remainder, so an
  // expression that is only partly pushed down cannot be listed here.
  CheckOnPeer(peer,
              {
                  And({a, b}),
                  a_or_b,
                  Xor({a, b}),
                  Not(a),
                  Not(Cmp(EQ, a, B(true))),
                  Not(Cmp(NEQ, a, B(true))),
                  Not(Or({Cmp(EQ, a, B(true)), Cmp(EQ, b, B(false))})),
                  Not(And({Cmp(EQ, a, B(true)), Cmp(EQ, b, B(false))})),
                  And({a, N()}),
                  And({a, B(false)}),
                  And({Cmp(EQ, a, b), B(true)}),
                  And({Cmp(EQ, a, b), N(), b}),
                  Cmp(EQ, a, b),
                  Cmp(NEQ, a, b),
                  Cmp(LT, a, b),
                  Cmp(LTE, a, b),
                  NullSafe(a, b),
                  NullSafe(a, N()),
                  Is(a, B(true)),
                  Is(a, B(false)),
                  Is(a, N()),
              },
              {a_or_b});
}

// Rows in which each of a, b (integers) and s (a text) holds a value, NULL, or is absent
// from the document: an absent field reads as NULL in every form.
std::vector<PeerRow> MissingRows() {
  using Vals = std::vector<std::pair<std::optional<std::string>, values::SQLValue>>;
  // The product has 4 * 3 * 3 = 36 rows, with s changing fastest, so row 13 (9 + 3 + 1) has a = 5,
  // b null and s = "y". The values are chosen so that both a = b (5 and 5) and a < b (1 and 5)
  // occur.
  const Vals as = {{"1", VInt(1)}, {"5", VInt(5)}, {"null", VNull()}, {std::nullopt, VNull()}};
  const Vals bs = {{"5", VInt(5)}, {"null", VNull()}, {std::nullopt, VNull()}};
  const Vals ss = {{"\"x\"", VStr("x")}, {"\"y\"", VStr("y")}, {std::nullopt, VNull()}};
  std::vector<PeerRow> rows;
  for (const auto& [aj, av] : as) {
    for (const auto& [bj, bv] : bs) {
      for (const auto& [sj, sv] : ss)
        rows.push_back({{"a", {aj, av}}, {"b", {bj, bv}}, {"s", {sj, sv}}});
    }
  }
  return rows;
}

// No exception is passed for the OR expressions here: their operands are comparisons, not bare
// fields, so no operand is itself a missing field.
TEST(LogicalOnPeer, MissingFieldsAreNull) {
  PeerCollection peer(MissingRows());
  const auto a = Col("a", types::EvalInt64);
  const auto b = Col("b", types::EvalInt64);
  const auto s = Col("s", types::EvalString);
  // NewSQLCaseExpr takes the ELSE value first, so the lambda restores the written order of WHEN,
  // THEN, ELSE. A CASE without ELSE is given N().
  auto when = [](ExprPtr m, ExprPtr then, ExprPtr otherwise) {
    return NewSQLCaseExpr(std::move(otherwise), {{std::move(m), std::move(then)}});
  };
  // The list and its NOT do not divide the rows between them. The 18 rows with a = 1 or 5 satisfy
  // the first, none satisfies the second, and the 18 with a null or missing must be kept by
  // neither.
  const ExprPtr a_in_1_5 = Or({Cmp(EQ, a, I(1)), Cmp(EQ, a, I(5))});
  // A CASE whose condition is NULL must take its ELSE: with a missing, NOT a = 5 is NULL and the
  // result is b = 5. The null-safe comparisons must instead give true or false, so a missing a
  // equals a null b, and NOT over a <=> 5 keeps the rows without a. The CASE expressions that give
  // numbers or texts are compared by value alone, since predicates are checked for booleans only.
  CheckOnPeer(peer, {
                        Not(Cmp(EQ, a, I(5))),
                        Not(Cmp(LT, I(1), a)),
                        a_in_1_5,
                        Not(a_in_1_5),
                        Or({Cmp(EQ, a, I(1)), Cmp(EQ, a, b)}),
                        Not(Or({Cmp(EQ, a, I(1)), Cmp(EQ, a, b)})),
                        Not(Or({Cmp(EQ, a, I(1)), Cmp(EQ, s, S("x"))})),
                        Not(And({Cmp(EQ, a, I(5)), Cmp(NEQ, s, S("x"))})),
                        Cmp(NEQ, s, S("x")),
                        Not(Cmp(NEQ, s, S("x"))),
                        Cmp(EQ, a, b),
                        Cmp(NEQ, a, b),
                        Not(Cmp(LT, a, b)),
                        Not(Cmp(LTE, b, a)),
                        Xor({Cmp(EQ, a, I(5)), Cmp(EQ, b, I(5))}),
                        // CASE WHEN a > 1 THEN 1 ELSE 0 END, CASE a WHEN 5 THEN 'five' END
                        when(Cmp(LT, I(1), a), I(1), I(0)),
                        when(Cmp(EQ, a, I(5)), S("five"), N()),
                        when(Not(Cmp(EQ, a, I(5))), B(true), Cmp(EQ, b, I(5))),
                        Not(when(Cmp(LT, I(1), a), Cmp(EQ, a, b), N())),
                        // IFNULL(a, b), COALESCE(a, b, 0), ISNULL(a), NOT ISNULL(s)
                        when(Is(a, N()), b, a),
                        NewSQLCaseExpr(I(0), {{Not(Is(a, N())), a}, {Not(Is(b, N())), b}}),
                        Is(a, N()),
                        Not(Is(s, N())),
                        NullSafe(a, b),
                        Not(NullSafe(a, I(5))),
                    });
}

}  // namespace
}  // namespace dravo::evaluator
