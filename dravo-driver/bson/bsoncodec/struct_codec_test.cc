/*
 * Exercises the record codec through whole registries: a record declares its fields and tags, a
 * registry built around a codec looks up its encoder or decoder, and the result is compared as
 * JSON text or as an exact error string. Encoding mostly takes Value::Of, while decoding takes
 * Value::AddressOf, because the codec refuses a target that it cannot set. Tests that need other
 * options build their own codec and hand it to TestRegistry, so descriptions made under one set of
 * options do not leak into another test. The error texts are compared word for word, so rewording
 * a message in the codec breaks these tests.
 */
#include "dravo-driver/bson/bsoncodec/struct_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dravo-driver/bson/bsoncodec/test_codecs.h"
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"

namespace dravo::bsoncodec {
namespace {

using testing::DecodeFromJSON;
using testing::EncodeToText;
using testing::TestRegistry;
namespace td = typedesc;

struct Column {
  std::string name;
  int64_t width = 0;
  bool nullable = false;
  std::vector<std::string> tags;
  static constexpr auto Fields() {
    // The yaml part of this tag must have no effect: the key comes from the bson part alone.
    // Nullable has no name before its comma, so its key falls back to the lowercased field name.
    return td::Fields(td::Field("Name", &Column::name, R"(bson:"name" yaml:"Name")"),
                      td::Field("Width", &Column::width, R"(bson:"width,minsize")"),
                      td::Field("Nullable", &Column::nullable, R"(bson:",omitempty")"),
                      td::Field("Tags", &Column::tags, R"(bson:"tags")"));
  }
};

TEST(StructCodecTest, ARecordDeclaredOnceIsDescribedLookedUpAndEncoded) {
  auto r = TestRegistry();
  const Type* t = TypeOf<Column>();
  EXPECT_EQ(t->name(), "bsoncodec.Column");
  ASSERT_EQ(t->fields().size(), 4u);
  auto enc = r->LookupEncoder(t);
  ASSERT_TRUE(enc.ok());
  // Looking up the record type must end at the general record codec, since no encoder is
  // registered for Column itself.
  EXPECT_NE(dynamic_cast<const StructCodec*>(enc->get()), nullptr);

  // Two tag options show in the output: width is an int64, but minsize lets 7 go out as a 32-bit
  // number, and nullable is false with omitempty, so its key is missing.
  Column c{"a", 7, false, {"x", "y"}};
  EXPECT_EQ(EncodeToText(*r, Value::Of(c)),
            R"({"name": "a","width": {"$numberInt":"7"},"tags": ["x","y"]})");

  Column back;
  ASSERT_TRUE(DecodeFromJSON(*r, R"({"name": "b", "width": 9, "nullable": true, "tags": ["q"]})",
                             Value::AddressOf(back))
                  .ok());
  EXPECT_EQ(back.name, "b");
  EXPECT_EQ(back.width, 9);
  EXPECT_TRUE(back.nullable);
  EXPECT_EQ(back.tags, std::vector<std::string>{"q"});
}

TEST(StructTagParserTest, Table) {
  struct Case {
    std::string field, tag;
    StructTags want;
  };
  // Each expected value is filled by position, in the order key, omitempty, minsize, truncate,
  // inline, skip, so reordering the members of StructTags would silently change what the rows
  // mean. The rows fix some close calls: a lone "-" skips the field while "-," names it "-", a
  // bare omitempty without a comma is a key as well as a flag, an unknown option is ignored, and a
  // tag without any key:"value" pair is read as the bson tag itself.
  const std::vector<Case> cases = {
      {"Name", "", {"name"}},
      {"Name", R"(bson:"key")", {"key"}},
      {"Name", R"(bson:"omitempty")", {"omitempty", true}},
      {"Name", R"(bson:",omitempty")", {"name", true}},
      {"Name", R"(bson:"k,minsize,truncate,inline,other")", {"k", false, true, true, true}},
      {"Count", "count", {"count"}},
      {"Name", R"(json:"other")", {"name"}},
      {"Name", R"(bson:"-")", {"name", false, false, false, false, true}},
      {"Name", R"(bson:"-,")", {"-"}},
      {"Name", "-", {"name", false, false, false, false, true}},
      {"MixedCase", R"(yaml:"x" bson:"y,omitempty")", {"y", true}},
  };
  for (const auto& c : cases) {
    // Members are compared one at a time, with the tag printed, so a failure shows both the row
    // and the flag that differs.
    StructTags got = ParseDefaultStructTags(c.field, c.tag);
    EXPECT_EQ(got.Name, c.want.Name) << c.tag;
    EXPECT_EQ(got.OmitEmpty, c.want.OmitEmpty) << c.tag;
    EXPECT_EQ(got.MinSize, c.want.MinSize) << c.tag;
    EXPECT_EQ(got.Truncate, c.want.Truncate) << c.tag;
    EXPECT_EQ(got.Inline, c.want.Inline) << c.tag;
    EXPECT_EQ(got.Skip, c.want.Skip) << c.tag;
  }
}

TEST(StructCodecTest, NewStructCodecNeedsAParser) {
  auto c = NewStructCodec(nullptr);
  EXPECT_EQ(c.status().ToString(), "a StructTagParser must be provided to NewStructCodec");
  auto d = NewDefaultStructCodec();
  // The member starts as false in the class, so true here shows that the default comes from the
  // merged options and not from the initializer.
  EXPECT_TRUE(d->OverwriteDuplicatedInlinedFields);
  EXPECT_FALSE(d->DecodeZeroStruct);
}

// Inline and duplicate-key rules.
struct Base {
  std::string name;
  std::string extra;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &Base::name), td::Field("Extra", &Base::extra));
  }
};
// Both this record and the inlined Base supply the key "name", one level apart, which is the case
// where the nearer field can win.
struct WithBase {
  std::string name;
  Base base;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &WithBase::name),
                      td::Embedded("Base", &WithBase::base, R"(bson:",inline")"));
  }
};
struct Nested {
  Base base;
  static constexpr auto Fields() { return td::Fields(td::Embedded("Base", &Nested::base)); }
};
// Two fields of the same record claim the key "k". Neither is nearer than the other, so
// overwriting inlined duplicates cannot settle it and the description fails.
struct SameLevel {
  std::string a, b;
  static constexpr auto Fields() {
    return td::Fields(td::Field("A", &SameLevel::a, R"(bson:"k")"),
                      td::Field("B", &SameLevel::b, R"(bson:"k")"));
  }
};
// The inline map has no key of its own: its entries are written beside name, and it receives the
// keys that match no field.
struct WithMap {
  std::string name;
  std::map<std::string, std::any> rest;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &WithMap::name),
                      td::Field("Rest", &WithMap::rest, R"(bson:",inline")"));
  }
};
struct TwoMaps {
  std::map<std::string, int32_t> a, b;
  static constexpr auto Fields() {
    return td::Fields(td::Field("A", &TwoMaps::a, R"(bson:",inline")"),
                      td::Field("B", &TwoMaps::b, R"(bson:",inline")"));
  }
};
struct IntKeys {
  std::map<int32_t, int32_t> m;
  static constexpr auto Fields() {
    return td::Fields(td::Field("M", &IntKeys::m, R"(bson:",inline")"));
  }
};
struct InlineInt {
  int32_t n = 0;
  static constexpr auto Fields() {
    return td::Fields(td::Field("N", &InlineInt::n, R"(bson:",inline")"));
  }
};
// The inlined record sits behind a pointer that starts out null, so reaching its fields may need
// an allocation when decoding.
struct ViaPointer {
  int32_t top = 0;
  std::unique_ptr<Base> base;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Top", &ViaPointer::top),
                      td::Embedded("Base", &ViaPointer::base, R"(bson:",inline")"));
  }
};

