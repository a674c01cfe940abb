/*
 * Checks how raw BSON documents, arrays and elements are looked up, indexed, listed, walked and
 * validated, and which error each kind of malformed input gives. Inputs come either from the
 * append functions, as in SampleDoc, or from hex text where the exact bytes matter. Many cases
 * compare two ways of reading the same bytes: a walk that reports the first fault it meets, and
 * validation that also checks the frame. Errors are told apart by type or shared value where
 * callers would do so, and by full text where the wording counts.
 */
#include "dravo-driver/x/bsonx/bsoncore/document.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bsoncore {
namespace {

using bsontype::Type;
using testing::Hex;

// {a: 1, arr: ["x", "y"], d: {e: null}}
Buffer SampleDoc() {
  // The result is 51 bytes long: the outer length at 0, a at 4, arr at 11 with its 23-byte value
  // from 16, d at 39 with its 8-byte value from 42, and the outer terminator at 50. Nested parts
  // must be ended before the outer one, since each end closes at the current end of the buffer.
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  AppendInt32Element(b, "a", 1);
  int32_t arr = AppendArrayElementStart(b, "arr");
  AppendStringElement(b, "0", "x");
  AppendStringElement(b, "1", "y");
  AppendArrayEnd(b, arr).IgnoreError();
  int32_t d = AppendDocumentElementStart(b, "d");
  AppendNullElement(b, "e");
  AppendDocumentEnd(b, d).IgnoreError();
  AppendDocumentEnd(b, idx).IgnoreError();
  return b;
}

TEST(LookupTest, FindsPathsThroughDocumentsAndArrays) {
  Buffer b = SampleDoc();
  Document doc(b);
  ASSERT_TRUE(doc.Validate().ok());
  EXPECT_EQ(doc.LookupErr("a")->Int32(), 1);
  EXPECT_EQ(doc.LookupErr("arr", "1")->StringValue(), "y");
  EXPECT_EQ(doc.LookupErr("d", "e")->Type, Type::Null);
  // A lookup without keys is an error of its own, distinct from a key that is not there.
  EXPECT_TRUE(doc.LookupErr().status().Is(ErrEmptyKey()));
  EXPECT_TRUE(doc.LookupErr("zz").status().Is(ErrElementNotFound()));
  // Array elements are found by their decimal keys; arr holds "0" and "1", so "2" is the first one
  // missing.
  EXPECT_TRUE(doc.LookupErr("arr", "2").status().Is(ErrElementNotFound()));
  // Lookup gives a default Value where LookupErr gives an error, so the type is what shows the
  // miss.
  EXPECT_EQ(doc.Lookup("zz").Type, Type{});
  Status deep = doc.LookupErr("a", "b").status();
  ASSERT_NE(deep.As<InvalidDepthTraversalError>(), nullptr);
  EXPECT_EQ(deep.ToString(),
            "attempt to traverse into a, but it's type is 32-bit integer, not embedded document "
            "nor array");
  EXPECT_EQ(deep.As<InvalidDepthTraversalError>()->Type(), Type::Int32);
}

TEST(LookupTest, FirstOfDuplicateKeysWins) {
  Buffer e1 = Hex("10 61 00 01 00 00 00");
  Buffer e2 = Hex("10 61 00 02 00 00 00");
  Buffer b;
  // Both elements have the key "a", the first with value 1 and the second with 2; a walk that went
  // on after a match would give 2.
  BuildDocument(b, {e1, e2});
  EXPECT_EQ(Document(b).LookupErr("a")->Int32(), 1);
}

TEST(LookupTest, KeyHoldingNulMatchesNothing) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  AppendInt32Element(b, "a", 1);
  int32_t d = AppendDocumentElementStart(b, "d");
  AppendInt32Element(b, "e", 2);
  AppendDocumentEnd(b, d).IgnoreError();
  AppendDocumentEnd(b, idx).IgnoreError();
  Document doc(b);
  // The explicit lengths matter: built from the bare literal, the view would end at the first zero
  // and turn into the plain key "a", which exists.
  EXPECT_TRUE(doc.LookupErr(std::string_view("a\0zz", 4)).status().Is(ErrElementNotFound()));
  EXPECT_TRUE(doc.LookupErr(std::string_view("a\0", 2)).status().Is(ErrElementNotFound()));
  EXPECT_TRUE(doc.LookupErr("d", std::string_view("e\0", 2)).status().Is(ErrElementNotFound()));
  EXPECT_EQ(doc.Lookup(std::string_view("d\0", 2), "e").Type, Type{});
  EXPECT_EQ(doc.LookupErr("d", "e")->Int32(), 2);
}

