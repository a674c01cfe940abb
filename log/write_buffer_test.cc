/*
 * The buffer runs here on a fixed clock, an in-memory writer and a timer fired by hand, so no
 * result depends on real time passing. The threshold tests leave the flusher unstarted, which
 * keeps a request visible in its slot and lets the test thread play the flusher through FlushStep.
 * The others start the real task and synchronise through Fire, WaitForWrites, Flush or a promise
 * instead of sleeping.
 */
#include "log/write_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "log/test_util.h"

namespace dravo::log {
namespace {

using testing::FixedTime;
using testing::ManualFlushTimer;
using testing::MemoryWriter;
using testing::ScopedTZ;

// Every line carries "<28-character time> " before and a line ending after the text.
constexpr size_t kLineOverhead = 30;

// writer and timer must stay declared before buffer, whose initialiser reads them. A non-empty
// fail_with makes each write fail with that text.
struct BufferFixture {
  explicit BufferFixture(bool start_flusher, std::string fail_with = "",
                         procutil::PanicRecovery on_failure = nullptr)
      : writer(std::make_shared<MemoryWriter>(std::move(fail_with))),
        timer(std::make_shared<ManualFlushTimer>()),
        buffer(writer, BufferOptions{FixedTime, timer, start_flusher}, std::move(on_failure)) {}

  std::shared_ptr<MemoryWriter> writer;
  std::shared_ptr<ManualFlushTimer> timer;
  WriteBuffer buffer;
};

TEST(FormatLogTimeTest, FollowsTZ) {
  struct Case {
    const char* tz;
    std::string want;
  };
  // One instant is shown in zones on both sides of UTC, some with offsets that are not whole
  // hours. POSIX notation counts west as positive, so XYZ-3:15 lies ahead of UTC: 10:20 plus 3:15
  // is 13:35.
  const Case cases[] = {
      {"UTC", "2024-01-15T10:20:30.123+0000"},
      {"Asia/Kolkata", "2024-01-15T15:50:30.123+0530"},
      {"America/New_York", "2024-01-15T05:20:30.123-0500"},
      {"America/St_Johns", "2024-01-15T06:50:30.123-0330"},
      {"XYZ-3:15", "2024-01-15T13:35:30.123+0315"},  // POSIX form, no tz database needed
  };
  for (const Case& c : cases) {
    ScopedTZ tz(c.tz);
    EXPECT_EQ(FormatLogTime(kDefaultDateFormat, FixedTime()), c.want) << c.tz;
  }
}

TEST(FormatLogTimeTest, CutsMillisecondsAndKeepsLiteralPercent) {
  ScopedTZ tz("UTC");
  // 999999 microseconds are 999.999 ms; rounding would carry into the next second, cutting gives
  // .999.
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1705314030)) +
           std::chrono::microseconds(999999);
  EXPECT_EQ(FormatLogTime(kDefaultDateFormat, t), "2024-01-15T10:20:30.999+0000");
  EXPECT_EQ(FormatLogTime("%H:%M %%L", t), "10:20 %L");
}

TEST(WriteBufferTest, LineIsTimeBlankTextNewLine) {
  ScopedTZ tz("UTC");
  BufferFixture f(/*start_flusher=*/false);
  f.buffer.WriteMessage("I CONTROL    hello");
  EXPECT_EQ(f.buffer.FormatLine("x"), "2024-01-15T10:20:30.123+0000 x\n");
  // The text has 18 characters, so 48 bytes are buffered. The FormatLine call above must have
  // added nothing.
  EXPECT_EQ(f.buffer.Buffered(), std::string("I CONTROL    hello").size() + kLineOverhead);
}

TEST(WriteBufferTest, ThresholdCountsOnlyTheNewText) {
  ScopedTZ tz("UTC");
  {
    BufferFixture f(false);
    f.buffer.WriteMessage(std::string(kBufferSizeFlushThreshold, 'a'));  // exactly 4096
    EXPECT_FALSE(f.buffer.HasPendingFlushRequest());
  }
  {
    BufferFixture f(false);
    // This must return without waiting, since no flusher exists to serve the request; a wait would
    // hang the test.
    f.buffer.WriteMessage(std::string(kBufferSizeFlushThreshold + 1, 'a'));  // 4097: no wait
    EXPECT_TRUE(f.buffer.HasPendingFlushRequest());
    EXPECT_EQ(f.buffer.Buffered(), kBufferSizeFlushThreshold + 1 + kLineOverhead);
  }
}