TEST(StructCodecTest, InlinedFieldsGiveWayToNearerOnes) {
  auto r = TestRegistry();
  // The outer name hides the inlined one, so "inner" is never written, while extra has no rival
  // and moves up to the top level.
  WithBase w{"outer", {"inner", "e"}};
  EXPECT_EQ(EncodeToText(*r, Value::Of(w)), R"({"name": "outer","extra": "e"})");

  // The options object is a temporary that lives only until the end of this statement, so
  // NewStructCodec has to take what it needs before it returns.
  auto strict = NewStructCodec(
      DefaultStructTagParser(),
      {&bsonoptions::StructCodecOptions().SetOverwriteDuplicatedInlinedFields(false)});
  ASSERT_TRUE(strict.ok());
  auto rs = TestRegistry(*strict);
  EXPECT_EQ(EncodeToText(*rs, Value::Of(w)), "(struct bsoncodec.WithBase) duplicated key name");
}

TEST(StructCodecTest, DescriptionErrors) {
  auto r = TestRegistry();
  SameLevel s;
  TwoMaps tm;
  IntKeys ik;
  InlineInt ii;
  EXPECT_EQ(EncodeToText(*r, Value::Of(s)), "(struct bsoncodec.SameLevel) duplicated key k");
  // Decoding reports the same error as encoding because both rest on the same description of the
  // type. The error comes from the declaration, not from the document, whose key would otherwise
  // be valid.
  EXPECT_EQ(DecodeFromJSON(*r, R"({"k": "x"})", Value::AddressOf(s)).ToString(),
            "(struct bsoncodec.SameLevel) duplicated key k");
  EXPECT_EQ(EncodeToText(*r, Value::Of(tm)), "(struct bsoncodec.TwoMaps) multiple inline maps");
  EXPECT_EQ(EncodeToText(*r, Value::Of(ik)),
            "(struct bsoncodec.IntKeys) inline map must have a string keys");
  EXPECT_EQ(
      EncodeToText(*r, Value::Of(ii)),
      "(struct bsoncodec.InlineInt) inline fields must be a struct, a struct pointer, or a map");
  // Not cached: the next use fails the same way.
  EXPECT_EQ(EncodeToText(*r, Value::Of(s)), "(struct bsoncodec.SameLevel) duplicated key k");
}

