/*
 * Runs Walk over small hand-built trees with a walker that writes down each hook call, then checks
 * the order of the calls, the tree left behind and the status returned. The first group covers
 * replacements and errors from the hooks. The TreeDepth group builds chains and nested calls
 * around kMaxTreeDepth and expects Walk, Copy and CheckedString to accept and refuse the same
 * depths with the same error. The last test covers releasing a tree far deeper than the limit.
 * Nodes the tests still hold after a walk show what was changed in place.
 */
#include "parser/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "internal/mysqlerrors/mysql_error.h"
#include "parser/ast_print.h"
#include "parser/ast_test_util.h"

namespace dravo::parser {
namespace {

using namespace testing;  // NOLINT: the tree builders
using ::testing::ElementsAre;

// Three forms tell entries apart in a trace: "-" for a bare entry, "With?" for an empty entry that
// still knows its kind, and "ColName:a" for a node with its name or text. The bare case has to
// come first, since the steps after it ask for a kind.
std::string Label(const Entry& e) {
  if (e.IsBare()) return "-";
  std::string s(NodeKindName(e.kind()));
  if (e.empty()) return s + "?";
  if (auto c = e.As<ColName>()) s += ":" + c->Name;
  if (auto n = e.As<NumVal>()) s += ":" + n->Text;
  return s;
}

// Records the order of the hooks; optional hooks change what is returned.
class TraceWalker : public Walker {
 public:
  Result<Entry> PreVisit(const Entry& e) override {
    // Recorded before the optional hook runs, so an entry whose hook fails is still in the trace.
    // The label is that of the entry handed in, not of its replacement.
    trace.push_back("pre " + Label(e));
    if (pre) return pre(e);
    return e;
  }
  Result<Entry> PostVisit(const Entry& e) override {
    trace.push_back("post " + Label(e));
    if (post) return post(e);
    return e;
  }
  std::vector<std::string> trace;
  // An unset std::function tests as false, and the entry is then returned as it came.
  std::function<Result<Entry>(const Entry&)> pre, post;
};

TEST(Walk, VisitsPreAndPostOrderOverAllSlots) {
  // The comparison has a third slot and the NOT has no operand. Both show up as "-" with a pre and
  // a post call, so hooks must expect empty entries.
  Expr tree = N<AndExpr>(Cmp("=", Col("a"), Num("1")), N<NotExpr>(nullptr));
  TraceWalker w;
  auto out = Walk(w, tree);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->node(), tree.node());
  EXPECT_THAT(w.trace,
              ElementsAre("pre AndExpr", "pre ComparisonExpr", "pre ColName:a", "post ColName:a",
                          "pre NumVal:1", "post NumVal:1", "pre -", "post -",
                          "post ComparisonExpr", "pre NotExpr",
                          "pre -", "post -", "post NotExpr", "post AndExpr"));
}

// "Where?" is expected twice, before and after "GroupBy?", because a label names the kind of an
// entry and not the slot it sits in.
TEST(Walk, HooksSeeTypedEmptyEntriesOfAbsentSlots) {
  auto s = Query(N<SelectExprs>(SelectExprs{Item(Col("a"))}));
  TraceWalker w;
  ASSERT_TRUE(Walk(w, s).ok());
  EXPECT_THAT(
      w.trace,
      ElementsAre("pre Select", "pre With?", "post With?", "pre Comments?", "post Comments?",
                  "pre QueryGlobals", "post QueryGlobals", "pre SelectExprs", "pre NonStarExpr",
                  "pre ColName:a", "post ColName:a", "post NonStarExpr", "post SelectExprs",
                  "pre TableExprs?", "post TableExprs?", "pre Where?", "post Where?",
                  "pre GroupBy?", "post GroupBy?", "pre Where?", "post Where?", "pre OrderBy?",
                  "post OrderBy?", "pre Limit?", "post Limit?", "post Select"));
}

TEST(Walk, UnchangedWalkLeavesTheTreeAsItWas) {
  auto s =
      Query(N<SelectExprs>(SelectExprs{Item(N<BinaryExpr>("+", Col("a"), Col("b")), Some("s"))}),
            N<TableExprs>(TableExprs{From(Table("t"))}));
  s->Where = NewWhere("where", N<RangeCond>("between", Col("x"), Num("1"), Num("2")));
  const std::string before = String(*s);
  // Kept from before the walk, so that the select list itself is compared and not just its printed
  // text.
  auto items = s->SelectExprs;
  TraceWalker w;
  ASSERT_TRUE(Walk(w, s).ok());
  EXPECT_EQ(String(*s), before);
  EXPECT_EQ(s->SelectExprs, items);
}

TEST(Walk, PostVisitReplacementsArePutBack) {
  auto s = Query(N<SelectExprs>(SelectExprs{Item(Col("a")), Item(Col("b"))}));
  TraceWalker w;
  // PostVisit of column a returns the number 1, which Walk puts into the slot of the select item
  // around it; b becomes 2 in the same way.
  w.post = [](const Entry& e) -> Result<Entry> {
    if (auto c = e.As<ColName>()) return Entry(Num(c->Name == "a" ? "1" : "2"));
    return e;
  };
  ASSERT_TRUE(Walk(w, s).ok());
  EXPECT_EQ(String(*s), "select 1, 2");
}

// The entry PreVisit returns takes the place of the original for the rest of the visit: "old" is
// never reached, "new" is, and PostVisit gets the UnaryExpr. There is no "pre UnaryExpr", as the
// replacement is not handed to PreVisit again.
TEST(Walk, PreVisitReplacementIsWalkedWithItsOwnChildren) {
  Expr tree = N<NotExpr>(Col("old"));
  TraceWalker w;
  w.pre = [](const Entry& e) -> Result<Entry> {
    if (e.Is<NotExpr>()) return Entry(N<UnaryExpr>('-', Col("new")));
    return e;
  };
  auto out = Walk(w, tree);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->Is<UnaryExpr>());
  EXPECT_THAT(w.trace,
              ElementsAre("pre NotExpr", "pre ColName:new", "post ColName:new", "post UnaryExpr"));
}

