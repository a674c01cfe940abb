/*
 * Checks how syntax tree nodes expose their parts as numbered slots, and how Copy duplicates a
 * tree. Children() returns the slots as Entry values and ReplaceChild(index, entry) writes one
 * back; the tests compare the two by index, so a slot's position in Children() is the index to
 * pass to ReplaceChild. Misuse is expected to throw InternalFault, whose text the tests match
 * through FaultOf. The copy tests build one tree with many corner cases, copy it, and compare both
 * the printed text and the node addresses, since equal text alone would not reveal shared nodes.
 */
#include "parser/ast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "internal/status/fault.h"
#include "parser/ast_print.h"
#include "parser/ast_test_util.h"

namespace dravo::parser {
namespace {

using namespace testing;  // NOLINT: the tree builders
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A default-constructed node of every type, made from the one declaration list.
std::vector<NodePtr> OneOfEach() {
  // The list entries expand inside the braces, one make_shared call per declared type, so a type
  // added to parser/ast.def is covered without an edit here. This requires each declared type to
  // be default constructible.
  return {
#define DRAVO_AST_TYPE(Name, Holding, Shape, Families) std::make_shared<Name>(),
#include "parser/ast.def"
  };
}

// Turns a thrown InternalFault into its text so that a test can compare messages. When nothing is
// thrown the result is "no fault", which makes a missing fault show up as a plain mismatch.
// Exceptions of other types pass through and fail the test.
std::string FaultOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const InternalFault& e) {
    return e.what();
  }
  return "no fault";
}

// Empty entries are reported too, with the kind they carry, so the result shows the slot layout
// and not just the filled slots.
std::vector<NodeKind> KindsOf(const std::vector<Entry>& entries) {
  std::vector<NodeKind> out;
  for (const auto& e : entries) out.push_back(e.kind());
  return out;
}

TEST(AstProtocol, SlotCountsFollowTheDeclaration) {
  int fixed = 0;
  for (const NodePtr& n : OneOfEach()) {
    // A negative count marks a type whose number of slots depends on its contents; zero is a real
    // count, meaning a type without slots.
    const int declared = DeclaredSlotCount(n->kind());
    SCOPED_TRACE(std::string(NodeKindName(n->kind())));
    if (declared < 0) {
      // Lists and the types whose slots follow their lists: no slot when empty
      // (CreateTable and Insert keep their fixed slots).
      const size_t base = n->kind() == NodeKind::kCreateTable ? 1
                          : n->kind() == NodeKind::kInsert    ? 2
                                                              : 0;
      // The nodes are default constructed, so their lists hold nothing and just the fixed slots
      // remain: the table for CreateTable, the table and the rows for Insert.
      EXPECT_EQ(n->Children().size(), base);
      continue;
    }
    ++fixed;
    const auto children = n->Children();
    ASSERT_EQ(children.size(), static_cast<size_t>(declared));
    for (const Entry& e : children) EXPECT_TRUE(e.empty());
    // The declared count is also the first index past the end. For a type with no slots this is
    // index 0, so even that must be refused.
    EXPECT_EQ(FaultOf([&] { n->ReplaceChild(declared, Entry()); }), "ReplaceChild out of bounds");
    EXPECT_EQ(FaultOf([&] { n->ReplaceChild(-1, Entry()); }), "ReplaceChild out of bounds");
  }
  // The sum is 70. Adding a type with a fixed slot count to the declaration list makes this fail
  // until the number is adjusted.
  EXPECT_EQ(fixed, 89 - 15 - 4);
  EXPECT_EQ(DeclaredSlotCount(NodeKind::kSelect), 10);
  EXPECT_EQ(DeclaredSlotCount(NodeKind::kJoinTableExpr), 4);
  EXPECT_EQ(DeclaredSlotCount(NodeKind::kFuncExpr), 2);
  EXPECT_EQ(DeclaredSlotCount(NodeKind::kStrVal), 0);
}

