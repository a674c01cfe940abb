/*
 * Checks the analyzer's answers on small hand-built trees: stage classification, fields defined
 * and read, free variables, lazy operators, negation and path helpers. The one-letter helpers
 * build the expressions, the tests wrap them in stages and pipelines, and the result is compared
 * with a literal. Where an answer is a list with a flag, both are checked, because an empty list
 * with true means "none" while an empty list with false means "cannot tell". Trees share nodes
 * freely between stages and pipelines, which works because the analyses never change their input.
 */
#include "dravoast/analyzer/analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::analyzer {
namespace {

using ast::ExprPtr;
using Strings = std::vector<std::string>;

// Paths are built from the inside out: the parent is the part to the left, so F("b", F("a")) is
// a.b, and a null parent makes a field of the current document.
ExprPtr F(const std::string& name, ExprPtr parent = nullptr) {
  return ast::NewFieldRef(name, parent);
}
ExprPtr V(const std::string& name) { return ast::NewVariableRef(name); }
ExprPtr C(int32_t i) { return ast::NewConstant(ast::RawValue::Own(bsonutil::Int32(i))); }
ExprPtr B(const std::string& op, ExprPtr l, ExprPtr r) { return ast::NewBinary(op, l, r); }
ExprPtr Not(ExprPtr e) { return ast::NewUnary("$not", e); }
// Same node as F(name), but it keeps the FieldLikeRef type that the $project items are built from,
// which F gives up by returning ExprPtr.
ast::Ptr<ast::FieldLikeRef> Ref(const std::string& name) { return ast::NewFieldRef(name, nullptr); }

TEST(AnalyzerTest, StageClassification) {
  auto group = ast::NewGroupStage(F("c"), {});
  auto match = ast::NewMatchStage(C(1));
  auto sort = ast::NewSortStage({});
  auto exclusion = ast::NewProjectStage({ast::NewExcludeProjectItem(Ref("a"))});
  auto inclusion = ast::NewProjectStage({ast::NewIncludeProjectItem(Ref("a"))});
  EXPECT_TRUE(IsCardinalityAlteringStage(group.get()));
  // A filter can drop documents, so it counts just as a grouping does; a sort merely reorders
  // them.
  EXPECT_TRUE(IsCardinalityAlteringStage(match.get()));
  EXPECT_TRUE(IsCardinalityAlteringStage(nullptr));
  EXPECT_FALSE(IsCardinalityAlteringStage(sort.get()));
  EXPECT_TRUE(IsFieldKiller(group.get()));
  EXPECT_TRUE(IsFieldKiller(inclusion.get()));
  // An exclusion passes on the fields it does not name, so its output still holds input fields; an
  // inclusion does not.
  EXPECT_FALSE(IsFieldKiller(exclusion.get()));
  EXPECT_FALSE(IsFieldKiller(match.get()));
  EXPECT_TRUE(IsSortStage(sort.get()));
  EXPECT_FALSE(IsSortStage(group.get()));
  // The lookup here has a pipeline of its own and no join fields.
  auto lookup = ast::NewLookupStage("c", nullptr, "", "as", {}, ast::NewPipeline({}));
  EXPECT_TRUE(AggregatesWholeInput(group.get()));
  EXPECT_TRUE(AggregatesWholeInput(lookup.get()));
  EXPECT_FALSE(AggregatesWholeInput(match.get()));
  EXPECT_FALSE(AggregatesWholeInput(inclusion.get()));
  EXPECT_FALSE(AggregatesWholeInput(sort.get()));
  EXPECT_FALSE(AggregatesWholeInput(nullptr));
}

TEST(AnalyzerTest, DefinedFieldsPerStageKind) {
  // roots is what DefinedFields must give, full what DefinedFieldsFullPath must give, and known
  // the flag that goes with the list.
  struct Case {
    ast::StagePtr stage;
    Strings roots;
    Strings full;
    bool known;
  };
  // Points the table pins down: a.b and a.c reduce to "a" twice, since duplicates stay; $bucket
  // without outputs defines count by default, while $bucketAuto with its own output m does not;
  // $replaceRoot is known for a literal document but not for a field or $mergeObjects, whose keys
  // depend on the data. An excluding $project defines nothing and says so with true, whereas
  // $match, $limit and $sort answer false.
  const std::vector<Case> cases = {
      {ast::NewAddFieldsStage(
           {ast::NewAddFieldsItem("a.b", C(1)), ast::NewAddFieldsItem("a.c", C(1))}),
       {"a", "a"},
       {"a.b", "a.c"},
       true},
      {ast::NewGroupStage(F("x"), {}), {"_id"}, {"_id"}, true},
      {ast::NewGroupStage(F("x"), {ast::NewGroupItem("n", C(1))}),
       {"_id", "n"},
       {"_id", "n"},
       true},
      {ast::NewBucketStage(F("x"), {}, std::nullopt, std::nullopt),
       {"_id", "count"},
       {"_id", "count"},
       true},
      {ast::NewBucketAutoStage(
           F("x"), 3, std::vector<ast::Ptr<ast::GroupItem>>{ast::NewGroupItem("m", C(1))}, ""),
       {"_id", "m"},
       {"_id", "m"},
       true},
      {ast::NewProjectStage({ast::NewExcludeProjectItem(Ref("a"))}), {}, {}, true},
      {ast::NewProjectStage({ast::NewAssignProjectItem("x", C(1)),
                             ast::NewIncludeProjectItem(ast::NewFieldRef("b", F("a")))}),
       {"x", "a"},
       {"x", "a.b"},
       true},
      {ast::NewMatchStage(C(1)), {}, {}, false},
      {ast::NewCountStage("n"), {"n"}, {"n"}, true},
      {ast::NewCollStatsStage(std::nullopt, std::nullopt, std::nullopt),
       {"ns", "shard", "host", "localTime", "latencyStats", "storageStats", "count"},
       {"ns", "shard", "host", "localTime", "latencyStats", "storageStats", "count"},
       true},
      {ast::NewLookupStage("c", nullptr, "", "out.x", {}, nullptr), {"out"}, {"out.x"}, true},
      {ast::NewUnwindStage(ast::NewFieldRef("b", F("a")), "i", false),
       {"a", "i"},
       {"a.b", "i"},
       true},
      {ast::NewReplaceRootStage(ast::NewDocument({ast::NewDocumentElement("k", C(1))})),
       {"k"},
       {"k"},
       true},
      {ast::NewReplaceRootStage(F("doc")), {}, {}, false},
      {ast::NewReplaceRootStage(ast::NewFunction("$mergeObjects", F("a"))), {}, {}, false},
      {ast::NewLimitStage(1), {}, {}, false},
      {ast::NewSortStage({}), {}, {}, false},
  };
  for (const Case& c : cases) {
    auto roots = DefinedFields(c.stage.get());
    auto full = DefinedFieldsFullPath(c.stage.get());
    EXPECT_EQ(roots.first, c.roots) << c.stage->StageName();
    EXPECT_EQ(full.first, c.full) << c.stage->StageName();
    EXPECT_EQ(roots.second, c.known) << c.stage->StageName();
  }
  EXPECT_EQ(DefinedFields(nullptr), (std::pair<Strings, bool>{{}, false}));
  // A null stage is answered with "not known", but an $unwind lacking its path throws instead of
  // giving an answer.
  auto broken = ast::NewUnwindStage(nullptr, "", false);
  EXPECT_THROW(DefinedFields(broken.get()), InternalFault);
}

TEST(AnalyzerTest, ReferencedFieldsOfPipelines) {
  auto add = ast::NewAddFieldsStage({ast::NewAddFieldsItem("x", F("a"))});
  auto match = ast::NewMatchStage(B("$and", F("x"), F("b")));
  auto group = ast::NewGroupStage(F("c"), {});
  auto after = ast::NewMatchStage(F("d"));
  auto p1 = ast::NewPipeline({add, match});
  // x is made by the first stage out of a, so the match's read of x is not a read of the input.
  // The flag is false because no stage drops the other fields: whole input documents leave the
  // pipeline.
  EXPECT_EQ(ReferencedFieldRoots(p1), (std::pair<Strings, bool>{{"a", "b"}, false}));
  auto p2 = ast::NewPipeline({add, match, group, after});
  // The grouping ends the search: it reads c, and what follows sees its output alone, so d is not
  // listed and the list is complete.
  EXPECT_EQ(ReferencedFieldRoots(p2), (std::pair<Strings, bool>{{"a", "b", "c"}, true}));
  auto root = ast::NewReplaceRootStage(F("e"));
  auto p3 = ast::NewPipeline({match, root, after});
  // Without the stage that defined x, the same match now reads x from the input. $replaceRoot ends
  // the search just as a grouping does, after its own read of e.
  EXPECT_EQ(ReferencedFieldRoots(p3), (std::pair<Strings, bool>{{"x", "b", "e"}, true}));

  auto project = ast::NewProjectStage(
      {ast::NewIncludeProjectItem(Ref("a")), ast::NewExcludeProjectItem(Ref("_id"))});
  // Of the two items just the inclusion of a can count; excluding _id reads nothing. Leaving
  // inclusions out does not make the list incomplete.
  EXPECT_EQ(ReferencedFields(project, true).first.size(), 1u);
  EXPECT_EQ(ReferencedFields(project, false).first.size(), 0u);
  EXPECT_TRUE(ReferencedFields(project, false).second);

  auto via_root = ast::NewMatchStage(ast::NewAggExpr(B("$eq", F("a"), F("b", V("ROOT")))));
  // A path hanging on a variable is neither listed nor lowers the flag; FreeVariables is the
  // function that reports ROOT here.
  EXPECT_EQ(ReferencedFieldNames(via_root), (std::pair<Strings, bool>{{"a"}, true}));
  auto unknown = ast::NewMatchStage(
      B("$and", F("a"), ast::NewUnknown(ast::RawValue::Own(bsonutil::Int32(1)))));
  // An unknown node cannot be looked into, so the fields found beside it are still returned, but
  // with false.
  EXPECT_EQ(ReferencedFieldNames(unknown), (std::pair<Strings, bool>{{"a"}, false}));
  auto indexed = ast::NewMatchStage(ast::NewFieldRef("b", ast::NewFieldOrArrayIndexRef(0, F("a"))));
  // A numeric path part stays inside the one dotted name, whereas an index that is itself an
  // expression is a second read, listed before the array.
  EXPECT_EQ(ReferencedFieldNames(indexed), (std::pair<Strings, bool>{{"a.0.b"}, true}));
  auto elem = ast::NewMatchStage(ast::NewArrayIndexRef(F("i"), F("arr")));
  EXPECT_EQ(ReferencedFieldNames(elem), (std::pair<Strings, bool>{{"i", "arr"}, true}));
}

TEST(AnalyzerTest, ReferencedFieldsOfNestedPipelines) {
  // Each facet reads the input on its own: a facet that groups leaves the others'
  // fields read, and the fields it defines are not the input's.
  auto group = ast::NewGroupStage(F("x"), {});
  // Here _id is read before this facet groups, so it is the input's _id, even though the grouping
  // in the other facet defines a field of that name.
  auto reads_y = ast::NewMatchStage(B("$eq", F("y"), F("_id")));
  auto facet = ast::NewFacetStage({ast::NewFacetItem("a", ast::NewPipeline({group})),
                                   ast::NewFacetItem("b", ast::NewPipeline({reads_y, group}))});
  EXPECT_EQ(ReferencedFieldRoots(facet), (std::pair<Strings, bool>{{"x", "y", "_id"}, true}));
  // The last match reads a, which is the output field of the facet stage and not a field of the
  // input, so nothing is added.
  EXPECT_EQ(ReferencedFieldRoots(ast::NewPipeline({facet, ast::NewMatchStage(F("a"))})),
            (std::pair<Strings, bool>{{"x", "y", "_id"}, true}));
  // A facet that hands out whole input documents reads every field.
  auto whole = ast::NewFacetStage({ast::NewFacetItem("a", ast::NewPipeline({group})),
                                   ast::NewFacetItem("b", ast::NewPipeline({reads_y}))});
  EXPECT_FALSE(ReferencedFieldRoots(whole).second);
  // A union's pipeline reads another collection; the stages after it still count.
  auto from_other = ast::NewUnionWithStage("u", ast::NewPipeline({group}));
  // x is absent because the grouping runs on the other collection. The flag is false since neither
  // stage drops the input's remaining fields.
  EXPECT_EQ(ReferencedFieldRoots(ast::NewPipeline({from_other, ast::NewMatchStage(F("z"))})),
            (std::pair<Strings, bool>{{"z"}, false}));
}

TEST(AnalyzerTest, FreeVariables) {
  auto rooted = ast::NewMatchStage(ast::NewAggExpr(B("$eq", F("a"), F("b", V("ROOT")))));
  // ROOT is a system variable and so counts as bound; x is not one.
  EXPECT_FALSE(StageHasFreeVars(rooted));
  auto free = ast::NewMatchStage(ast::NewAggExpr(B("$eq", F("a"), F("b", V("x")))));
  EXPECT_TRUE(StageHasFreeVars(free));
  ExprPtr map_this = ast::NewMap(F("arr"), "", V("this"));
  // An empty variable name makes $map bind "this".
  EXPECT_FALSE(HasFreeVars(map_this, StringSet()));
  ExprPtr map_named = ast::NewMap(V("this"), "v", B("$add", V("v"), V("this")));
  // Once the variable is named v, "this" is no longer bound, so it is free both in the input and
  // in the body, and is reported once.
  EXPECT_EQ(FreeVariables(map_named).SortedSlice(), (Strings{"this"}));
  ExprPtr let_chain =
      ast::NewLet({ast::NewLetVariable("a", C(1)), ast::NewLetVariable("b", V("a"))},
                  B("$add", V("a"), V("b")));
  // Bindings of one $let do not see each other: the a read by b's value comes from outside,
  // although the a in the body is bound.
  EXPECT_TRUE(HasFreeVars(let_chain, StringSet()));
  EXPECT_EQ(FreeVariables(let_chain).SortedSlice(), (Strings{"a"}));
  ExprPtr reduce = ast::NewReduce(F("arr"), C(0), B("$add", V("value"), V("this")));
  EXPECT_FALSE(HasFreeVars(reduce, StringSet()));
  // value and this are bound by $reduce for its body alone, so the body taken out of the node has
  // both free.
  EXPECT_TRUE(HasFreeVars(reduce->As<ast::Reduce>()->In, StringSet()));
}

TEST(AnalyzerTest, LazinessAndNames) {
  // The node kind matters as well as the name: $nor is lazy as a binary operator but not as a
  // plain function call.
  EXPECT_FALSE(HasLazyArgumentSemantics(ast::NewFunction("$nor", C(1)).get()));
  EXPECT_TRUE(HasLazyArgumentSemantics(B("$nor", C(1), C(2)).get()));
  EXPECT_TRUE(HasLazyArgumentSemantics(ast::NewFunction("$ifNull", C(1)).get()));
  EXPECT_TRUE(HasLazyArgumentSemantics(ast::NewConditional(C(1), C(2), C(3)).get()));
  EXPECT_FALSE(HasLazyArgumentSemantics(B("$add", C(1), C(2)).get()));
  EXPECT_TRUE(IsVariableDefiningFunction("$reduce"));
  EXPECT_FALSE(IsVariableDefiningFunction("$let"));
  EXPECT_TRUE(IsAccumulatorFunction("$mergeObjects"));
  // Names are matched with their case.
  EXPECT_FALSE(IsAccumulatorFunction("$Sum"));
}

TEST(AnalyzerTest, DeMorganize) {
  ExprPtr a = F("a"), b = F("b"), c = F("c");
  // not (a or (b and c)) becomes (not a) and ((not b) or (not c)): both operators swap and the
  // negations end at the leaves, which are the input's own nodes, as the pointer comparisons show.
  ExprPtr input = Not(B("$or", a, B("$and", b, c)));
  ExprPtr out = DeMorganize(input);
  const auto* top = out->As<ast::Binary>();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Op, "$and");
  EXPECT_EQ(top->Left->As<ast::Unary>()->Expr, a);
  const auto* right = top->Right->As<ast::Binary>();
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->Op, "$or");
  EXPECT_EQ(right->Left->As<ast::Unary>()->Expr, b);
  EXPECT_EQ(right->Right->As<ast::Unary>()->Expr, c);

  ExprPtr double_not = Not(Not(B("$and", a, b)));
  // Equality here is pointer identity: for a doubled negation, as for a tree without any $not, the
  // input node itself comes back and no copy is made.
  EXPECT_EQ(DeMorganize(double_not), double_not);
  ExprPtr plain = B("$and", B("$eq", a, b), c);
  EXPECT_EQ(DeMorganize(plain), plain);
}