TEST(WriteBufferTest, ReachingTheLimitRequestsWithoutWaiting) {
  ScopedTZ tz("UTC");
  BufferFixture f(false);
  f.buffer.WriteMessage(std::string(4000, 'a'));
  // The slot has to be empty at this point, or the check after the second write would prove
  // nothing.
  ASSERT_FALSE(f.buffer.HasPendingFlushRequest());
  size_t buffered = f.buffer.Buffered();
  // The first line takes 4000 + 30 = 4030 bytes, which leaves 4162 for this text. The limit itself
  // still counts as within bounds.
  f.buffer.WriteMessage(std::string(kBufferSizeLimit - buffered, 'b'));  // sum exactly 8192
  EXPECT_TRUE(f.buffer.HasPendingFlushRequest());
  EXPECT_EQ(f.writer->writes(), 0);
}

TEST(WriteBufferTest, PassingTheLimitWaitsForTheFlushBeforeAppending) {
  ScopedTZ tz("UTC");
  BufferFixture f(false);
  f.buffer.WriteMessage(std::string(4000, 'a'));
  size_t first_line = f.buffer.Buffered();
  // One byte more than the limit allows: 4030 + 4163 = 8193.
  std::string second(kBufferSizeLimit - first_line + 1, 'b');  // sum 8193
  std::promise<size_t> written_when_returned;
  std::thread writer([&] {
    f.buffer.WriteMessage(second);
    // The output size is read right after WriteMessage returns, so it shows what had been written
    // by then.
    written_when_returned.set_value(f.writer->data().size());
  });
  // Acting as the flusher: returns once the writer's request came and was served.
  f.buffer.FlushStep();
  writer.join();
  // The 4030 bytes of the first line were out before the writer was released, and the second line
  // was appended after that flush.
  EXPECT_EQ(written_when_returned.get_future().get(), first_line);
  EXPECT_EQ(f.writer->data().find('b'), std::string::npos);
  EXPECT_EQ(f.buffer.Buffered(), second.size() + kLineOverhead);
}

TEST(WriteBufferTest, TimerFlushesWithoutRequestAndRestartsAfterEachFlush) {
  BufferFixture f(/*start_flusher=*/true);
  f.buffer.WriteMessage("I CONTROL    quiet line");
  // The short line stays below the threshold, so the timer alone can bring it out.
  EXPECT_FALSE(f.buffer.HasPendingFlushRequest());
  // Fire blocks until the flusher has entered its wait, so it does not matter how soon the task
  // starts.
  f.timer->Fire();
  f.writer->WaitForWrites(1);
  EXPECT_THAT(f.writer->data(), ::testing::EndsWith(" I CONTROL    quiet line\n"));
  // A fresh timer of the full interval is started for the next wait.
  std::vector<std::chrono::milliseconds> intervals = f.timer->WaitForWaits(2);
  EXPECT_EQ(intervals[0], std::chrono::milliseconds(400));
  EXPECT_EQ(intervals[1], std::chrono::milliseconds(400));
}

TEST(WriteBufferTest, FlushReturnsAfterEverythingBufferedIsWritten) {
  BufferFixture f(true);
  for (int i = 0; i < 3; ++i) f.buffer.WriteMessage("I CONTROL    line " + std::to_string(i));
  // The timer is not fired in this test; the request made by Flush has to wake the flusher.
  f.buffer.Flush();
  std::string out = f.writer->data();
  EXPECT_NE(out.find("line 0\n"), std::string::npos);
  EXPECT_THAT(out, ::testing::EndsWith("line 2\n"));
  EXPECT_EQ(f.buffer.Buffered(), 0u);
}

TEST(WriteBufferTest, AfterOutputFailureNobodyWaits) {
  std::promise<std::string> failure;
  BufferFixture f(true, "no space left on device", [&](std::exception_ptr panic) {
    failure.set_value(procutil::PanicMessage(panic));
  });
  ::testing::internal::CaptureStderr();
  f.buffer.WriteMessage("I CONTROL    lost");
  f.buffer.Flush();  // the flush fails; the caller is let go all the same
  // get() blocks until the recovery function has run. failed_ is set before the exception is
  // thrown, so the writes below are sure to see it.
  EXPECT_EQ(failure.get_future().get(), "no space left on device");
  ::testing::internal::GetCapturedStderr();
  // No flusher remains: writes past the limit and Flush must not block.
  f.buffer.WriteMessage(std::string(kBufferSizeLimit + 1, 'x'));
  // The request left by the previous write still fills the slot, as nobody takes it; a waiting
  // request would block here.
  f.buffer.WriteMessage(std::string(kBufferSizeLimit + 1, 'y'));
  f.buffer.Flush();
  // The failed flush had already emptied the buffer, so it holds the two long lines: 2 * (8193 +
  // 30) = 16446, above 16384.
  EXPECT_GT(f.buffer.Buffered(), 2 * kBufferSizeLimit);
}

}  // namespace
}  // namespace dravo::log
