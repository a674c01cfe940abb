/*
 * Checks the syntax tree's own services: telling node families apart and casting between them,
 * stage names, dotted field names, the kind of a projection, operator flipping and the lookup of
 * document fields. Nodes come from the New... factories, often with null children, since these
 * checks look at a node's kind and names rather than evaluate it.
 */
#include "dravoast/ast/ast.h"

#include <gtest/gtest.h>

#include <string>

#include "dravoast/ast/test_util.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::ast {
namespace {

using testing::DocOf;
using testing::I32;

TEST(AstTest, FamiliesAndCasts) {
  ExprPtr f = NewFieldRef("a", nullptr);
  EXPECT_TRUE(f->Is<Expr>());
  EXPECT_TRUE(f->Is<Ref>());
  EXPECT_TRUE(f->Is<FieldLikeRef>());
  EXPECT_FALSE(f->Is<Stage>());
  EXPECT_NE(f->As<FieldRef>(), nullptr);
  // As gives null when the node is of another kind, so its result must be tested before use.
  EXPECT_EQ(f->As<VariableRef>(), nullptr);

  ExprPtr v = NewVariableRef("x");
  EXPECT_TRUE(v->Is<Ref>());
  // Ref takes in variables as well as fields; FieldLikeRef leaves variables out.
  EXPECT_FALSE(v->Is<FieldLikeRef>());

  // The verbatim node is both a stage and an expression.
  NodePtr u = NewUnknown(DocOf("$merge", 1));
  EXPECT_TRUE(u->Is<Stage>());
  EXPECT_TRUE(u->Is<Expr>());
  // Its stage name is the key of the wrapped document, here $merge.
  EXPECT_EQ(PtrAs<Stage>(u)->StageName(), "$merge");
  // Both routes must reach one and the same object, whichever of its two bases the pointer goes
  // through.
  EXPECT_EQ(PtrAs<Expr>(u)->As<Unknown>(), u->As<Unknown>());

  StagePtr sort = NewSortStage({});
  EXPECT_TRUE(sort->Is<SortingStage>());
  EXPECT_TRUE(NewSortByExprStage({})->Is<SortingStage>());
  // A sorted merge is a stage but not a sorting one, despite its name.
  EXPECT_FALSE(NewSortedMergeStage({})->Is<SortingStage>());
  EXPECT_TRUE(NewSortedMergeStage({})->Is<Stage>());

  NodePtr item = NewAssignProjectItem("a", nullptr);
  EXPECT_TRUE(item->Is<ProjectItem>());
  EXPECT_FALSE(item->Is<Expr>());
  EXPECT_FALSE(NodePtr(NewGroupItem("a", nullptr))->Is<ProjectItem>());

  // This spelling also appears in fault messages, as the malformed reference in DottedNames shows.
  EXPECT_EQ(TypeName(f.get()), "*ast.FieldRef");
  EXPECT_EQ(TypeName(nullptr), "<nil>");
}

TEST(AstTest, StageNames) {
  EXPECT_EQ(NewReplaceRootStage(nullptr)->StageName(), "$replaceRoot");
  EXPECT_EQ(NewIndexStatsStage()->StageName(), "$indexStats");
  // A wrapped value that is not a document has no key to take a name from, so the name is empty.
  EXPECT_EQ(NewUnknown(I32(1))->StageName(), "");
}

TEST(AstTest, DottedNames) {
  auto a = NewFieldRef("a", nullptr);
  auto ab = NewFieldRef("b", a);
  EXPECT_EQ(GetDottedFieldName(ab), "a.b");
  EXPECT_EQ(GetDottedFieldName(NewFieldOrArrayIndexRef(0, ab)), "a.b.0");
  EXPECT_EQ(GetDottedFieldName(NewFieldOrArrayIndexRef(-1, a)), "a.-1");
  // The "$" marks a chain rooted at a variable, which keeps variable v with field a ("$v.a") apart
  // from the field path "v.a".
  EXPECT_EQ(GetDottedFieldName(NewVariableRef("CURRENT")), "$CURRENT");
  EXPECT_EQ(GetDottedFieldName(NewFieldRef("a", NewVariableRef("v"))), "$v.a");
  EXPECT_EQ(GetDottedFieldName(ExprPtr()), "");
  EXPECT_TRUE(GetDottedFields(ExprPtr()).empty());

  // An index given as an expression has no fixed text, so it cannot be the parent of a dotted
  // name. The fault is caught by hand to compare its message.
  auto bad = NewFieldRef("x", NewArrayIndexRef(NewConstant(I32(0)), a));
  try {
    GetDottedFieldName(bad);
    FAIL() << "expected a fault";
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(),
                 "malformed manually created reference type containing a non reference parent "
                 "with type *ast.ArrayIndexRef");
  }
}

