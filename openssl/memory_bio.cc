/*
 * Two byte queues that OpenSSL sees as native BIOs and that connection code fills or empties
 * through a netconn::Conn. Incoming bytes enter storage_ in ReadFromOnce and leave from the front
 * through ReadCallback; outgoing bytes enter buf_ through WriteCallback and leave through WriteTo,
 * Flush or FlushIfIdle. The data lock is dropped around the socket call, so the code after it must
 * reconcile with what the callbacks changed meanwhile. A BIO holds only a bare pointer to its
 * buffer, so Disconnect must come before the buffer goes away. AnyBio goes the other way and gives
 * a native BIO the reader and writer interface.
 */
#include "openssl/memory_bio.h"

#include <cstring>
#include <exception>

#include "internal/procutil/panic_safe_go.h"
#include "openssl/init.h"

namespace dravo::openssl {

namespace {

// BIO_new runs this before Bind stores the buffer, so the pointer starts null and the callbacks
// can test for it. BIO_read and BIO_write refuse a BIO whose init flag is unset.
int CreateCallback(BIO* bio) {
  BIO_set_init(bio, 1);
  BIO_set_shutdown(bio, 1);
  BIO_clear_flags(bio, ~0);
  BIO_set_data(bio, nullptr);
  return 1;
}

// The buffer object behind the BIO belongs to the connection, which unbinds it first.
int DestroyCallback(BIO*) { return 1; }

BIO_METHOD* ReadMethod() {
  // Built once, under the thread-safe initialisation of local statics, and never freed, because
  // BIOs keep pointing at their method table.
  static BIO_METHOD* m = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dravo read buffer");
    BIO_meth_set_read(m, ReadBio::ReadCallback);
    BIO_meth_set_ctrl(m, ReadBio::CtrlCallback);
    BIO_meth_set_create(m, CreateCallback);
    BIO_meth_set_destroy(m, DestroyCallback);
    return m;
  }();
  return m;
}

BIO_METHOD* WriteMethod() {
  static BIO_METHOD* m = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dravo write buffer");
    BIO_meth_set_write(m, WriteBio::WriteCallback);
    BIO_meth_set_puts(m, WriteBio::PutsCallback);
    BIO_meth_set_ctrl(m, WriteBio::CtrlCallback);
    BIO_meth_set_create(m, CreateCallback);
    BIO_meth_set_destroy(m, DestroyCallback);
    return m;
  }();
  return m;
}

// Must run inside a catch block, where current_exception() is set. A C++ exception may not unwind
// through OpenSSL's C frames, so the callbacks stop it here.
void LogCallbackFailure(const char* entry) {
  Logger()->Fatalf(log::kAlways, "openssl: {} panic'd: {}", entry,
                   procutil::PanicMessage(std::current_exception()));
}

template <typename Buffer>
BIO* Bind(BIO_METHOD* method, Buffer* self) {
  Init();
  BIO* bio = BIO_new(method);
  if (bio != nullptr) BIO_set_data(bio, self);
  return bio;
}

template <typename Buffer>
void Unbind(BIO* bio, Buffer* self) {
  // A BIO that now carries another buffer is left alone.
  if (bio != nullptr && BIO_get_data(bio) == self) BIO_set_data(bio, nullptr);
}

}  // namespace

BIO* ReadBio::MakeCBIO() { return Bind(ReadMethod(), this); }
void ReadBio::Disconnect(BIO* bio) { Unbind(bio, this); }

size_t ReadBio::Pending() {
  std::lock_guard lock(data_mtx_);
  return len_;
}

size_t ReadBio::Capacity() {
  std::lock_guard lock(data_mtx_);
  return storage_.size();
}

// Takes effect only once the buffer is drained: ReadCallback looks at eof_ when len_ is 0, so
// bytes received before the end are still delivered.
void ReadBio::MarkEOF() {
  std::lock_guard lock(data_mtx_);
  eof_ = true;
}

