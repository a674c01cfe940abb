#include "evaluator/expr/convert_case.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

ExprPtr Case(std::vector<CaseCondition> branches, ExprPtr else_value) {
  return NewSQLCaseExpr(std::move(else_value), branches);
}

TEST(ConvertTest, ConvertsAndPrintsTheTargetTypeName) {
  auto a = Col("a", types::EvalString);
  EXPECT_EQ(NewSQLConvertExpr(a, types::EvalInt64)->String(), "Convert(d.t.a, int)");
  EXPECT_EQ(NewSQLConvertExpr(a, types::EvalBoolean)->String(), "Convert(d.t.a, boolean)");
  EXPECT_EQ(NewSQLConvertExpr(a, types::EvalPolymorphic)->String(), "Convert(d.t.a, )");
  Row row = MakeRow({{"a", VStr("42")}});
  EXPECT_EQ(Eval(NewSQLConvertExpr(a, types::EvalInt64), row), "Int64(42)");
  EXPECT_EQ(Eval(NewSQLConvertExpr(a, types::EvalPolymorphic), row), "Varchar(42)");
  EXPECT_EQ(Eval(NewSQLConvertExpr(N(), types::EvalInt64)), "Null");
  EXPECT_EQ(Fold(NewSQLConvertExpr(S("7"), types::EvalDouble)), "lit Float(7)");
  EXPECT_EQ(Fold(NewSQLConvertExpr(a, types::EvalDouble)), "Convert(d.t.a, float)");
}

TEST(CaseTest, EvaluatesTheFirstTrueBranchOnly) {
  auto c = Col("c", types::EvalBoolean);
  ExprPtr e = Case({{c, I(1)}}, S("a"));
  EXPECT_EQ(e->EvalType(), types::EvalString);
  EXPECT_EQ(Eval(e, MakeRow({{"c", VNull()}})), "Varchar(a)");
  // A failing result is only reached when its branch is chosen.
  ExprPtr failing = NewDravoFilterExpr(Col("f", types::EvalString), S("{}"), nullptr);
  ExprPtr guarded = Case({{c, failing}}, I(0));
  EXPECT_EQ(Eval(guarded, MakeRow({{"c", VBool(false)}})), "Int64(0)");
  EXPECT_EQ(Eval(guarded, MakeRow({{"c", VBool(true)}})),
            "could not evaluate predicate with dravo filter expression");
}

TEST(CaseTest, ATextCaseGivesTexts) {
  // With a text branch the CASE is a text column, and each result is its text, as a
  // pushed-down CASE reads the database's value into that type: a datetime reads
  // YYYY-MM-DD hh:mm:ss.fff there. Without one, a result keeps its own type.
  auto c = Col("c", types::EvalBoolean);
  const SQLValue when =
      values::NewSQLTimestamp(kKind, values::Time::FromCivil(2024, 2, 28, 4, 38, 59, 261'000'000));
  const Row yes = MakeRow({{"c", VBool(true)}});
  EXPECT_EQ(Eval(Case({{c, Literal(when)}}, S("none")), yes), "Varchar(2024-02-28 04:38:59.261)");
  EXPECT_EQ(Eval(Case({{c, I(1)}}, S("a")), yes), "Varchar(1)");
  EXPECT_EQ(Eval(Case({{c, F(2.5)}}, S("a")), yes), "Varchar(2.5)");
  EXPECT_EQ(Eval(Case({{c, N()}}, S("a")), yes), "Null");
  EXPECT_EQ(Eval(Case({{c, I(1)}}, F(2.5)), yes), "Int64(1)");
}

TEST(CaseTest, AResultFoldedToNullKeepsItsType) {
  // Folding replaces a result by its NULL literal, as the optimizer's walk does: the
  // CASE keeps the type the result had (IF(c, CAST(NULL AS CHAR), d) is a text,
  // IF(c, DATE, CONVERT('a', DATETIME)) a datetime), as MySQL types them.
  auto c = Col("c", types::EvalBoolean);
  struct Want {
    ExprPtr folded_away;
    ExprPtr other;
    types::EvalType type;
  };
  for (const Want& w : {Want{NewSQLConvertExpr(N(), types::EvalString),
                             Col("d", types::EvalDatetime), types::EvalString},
                        Want{NewSQLConvertExpr(S("a"), types::EvalDatetime),
                             Col("d", types::EvalDate), types::EvalDatetime}}) {
    for (int64_t at : {1, 2}) {
      ExprPtr e =
          at == 1 ? Case({{c, w.folded_away}}, w.other) : Case({{c, w.other}}, w.folded_away);
      ASSERT_EQ(e->EvalType(), w.type);
      Result<ExprPtr> folded = w.folded_away->FoldConstants(Optimizer());
      ASSERT_TRUE(folded.ok());
      ASSERT_TRUE(IsNullLiteral(**folded));
      e->ReplaceChild(at, *folded);
      EXPECT_EQ(e->EvalType(), w.type) << e->String();
    }
  }
  // A NULL literal written as one gives no type.
  ExprPtr e = Case({{c, N()}}, Col("d", types::EvalDatetime));
  e->ReplaceChild(1, N());
  EXPECT_EQ(e->EvalType(), types::EvalDatetime);
}

