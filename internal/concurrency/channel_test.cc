/*
 * Checks Channel<T> from a single thread for order, capacity and refusals, and with helper threads
 * for blocking and waking. A blocking test starts its helper, waits with AwaitTrue until the
 * channel's own count shows it blocked, and only then does what should wake it; otherwise that
 * action could come first and nothing would have blocked. Results written by a helper are read
 * after its join, which makes the access free of a data race.
 */
#include "internal/concurrency/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "internal/concurrency/test_util.h"

namespace dravo {
namespace {

using concurrency_testing::AwaitTrue;
using namespace std::chrono_literals;

const Context& Bg() { return *Context::Background(); }

TEST(ChannelTest, KeepsOrderAndCapacity) {
  Channel<int> ch(3);
  EXPECT_EQ(ch.capacity(), 3u);
  EXPECT_TRUE(ch.Send(Bg(), 1).ok());
  EXPECT_TRUE(ch.TrySend(2));
  int three = 3;
  // Passing a named int takes the copying overload, while the literals take the moving one.
  EXPECT_TRUE(ch.TrySend(three));
  EXPECT_FALSE(ch.TrySend(4));
  EXPECT_EQ(ch.size(), 3u);
  EXPECT_EQ(*ch.Receive(Bg()), 1);
  EXPECT_EQ(ch.TryReceive(), 2);
  EXPECT_EQ(*ch.Receive(Bg()), 3);
  // Starts as true so that the false seen afterwards must have been written by TryReceive.
  bool closed = true;
  EXPECT_EQ(ch.TryReceive(&closed), std::nullopt);
  EXPECT_FALSE(closed);
}

// A move-only type makes a wrong move visible: had the full channel taken the value, second would
// be null.
TEST(ChannelTest, TrySendLeavesARefusedValueAlone) {
  Channel<std::unique_ptr<int>> ch(1);
  EXPECT_TRUE(ch.TrySend(std::make_unique<int>(1)));
  auto second = std::make_unique<int>(2);
  EXPECT_FALSE(ch.TrySend(std::move(second)));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, 2);
  Result<std::unique_ptr<int>> got = ch.Receive(Bg());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(**got, 1);
}

TEST(ChannelTest, SendWakesABlockedReceiver) {
  Channel<int> ch(1);
  // Starts as an error, so a success seen after the join can only come from the receiver.
  Result<int> got = NewError("not yet");
  std::thread receiver([&] { got = ch.Receive(Bg()); });
  AwaitTrue([&] { return ch.waiting_receivers() == 1; });
  ASSERT_TRUE(ch.Send(Bg(), 7).ok());
  receiver.join();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 7);
}

TEST(ChannelTest, CloseWakesReceiversAfterTheQueueIsDrained) {
  Channel<int> ch(2);
  Result<int> got = 0;
  std::thread receiver([&] { got = ch.Receive(Bg()); });
  AwaitTrue([&] { return ch.waiting_receivers() == 1; });
  ch.Close();
  receiver.join();
  EXPECT_TRUE(got.status().Is(ChannelClosed()));

  Channel<int> queued(2);
  ASSERT_TRUE(queued.Send(Bg(), 1).ok());
  queued.Close();
  // Closing twice must neither fail nor drop the value still queued, which is received below.
  queued.Close();
  EXPECT_TRUE(queued.Send(Bg(), 2).Is(ChannelClosed()));
  EXPECT_FALSE(queued.TrySend(2));
  EXPECT_EQ(*queued.Receive(Bg()), 1);
  EXPECT_TRUE(queued.Receive(Bg()).status().Is(ChannelClosed()));
  bool closed = false;
  EXPECT_EQ(queued.TryReceive(&closed), std::nullopt);
  EXPECT_TRUE(closed);
}