TEST(LookupTest, DeclaredLengthBeyondBytes) {
  Buffer b = Hex("10 00 00 00 0a 61 00 00");
  Document doc(b);
  // The prefix says 16 but only 8 bytes exist. The lookup passes the null element a and then runs
  // out of bytes while searching for zz, whereas Validate compares the two sizes first and names
  // both in its message.
  EXPECT_TRUE(InsufficientBytesError::Equal(doc.LookupErr("zz").status()));
  EXPECT_EQ(doc.Validate().ToString(),
            "document length exceeds available bytes. length=16 remainingBytes=8");
  EXPECT_NE(doc.Validate().As<ValidationError>(), nullptr);
}

TEST(LookupTest, EmbeddedValueTooShortForDocument) {
  // d's value is a 3-byte run that cannot hold a length prefix... framed as a
  // regex-free path: a document whose embedded value declares 4 bytes.
  Buffer b = Hex("0d 00 00 00 03 64 00 04 00 00 00 00 00");
  Document doc(b);
  Result<Value> v = doc.LookupErr("d", "x");
  EXPECT_FALSE(v.ok());
}

TEST(IndexTest, PositionsAndBounds) {
  Buffer b = SampleDoc();
  Document doc(b);
  EXPECT_EQ(doc.IndexErr(1)->Key(), "arr");
  EXPECT_TRUE(doc.IndexErr(3).status().Is(ErrOutOfBounds()));
  // IndexErr returns the error and Index throws it; both are tried at 3 because the valid
  // positions are 0 to 2.
  EXPECT_THROW(doc.Index(3), RawFault);
  Array arr(doc.LookupErr("arr")->Array());
  EXPECT_EQ(arr.IndexErr(0)->StringValue(), "x");
  EXPECT_THROW(arr.Index(2), RawFault);
  try {
    arr.Index(5);
  } catch (const RawFault& f) {
    // The thrown fault carries the Status itself, so a handler can still compare it with the
    // shared error values.
    EXPECT_TRUE(f.error().Is(ErrOutOfBounds()));
  }
}

TEST(ElementsTest, EmptyDocument) {
  Buffer b = Hex("05 00 00 00 00");
  std::vector<Element> elems;
  std::vector<Value> values;
  EXPECT_TRUE(Document(b).Elements(&elems).ok());
  EXPECT_TRUE(Document(b).Values(&values).ok());
  EXPECT_TRUE(elems.empty());
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(Document(b).IndexErr(0).status().Is(ErrOutOfBounds()));
}

TEST(ElementsTest, ReturnsGatheredBeforeFault) {
  // a: int32, then b: a string whose prefix overruns the bytes.
  Buffer b = Hex("17 00 00 00 10 61 00 01 00 00 00 02 62 00 09 00 00 00 78 00 00 00 00");
  std::vector<Element> elems;
  Status s = Document(b).Elements(&elems);
  EXPECT_TRUE(InsufficientBytesError::Equal(s));
  ASSERT_EQ(elems.size(), 1u);
  EXPECT_EQ(elems[0].Key(), "a");
  std::vector<Value> values;
  EXPECT_FALSE(Document(b).Values(&values).ok());
  EXPECT_EQ(values.size(), 1u);
}

