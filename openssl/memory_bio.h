// Memory BIOs: the two in-memory buffers through which a TLS connection feeds OpenSSL
// the bytes read from its socket (ReadBio) and takes the bytes OpenSSL produced for
// the socket (WriteBio). OpenSSL never touches the socket and its callbacks never
// block: an empty read buffer asks OpenSSL to retry, a write is always taken whole.
//
// Thread-safety: the data lock guards the bytes and is never held across a socket
// call; the operation lock serialises the socket reads (or writes) of one buffer.
// Lock order: connection lock, then data lock; operation lock, then data lock.
#pragma once

#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "internal/netconn/netconn.h"
#include "internal/status/status.h"

namespace dravo::openssl {

// The least free space each socket read is offered: the largest plaintext of a record.
inline constexpr size_t SSLRecordSize = 16384;

class ReadBio {
 public:
  // A native BIO bound to this buffer, owned by the caller (or the SSL object it is
  // handed to); nullptr when none can be made.
  BIO* MakeCBIO();
  // Unbinds `bio`: later callbacks on it find no buffer.
  void Disconnect(BIO* bio);
  // One socket read into the buffer.
  netconn::IoResult ReadFromOnce(netconn::Conn& reader);
  void MarkEOF();
  size_t Pending();
  void SetReleaseBuffers(bool on) { release_buffers_ = on; }
  size_t Capacity();

  // The callbacks of the native method, public for tests.
  static int ReadCallback(BIO* bio, char* data, int size);
  static long CtrlCallback(BIO* bio, int cmd, long num, void* ptr);

 private:
  std::mutex data_mtx_;
  std::mutex op_mtx_;
  std::vector<uint8_t> storage_;  // capacity; the first len_ bytes are buffered
  size_t len_ = 0;
  bool eof_ = false;
  bool reading_ = false;  // a socket read is filling storage_ past len_
  bool release_buffers_ = false;
};

class WriteBio {
 public:
  BIO* MakeCBIO();
  void Disconnect(BIO* bio);
  // One socket write of everything buffered; what the socket did not take stays in
  // front of what OpenSSL added meanwhile.
  netconn::IoResult WriteTo(netconn::Conn& writer);
  // Sends until the buffer is empty or a write fails. Blocks behind another flush.
  Status Flush(netconn::Conn& writer);
  // As Flush, but returns OK at once when another flush is running: that one sends
  // what is buffered now before it gives up the operation lock.
  Status FlushIfIdle(netconn::Conn& writer);
  size_t Pending();
  void SetReleaseBuffers(bool on) { release_buffers_ = on; }
  size_t Capacity();

  static int WriteCallback(BIO* bio, const char* data, int size);
  static int PutsCallback(BIO* bio, const char* text);
  static long CtrlCallback(BIO* bio, int cmd, long num, void* ptr);

 private:
  // REQUIRES: op_mtx_ held.
  netconn::IoResult WriteOnceLocked(netconn::Conn& writer);
  Status DrainLocked(netconn::Conn& writer);

  std::mutex data_mtx_;
  std::mutex op_mtx_;
  std::vector<uint8_t> buf_;
  size_t in_flight_ = 0;  // bytes taken out by a socket write that is under way
  bool release_buffers_ = false;
};

// Any native BIO seen as a byte reader and writer.
class AnyBio {
 public:
  explicit AnyBio(BIO* bio) : bio_(bio) {}
  // (0, ErrEOF()) once nothing more can be read.
  netconn::IoResult Read(std::span<uint8_t> buf);
  // Fails with "BIO write failed" when the BIO takes fewer bytes than offered.
  netconn::IoResult Write(std::span<const uint8_t> buf);

 private:
  BIO* bio_;
};

}  // namespace dravo::openssl
