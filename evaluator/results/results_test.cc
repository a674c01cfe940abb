/*
 * Checks column records, row layouts and the channel-backed row iterator through their public
 * functions. The column tests cover the builder's fault text, cloning, deduplication and the BSON
 * form. The row tests cover lookup by name, size accounting and layout comparison, and the
 * iterator tests run against channels filled in the same thread. AllButNullable and BuildFault
 * serve the builder test, and the tests share no mutable state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "evaluator/results/column.h"
#include "evaluator/results/row.h"
#include "evaluator/results/row_iter.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {
namespace {

constexpr values::SQLValueKind kKind = values::DravoSQLValueKind;

// Sets 13 of the 14 flags. The empty texts and false values are deliberate arguments: they show
// that a field counts as set by the call, not by its value.
ColumnBuilder AllButNullable() {
  ColumnBuilder b;
  b.SetColumnType(NewColumnType(types::EvalInt64, "int"))
      .SetSelectID(1)
      .SetTable("t")
      .SetOriginalTable("t")
      .SetDatabase("d")
      .SetName("a")
      .SetOriginalName("a")
      .SetMappingRegistryName("")
      .SetDravoName("a")
      .SetPrimaryKey(false)
      .SetComments("")
      .SetIsPolymorphic(false)
      .SetHasAlteredType(false);
  return b;
}

// Turns the outcome of Build into text, so a success and a fault can be checked the same way. The
// builder is taken by value, which leaves the caller's own untouched; an exception of another type
// would escape and fail the test.
std::string BuildFault(ColumnBuilder b) {
  try {
    b.Build();
  } catch (const InternalFault& f) {
    return f.what();
  }
  return "built";
}

TEST(ColumnBuilderTest, NamesMissingFieldsInFlagOrder) {
  // The colon directly before "Null" proves that no other field is reported ahead of it.
  EXPECT_THAT(BuildFault(AllButNullable()), ::testing::HasSubstr("have not been set: Null"));
  ColumnBuilder two;
  two.SetColumnType(NewColumnType(types::EvalInt64, ""))
      .SetSelectID(1)
      .SetTable("t")
      .SetOriginalTable("t")
      .SetName("a")
      .SetOriginalName("a")
      .SetMappingRegistryName("")
      .SetDravoName("a")
      .SetPrimaryKey(false)
      .SetComments("")
      .SetIsPolymorphic(false)
      .SetHasAlteredType(true);
  // Database and Nullable were left out above. The expected text joins the two names directly, so
  // a field wrongly reported between them would break the match.
  EXPECT_THAT(BuildFault(two),
              ::testing::HasSubstr("could not Build values.Column as the following fields have "
                                   "not been set: Database, Null"));
  ColumnBuilder all = AllButNullable();
  all.SetNullable(true);
  EXPECT_EQ(BuildFault(all), "built");
}

TEST(ColumnTest, NewColumnDerivesUUIDOrderAndCloneKeepsIt) {
  ColumnPtr java = NewColumn(1, "t", "t", "d", "u", "u", "", types::EvalBinary,
                             "bson.UUID_Java_Legacy", false, true);
  EXPECT_EQ(java->ColumnType->UUIDSubType, types::EvalJavaUUID);
  ColumnPtr copy = java->ClonePtr();
  EXPECT_EQ(copy->ColumnType->UUIDSubType, types::EvalJavaUUID);
  // Changing the copy's type must leave the original at EvalBinary, which holds because ClonePtr
  // makes a second type record.
  copy->ColumnType->EvalType = types::EvalString;
  EXPECT_EQ(java->ColumnType->EvalType, types::EvalBinary);  // nothing shared
  // The lower-case spelling matches neither legacy name, so the order falls back to EvalBinary.
  EXPECT_EQ(NewColumn(1, "", "", "", "u", "u", "", types::EvalBinary, "bson.uuid_java_legacy",
                      false, true)
                ->ColumnType->UUIDSubType,
            types::EvalBinary);
  EXPECT_EQ(NewColumn(1, "", "", "", "u", "u", "", types::EvalBinary, "bson.UUID_CSharp_Legacy",
                      false, true)
                ->ColumnType->UUIDSubType,
            types::EvalCSharpUUID);
}

// b differs from a just in DravoName, which Unique does not compare, so it is dropped; c has
// another select ID and stays.
TEST(ColumnTest, UniqueKeepsFirstOfColumnsDifferingOnlyInField) {
  ColumnPtr a = NewColumn(1, "t", "t", "d", "a", "a", "", types::EvalInt64, "", false, true);
  ColumnPtr b = a->ClonePtr();
  b->DravoName = "other";
  ColumnPtr c = a->ClonePtr();
  c->SelectID = 2;
  Columns u = Unique({a, b, c});
  ASSERT_EQ(u.size(), 2u);
  // Comparing shared pointers checks identity: the kept entries are the given records, not clones.
  EXPECT_EQ(u[0], a);
  EXPECT_EQ(u[1], c);
  EXPECT_EQ(Names(u), (std::vector<std::string>{"a", "a"}));
}

TEST(ColumnTypeTest, StoredFormRoundTrips) {
  // The trailing braces leave Decimal at its unknown default; the members after it take their
  // defaults too.
  ColumnType t{types::EvalInt64, "bson.UUID_Java_Legacy", types::EvalJavaUUID, {}};
  Result<std::vector<uint8_t>> bytes = MarshalColumnTypeBSON(t);
  ASSERT_TRUE(bytes.ok());
  // The exact text fixes the order of the three fields as well as their values.
  EXPECT_EQ(bsoncore::Document(*bytes).String(),
            "{\"sqlType\": \"int64\",\"dravoType\": \"bson.UUID_Java_Legacy\",\"uuidSubType\": "
            "\"" +
                std::string(types::EvalTypeToString(types::EvalJavaUUID)) + "\"}");
  Result<ColumnType> back = UnmarshalColumnTypeBSON(*bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->EvalType, types::EvalInt64);
  EXPECT_EQ(back->DravoType, "bson.UUID_Java_Legacy");
  EXPECT_EQ(back->UUIDSubType, types::EvalJavaUUID);

  // The document itself is well formed, so the failure comes from resolving the names: sqlType is
  // resolved first and "nosuch" is no type's name.
  bsoncore::DocumentBuilder b;
  b.AppendString("sqlType", "nosuch");
  EXPECT_FALSE(UnmarshalColumnTypeBSON(b.Build()->Bytes()).ok());
  // Three bytes cannot hold even the four-byte length that starts a BSON document, so validation
  // refuses them.
  const uint8_t junk[] = {3, 0, 0};
  EXPECT_FALSE(UnmarshalColumnTypeBSON(junk).ok());
}

TEST(RowTest, NamedRowsGetFieldAndSize) {
  Row row = NewNamedRow("Test", "T",
                        {{"A", values::NewSQLInt64(kKind, 1)},
                         {"B", values::NewSQLInt64(kKind, 2)},
                         {"C", values::NewSQLInt64(kKind, 3)}});
  ASSERT_EQ(row.Data.size(), 3u);
  // NewNamedRow numbers select IDs by position from 1, so A, B and C get 1, 2 and 3.
  EXPECT_EQ(row.NameAt(0).SelectID, 1);
  EXPECT_EQ(row.NameAt(2).SelectID, 3);
  // The row was made with "Test", "T" and "A", so finding it by lower-case names shows that the
  // lookup ignores case.
  const values::SQLValue* a = row.GetField(1, "test", "t", "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->String(), "1");
  // The select ID is part of the key: ID 2 belongs to B, so "a" is not found under it.
  EXPECT_EQ(row.GetField(2, "test", "t", "a"), nullptr);
  // A row emptied by its stage keeps the layout, but names no value any more.
  row.Data.clear();
  EXPECT_EQ(row.GetField(1, "test", "t", "a"), nullptr);
  EXPECT_EQ(Row().GetField(1, "test", "t", "a"), nullptr);

  // The names are the layout's: a row's size is that of its values alone, the block of
  // their records rounded as glibc rounds it.
  EXPECT_EQ(Size(RowValues{}), 0u);
  EXPECT_EQ(Size(RowValues{values::NewSQLNull(kKind)}), sizeof(values::SQLValue) + 16);
  // The second value adds one sizeof(SQLValue) and nothing else; the 16 bytes are counted once for
  // the pair.
  EXPECT_EQ(Size(RowValues{values::NewSQLNull(kKind), values::NewSQLNull(kKind)}),
            2 * sizeof(values::SQLValue) + 16);
  // Both places are called "x", and the value of the later one, 2, is what the map keeps.
  const RowLayoutPtr dup = NewRowLayout({{1, "", "", "x"}, {2, "", "", "x"}});
  EXPECT_EQ(Map(NewRow(dup, {values::NewSQLInt64(kKind, 1), values::NewSQLInt64(kKind, 2)}))
                .at("x")
                .String(),
            "2");
}

TEST(RowTest, LayoutsFromColumnsAndJoinedSides) {
  const Columns columns = {
      NewColumn(3, "t", "t", "db", "a", "a", "a", types::EvalInt64, "int", false, true),
      NewColumn(3, "u", "u", "db", "B", "B", "B", types::EvalInt64, "int", false, true)};
  const RowLayoutPtr l = NewRowLayout(columns);
  ASSERT_EQ(l->size(), 2u);
  EXPECT_EQ((*l)[1].Table, "u");
  // The first argument is the number of places to search. With 2 the match at index 1 is in reach;
  // with 1, below, the same names find nothing.
  EXPECT_EQ(l->FieldIndex(2, 3, "DB", "U", "b"), 1u);
  // Only the places that hold values are looked at.
  EXPECT_EQ(l->FieldIndex(1, 3, "db", "u", "b"), RowLayout::kNoField);
  EXPECT_EQ(l->FieldIndex(2, 4, "db", "u", "b"), RowLayout::kNoField);

  // The left side's places come first, so the right side's single place lands at index 2.
  const RowLayoutPtr j = ConcatRowLayouts(l.get(), NewRowLayout({{5, "d", "v", "c"}}).get());
  ASSERT_EQ(j->size(), 3u);
  EXPECT_EQ((*j)[0].Name, "a");
  EXPECT_EQ((*j)[2].SelectID, 5);
  // A null side adds no places, and two null sides still give a layout that can be asked for its
  // size.
  EXPECT_EQ(ConcatRowLayouts(nullptr, l.get())->size(), 2u);
  EXPECT_EQ(ConcatRowLayouts(nullptr, nullptr)->size(), 0u);
}

// Layouts are compared name by name, a word at a time: a difference at any byte of
// any length, the last bytes of a word and the tail past the whole words included,
// must show.
TEST(RowTest, LayoutsDifferByAnyByteOfAnyName) {
  // A null layout and one without places count as the same.
  EXPECT_TRUE(SameRowLayout(nullptr, NewRowLayout(std::vector<PlaceName>{}).get()));
  // Length 0 checks empty names and skips the inner loop. If a word is 8 bytes, length 20 makes
  // two whole words and a tail of four.
  for (size_t n = 0; n <= 20; ++n) {
    const std::string name(n, 'n');
    EXPECT_TRUE(SameNameBytes(name, std::string(n, 'n')));
    EXPECT_FALSE(SameNameBytes(name, name + "n")) << n;
    const RowLayoutPtr base = NewRowLayout({{1, name, name, name}});
    EXPECT_TRUE(SameRowLayout(base.get(), NewRowLayout({{1, name, name, name}}).get()));
    EXPECT_FALSE(SameRowLayout(base.get(), NewRowLayout({{2, name, name, name}}).get()));
    for (size_t at = 0; at < n; ++at) {
      std::string other = name;
      // The changed byte differs just in case, so this also shows that layout comparison is
      // case-sensitive, unlike GetField.
      other[at] = 'N';
      EXPECT_FALSE(SameNameBytes(name, other)) << n << " at " << at;
      // Puts the changed name in the database, the table and the column name in turn, so a
      // comparison that skipped one of them would be caught.
      for (int which = 0; which < 3; ++which) {
        PlaceName v{1, name, name, name};
        (which == 0 ? v.Database : which == 1 ? v.Table : v.Name) = other;
        EXPECT_FALSE(SameRowLayout(base.get(), NewRowLayout({v}).get()))
            << n << " at " << at << " in " << which;
      }
    }
  }
}

TEST(RowChanIterTest, EmptyIteratorAndRepeatedClose) {
  auto it = NewEmptyRowChanIter();
  Row row;
  // The row starts with a value so that the check below can see Next empty it when there is
  // nothing to read.
  row = NewRow(NewRowLayout({{1, "", "", "x"}}), {values::NewSQLNull(kKind)});
  EXPECT_FALSE(it->Next(*Context::Background(), row));
  EXPECT_TRUE(row.Data.empty());
  EXPECT_TRUE(it->Close().ok());
  EXPECT_TRUE(it->Close().ok());
  EXPECT_FALSE(it->Next(*Context::Background(), row));
}

TEST(RowChanIterTest, ReadsQueuedRowsAndSignalsDoneOnClose) {
  auto rows = std::make_shared<Channel<Row>>(DefaultRowChannelBufSize);
  auto done = std::make_shared<Channel<DoneSignal>>(0);
  // Sent before any reader exists, so the channel needs room for at least one row.
  ASSERT_TRUE(rows->Send(*Context::Background(),
                         NewNamedRow("d", "t", {{"a", values::NewSQLInt64(kKind, 5)}}))
                  .ok());
  auto it = NewRowChanIter(rows, done);
  Row row;
  ASSERT_TRUE(it->Next(*Context::Background(), row));
  EXPECT_EQ(row.Data[0].String(), "5");
  // The producer's names come with the values.
  EXPECT_EQ(row.GetField(1, "d", "t", "a"), &row.Data[0]);
  EXPECT_TRUE(it->Close().ok());
  // Close signals the producer by closing the done channel. The test never closes rows itself, yet
  // Next then reports the end.
  EXPECT_TRUE(done->closed());
  EXPECT_FALSE(it->Next(*Context::Background(), row));
}

}  // namespace
}  // namespace dravo::evaluator