TEST(AstProtocol, KindsNamesAndFamilies) {
  for (const NodePtr& n : OneOfEach()) {
    EXPECT_FALSE(NodeKindName(n->kind()).empty());
    // The families are reachable through the node and through its kind alone; the two answers must
    // agree, because checks on empty entries have a kind but no node to ask.
    EXPECT_EQ(n->families(), FamiliesOf(n->kind()));
  }
  EXPECT_EQ(NodeKindName(NodeKind::kRLikeExpr), "RLikeExpr");
  EXPECT_TRUE(InFamily(NodeKind::kSubquery, Family::kExpr));
  EXPECT_TRUE(InFamily(NodeKind::kSubquery, Family::kTuple));
  EXPECT_TRUE(InFamily(NodeKind::kSubquery, Family::kSimpleTableExpr));
  EXPECT_TRUE(InFamily(NodeKind::kKeywordVal, Family::kExpr));
  // KeywordVal is an expression without being a Value, while Default is a Value: membership is
  // declared per type and can't be inferred from the name.
  EXPECT_FALSE(InFamily(NodeKind::kKeywordVal, Family::kValue));
  EXPECT_TRUE(InFamily(NodeKind::kDefault, Family::kValue));
  EXPECT_TRUE(InFamily(NodeKind::kTableLock, Family::kStatement));
  EXPECT_FALSE(InFamily(NodeKind::kTableLock, Family::kIgnorableStatement));
  EXPECT_TRUE(InFamily(NodeKind::kLockTables, Family::kIgnorableStatement));
  // A kind may belong to no family at all, which gives an empty bit set, the same answer as for
  // kNone.
  EXPECT_EQ(FamiliesOf(NodeKind::kShowPredicate), 0u);
  EXPECT_EQ(FamiliesOf(NodeKind::kNone), 0u);
}

TEST(AstProtocol, AbsentSelectSlotsAreEmptyEntriesOfTheirTypes) {
  auto s = Query(N<SelectExprs>(SelectExprs{Item(Num("1"))}));
  const auto children = s->Children();
  // The order here defines the indexes used in the tests below: 3 is SelectExprs, 4 is From, 5 is
  // Where, 7 is Having and 9 is Limit. Where and Having share the kind kWhere, so only the
  // position tells them apart.
  EXPECT_THAT(
      KindsOf(children),
      ElementsAre(NodeKind::kWith, NodeKind::kComments, NodeKind::kQueryGlobals,
                  NodeKind::kSelectExprs, NodeKind::kTableExprs, NodeKind::kWhere,
                  NodeKind::kGroupBy, NodeKind::kWhere, NodeKind::kOrderBy, NodeKind::kLimit));
  EXPECT_TRUE(children[0].empty());
  // An entry can be empty and still name a type. A bare entry, in contrast, names none.
  EXPECT_FALSE(children[0].IsBare());
  EXPECT_FALSE(children[2].empty());
  EXPECT_TRUE(children[4].empty());               // no FROM: an absent list
  EXPECT_EQ(children[3].node(), s->SelectExprs);  // a view of the parent's list
  EXPECT_EQ(FaultOf([&] { s->ReplaceChild(10, Entry()); }), "ReplaceChild out of bounds");
}

TEST(AstProtocol, AbsentFamilySlotsAreBareEntries) {
  // The slot for With has one concrete type, so its absence can still be reported as an empty
  // kWith. The right operand accepts several node types, so there is no single kind to report and
  // the entry is bare.
  auto u = N<Union>(nullptr, "union", Query(N<SelectExprs>()), nullptr);
  const auto children = u->Children();
  EXPECT_EQ(children[0].kind(), NodeKind::kWith);
  EXPECT_EQ(children[1].kind(), NodeKind::kSelect);
  EXPECT_TRUE(children[2].IsBare());
}

TEST(AstProtocol, ReplaceChildStoresClearsOrRejects) {
  auto s = Query(N<SelectExprs>());
  auto where = NewWhere("where", Col("a"));
  s->ReplaceChild(5, where);
  EXPECT_EQ(s->Where, where);
  // Both forms of empty entry clear an optional slot: one that names the slot's own type, as here,
  // and the bare one used for Having below.
  s->ReplaceChild(5, Entry::EmptyOf(NodeKind::kWhere));
  EXPECT_EQ(s->Where, nullptr);
  s->ReplaceChild(7, where);
  s->ReplaceChild(7, Entry());
  EXPECT_EQ(s->Having, nullptr);

  // A node of another type, or an empty entry of another type, does not fit and
  // leaves the slot as it was.
  s->Where = where;
  EXPECT_THAT(FaultOf([&] { s->ReplaceChild(5, N<Limit>()); }),
              HasSubstr("slot Where of Select cannot hold a Limit"));
  EXPECT_THAT(FaultOf([&] { s->ReplaceChild(5, Entry::EmptyOf(NodeKind::kLimit)); }),
              HasSubstr("cannot hold an empty entry of Limit"));
  // The check comes before the store: after two refused replacements the slot still points to the
  // same Where node.
  EXPECT_EQ(s->Where, where);

  // A list slot takes over the given list itself.
  auto from = N<TableExprs>();
  // The pointer itself is stored, not the elements, so the caller's list and the statement's From
  // are one object afterwards.
  s->ReplaceChild(4, from);
  EXPECT_EQ(s->From, from);
  s->ReplaceChild(4, Entry::EmptyOf(NodeKind::kTableExprs));
  EXPECT_EQ(s->From, nullptr);
}

