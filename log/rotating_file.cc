/*
 * Serves log writes and rotations from one owner thread, which alone uses the open descriptor from
 * its start until it is joined. Write and Rotate each leave a request under mu_, wake RunOwner
 * through cv_ and block for the answer: a count of completed writes for Write, a promise for
 * Rotate. RunOwner releases mu_ while it works on the file. A failed write or rotation throws out
 * of RunOwner, and the recovery function set up in NewRotatingFile then marks the owner as ended.
 */
#include "log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "internal/status/fault.h"

namespace dravo::log {
namespace {

using Clock = std::chrono::system_clock;

std::string ErrnoText(int err) { return std::strerror(err); }

// Writes all of `data` to `fd`; returns 0 or the errno of the failure.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write() may take fewer bytes than asked; the next pass goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Whether something other than a regular file is at `path`; false when nothing is.
bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  // stat() follows symbolic links, so a link to a device counts as special too.
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

std::string RotatedFileName(std::string_view filename, std::string_view timestamp,
                            uint64_t sequence_number) {
  char seq[24];
  std::snprintf(seq, sizeof seq, "%06llu", static_cast<unsigned long long>(sequence_number));
  std::string name(filename);
  name += '.';
  name += seq;
  name += '.';
  name += timestamp;
  return name;
}

std::string RotationTimestamp(Clock::time_point t) {
  auto since_epoch = t.time_since_epoch();
  // floor, unlike a truncating cast, keeps nanos non-negative before 1970: -0.5 s gives second -1
  // and 500000000 ns.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  std::time_t secs = static_cast<std::time_t>(seconds.count());
  struct tm local = {};
  localtime_r(&secs, &local);
  char text[80];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d_%02d_%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string stamp(text, static_cast<size_t>(n));
  if (nanos != 0) {
    std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(nanos));
    // nanos is not zero here, so trimming stops at a nonzero digit: 100 ns gives ".000000100",
    // then ".0000001".
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    stamp += fraction;
  }
  // Seconds east of UTC. The division drops the minutes: 19800 gives "+05", -12600 gives "-03".
  long offset = local.tm_gmtoff;
  if (offset == 0) {
    stamp += 'Z';
  } else {
    std::snprintf(text, sizeof text, "%c%02ld", offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 3600);
    stamp += text;
  }
  // Only the hours of the offset are shown; the minutes' place always reads 00.
  stamp += "_00";
  return stamp;
}

RotatingFile::RotatingFile(std::string filename, bool will_append, std::string strategy,
                           RotatingFileOptions options)
    : filename_(std::move(filename)),
      mode_(O_WRONLY | O_CREAT | O_CLOEXEC | (will_append ? O_APPEND : O_TRUNC)),
      strategy_(std::move(strategy)),
      now_(options.now ? std::move(options.now) : [] { return Clock::now(); }),
      redirect_fds_(std::move(options.redirect_fds)),
      on_failure_(std::move(options.on_failure)) {
  // Set in the body because last_log_time_ is declared, and so initialized, before now_. A first
  // rotation whose stamp is not later than this one gets sequence number 1.
  last_log_time_ = now_();
}

RotatingFile::~RotatingFile() {
  // No thread exists when Open failed in NewRotatingFile. Otherwise the join must come before the
  // close, since the owner may still be writing to file_.
  if (owner_.joinable()) {
    owner_.request_stop();
    owner_.join();
  }
  if (file_ >= 0) ::close(file_);
}

Status RotatingFile::Open() {
  // The log names users and holds their statements: for the server's user alone.
  int fd = ::open(filename_.c_str(), mode_, 0600);
  if (fd < 0) return NewError("open " + filename_ + ": " + ErrnoText(errno));
  for (int target : redirect_fds_) {
    if (::dup2(fd, target) < 0) {
      int err = errno;
      ::close(fd);
      return NewError("dup2: " + ErrnoText(err));
    }
  }
  // Set only once every redirection has worked, so after a failure file_ stays -1 and the
  // destructor does not close fd again.
  file_ = fd;
  return Status::OK();
}

Status RotatingFile::Write(std::string_view data) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return data_ == nullptr || owner_ended_; });
  if (owner_ended_) return NewError("log file owner has ended");
  // Points at this call's own parameter, which stays valid because Write does not return before
  // the owner has finished with it or ended.
  data_ = &data;
  uint64_t ticket = ++submitted_;
  cv_.notify_all();
  // Waits for its own ticket, not for an empty slot: with ticket 1 done, another writer may fill
  // data_ with ticket 2 before this thread wakes.
  cv_.wait(lock, [&] { return completed_ >= ticket || owner_ended_; });
  if (completed_ < ticket) return NewError("log file owner has ended");
  return Status::OK();
}