TEST(AstTest, ProjectionKinds) {
  auto ref = [](const char* n) { return NewFieldRef(n, nullptr); };
  struct Case {
    const char* name;
    std::vector<Ptr<ProjectItem>> items;
    bool exclusion;
  };
  // _id does not decide the kind while another field is present: including or computing _id beside
  // an excluded a is still an exclusion. Alone, _id does decide, and an empty projection counts as
  // an exclusion.
  std::vector<Case> cases = {
      {"empty", {}, true},
      {"only include _id", {NewIncludeProjectItem(ref("_id"))}, false},
      {"only exclude _id", {NewExcludeProjectItem(ref("_id"))}, true},
      {"include _id, exclude a",
       {NewIncludeProjectItem(ref("_id")), NewExcludeProjectItem(ref("a"))},
       true},
      {"compute _id, exclude a",
       {NewAssignProjectItem("_id", ref("b")), NewExcludeProjectItem(ref("a"))},
       true},
      {"compute a", {NewAssignProjectItem("a", ref("b"))}, false},
      {"include a, exclude b",
       {NewIncludeProjectItem(ref("a")), NewExcludeProjectItem(ref("b"))},
       false},
  };
  for (const Case& c : cases) {
    auto stage = NewProjectStage(c.items);
    EXPECT_EQ(stage->IsExclusion(), c.exclusion) << c.name;
    EXPECT_EQ(stage->IsInclusion(), !c.exclusion) << c.name;
  }

  auto stage = NewProjectStage({NewExcludeProjectItem(ref("_id")), NewIncludeProjectItem(ref("x")),
                                NewAssignProjectItem("y", ref("z")),
                                NewExcludeProjectItem(NewFieldRef("b", ref("a")))});
  // Excluded names come back as a set of dotted paths; the remaining items keep their order in the
  // stage.
  EXPECT_EQ(stage->ExcludeItems(), (std::set<std::string>{"_id", "a.b"}));
  auto rest = stage->NonExcludeItems();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0]->GetName(), "x");
  EXPECT_EQ(rest[1]->GetName(), "y");
  EXPECT_EQ(stage->AssignItems().size(), 1u);
  EXPECT_EQ(stage->IncludeItems().size(), 1u);
}

TEST(AstTest, FlipAndFieldsMap) {
  // Flip gives the operator for swapped operands, not the negation: a > b is b < a, so $gt turns
  // into $lt and not $lte.
  EXPECT_EQ(Flip("$gt"), "$lt");
  EXPECT_EQ(Flip("$lt"), "$gt");
  EXPECT_EQ(Flip("$gte"), "$lte");
  EXPECT_EQ(Flip("$lte"), "$gte");
  for (const char* same : {"$eq", "$ne", "$cmp", "$and"}) EXPECT_EQ(Flip(same), same);

  auto first = NewConstant(I32(1));
  auto second = NewConstant(I32(2));
  auto doc = NewDocument({NewDocumentElement("a", first), NewDocumentElement("a", second)});
  auto fields = doc->FieldsMap();
  ASSERT_EQ(fields.size(), 1u);
  // With a repeated key the last value wins, leaving one entry.
  EXPECT_EQ(fields["a"], ExprPtr(second));
}

}  // namespace
}  // namespace dravo::dravoast::ast