TEST(StructCodecTest, EmbeddedRecordWithoutInlineNests) {
  auto r = TestRegistry();
  // Without inline an embedded record is an ordinary field: it becomes a subdocument under its
  // lowercased name.
  Nested n{{"a", "b"}};
  EXPECT_EQ(EncodeToText(*r, Value::Of(n)), R"({"base": {"name": "a","extra": "b"}})");
}

TEST(StructCodecTest, InlineMapsCollectUnknownKeysAndRefuseCollisions) {
  auto r = TestRegistry();
  WithMap w;
  // "Name" matches the field despite its case and so stays out of the map. The other two keys
  // match nothing and are collected with their spelling unchanged, which leaves two entries.
  ASSERT_TRUE(
      DecodeFromJSON(*r, R"({"Name": "n", "other": 3, "Extra": "e"})", Value::AddressOf(w)).ok());
  EXPECT_EQ(w.name, "n");
  ASSERT_EQ(w.rest.size(), 2u);
  EXPECT_EQ(std::any_cast<int32_t>(w.rest["other"]), 3);
  EXPECT_EQ(std::any_cast<std::string>(w.rest["Extra"]), "e");
  // The map's own order decides the output order after the fields: std::map compares bytes, so the
  // capital E puts "Extra" before "other".
  EXPECT_EQ(EncodeToText(*r, Value::Of(w)),
            R"({"name": "n","Extra": "e","other": {"$numberInt":"3"}})");

  // A map entry that repeats a field's key would produce a document with the key twice, so
  // encoding fails. This depends on the entries present, so it can only be found while encoding,
  // not when the type is described.
  w.rest["name"] = std::string("clash");
  EXPECT_EQ(EncodeToText(*r, Value::Of(w)),
            "Key name of inlined map conflicts with a struct field name");
}

TEST(StructCodecTest, FieldsInlinedThroughANullPointer) {
  auto r = TestRegistry();
  ViaPointer v;
  v.top = 1;
  // Encoding leaves out the fields behind the null pointer without an error and does not write
  // them as empty values.
  EXPECT_EQ(EncodeToText(*r, Value::Of(v)), R"({"top": {"$numberInt":"1"}})");
  ASSERT_TRUE(DecodeFromJSON(*r, R"({"extra": "x"})", Value::AddressOf(v)).ok());
  // Decoding a key that belongs to the inlined record allocates that record. The assertion has to
  // stop the test here, since the next line dereferences the pointer.
  ASSERT_NE(v.base, nullptr);
  EXPECT_EQ(v.base->extra, "x");
}

