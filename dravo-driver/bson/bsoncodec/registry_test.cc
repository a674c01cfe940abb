/*
 * Exercises lookup order, hook replacement, conditional codecs, remembered failures and concurrent
 * use of the registry. Codecs carrying a number stand in for real ones, and IdOf turns a lookup
 * result back into that number, so a test can state which registration won. The small structs
 * differ only in the marshalling hooks they offer and in whether those hooks need an address. Most
 * cases build a registry, look up a few types and compare numbers.
 */
#include "dravo-driver/bson/bsoncodec/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <functional>
#include <thread>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {
namespace {

// An encoder that only tells itself apart.
class Tagged final : public ValueCodec {
 public:
  explicit Tagged(int id) : id(id) {}
  Status EncodeValue(EncodeContext, bsonrw::ValueWriter&, const Value&) const override {
    return Status();
  }
  Status DecodeValue(DecodeContext, bsonrw::ValueReader&, const Value&) const override {
    return Status();
  }
  int id;
};

// Gives -1 for a failed lookup and -2 for a codec that is not Tagged, such as a conditional one.
// The tests use positive ids, so neither can be mistaken for a registration.
int IdOf(const Result<EncoderPtr>& r) {
  if (!r.ok()) return -1;
  if (auto* t = dynamic_cast<const Tagged*>(r->get())) return t->id;
  return -2;
}
int IdOf(const Result<DecoderPtr>& r) {
  if (!r.ok()) return -1;
  if (auto* t = dynamic_cast<const Tagged*>(r->get())) return t->id;
  return -2;
}

// Offers two hooks at once, so the order of registration alone decides which is used.
struct Both {
  Result<MarshaledValue> MarshalBSONValue() const { return MarshaledValue{}; }
  Result<std::vector<uint8_t>> MarshalBSON() const { return std::vector<uint8_t>{}; }
};
struct OnlyMarshaler {
  Result<std::vector<uint8_t>> MarshalBSON() const { return std::vector<uint8_t>{}; }
};
// MarshalBSON is not const here, so a value must be addressable before the hook can be called on
// it.
struct AddrMarshaler {
  Result<std::vector<uint8_t>> MarshalBSON() { return std::vector<uint8_t>{}; }
};
// Decoding counterpart of AddrMarshaler: the hook changes the object and so needs its address.
struct AddrUnmarshaler {
  Status UnmarshalBSON(std::span<const uint8_t>) { return Status(); }
};
// Offers no hook, so it is resolved by an exact entry or by its kind.
struct Plain {};

std::shared_ptr<Tagged> T(int id) { return std::make_shared<Tagged>(id); }

TEST(RegistryTest, ExactTypeBeatsHookBeatsKind) {
  // The registrations run from the weakest rule to the strongest, which shows that priority comes
  // from the table and not from the order of the calls.
  auto r = RegistryBuilder()
               .RegisterDefaultEncoder(Kind::kStruct, T(1))
               .RegisterHookEncoder(TypeOf<Marshaler>(), T(2))
               .RegisterTypeEncoder(TypeOf<OnlyMarshaler>(), T(3))
               .Build();
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<OnlyMarshaler>())), 3);
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<Both>())), 2);
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<Plain>())), 1);
}

TEST(RegistryTest, HooksAreTriedInRegistrationOrderAndReplacedInPlace) {
  auto b = RegistryBuilder();
  b.RegisterHookEncoder(TypeOf<ValueMarshaler>(), T(1))
      .RegisterHookEncoder(TypeOf<Marshaler>(), T(2));
  // Both satisfies the two hooks, and the one registered first answers.
  EXPECT_EQ(IdOf(b.Build()->LookupEncoder(TypeOf<Both>())), 1);

  auto b2 = RegistryBuilder();
  b2.RegisterHookEncoder(TypeOf<Marshaler>(), T(2))
      .RegisterHookEncoder(TypeOf<ValueMarshaler>(), T(1));
  EXPECT_EQ(IdOf(b2.Build()->LookupEncoder(TypeOf<Both>())), 2);
  // A second registration keeps the first position and takes the new codec.
  b2.RegisterEncoder(TypeOf<Marshaler>(), T(5));
  // The list is now Marshaler with 5, then ValueMarshaler with 1. Had 5 been appended instead, the
  // old Marshaler entry would still come first and Both would give 2.
  auto r = b2.Build();
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<Both>())), 5);
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<OnlyMarshaler>())), 5);
}

