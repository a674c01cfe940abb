/*
 * Tests the driver's shared helpers: error wrapping, string arrays read from BSON, and the
 * cancellation listener. The first two compare exact message texts. The listener test runs Listen
 * on a thread and ends each period with StopListening, reusing one listener throughout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dravo-driver/internal/cancellation_listener.h"
#include "dravo-driver/internal/stringslice.h"
#include "dravo-driver/internal/wrapped_error.h"
#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"

namespace dravo::internal {
namespace {

TEST(WrappedErrorTest, RollUp) {
  Status c = NewError("c");
  // The chain is built from the inside out, so the last wrapper, "a", is printed first.
  Status chain = WrapErrorf(WrapErrorf(c, "{}", "b"), "a");
  EXPECT_EQ(RolledUpErrorMessage(chain), "a: b: c");
  EXPECT_TRUE(chain.Is(c));
  ASSERT_NE(chain.As<WrappedError>(), nullptr);
  EXPECT_EQ(chain.As<WrappedError>()->Message(), "a");
  // With an OK inner status there is no cause to print, so no ": " follows the message.
  EXPECT_EQ(RolledUpErrorMessage(WrapErrorf(Status::OK(), "alone {}", 1)), "alone 1");
}

TEST(StringSliceTest, Arrays) {
  auto build = [](bsoncore::DocumentBuilder& b) { return *b.Build(); };
  bsoncore::OwnedDocument good =
      build(bsoncore::DocumentBuilder().AppendString("0", "x").AppendString("1", "y"));
  bsoncore::OwnedDocument mixed =
      build(bsoncore::DocumentBuilder().AppendString("0", "x").AppendInt32("1", 2));
  // A named builder is needed because the lambda's non-const reference cannot bind to a bare
  // temporary.
  bsoncore::DocumentBuilder none;
  bsoncore::OwnedDocument empty = build(none);
  // BSON arrays and documents share one layout, so relabelling a document's bytes is enough to get
  // an array value. The value views those bytes, so the document must outlive it.
  auto arr = [](const bsoncore::OwnedDocument& d) {
    return bsoncore::Value{bsontype::Type::Array, d.View().Bytes()};
  };
  EXPECT_EQ(*StringSliceFromRawValue("hosts", arr(good)), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(StringSliceFromRawValue("hosts", arr(empty))->empty());
  EXPECT_EQ(StringSliceFromRawValue("hosts", arr(mixed)).status().ToString(),
            "expected 'hosts' to be an array of strings, but found a BSON 32-bit integer");
  // The same bytes under the document type are refused, though both elements are strings: the type
  // is tested before the contents.
  bsoncore::Value doc{bsontype::Type::EmbeddedDocument, good.View().Bytes()};
  EXPECT_EQ(StringSliceFromRawValue("hosts", doc).status().ToString(),
            "expected 'hosts' to be an array but it's a BSON embedded document");
  bsoncore::OwnedDocument outer =
      build(bsoncore::DocumentBuilder().AppendArray("compression", good.View()));
  Result<std::vector<std::string>> fromElem = StringSliceFromRawElement(outer.View().Index(0));
  ASSERT_TRUE(fromElem.ok());
  EXPECT_EQ(fromElem->size(), 2u);
}

TEST(CancellationListenerTest, CancelAbortsDeadlineDoesNot) {
  // One listener serves all three periods, so the later ones also check that the abort flag is
  // reset.
  CancellationListener l;
  {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> aborts = 0;
    // The thread holds its own copy of the context handle. The counter is atomic because both
    // threads use it.
    std::thread t([&, ctx = ctx] { l.Listen(*ctx, [&] { ++aborts; }); });
    cancel();
    // Stopping only once the abort has run: a stop that meets the cancellation
    // before the listener has seen it may rightly win, as a read that ended in time.
    for (int i = 0; i < 1000 && aborts == 0; ++i) {
      // The wait is bounded at 1000 rounds of 10 ms, about 10 seconds, so a missing abort fails
      // the test instead of hanging it.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(l.StopListening());
    // Join must come after StopListening, since Listen does not return until it has been met on
    // the channel.
    t.join();
    EXPECT_EQ(aborts, 1);
  }
  {
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(1));
    std::atomic<int> aborts = 0;
    std::thread t([&, ctx = ctx] { l.Listen(*ctx, [&] { ++aborts; }); });
    // 20 ms is well past the 1 ms deadline, so the context has ended before the stop arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(l.StopListening());
    t.join();
    EXPECT_EQ(aborts, 0);
    cancel();
  }
  {
    // Stopping before the context ends: no abort, and the listener is reusable.
    auto [ctx, cancel] = WithCancel(Context::Background());
    // Any abort in this period is a failure, since the context is cancelled only after the thread
    // has been joined.
    std::thread t([&, ctx = ctx] { l.Listen(*ctx, [] { ADD_FAILURE(); }); });
    EXPECT_FALSE(l.StopListening());
    t.join();
    cancel();
  }
}

}  // namespace
}  // namespace dravo::internal