// The omitempty zero table.
struct Marked {
  bool IsZero() const { return zero; }
  bool zero = true;
};
struct NoZeroer {
  int32_t n = 0;
  static constexpr auto Fields() { return td::Fields(td::Field("N", &NoZeroer::n)); }
};

TEST(StructCodecTest, OmitEmptyZeroTable) {
  auto r = TestRegistry();
  struct Case {
    std::string name;
    std::function<std::string()> encode;
    bool written;
  };
  // Wraps a value in a record whose single field is omitempty and returns a function that encodes
  // it. Holder is a distinct type for each value type, so each gets its own description.
  auto one = [&](auto value) {
    using V = decltype(value);
    struct Holder {
      V v;
      static constexpr auto Fields() {
        return td::Fields(td::Field("V", &Holder::v, R"(bson:",omitempty")"));
      }
    };
    // The registry and the value are captured by copy because the closure runs later, after the
    // parameter of the outer lambda is gone.
    return [r, value]() {
      Holder h{value};
      return EncodeToText(*r, Value::Of(h));
    };
  };
  std::vector<Case> cases;
  cases.push_back({"empty string", one(std::string()), false});
  cases.push_back({"text", one(std::string("x")), true});
  cases.push_back({"int 0", one(int32_t{0}), false});
  cases.push_back({"int 1", one(int64_t{1}), true});
  cases.push_back({"false", one(false), false});
  cases.push_back({"null pointer", one(std::shared_ptr<int32_t>()), false});
  cases.push_back({"empty list", one(std::vector<int32_t>()), false});
  cases.push_back({"zero ObjectID", one(primitive::ObjectID()), false});
  // Emptiness of an array goes by its length, not its contents: one element that is 0 still counts
  // as a value and is written.
  cases.push_back({"array of one", one(std::array<int32_t, 1>{}), true});
  cases.push_back({"record without Zeroer", one(NoZeroer{}), true});
  // An any is empty only when it holds nothing. The 0 inside it is not examined, so this row is
  // written although a plain int 0 is omitted.
  cases.push_back({"any holding 0", one(std::any(int32_t{0})), true});
  cases.push_back({"empty any", one(std::any()), false});
  for (const auto& c : cases) {
    std::string text = c.encode();
    // The field is the only one in the record, so "{}" means it was omitted and any other text
    // means it was written. An error text would count as written too, which is why the text is
    // printed on failure.
    EXPECT_EQ(text != "{}", c.written) << c.name << ": " << text;
  }
}

// Turns around the "record without Zeroer" row of the table above: with this option a record whose
// fields are all zero counts as empty, so n = 0 drops v and n = 2 writes it.
TEST(StructCodecTest, OmitDefaultStructJudgesRecordsByTheirFields) {
  auto sc = NewStructCodec(DefaultStructTagParser(),
                           {&bsonoptions::StructCodecOptions().SetEncodeOmitDefaultStruct(true)});
  ASSERT_TRUE(sc.ok());
  struct Holder {
    NoZeroer v;
    static constexpr auto Fields() {
      return td::Fields(td::Field("V", &Holder::v, R"(bson:",omitempty")"));
    }
  };
  auto r = TestRegistry(*sc);
  Holder h;
  EXPECT_EQ(EncodeToText(*r, Value::Of(h)), "{}");
  h.v.n = 2;
  EXPECT_EQ(EncodeToText(*r, Value::Of(h)), R"({"v": {"n": {"$numberInt":"2"}}})");
}

// Decoding.
struct Leaf {
  std::vector<int32_t> a;
  static constexpr auto Fields() { return td::Fields(td::Field("A", &Leaf::a)); }
};
struct Tree {
  Leaf outer;
  std::string s;
  // The registry has no encoder or decoder for this type. The field stays in the description with
  // null codecs, so that the record can still be described and used for its other fields.
  std::function<void()> fn;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Outer", &Tree::outer), td::Field("S", &Tree::s),
                      td::Field("Fn", &Tree::fn, R"(bson:"fn,omitempty")"));
  }
};