TEST(ValidateTest, Table) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* error;  // nullptr: valid
  };
  // Lengths are little-endian, so "fb ff ff ff" is -5. In "element overruns" the int32 has 3 of
  // its 4 bytes; in "element crosses declared end" 8 declared bytes leave 1 for the value,
  // although more bytes follow in the buffer.
  const Case cases[] = {
      {"empty document", "05 00 00 00 00", nullptr},
      // A declared length below 5 leaves no byte after the prefix for the terminator.
      {"declared 4 with zero after", "04 00 00 00 00",
       "document or array end is missing null byte"},
      {"trailing bytes ignored", "05 00 00 00 00 ff ff", nullptr},
      {"too short for prefix", "05 00 00", "too few bytes to read next component"},
      {"negative prefix", "fb ff ff ff 00", "too few bytes to read next component"},
      {"zero length", "00 00 00 00 00", "document or array end is missing null byte"},
      {"missing terminator", "05 00 00 00 01", "document or array end is missing null byte"},
      {"length beyond bytes", "06 00 00 00 00",
       "document length exceeds available bytes. length=6 remainingBytes=5"},
      {"four bytes only", "04 00 00 00", "document or array end is missing null byte"},
      {"element overruns", "0a 00 00 00 10 61 00 01 00 00", "too few bytes to read next component"},
      // Elements are read within the declared length only.
      {"element crosses declared end", "08 00 00 00 10 61 00 00 00 00 00 00",
       "too few bytes to read next component"},
      {"unknown type", "0c 00 00 00 14 61 00 01 00 00 00 00",
       "too few bytes to read next component"},
  };
  for (const Case& c : cases) {
    Buffer b = Hex(c.bytes);
    Status s = Document(b).Validate();
    if (c.error == nullptr) {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.ToString();
    } else {
      EXPECT_EQ(s.ToString(), c.error) << c.name;
    }
  }
}

TEST(ValidateTest, BoundsTheWalkByTheDeclaredLength) {
  // Declared lengths 1 to 4 overlap the prefix itself, whatever follows.
  for (const char* bytes :
       {"01 00 00 00 00", "02 00 00 00 00 00", "03 00 00 00 00 00 00", "04 00 00 00 00 00 00 00"}) {
    Buffer b = Hex(bytes);
    // The error's type is tested here, not its text, and the same bytes are read as a document and
    // as an array.
    EXPECT_NE(Document(b).Validate().As<ValidationError>(), nullptr) << bytes;
    EXPECT_NE(Array(b).Validate().As<ValidationError>(), nullptr) << bytes;
  }
  // {a: "xy"} declared one byte short: the string's own terminator ends the declared
  // bytes, and the document's terminator lies beyond them.
  Buffer b = Hex("0e 00 00 00 02 61 00 03 00 00 00 78 79 00 00 00");
  // The string's zero is at offset 13, the last of the 14 declared bytes, so a check that merely
  // looked for a zero in the last declared byte would accept this input.
  EXPECT_EQ(Document(b).Validate().ToString(), "document or array end is missing null byte");
  // The same with the right length passes, trailing bytes ignored.
  b[0] = 0x0f;
  // 15 is the true size: 4 for the length, 3 for type and key, 4 for the string's length, 3 for
  // "xy" with its zero, and 1 for the terminator.
  EXPECT_TRUE(Document(b).Validate().ok());
}

TEST(ValidateTest, ArrayKeysMustCountFromZero) {
  Buffer good;
  int32_t i = AppendArrayStart(good);
  AppendNullElement(good, "0");
  AppendNullElement(good, "1");
  AppendArrayEnd(good, i).IgnoreError();
  EXPECT_TRUE(Array(good).Validate().ok());

  Buffer bad;
  i = AppendArrayStart(bad);
  AppendNullElement(bad, "0");
  AppendNullElement(bad, "2");
  AppendArrayEnd(bad, i).IgnoreError();
  Status s = Array(bad).Validate();
  EXPECT_EQ(s.ToString(), "array key \"2\" is out of order or invalid");
  // A wrong key is reported as a different type from frame faults, so code that tests for
  // ValidationError does not match it.
  EXPECT_EQ(s.As<ValidationError>(), nullptr);

  Buffer leading_zero;
  i = AppendArrayStart(leading_zero);
  // "00" has the numeric value 0 but is not the text "0", and so it is refused.
  AppendNullElement(leading_zero, "00");
  AppendArrayEnd(leading_zero, i).IgnoreError();
  EXPECT_FALSE(Array(leading_zero).Validate().ok());

  Buffer long_arr = Hex("06 00 00 00 00");
  // The same bytes read as a document give this text with "document" in front; the noun follows
  // the type that validates.
  EXPECT_EQ(Array(long_arr).Validate().ToString(),
            "array length exceeds available bytes. length=6 remainingBytes=5");
}

