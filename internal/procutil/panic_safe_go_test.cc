/*
 * Exercises PanicSafeGo and IgnoreSIGPIPE with real threads, pipes and child processes. Most task
 * tests keep the returned jthread in an inner block: leaving the block joins the task, so the
 * locals that its lambdas write by reference outlive it and are complete when the expectations
 * read them. Standard error is captured before the task starts and read after the join. Cases that
 * end the process, or that need an untouched signal disposition, run in death-test children.
 */
#include "internal/procutil/panic_safe_go.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <stdexcept>

#include "internal/procutil/signals.h"
#include "internal/status/fault.h"

namespace dravo::procutil {
namespace {

using ::testing::HasSubstr;

TEST(PanicSafeGoTest, RecoversFaultInSameTaskAndPrintsStack) {
  // Each lambda records the thread it ran on; equal ids show that recovery happens on the thread
  // that threw, not on the one that launched it.
  std::promise<std::thread::id> failing_task;
  std::promise<std::thread::id> recovery_task;
  std::exception_ptr caught;
  testing::internal::CaptureStderr();
  {
    std::jthread task = PanicSafeGo(
        [&] {
          failing_task.set_value(std::this_thread::get_id());
          throw InternalFault("index out of range");
        },
        [&](std::exception_ptr panic) {
          caught = panic;
          recovery_task.set_value(std::this_thread::get_id());
        });
  }  // joins
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failing_task.get_future().get(), recovery_task.get_future().get());
  ASSERT_TRUE(caught);
  EXPECT_EQ(PanicMessage(caught), "index out of range");
  // Rethrowing proves that the handler received the exception with its type intact, not just its
  // text.
  EXPECT_THROW(std::rethrow_exception(caught), InternalFault);
  EXPECT_THAT(printed, HasSubstr("panic: index out of range\n"));
  // The fault's own stack, captured where it was thrown: more than the header line.
  EXPECT_GT(printed.size(), std::string("panic: index out of range\n\n").size());
}

// The two tasks may run at the same time, so each handler writes a string of its own, and the
// printed lines are looked up as substrings because their order is not fixed. The thrown int has
// no what(), which leads to the fixed text "unknown panic".
TEST(PanicSafeGoTest, HandsOverValuesThatAreNotFaults) {
  std::string runtime_message;
  std::string other_message;
  testing::internal::CaptureStderr();
  {
    std::jthread a = PanicSafeGo([] { throw std::runtime_error("closed pipe"); },
                                 [&](std::exception_ptr p) { runtime_message = PanicMessage(p); });
    std::jthread b = PanicSafeGo([] { throw 42; },
                                 [&](std::exception_ptr p) { other_message = PanicMessage(p); });
  }
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runtime_message, "closed pipe");
  EXPECT_EQ(other_message, "unknown panic");
  EXPECT_THAT(printed, HasSubstr("panic: closed pipe\n"));
  EXPECT_THAT(printed, HasSubstr("panic: unknown panic\n"));
}

TEST(PanicSafeGoTest, NormalEndCallsNoRecovery) {
  std::atomic<int> recoveries = 0;
  std::atomic<bool> ran = false;
  {
    std::jthread task = PanicSafeGo([&] { ran = true; }, [&](std::exception_ptr) { ++recoveries; });
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(recoveries, 0);
}

TEST(PanicSafeGoTest, TaskTakingStopTokenIsStoppedWhenThreadIsDropped) {
  std::atomic<bool> saw_stop = false;
  {
    std::jthread task = PanicSafeGo(
        [&](std::stop_token stop) {
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock<std::mutex> lock(mu);
          // The predicate never holds, so only a stop request can end this wait. The jthread
          // destructor makes that request before it joins; a wait without the token would leave
          // the join hanging.
          cv.wait(lock, stop, [] { return false; });
          saw_stop = stop.stop_requested();
        },
        nullptr);
  }
  EXPECT_TRUE(saw_stop);
}

TEST(PanicSafeGoTest, RecoveryThatRethrowsEndsTheProcess) {
  // The threadsafe style runs the binary anew for the child instead of continuing from a bare
  // fork, which matters in a program that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::jthread task = PanicSafeGo([] { throw InternalFault("log writer failed"); },
                                        [](std::exception_ptr p) { std::rethrow_exception(p); });
      },
      "panic: log writer failed");
}

TEST(IgnoreSIGPIPETest, WriteToClosedPipeFailsInsteadOfKilling) {
  IgnoreSIGPIPE();
  struct sigaction current = {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the only read end closed, the write below has no reader. That raises SIGPIPE, whose
  // default action would kill the test binary.
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

TEST(IgnoreSIGPIPETest, LauncherSetsItForTheProcess) {
  // A fresh process, so that the disposition is not already set by another test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child puts SIGPIPE back to its default first, because an ignored signal stays ignored
  // across exec and would let the check pass by itself. The verdict travels in the exit code: 0
  // when the launcher left the signal ignored, else 1.
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        std::jthread task = PanicSafeGo([] {}, nullptr);
        task.join();
        struct sigaction current = {};
        sigaction(SIGPIPE, nullptr, &current);
        std::_Exit(current.sa_handler == SIG_IGN ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dravo::procutil