TEST(StructCodecTest, DecodeErrorsCarryTheirKeyPath) {
  auto r = TestRegistry();
  Leaf l;
  Status s = DecodeFromJSON(*r, R"({"a": [1, 2, "x"]})", Value::AddressOf(l));
  ASSERT_NE(s.As<DecodeError>(), nullptr);
  // The index of the failing element is part of the path: "x" is the third element, so the key is
  // a.2.
  EXPECT_EQ(s.ToString(), "error decoding key a.2: cannot decode string into an integer type");

  Tree t;
  Status deep = DecodeFromJSON(*r, R"({"outer": {"a": [1, "x"]}})", Value::AddressOf(t));
  EXPECT_EQ(deep.ToString(),
            "error decoding key outer.a.1: cannot decode string into an integer type");
  // The path is kept as separate keys from the outermost inwards, and the dotted text is those
  // keys joined.
  EXPECT_EQ(deep.As<DecodeError>()->Keys(), (std::vector<std::string>{"outer", "a", "1"}));
  // Elements decoded before the failure keep their values.
  ASSERT_FALSE(t.outer.a.empty());
  EXPECT_EQ(t.outer.a[0], 1);
}

TEST(StructCodecTest, FieldsWithoutCodecs) {
  auto r = TestRegistry();
  Tree t;
  // The omitempty tag does not spare the field: encoding fails for want of an encoder even though
  // the function is empty.
  EXPECT_EQ(EncodeToText(*r, Value::Of(t)), "no encoder found for func()");
  // A missing decoder matters only when the document has the field's key. This document names s
  // alone, so it decodes.
  EXPECT_TRUE(DecodeFromJSON(*r, R"({"s": "x"})", Value::AddressOf(t)).ok());
  Status s = DecodeFromJSON(*r, R"({"fn": 1})", Value::AddressOf(t));
  EXPECT_EQ(s.ToString(), "error decoding key fn: no decoder found for func()");
  // The cause can still be found by its type beneath the key path wrapped around it.
  EXPECT_NE(s.As<ErrNoDecoder>(), nullptr);
}

TEST(StructCodecTest, DecodesKeysCaseInsensitivelyNullsAndRefusals) {
  auto r = TestRegistry();
  Base b;
  // The unknown key holds a whole subdocument, which has to be skipped completely for the reader
  // to arrive at "extra".
  ASSERT_TRUE(
      DecodeFromJSON(*r, R"({"NAME": "n", "unknown": {"x": 1}, "extra": "e"})", Value::AddressOf(b))
          .ok());
  EXPECT_EQ(b.name, "n");
  EXPECT_EQ(b.extra, "e");

  // An inlined record has no key of its own: "base" is an unknown key.
  WithBase w{"x", {"y", "z"}};
  ASSERT_TRUE(DecodeFromJSON(*r, R"({"base": null})", Value::AddressOf(w)).ok());
  EXPECT_EQ(w.base.name, "y");
  // A null in place of the whole document resets the record, inlined fields included.
  ASSERT_TRUE(DecodeFromJSON(*r, "null", Value::AddressOf(w)).ok());
  EXPECT_EQ(w.name, "");
  EXPECT_EQ(w.base.extra, "");

  Nested n{{"a", "b"}};
  // Here the record is a field with its own key, so null resets it, in contrast to the inlined
  // base above, which the same document left alone.
  ASSERT_TRUE(DecodeFromJSON(*r, R"({"base": null})", Value::AddressOf(n)).ok());
  EXPECT_EQ(n.base.name, "");

  Status bad = DecodeFromJSON(*r, R"({"base": "text"})", Value::AddressOf(n));
  EXPECT_EQ(bad.ToString(), "error decoding key base: cannot decode string into a bsoncodec.Base");

  const uint8_t empty[] = {5, 0, 0, 0, 0};
  auto reader = bsonrw::NewBSONDocumentReader(empty);
  // The value is passed by Value::Of and not by address, so it is a valid record but not settable,
  // and the codec must refuse it.
  Status refused =
      NewDefaultStructCodec()->DecodeValue(DecodeContext{r.get()}, *reader, Value::Of(b));
  EXPECT_EQ(refused.ToString(),
            "StructCodec.DecodeValue can only decode valid and settable struct, but got "
            "bsoncodec.Base");
  int32_t i = 0;
  bsonrw::SliceWriter out;
  auto pool = bsonrw::NewBSONValueWriterPool();
  auto writer = pool->Get(&out);
  Status enc_refused =
      NewDefaultStructCodec()->EncodeValue(EncodeContext{r.get()}, *writer, Value::Of(i));
  EXPECT_EQ(enc_refused.ToString(),
            "StructCodec.EncodeValue can only encode valid struct, but got int32");
}

