/*
 * Pins the exact bytes and errors of the document builder and of the sequence that iterates over
 * several documents. The builder tests chain calls up to Build, then compare raw hex or read the
 * result back through a Document view. The sequence tests take small documents from the Doc helper
 * and lay them end to end or inside an array. Damaged input shows up differently by call: the
 * count falls to zero, while Next still hands out intact documents ahead of the fault.
 */
#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "dravo-driver/x/bsonx/bsoncore/document_sequence.h"
#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bsoncore {
namespace {

using testing::Hex;

TEST(DocumentBuilderTest, Fixtures) {
  EXPECT_EQ(NewDocumentBuilder().Build()->Bytes(), Hex("05 00 00 00 00"));
  // The inner document takes 4 length + 1 type + 2 key + 4 value + 1 terminator = 12 bytes (0c);
  // the outer one takes 4 + 1 + 2 + 12 + 1 = 20 (14).
  EXPECT_EQ(
      NewDocumentBuilder().StartDocument("a").AppendInt32("b", 1).FinishDocument().Build()->Bytes(),
      Hex("14 00 00 00 03 61 00 0c 00 00 00 10 62 00 01 00 00 00 00 00"));
  // Finishing the nested document returns to its parent, so "c" lands beside "a": 4 + 8 + 3 + 1 =
  // 16 bytes (10).
  Result<OwnedDocument> d =
      NewDocumentBuilder().StartDocument("a").FinishDocument().AppendNull("c").Build();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->Bytes(), Hex("10 00 00 00 03 61 00 05 00 00 00 00 0a 63 00 00"));
  EXPECT_TRUE(d->View().Validate().ok());
}

TEST(DocumentBuilderTest, EveryAppend) {
  Buffer empty = Hex("05 00 00 00 00");
  Result<OwnedDocument> d = NewDocumentBuilder()
                                .AppendDouble("d", 1.5)
                                .AppendString("s", "x")
                                .AppendDocument("o", empty)
                                .AppendArray("a", empty)
                                .AppendBinary("b", 2, Hex("01"))
                                .AppendUndefined("u")
                                .AppendObjectID("i", primitive::NilObjectID)
                                .AppendBoolean("t", true)
                                .AppendDateTime("dt", 5)
                                .AppendNull("n")
                                .AppendRegex("r", "p", "i")
                                .AppendDBPointer("p", "d.c", primitive::NilObjectID)
                                .AppendJavaScript("j", "f()")
                                .AppendSymbol("y", "sym")
                                .AppendCodeWithScope("c", "f()", empty)
                                .AppendInt32("i32", 1)
                                .AppendTimestamp("ts", 1, 2)
                                .AppendInt64("i64", 2)
                                .AppendDecimal128("dec", primitive::Decimal128())
                                .AppendMaxKey("max")
                                .AppendMinKey("min")
                                .Build();
  ASSERT_TRUE(d.ok());
  Document doc = d->View();
  ASSERT_TRUE(doc.Validate().ok());
  EXPECT_EQ(doc.Lookup("dt").DateTime(), 5);
  EXPECT_EQ(doc.Lookup("ts").Timestamp().I, 2u);
  std::vector<Element> elems;
  ASSERT_TRUE(doc.Elements(&elems).ok());
  EXPECT_EQ(elems.size(), 21u);
}

// A key or regex part from outside holding 0x00 would end early on the wire and
// smuggle the rest in as further elements; the builder refuses it.
TEST(DocumentBuilderTest, RejectsNulInKeyAndRegex) {
  // The explicit length 8 keeps the bytes after the embedded 0x00. The literal is in two pieces
  // because \x10 followed directly by an 'a' would be read as one longer hex escape.
  std::string evil(
      "a\0\x10"
      "admin",
      8);
  // The bad key does not throw at the append; its error comes out of Build.
  Result<OwnedDocument> d = NewDocumentBuilder().AppendInt32(evil, 1).Build();
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.status().ToString(), "BSON element key cannot contain null bytes");
  EXPECT_FALSE(NewDocumentBuilder().StartDocument(evil).FinishDocument().Build().ok());
  EXPECT_FALSE(NewDocumentBuilder().AppendRegex("r", evil, "").Build().ok());
  EXPECT_FALSE(NewDocumentBuilder().AppendRegex("r", "p", std::string("i\0", 2)).Build().ok());
}

TEST(DocumentBuilderTest, BuildWithNothingOpenIsAFault) {
  DocumentBuilder b;
  ASSERT_TRUE(b.Build().ok());
  // The first Build leaves nothing open, so a second Build or a FinishDocument has nothing to
  // close and throws instead of returning a status.
  EXPECT_THROW((void)b.Build(), InternalFault);
  EXPECT_THROW(b.FinishDocument(), InternalFault);
}

