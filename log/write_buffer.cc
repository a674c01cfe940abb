/*
 * Callers append formatted lines to buf_, and one flusher round at a time copies them to tmp_ and
 * hands them to the output. The two sides meet in pending_, a single slot for a promise:
 * RequestFlush fills it, FlushStep empties it, writes, and then fulfils the promise, which
 * releases a waiting caller. Separate mutexes guard the buffer, the writer and the slot, so
 * appending can go on during a slow write. A failed write sets failed_ and leaves the flusher by
 * an exception.
 */
#include "log/write_buffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "internal/status/fault.h"

namespace dravo::log {
namespace {

using Clock = std::chrono::system_clock;

class RealFlushTimer final : public FlushTimer {
 public:
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            std::chrono::milliseconds interval, const std::function<bool()>& ready) override {
    // The deadline is on the steady clock, so setting the system time neither shortens nor
    // stretches the interval. The predicate form goes back to sleep after a spurious wakeup.
    cv.wait_until(lock, std::chrono::steady_clock::now() + interval, ready);
  }
};

}  // namespace

std::string FormatLogTime(std::string_view layout, Clock::time_point t) {
  auto since_epoch = t.time_since_epoch();
  // Rounding down, not toward zero, keeps the remainder between 0 and 999 ms for times before 1970
  // too: -1 ms becomes second -1 plus 999 ms.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds);
  std::time_t secs = static_cast<std::time_t>(seconds.count());
  struct tm local = {};
  localtime_r(&secs, &local);

  // Expand %L ourselves; strftime does the rest (its %z reads the zone offset of `local`).
  std::string expanded;
  expanded.reserve(layout.size() + 4);
  for (size_t i = 0; i < layout.size(); ++i) {
    // Specifiers are consumed in pairs, so in %%L both percent signs go to strftime together and
    // the L stays literal.
    if (layout[i] == '%' && i + 1 < layout.size()) {
      if (layout[i + 1] == 'L') {
        char ms[4];
        std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(millis.count()));
        expanded += ms;
      } else {
        expanded += layout[i];
        expanded += layout[i + 1];
      }
      ++i;
      continue;
    }
    expanded += layout[i];
  }
  if (expanded.empty()) return expanded;
  std::string out(64, '\0');
  // strftime returns 0 both when the buffer is too small and when the result is empty. The buffer
  // therefore doubles from 64, and once it is larger than 4096 a 0 is taken as an empty result.
  for (;;) {
    size_t n = std::strftime(out.data(), out.size(), expanded.c_str(), &local);
    if (n > 0 || out.size() > 4096) {
      out.resize(n);
      return out;
    }
    out.resize(out.size() * 2);
  }
}

Status FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewError(std::string("write: ") + std::strerror(errno));
    }
    // write may accept part of the data: if 10 of 30 bytes go out, the loop continues with the
    // other 20.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::OK();
}

WriteBuffer::WriteBuffer(std::shared_ptr<Writer> writer, BufferOptions options,
                         procutil::PanicRecovery on_failure)
    : now_(options.now ? std::move(options.now) : [] { return Clock::now(); }),
      timer_(options.timer ? std::move(options.timer) : std::make_shared<RealFlushTimer>()),
      format_(kDefaultDateFormat),
      writer_(std::move(writer)),
      on_failure_(std::move(on_failure)) {
  if (options.start_flusher) {
    flusher_ = procutil::PanicSafeGo([this](std::stop_token stop) { RunFlusher(std::move(stop)); },
                                     [this](std::exception_ptr panic) {
                                       if (on_failure_) on_failure_(panic);
                                     });
  }
}

WriteBuffer::~WriteBuffer() {
  // Without a started flusher there is nothing to join, and lines still buffered are not written
  // here.
  if (flusher_.joinable()) {
    flusher_.request_stop();
    flusher_.join();
  }
}

