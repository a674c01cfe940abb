/*
 * Checks the binary writer by comparing its output, as spaced hex, with exact BSON bytes. The
 * fixture binds a pooled writer to a SliceWriter, so the bytes can be read without a flush; tests
 * that need another sink, earlier content or a different mode make their own writer. The document,
 * array and value interfaces are faces of one writer object, so a test follows the pointers the
 * calls return and closes containers innermost first. Other tests cover refused calls, delivery to
 * a non-slice sink and a pool shared by several threads.
 */
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "dravo-driver/bson/bsonrw/test_bytes.h"

namespace dravo::bsonrw {
namespace {

using testing::Hex;

class BSONWriterTest : public ::testing::Test {
 protected:
  BSONWriterTest() : vw_(pool_.Get(&sw_)) {}
  ~BSONWriterTest() override { pool_.Put(vw_); }

  // Dereferences the Result unchecked, so it must be called while the writer accepts a top-level
  // document.
  DocumentWriter* Doc() { return *vw_->WriteDocument(); }
  std::string Out() const { return Hex(sw_.bytes); }

  // The order matters: the constructor builds vw_ from pool_ and the address of sw_, so both must
  // be declared before it.
  BSONValueWriterPool pool_;
  SliceWriter sw_;
  std::unique_ptr<ValueWriter> vw_;
};

TEST_F(BSONWriterTest, EmptyDocument) {
  ASSERT_TRUE(Doc()->WriteDocumentEnd().ok());
  EXPECT_EQ(Out(), "05 00 00 00 00");
}

// The length 0c is 12: four length bytes, one type byte, two for the key "a" and its zero, four
// for the value and one terminator.
TEST_F(BSONWriterTest, OneInt32Element) {
  DocumentWriter* dw = Doc();
  ASSERT_TRUE((*dw->WriteDocumentElement("a"))->WriteInt32(1).ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(Out(), "0c 00 00 00 10 61 00 01 00 00 00 00");
}

// Eleven values take the index past 9, which shows that keys are decimal text of varying width and
// not single digits.
TEST_F(BSONWriterTest, ArrayIndexesAreDecimalKeys) {
  DocumentWriter* dw = Doc();
  ArrayWriter* aw = *(*dw->WriteDocumentElement("a"))->WriteArray();
  for (int i = 0; i < 11; ++i) ASSERT_TRUE((*aw->WriteArrayElement())->WriteNull().ok());
  ASSERT_TRUE(aw->WriteArrayEnd().ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  // ... the eleventh value: type 0a, key "10", zero byte; then the two terminators.
  EXPECT_EQ(Out().substr(Out().size() - 26), "0a 39 00 0a 31 30 00 00 00");
}

TEST_F(BSONWriterTest, ScalarLayouts) {
  struct Case {
    std::function<Status(ValueWriter*)> write;
    std::string want;  // the element after its key "k"
  };
  // Several inputs differ on purpose from their stored order: options "mxi" come out sorted as
  // "imx", the timestamp's second argument is stored before its first, and the decimal's second
  // argument fills the first eight bytes. Binary subtype 2 carries an inner length, so three data
  // bytes give an outer length of 7, which is 4 + 3.
  const std::vector<Case> cases = {
      {[](ValueWriter* w) { return w->WriteRegex("a", "mxi"); }, "0b 6b 00 61 00 69 6d 78 00"},
      {[](ValueWriter* w) { return w->WriteTimestamp(2, 1); }, "11 6b 00 01 00 00 00 02 00 00 00"},
      {[](ValueWriter* w) { return w->WriteDouble(1.5); }, "01 6b 00 00 00 00 00 00 00 f8 3f"},
      {[](ValueWriter* w) { return w->WriteString("hi"); }, "02 6b 00 03 00 00 00 68 69 00"},
      {[](ValueWriter* w) { return w->WriteBoolean(true); }, "08 6b 00 01"},
      {[](ValueWriter* w) { return w->WriteDateTime(-1); }, "09 6b 00 ff ff ff ff ff ff ff ff"},
      {[](ValueWriter* w) { return w->WriteInt64(42); }, "12 6b 00 2a 00 00 00 00 00 00 00"},
      {[](ValueWriter* w) { return w->WriteDecimal128(primitive::Decimal128(2, 1)); },
       "13 6b 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"},
      {[](ValueWriter* w) {
         const uint8_t d[] = {0xaa, 0xbb, 0xcc};
         return w->WriteBinaryWithSubtype(d, 2);
       },
       "05 6b 00 07 00 00 00 02 03 00 00 00 aa bb cc"},
      {[](ValueWriter* w) {
         const uint8_t d[] = {1};
         return w->WriteBinary(d);
       },
       "05 6b 00 01 00 00 00 00 01"},
      {[](ValueWriter* w) {
         primitive::ObjectID oid;
         oid.bytes[11] = 7;
         return w->WriteDBPointer("n", oid);
       },
       "0c 6b 00 02 00 00 00 6e 00 00 00 00 00 00 00 00 00 00 00 00 07"},
      {[](ValueWriter* w) { return w->WriteSymbol("s"); }, "0e 6b 00 02 00 00 00 73 00"},
      {[](ValueWriter* w) { return w->WriteJavascript("f"); }, "0d 6b 00 02 00 00 00 66 00"},
      {[](ValueWriter* w) { return w->WriteUndefined(); }, "06 6b 00"},
      {[](ValueWriter* w) { return w->WriteMinKey(); }, "ff 6b 00"},
      {[](ValueWriter* w) { return w->WriteMaxKey(); }, "7f 6b 00"},
  };
  for (const Case& c : cases) {
    SliceWriter sw;
    auto vw = pool_.Get(&sw);
    DocumentWriter* dw = *vw->WriteDocument();
    ASSERT_TRUE(c.write(*dw->WriteDocumentElement("k")).ok());
    ASSERT_TRUE(dw->WriteDocumentEnd().ok());
    const std::string out = Hex(sw.bytes);
    // Each byte takes three characters in the hex text. Skipping 12 drops the document length, and
    // taking 15 fewer than the whole also drops the final " 00", which leaves type, key and value.
    EXPECT_EQ(out.substr(12, out.size() - 15), c.want);
    EXPECT_TRUE(pool_.Put(vw));
  }
}

// Ending the scope also ends the code-with-scope value, so only the outer document is left to
// close. The inner length 0f is 15: 4 for itself, 4 + 2 for the string "x" and 5 for the empty
// scope.
TEST_F(BSONWriterTest, CodeWithScopeClosesWithItsScope) {
  DocumentWriter* dw = Doc();
  DocumentWriter* scope = *(*dw->WriteDocumentElement("c"))->WriteCodeWithScope("x");
  ASSERT_TRUE(scope->WriteDocumentEnd().ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(Out(), "17 00 00 00 0f 63 00 0f 00 00 00 02 00 00 00 78 00 05 00 00 00 00 00");
}

TEST_F(BSONWriterTest, WrongPositionsAreRefused) {
  EXPECT_EQ(vw_->WriteString("x").ToString(),
            "WriteString can only write while positioned on a Element or Value but is "
            "positioned on a TopLevel");
  DocumentWriter* dw = Doc();
  // The casts reach the other interfaces of the same object. An open top-level document still
  // reports TopLevel, not Document.
  EXPECT_EQ(dynamic_cast<ArrayWriter*>(dw)->WriteArrayElement().status().ToString(),
            "WriteArrayElement can only write a Value while positioned on a Array but is "
            "positioned on a TopLevel");
  ValueWriter* el = *dw->WriteDocumentElement("a");
  EXPECT_EQ(dw->WriteDocumentEnd().ToString(), "incorrect mode to end document: ElementMode");
  DocumentWriter* inner = *el->WriteDocument();
  EXPECT_EQ(dynamic_cast<ArrayWriter*>(inner)->WriteArrayEnd().ToString(),
            "incorrect mode to end array: DocumentMode");
  // The message names WriteBinaryWithSubtype although WriteBinary was called.
  EXPECT_EQ(dynamic_cast<ValueWriter*>(inner)->WriteBinary({}).ToString(),
            "WriteBinaryWithSubtype can only write while positioned on a Element or Value but is "
            "positioned on a Document with parent Element");
  ASSERT_TRUE(inner->WriteDocumentEnd().ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  // None of the refused calls left a byte behind: 13 is 4 + 1 + 2 for the length, type and key, 5
  // for the inner document and 1 for the terminator.
  EXPECT_EQ(Out(), "0d 00 00 00 03 61 00 05 00 00 00 00 00");
}

TEST_F(BSONWriterTest, TopLevelEndsWithoutABeginAreRefused) {
  SliceWriter held({1, 2, 3, 4, 5});
  std::unique_ptr<ValueWriter> vw = pool_.Get(&held);
  auto* dw = dynamic_cast<DocumentWriter*>(vw.get());
  ASSERT_NE(dw, nullptr);
  EXPECT_EQ(dw->WriteDocumentEnd().ToString(),
            "incorrect mode to end document: no document was begun");
  EXPECT_EQ(dw->WriteDocumentElement("a").status().ToString(),
            "WriteDocumentElement: no document was begun");
  // Earlier bytes in the sink must survive a refused end, which has no reserved length of its own
  // to patch.
  EXPECT_EQ(Hex(held.bytes), "01 02 03 04 05");
  DocumentWriter* doc = *vw->WriteDocument();
  EXPECT_EQ(vw->WriteDocument().status().ToString(),
            "WriteDocument: the top-level document is already open");
  ASSERT_TRUE(doc->WriteDocumentEnd().ok());
  // Closing the document clears the open state, so a second end is refused like the first one.
  EXPECT_EQ(doc->WriteDocumentEnd().ToString(),
            "incorrect mode to end document: no document was begun");
  EXPECT_EQ(Hex(held.bytes), "01 02 03 04 05 05 00 00 00 00");
  pool_.Put(vw);

  // A writer made without a destination is at the top level too.
  valueWriter fresh;
  EXPECT_EQ(fresh.WriteDocumentEnd().ToString(),
            "incorrect mode to end document: no document was begun");
  EXPECT_TRUE(fresh.buf().empty());
}

TEST_F(BSONWriterTest, RefusesZeroBytesInKeysAndRegexes) {
  DocumentWriter* dw = Doc();
  EXPECT_FALSE(dw->WriteDocumentElement(std::string_view("a\0b", 3)).ok());
  ValueWriter* el = *dw->WriteDocumentElement("r");
  EXPECT_FALSE(el->WriteRegex(std::string_view("a\0", 2), "i").ok());
  EXPECT_FALSE(el->WriteRegex("a", std::string_view("\0i", 2)).ok());
  // A refused regex leaves the writer on the same element, so the valid retry works and the key
  // "r" appears once.
  ASSERT_TRUE(el->WriteRegex("a", "i").ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(Out(), "0c 00 00 00 0b 72 00 61 00 69 00 00");
}

TEST_F(BSONWriterTest, DocumentsFollowEarlierBytesOfTheSliceWriter) {
  SliceWriter sw({0xee});
  auto vw = pool_.Get(&sw);
  for (int i = 0; i < 2; ++i) {
    DocumentWriter* dw = *vw->WriteDocument();
    ASSERT_TRUE((*dw->WriteDocumentElement("a"))->WriteInt32(i).ok());
    ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  }
  // Each length counts from its own document's start, so both are 0c in spite of the ee in front,
  // and one writer can produce documents back to back.
  EXPECT_EQ(Hex(sw.bytes),
            "ee 0c 00 00 00 10 61 00 00 00 00 00 00 0c 00 00 00 10 61 00 01 00 00 00 00");
  EXPECT_TRUE(pool_.Put(vw));
  EXPECT_EQ(vw, nullptr);
}

TEST_F(BSONWriterTest, ElementModeWriterFlushesOneValue) {
  SliceWriter sw;
  auto vw = pool_.GetAtModeElement(&sw);
  ASSERT_TRUE(vw->WriteInt32(5).ok());
  ASSERT_TRUE(vw->Flush().ok());
  // Type 10, the zero that ends the empty key, then the value; there is no document length or
  // terminator around them.
  EXPECT_EQ(Hex(sw.bytes), "10 00 05 00 00 00");
  EXPECT_TRUE(pool_.Put(vw));
}

TEST_F(BSONWriterTest, OtherSinksReceiveTheDocumentAtItsEnd) {
  class Collect : public ByteSink {
   public:
    Result<size_t> Write(std::span<const uint8_t> p) override {
      got.insert(got.end(), p.begin(), p.end());
      ++writes;
      return p.size();
    }
    std::vector<uint8_t> got;
    int writes = 0;
  } sink;
  auto vw = pool_.Get(&sink);
  DocumentWriter* dw = *vw->WriteDocument();
  ASSERT_TRUE((*dw->WriteDocumentElement("a"))->WriteInt32(1).ok());
  // Bytes stay in the writer's buffer until the document ends, because the length at the front is
  // known only then.
  EXPECT_EQ(sink.writes, 0);
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(sink.writes, 1);
  EXPECT_EQ(Hex(sink.got), "0c 00 00 00 10 61 00 01 00 00 00 00");
  EXPECT_TRUE(pool_.Put(vw));
}

TEST_F(BSONWriterTest, WriteValueBytesAppendsAsGiven) {
  DocumentWriter* dw = Doc();
  const uint8_t five[] = {5, 0, 0, 0};
  ValueWriter* el = *dw->WriteDocumentElement("a");
  ASSERT_NE(el->AsBytesWriter(), nullptr);
  // The writer adds the type byte and key itself, so the span holds just the four value bytes.
  ASSERT_TRUE(el->AsBytesWriter()->WriteValueBytes(bsontype::Type::Int32, five).ok());
  ASSERT_TRUE(dw->WriteDocumentEnd().ok());
  EXPECT_EQ(Out(), "0c 00 00 00 10 61 00 05 00 00 00 00");
}

}  // namespace
}  // namespace dravo::bsonrw

namespace dravo::bsonrw {
namespace {

TEST(SliceWriterTest, WritingNothingChangesNothing) {
  SliceWriter sw({1, 2});
  auto n = sw.Write({});
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(sw.bytes, (std::vector<uint8_t>{1, 2}));
}

TEST(WriterPoolTest, ManyTasksShareOnePool) {
  BSONValueWriterPool pool;
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &bad, t] {
      for (int i = 0; i < 200; ++i) {
        SliceWriter sw;
        auto vw = pool.Get(&sw);
        DocumentWriter* dw = *vw->WriteDocument();
        if (!(*dw->WriteDocumentElement("a"))->WriteInt32(t * 1000 + i).ok()) ++bad;
        if (!dw->WriteDocumentEnd().ok()) ++bad;
        // Byte 7 is the low byte of the value, after four length bytes, the type and the two key
        // bytes. Task 1 at i = 0 writes 1000, which is 0x3e8, so e8 is expected there; another
        // task's bytes would show up as a mismatch.
        if (sw.bytes.size() != 12 || sw.bytes[7] != static_cast<uint8_t>(t * 1000 + i)) ++bad;
        if (!pool.Put(vw)) ++bad;
      }
    });
  }
  // The joins come before the counter is read and before the pool goes out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace dravo::bsonrw