// An empty root has no children to walk, yet PostVisit still runs and may turn it into a node.
TEST(Walk, RootCanBeReplacedAndEmptyRootIsVisitedOnce) {
  TraceWalker w;
  w.post = [](const Entry&) -> Result<Entry> { return Entry(Num("7")); };
  auto out = Walk(w, Entry());
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->Is<NumVal>());
  EXPECT_THAT(w.trace, ElementsAre("pre -", "post -"));
}

TEST(Walk, ErrorStopsAtOnceAndKeepsEarlierReplacements) {
  // Held apart from the root, because a failed Walk returns just the error and the partly changed
  // arguments can then be read only through this pointer.
  auto f = N<FuncExpr>(
      "f", false,
      N<SelectExprs>(SelectExprs{Item(Col("a")), Item(Col("b")), Item(Col("c")), Item(Col("d"))}),
      nullptr, None());
  Expr root = N<NotExpr>(f);
  TraceWalker w;
  const Status boom = NewError("boom");
  w.post = [&](const Entry& e) -> Result<Entry> {
    if (auto c = e.As<ColName>()) {
      if (c->Name == "c") return boom;
      return Entry(Num(c->Name));
    }
    return e;
  };
  auto out = Walk(w, root);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.status(), boom);  // returned unchanged, not wrapped
  // The first two arguments were put back, the third was not, the fourth was
  // never walked, and no PostVisit ran above the failure.
  EXPECT_EQ(String(*f), "f(a, b, c, d)");  // NumVal "a" prints like the column a
  EXPECT_TRUE((*f->Exprs)[0].As<NonStarExpr>()->Expr.Is<NumVal>());
  EXPECT_TRUE((*f->Exprs)[1].As<NonStarExpr>()->Expr.Is<NumVal>());
  EXPECT_TRUE((*f->Exprs)[2].As<NonStarExpr>()->Expr.Is<ColName>());
  EXPECT_TRUE((*f->Exprs)[3].As<NonStarExpr>()->Expr.Is<ColName>());
  EXPECT_EQ(std::count(w.trace.begin(), w.trace.end(), "pre ColName:d"), 0);
  // The items around a and b were left normally. The error for c rose from its ColName, so the
  // item around it got no PostVisit.
  EXPECT_EQ(std::count(w.trace.begin(), w.trace.end(), "post NonStarExpr"), 2);
  EXPECT_EQ(w.trace.back(), "post ColName:c");
}