TEST(AstProtocol, FamilySlotsTakeAnyMember) {
  auto item = Item(Col("a"));
  item->ReplaceChild(0, N<Subquery>());
  EXPECT_TRUE(item->Expr.Is<Subquery>());
  item->ReplaceChild(0, N<ValTuple>());
  EXPECT_TRUE(item->Expr.Is<ValTuple>());
  // A TableName is a node but not an expression, so it is refused and the ValTuple stored just
  // before stays in place.
  EXPECT_THAT(FaultOf([&] { item->ReplaceChild(0, Table("t")); }),
              HasSubstr("cannot hold a TableName"));
  EXPECT_TRUE(item->Expr.Is<ValTuple>());
  item->ReplaceChild(0, Entry());
  EXPECT_FALSE(item->Expr);

  auto aliased = From(Table("t"));
  // Subquery belongs to several families, so it fits this table slot as well as the expression
  // slot above. ColName fits the expression slot alone.
  aliased->ReplaceChild(0, N<Subquery>());  // SimpleTableExpr
  EXPECT_THAT(FaultOf([&] { aliased->ReplaceChild(0, Col("c")); }), HasSubstr("ColName"));
}

TEST(AstProtocol, RequiredSlotsRejectEmptyEntries) {
  // Optional and required slots can sit in one node: Cond may be cleared, but Val must keep a
  // value, and the refused replacement leaves it set.
  auto w = N<When>(Col("a"), Col("b"));
  w->ReplaceChild(0, Entry());
  EXPECT_FALSE(w->Cond);
  EXPECT_THAT(FaultOf([&] { w->ReplaceChild(1, Entry()); }), HasSubstr("bare empty entry"));
  EXPECT_TRUE(w->Val);

  auto def = N<ColumnDefinition>(Col("a"), ColumnType("int", option::Int()), true, false, None());
  // For a required slot, an empty entry of exactly the right type is refused as well; matching the
  // type is not enough.
  EXPECT_THAT(FaultOf([&] { def->ReplaceChild(0, Entry::EmptyOf(NodeKind::kColName)); }),
              HasSubstr("cannot hold"));
  auto ignored = N<IgnoredStatement>(N<UnlockTables>());
  EXPECT_THAT(FaultOf([&] { ignored->ReplaceChild(0, Entry()); }), HasSubstr("cannot hold"));
  ignored->ReplaceChild(0, N<EnableKeys>());
  EXPECT_TRUE(ignored->Statement.Is<EnableKeys>());
}