TEST(CaseTest, WhatEvaluationKeepsOfTheTreeFollowsItsChanges) {
  // The CASE's type and the places a conversion writes are worked out on the first row
  // and kept: a change of the tree below them (a pass replacing a result) must show in
  // the next evaluation.
  auto c = Col("c", types::EvalBoolean);
  const Row yes = MakeRow({{"c", VBool(true)}});
  struct Want {
    ExprPtr e;
    std::shared_ptr<SQLCaseExpr> changed;  // e itself or the CASE below it
    ExprPtr new_else;
    std::string before, after;
  };
  auto case_of = [&](ExprPtr then, ExprPtr else_value) {
    return NewSQLCaseExpr(std::move(else_value), {{c, std::move(then)}});
  };
  std::shared_ptr<SQLCaseExpr> text = case_of(I(1), S("a"));
  std::shared_ptr<SQLCaseExpr> places = case_of(Dec("0.1"), Dec("0.25"));
  for (const Want& w : {Want{text, text, F(2.5), "Varchar(1)", "Int64(1)"},
                        Want{NewSQLConvertExpr(places, types::EvalString), places, Dec("0.5"),
                             "Varchar(0.10)", "Varchar(0.1)"}}) {
    EXPECT_EQ(Eval(w.e, yes), w.before) << w.e->String();
    w.changed->ReplaceChild(2, w.new_else);
    EXPECT_EQ(Eval(w.e, yes), w.after) << w.e->String();
  }
}

TEST(CaseTest, TypeIsThePreferredTypeOfTheResults) {
  auto c = Col("c", types::EvalBoolean);
  EXPECT_EQ(Case({{c, I(1)}}, N())->EvalType(), types::EvalInt64);
  EXPECT_EQ(Case({{c, N()}}, N())->EvalType(), types::EvalPolymorphic);
  EXPECT_EQ(Case({{c, I(1)}, {c, F(1)}}, N())->EvalType(), types::EvalDouble);
}

TEST(CaseTest, FoldsAwayBranchesThatCannotMatch) {
  auto x = Col("x", types::EvalBoolean), y = Col("y", types::EvalBoolean);
  auto a = Col("a", types::EvalInt64), b = Col("b", types::EvalInt64);
  EXPECT_EQ(Fold(Case({{N(), I(1)}}, I(2))), "lit Int64(2)");
  EXPECT_EQ(Eval(Case({{N(), I(1)}}, I(2))), "Int64(2)");
  EXPECT_EQ(Fold(Case({{B(false), I(1)}}, N())), "lit Null");
  ExprPtr picks_a = Case({{B(true), a}}, b);
  EXPECT_EQ(picks_a->FoldConstants(Optimizer()).value(), a);
  EXPECT_EQ(Fold(Case({{x, I(1)}, {B(true), I(2)}, {y, I(3)}}, I(4))),
            "case when (d.t.x) then 1 when (1) then 2 when (d.t.y) then 3 else 4 end");

  // The node itself shrinks, so every parent sees the shorter branch list.
  ExprPtr shared = Case({{x, I(1)}, {B(false), I(2)}}, I(3));
  ExprPtr parent = NewSQLNotExpr(shared);
  EXPECT_EQ(shared->FoldConstants(Optimizer()).value(), shared);
  EXPECT_EQ(parent->String(), "not case when (d.t.x) then 1 else 3 end");
}

