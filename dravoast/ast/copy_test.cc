/*
 * Checks that copying a tree gives new nodes throughout with the same content, and that the
 * reported memory usage matches sums worked out by hand. Trees are built with the constructors,
 * copied with DeepCopy and then compared field by field or, for the large pipeline, node by node
 * through a walk that flattens both trees into lists. The last test repeats copying, measuring and
 * dropping on chains of 100000 nodes, where recursion would exhaust the stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravoast/ast/ast.h"
#include "dravoast/ast/test_util.h"

namespace dravo::dravoast::ast {
namespace {

using testing::F64;
using testing::I32;
using testing::Null;
using testing::Str;

// The null parent makes this a top-level field, the usual leaf in these tests.
ExprPtr FieldNamed(const char* name) { return NewFieldRef(name, nullptr); }

// Collects every node reachable from `root` (by walking), in walk order.
std::vector<const Node*> Nodes(const NodePtr& root) {
  std::vector<const Node*> out;
  // Walk receives self so that children come back to this same callback. Recording the node before
  // walking on puts a parent ahead of its children, so equal trees give lists that line up by
  // index.
  VisitFunc v([&](Visitor& self, const NodePtr& n) -> NodePtr {
    out.push_back(n.get());
    return Walk(n, self);
  });
  v.Visit(root);
  return out;
}

TEST(DeepCopyTest, CopiesShareNoNodeWithTheirSource) {
  auto let = NewLet({NewLetVariable("v", FieldNamed("a"))}, NewFieldRef("b", NewVariableRef("v")));
  // The stages are picked for the ways they hold children: singly, in lists, in sort keys, in
  // document elements and inside the S3 record. The lookup also has a null local field.
  auto source = NewPipeline({
      NewMatchStage(NewBinary("$and", NewExists(PtrAs<FieldLikeRef>(FieldNamed("e")), true),
                              NewMatchRegex(FieldNamed("r"), "x", "i"))),
      NewProjectStage(
          {NewAssignProjectItem("l", let), NewExcludeProjectItem(PtrAs<FieldLikeRef>(FieldNamed("z")))}),
      NewSortStage({NewSortItem(FieldNamed("s"), true)}),
      NewLookupStage("c", nullptr, "", "as", {NewLookupLetItem("x", FieldNamed("y"))},
                     NewPipeline({NewLimitStage(1)})),
      NewFacetStage({NewFacetItem("f", NewPipeline({NewCountStage("n")}))}),
      NewOutToS3Stage(NewConstant(Str("b")), FieldNamed("f"), "r", "csv", 5),
      NewAddFieldsStage(
          {NewAddFieldsItem("d", NewDocument({NewDocumentElement("k", NewConstant(I32(1)))}))}),
  });
  PipelinePtr copy = DeepCopy(source);
  ASSERT_NE(copy, nullptr);
  std::vector<const Node*> a = Nodes(source), b = Nodes(copy);
  // Must stop the test on a mismatch, as the loop below indexes both lists with one counter.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NE(a[i], b[i]);
    EXPECT_EQ(a[i]->kind(), b[i]->kind());
    // Comparing with the whole source list also catches a copy that points to a source node at
    // some other position, which the check by index would miss.
    for (const Node* n : a) EXPECT_NE(n, b[i]);
  }
  // Texts, flags and values came along.
  EXPECT_TRUE(copy->Stages[2]->As<SortStage>()->Items[0].Descending);
  // Index 5 is the S3 output in the list above; inserting a stage before it shifts this and the
  // other indexes.
  const auto* out = copy->Stages[5]->As<OutStage>();
  EXPECT_EQ(out->S3->Region, "r");
  EXPECT_EQ(out->S3->Format, "csv");
  EXPECT_EQ(out->S3->MaxFileSizeBytes, 5);
  EXPECT_NE(out->S3->Bucket, source->Stages[5]->As<OutStage>()->S3->Bucket);

  // Constants keep sharing their bytes.
  const auto* c1 = source->Stages[5]->As<OutStage>()->S3->Bucket->As<Constant>();
  const auto* c2 = out->S3->Bucket->As<Constant>();
  // Compares addresses and not contents: copying a constant makes a new node around the same
  // buffer.
  EXPECT_EQ(c1->Value.Data.data(), c2->Value.Data.data());

  // Changing the copy's stage list leaves the source alone.
  auto mutable_copy = std::const_pointer_cast<Pipeline>(copy);
  // The cast is legal because DeepCopy created this pipeline as a non-const object. The source
  // must still have its seven stages afterwards.
  mutable_copy->Stages.push_back(NewLimitStage(1));
  EXPECT_EQ(source->Stages.size(), 7u);
}

TEST(DeepCopyTest, AbsentPartsStayAbsent) {
  auto empty = DeepCopy(NewPipeline({}));
  EXPECT_TRUE(empty->Stages.empty());

  // The hole sits in the middle, so the size and the position of the null are both checked.
  auto with_holes = DeepCopy(NewArray({FieldNamed("a"), nullptr, FieldNamed("b")}));
  ASSERT_EQ(with_holes->Elements.size(), 3u);
  EXPECT_EQ(with_holes->Elements[1], nullptr);

  auto lookup = DeepCopy(NewLookupStage("c", nullptr, "", "as", {}, NewPipeline({})));
  EXPECT_EQ(lookup->LocalField, nullptr);
  EXPECT_NE(lookup->Pipeline, nullptr);

  auto stats = DeepCopy(NewCollStatsStage(std::nullopt, CollStatsStorageStats{}, std::nullopt));
  EXPECT_FALSE(stats->LatencyStats.has_value());
  EXPECT_TRUE(stats->StorageStats.has_value());
  EXPECT_FALSE(stats->Count.has_value());

  // The output is engaged but empty, and the copy must not turn it into nullopt; the default is
  // the opposite case.
  auto bucket = DeepCopy(
      NewBucketStage(FieldNamed("g"), {I32(1), I32(5)}, std::nullopt, std::vector<Ptr<GroupItem>>{}));
  EXPECT_FALSE(bucket->Default.has_value());
  ASSERT_TRUE(bucket->Output.has_value());
  EXPECT_TRUE(bucket->Output->empty());
  EXPECT_EQ(bucket->Boundaries.size(), 2u);

  auto nimbar = DeepCopy(NewOutToNimbarStage("p", "c", "d", "e"));
  EXPECT_EQ(nimbar->Nimbar->ClusterName, "c");
  EXPECT_FALSE(nimbar->S3.has_value());
  EXPECT_EQ(DeepCopy(NewOutToS3URLStage("s3://x"))->S3URL, "s3://x");
  EXPECT_EQ(DeepCopy(ExprPtr()), nullptr);
}

// Operators of Unary and Binary add nothing, but a function's name does: "$size" over a is 5 + 1 =
// 6, while "$not" over a is 1. Likewise the number 12345 is free, and a map costs 1 + 4 + 1 for a,
// "this" and b. The two-byte string gives 7 because values count as encoded, not by text length.
TEST(MemoryUsageTest, CountsNamesAndValueBytesOnly) {
  struct Case {
    const char* name;
    ExprPtr expr;
    uint64_t bytes;
  };
  // These two trees are used in several cases, which is fine because nodes do not change once
  // built.
  auto ab = NewFieldRef("b", FieldNamed("a"));
  auto sum = NewBinary("$add", FieldNamed("a"), NewConstant(I32(1)));
  std::vector<Case> cases = {
      {"null", NewConstant(Null()), 0},
      {"int32", NewConstant(I32(1)), 4},
      {"double", NewConstant(F64(1.5)), 8},
      {"two-byte string", NewConstant(Str("ab")), 7},
      {"a.b", ab, 2},
      {"$$ROOT", NewVariableRef("ROOT"), 4},
      {"top-level field", FieldNamed("abc"), 3},
      {"numeric part", NewFieldOrArrayIndexRef(12345, FieldNamed("a")), 1},
      {"numeric part alone", NewFieldOrArrayIndexRef(1, nullptr), 0},
      {"a + 1", sum, 5},
      {"{x: a + 1}", NewDocument({NewDocumentElement("x", sum)}), 6},
      {"convert without options", NewConvert(FieldNamed("a"), NewConstant(Str("")), nullptr, nullptr),
       1 + 5},
      {"function", NewFunction("$size", FieldNamed("a")), 6},
      {"unary", NewUnary("$not", FieldNamed("a")), 1},
      {"let", NewLet({NewLetVariable("vv", NewConstant(I32(1)))}, NewVariableRef("vv")), 2 + 4 + 2},
      {"map", NewMap(FieldNamed("a"), "this", FieldNamed("b")), 6},
      {"regex", NewMatchRegex(FieldNamed("a"), "xy", "i"), 4},
      {"exists", NewExists(PtrAs<FieldLikeRef>(ab), true), 2},
      {"array index", NewArrayIndexRef(NewConstant(I32(0)), FieldNamed("a")), 5},
      {"unknown", NewUnknown(I32(7)), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expr->MemoryUsage(), c.bytes) << c.name;
}

// Trees built by translation can be far deeper than any stack allows a
// recursion: copying, measuring and dropping them must not recurse.
TEST(DeepTreeTest, CopyMeasureAndDropAreIterative) {
  ExprPtr e = NewConstant(I32(1));
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; ++i) e = NewUnary("$not", e);
  // The 100000 operators count as zero, which leaves the 4 bytes of the int32 at the bottom.
  EXPECT_EQ(e->MemoryUsage(), 4u);
  ExprPtr copy = DeepCopy(e);
  EXPECT_EQ(copy->MemoryUsage(), 4u);
  EXPECT_NE(copy, e);
  // Each reset drops the last owner of its chain, so the whole chain is destroyed here, first the
  // source and then the copy.
  e.reset();
  copy.reset();

  ExprPtr chain = FieldNamed("a");
  for (int i = 0; i < kDepth; ++i) chain = NewFieldRef("b", chain);
  // Here every level adds one byte: 100000 times "b" plus the "a" at the root gives 100001. This
  // chain is destroyed when the test ends.
  EXPECT_EQ(chain->MemoryUsage(), static_cast<uint64_t>(kDepth) + 1);
}

}  // namespace
}  // namespace dravo::dravoast::ast
