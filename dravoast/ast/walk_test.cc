/*
 * Checks that a walk copies just the nodes above a change, shares the rest with the input, offers
 * children in a fixed order and throws on an answer the slot cannot hold. Most tests build a small
 * tree, run it through a visitor and compare pointers, since a change is a matter of identity and
 * not of equal contents. The helpers recurse by handing the visitor back to Walk, or stop after
 * one level when just the direct children matter. Faults are compared by their full text, so
 * rewording a message in the walk means changing it here too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dravoast/ast/ast.h"
#include "dravoast/ast/test_util.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::ast {
namespace {

using testing::I32;
using testing::Str;

// Walks the whole tree, answering every node for which `replace` gives a
// non-null node with that node, and every other node with its walk.
NodePtr Rewrite(const NodePtr& root, std::function<NodePtr(const NodePtr&)> replace) {
  // Passing self on to Walk is what takes the rewrite below the first level. A replacement is
  // returned as it is, without a walk, so a rule such as "every FieldRef becomes this FieldRef"
  // ends instead of meeting its own answer again.
  VisitFunc v([&](Visitor& self, const NodePtr& n) -> NodePtr {
    if (NodePtr r = replace(n)) return r;
    return Walk(n, self);
  });
  return v.Visit(root);
}

// The type names of the children one Walk of `n` offers.
std::vector<std::string> Offered(const NodePtr& n) {
  // The visitor answers with the child itself and does not call Walk, so grandchildren are not
  // recorded. As no answer differs, Walk must also return the very node it was given, which is
  // checked on each use.
  std::vector<std::string> seen;
  VisitFunc v([&](Visitor&, const NodePtr& c) -> NodePtr {
    seen.push_back(TypeName(c));
    return c;
  });
  EXPECT_EQ(Walk(n, v), n);
  return seen;
}

// A thrown fault's text, or "" when `f` does not throw.
std::string FaultOf(const std::function<void()>& f) {
  // Only InternalFault is caught; another exception leaves the helper and fails the test that
  // called it.
  try {
    f();
  } catch (const InternalFault& e) {
    return e.what();
  }
  return "";
}

// The result is typed as ExprPtr, so callers that fill a narrower slot, such as an unwind path,
// convert it with PtrAs.
ExprPtr Field(const char* name) { return NewFieldRef(name, nullptr); }

// Holds nodes at several depths and in several slot shapes: lists, nested pipelines, sort keys and
// the S3 record. The deep replacement test finds its nodes by position, so the $lookup must stay
// first, and inside it the $match must come before the $limit.
PipelinePtr SamplePipeline() {
  auto inner = NewPipeline(
      {NewMatchStage(NewBinary("$eq", Field("x"), NewConstant(I32(1)))), NewLimitStage(3)});
  return NewPipeline({
      NewLookupStage("other", nullptr, "", "out", {NewLookupLetItem("v", Field("a"))}, inner),
      NewGroupStage(Field("k"), {NewGroupItem("n", NewFunction("$sum", NewConstant(I32(1))))}),
      NewFacetStage({NewFacetItem("f", NewPipeline({NewSkipStage(1)}))}),
      NewProjectStage({NewIncludeProjectItem(NewFieldRef("b", Field("a"))),
                       NewAssignProjectItem("c", NewArray({Field("d"), Field("e")}))}),
      NewSortStage({NewSortItem(Field("a"), false), NewSortItem(Field("b"), true)}),
      NewUnwindStage(PtrAs<Ref>(Field("arr")), "", false),
      NewOutToS3Stage(NewConstant(Str("bucket")), Field("name"), "", "", 0),
      NewUnknown(testing::DocOf("$merge", 1)),
  });
}

TEST(WalkTest, VisitorThatChangesNothingGetsTheSameRoot) {
  PipelinePtr p = SamplePipeline();
  VisitFunc v([](Visitor& self, const NodePtr& n) { return Walk(n, self); });
  auto [result, changed] = Visit(p, v);
  // Equal pointers prove that no copy was made anywhere: a copy at any level would be a new child
  // to its parent and so force copies up to the root.
  EXPECT_EQ(result, NodePtr(p));
  EXPECT_FALSE(changed);
}

TEST(WalkTest, ReplacingDeepInsideALookupRebuildsOnlyThePathDown) {
  PipelinePtr p = SamplePipeline();
  const auto* lookup = p->Stages[0]->As<LookupStage>();
  const auto* match = lookup->Pipeline->Stages[0]->As<MatchStage>();
  const auto* eq = match->Expr->As<Binary>();
  // Keeps the node alive and gives the rule below its identity to look for; other FieldRefs in the
  // tree do not match it.
  ExprPtr old_x = eq->Left;

  ExprPtr new_x = NewFieldRef("y", nullptr);
  NodePtr out = Rewrite(p, [&](const NodePtr& n) -> NodePtr {
    return n.get() == static_cast<const Node*>(old_x.get()) ? NodePtr(new_x) : nullptr;
  });
  const auto* q = out->As<Pipeline>();
  // From here the test follows the path pipeline, $lookup, inner pipeline, $match, $eq, and
  // expects a new node at each step with the siblings still shared.
  ASSERT_NE(q, p.get());
  ASSERT_EQ(q->Stages.size(), p->Stages.size());
  const auto* lookup2 = q->Stages[0]->As<LookupStage>();
  EXPECT_NE(lookup2, lookup);
  EXPECT_NE(lookup2->Pipeline, lookup->Pipeline);
  // Comparing the vectors compares the pointers in them.
  EXPECT_EQ(lookup2->Let, lookup->Let);  // the let items are the same records
  const auto* match2 = lookup2->Pipeline->Stages[0]->As<MatchStage>();
  EXPECT_NE(match2, match);
  const auto* eq2 = match2->Expr->As<Binary>();
  EXPECT_NE(eq2, eq);
  EXPECT_EQ(eq2->Left, new_x);
  EXPECT_EQ(eq2->Right, eq->Right);
  EXPECT_EQ(eq2->Op, "$eq");
  EXPECT_EQ(lookup2->Pipeline->Stages[1], lookup->Pipeline->Stages[1]);
  EXPECT_EQ(lookup2->As, "out");
  // Starts at 1 because stage 0 is the rebuilt $lookup.
  for (size_t i = 1; i < p->Stages.size(); ++i) EXPECT_EQ(q->Stages[i], p->Stages[i]) << i;
  // The input is untouched.
  EXPECT_EQ(eq->Left, old_x);
  EXPECT_EQ(p->Stages[0]->As<LookupStage>(), lookup);
}

TEST(WalkTest, ListsShareTheElementsAroundAChange) {
  ExprPtr a = Field("a"), b = Field("b"), c = Field("c");
  auto arr = NewArray({a, b, c});
  ExprPtr b2 = Field("b");  // equal contents, another record: a change
  NodePtr out = Rewrite(arr, [&](const NodePtr& n) -> NodePtr {
    return n.get() == static_cast<const Node*>(b.get()) ? NodePtr(b2) : nullptr;
  });
  const auto* arr2 = out->As<Array>();
  ASSERT_NE(arr2, arr.get());
  // The vectors are compared pointer by pointer, so b2 in the middle shows that the new record was
  // taken although its contents equal those of b.
  EXPECT_EQ(arr2->Elements, (std::vector<ExprPtr>{a, b2, c}));
  EXPECT_EQ(arr->Elements, (std::vector<ExprPtr>{a, b, c}));
}

TEST(WalkTest, SortKeysAreRebuiltFromTheFirstChange) {
  ExprPtr a = Field("a"), b = Field("b");
  auto sort = NewSortStage({NewSortItem(a, false), NewSortItem(b, true)});
  // Each call rewrites the same untouched sort stage, so the two results below do not depend on
  // each other.
  auto replace = [&](const ExprPtr& old) {
    return Rewrite(sort, [&](const NodePtr& n) -> NodePtr {
      return n.get() == static_cast<const Node*>(old.get()) ? NodePtr(Field("z")) : nullptr;
    });
  };
  NodePtr r1 = replace(b);
  const auto* s1 = r1->As<SortStage>();
  EXPECT_EQ(s1->Items[0].Expr, a);
  EXPECT_NE(s1->Items[1].Expr, b);
  // The walk assigns only the Expr of the copied item, so the direction set for b comes through
  // the change.
  EXPECT_TRUE(s1->Items[1].Descending);
  // Once the first key has changed, the walk also tests the kind of the later keys. An unchanged
  // key that passes keeps its pointer, as the last line of this test expects.
  NodePtr r2 = replace(a);
  const auto* s2 = r2->As<SortStage>();
  EXPECT_NE(s2->Items[0].Expr, a);
  EXPECT_EQ(s2->Items[1].Expr, b);
}

TEST(WalkTest, ChildrenAreOfferedInOrderAndAbsentOnesSkipped) {
  EXPECT_TRUE(Offered(Field("a")).empty());
  // The two null arguments are absent children: the walk passes over them without calling the
  // visitor, which therefore need not handle null here.
  EXPECT_EQ(Offered(NewConvert(Field("a"), NewConstant(I32(2)), nullptr, nullptr)),
            (std::vector<std::string>{"*ast.FieldRef", "*ast.Constant"}));
  EXPECT_EQ(Offered(NewLookupStage("c", PtrAs<FieldRef>(Field("l")), "f", "as", {}, nullptr)),
            (std::vector<std::string>{"*ast.FieldRef"}));
  // The order is that of the slots, not of the fields in the class: let items and pipeline come
  // before the local field, although LocalField is declared ahead of both. An empty pipeline is
  // still a node and is offered.
  EXPECT_EQ(Offered(NewLookupStage("c", PtrAs<FieldRef>(Field("l")), "", "as",
                                   {NewLookupLetItem("v", Field("a"))}, NewPipeline({}))),
            (std::vector<std::string>{"*ast.LookupLetItem", "*ast.Pipeline", "*ast.FieldRef"}));
  EXPECT_EQ(Offered(NewLet({NewLetVariable("v", Field("a"))}, Field("b"))),
            (std::vector<std::string>{"*ast.LetVariable", "*ast.FieldRef"}));
  EXPECT_EQ(Offered(NewReduce(Field("i"), NewConstant(I32(0)), Field("x"))),
            (std::vector<std::string>{"*ast.FieldRef", "*ast.Constant", "*ast.FieldRef"}));
  // The boundary is a RawValue and not a node, so only the group expression and the output item
  // are offered.
  EXPECT_EQ(Offered(NewBucketStage(Field("g"), {I32(1)}, std::nullopt,
                                   std::vector<Ptr<GroupItem>>{NewGroupItem("n", Field("x"))})),
            (std::vector<std::string>{"*ast.FieldRef", "*ast.GroupItem"}));
  EXPECT_EQ(Offered(NewOutToS3Stage(Field("b"), Field("f"), "r", "", 0)),
            (std::vector<std::string>{"*ast.FieldRef", "*ast.FieldRef"}));
  // These nodes have no child to offer. The $out stage is one of them because it names a
  // collection: its S3 record is not set, so the bucket and filename slots are skipped.
  for (NodePtr leaf :
       std::vector<NodePtr>{NewLimitStage(1), NewCountStage("c"), NewCollStatsStage({}, {}, {}),
                            NewIndexStatsStage(), NewConstant(I32(1)), NewVariableRef("v"),
                            NewUnknown(I32(1)), NewOutStage("c")}) {
    EXPECT_TRUE(Offered(leaf).empty()) << TypeName(leaf);
  }
}

TEST(WalkTest, ReplacingTheLookupLocalFieldLeavesTheInputAlone) {
  auto local = NewFieldRef("l", nullptr);
  auto lookup = NewLookupStage("c", local, "f", "as", {}, nullptr);
  auto other = NewFieldRef("m", nullptr);
  NodePtr out = Rewrite(lookup, [&](const NodePtr& n) -> NodePtr {
    // Tests the kind and not the identity, which suffices because the tree holds a single
    // FieldRef.
    return n->Is<FieldRef>() ? NodePtr(other) : nullptr;
  });
  EXPECT_EQ(out->As<LookupStage>()->LocalField, other);
  EXPECT_EQ(lookup->LocalField, local);
  EXPECT_EQ(out->As<LookupStage>()->ForeignField, "f");
}

TEST(WalkTest, ReplacingAnS3BucketMakesANewRecord) {
  auto bucket = NewConstant(Str("b"));
  auto out = NewOutToS3Stage(bucket, Field("f"), "eu", "csv", 10);
  auto bucket2 = NewConstant(Str("c"));
  NodePtr res = Rewrite(out, [&](const NodePtr& n) -> NodePtr {
    // The bucket is the only Constant here, so the FieldRef used as the filename is walked and
    // stays the same node.
    return n->Is<Constant>() ? NodePtr(bucket2) : nullptr;
  });
  const auto* o2 = res->As<OutStage>();
  EXPECT_EQ(o2->S3->Bucket, ExprPtr(bucket2));
  EXPECT_EQ(o2->S3->Filename, out->S3->Filename);
  EXPECT_EQ(o2->S3->Region, "eu");
  EXPECT_EQ(o2->S3->MaxFileSizeBytes, 10);
  // The S3 record is held by value inside the stage, so copying the stage copies the record, and
  // setting the new bucket leaves the old one in place.
  EXPECT_EQ(out->S3->Bucket, ExprPtr(bucket));
}

TEST(WalkTest, AnswersOfTheWrongKindAreFaults) {
  // Answers with a Constant, which is an expression but not a reference; slots that take any
  // expression accept it, and slots that want a reference do not.
  auto constant = [](const NodePtr& n) -> NodePtr {
    return n->Is<FieldRef>() || n->Is<VariableRef>() ? NodePtr(NewConstant(I32(1))) : nullptr;
  };
  // Keys of $sortByExpr may become any expression.
  auto by_expr = NewSortByExprStage({NewSortItem(Field("a"), false)});
  // The empty text means that nothing was thrown.
  EXPECT_EQ(FaultOf([&] { Rewrite(by_expr, constant); }), "");

  // One wrong answer and the whole message it must cause. In the messages a name with a star is
  // one node class, such as *ast.FieldRef, and a name without one is a family of classes, such as
  // ast.Expr.
  struct Case {
    const char* name;
    NodePtr tree;
    std::function<NodePtr(const NodePtr&)> answer;
    std::string fault;
  };
  std::vector<Case> cases = {
      {"sort key", NewSortStage({NewSortItem(Field("a"), false)}), constant,
       "walk of *ast.SortStage: the visitor answered with *ast.Constant where ast.FieldLikeRef "
       "was expected"},
      {"unwind path", NewUnwindStage(PtrAs<Ref>(Field("a")), "", false), constant,
       "walk of *ast.UnwindStage: the visitor answered with *ast.Constant where "
       "ast.FieldLikeRef was expected"},
      {"lookup local field",
       NewLookupStage("c", PtrAs<FieldRef>(Field("l")), "f", "as", {}, nullptr),
       [](const NodePtr& n) -> NodePtr {
         // A numbered path part suits a sort key but not this slot, which takes a FieldRef and
         // nothing else.
         return n->Is<FieldRef>() ? NodePtr(NewFieldOrArrayIndexRef(1, nullptr)) : nullptr;
       },
       "walk of *ast.LookupStage: the visitor answered with *ast.FieldOrArrayIndexRef where "
       "*ast.FieldRef was expected"},
      {"include ref", NewIncludeProjectItem(PtrAs<FieldLikeRef>(Field("a"))),
       [](const NodePtr& n) -> NodePtr {
         return n->Is<FieldRef>() ? NodePtr(NewVariableRef("v")) : nullptr;
       },
       "walk of *ast.IncludeProjectItem: the visitor answered with *ast.VariableRef where "
       "ast.FieldLikeRef was expected"},
      {"group item", NewGroupStage(Field("k"), {NewGroupItem("n", Field("x"))}),
       [](const NodePtr& n) -> NodePtr {
         // The group key is offered first and is left unchanged by this rule, so the fault comes
         // from the item list.
         return n->Is<GroupItem>() ? NodePtr(NewLetVariable("n", Field("x"))) : nullptr;
       },
       "walk of *ast.GroupStage: the visitor answered with *ast.LetVariable where "
       "*ast.GroupItem was expected"},
      {"null expression", NewMatchStage(Field("a")),
       [](const NodePtr& n) -> NodePtr {
         return n->Is<FieldRef>() ? NodePtr(NewPipeline({})) : nullptr;
       },
       "walk of *ast.MatchStage: the visitor answered with *ast.Pipeline where ast.Expr was "
       "expected"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FaultOf([&] { Rewrite(c.tree, c.answer); }), c.fault) << c.name;
  }

  // Calls Walk directly, because Rewrite takes a null from its rule to mean "no replacement" and
  // could not pass one on as the answer.
  VisitFunc to_null([](Visitor&, const NodePtr&) -> NodePtr { return nullptr; });
  EXPECT_EQ(FaultOf([&] { Walk(NodePtr(NewMatchStage(Field("a"))), to_null); }),
            "walk of *ast.MatchStage: the visitor answered with nothing where ast.Expr was "
            "expected");
}

// Visit has no parent slot to test against, so it hands back whatever the visitor answers, and
// changed is a plain pointer comparison. A node answered with null counts as changed; null
// answered with null does not.
TEST(WalkTest, TopLevelVisitTestsNothing) {
  auto null_fn = [](Visitor&, const NodePtr&) -> NodePtr { return nullptr; };
  auto [r1, c1] = Visit(NodePtr(Field("a")), null_fn);
  EXPECT_EQ(r1, nullptr);
  EXPECT_TRUE(c1);
  auto [r2, c2] = Visit(NodePtr(), null_fn);
  EXPECT_EQ(r2, nullptr);
  EXPECT_FALSE(c2);
}

}  // namespace
}  // namespace dravo::dravoast::ast