TEST(AstProtocol, ListsKeepTheirLengthAndShareStorage) {
  auto list = N<SelectExprs>(SelectExprs{Item(Col("a")), Item(Col("b")), Item(Col("c"))});
  auto s = Query(list);
  const Entry view = s->Children()[3];
  // Clearing an element puts a null in its place instead of erasing it, so later elements keep
  // their indexes: the list still has 3 elements, with "c" at index 2. The write goes through the
  // entry and is visible in the statement, because both refer to the same list.
  view->ReplaceChild(1, Entry());
  ASSERT_EQ(s->SelectExprs->size(), 3u);
  EXPECT_FALSE((*s->SelectExprs)[1]);
  EXPECT_TRUE(view->Children()[1].IsBare());

  // Lists report a bad index with the index and the length, unlike nodes with fixed slots, which
  // say "ReplaceChild out of bounds".
  EXPECT_EQ(FaultOf([&] { list->ReplaceChild(3, Item(Col("d"))); }),
            "index out of range [3] with length 3");
  EXPECT_EQ(FaultOf([&] { list->ReplaceChild(-1, Item(Col("d"))); }),
            "index out of range [-1] with length 3");
  // The fit is tested before the index.
  EXPECT_THAT(FaultOf([&] { list->ReplaceChild(7, Col("d")); }), HasSubstr("cannot hold"));

  auto ctes = N<CTEs>(CTEs{nullptr});
  // A null element of a list with one concrete element type is reported as an empty entry of that
  // type, not as a bare one.
  EXPECT_EQ(ctes->Children()[0].kind(), NodeKind::kCTE);
  EXPECT_TRUE(ctes->Children()[0].empty());

  auto row = N<ValueList>(ValueList{Num("1")});
  // Whether elements may be absent depends on the list type: SelectExprs accepts an empty entry
  // above, ValueList does not.
  EXPECT_THAT(FaultOf([&] { row->ReplaceChild(0, Entry()); }), HasSubstr("cannot hold"));
  auto rows = N<ValueListList>(ValueListList{row});
  EXPECT_EQ(rows->Children()[0].node(), row);
}

TEST(AstProtocol, LeavesHaveNoSlots) {
  for (NodePtr leaf : std::vector<NodePtr>{
           Str("x"), Num("1"), N<ValArg>(":v1"), N<KeywordVal>("day"), N<TableComment>("c"),
           N<UnexecutableComment>("x"), Col("c"), Table("t"), N<Use>("db"), N<NullVal>()}) {
    // Names and literal texts are plain fields, so these nodes have no children even when filled
    // in.
    EXPECT_TRUE(leaf->Children().empty());
    EXPECT_EQ(FaultOf([&] { leaf->ReplaceChild(0, Entry()); }), "ReplaceChild out of bounds");
  }
}

TEST(AstProtocol, InsertSlotsFollowItsColumns) {
  auto ins = N<Insert>(Table("t"), std::vector<std::shared_ptr<ColName>>{Col("a"), Col("b")},
                       N<ValueListList>());
  // Slot 0 is the table, then come the columns, then the rows. With two columns there are four
  // slots, and column i sits at slot i + 1, so slot 2 below is Columns[1]. Adding a column moves
  // the rows to a higher index.
  EXPECT_THAT(KindsOf(ins->Children()), ElementsAre(NodeKind::kTableName, NodeKind::kColName,
                                                    NodeKind::kColName, NodeKind::kValueListList));
  auto c = Col("z");
  ins->ReplaceChild(2, c);
  EXPECT_EQ(ins->Columns[1], c);
  EXPECT_EQ(FaultOf([&] { ins->ReplaceChild(4, Col("x")); }), "ReplaceChild out of bounds");
  // A negative index produces the list style message here, while an index past the end produces
  // the general one. Code that matches on the text has to expect both.
  EXPECT_EQ(FaultOf([&] { ins->ReplaceChild(-1, Col("x")); }),
            "index out of range [-1] with length 4");
  EXPECT_THAT(FaultOf([&] { ins->ReplaceChild(0, Entry()); }), HasSubstr("cannot hold"));
}

TEST(AstProtocol, CreateTableSlotsFollowDefinitionsThenOptions) {
  auto a = N<ColumnDefinition>(Col("a"), ColumnType("int", option::Int()), true, false, None());
  auto b = N<ColumnDefinition>(Col("b"), ColumnType("int", option::Int()), true, false, None());
  auto ix = N<IndexDefinition>(None(), false, false, std::vector<KeyPart>{KeyPart(Col("a"), 1)});
  auto ct = N<CreateTable>(Table("t"), false, std::vector<ColumnOrIndexDefinition>{a, ix, b},
                           std::vector<TableOption>{N<TableComment>("x")});
  // Columns and indexes stay interleaved in the order they were written, because they share one
  // list; the options follow it.
  EXPECT_THAT(
      KindsOf(ct->Children()),
      ElementsAre(NodeKind::kTableName, NodeKind::kColumnDefinition, NodeKind::kIndexDefinition,
                  NodeKind::kColumnDefinition, NodeKind::kTableComment));
  // The split separates the definitions by type and keeps the relative order within each group.
  auto [columns, indexes] = ct->GetColumnAndIndexDefintions();
  EXPECT_THAT(columns, ElementsAre(a, b));
  EXPECT_THAT(indexes, ElementsAre(ix));

  // Slot 4 maps to option 0: one slot for the table and three for the definitions come first, and
  // 4 - 1 - 3 = 0.
  ct->ReplaceChild(4, N<IgnoredTableOption>());
  EXPECT_TRUE(ct->TableOptions[0].Is<IgnoredTableOption>());
  // A column may take the place of an index, since a definition slot accepts both types. A table
  // option is refused there, although it is valid one region further on.
  ct->ReplaceChild(2, b);
  EXPECT_EQ(ct->Definitions[1].node(), b);
  EXPECT_THAT(FaultOf([&] { ct->ReplaceChild(1, N<TableComment>("x")); }),
              HasSubstr("cannot hold"));
  EXPECT_EQ(FaultOf([&] { ct->ReplaceChild(5, N<TableComment>("x")); }),
            "ReplaceChild out of bounds");
}