// An error from PreVisit leaves out the node's children and its PostVisit, and the PostVisit of
// the nodes above. Column a was finished before the NOT was entered, so its two calls remain.
TEST(Walk, PreVisitErrorSkipsTheNode) {
  TraceWalker w;
  w.pre = [](const Entry& e) -> Result<Entry> {
    if (e.Is<NotExpr>()) return NewError("no");
    return e;
  };
  auto out = Walk(w, Expr(N<AndExpr>(Col("a"), N<NotExpr>(Col("b")))));
  ASSERT_FALSE(out.ok());
  EXPECT_THAT(w.trace,
              ElementsAre("pre AndExpr", "pre ColName:a", "post ColName:a", "pre NotExpr"));
}

// The columns and tables here sit in elements of vectors inside a node, so ReplaceChild has to
// write into those elements. The name ends as "t2" and not "t22", because what PostVisit returns
// is not walked again.
TEST(Walk, ReplacedKeyPartsAndLockTablesReachTheTree) {
  auto ix = N<IndexDefinition>(None(), false, false, std::vector<KeyPart>{KeyPart(Col("a"), 1)});
  auto locks =
      N<LockTables>(std::vector<TableLock>{TableLock(Table("t"), None(), GetLockType("read"))});
  TraceWalker w;
  w.post = [](const Entry& e) -> Result<Entry> {
    if (e.Is<ColName>()) return Entry(Col("renamed"));
    if (auto t = e.As<TableName>()) return Entry(Table(t->Name + "2"));
    return e;
  };
  ASSERT_TRUE(Walk(w, ix).ok());
  ASSERT_TRUE(Walk(w, N<IgnoredStatement>(locks)).ok());
  EXPECT_EQ(ix->KeyParts[0].Column->Name, "renamed");
  EXPECT_EQ(locks->LockList[0].TableName->Name, "t2");
}

// The rewrites reach the ORDER BY of group_concat as any other expression.
TEST(Walk, GroupConcatOrderByIsWalkedAfterTheArguments) {
  auto f = N<FuncExpr>("group_concat", false, N<SelectExprs>(SelectExprs{Item(Col("a"))}),
                       N<OrderBy>(OrderBy{N<Order>(Col("key"), "asc")}), None());
  TraceWalker w;
  ASSERT_TRUE(Walk(w, f).ok());
  const auto a = std::find(w.trace.begin(), w.trace.end(), "pre ColName:a");
  const auto key = std::find(w.trace.begin(), w.trace.end(), "pre ColName:key");
  // If a were missing its iterator would be end() and this would fail. A missing key would also be
  // end() and pass, which is why the next line checks it.
  EXPECT_LT(a, key);
  EXPECT_NE(key, w.trace.end());
}

// --- Depth limit ---------------------------------------------------------------------

// NOT NOT ... x with `depth` nodes in all.
Expr NotChain(int depth, Expr leaf = Col("x")) {
  // The leaf counts as one level, so the loop starts at 1: depth 3 gives two NOTs over x.
  Expr e = std::move(leaf);
  for (int i = 1; i < depth; ++i) e = N<NotExpr>(std::move(e));
  return e;
}

TEST(TreeDepth, TreesAtTheLimitPassEveryPass) {
  // Walk recurses once per level, so trees of this depth are handled inside OnStatementStack. A
  // failed ASSERT in the lambda leaves the lambda only, not the whole test.
  OnStatementStack([] {
    Expr tree = NotChain(kMaxTreeDepth);
    TraceWalker w;
    ASSERT_TRUE(Walk(w, tree).ok());
    auto copy = Copy(tree);
    ASSERT_TRUE(copy.ok());
    auto text = CheckedString(*tree);
    ASSERT_TRUE(text.ok());
    // Each NOT prints as four characters, "not ", and the leaf as one. With 100000 levels that is
    // 4 * 99999 + 1 = 399997.
    EXPECT_EQ(text->size(), 4u * (kMaxTreeDepth - 1) + 1);
    EXPECT_EQ(String(**copy), *text);
  });
}