TEST(AnalyzerTest, Paths) {
  // An empty prefix matches nothing, and a path is a prefix of itself.
  EXPECT_FALSE(IsDotPrefixOfString("", "a"));
  EXPECT_TRUE(IsDotPrefixOfString("a", "a"));
  EXPECT_TRUE(IsDotPrefixOfString("a", "a.b"));
  EXPECT_FALSE(IsDotPrefixOfString("a", "ab.c"));
  EXPECT_FALSE(IsDotPrefixOfString("a.b", "a"));
  EXPECT_EQ(GetDotPrefixesOfString("a.b.c"), (Strings{"a", "a.b", "a.b.c"}));
  EXPECT_EQ(GetDotPrefixesOfString("a"), (Strings{"a"}));
  EXPECT_EQ(GetPathRootString("a.b"), "a");
  EXPECT_EQ(GetPathRootFromRef(ast::NewFieldRef("b", F("a")).get()),
            (std::pair<std::string, bool>{"a", true}));
  // A chain that ends at a variable, or at an index with no parent, has no top-level field to
  // name, so the flag is false.
  EXPECT_FALSE(GetPathRootFromRef(F("b", V("ROOT")).get()).second);
  EXPECT_FALSE(GetPathRootFromRef(ast::NewFieldOrArrayIndexRef(1, nullptr).get()).second);
}

}  // namespace
}  // namespace dravo::dravoast::analyzer