TEST(AstProtocol, KeyPartsAndLocksAreGivenAsCopies) {
  auto ix = N<IndexDefinition>(None(), false, false, std::vector<KeyPart>{KeyPart(Col("a"), -1)});
  // KeyParts holds its elements by value, so the entry wraps a separate KeyPart. An edit made
  // through it has no effect on the index until the entry is written back with ReplaceChild.
  const Entry part = ix->Children()[0];
  auto replacement = Col("b");
  part->ReplaceChild(0, replacement);
  EXPECT_EQ(ix->KeyParts[0].Column->Name, "a");  // the entry was a copy
  ix->ReplaceChild(0, part);
  EXPECT_EQ(ix->KeyParts[0].Column, replacement);
  // Writing back stores the whole KeyPart, so the direction travels along with the new column.
  EXPECT_EQ(ix->KeyParts[0].Direction, -1);
  EXPECT_EQ(FaultOf([&] { ix->ReplaceChild(1, part); }), "ReplaceChild out of bounds");

  auto locks =
      N<LockTables>(std::vector<TableLock>{TableLock(Table("t"), None(), GetLockType("read"))});
  // The same rule holds for LockTables: take the entry, change it, then put it back into the slot
  // it came from.
  const Entry lock = locks->Children()[0];
  lock->ReplaceChild(0, Table("u"));
  locks->ReplaceChild(0, lock);
  EXPECT_EQ(locks->LockList[0].TableName->Name, "u");
  EXPECT_EQ(FaultOf([&] { locks->ReplaceChild(1, lock); }), "ReplaceChild out of bounds");
  EXPECT_THAT(FaultOf([&] { locks->ReplaceChild(0, Table("t")); }), HasSubstr("cannot hold"));
}

TEST(AstProtocol, FuncExprOrderByIsASlotAfterTheArguments) {
  auto f = N<FuncExpr>("group_concat", false, N<SelectExprs>(SelectExprs{Item(Col("a"))}),
                       N<OrderBy>(OrderBy{N<Order>(Col("a"), "asc")}), None());
  EXPECT_THAT(KindsOf(f->Children()), ElementsAre(NodeKind::kSelectExprs, NodeKind::kOrderBy));
}

TEST(AstProtocol, FamilyRefCheckedRejectsNonMembers) {
  EXPECT_TRUE(Expr::Checked(Col("a")));
  // Null is accepted and gives an empty reference; only a node outside the family is a fault.
  EXPECT_FALSE(Expr::Checked(nullptr));
  EXPECT_THAT(FaultOf([] { (void)Expr::Checked(Table("t")); }), HasSubstr("not a member"));
}

// --- Copy ------------------------------------------------------------------------------

// Every node of a tree, through the children and the fields outside the slots.
void CollectNodes(const NodePtr& n, std::set<const Node*>& out) {
  // Ends the recursion at absent slots and absent list elements, whose entries carry no node.
  if (n == nullptr) return;
  out.insert(n.get());
  for (const Entry& e : n->Children()) CollectNodes(e.node(), out);
  // The ORDER BY of a FuncExpr is also among its children; reaching it twice is harmless because
  // the set keeps one address per node.
  if (auto f = std::dynamic_pointer_cast<FuncExpr>(n)) CollectNodes(f->OrderBy, out);
  if (auto ix = std::dynamic_pointer_cast<IndexDefinition>(n)) {
    for (auto& k : ix->KeyParts) CollectNodes(k.Column, out);
  }
  if (auto l = std::dynamic_pointer_cast<LockTables>(n)) {
    for (auto& t : l->LockList) CollectNodes(t.TableName, out);
  }
}

