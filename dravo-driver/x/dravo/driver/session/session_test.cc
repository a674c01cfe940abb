/*
 * Exercises the session types without a server: documents and sessions are built in memory, and
 * the results are read back through public fields and accessors. The tests run from cluster time
 * comparison, through expiry and pooling, to the transaction states of a client. Steps inside a
 * test build on one another, since the same clock, pool or client carries its state forward, so
 * their order matters.
 */
#include "dravo-driver/x/dravo/driver/session/session.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::session {
namespace {

// The tag plays no part in the ordering; it only shows which of two documents with equal
// timestamps was returned.
bsoncore::Buffer ClusterTimeDoc(uint32_t t, uint32_t i, int32_t tag) {
  bsoncore::Buffer d;
  int32_t outer = bsoncore::AppendDocumentStart(d);
  int32_t inner = bsoncore::AppendDocumentElementStart(d, "$clusterTime");
  bsoncore::AppendTimestampElement(d, "clusterTime", t, i);
  bsoncore::AppendInt32Element(d, "tag", tag);
  bsoncore::AppendDocumentEnd(d, inner).IgnoreError();
  bsoncore::AppendDocumentEnd(d, outer).IgnoreError();
  return d;
}

int32_t TagOf(const bsoncore::OwnedDocument& d) {
  return d.View().Lookup("$clusterTime", "tag").Int32();
}

TEST(Session, MaxClusterTimeKeepsTheFirstOnATie) {
  auto a = ClusterTimeDoc(5, 1, 1), b = ClusterTimeDoc(5, 1, 2), c = ClusterTimeDoc(5, 2, 3);
  EXPECT_EQ(TagOf(MaxClusterTime(bsoncore::Document(a), bsoncore::Document(b))), 1);
  EXPECT_EQ(TagOf(MaxClusterTime(bsoncore::Document(a), bsoncore::Document(c))), 3);
  EXPECT_EQ(TagOf(MaxClusterTime(bsoncore::Document(), bsoncore::Document(a))), 1);
  ClusterClock clock;
  clock.AdvanceClusterTime(bsoncore::Document(c));
  // The clock already holds (5, 2), so advancing it with (5, 1) must leave it unchanged.
  clock.AdvanceClusterTime(bsoncore::Document(a));
  EXPECT_EQ(TagOf(clock.GetClusterTime()), 3);
}

TEST(Session, ExpiryLeavesAtLeastAMinute) {
  Server s;
  // Idle for 29 min 1 s out of 30 leaves 59 s, under the one-minute margin; 28 minutes leaves two,
  // so that session is still usable.
  s.LastUsed = std::chrono::system_clock::now() - std::chrono::seconds(29 * 60 + 1);
  EXPECT_TRUE(s.expired(30));
  s.LastUsed = std::chrono::system_clock::now() - std::chrono::minutes(28);
  EXPECT_FALSE(s.expired(30));
  EXPECT_TRUE(s.expired(0));
}

TEST(Session, PoolReusesUnexpiredSessionsOnly) {
  Pool pool;
  EXPECT_EQ(pool.String(), "");
  auto s1 = pool.GetSession();
  ASSERT_TRUE(s1.ok());
  EXPECT_EQ((*s1)->SessionID.View().Lookup("id").Binary().Subtype, UUIDSubtype);
  EXPECT_EQ(pool.CheckedOut(), 1);
  pool.ReturnSession(*s1);  // timeout 0: every session is expired, none is kept
  EXPECT_TRUE(pool.IDSlice().empty());
  pool.SetTimeoutForTest(30);
  auto s2 = pool.GetSession();
  pool.ReturnSession(*s2);
  ASSERT_EQ(pool.IDSlice().size(), 1u);
  auto s3 = pool.GetSession();
  EXPECT_EQ(s3->get(), s2->get());
  (*s3)->MarkDirty();
  // A dirty session is dropped although its 30 minutes have not run out, yet the checked-out count
  // still falls.
  pool.ReturnSession(*s3);
  EXPECT_TRUE(pool.IDSlice().empty());
  EXPECT_EQ(pool.CheckedOut(), 0);
}

TEST(Session, TransactionStateMachine) {
  Client c;
  c.Server = *newServerSession();
  EXPECT_TRUE(c.AbortTransaction().Is(ErrNoTransactStarted()));
  ASSERT_TRUE(c.StartTransaction(nullptr).ok());
  EXPECT_EQ(c.Server->TxnNumber, 1);
  EXPECT_TRUE(c.StartTransaction(nullptr).Is(ErrTransactInProgress()));
  description::Server router;
  router.Kind = description::ServerKind::Dravos;
  // The first command applied moves the state from Starting to InProgress and, for a server of
  // this kind, pins it.
  c.ApplyCommand(router);
  EXPECT_EQ(c.State, TransactionState::InProgress);
  EXPECT_TRUE(c.PinnedServer.has_value());
  ASSERT_TRUE(c.CommitTransaction().ok());
  Status s = c.AbortTransaction();
  EXPECT_EQ(s.ToString(), "cannot call abortTransaction after calling commitTransaction");
  EXPECT_EQ(c.State, TransactionState::Committed);
  EXPECT_EQ(String(c.State), "committed");
  EXPECT_EQ(String(static_cast<TransactionState>(9)), "unknown");

  Client unack;
  TransactionOptions opts;
  // W of 0 is an unacknowledged write concern; the refusal must leave the state at None.
  opts.WriteConcern = writeconcern::New({writeconcern::W_(0)});
  EXPECT_TRUE(unack.StartTransaction(&opts).Is(ErrUnackWCUnsupported()));
  EXPECT_EQ(unack.State, TransactionState::None);

  c.EndSession();
  EXPECT_TRUE(c.UpdateUseTime().Is(ErrSessionEnded()));
}

}  // namespace
}  // namespace dravo::session