TEST(TreeDepth, DeeperTreesFailWithTheDepthError) {
  const Status err = TreeTooDeepError();
  const auto* mysql = err.As<mysqlerrors::MySQLError>();
  ASSERT_NE(mysql, nullptr);
  EXPECT_EQ(mysql->Code(), 1064);
  EXPECT_EQ(mysql->State(), "42000");
  EXPECT_EQ(mysql->MessageText(), "statement is nested too deeply: more than 100000 levels");
  EXPECT_EQ(mysql->MessageText(), TreeTooDeepMessage());
  const std::string want = err.ToString();
  OnStatementStack([&] {
    // One level too many makes the leaf the refused node; three times the limit makes it another
    // NOT. The outcome must be the same for both.
    for (int depth : {kMaxTreeDepth + 1, 3 * kMaxTreeDepth}) {
      Expr tree = NotChain(depth);
      TraceWalker w;
      auto walked = Walk(w, tree);
      ASSERT_FALSE(walked.ok());
      EXPECT_EQ(walked.status().ToString(), want);
      // The walk fails on the way down, before any NOT has been left.
      EXPECT_EQ(std::count(w.trace.begin(), w.trace.end(), "post NotExpr"), 0);

      auto copy = Copy(tree);
      ASSERT_FALSE(copy.ok());
      EXPECT_EQ(copy.status().ToString(), want);

      auto text = CheckedString(*tree);
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.status().ToString(), want);
      // The infallible form stops at the limit instead of overflowing the stack.
      EXPECT_EQ(String(*tree).size(), 4u * kMaxTreeDepth);
    }
  });
}

TEST(TreeDepth, ListsCountAsLevels) {
  // Each function call adds three levels: the call, its argument list, the item.
  Expr e = Col("x");
  // With a limit of 100000 this is 33334 calls, or 3 * 33334 + 1 = 100003 levels with the column.
  // One call fewer would give exactly 100000 and pass.
  const int calls = kMaxTreeDepth / 3 + 1;
  for (int i = 0; i < calls; ++i) {
    e = N<FuncExpr>("f", false, N<SelectExprs>(SelectExprs{Item(e)}), nullptr, None());
  }
  OnStatementStack([&] {
    TraceWalker w;
    EXPECT_FALSE(Walk(w, e).ok());
  });
}

TEST(TreeDepth, APassInsideAPassContinuesItsCount) {
  // The levels of a printing started from a walk's hook add to the walk's, as
  // the frames of both do on the stack.
  class PrintAtTheLeaf : public Walker {
   public:
    explicit PrintAtTheLeaf(Expr other) : other_(std::move(other)) {}
    Result<Entry> PreVisit(const Entry& e) override {
      // The column is the deepest node, so the printing starts while the walk holds all its
      // levels. An error from it leaves through the hook and ends the walk.
      if (e.Is<ColName>()) {
        DRAVO_ASSIGN_OR_RETURN(std::string text, CheckedString(*other_));
      }
      return e;
    }
    Result<Entry> PostVisit(const Entry& e) override { return e; }

   private:
    Expr other_;
  };
  OnStatementStack([] {
    // With a limit of 100000 the printed chain has 50001 levels and passes alone. Started from the
    // leaf of a walk of 49999 levels it reaches exactly 100000; from one of 50000 it reaches
    // 100001 and fails.
    const int half = kMaxTreeDepth / 2;
    PrintAtTheLeaf w(NotChain(half + 1));
    EXPECT_TRUE(CheckedString(*NotChain(half + 1)).ok());
    EXPECT_TRUE(Walk(w, NotChain(half - 1)).ok());
    Result<Entry> walked = Walk(w, NotChain(half));
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.status().ToString(), TreeTooDeepError().ToString());
    // The failed walk must have given back every level it took, or later passes would start with
    // part of the limit used up.
    EXPECT_EQ(concurrency_internal::tree_depth, 0);
  });
}

TEST(TreeDepth, DroppingAVeryDeepTreeDoesNotRecurse) {
  // Far past what a recursive release would survive under the sanitizers; the
  // leaves show that the whole tree went, not just its top.
  Expr leaf = Col("x");
  std::weak_ptr<Node> deep_leaf = Entry(leaf).node();
  // The leaf is moved in so that the tree is its only owner. A copy kept in this scope would hold
  // the node alive and the check below would fail.
  Expr tree = NotChain(300000, std::move(leaf));
  tree = nullptr;
  EXPECT_TRUE(deep_leaf.expired());
  // The second shape is wide: one node over 1000 chains of 100 nodes each, every one with its own
  // leaf to check.
  auto wide = N<ValTuple>();
  std::vector<std::weak_ptr<Node>> leaves;
  for (int i = 0; i < 1000; ++i) {
    Expr l = Col("x");
    leaves.push_back(Entry(l).node());
    wide->push_back(NotChain(100, std::move(l)));
  }
  wide = nullptr;
  for (const auto& l : leaves) EXPECT_TRUE(l.expired());
}

}  // namespace
}  // namespace dravo::parser