// A record whose address offers Marshaler.
struct Custom {
  int32_t n = 0;
  // Not const, so it can be called only through a mutable address. That is what makes the hook
  // depend on how the enclosing record was passed.
  Result<std::vector<uint8_t>> MarshalBSON() {
    // {"custom": true}
    return std::vector<uint8_t>{14, 0, 0, 0, 8, 'c', 'u', 's', 't', 'o', 'm', 0, 1, 0};
  }
  static constexpr auto Fields() { return td::Fields(td::Field("N", &Custom::n)); }
};
struct HasCustom {
  Custom c;
  static constexpr auto Fields() { return td::Fields(td::Field("C", &HasCustom::c)); }
};

TEST(StructCodecTest, AddressOnlyHooksApplyToAddressableFields) {
  auto r = TestRegistry();
  HasCustom h;
  // A field of a record passed by address is itself addressable, so the hook applies. On the next
  // line the record is passed by value, the hook is out of reach, and the field is encoded by its
  // declared fields.
  EXPECT_EQ(EncodeToText(*r, Value::AddressOf(h)), R"({"c": {"custom": true}})");
  EXPECT_EQ(EncodeToText(*r, Value::Of(h)), R"({"c": {"n": {"$numberInt":"0"}}})");
}

TEST(StructCodecTest, DeepZeroAllocatesInlinedPointers) {
  auto sc = NewStructCodec(DefaultStructTagParser(),
                           {&bsonoptions::StructCodecOptions().SetDecodeDeepZeroInline(true)});
  ASSERT_TRUE(sc.ok());
  auto r = TestRegistry(*sc);
  ViaPointer v;
  v.top = 5;
  // The document names no field, so both effects come from the option: top goes from 5 back to 0
  // and the null base is allocated.
  ASSERT_TRUE(DecodeFromJSON(*r, R"({})", Value::AddressOf(v)).ok());
  EXPECT_EQ(v.top, 0);
  ASSERT_NE(v.base, nullptr);
}

}  // namespace
}  // namespace dravo::bsoncodec

namespace dravo::bsoncodec {
namespace {

struct Loose {
  std::any v;
  static constexpr auto Fields() { return td::Fields(td::Field("V", &Loose::v)); }
};

TEST(StructCodecTest, AnyFieldsHoldingUndescribedTypesNameThem) {
  // Declares no fields, so the registry has nothing to encode it by, and the error has to name the
  // type held in the any.
  struct NeverDescribedHere {
    int x = 0;
  };
  auto r = TestRegistry();
  Loose l{NeverDescribedHere{}};
  std::string text = EncodeToText(*r, Value::Of(l));
  // Searching backwards from position 0 can match only at the start, so this checks a prefix. The
  // type name is then looked for anywhere, which leaves the way it is qualified open.
  EXPECT_EQ(text.rfind("no encoder found for ", 0), 0u) << text;
  EXPECT_NE(text.find("NeverDescribedHere"), std::string::npos) << text;
  Loose held{std::string("s")};
  EXPECT_EQ(EncodeToText(*r, Value::Of(held)), R"({"v": "s"})");
}

}  // namespace
}  // namespace dravo::bsoncodec