// Makes a 12-byte document (4 + 7 + 1). Returning by value copies the bytes before the temporary
// result is destroyed.
Buffer Doc(int32_t v) { return NewDocumentBuilder().AppendInt32("v", v).Build()->Bytes(); }

TEST(DocumentSequenceTest, SequenceStyle) {
  Buffer data = Doc(1);
  Buffer second = Doc(2);
  data.insert(data.end(), second.begin(), second.end());
  DocumentSequence seq{SequenceStyle, data, 0};
  EXPECT_EQ(seq.DocumentCount(), 2u);
  std::vector<Document> docs;
  ASSERT_TRUE(seq.Documents(&docs).ok());
  EXPECT_EQ(docs.size(), 2u);
  EXPECT_EQ(seq.Next()->Lookup("v").Int32(), 1);
  EXPECT_EQ(seq.Next()->Lookup("v").Int32(), 2);
  EXPECT_TRUE(seq.Next().status().Is(ErrEOF()));
  seq.ResetIterator();
  EXPECT_EQ(seq.Next()->Lookup("v").Int32(), 1);

  // Three bytes cannot hold a 4-byte length prefix. The count and Documents refuse the whole
  // sequence, while Next gives both intact documents first and then repeats the error.
  data.insert(data.end(), {1, 2, 3});
  DocumentSequence stray{SequenceStyle, data, 0};
  EXPECT_EQ(stray.DocumentCount(), 0u);
  docs.clear();
  EXPECT_TRUE(stray.Documents(&docs).Is(ErrCorruptedDocument()));
  EXPECT_TRUE(docs.empty());
  EXPECT_TRUE(stray.Next().ok());
  EXPECT_TRUE(stray.Next().ok());
  EXPECT_TRUE(stray.Next().status().Is(ErrCorruptedDocument()));
  EXPECT_TRUE(stray.Next().status().Is(ErrCorruptedDocument()));

  // A declared length of 0 must be an error, since stepping by it would leave the iterator in
  // place.
  Buffer zero = Hex("00 00 00 00 00");
  DocumentSequence zero_len{SequenceStyle, zero, 0};
  EXPECT_TRUE(zero_len.Next().status().Is(ErrCorruptedDocument()));
  EXPECT_EQ(zero_len.DocumentCount(), 0u);
}

TEST(DocumentSequenceTest, ArrayStyle) {
  Buffer empty = Hex("05 00 00 00 00");
  DocumentSequence e{ArrayStyle, empty, 0};
  EXPECT_TRUE(e.Empty());
  EXPECT_EQ(e.DocumentCount(), 0u);
  std::vector<Document> docs;
  EXPECT_TRUE(e.Documents(&docs).ok());
  EXPECT_TRUE(docs.empty());
  EXPECT_TRUE(e.Next().status().Is(ErrEOF()));

  Buffer arr;
  int32_t i = AppendArrayStart(arr);
  AppendDocumentElement(arr, "0", Doc(1));
  // An int32 is well-formed array content but no document: the count includes it, Documents fails,
  // and Next reports it once and then moves on to the end.
  AppendInt32Element(arr, "1", 1);
  AppendArrayEnd(arr, i).IgnoreError();
  DocumentSequence mixed{ArrayStyle, arr, 0};
  EXPECT_FALSE(mixed.Empty());
  EXPECT_EQ(mixed.DocumentCount(), 2u);
  EXPECT_TRUE(mixed.Documents(&docs).Is(ErrNonDocument()));
  EXPECT_EQ(mixed.Next()->Lookup("v").Int32(), 1);
  EXPECT_TRUE(mixed.Next().status().Is(ErrNonDocument()));
  EXPECT_TRUE(mixed.Next().status().Is(ErrEOF()));

  Buffer three = Hex("05 00 00");
  DocumentSequence short_seq{ArrayStyle, three, 0};
  EXPECT_TRUE(short_seq.Next().status().Is(ErrCorruptedDocument()));
  EXPECT_EQ(short_seq.DocumentCount(), 0u);
}

TEST(DocumentSequenceTest, InvalidStyles) {
  Buffer d = Doc(1);
  for (DocumentSequenceStyle style : {0u, 3u}) {
    DocumentSequence seq{style, d, 0};
    EXPECT_TRUE(seq.Empty());
    EXPECT_EQ(seq.DocumentCount(), 0u);
    std::vector<Document> docs;
    EXPECT_TRUE(seq.Documents(&docs).Is(ErrInvalidDocumentSequenceStyle()));
    EXPECT_TRUE(seq.Next().status().Is(ErrInvalidDocumentSequenceStyle()));
  }
  // Without any data a default sequence is simply at its end; Next does not report an invalid
  // style.
  DocumentSequence none;
  EXPECT_TRUE(none.Empty());
  EXPECT_TRUE(none.Next().status().Is(ErrEOF()));
}

}  // namespace
}  // namespace dravo::bsoncore
