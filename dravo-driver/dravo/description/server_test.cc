/*
 * Checks how replies become Server values, and how those values compare and print, using documents
 * built in memory. Most tests fill a DocumentBuilder and pass it through Build and Describe to
 * NewServer, then look at the resulting fields. Tables of cases cover the kinds and the error
 * texts, which are compared word for word, so rewording a message in the code under test means
 * changing it here too.
 */
#include "dravo-driver/dravo/description/server.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"

namespace dravo::description {
namespace {

using bsoncore::DocumentBuilder;
using bsoncore::OwnedDocument;

// A failed build is recorded with EXPECT and yields an empty document, because the ASSERT macros
// can't be used in a function that returns a value.
OwnedDocument Build(DocumentBuilder& b) {
  Result<OwnedDocument> d = b.Build();
  EXPECT_TRUE(d.ok()) << d.status().ToString();
  return d.ok() ? std::move(*d) : OwnedDocument();
}

// A document whose keys are positions: the bytes of an array.
template <typename F>
OwnedDocument Array(F fill) {
  // The caller's fill function supplies the keys "0", "1" and so on itself; nothing here numbers
  // or checks them.
  DocumentBuilder b;
  fill(b);
  return Build(b);
}

// The built document is a temporary that ends with this statement, so the returned Server must own
// everything it keeps. The fixed upper-case address lets tests see where canonicalizing takes
// place.
Server Describe(DocumentBuilder& b) { return NewServer("DB1", Build(b)); }

TEST(ServerTest, Kinds) {
  struct Case {
    const char* name;
    std::function<void(DocumentBuilder&)> fill;
    ServerKind kind;
  };
  // Cases set several flags at once or put setName at different places, because the kind depends
  // on the priority of the flags and not on the order of keys.
  const Case cases[] = {
      {"ok only", [](DocumentBuilder& b) { b.AppendInt32("ok", 1); }, ServerKind::Standalone},
      {"no ok", [](DocumentBuilder& b) { b.AppendBoolean("ismaster", true); },
       ServerKind::Standalone},
      {"router",
       [](DocumentBuilder& b) { b.AppendDouble("ok", 1).AppendString("msg", "isdbgrid"); },
       ServerKind::Dravos},
      {"router with set name",
       [](DocumentBuilder& b) { b.AppendString("msg", "isdbgrid").AppendString("setName", "rs"); },
       ServerKind::RSMember},
      {"ghost",
       [](DocumentBuilder& b) {
         // The set name is there on purpose: without the earlier ghost test in KindOf, this reply
         // would come out as RSMember.
         b.AppendBoolean("isreplicaset", true).AppendString("setName", "rs");
       },
       ServerKind::RSGhost},
      {"primary wins over secondary",
       [](DocumentBuilder& b) {
         // Both flags are true, so this fails if the secondary test is ever moved ahead of the
         // primary one.
         b.AppendString("setName", "rs")
             .AppendBoolean("ismaster", true)
             .AppendBoolean("secondary", true);
       },
       ServerKind::RSPrimary},
      {"hidden secondary",
       [](DocumentBuilder& b) {
         // setName comes last, after the flags that depend on it, so a kind worked out during the
         // walk would be wrong here.
         b.AppendBoolean("secondary", true)
             .AppendBoolean("hidden", true)
             .AppendString("setName", "rs");
       },
       ServerKind::RSMember},
      {"secondary",
       [](DocumentBuilder& b) { b.AppendString("setName", "rs").AppendBoolean("secondary", true); },
       ServerKind::RSSecondary},
      {"arbiter",
       [](DocumentBuilder& b) {
         // The arbiter flag counts only together with a set name; on its own it would leave the
         // server Standalone.
         b.AppendString("setName", "rs").AppendBoolean("arbiterOnly", true);
       },
       ServerKind::RSArbiter},
      {"set name alone", [](DocumentBuilder& b) { b.AppendString("setName", "rs"); },
       ServerKind::RSMember},
  };
  // Each case gets a fresh builder, so no fields leak from one reply into the next.
  for (const Case& c : cases) {
    DocumentBuilder b;
    c.fill(b);
    Server s = Describe(b);
    EXPECT_TRUE(s.LastError.ok()) << c.name << ": " << s.LastError.ToString();
    EXPECT_EQ(s.Kind, c.kind) << c.name;
    // No case sends a wire version, yet the range must be present: a good reply gets [0, 0], and
    // only a failed one has none.
    ASSERT_TRUE(s.WireVersion.has_value()) << c.name;
  }
}

TEST(ServerTest, ReplyFields) {
  // The entries mix upper case, a missing port and an IPv6 literal, so the lists as sent and the
  // canonical Members visibly differ.
  OwnedDocument hosts =
      Array([](DocumentBuilder& b) { b.AppendString("0", "A:1").AppendString("1", "b"); });
  OwnedDocument passives = Array([](DocumentBuilder& b) { b.AppendString("0", "P"); });
  OwnedDocument arbiters = Array([](DocumentBuilder& b) { b.AppendString("0", "[::1]"); });
  // The nested documents are named variables, which keeps the views passed to the outer builder
  // valid until that one is built.
  DocumentBuilder tags;
  tags.AppendString("dc", "ny");
  OwnedDocument tag_doc = Build(tags);
  DocumentBuilder lw;
  lw.AppendDateTime("lastWriteDate", 1500);
  OwnedDocument lw_doc = Build(lw);
  DocumentBuilder b;
  // Numbers come in as doubles, 32-bit and 64-bit integers, since the reader accepts all three for
  // numeric fields.
  b.AppendDouble("ok", 1)
      .AppendString("setName", "rs")
      .AppendBoolean("secondary", true)
      .AppendArray("hosts", hosts.View())
      .AppendArray("passives", passives.View())
      .AppendArray("arbiters", arbiters.View())
      .AppendString("me", "B")
      .AppendString("primary", "A:1")
      .AppendDocument("tags", tag_doc.View())
      .AppendDocument("lastWrite", lw_doc.View())
      .AppendDouble("maxWireVersion", 8.0)
      .AppendInt64("maxBsonObjectSize", (int64_t{1} << 32) + 16)
      .AppendInt32("maxMessageSizeBytes", 48000000)
      .AppendInt32("logicalSessionTimeoutMinutes", 30)
      .AppendBoolean("readOnly", true);
  Server s = Describe(b);
  ASSERT_TRUE(s.LastError.ok()) << s.LastError.ToString();
  EXPECT_EQ(s.Kind, ServerKind::RSSecondary);
  EXPECT_EQ(s.Hosts, (std::vector<std::string>{"A:1", "b"}));
  // Hosts come first, then passives, then arbiters. "A:1" keeps its port and the others gain the
  // default one; the brackets of the IPv6 literal stay.
  std::vector<address::Address> members = {"a:1", "b:27017", "p:27017", "[::1]:27017"};
  EXPECT_EQ(s.Members, members);
  // Comes from "me", while Addr below still holds the address that was dialled.
  EXPECT_EQ(s.CanonicalAddr.Text(), "b:27017");
  EXPECT_EQ(s.Addr.Text(), "DB1");
  EXPECT_EQ(s.Primary.Text(), "A:1");
  EXPECT_TRUE(s.Tags.Contains("dc", "ny"));
  EXPECT_EQ(s.LastWriteTime.time_since_epoch(), std::chrono::milliseconds(1500));
  // Only the upper bound was sent, as the double 8.0; the lower one is the default 0.
  EXPECT_EQ(*s.WireVersion, NewVersionRange(0, 8));
  EXPECT_EQ(s.MaxDocumentSize, 16u);  // the low 32 bits
  EXPECT_EQ(s.MaxMessageSize, 48000000u);
  EXPECT_EQ(s.SessionTimeoutMinutes, 30u);
  EXPECT_TRUE(s.ReadOnly);
  EXPECT_TRUE(s.DataBearing());
  // Prints the dialled address in canonical form, not the b:27017 taken from "me". The time is a
  // plain 0 because no round trip was recorded.
  EXPECT_EQ(s.String(), "Addr: db1:27017, Type: RSSecondary, Tag sets: dc=ny, Average RTT: 0");
}

TEST(ServerTest, BadReplies) {
  // The first entry is valid and the second isn't, which shows that one bad entry fails the whole
  // list.
  OwnedDocument mixed =
      Array([](DocumentBuilder& b) { b.AppendString("0", "a").AppendInt32("1", 5); });
  // Used after the table, for a lastWrite document that lacks its date.
  OwnedDocument no_date = Build(DocumentBuilder().AppendInt32("x", 1));
  OwnedDocument bad_tags = Build(DocumentBuilder().AppendInt32("dc", 1));
  OwnedDocument bad_tv = Build(DocumentBuilder().AppendInt32("counter", 1));
  struct Case {
    const char* name;
    std::function<void(DocumentBuilder&)> fill;
    const char* error;
  };
  // Some of the lambdas capture the documents above by reference, so those must outlive the loop.
  // Each case expects the exact error text.
  const Case cases[] = {
      {"ok 0", [](DocumentBuilder& b) { b.AppendInt32("ok", 0); }, "not ok"},
      {"ok 0.0", [](DocumentBuilder& b) { b.AppendDouble("ok", 0.0); }, "not ok"},
      {"ok string", [](DocumentBuilder& b) { b.AppendString("ok", "1"); },
       "expected 'ok' to be a boolean but it's a BSON string"},
      {"hosts with a number", [&](DocumentBuilder& b) { b.AppendArray("hosts", mixed.View()); },
       "expected 'hosts' to be an array of strings, but found a BSON 32-bit integer"},
      {"hosts not an array", [](DocumentBuilder& b) { b.AppendString("hosts", "a"); },
       "expected 'hosts' to be an array but it's a BSON string"},
      {"set name after ismaster",
       [](DocumentBuilder& b) { b.AppendBoolean("ismaster", true).AppendInt32("setName", 1); },
       "expected 'setName' to be a string but it's a BSON 32-bit integer"},
      {"ismaster", [](DocumentBuilder& b) { b.AppendInt32("ismaster", 1); },
       "expected 'isMaster' to be a boolean but it's a BSON 32-bit integer"},
      {"tags", [&](DocumentBuilder& b) { b.AppendDocument("tags", bad_tags.View()); },
       "expected 'tags' to be a document of strings, but found a BSON 32-bit integer"},
      {"topology version",
       [&](DocumentBuilder& b) { b.AppendDocument("topologyVersion", bad_tv.View()); },
       "expected 'counter' to be an int64 but it's a BSON 32-bit integer"},
      {"electionId", [](DocumentBuilder& b) { b.AppendString("electionId", "x"); },
       "expected 'electionId' to be a objectID but it's a BSON string"},
      {"decimal size", [](DocumentBuilder& b) { b.AppendDecimal128("maxWriteBatchSize", {}); },
       "expected 'maxWriteBatchSize' to be an integer but it's a BSON 128-bit decimal"},
  };
  for (const Case& c : cases) {
    DocumentBuilder b;
    c.fill(b);
    Server s = Describe(b);
    ASSERT_FALSE(s.LastError.ok()) << c.name;
    EXPECT_EQ(s.LastError.ToString(), c.error) << c.name;
    // In the case where a bad setName follows ismaster, the primary flag was already read as true;
    // the kind must still be Unknown.
    EXPECT_EQ(s.Kind, ServerKind::Unknown) << c.name;
    EXPECT_FALSE(s.WireVersion.has_value()) << c.name;
    // Holds since no case supplies a valid set name. It isn't a general promise: fields read
    // before an error do stay set.
    EXPECT_TRUE(s.SetName.empty()) << c.name;
  }

  // A lastWrite without its date changes nothing.
  DocumentBuilder lw;
  lw.AppendDocument("lastWrite", no_date.View());
  Server s = Describe(lw);
  EXPECT_TRUE(s.LastError.ok());
  EXPECT_EQ(s.LastWriteTime.time_since_epoch().count(), 0);

  // Malformed bytes: only the address and the time are set.
  const uint8_t junk[] = {9, 0, 0, 0, 0x10, 'o', 'k', 0, 1};
  Server m = NewServer("db1", bsoncore::Document(bsoncore::ByteView(junk)));
  EXPECT_FALSE(m.LastError.ok());
  EXPECT_EQ(m.Kind, ServerKind::Unknown);
  EXPECT_FALSE(m.WireVersion.has_value());
}

TEST(ServerTest, TopologyVersions) {
  primitive::ObjectID p1;
  // Setting one byte differently is enough to make the two process ids unequal.
  p1.bytes[0] = 1;
  primitive::ObjectID p2;
  p2.bytes[0] = 2;
  std::optional<TopologyVersion> v5 = TopologyVersion{p1, 5};
  std::optional<TopologyVersion> v4 = TopologyVersion{p1, 4};
  EXPECT_EQ(CompareToIncoming(std::nullopt, v5), -1);
  // An absent version gives -1 on either side, so swapping the arguments doesn't flip the sign.
  EXPECT_EQ(CompareToIncoming(v5, std::nullopt), -1);
  EXPECT_EQ(CompareToIncoming(v5, v4), 1);
  EXPECT_EQ(CompareToIncoming(v4, v5), -1);
  EXPECT_EQ(CompareToIncoming(v5, v5), 0);
  // The counters are equal but the processes aren't, so the answer is -1 and not 0: the process is
  // compared first.
  EXPECT_EQ(CompareToIncoming(v5, TopologyVersion{p2, 5}), -1);

  OwnedDocument d =
      Build(DocumentBuilder().AppendObjectID("processId", p1).AppendInt64("counter", 7));
  Result<TopologyVersion> tv = NewTopologyVersion(d);
  ASSERT_TRUE(tv.ok());
  EXPECT_EQ(tv->Counter, 7);
  EXPECT_EQ(tv->ProcessID, p1);
  // No counter is given, so the error can only come from the process id's type.
  OwnedDocument bad = Build(DocumentBuilder().AppendString("processId", "x"));
  EXPECT_EQ(NewTopologyVersion(bad).status().ToString(),
            "expected 'processId' to be a objectID but it's a BSON string");
}

TEST(ServerTest, Equality) {
  OwnedDocument ab =
      Array([](DocumentBuilder& b) { b.AppendString("0", "a").AppendString("1", "b"); });
  OwnedDocument ba =
      Array([](DocumentBuilder& b) { b.AppendString("0", "b").AppendString("1", "a"); });
  // The two servers differ only in the case of their address, which Equal ignores by comparing
  // canonical text.
  Server s1 = NewServer(
      "db1",
      Build(DocumentBuilder().AppendString("setName", "rs").AppendArray("hosts", ab.View())));
  Server s2 = NewServer(
      "DB1",
      Build(DocumentBuilder().AppendString("setName", "rs").AppendArray("hosts", ab.View())));
  EXPECT_TRUE(s1.Equal(s2));
  // Only the copy passed to Equal carries the new time; s2 itself is unchanged and is used again
  // below.
  EXPECT_TRUE(s1.Equal(s2.SetAverageRTT(std::chrono::milliseconds(5))));
  Server later = s2;
  later.LastUpdateTime += std::chrono::seconds(10);
  EXPECT_TRUE(s1.Equal(later));
  Server reordered = NewServer(
      "db1",
      Build(DocumentBuilder().AppendString("setName", "rs").AppendArray("hosts", ba.View())));
  // The same hosts in another order count as a change.
  EXPECT_FALSE(s1.Equal(reordered));
  Server with_tv = s1;
  // A version with every field at its default is still present, so it must differ from an absent
  // one. Both directions are checked because Equal hands the two sides to a comparison that isn't
  // symmetric.
  with_tv.TopologyVersion = TopologyVersion{};
  EXPECT_FALSE(s1.Equal(with_tv));
  EXPECT_FALSE(with_tv.Equal(s1));
  // The default description has no error either, but its kind is Unknown and it has no hosts or
  // set name.
  EXPECT_FALSE(s1.Equal(NewDefaultServer("db1")));
  EXPECT_FALSE(
      NewServerFromError("db1", NewError("x")).Equal(NewServerFromError("db1", NewError("y"))));
  // The errors are separate objects with the same text, and the text decides.
  EXPECT_TRUE(
      NewServerFromError("db1", NewError("x")).Equal(NewServerFromError("db1", NewError("x"))));
}

TEST(ServerTest, Printing) {
  // With no tags and no error, both optional parts are left out, separators included.
  EXPECT_EQ(Describe(DocumentBuilder().AppendInt32("ok", 1)).String(),
            "Addr: db1:27017, Type: Standalone, Average RTT: 0");
  // Chaining works because SetAverageRTT returns a changed copy. The 42 nanoseconds print as a
  // bare count without a unit.
  Server e =
      NewServerFromError("h:1", NewError("refused")).SetAverageRTT(std::chrono::nanoseconds(42));
  EXPECT_EQ(e.String(), "Addr: h:1, Type: Unknown, Average RTT: 42, Last error: refused");
  // 3 matches no enumerator, although as bits it would be Standalone plus RSMember.
  EXPECT_EQ(String(static_cast<ServerKind>(3)), "Unknown");
  EXPECT_EQ(String(ServerKind::RSMember), "RSOther");
  EXPECT_EQ(NewVersionRange(6, 13).String(), "[6, 13]");
  // The bounds are inclusive, so 6 belongs to [6, 13].
  EXPECT_TRUE(NewVersionRange(6, 13).Includes(6));
  EXPECT_FALSE(NewVersionRange(6, 13).Includes(14));
  EXPECT_TRUE(Equals(std::nullopt, std::nullopt));
  // A range of zeros isn't the same as no range: the first is what a good reply without wire
  // versions gives, the second marks a failed one.
  EXPECT_FALSE(Equals(NewVersionRange(0, 0), std::nullopt));
}

}  // namespace
}  // namespace dravo::description
