// The MySQL packet layer of one client connection: the byte-stream layers the packets
// travel through (socket, buffered writer, compressed protocol), reading and writing
// packets with their sequence ids, splitting and joining at 0xFFFFFF bytes, the OK,
// ERR and EOF packets, and length-encoded integers and strings.
//
// Thread-safety: a PacketIO and its layers belong to one connection's task.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/netconn/netconn.h"
#include "internal/status/status.h"

namespace dravo::memory {
class SQLDMonitor;
}  // namespace dravo::memory

namespace dravo::server {

inline constexpr size_t kMaxPayloadLength = 0xFFFFFF;
// What the buffered writer collects before it writes to the socket: a few system
// calls per megabyte of result, yet the first rows of a large result reach the client
// without waiting for the rest, and no connection holds a large buffer.
inline constexpr size_t kBufferedWriterSize = size_t{64} << 10;

inline constexpr uint8_t kOkHeader = 0x00;
inline constexpr uint8_t kErrHeader = 0xFF;
inline constexpr uint8_t kEOFHeader = 0xFE;
inline constexpr uint8_t kLocalInFileHeader = 0xFB;

inline constexpr uint16_t kServerStatusAutocommit = 0x0002;

inline constexpr uint32_t kClientLongPassword = 0x00000001;
inline constexpr uint32_t kClientLongFlag = 0x00000004;
inline constexpr uint32_t kClientConnectWithDB = 0x00000008;
inline constexpr uint32_t kClientCompress = 0x00000020;
inline constexpr uint32_t kClientODBC = 0x00000040;
inline constexpr uint32_t kClientProtocol41 = 0x00000200;
inline constexpr uint32_t kClientInteractive = 0x00000400;
inline constexpr uint32_t kClientSSL = 0x00000800;
inline constexpr uint32_t kClientSecureConnection = 0x00008000;
inline constexpr uint32_t kClientPluginAuth = 0x00080000;
inline constexpr uint32_t kClientConnectAttrs = 0x00100000;
inline constexpr uint32_t kClientPluginAuthLenencClientData = 0x00200000;

// The connection can no longer carry a packet; no error packet is written for it.
const Status& ErrBadConn();
// MySQL error 1835, a client packet that does not parse.
Status ErrMalformPacket();
// The same error for a command the connection cannot go on after: the command loop
// writes it and then closes the connection.
const Status& ErrMalformPacketClose();

// The connection's and the server's byte counters; both levels move together.
struct ByteCounters {
  std::shared_ptr<std::atomic<uint64_t>> conn_received = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> conn_sent = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> global_received;
  std::shared_ptr<std::atomic<uint64_t>> global_sent;
  void AddReceived(uint64_t n) const;
  void AddSent(uint64_t n) const;
};

// The packet state shared by the packet layer and the compressed layers below it.
struct WireState {
  uint8_t sequence = 0;
  uint8_t compression_sequence = 0;
  bool compression_on = false;
  uint32_t capability = 0;
  ByteCounters counters;
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Fills dst completely or fails; the end of the stream is netconn::ErrEOF().
  virtual Status ReadFull(std::span<uint8_t> dst) = 0;
  // Gives back the memory a buffering layer holds between commands.
  virtual void Release() {}
  // From now on the room a layer holds for bytes on their way up is counted in
  // `monitor` (kept across statements' ends) as it grows; a growth the monitor refuses
  // fails the read with its error and sets *refused. A layer that holds nothing of
  // its own has nothing to count.
  virtual void CountIn(memory::SQLDMonitor* /*monitor*/, bool* /*refused*/) {}
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual Status Write(std::span<const uint8_t> src) = 0;
  // Sends what a buffering layer holds; a plain layer has nothing to send.
  virtual Status Flush() { return Status::OK(); }
  // Gives back the memory a buffering layer holds between commands.
  virtual void Release() {}
};

// Reads n more bytes onto the end of `out`. `grow`, when given, is asked first for
// each growth of out's block (the bytes it grows by) and may refuse it.
Status ReadAppend(ByteReader& reader, size_t n, std::vector<uint8_t>& out,
                  const std::function<Status(uint64_t)>& grow = nullptr);

// The socket (or TLS connection) as reader and writer.
//
// Once ExpectPacket has been called the reader keeps the connection's read deadlines:
// the first byte of the next packet may take until the idle deadline (`wait_timeout`),
// and after it every wait for more bytes is bounded by the packet time-out
// (`net_read_timeout`), so a client that starts a packet and never finishes it cannot
// hold its connection for the idle time. Until then the connection's own deadlines
// hold (the login's).
//
// From then on, too, a read shorter than its buffer takes what else has arrived with the
// wanted bytes (the rest of a command, the next one) into that buffer, so that a short
// command costs one system call rather than one for its header and one for its payload.
// Before, during the login, it reads no byte it was not asked for: the bytes after the
// client's TLS request belong to the TLS handshake.
class StreamReader final : public ByteReader {
 public:
  explicit StreamReader(netconn::ConnPtr conn) : conn_(std::move(conn)) {}
  Status ReadFull(std::span<uint8_t> dst) override;
  // Before the next packet. `idle_deadline`: none waits for ever; `packet_timeout` 0:
  // no bound inside a packet.
  void ExpectPacket(std::optional<std::chrono::steady_clock::time_point> idle_deadline,
                    std::chrono::milliseconds packet_timeout);
  // Whether the last failed read ran out of the packet time-out.
  bool TimedOutInPacket() const { return timed_out_in_packet_; }