void WriteBuffer::WriteMessage(std::string_view composed, bool may_wait) {
  size_t buffered;
  {
    std::lock_guard<std::mutex> lock(buf_mu_);
    buffered = buf_.size();
  }
  // The test counts the new text without its prefix and line ending; the lock is let
  // go in between, so concurrent writers may pass the limit somewhat.
  size_t sum = buffered + composed.size();
  // With 4030 bytes buffered, a text of 4162 gives 8192 and does not wait, while 4163 gives 8193
  // and may.
  if (sum > kBufferSizeLimit) {
    RequestFlush(may_wait && !failed_.load());
  } else if (sum > kBufferSizeFlushThreshold) {
    RequestFlush(false);
  }
  // The time is taken under the same lock as the append, so timestamps are read in the order of
  // the lines and format_ cannot change midway.
  std::lock_guard<std::mutex> lock(buf_mu_);
  buf_ += FormatLogTime(format_, now_());
  buf_ += ' ';
  buf_ += composed;
  buf_ += kNewLine;
}

std::string WriteBuffer::FormatLine(std::string_view composed) const {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(buf_mu_);
    line = FormatLogTime(format_, now_());
  }
  line += ' ';
  line += composed;
  line += kNewLine;
  return line;
}

void WriteBuffer::Flush() {
  if (failed_.load()) return;
  RequestFlush(true);
}

void WriteBuffer::RequestFlush(bool wait) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    std::unique_lock<std::mutex> lock(flush_mu_);
    if (wait) {
      slot_cv_.wait(lock, [this] { return pending_ == nullptr; });
    } else if (pending_ != nullptr) {
      return;  // the pending request will carry our line out too
    }
    // The caller gives up its own reference to the promise here. If the write throws, FlushStep
    // drops the last one, the future becomes ready as a broken promise, and wait(), unlike get(),
    // returns without throwing.
    pending_ = std::move(done);
  }
  flush_cv_.notify_all();
  if (wait) finished.wait();
}

bool WriteBuffer::FlushStep(std::stop_token stop) {
  std::shared_ptr<std::promise<void>> request;
  {
    std::unique_lock<std::mutex> lock(flush_mu_);
    timer_->Wait(lock, flush_cv_, kFlushInterval,
                 [&] { return pending_ != nullptr || stop.stop_requested(); });
    // The request is taken before FlushNow copies the buffer, so lines appended before the request
    // are in this round. One that arrives during the write is left for the next round.
    request = std::move(pending_);
    pending_ = nullptr;
  }
  slot_cv_.notify_all();
  FlushNow();
  if (request) request->set_value();
  return !stop.stop_requested();
}

void WriteBuffer::RunFlusher(std::stop_token stop) {
  std::stop_callback wake(stop, [this] {
    // Holding flush_mu_ keeps this notification from falling between the flusher's check of its
    // condition and its going to sleep, where it would be lost.
    std::lock_guard<std::mutex> lock(flush_mu_);
    flush_cv_.notify_all();
  });
  while (FlushStep(stop)) {
  }
}

// tmp_ is read after buf_mu_ is released, so two rounds must not overlap. Call FlushStep directly
// just when the flusher task was not started.
void WriteBuffer::FlushNow() {
  {
    std::lock_guard<std::mutex> lock(buf_mu_);
    if (buf_.empty()) return;
    tmp_.assign(buf_);  // keeps tmp_'s storage when it is large enough
    buf_.clear();       // keeps buf_'s storage
  }
  std::shared_ptr<Writer> writer;
  {
    std::lock_guard<std::mutex> lock(writer_mu_);
    // The local reference keeps the writer alive if SetWriter replaces it meanwhile; a write
    // already under way still goes to the old output.
    writer = writer_;
  }
  Status written = writer->Write(tmp_);
  if (!written.ok()) {
    // No flusher remains after this: from now on nobody may wait for one.
    failed_.store(true);
    throw InternalFault(written.ToString());
  }
}

bool WriteBuffer::HasPendingFlushRequest() const {
  std::lock_guard<std::mutex> lock(flush_mu_);
  return pending_ != nullptr;
}

size_t WriteBuffer::Buffered() const {
  std::lock_guard<std::mutex> lock(buf_mu_);
  return buf_.size();
}

std::shared_ptr<Writer> WriteBuffer::SetWriter(std::shared_ptr<Writer> writer) {
  std::lock_guard<std::mutex> lock(writer_mu_);
  std::swap(writer_, writer);
  return writer;
}

void WriteBuffer::SetFormat(std::string layout) {
  std::lock_guard<std::mutex> lock(buf_mu_);
  format_ = std::move(layout);
}

}  // namespace dravo::log