std::shared_ptr<Select> RichSelectLeaf() {
  return Query(N<SelectExprs>(SelectExprs{Item(Num("1"))}));
}

// Gathers the cases a copy could get wrong: a null element in the select list, an absent Having
// and Limit beside an empty but present GroupBy, a When without a condition, a nested subquery,
// and fields that are not slots, such as Lock and the separator. No node is used in two places,
// which the node count in the next test relies on.
std::shared_ptr<Select> RichSelect() {
  auto gc = N<FuncExpr>("group_concat", true, N<SelectExprs>(SelectExprs{Item(Col("a"))}),
                        N<OrderBy>(OrderBy{N<Order>(Col("a"), "desc")}), Some("|"));
  auto s = Query(N<SelectExprs>(SelectExprs{Item(gc, Some("g")), nullptr, N<StarExpr>()}),
                 N<TableExprs>(TableExprs{N<JoinTableExpr>(
                     From(Table("a")), "join", From(N<Subquery>(RichSelectLeaf(), true)),
                     Cmp("=", Col("a", "x"), Num("1")), nullptr)}));
  s->Comments = N<Comments>(Comments{"/* c */"});
  s->Where =
      NewWhere("where", N<CaseExpr>(nullptr, N<Whens>(Whens{N<When>(nullptr, Str("v"))}), nullptr));
  s->GroupBy = N<GroupBy>();
  s->Lock = " lock in share mode";
  return s;
}

TEST(AstCopy, CopyIsDeepAndKeepsEveryField) {
  auto s = RichSelect();
  auto copy = Copy(s);
  ASSERT_TRUE(copy.ok());
  std::shared_ptr<Select> c = *copy;
  EXPECT_EQ(String(*c), String(*s));
  EXPECT_EQ(c->kind(), NodeKind::kSelect);
  EXPECT_EQ(c->Lock, s->Lock);

  std::set<const Node*> original, copied;
  CollectNodes(s, original);
  CollectNodes(c, copied);
  // Equal counts show that no node was dropped or merged, and the loop below shows that the trees
  // have no address in common. Both are needed: a shared subtree would leave the counts equal.
  EXPECT_EQ(original.size(), copied.size());
  for (const Node* n : copied) EXPECT_FALSE(original.count(n)) << NodeKindName(n->kind());

  // Absent stays absent, empty stays empty, absent elements stay absent.
  EXPECT_EQ(c->Having, nullptr);
  EXPECT_EQ(c->Limit, nullptr);
  // A null list and an empty list are different states, and the copy must not turn one into the
  // other.
  ASSERT_NE(c->GroupBy, nullptr);
  EXPECT_TRUE(c->GroupBy->empty());
  EXPECT_EQ(c->SelectExprs->size(), 3u);
  EXPECT_FALSE((*c->SelectExprs)[1]);
  auto when = (*c->Where->Expr.As<CaseExpr>()->Whens)[0];
  EXPECT_FALSE(when->Cond);
}

TEST(AstCopy, ChangingACopyLeavesTheOriginal) {
  auto s = RichSelect();
  auto c = *Copy(s);
  (*c->SelectExprs)[0].As<NonStarExpr>()->As = Some("renamed");
  c->Comments->push_back("/* more */");
  auto gc = (*c->SelectExprs)[0].As<NonStarExpr>()->Expr.As<FuncExpr>();
  (*gc->OrderBy)[0]->Direction = "asc";
  // The text shows the odd parts of the tree: ", ," comes from the null select element, the double
  // space after "when" from the missing condition, and the empty GroupBy prints nothing. "desc"
  // and "as g" prove that the edits to the copy did not reach this tree.
  EXPECT_EQ(String(*s),
            "select /* c */group_concat(distinct a order by a desc separator \"|\") as g, , * "
            "from a join (select 1) on a.x = 1 where case when  then 'v'  end lock in share mode");
  // Independence is tested in the other direction as well: clearing a slot of the original leaves
  // the copy's node in place.
  s->Where = nullptr;
  EXPECT_NE(c->Where, nullptr);
}