// Cutting a valid document at every byte must give an error from every reading
// operation, never a read outside the cut bytes (the sanitizers watch that).
TEST(ValidateTest, TruncationAtEveryByte) {
  Buffer full = SampleDoc();
  for (size_t n = 0; n < full.size(); ++n) {
    // A fresh allocation of exactly n bytes, so that any overrun is reported.
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    Document doc(cut);
    EXPECT_FALSE(doc.Validate().ok()) << n;
    // The walk trusts the declared length, so only the last byte may go unnoticed.
    if (n + 1 < full.size()) {
      EXPECT_FALSE(doc.LookupErr("d", "e").ok()) << n;
    }
    std::vector<Element> elems;
    // Whether these calls fail is left open; they run so that a read past the cut would show.
    doc.Elements(&elems).IgnoreError();
    std::vector<Value> values;
    doc.Values(&values).IgnoreError();
    (void)doc.String();
    (void)doc.DebugString();
    (void)Array(cut).String();
    (void)Array(cut).DebugString();
    (void)Array(cut).Validate();
  }
}

TEST(ElementCursorTest, GivesTheElementsTheListsGive) {
  Buffer b = SampleDoc();
  std::vector<Element> elems;
  ASSERT_TRUE(Document(b).Elements(&elems).ok());
  // On a well-formed document both modes have to give the same elements.
  for (ElementCursor::Mode mode : {ElementCursor::Mode::kWalk, ElementCursor::Mode::kValidate}) {
    ElementCursor c(Document(b), mode);
    size_t i = 0;
    for (; c.Next(); ++i) {
      ASSERT_LT(i, elems.size());
      // Comparing addresses shows that the cursor and the list refer to the same place in b, which
      // equal contents alone would not prove.
      EXPECT_EQ(c.Element().Bytes().data(), elems[i].Bytes().data());
      EXPECT_EQ(c.Element().Bytes().size(), elems[i].Bytes().size());
      EXPECT_EQ(c.Key(), elems[i].Key());
      EXPECT_TRUE(c.Value().Equal(elems[i].Value()));
      EXPECT_EQ(c.Type(), elems[i].Value().Type);
    }
    // The loop alone would also pass if the cursor stopped early; the count rules that out.
    EXPECT_EQ(i, elems.size());
    EXPECT_TRUE(c.status().ok());
    EXPECT_FALSE(c.Next());  // stays at the end
  }
}

TEST(ElementCursorTest, FaultsAsTheOperationsReportThem) {
  // The walk reads up to the fault; validation also checks the frame first.
  Buffer overrun = Hex("17 00 00 00 10 61 00 01 00 00 00 02 62 00 09 00 00 00 78 00 00 00 00");
  // Braces are needed here: with parentheses, this line would declare a function taking a Document
  // named overrun.
  ElementCursor walk{Document(overrun)};
  ASSERT_TRUE(walk.Next());
  EXPECT_EQ(walk.Key(), "a");
  EXPECT_FALSE(walk.Next());
  EXPECT_TRUE(walk.Failed());
  const Status s = walk.status();
  ASSERT_NE(s.As<InsufficientBytesError>(), nullptr);
  // The remaining bytes start at the type byte of the element that failed, not at the string
  // inside it: 23 bytes less the 11 already read leave these 12.
  EXPECT_EQ(s.As<InsufficientBytesError>()->Remaining(),
            Hex("02 62 00 09 00 00 00 78 00 00 00 00"));

  Buffer long_decl = Hex("06 00 00 00 00");
  // Declared 6 with 5 bytes present: the validating cursor refuses the frame before giving an
  // element, while the cursor made without a mode below reports too few bytes.
  ElementCursor v(Document(long_decl), ElementCursor::Mode::kValidate);
  EXPECT_FALSE(v.Next());
  EXPECT_EQ(v.status().ToString(),
            "document length exceeds available bytes. length=6 remainingBytes=5");
  ElementCursor w{Document(long_decl)};
  EXPECT_FALSE(w.Next());
  EXPECT_TRUE(InsufficientBytesError::Equal(w.status()));

  Buffer short_prefix = Hex("05 00");
  ElementCursor p{Document(short_prefix)};
  EXPECT_FALSE(p.Next());
  // With the prefix itself incomplete, nothing has been consumed, so the whole input remains.
  EXPECT_EQ(p.status().As<InsufficientBytesError>()->Remaining(), short_prefix);
}