namespace dravo::bsoncodec {
namespace {

struct SelfInline {
  int32_t n = 0;
  // The pointer makes the recursive type possible, but inlining it would flatten the record into
  // itself without end.
  std::unique_ptr<SelfInline> next;
  static constexpr auto Fields() {
    return td::Fields(td::Field("N", &SelfInline::n),
                      td::Field("Next", &SelfInline::next, R"(bson:",inline")"));
  }
};

TEST(StructCodecTest, RefusesRecordsThatInlineThemselves) {
  auto r = TestRegistry();
  SelfInline s;
  // next is null here, so the refusal comes from describing the type, not from following the
  // value.
  EXPECT_EQ(EncodeToText(*r, Value::Of(s)), "(struct bsoncodec.SelfInline) inlines itself");
}

TEST(StructCodecTest, DecodeZeroStructResetsFirst) {
  auto sc = NewStructCodec(DefaultStructTagParser(),
                           {&bsonoptions::StructCodecOptions().SetDecodeZeroStruct(true)});
  ASSERT_TRUE(sc.ok());
  auto r = TestRegistry(*sc);
  Base b{"keep?", "old"};
  // The document has no "extra", so the old value is cleared only because the record is reset
  // before decoding. The default codec below keeps "old" in the same situation.
  ASSERT_TRUE(DecodeFromJSON(*r, R"({"name": "new"})", Value::AddressOf(b)).ok());
  EXPECT_EQ(b.name, "new");
  EXPECT_EQ(b.extra, "");

  auto plain = TestRegistry();
  Base c{"keep", "old"};
  ASSERT_TRUE(DecodeFromJSON(*plain, R"({"name": "new"})", Value::AddressOf(c)).ok());
  EXPECT_EQ(c.extra, "old");
}

TEST(StructCodecTest, SharedCodecEncodesFromSeveralThreads) {
  auto r = TestRegistry();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop goes on changing it. The registry and the
    // counter are shared by reference, which holds because the threads are joined before either
    // goes out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // The registry is fresh, so the first rounds may have several threads asking for the same
        // description before it is cached. Each must still get the right text.
        WithBase w{"o" + std::to_string(t), {"i", "e"}};
        std::string want = R"({"name": "o)" + std::to_string(t) + R"(","extra": "e"})";
        if (EncodeToText(*r, Value::Of(w)) != want) ++wrong;
        // A new record each round keeps the tag count a result of this decode alone.
        Column c;
        if (!DecodeFromJSON(*r, R"({"name": "x", "tags": ["a"]})", Value::AddressOf(c)).ok() ||
            c.tags.size() != 1) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dravo::bsoncodec

namespace dravo::bsoncodec {
namespace {

struct Word {
  std::string s;
};
// By deriving from CodecZeroer as well, the encoder takes over the omitempty decision for its
// type, and the field description keeps it as the zeroer.
class WordCodec final : public ValueEncoder, public CodecZeroer {
 public:
  Status EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& v) const override {
    return vw.WriteString(v.As<Word>()->s);
  }
  // Deliberately unlike the rule for strings: "none" counts as empty and the empty string does
  // not, so the test can tell which rule was applied.
  bool IsTypeZero(const Value& v) const override { return v.As<Word>()->s == "none"; }
};
struct HasWord {
  Word w;
  static constexpr auto Fields() {
    return td::Fields(td::Field("W", &HasWord::w, R"(bson:",omitempty")"));
  }
};

TEST(StructCodecTest, EncodersThatJudgeEmptinessDecideOmitEmpty) {
  auto sc = NewDefaultStructCodec();
  // HasWord falls to the codec for the struct kind, while Word, also a struct, gets the encoder
  // registered for its exact type.
  auto r = RegistryBuilder()
               .RegisterDefaultEncoder(Kind::kStruct, sc)
               .RegisterTypeEncoder(TypeOf<Word>(), std::make_shared<WordCodec>())
               .Build();
  HasWord none{{"none"}};
  HasWord empty{{""}};
  EXPECT_EQ(EncodeToText(*r, Value::Of(none)), "{}");
  EXPECT_EQ(EncodeToText(*r, Value::Of(empty)), R"({"w": ""})");
}

}  // namespace
}  // namespace dravo::bsoncodec
