/*
 * Frames MySQL packets over a connection and encodes and decodes the integers and strings inside
 * them. A read goes from PacketIO::ReadPacket through ReadAppend to a reader such as StreamReader,
 * which draws on the connection under deadlines; the payload is then taken apart with
 * PayloadReader. An answer is built behind four bytes of header room, numbered by WritePacket and
 * handed to the writer, where it may stay buffered until Flush. Reads and writes share one state:
 * the sequence number, the capability bits, the compression switch and the byte counters.
 */
#include "server/packet.h"

#include <algorithm>
#include <cstring>

#include "evaluator/memory/monitor.h"
#include "internal/memdebug/allocation.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "log/log.h"

namespace dravo::server {

const Status& ErrBadConn() {
  // Allocated once and never freed, so the returned reference stays valid even while other statics
  // are destroyed at exit.
  static const Status* s = new Status(
      mysqlerrors::Newf(mysqlerrors::ErUnknownError, "%s", std::string("connection was bad")));
  return *s;
}

Status ErrMalformPacket() { return mysqlerrors::Defaultf(mysqlerrors::ErMalformedPacket); }

const Status& ErrMalformPacketClose() {
  static const Status* s = new Status(ErrMalformPacket());
  return *s;
}

// Either counter may be absent; the pointers stay as they are and only the totals behind them
// change, hence const.
void ByteCounters::AddReceived(uint64_t n) const {
  if (conn_received) conn_received->fetch_add(n);
  if (global_received) global_received->fetch_add(n);
}

void ByteCounters::AddSent(uint64_t n) const {
  if (conn_sent) conn_sent->fetch_add(n);
  if (global_sent) global_sent->fetch_add(n);
}

// Arms the deadlines and the read-ahead for the next packet. The idle deadline holds until its
// first byte arrives, the packet timeout from then on.
void StreamReader::ExpectPacket(std::optional<std::chrono::steady_clock::time_point> idle_deadline,
                                std::chrono::milliseconds packet_timeout) {
  keeps_deadlines_ = true;
  awaiting_first_ = true;
  idle_deadline_ = idle_deadline;
  packet_timeout_ = packet_timeout;
}

Status StreamReader::ReadFull(std::span<uint8_t> dst) {
  // Bytes an earlier read took beyond its need come first; they belong to the packet now expected,
  // so the idle wait is over once one is used.
  size_t done = std::min(dst.size(), ahead_end_ - ahead_pos_);
  if (done > 0) {
    std::memcpy(dst.data(), ahead_.data() + ahead_pos_, done);
    ahead_pos_ += done;
    awaiting_first_ = false;
  }
  while (done < dst.size()) {
    // The deadline is set anew before each read, so the packet timeout limits one wait for bytes,
    // not the whole packet. A timeout of zero clears the deadline once the first byte is in.
    if (keeps_deadlines_) {
      std::optional<std::chrono::steady_clock::time_point> deadline = idle_deadline_;
      if (!awaiting_first_) {
        deadline.reset();
        if (packet_timeout_.count() > 0) {
          deadline = std::chrono::steady_clock::now() + packet_timeout_;
        }
      }
      conn_->SetReadDeadline(deadline).IgnoreError();
    }
    const size_t want = dst.size() - done;
    netconn::IoResult r;
    // Small requests read as much as the connection has into the ahead buffer, saving a call for
    // each header. If 4 bytes are wanted and 30 arrive, 4 are copied out and positions 4 to 30
    // wait for the next call. Larger requests go straight to the destination.
    if (keeps_deadlines_ && want < ahead_.size()) {
      // Nothing is left ahead here: everything read ahead went out above.
      r = conn_->Read(ahead_);
      const size_t got = std::min(want, r.n);
      if (got > 0) std::memcpy(dst.data() + done, ahead_.data(), got);
      ahead_pos_ = got;
      ahead_end_ = r.n;
      // Only the bytes delivered to the caller may count towards the loop's progress, not those
      // kept ahead.
      r.n = got;
    } else {
      r = conn_->Read(dst.subspan(done));
    }
    if (r.n > 0) awaiting_first_ = false;
    done += r.n;
    if (!r.err.ok()) {
      timed_out_in_packet_ =
          keeps_deadlines_ && !awaiting_first_ && r.err.Is(netconn::ErrTimeout());
      // An error that comes along with the last wanted byte does not spoil this read, which is
      // complete.
      if (done == dst.size()) break;
      // A stream that ends inside the wanted bytes is cut off, not cleanly closed.
      if (done > 0 && r.err.Is(netconn::ErrEOF())) return NewError("unexpected EOF");
      return r.err;
    }
  }
  return Status::OK();
}

Status StreamWriter::Write(std::span<const uint8_t> src) {
  if (timeout_.count() > 0) {
    conn_->SetWriteDeadline(std::chrono::steady_clock::now() + timeout_).IgnoreError();
  }
  return conn_->Write(src).err;
}

// Keeps the buffer below its full size between calls. With room for 10 more bytes and 25 arriving,
// 10 complete the buffer, which is sent, and 15 start the next one. An empty buffer takes nothing
// in this step, so a large write is passed on without a copy.
Status BufferedWriter::Write(std::span<const uint8_t> src) {
  if (buf_.size() + src.size() < kBufferedWriterSize) {
    buf_.insert(buf_.end(), src.begin(), src.end());
    return Status::OK();
  }
  // Fill the buffer to its size and send it; what is left is buffered again, or
  // goes straight through when it alone fills a buffer.
  size_t take = buf_.empty() ? 0 : std::min(src.size(), kBufferedWriterSize - buf_.size());
  if (take > 0) {
    buf_.insert(buf_.end(), src.begin(), src.begin() + static_cast<ptrdiff_t>(take));
    src = src.subspan(take);
    Status s = below_->Write(buf_);
    // Cleared before the status is looked at, so bytes of a failed write are dropped and not sent
    // again by a later flush.
    buf_.clear();
    DRAVO_RETURN_IF_ERROR(s);
  }
  if (src.size() >= kBufferedWriterSize) return below_->Write(src);
  buf_.insert(buf_.end(), src.begin(), src.end());
  return Status::OK();
}

Status BufferedWriter::Flush() {
  if (!buf_.empty()) {
    Status s = below_->Write(buf_);
    buf_.clear();
    DRAVO_RETURN_IF_ERROR(s);
  }
  return below_->Flush();
}

void BufferedWriter::Release() {
  // The swap gives the memory back, which clear() would keep. Bytes not yet flushed are lost, so
  // flush first.
  std::vector<uint8_t>().swap(buf_);
  below_->Release();
}

Status ReadAppend(ByteReader& reader, size_t n, std::vector<uint8_t>& out,
                  const std::function<Status(uint64_t)>& grow) {
  // The buffer grows with the bytes that arrive, not with what a header claims, to
  // twice its room at a time but never past the end of these n bytes: a large packet
  // is held in the room it needs, not in up to twice that.
  const size_t end = out.size() + n;
  while (n > 0) {
    size_t old = out.size();
    size_t step = std::min<size_t>(n, 1 << 16);
    if (old + step > out.capacity()) {
      // For 200000 bytes into an empty vector the room asked for is 65536, then 131072, then
      // 200000 instead of 262144.
      const size_t room = std::max(old + step, std::min(2 * out.capacity(), end));
      if (grow) {
        // Asks for the increase before allocating, so a refusal leaves the buffer at its old size.
        DRAVO_RETURN_IF_ERROR(grow(memdebug::BlockBytes(room) - memdebug::HeapBytes(out)));
      }
      out.reserve(room);
    }
    out.resize(old + step);
    DRAVO_RETURN_IF_ERROR(reader.ReadFull(std::span<uint8_t>(out).subspan(old)));
    n -= step;
  }
  return Status::OK();
}

std::optional<uint8_t> PayloadReader::PeekByte() const {
  if (Remaining() < 1) return std::nullopt;
  return data_[pos_];
}

std::optional<uint8_t> PayloadReader::ReadByte() {
  if (Remaining() < 1) return std::nullopt;
  return data_[pos_++];
}

// Little-endian, gathered from the highest byte down: 01 02 00 00 gives 513. Like the other reads
// here, it leaves the position alone when it returns nullopt.
std::optional<uint32_t> PayloadReader::ReadUint32() {
  if (Remaining() < 4) return std::nullopt;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<size_t>(i)];
  pos_ += 4;
  return v;
}