// The errors a row meets on every missing key are shared values that copy no bytes;
// a fault in a large reply keeps only the first bytes of it.
TEST(ErrorCostTest, SharedValuesAndBoundedCopies) {
  // A count of 0 on a usable pointer is the mark of a shared_ptr without an owner; an ordinary one
  // would show at least 1.
  EXPECT_EQ(ErrElementNotFound().shared_error().use_count(), 0);
  Status copy = ErrElementNotFound();
  EXPECT_TRUE(copy.Is(ErrElementNotFound()));
  EXPECT_EQ(copy.ToString(), "element not found");

  // One mebibyte whose prefix reads 0x7fffffff, or 2147483647. The error has to report the full
  // size but hold no more than kKeptBytes of the content.
  Buffer big(1 << 20, 0x41);
  big[0] = 0xff;  // a declared length far beyond the bytes
  big[1] = 0xff;
  big[2] = 0xff;
  big[3] = 0x7f;
  Status s = Document(big).LookupErr("x").status();
  const auto* e = s.As<InsufficientBytesError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SourceSize(), big.size());
  EXPECT_EQ(e->Source().size(), InsufficientBytesError::kKeptBytes);
  EXPECT_EQ(e->Source()[0], 0xff);
  EXPECT_LE(e->Remaining().size(), InsufficientBytesError::kKeptBytes);
}

TEST(ElementTest, MalformedViews) {
  Element empty;
  EXPECT_EQ(empty.KeyErr().status().ToString(), "element is missing type");
  EXPECT_EQ(empty.Validate().ToString(), "element is missing type");
  EXPECT_EQ(empty.ValueErr().status().ToString(), "element is missing type");
  EXPECT_NE(empty.KeyErr().status().As<MalformedElementError>(), nullptr);
  EXPECT_EQ(empty.Key(), "");
  Buffer no_key = Hex("10 61");
  // The key's letter is there but its closing zero is not, which counts as a missing key and not
  // as too few bytes.
  EXPECT_EQ(Element(no_key).KeyErr().status().ToString(), "element is missing key");
  Buffer short_value = Hex("10 61 00 01 00");
  EXPECT_TRUE(InsufficientBytesError::Equal(Element(short_value).ValueErr().status()));
  EXPECT_TRUE(InsufficientBytesError::Equal(Element(short_value).Validate()));
  EXPECT_EQ(Element(short_value).Value().Type, Type{});
  // A null value takes no bytes, so the element is complete after "0a 61 00", and the extra ff
  // does not make it invalid.
  Buffer extra = Hex("0a 61 00 ff");
  EXPECT_TRUE(Element(extra).Validate().ok());
}

TEST(ElementTest, CompareKey) {
  Buffer b = Hex("0a 61 00");
  Element e(b);
  // A zero inside the argument ends the comparison here, unlike in lookups, where such a key
  // matches nothing.
  EXPECT_TRUE(e.CompareKey(std::string_view("a\0b", 3)));
  EXPECT_TRUE(e.CompareKey("a"));
  EXPECT_FALSE(e.CompareKey("ab"));
  EXPECT_FALSE(e.CompareKey(""));
  Buffer empty_key = Hex("0a 00");
  EXPECT_TRUE(Element(empty_key).CompareKey(""));
  Buffer one = Hex("0a");
  // A lone type byte has no key at all, which differs from the empty key above, whose zero is
  // present.
  EXPECT_FALSE(Element(one).CompareKey(""));
}

TEST(InsufficientBytesErrorTest, KeepsBytesAndStack) {
  Buffer src = Hex("01 02 03");
  Status s = NewInsufficientBytesError(src, ByteView(src).subspan(1));
  const auto* e = s.As<InsufficientBytesError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Source(), src);
  EXPECT_EQ(e->Remaining(), Hex("02 03"));
  EXPECT_EQ(s.ToString(), "too few bytes to read next component");
  std::string stack = e->ErrorStack();
  // Finding the text at position 0 makes this a prefix test; the type name sought next is not in
  // the message, so it has to come from a frame.
  EXPECT_EQ(stack.rfind("too few bytes to read next component: [", 0), 0u) << stack;
  EXPECT_NE(stack.find("InsufficientBytesError"), std::string::npos) << stack;
  // This needs a test binary with debug information, since a frame without a known line prints
  // "?:0".
  EXPECT_NE(stack.find("errors.cc:"), std::string::npos) << stack;
  EXPECT_EQ(stack.back(), ']');
  // The text is identical but the type is not, and Equal goes by type.
  EXPECT_FALSE(InsufficientBytesError::Equal(NewError("too few bytes to read next component")));
}

}  // namespace
}  // namespace dravo::bsoncore