TEST(AstCopy, AbsentAndEmptyListsStayApart) {
  auto no_from = Query(N<SelectExprs>());
  EXPECT_EQ((*Copy(no_from))->From, nullptr);
  auto empty_from = Query(N<SelectExprs>(), N<TableExprs>());
  ASSERT_NE((*Copy(empty_from))->From, nullptr);
  EXPECT_TRUE((*Copy(empty_from))->From->empty());

  auto join = N<JoinTableExpr>(From(Table("a")), "join", From(Table("b")), nullptr, nullptr);
  EXPECT_EQ((*Copy(join))->Using, nullptr);
  // The same join is copied twice, first without Using and then with an empty list, so the two
  // results differ through this field alone.
  join->Using = N<ColumnExprs>();
  EXPECT_NE((*Copy(join))->Using, nullptr);

  auto ct = N<CreateTable>(Table("t"), true, std::vector<ColumnOrIndexDefinition>{},
                           std::vector<TableOption>{});
  auto ctc = *Copy(ct);
  EXPECT_TRUE(ctc->TableOptions.empty());
  EXPECT_TRUE(ctc->IfNotExists);
}

TEST(AstCopy, CopyKeepsTheListType) {
  // Exprs and ValTuple both hold expressions but are different node types; the copy must keep the
  // type, not just the elements.
  auto exprs = *Copy(N<Exprs>(Exprs{Col("a")}));
  EXPECT_EQ(exprs->kind(), NodeKind::kExprs);
  Expr tuple = N<ValTuple>(ValTuple{Col("a")});
  auto tc = *Copy(tuple);
  EXPECT_TRUE(tc.Is<ValTuple>());
  EXPECT_NE(tc.node(), tuple.node());
  // An empty entry has no node to copy, yet its kind must survive so that it still fits the slot
  // it was taken from.
  auto e = *Copy(Entry::EmptyOf(NodeKind::kWhere));
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(e.kind(), NodeKind::kWhere);
}

TEST(AstCopy, CopiesOfValuesAndVaryingTypes) {
  auto ix = N<IndexDefinition>(Some("i"), true, false, std::vector<KeyPart>{KeyPart(Col("a"), -1)});
  auto ic = *Copy(ix);
  // Copying a KeyPart by value alone would duplicate the pointer and leave both indexes with one
  // ColName, so the column needs a copy of its own.
  EXPECT_NE(ic->KeyParts[0].Column, ix->KeyParts[0].Column);
  EXPECT_EQ(String(*ic), "unique index `i`(a desc)");
  auto locks =
      N<LockTables>(std::vector<TableLock>{TableLock(Table("t"), Some("x"), GetLockType("write"))});
  auto lc = *Copy(locks);
  EXPECT_NE(lc->LockList[0].TableName, locks->LockList[0].TableName);
  EXPECT_EQ(String(*lc), "lock tables t as `x` write");
  auto ins = N<Insert>(Table("t"), std::vector<std::shared_ptr<ColName>>{Col("a")},
                       N<ValueListList>(ValueListList{N<ValueList>(ValueList{Num("1")})}));
  auto insc = *Copy(ins);
  EXPECT_NE(insc->Columns[0], ins->Columns[0]);
  EXPECT_NE(insc->Values, ins->Values);
  EXPECT_EQ(String(*insc), "insert into t(a) values(1)");
  // The index names are plain strings outside the slots; appending to the copy's vector must leave
  // the original with one name.
  auto hints = N<IndexHints>("force", std::vector<std::string>{"i"});
  auto hc = *Copy(hints);
  hc->Indexes.push_back("j");
  EXPECT_EQ(hints->Indexes.size(), 1u);
}

TEST(AstCopy, SharedSubtreesAreCopiedApart) {
  // A rewrite may put one operand in two places; the copy gives each its own.
  Expr shared = Col("x");
  // Both comparisons point to the same ColName. The copy holds two separate ones, so a later
  // change in place to the left operand can't alter the right one.
  auto both = N<AndExpr>(Cmp(">", shared, Num("1")), Cmp("<", shared, Num("9")));
  auto c = *Copy(both);
  auto left = c->Left.As<ComparisonExpr>()->Left;
  auto right = c->Right.As<ComparisonExpr>()->Left;
  EXPECT_NE(left.node(), right.node());
  EXPECT_NE(left.node(), shared.node());
}

}  // namespace
}  // namespace dravo::parser