TEST(RegistryTest, AddressOnlyHooksGiveConditionalCodecs) {
  auto r = RegistryBuilder()
               .RegisterDefaultEncoder(Kind::kStruct, T(1))
               .RegisterDefaultDecoder(Kind::kStruct, T(1))
               .RegisterHookEncoder(TypeOf<Marshaler>(), T(2))
               .RegisterHookDecoder(TypeOf<Unmarshaler>(), T(3))
               .Build();
  auto enc = r->LookupEncoder(TypeOf<AddrMarshaler>());
  ASSERT_TRUE(enc.ok());
  // The hook is reachable only through an address, so the lookup wraps it: codec 2 serves
  // addressable values, and codec 1, found by kind, serves the rest.
  auto* cond = dynamic_cast<const condAddrEncoder*>(enc->get());
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(dynamic_cast<const Tagged*>(cond->canAddrEnc.get())->id, 2);
  EXPECT_EQ(dynamic_cast<const Tagged*>(cond->elseEnc.get())->id, 1);
  auto dec = r->LookupDecoder(TypeOf<AddrUnmarshaler>());
  ASSERT_TRUE(dec.ok());
  EXPECT_NE(dynamic_cast<const condAddrDecoder*>(dec->get()), nullptr);
  // A pointer reaches the hook directly.
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<std::unique_ptr<AddrMarshaler>>())), 2);
}

TEST(RegistryTest, ConditionalEncoderWithoutFallbackRefusesCopies) {
  // Without a default for structs the conditional encoder has no fallback.
  auto r = RegistryBuilder().RegisterHookEncoder(TypeOf<Marshaler>(), T(2)).Build();
  auto enc = r->LookupEncoder(TypeOf<AddrMarshaler>());
  ASSERT_TRUE(enc.ok());
  AddrMarshaler m;
  bsonrw::SliceWriter out;
  auto pool = bsonrw::NewBSONValueWriterPool();
  auto vw = pool->Get(&out);
  // The handle from Value::Of is not addressable, so the hook cannot be used and the encoder
  // refuses the value, although the lookup itself succeeded.
  Status s = (*enc)->EncodeValue(EncodeContext{r.get()}, *vw, Value::Of(m));
  ASSERT_NE(s.As<ErrNoEncoder>(), nullptr);
  EXPECT_EQ(s.ToString(), "no encoder found for bsoncodec.AddrMarshaler");
}

TEST(RegistryTest, FailuresAreRememberedAndReported) {
  auto b = RegistryBuilder();
  b.RegisterDefaultEncoder(Kind::kInt32, T(1));
  auto r = b.Build();
  // The first pass resolves each type and stores the failure; the second is answered from the
  // stored null entry and must give the same message.
  for (int pass = 0; pass < 2; ++pass) {
    auto e = r->LookupEncoder(TypeOf<std::complex<double>>());
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.status().ToString(), "no encoder found for complex128");
    auto f = r->LookupEncoder(TypeOf<std::function<void()>>());
    EXPECT_EQ(f.status().ToString(), "no encoder found for func()");
    auto d = r->LookupDecoder(TypeOf<uint64_t>());
    EXPECT_EQ(d.status().ToString(), "no decoder found for uint64");
  }
  EXPECT_EQ(r->LookupEncoder(nullptr).status().ToString(), "no encoder found for <nil>");
  // Compared by identity, unlike the encoder side, where an absent type gives an ordinary
  // ErrNoEncoder.
  EXPECT_TRUE(r->LookupDecoder(nullptr).status().Is(ErrNilType()));
  EXPECT_EQ(r->LookupDecoder(nullptr).status().ToString(),
            "cannot perform a decoder lookup on <nil>");
  // A remembered answer stays even when the builder changes later.
  b.RegisterTypeEncoder(TypeOf<std::complex<double>>(), T(2));
  // Build copied the tables, so the registration just made reaches only the registry built on the
  // next line.
  EXPECT_FALSE(r->LookupEncoder(TypeOf<std::complex<double>>()).ok());
  EXPECT_EQ(IdOf(b.Build()->LookupEncoder(TypeOf<std::complex<double>>())), 2);
}

