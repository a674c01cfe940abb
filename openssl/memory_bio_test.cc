/*
 * Runs both buffers between real BIO calls on the OpenSSL side and FakeConn on the socket side,
 * checking byte order, retry signals, end of stream and the return of storage. Each test frees its
 * BIOs itself, as the buffers do not own them. The last test covers AnyBio on a native memory BIO
 * and on a disconnected one.
 */
#include "openssl/memory_bio.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::openssl {
namespace {

// Only a view: the characters must outlive the span, as string literals do.
std::span<const uint8_t> BioBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A reader or writer standing in for the socket.
class FakeConn : public netconn::Conn {
 public:
  netconn::IoResult Read(std::span<uint8_t> buf) override {
    // An empty input is the end of the stream, though a test can refill it and read again.
    if (input.empty()) return {0, netconn::ErrEOF()};
    size_t n = std::min(buf.size(), input.size());
    std::copy(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n), buf.begin());
    input.erase(0, n);
    return {n, Status()};
  }
  netconn::IoResult Write(std::span<const uint8_t> buf) override {
    // write_limit is a budget across calls, not a size per call. With 4 left and 11 offered, 4 are
    // taken, "reset" is returned, and later non-empty writes take nothing until the test raises
    // it.
    size_t n = std::min(buf.size(), write_limit);
    written.append(reinterpret_cast<const char*>(buf.data()), n);
    write_limit -= n;
    return {n, n < buf.size() ? NewError("reset") : Status()};
  }
  Status Close() override { return Status(); }
  std::string LocalAddr() const override { return ""; }
  std::string RemoteAddr() const override { return ""; }
  Status SetDeadline(std::optional<SteadyTime>) override { return Status(); }
  Status SetReadDeadline(std::optional<SteadyTime>) override { return Status(); }
  Status SetWriteDeadline(std::optional<SteadyTime>) override { return Status(); }

  std::string input;
  std::string written;
  size_t write_limit = SIZE_MAX;
};

TEST(MemoryBio, ReadCallbackCases) {
  ReadBio rb;
  BIO* bio = rb.MakeCBIO();
  ASSERT_NE(bio, nullptr);
  char out[16];
  EXPECT_EQ(BIO_read(bio, out, 4), -1);
  EXPECT_TRUE(BIO_should_read(bio) && BIO_should_retry(bio));

  FakeConn sock;
  sock.input = "abcdefghij";
  EXPECT_EQ(rb.ReadFromOnce(sock).n, 10u);
  // The space is made before the read, so 10 arriving bytes still leave at least a full record's
  // capacity.
  EXPECT_GE(rb.Capacity(), SSLRecordSize);
  EXPECT_EQ(ReadBio::ReadCallback(bio, nullptr, 5), 10);  // counts, consumes nothing
  EXPECT_EQ(ReadBio::ReadCallback(bio, out, 0), 10);
  EXPECT_EQ(BIO_ctrl_pending(bio), 10u);
  EXPECT_EQ(BIO_read(bio, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "abc");
  sock.input = "XY";  // arrives after what is left, nothing lost or repeated
  EXPECT_EQ(rb.ReadFromOnce(sock).n, 2u);
  // Seven bytes were left of ten and two more arrived, so a request for 16 yields 9.
  EXPECT_EQ(BIO_read(bio, out, 16), 9);
  EXPECT_EQ(std::string(out, 9), "defghijXY");
  EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_FLUSH, 0, nullptr), 1);
  EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_DUP, 0, nullptr), 1);
  EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr), 0);

  // The socket's end of stream alone does not change what OpenSSL sees; BIO_read turns from retry
  // to 0 only after MarkEOF.
  EXPECT_TRUE(rb.ReadFromOnce(sock).err.Is(netconn::ErrEOF()));
  rb.MarkEOF();
  EXPECT_EQ(BIO_read(bio, out, 4), 0);
  EXPECT_FALSE(BIO_should_retry(bio));

  rb.Disconnect(bio);
  // The BIO outlives its binding: with a null data pointer reads fail and the pending count is 0.
  EXPECT_EQ(BIO_read(bio, out, 4), -1);
  EXPECT_EQ(BIO_ctrl_pending(bio), 0u);
  BIO_free(bio);
}

// The first write sends "hell" and fails, leaving "o world". The "!" lands behind it, and Flush
// sends "o world!" to complete the text.
TEST(MemoryBio, WriteBufferKeepsUnsentBytesInFront) {
  WriteBio wb;
  BIO* bio = wb.MakeCBIO();
  EXPECT_EQ(BIO_write(bio, "hello ", 6), 6);
  EXPECT_EQ(BIO_puts(bio, "world"), 5);
  EXPECT_EQ(BIO_ctrl_wpending(bio), 11u);
  FakeConn sock;
  sock.write_limit = 4;
  auto r = wb.WriteTo(sock);
  EXPECT_EQ(r.n, 4u);
  EXPECT_FALSE(r.err.ok());
  EXPECT_EQ(BIO_write(bio, "!", 1), 1);
  sock.write_limit = SIZE_MAX;
  EXPECT_TRUE(wb.Flush(sock).ok());
  EXPECT_EQ(sock.written, "hello world!");
  EXPECT_EQ(wb.Pending(), 0u);
  // Nothing is buffered, so this returns an empty result without calling the socket.
  EXPECT_EQ(wb.WriteTo(sock).n, 0u);
  wb.Disconnect(bio);
  EXPECT_EQ(BIO_write(bio, "x", 1), -1);
  BIO_free(bio);
}

TEST(MemoryBio, ReleaseBuffersGivesStorageBack) {
  ReadBio rb;
  rb.SetReleaseBuffers(true);
  BIO* rbio = rb.MakeCBIO();
  FakeConn sock;
  sock.input = "abc";
  ASSERT_EQ(rb.ReadFromOnce(sock).n, 3u);
  char out[4];
  EXPECT_EQ(BIO_read(rbio, out, 4), 3);
  EXPECT_EQ(rb.Capacity(), 0u);
  // A second round shows that a buffer that gave its storage back allocates it again on the next
  // read.
  sock.input = "de";
  EXPECT_EQ(rb.ReadFromOnce(sock).n, 2u);
  EXPECT_EQ(BIO_read(rbio, out, 4), 2);
  BIO_free(rbio);

  WriteBio wb;
  wb.SetReleaseBuffers(true);
  BIO* wbio = wb.MakeCBIO();
  EXPECT_EQ(BIO_write(wbio, "abc", 3), 3);
  EXPECT_TRUE(wb.Flush(sock).ok());
  EXPECT_EQ(wb.Capacity(), 0u);
  BIO_free(wbio);
}

TEST(MemoryBio, AnyBioReadsToTheEndAndReportsShortWrites) {
  BIO* mem = BIO_new(BIO_s_mem());
  AnyBio any(mem);
  EXPECT_EQ(any.Write(BioBytes("abc")).n, 3u);
  uint8_t buf[8];
  EXPECT_EQ(any.Read(buf).n, 3u);
  // The drained memory BIO returns -1, which AnyBio reports as end of stream.
  EXPECT_TRUE(any.Read(buf).err.Is(netconn::ErrEOF()));
  BIO_free(mem);

  WriteBio wb;
  BIO* detached = wb.MakeCBIO();
  wb.Disconnect(detached);
  // WriteCallback returns -1 on the unbound BIO, and AnyBio turns that into zero bytes and an
  // error.
  EXPECT_EQ(AnyBio(detached).Write(BioBytes("abc")).err.ToString(), "BIO write failed");
  BIO_free(detached);
}

}  // namespace
}  // namespace dravo::openssl