netconn::IoResult ReadBio::ReadFromOnce(netconn::Conn& reader) {
  std::lock_guard op(op_mtx_);
  uint8_t* dest;
  size_t room;
  size_t remembered;
  {
    std::lock_guard lock(data_mtx_);
    // With 10 bytes buffered in 16384, only 16374 are free, so a block of 16394 replaces it and
    // the read is offered exactly 16384.
    if (storage_.size() - len_ < SSLRecordSize) {
      std::vector<uint8_t> fresh(len_ + SSLRecordSize);
      if (len_ > 0) std::memcpy(fresh.data(), storage_.data(), len_);
      storage_.swap(fresh);
    }
    dest = storage_.data() + len_;
    room = storage_.size() - len_;
    remembered = len_;
    reading_ = true;
  }
  // OpenSSL may take bytes from the front meanwhile; it never touches the free space.
  netconn::IoResult r = reader.Read({dest, room});
  std::lock_guard lock(data_mtx_);
  if (r.n > 0) {
    // The callback moved the front of the buffer while the socket wrote at the old offset. With 10
    // bytes remembered, 3 consumed and 2 read, the new bytes sit at offset 10 and must close up to
    // offset 7, giving len_ 9.
    if (len_ < remembered) std::memmove(storage_.data() + len_, dest, r.n);
    len_ += r.n;
  }
  reading_ = false;
  // Catches up on the release that ReadCallback skips while reading_ is set.
  if (release_buffers_ && len_ == 0) std::vector<uint8_t>().swap(storage_);
  return r;
}

int ReadBio::ReadCallback(BIO* bio, char* data, int size) {
  try {
    auto* self = static_cast<ReadBio*>(BIO_get_data(bio));
    if (self == nullptr || size < 0) return -1;
    std::lock_guard lock(self->data_mtx_);
    BIO_clear_retry_flags(bio);
    if (self->len_ == 0) {
      // Zero without a retry flag means end of stream; -1 with the flag means that more may come.
      if (self->eof_) return 0;
      BIO_set_retry_read(bio);
      return -1;
    }
    // A call without room or destination only reports the buffered count and consumes nothing.
    if (size == 0 || data == nullptr) return static_cast<int>(self->len_);
    size_t n = std::min(static_cast<size_t>(size), self->len_);
    std::memcpy(data, self->storage_.data(), n);
    // Unread bytes must start at offset 0, where the next call and ReadFromOnce expect them.
    std::memmove(self->storage_.data(), self->storage_.data() + n, self->len_ - n);
    self->len_ -= n;
    // During a socket read the storage must stay, since the read is writing through a pointer into
    // it.
    if (self->release_buffers_ && self->len_ == 0 && !self->reading_) {
      std::vector<uint8_t>().swap(self->storage_);
    }
    return static_cast<int>(n);
  } catch (...) {
    LogCallbackFailure("readBioRead");
    return -1;
  }
}

long ReadBio::CtrlCallback(BIO* bio, int cmd, long, void*) {
  try {
    switch (cmd) {
      case BIO_CTRL_PENDING: {
        auto* self = static_cast<ReadBio*>(BIO_get_data(bio));
        return self != nullptr ? static_cast<long>(self->Pending()) : 0;
      }
      case BIO_CTRL_FLUSH:
      case BIO_CTRL_DUP:
        return 1;
      default:
        return 0;
    }
  } catch (...) {
    LogCallbackFailure("readBioCtrl");
    return -1;
  }
}

BIO* WriteBio::MakeCBIO() { return Bind(WriteMethod(), this); }
void WriteBio::Disconnect(BIO* bio) { Unbind(bio, this); }

size_t WriteBio::Pending() {
  std::lock_guard lock(data_mtx_);
  // Counts bytes handed to a running socket write too, so the buffer does not look drained before
  // they are sent.
  return buf_.size() + in_flight_;
}

size_t WriteBio::Capacity() {
  std::lock_guard lock(data_mtx_);
  return buf_.capacity();
}

netconn::IoResult WriteBio::WriteTo(netconn::Conn& writer) {
  std::lock_guard op(op_mtx_);
  return WriteOnceLocked(writer);
}