TEST(RegistryTest, RoutesRegistrationsByType) {
  auto r = RegistryBuilder()
               .RegisterEncoder(TypeOf<std::any>(), T(1))
               .RegisterHookEncoder(TypeOf<ValueMarshaler>(), T(2))
               .RegisterEncoder(TypeOf<Plain>(), T(3))
               .RegisterCodec(TypeOf<int32_t>(), T(4))
               .Build();
  // The any-value slot is an exact type, never a hook that all types offer.
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<std::any>())), 1);
  // The only hook registered is ValueMarshaler, and there is no default for structs, so a type
  // with just MarshalBSON finds nothing.
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<OnlyMarshaler>())), -1);
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<Plain>())), 3);
  // RegisterCodec fills the decoder table as well, although the other registrations here are for
  // encoders.
  EXPECT_EQ(IdOf(r->LookupDecoder(TypeOf<int32_t>())), 4);
  // An interface looked up itself finds its hook.
  EXPECT_EQ(IdOf(r->LookupEncoder(TypeOf<ValueMarshaler>())), 2);
}

TEST(RegistryTest, HookRegistrationOfANonInterfaceIsAFault) {
  RegistryBuilder b;
  // Caught by hand instead of with EXPECT_THROW because the text is examined: it must name the
  // operation, the kind required, the type given and its actual kind.
  try {
    b.RegisterHookEncoder(TypeOf<Plain>(), T(1));
    FAIL();
  } catch (const InternalFault& f) {
    std::string what = f.what();
    EXPECT_NE(what.find("RegisterHookEncoder"), std::string::npos);
    EXPECT_NE(what.find("interface"), std::string::npos);
    EXPECT_NE(what.find("bsoncodec.Plain"), std::string::npos);
    EXPECT_NE(what.find("struct"), std::string::npos);
  }
  EXPECT_THROW(b.RegisterHookDecoder(TypeOf<int32_t>(), T(1)), InternalFault);
}

TEST(RegistryTest, TypeMapEntries) {
  auto r = RegistryBuilder()
               .RegisterTypeMapEntry(bsontype::Type::Double, TypeOf<double>())
               .RegisterTypeMapEntry(bsontype::Type::Int32, nullptr)
               .Build();
  auto d = r->LookupTypeMapEntry(bsontype::Type::Double);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, TypeOf<double>());
  // Null was never registered, whereas Int32 below was registered with a null type; both count as
  // missing.
  EXPECT_EQ(r->LookupTypeMapEntry(bsontype::Type::Null).status().ToString(),
            "no type map entry found for null");
  EXPECT_NE(r->LookupTypeMapEntry(bsontype::Type::Int32).status().As<ErrNoTypeMapEntry>(), nullptr);
}

TEST(RegistryTest, ConcurrentLookupsAgree) {
  auto r = RegistryBuilder()
               .RegisterDefaultEncoder(Kind::kStruct, T(1))
               .RegisterDefaultEncoder(Kind::kInt64, T(2))
               .RegisterHookEncoder(TypeOf<Marshaler>(), T(3))
               .Build();
  // Covers each way of resolving a type: by kind, by hook, and not at all for std::string, which
  // has neither a hook nor a kind default here.
  const std::vector<std::pair<const Type*, int>> want = {
      {TypeOf<Plain>(), 1}, {TypeOf<int64_t>(), 2},      {TypeOf<OnlyMarshaler>(), 3},
      {TypeOf<Both>(), 3},  {TypeOf<std::string>(), -1}, {TypeOf<primitive::Binary>(), 1},
  };
  // Worker threads only count mismatches; the single expectation runs after they have all been
  // joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The other
    // captures are references, which hold because the threads are joined before the function
    // returns.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Each thread starts at a different type, so first lookups overlap in varying ways. With
        // 300 rounds over 6 types, every thread resolves each type 50 times.
        const auto& [type, id] = want[(i + t) % want.size()];
        if (IdOf(r->LookupEncoder(type)) != id) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dravo::bsoncodec
