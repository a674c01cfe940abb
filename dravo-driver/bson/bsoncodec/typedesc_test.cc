/*
 * Pins down the runtime type descriptions the codecs work from: the kind and printable name TypeOf
 * gives a C++ type, the field list read from a record's Fields(), and the hooks a type offers by
 * value or only through its address. The later tests cover the Value and Box handles over live
 * objects. A handle made with Value::AddressOf refers to the original object, so the record test
 * writes through the handle and then reads the plain C++ variable. The fixtures declared first are
 * shared by the tests.
 */
#include "dravo-driver/bson/bsoncodec/typedesc.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {
namespace {

struct Inner {
  int32_t n = 0;
  static constexpr auto Fields() { return typedesc::Fields(typedesc::Field("N", &Inner::n)); }
};

// One record with a tagged field, a field of its own type, an embedded owning pointer and an
// unexported field. Children mentions Node inside Node's own field list, so describing the type
// must cope with a type that refers to itself. Nothing but its name sets hidden apart in the
// declaration.
struct Node {
  std::string name;
  std::vector<Node> children;
  std::unique_ptr<Inner> inner;
  int64_t hidden = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Name", &Node::name, R"(bson:"name")"),
                            typedesc::Field("Children", &Node::children),
                            typedesc::Embedded("Inner", &Node::inner),
                            typedesc::Field("hidden", &Node::hidden));
  }
};

// Both methods are const, so they can be called on a value that has no address to modify; that is
// what makes the offer kValue.
struct ByValue {
  Result<std::vector<uint8_t>> MarshalBSON() const { return std::vector<uint8_t>{5, 0, 0, 0, 0}; }
  bool IsZero() const { return true; }
};
// Neither method is const, so a read-only value cannot serve these hooks and the offer is
// kAddress.
struct ByAddress {
  Status UnmarshalBSON(std::span<const uint8_t>) { return Status(); }
  Result<std::vector<uint8_t>> MarshalBSON() { return std::vector<uint8_t>{}; }
};

enum class Level : int16_t { kLow, kHigh };

TEST(TypeDescTest, KindsAndPrintableNames) {
  struct Case {
    const Type* t;
    Kind kind;
    std::string name;
  };
  const std::vector<Case> cases = {
      {TypeOf<bool>(), Kind::kBool, "bool"},
      {TypeOf<int32_t>(), Kind::kInt32, "int32"},
      {TypeOf<uint8_t>(), Kind::kUint8, "uint8"},
      {TypeOf<double>(), Kind::kFloat64, "float64"},
      {TypeOf<std::complex<double>>(), Kind::kComplex128, "complex128"},
      {TypeOf<std::string>(), Kind::kString, "string"},
      {TypeOf<std::vector<uint8_t>>(), Kind::kSlice, "[]uint8"},
      {TypeOf<std::array<int64_t, 3>>(), Kind::kArray, "[3]int64"},
      {(TypeOf<std::map<std::string, int64_t>>()), Kind::kMap, "map[string]int64"},
      {TypeOf<std::unique_ptr<Inner>>(), Kind::kPtr, "*bsoncodec.Inner"},
      {TypeOf<std::optional<std::string>>(), Kind::kPtr, "*string"},
      {TypeOf<std::any>(), Kind::kInterface, "interface {}"},
      {TypeOf<std::function<void()>>(), Kind::kFunc, "func()"},
      {TypeOf<primitive::ObjectID>(), Kind::kStruct, "primitive.ObjectID"},
      {TypeOf<primitive::D>(), Kind::kSlice, "primitive.D"},
      {TypeOf<primitive::M>(), Kind::kMap, "primitive.M"},
      {TypeOf<Level>(), Kind::kInt16, "bsoncodec.Level"},
      {TypeOf<Marshaler>(), Kind::kInterface, "bsoncodec.Marshaler"},
  };
  for (const auto& c : cases) {
    // The expected name is streamed because a bare kind mismatch would not say which row failed.
    EXPECT_EQ(c.t->kind(), c.kind) << c.name;
    EXPECT_EQ(c.t->name(), c.name);
  }
  // Descriptions are compared by pointer, so TypeOf has to return the same object each time it is
  // asked about a type.
  EXPECT_EQ(TypeOf<primitive::D>()->elem(), TypeOf<primitive::E>());
  EXPECT_EQ(TypeOf<primitive::M>()->key(), TypeOf<std::string>());
  EXPECT_EQ(TypeOf<primitive::M>()->elem(), TypeOf<std::any>());
  EXPECT_EQ(KindName(Kind::kPtr), "ptr");
  EXPECT_EQ(KindName(Kind::kSlice), "slice");
  EXPECT_EQ(KindName(Kind::kStruct), "struct");
}

TEST(TypeDescTest, RecordsReadTheirOneDeclaration) {
  const Type* t = TypeOf<Node>();
  ASSERT_EQ(t->kind(), Kind::kStruct);
  const auto& f = t->fields();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].name, "Name");
  EXPECT_EQ(f[0].tag, R"(bson:"name")");
  EXPECT_EQ(f[1].type(), TypeOf<std::vector<Node>>());
  // Closes the recursion: the element of the children list is the very description being examined,
  // not a second copy of it.
  EXPECT_EQ(f[1].type()->elem(), t);
  EXPECT_TRUE(f[2].embedded);
  EXPECT_FALSE(f[3].exported);

  Node n;
  Value v = Value::AddressOf(n);
  v.Field(0).SetString("root");
  EXPECT_EQ(n.name, "root");
  Value inner = v.Field(2);
  EXPECT_TRUE(inner.IsNil());
  // The handle points at the unique_ptr inside n, so SetNew puts a fresh Inner there. It must run
  // before Elem(), which has no pointee to reach while the pointer is null.
  void* made = inner.type()->SetNew(inner.ptr());
  ASSERT_NE(made, nullptr);
  inner.Elem().Field(0).SetInt(9);
  EXPECT_EQ(n.inner->n, 9);
}