 private:
  netconn::ConnPtr conn_;
  bool keeps_deadlines_ = false;
  bool awaiting_first_ = false;
  bool timed_out_in_packet_ = false;
  std::optional<std::chrono::steady_clock::time_point> idle_deadline_;
  std::chrono::milliseconds packet_timeout_{0};
  std::array<uint8_t, 512> ahead_{};  // bytes read ahead: [ahead_pos_, ahead_end_)
  size_t ahead_pos_ = 0, ahead_end_ = 0;
};

// With a timeout set, each write must finish within it, or fails with
// netconn::ErrTimeout(): a client that stops reading cannot hold its connection's
// task for ever.
class StreamWriter final : public ByteWriter {
 public:
  explicit StreamWriter(netconn::ConnPtr conn) : conn_(std::move(conn)) {}
  Status Write(std::span<const uint8_t> src) override;
  // Zero: no bound (the connection's own deadlines hold).
  void SetTimeout(std::chrono::milliseconds t) { timeout_ = t; }

 private:
  netconn::ConnPtr conn_;
  std::chrono::milliseconds timeout_{0};
};

// Collects output until Flush or until it holds kBufferedWriterSize bytes; a write
// at least that large goes straight through once what is held has been sent. The
// buffer grows with what it holds and Release gives it back, so an idle connection
// holds none.
class BufferedWriter final : public ByteWriter {
 public:
  explicit BufferedWriter(std::shared_ptr<ByteWriter> below) : below_(std::move(below)) {}
  Status Write(std::span<const uint8_t> src) override;
  Status Flush() override;
  void Release() override;

 private:
  std::shared_ptr<ByteWriter> below_;
  std::vector<uint8_t> buf_;
};

// A read cursor over one client payload. Every read checks its bounds and fails
// instead of reading past the end.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> data) : data_(data) {}
  size_t Remaining() const { return data_.size() - pos_; }
  size_t Position() const { return pos_; }
  // The bytes not yet read.
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }
  std::optional<uint8_t> PeekByte() const;
  std::optional<uint8_t> ReadByte();
  std::optional<uint32_t> ReadUint32();
  std::optional<std::span<const uint8_t>> ReadBytes(size_t n);
  // Text up to a zero byte, which is consumed; nullopt when no zero byte follows.
  std::optional<std::string> ReadNulString();
  // A length-encoded integer; nullopt when it runs past the end. *is_null is set for
  // the NULL marker 0xFB.
  std::optional<uint64_t> ReadLengthEncodedInt(bool* is_null = nullptr);
  bool Skip(size_t n);

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