netconn::IoResult WriteBio::WriteOnceLocked(netconn::Conn& writer) {
  std::vector<uint8_t> out;
  {
    std::lock_guard lock(data_mtx_);
    if (buf_.empty()) return {};
    // The bytes under way leave the buffer, so OpenSSL may append (and reallocate)
    // while the socket write reads them.
    out.swap(buf_);
    in_flight_ = out.size();
  }
  netconn::IoResult r = writer.Write(out);
  std::lock_guard lock(data_mtx_);
  // Reset under the same lock that puts the unsent tail back, so Pending never counts those bytes
  // twice.
  in_flight_ = 0;
  // If 4 of 11 bytes were taken, the other 7 go in front of anything appended during the write,
  // which keeps the stream in order.
  if (r.n < out.size()) {
    buf_.insert(buf_.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.n), out.end());
  } else if (buf_.empty() && !release_buffers_) {
    out.clear();
    buf_.swap(out);  // keep the storage for the next record
  }
  if (release_buffers_ && buf_.empty()) std::vector<uint8_t>().swap(buf_);
  return r;
}

// Bytes appended during one socket write are picked up by the next round. After a failed write the
// unsent bytes remain buffered.
Status WriteBio::DrainLocked(netconn::Conn& writer) {
  for (;;) {
    {
      std::lock_guard lock(data_mtx_);
      if (buf_.empty()) return Status();
    }
    netconn::IoResult r = WriteOnceLocked(writer);
    if (!r.err.ok()) return r.err;
  }
}

Status WriteBio::Flush(netconn::Conn& writer) {
  Status s;
  {
    std::lock_guard op(op_mtx_);
    s = DrainLocked(writer);
  }
  // Bytes may arrive between the last emptiness test and the release of op_mtx_, while their own
  // FlushIfIdle finds the lock taken and returns. This second look sends them.
  if (s.ok()) return FlushIfIdle(writer);
  return s;
}

Status WriteBio::FlushIfIdle(netconn::Conn& writer) {
  for (;;) {
    std::unique_lock op(op_mtx_, std::try_to_lock);
    if (!op.owns_lock()) return Status();  // the holder re-checks after it lets go
    Status s = DrainLocked(writer);
    op.unlock();
    if (!s.ok()) return s;
    // Checked after op_mtx_ is released: a caller turned away before that point has already
    // appended its bytes, so they are seen here and the loop runs again.
    std::lock_guard lock(data_mtx_);
    if (buf_.empty()) return Status();
  }
}

int WriteBio::WriteCallback(BIO* bio, const char* data, int size) {
  try {
    auto* self = static_cast<WriteBio*>(BIO_get_data(bio));
    if (self == nullptr || data == nullptr || size < 0) return -1;
    std::lock_guard lock(self->data_mtx_);
    BIO_clear_retry_flags(bio);
    // The buffer grows as needed, so a valid write is never short and never asks for a retry.
    self->buf_.insert(self->buf_.end(), data, data + size);
    return size;
  } catch (...) {
    LogCallbackFailure("writeBioWrite");
    return -1;
  }
}

int WriteBio::PutsCallback(BIO* bio, const char* text) {
  return WriteCallback(bio, text, static_cast<int>(std::strlen(text)));
}

long WriteBio::CtrlCallback(BIO* bio, int cmd, long, void*) {
  try {
    switch (cmd) {
      case BIO_CTRL_WPENDING: {
        auto* self = static_cast<WriteBio*>(BIO_get_data(bio));
        return self != nullptr ? static_cast<long>(self->Pending()) : 0;
      }
      // Reports success without sending: OpenSSL flushes during the handshake and treats a result
      // of zero or less as failure, while the bytes leave later through WriteTo or a flush.
      case BIO_CTRL_FLUSH:
      case BIO_CTRL_DUP:
        return 1;
      default:
        return 0;
    }
  } catch (...) {
    LogCallbackFailure("writeBioCtrl");
    return -1;
  }
}

netconn::IoResult AnyBio::Read(std::span<uint8_t> buf) {
  if (buf.empty()) return {};
  int n = BIO_read(bio_, buf.data(), static_cast<int>(buf.size()));
  if (n > 0) return {static_cast<size_t>(n), Status()};
  // Zero and negative results both end the stream; a native memory BIO returns -1 by default when
  // it is empty.
  return {0, netconn::ErrEOF()};
}

netconn::IoResult AnyBio::Write(std::span<const uint8_t> buf) {
  if (buf.empty()) return {};
  int n = BIO_write(bio_, buf.data(), static_cast<int>(buf.size()));
  if (n == static_cast<int>(buf.size())) return {buf.size(), Status()};
  return {n > 0 ? static_cast<size_t>(n) : 0, NewError("BIO write failed")};
}

}  // namespace dravo::openssl