TEST(TypeDescTest, HooksByValueAndByAddress) {
  EXPECT_EQ(Offers(TypeOf<ByValue>(), Hook::kMarshaler), Offer::kValue);
  EXPECT_EQ(Offers(TypeOf<ByValue>(), Hook::kZeroer), Offer::kValue);
  EXPECT_EQ(Offers(TypeOf<ByAddress>(), Hook::kMarshaler), Offer::kAddress);
  EXPECT_EQ(Offers(TypeOf<ByAddress>(), Hook::kUnmarshaler), Offer::kAddress);
  EXPECT_EQ(Offers(TypeOf<ByAddress>(), Hook::kValueMarshaler), Offer::kNone);
  EXPECT_TRUE(Implements(TypeOf<ByValue>(), TypeOf<Marshaler>()));
  // Implements asks about the value alone and AddressImplements about its address, so the same
  // type gives opposite answers to the two questions.
  EXPECT_FALSE(Implements(TypeOf<ByAddress>(), TypeOf<Marshaler>()));
  EXPECT_TRUE(AddressImplements(TypeOf<ByAddress>(), TypeOf<Marshaler>()));
  // A pointer offers what its pointee offers, by value.
  EXPECT_TRUE(Implements(TypeOf<std::unique_ptr<ByAddress>>(), TypeOf<Unmarshaler>()));
  EXPECT_TRUE(Implements(TypeOf<primitive::ObjectID>(), TypeOf<Zeroer>()));
  // Every type offers the any-value slot's empty interface.
  EXPECT_TRUE(Implements(TypeOf<int32_t>(), TypeOf<std::any>()));

  ByValue b;
  // The hook takes an untyped object pointer, so the caller must pass an object of exactly the
  // type the hooks were looked up for.
  auto bytes = HooksOf(TypeOf<ByValue>()).CallMarshalBSON(&b);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), 5u);
}

TEST(TypeDescTest, AnySlotsDescribeWhatTheyHold) {
  TypeOf<Inner>();  // described before it is held
  std::any a = Inner{4};
  Value slot = Value::AddressOf(a);
  EXPECT_FALSE(slot.IsNil());
  Value held = slot.Elem();
  ASSERT_TRUE(held.IsValid());
  EXPECT_EQ(held.type(), TypeOf<Inner>());
  // The slot was reached by address, yet the value inside it is not addressable; it can be read
  // but is not a target for address-only hooks.
  EXPECT_FALSE(held.CanAddr());
  EXPECT_EQ(held.Field(0).Int(), 4);

  std::any empty;
  EXPECT_TRUE(Value::AddressOf(empty).IsNil());
  EXPECT_FALSE(Value::AddressOf(empty).Elem().IsValid());

  // Never passed to TypeOf, so the slot's runtime type has no description to match and Elem() is
  // invalid, although the slot is not empty. The C++ type name is still available for messages.
  struct NeverDescribed {};
  std::any unknown = NeverDescribed{};
  EXPECT_FALSE(Value::AddressOf(unknown).Elem().IsValid());
  EXPECT_NE(HeldTypeName(unknown).find("NeverDescribed"), std::string::npos);
}

TEST(TypeDescTest, HandlesBoxesAndConversions) {
  const int32_t c = 5;
  Value ro = Value::Of(c);
  EXPECT_FALSE(ro.CanSet());
  // Writing through a read-only handle throws; it does not come back as a Status.
  EXPECT_THROW(ro.SetInt(1), InternalFault);
  EXPECT_EQ(Value().Describe(), "<invalid Value>");
  EXPECT_EQ(ro.Describe(), "<int32 Value>");

  Box box = Box::New(TypeOf<std::string>());
  box.value().SetString("x");
  // Copying a box copies the value in it, so changing the copy must leave the first box at "x".
  Box copy = box;
  copy.value().SetString("y");
  EXPECT_EQ(box.value().String(), "x");
  EXPECT_EQ(std::any_cast<std::string>(copy.ToAny()), "y");

  EXPECT_TRUE(TypeOf<int64_t>()->ConvertibleTo(TypeOf<Level>()));
  EXPECT_FALSE(TypeOf<std::string>()->ConvertibleTo(TypeOf<int32_t>()));
  int64_t one = 1;
  Box lv = Convert(Value::Of(one), TypeOf<Level>());
  // Conversion goes by the enum's underlying integer: kLow is 0 and kHigh is 1, so the int64 value
  // 1 becomes kHigh.
  EXPECT_EQ(*lv.value().As<Level>(), Level::kHigh);

  std::vector<int32_t> list = {1, 2, 3};
  Value lvv = Value::Of(list);
  EXPECT_EQ(lvv.Len(), 3u);
  EXPECT_TRUE(lvv.Index(1).CanAddr());
  EXPECT_EQ(lvv.Index(2).Int(), 3);
}

}  // namespace
}  // namespace dravo::bsoncodec
