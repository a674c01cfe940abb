// The one in-memory buffer behind every logger of a process, and the flusher task
// that moves its lines to the output. Writers format and append under a short lock;
// only the flusher writes to the output, with no lock held. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "internal/procutil/panic_safe_go.h"
#include "internal/status/status.h"
#include "log/writer.h"

namespace dravo::log {

class WriteBuffer {
 public:
  // `on_failure` is the flusher's recovery function, called in the flusher task with
  // the output's failure after the flusher has stopped for good.
  WriteBuffer(std::shared_ptr<Writer> writer, BufferOptions options,
              procutil::PanicRecovery on_failure);
  // Stops the flusher after a last flush. The process-wide buffer is never destroyed.
  ~WriteBuffer();
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;

  // Appends "<time> <composed>\n". Before that, asks for a flush when the buffered
  // bytes plus composed.size() pass the threshold, and waits for it when they pass the
  // limit and `may_wait` is set. Never waits once the output has failed.
  void WriteMessage(std::string_view composed, bool may_wait = true);
  // Requests a flush and returns once everything buffered before the call is written.
  // Returns at once when the output has failed (nothing is flushed any more).
  void Flush();
  // The line WriteMessage would append, without appending it.
  std::string FormatLine(std::string_view composed) const;

  // Replaces the output (no flush); returns the previous one.
  std::shared_ptr<Writer> SetWriter(std::shared_ptr<Writer> writer);
  void SetFormat(std::string layout);

  // One round of the flusher: waits for the timer or a request (or a stop), flushes,
  // completes the request. Returns false once `stop` was requested. Throws
  // InternalFault with the output's error text when the output fails.
  bool FlushStep(std::stop_token stop = {});
  // True iff a flush request is waiting to be taken by the flusher.
  bool HasPendingFlushRequest() const;
  // Bytes buffered and not yet handed to the output.
  size_t Buffered() const;

 private:
  void RequestFlush(bool wait);
  void FlushNow();
  void RunFlusher(std::stop_token stop);

  std::function<std::chrono::system_clock::time_point()> now_;
  std::shared_ptr<FlushTimer> timer_;

  mutable std::mutex buf_mu_;  // guards buf_, tmp_ hand-over and format_
  std::string tmp_;            // reused for the bytes being written
  std::string buf_;            // lines not yet written
  std::string format_;

  std::mutex writer_mu_;  // guards writer_; never held together with buf_mu_
  std::shared_ptr<Writer> writer_;

  // The flush queue of one place: pending_ is the request, its promise the reply.
  mutable std::mutex flush_mu_;
  std::condition_variable flush_cv_;  // a request arrived, or the flusher must stop
  std::condition_variable slot_cv_;   // the place became free
  std::shared_ptr<std::promise<void>> pending_;

  std::atomic<bool> failed_ = false;
  procutil::PanicRecovery on_failure_;
  std::jthread flusher_;  // last: stopped and joined before the rest is destroyed
};

}  // namespace dravo::log