Result<std::string> RotatingFile::Rotate() {
  std::future<Result<std::string>> answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The owner empties this slot when it takes a request, so one rotation can wait while another
    // is being carried out.
    if (rotate_request_ != nullptr) return NewError("Log rotation already in progress");
    if (owner_ended_) return NewError("log file owner has ended");
    rotate_request_ = std::make_shared<std::promise<Result<std::string>>>();
    answer = rotate_request_->get_future();
  }
  cv_.notify_all();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The owner failed during this rotation; its recovery function reports why.
    return NewError("log file owner has ended");
  }
}

void RotatingFile::RunOwner(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // On a stop request the wait returns the predicate's value, so work already handed over is
    // still served before the thread ends.
    if (!cv_.wait(lock, stop, [&] { return data_ != nullptr || rotate_request_ != nullptr; })) {
      return;  // stopped with nothing to serve
    }
    if (data_ != nullptr) {
      std::string_view data = *data_;
      // Unlocked so that a rotation can be queued during a slow write. data_ stays set meanwhile,
      // which keeps other writers out of the slot.
      lock.unlock();
      if (int err = WriteAll(file_, data); err != 0) {
        throw InternalFault("Failed writing log: " + ErrnoText(err));
      }
      lock.lock();
      data_ = nullptr;
      ++completed_;
      cv_.notify_all();
      continue;
    }
    // The local pointer becomes the only holder of the promise: if RotateNow throws, unwinding
    // destroys it and Rotate's get() ends with future_error.
    auto request = std::move(rotate_request_);
    rotate_request_ = nullptr;
    lock.unlock();
    request->set_value(RotateNow());
    lock.lock();
  }
}

std::string RotatingFile::RotateNow() {
  int closed = ::close(file_);
  int close_err = errno;
  // Cleared before the throw so that the destructor does not close the same number again.
  file_ = -1;
  if (closed != 0) throw InternalFault("Log rotation failed: " + ErrnoText(close_err));

  std::string archive;
  // Renaming would move a device, FIFO or socket at the path away from every other
  // program that uses it (`/dev/null` above all); such a path is reopened instead.
  if (strategy_ == "rename" && !IsSpecialFile(filename_)) {
    Clock::time_point now = now_();
    std::string stamp = RotationTimestamp(now);
    // Stamps compare as text: one not later than the last recorded one (same second,
    // clock set back) takes the next sequence number instead, which is never reset.
    if (stamp > RotationTimestamp(last_log_time_)) {
      last_log_time_ = now;
    } else {
      ++log_seq_number_;
    }
    archive = RotatedFileName(filename_, stamp, log_seq_number_);
    // The redirected descriptors still refer to the renamed file, so output sent through them
    // lands in the archive until Open points them at the new one.
    if (::rename(filename_.c_str(), archive.c_str()) != 0) {
      throw InternalFault("Log rotation failed: rename " + filename_ + " " + archive + ": " +
                          ErrnoText(errno));
    }
    last_log_ = archive;
  }
  if (Status opened = Open(); !opened.ok()) {
    throw InternalFault("Log rotation failed: " + opened.ToString());
  }
  return archive;
}

Result<std::shared_ptr<RotatingFile>> NewRotatingFile(std::string filename, bool will_append,
                                                      std::string_view strategy,
                                                      RotatingFileOptions options) {
  if (strategy != "rename" && strategy != "reopen") {
    return NewError("Unsupported log rotation strategy '" + std::string(strategy) + "'");
  }
  std::shared_ptr<RotatingFile> file(new RotatingFile(std::move(filename), will_append,
                                                      std::string(strategy), std::move(options)));
  DRAVO_RETURN_IF_ERROR(file->Open());
  // A raw pointer, because a shared_ptr held by the thread would keep the object alive and its
  // destructor, which stops the thread, from running.
  RotatingFile* owner = file.get();
  file->owner_ =
      procutil::PanicSafeGo([owner](std::stop_token stop) { owner->RunOwner(std::move(stop)); },
                            [owner](std::exception_ptr panic) {
                              {
                                // Set under the lock so that a caller between checking its
                                // condition and going to sleep cannot miss the wakeup. The lock is
                                // released before on_failure_ runs.
                                std::lock_guard<std::mutex> lock(owner->mu_);
                                owner->owner_ended_ = true;
                              }
                              owner->cv_.notify_all();
                              if (owner->on_failure_) owner->on_failure_(panic);
                            });
  return file;
}

}  // namespace dravo::log