TEST(ChannelTest, CancelWakesABlockedReceiver) {
  Channel<int> ch(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  Result<int> got = 0;
  // Copies ctx under a new name, because lambdas can't capture a structured binding before C++20.
  std::thread receiver([&, c = ctx] { got = ch.Receive(*c); });
  AwaitTrue([&] { return ch.waiting_receivers() == 1; });
  cancel();
  receiver.join();
  EXPECT_TRUE(got.status().Is(ContextCanceled()));
  // The count must drop on the failure path too; in a rendezvous channel a stale one would look
  // like room for a value.
  EXPECT_EQ(ch.waiting_receivers(), 0u);
}

TEST(ChannelTest, DeadlinesEndABlockedReceive) {
  Channel<int> ch(1);
  EXPECT_TRUE(ch.Receive(Bg(), DeadlineAfter(5ms)).status().Is(ContextDeadlineExceeded()));
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  EXPECT_TRUE(ch.Receive(*ctx).status().Is(ContextDeadlineExceeded()));
}

// The single slot is kept full throughout: once 1 is received the blocked 2 takes its place, so
// the sends of 3, 4 and 5 block in turn and end by cancel, deadline and close.
TEST(ChannelTest, BlockedSenderWakesOnReceiveCloseCancelAndDeadline) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(Bg(), 1).ok());

  Status sent = NewError("not yet");
  std::thread sender([&] { sent = ch.Send(Bg(), 2); });
  AwaitTrue([&] { return ch.waiting_senders() == 1; });
  EXPECT_EQ(*ch.Receive(Bg()), 1);
  sender.join();
  EXPECT_TRUE(sent.ok());

  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceled([&, c = ctx] { sent = ch.Send(*c, 3); });
  AwaitTrue([&] { return ch.waiting_senders() == 1; });
  cancel();
  canceled.join();
  EXPECT_TRUE(sent.Is(ContextCanceled()));

  EXPECT_TRUE(ch.Send(Bg(), 4, DeadlineAfter(5ms)).Is(ContextDeadlineExceeded()));

  std::thread closed([&] { sent = ch.Send(Bg(), 5); });
  AwaitTrue([&] { return ch.waiting_senders() == 1; });
  ch.Close();
  closed.join();
  EXPECT_TRUE(sent.Is(ChannelClosed()));
  EXPECT_EQ(*ch.Receive(Bg()), 2);  // only the value that got in
  EXPECT_TRUE(ch.Receive(Bg()).status().Is(ChannelClosed()));
}

// With one value queued and one slot free, both calls could finish at once. They fail because the
// context is checked before the wait, and the size stays 1.
TEST(ChannelTest, EndedContextFailsEvenWhenTheChannelIsReady) {
  Channel<int> ch(2);
  ASSERT_TRUE(ch.Send(Bg(), 1).ok());
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(ch.Receive(*ctx).status().Is(ContextCanceled()));
  EXPECT_TRUE(ch.Send(*ctx, 2).Is(ContextCanceled()));
  EXPECT_EQ(ch.size(), 1u);
}

TEST(ChannelTest, RendezvousHandsValuesOnlyToWaitingReceivers) {
  Channel<int> ch(0);
  EXPECT_FALSE(ch.TrySend(1));
  EXPECT_TRUE(ch.Send(Bg(), 1, DeadlineAfter(5ms)).Is(ContextDeadlineExceeded()));

  Result<int> got = 0;
  std::thread receiver([&] { got = ch.Receive(Bg()); });
  AwaitTrue([&] { return ch.waiting_receivers() == 1; });
  EXPECT_TRUE(ch.TrySend(2));
  // Refused whether or not the receiver has woken: before, one waiting receiver faces one queued
  // value; after, both counts are 0. Room needs more receivers than values.
  EXPECT_FALSE(ch.TrySend(3));  // the one receiver already has a value coming
  receiver.join();
  EXPECT_EQ(*got, 2);

  Status sent = NewError("not yet");
  std::thread sender([&] { sent = ch.Send(Bg(), 4); });
  AwaitTrue([&] { return ch.waiting_senders() == 1; });
  // Receive signals not_full_ before it waits, which is what lets the blocked sender hand over its
  // value.
  EXPECT_EQ(*ch.Receive(Bg()), 4);
  sender.join();
  EXPECT_TRUE(sent.ok());
}

TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
  Channel<int> ch(4);
  constexpr int kProducers = 4, kConsumers = 3, kPerProducer = 2000;
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&] {
      for (;;) {
        Result<int> v = ch.Receive(Bg());
        if (!v.ok()) {
          EXPECT_TRUE(v.status().Is(ChannelClosed()));
          return;
        }
        sum += *v;
        ++count;
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 1; i <= kPerProducer; ++i) ASSERT_TRUE(ch.Send(Bg(), i).ok());
    });
  }
  // The order matters: closing before the producers are done would make their sends fail, and
  // joining the consumers before closing would wait forever, since they leave only on
  // ChannelClosed().
  for (std::thread& t : producers) t.join();
  ch.Close();
  for (std::thread& t : consumers) t.join();
  EXPECT_EQ(count, kProducers * kPerProducer);
  // Each producer sends 1 to 2000, which adds up to 2,001,000, so four give 8,004,000. The count
  // alone would miss a value lost while another arrived twice.
  EXPECT_EQ(sum, long{kProducers} * kPerProducer * (kPerProducer + 1) / 2);
}

}  // namespace
}  // namespace dravo