void PutLengthEncodedInt(std::vector<uint8_t>& out, uint64_t v);
void PutLengthEncodedString(std::vector<uint8_t>& out, std::string_view s);
void PutUint16(std::vector<uint8_t>& out, uint16_t v);
void PutUint32(std::vector<uint8_t>& out, uint32_t v);

struct LengthEncoded {
  uint64_t value = 0;
  bool is_null = false;
  size_t consumed = 0;
};
// The integer at the front of `in`; nullopt when `in` ends inside it.
std::optional<LengthEncoded> LengthEncodedInt(std::span<const uint8_t> in);

// A new packet: four placeholder bytes for the header.
inline std::vector<uint8_t> NewPacket() { return std::vector<uint8_t>(4, 0); }

class PacketIO {
 public:
  PacketIO(std::shared_ptr<ByteReader> reader, std::shared_ptr<ByteWriter> writer)
      : reader_(std::move(reader)), writer_(std::move(writer)) {}

  WireState& state() { return state_; }
  const WireState& state() const { return state_; }
  void SetReader(std::shared_ptr<ByteReader> r) { reader_ = std::move(r); }
  void SetWriter(std::shared_ptr<ByteWriter> w) { writer_ = std::move(w); }
  const std::shared_ptr<ByteReader>& reader() const { return reader_; }
  const std::shared_ptr<ByteWriter>& writer() const { return writer_; }
  // The largest joined payload accepted; 0 accepts one packet and no continuation
  // (before login, when nobody is known yet).
  void SetMaxPayload(uint64_t n) { max_payload_ = n; }
  // From now on the buffer of each packet read is counted in `monitor` (nullptr: not
  // counted) as it grows; a growth the monitor refuses fails the read with its error
  // before more of the packet is read (RefusedForMemory tells it), and the connection
  // cannot go on. ReleasePacket gives the count back once the packet is freed.
  // The reader's own room (the compressed layer's) counts there too.
  void SetMemoryMonitor(memory::SQLDMonitor* monitor) {
    monitor_ = monitor;
    if (reader_ != nullptr) reader_->CountIn(monitor, &refused_for_memory_);
  }
  bool RefusedForMemory() const { return refused_for_memory_; }
  void ReleasePacket();

  // One logical packet. Errors: 1156 for a wrong sequence id (not checked inside the
  // compressed protocol, whose frames carry their own), 1153 for a payload over
  // the limit, the stream's error for a failed header read, ErrBadConn() otherwise.
  Result<std::vector<uint8_t>> ReadPacket();
  // `packet` starts with four placeholder bytes; the headers are written in place.
  Status WritePacket(std::span<uint8_t> packet);
  Status WritePacket(std::vector<uint8_t>& packet) {
    return WritePacket(std::span<uint8_t>(packet));
  }
  Status WritePacketAndFlush(std::vector<uint8_t>& packet);
  // Sends what the writer holds; ErrBadConn() when that fails.
  Status Flush();
  // Between commands: the layers give back the memory the last command made them hold.
  void Release();
  Status WriteOK(uint64_t affected_rows, uint64_t insert_id, uint16_t status);
  Status WriteEOF(uint16_t status);
  // The EOF packet without the flush, for one that more packets follow at once.
  Status WriteEOFUnflushed(uint16_t status);
  // Writes err as an ERR packet (1105 for an error that is not a MySQL error); the
  // write's own failure is ignored.
  void WriteError(const Status& err);
  // Both sequence ids back to 0, as at the start of each command.
  void ResetSequences() {
    state_.sequence = 0;
    state_.compression_sequence = 0;
  }

 private:
  std::shared_ptr<ByteReader> reader_;
  std::shared_ptr<ByteWriter> writer_;
  WireState state_;
  uint64_t max_payload_ = 0;
  memory::SQLDMonitor* monitor_ = nullptr;
  uint64_t counted_ = 0;  // for the packets read since the last ReleasePacket
  bool refused_for_memory_ = false;
};

}  // namespace dravo::server