// The result is a view into the payload, not a copy, and must not outlive it.
std::optional<std::span<const uint8_t>> PayloadReader::ReadBytes(size_t n) {
  if (Remaining() < n) return std::nullopt;
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::optional<std::string> PayloadReader::ReadNulString() {
  auto rest = data_.subspan(pos_);
  auto it = std::find(rest.begin(), rest.end(), uint8_t{0});
  if (it == rest.end()) return std::nullopt;
  size_t n = static_cast<size_t>(it - rest.begin());
  std::string s(reinterpret_cast<const char*>(rest.data()), n);
  // Steps over the terminator too: "ab" and its zero byte move the position by 3.
  pos_ += n + 1;
  return s;
}

std::optional<uint64_t> PayloadReader::ReadLengthEncodedInt(bool* is_null) {
  auto le = LengthEncodedInt(data_.subspan(pos_));
  if (!le) return std::nullopt;
  pos_ += le->consumed;
  // Written only on success. NULL also yields the value 0, so a caller that passes no flag cannot
  // tell the two apart.
  if (is_null != nullptr) *is_null = le->is_null;
  return le->value;
}

bool PayloadReader::Skip(size_t n) {
  if (Remaining() < n) return false;
  pos_ += n;
  return true;
}

static void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutUint16(std::vector<uint8_t>& out, uint16_t v) { PutLE(out, v, 2); }
void PutUint32(std::vector<uint8_t>& out, uint32_t v) { PutLE(out, v, 4); }

// One byte holds values up to 250, because 0xFB marks NULL and 0xFC to 0xFE announce a width. So
// 250 is FA, 251 is FC FB 00, and 65536 is FD 00 00 01.
void PutLengthEncodedInt(std::vector<uint8_t>& out, uint64_t v) {
  if (v < 251) {
    out.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x10000) {
    out.push_back(0xFC);
    PutLE(out, v, 2);
  } else if (v <= 0xFFFFFF) {
    out.push_back(0xFD);
    PutLE(out, v, 3);
  } else {
    out.push_back(0xFE);
    PutLE(out, v, 8);
  }
}

void PutLengthEncodedString(std::vector<uint8_t>& out, std::string_view s) {
  PutLengthEncodedInt(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

std::optional<LengthEncoded> LengthEncodedInt(std::span<const uint8_t> in) {
  if (in.empty()) return std::nullopt;
  size_t width = 0;
  switch (in[0]) {
    case 0xFB:
      return LengthEncoded{0, true, 1};
    case 0xFC:
      width = 2;
      break;
    case 0xFD:
      width = 3;
      break;
    case 0xFE:
      width = 8;
      break;
    default:
      return LengthEncoded{in[0], false, 1};
  }
  // A prefix whose announced bytes are not all there is refused, before the loop below indexes
  // them.
  if (in.size() < width + 1) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = width; i >= 1; --i) v = (v << 8) | in[i];
  return LengthEncoded{v, false, width + 1};
}

// Returns what ReadPacket acquired from the monitor; zeroing the count makes a second call
// harmless.
void PacketIO::ReleasePacket() {
  if (counted_ > 0 && monitor_ != nullptr) monitor_->ReleaseKept(counted_).IgnoreError();
  counted_ = 0;
}

Result<std::vector<uint8_t>> PacketIO::ReadPacket() {
  std::vector<uint8_t> payload;
  std::function<Status(uint64_t)> grow;
  if (monitor_ != nullptr) {
    grow = [this](uint64_t n) {
      Status st = monitor_->AcquireKept(n);
      if (!st.ok()) {
        // Marks the failure as a memory refusal, so that ReadPacket passes it on below instead of
        // reporting a bad connection.
        refused_for_memory_ = true;
        return st;
      }
      counted_ += n;
      return st;
    };
  }
  while (true) {
    uint8_t header[4];
    DRAVO_RETURN_IF_ERROR(reader_->ReadFull(header));
    if (state_.compression_on) {
      // Inside the compressed stream clients number the plain packets their own way
      // (a statement's continuation from 0 again); the compressed layer has checked
      // the frames' numbers, and the answer follows the client's.
      state_.sequence = header[3];
    } else if (header[3] != state_.sequence) {
      return mysqlerrors::Defaultf(mysqlerrors::ErNetPacketsOutOfOrder);
    }
    ++state_.sequence;
    size_t length = header[0] | (size_t{header[1]} << 8) | (size_t{header[2]} << 16);
    // Checked against the joined pieces before the new one is read. Without a configured maximum
    // the limit is one below a full piece, so only single-piece packets are accepted.
    size_t limit = max_payload_ == 0 ? kMaxPayloadLength - 1 : max_payload_;
    if (payload.size() + length > limit) {
      return mysqlerrors::Defaultf(mysqlerrors::ErNetPacketTooLarge);
    }
    if (Status s = ReadAppend(*reader_, length, payload, grow); !s.ok()) {
      if (refused_for_memory_) return s;
      log::GlobalLogger()->Infof(log::kDev, "read full error: {}", s.ToString());
      return ErrBadConn();
    }
    if (!state_.compression_on) state_.counters.AddReceived(length + 4);
    // A full piece means another follows, even if that one is empty; only a shorter piece ends the
    // packet.
    if (length < kMaxPayloadLength) return payload;
  }
}

static void PutHeader(uint8_t* at, size_t length, uint8_t seq) {
  at[0] = static_cast<uint8_t>(length);
  at[1] = static_cast<uint8_t>(length >> 8);
  at[2] = static_cast<uint8_t>(length >> 16);
  at[3] = seq;
}

// Needs four spare bytes in front of the payload and overwrites parts of the caller's buffer, so
// the packet cannot be reused after a split.
Status PacketIO::WritePacket(std::span<uint8_t> packet) {
  if (packet.size() < 4) throw InternalFault("packet without header space");
  size_t pos = 0;  // start of the current piece's header
  size_t remaining = packet.size() - 4;
  uint64_t written = 0;
  // A payload of exactly one full piece also goes round once and is then closed by an empty piece,
  // which is how the receiver learns that it has ended.
  while (remaining >= kMaxPayloadLength) {
    PutHeader(packet.data() + pos, kMaxPayloadLength, state_.sequence);
    Status s = writer_->Write(packet.subspan(pos, kMaxPayloadLength + 4));
    if (!s.ok()) {
      log::GlobalLogger()->Infof(log::kDev, "write maxPayloadLength error: {}", s.ToString());
      return ErrBadConn();
    }
    ++state_.sequence;
    written += kMaxPayloadLength + 4;
    // Moves on by the payload length without the header, so the next header lands on the last four
    // bytes of the piece just written. The writer must therefore be done with those bytes, or have
    // copied them, when Write returns.
    pos += kMaxPayloadLength;
    remaining -= kMaxPayloadLength;
  }
  PutHeader(packet.data() + pos, remaining, state_.sequence);
  Status s = writer_->Write(packet.subspan(pos, remaining + 4));
  if (!s.ok()) {
    log::GlobalLogger()->Infof(log::kDev, "write packet error: {}", s.ToString());
    return ErrBadConn();
  }
  ++state_.sequence;
  written += remaining + 4;
  // With compression on, these plain sizes are not what crosses the wire, so they are not counted
  // here.
  if (!state_.compression_on) state_.counters.AddSent(written);
  return Status::OK();
}

Status PacketIO::WritePacketAndFlush(std::vector<uint8_t>& packet) {
  DRAVO_RETURN_IF_ERROR(WritePacket(packet));
  return Flush();
}

Status PacketIO::Flush() {
  Status s = writer_->Flush();
  if (!s.ok()) {
    log::GlobalLogger()->Infof(log::kDev, "write packet error: {}", s.ToString());
    // The cause goes only to the log; callers see the same bad-connection status for any failed
    // flush.
    return ErrBadConn();
  }
  return Status::OK();
}

void PacketIO::Release() {
  reader_->Release();
  writer_->Release();
}

Status PacketIO::WriteOK(uint64_t affected_rows, uint64_t insert_id, uint16_t status) {
  auto p = NewPacket();
  p.push_back(kOkHeader);
  PutLengthEncodedInt(p, affected_rows);
  PutLengthEncodedInt(p, insert_id);
  if (state_.capability & kClientProtocol41) {
    // Status flags first, then a warning count of zero; an EOF packet has the two the other way
    // round.
    PutUint16(p, status);
    PutUint16(p, 0);
  }
  return WritePacketAndFlush(p);
}

Status PacketIO::WriteEOF(uint16_t status) {
  DRAVO_RETURN_IF_ERROR(WriteEOFUnflushed(status));
  return Flush();
}

// Leaves the packet in the writer, so that what follows can go out in the same flush.
Status PacketIO::WriteEOFUnflushed(uint16_t status) {
  auto p = NewPacket();
  p.push_back(kEOFHeader);
  if (state_.capability & kClientProtocol41) {
    PutUint16(p, 0);
    PutUint16(p, status);
  }
  return WritePacket(p);
}

void PacketIO::WriteError(const Status& err) {
  // Defaults for a status that is not a MySQL error: its whole text is sent under the general code
  // and SQLSTATE.
  uint16_t code = mysqlerrors::ErUnknownError;
  std::string state = "HY000";
  std::string message = err.ToString();
  if (const auto* me = err.As<mysqlerrors::MySQLError>()) {
    code = me->Code();
    state = me->State();
    message = me->MessageText();
  }
  auto p = NewPacket();
  p.push_back(kErrHeader);
  PutUint16(p, code);
  // An error sent before the greeting (1040 at the connection limit) carries its
  // SQLSTATE too: a client that skips the marker's six bytes without looking would
  // otherwise lose the start of the message ("ny connections").
  if (state_.capability & kClientProtocol41) {
    p.push_back('#');
    p.insert(p.end(), state.begin(), state.end());
  }
  p.insert(p.end(), message.begin(), message.end());
  // A failed send is ignored, since there is no other way left to tell the client.
  WritePacketAndFlush(p).IgnoreError();
}

}  // namespace dravo::server