TEST(CaseTest, FoldingKeepsATextCaseAText) {
  // Folded to one branch, or to branches none of which is a text, a text CASE still
  // gives texts: the date of a chosen branch is its text, in memory and pushed down
  // alike, where its value would read as a datetime's text.
  auto c = Col("c", types::EvalBoolean);
  const ExprPtr date = Literal(values::NewSQLDate(kKind, values::Time::FromCivil(2024, 7, 4)));
  const Row yes = MakeRow({{"c", VBool(true)}});
  struct FoldCase {
    ExprPtr e;
    std::string folded;
  } cases[] = {
      {Case({{B(true), date}}, S("x")), "Varchar(2024-07-04)"},
      {Case({{B(false), S("x")}}, date), "Varchar(2024-07-04)"},
      {Case({{B(false), S("x")}, {c, date}}, N()), "Varchar(2024-07-04)"},
      {Case({{N(), S("x")}, {B(true), date}}, S("y")), "Varchar(2024-07-04)"},
      // Only NULL results left: the dropped text still types the CASE.
      {Case({{c, N()}, {B(false), S("x")}}, N()), "Null"},
      {Case({{B(true), I(1)}}, F(2.5)), "Float(1)"},
  };
  for (const FoldCase& f : cases) {
    const types::EvalType type = f.e->EvalType();
    Result<ExprPtr> folded = f.e->FoldConstants(Optimizer());
    ASSERT_TRUE(folded.ok()) << folded.status().ToString();
    EXPECT_EQ(Eval(*folded, yes), f.folded) << f.e->String();
    if (type == types::EvalString) {
      EXPECT_EQ((*folded)->EvalType(), type) << f.e->String();
    }
  }
}

TEST(CaseTest, AFoldedCaseKeepsItsType) {
  // The stage above was typed with the CASE's type: the branch left alone gives the
  // value the CASE gives, of that type.
  auto d = Col("d", types::EvalDatetime);
  const SQLValue when =
      values::NewSQLTimestamp(kKind, values::Time::FromCivil(2024, 2, 28, 4, 38, 59, 261'000'000));
  const Row row = MakeRow({{"d", when}});
  for (ExprPtr e : {Case({{B(true), d}}, S("none")), Case({{B(false), S("a")}}, d)}) {
    ExprPtr folded = e->FoldConstants(Optimizer()).value();
    EXPECT_EQ(folded->EvalType(), types::EvalString) << folded->String();
    EXPECT_EQ(Eval(folded, row), Eval(e, row));
  }
  EXPECT_EQ(Fold(Case({{B(false), S("a")}}, I(2))), "lit Varchar(2)");
  EXPECT_EQ(Fold(Case({{B(false), S("a")}}, N())), "lit Null");
}

TEST(CaseTest, AFoldedDecimalCaseShowsThePlacesOfEveryResult) {
  // Made a text, a decimal CASE shows the most places of its results, whichever gives
  // the value; folding a branch away, or to the one left, must not drop them.
  auto c = Col("c", types::EvalBoolean);
  auto q = Col("q", types::EvalInt64);
  const Row row = MakeRow({{"c", VBool(true)}, {"q", VInt(1)}});
  struct Want {
    ExprPtr e;
    std::string text;
  } cases[] = {
      {Case({{N(), NewSQLSubtractExpr(Dec("99.99"), Dec("0.1"))}}, NewSQLAddExpr({Dec("0.1"), q})),
       "Varchar(1.10)"},
      {Case({{B(false), Dec("1.234")}}, NewSQLAddExpr({q, Dec("0.5")})), "Varchar(1.500)"},
      {Case({{B(false), Dec("1.234")}, {c, NewSQLAddExpr({q, Dec("0.5")})}}, I(0)), "Varchar(1.500)"},
      {Case({{N(), Dec("1.25")}}, q), "Varchar(1.00)"},
      {Case({{N(), Case({{c, Dec("0.125")}}, Dec("2.5"))}}, NewSQLAddExpr({q, Dec("0.5")})),
       "Varchar(1.500)"},
      // The places agree: the branch left alone shows them itself.
      {Case({{N(), Dec("7.5")}}, NewSQLAddExpr({q, Dec("0.5")})), "Varchar(1.5)"},
  };
  for (const Want& w : cases) {
    ASSERT_EQ(Eval(NewSQLConvertExpr(w.e, types::EvalString), row), w.text) << w.e->String();
    Result<ExprPtr> folded = w.e->FoldConstants(Optimizer());
    ASSERT_TRUE(folded.ok()) << folded.status().ToString();
    EXPECT_EQ(Eval(NewSQLConvertExpr(*folded, types::EvalString), row), w.text) << (*folded)->String();
  }
}

TEST(CaseTest, PrintsBranchesAndTheElseValue) {
  auto a = NewSQLColumnExpr(1, "d", "t", "a", types::EvalInt64, "", false, true);
  ExprPtr e = Case({{NewSQLComparisonExpr(EQ, a, I(1)), S("x")}}, N());
  EXPECT_EQ(e->String(), "case when (d.t.a = 1) then x else NULL end");
  EXPECT_EQ(e->ChildCount(), 3u);
  e->ReplaceChild(2, I(9));
  EXPECT_EQ(e->String(), "case when (d.t.a = 1) then x else 9 end");
  try {
    e->ReplaceChild(3, I(9));
    ADD_FAILURE();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "SQLCaseExpr requested ReplaceChild of index 3 (has max index of 2)");
  }
}

}  // namespace
}  // namespace dravo::evaluator
