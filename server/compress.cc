#include "server/compress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "evaluator/memory/monitor.h"
#include "internal/memdebug/allocation.h"
#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::server {

static size_t Uint24(const uint8_t* p) { return p[0] | (size_t{p[1]} << 8) | (size_t{p[2]} << 16); }

static void PutUint24(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// The first room inflating takes; it doubles as the output arrives.
constexpr size_t kInflateStep = size_t{64} << 10;

// Inflates `in`, which must inflate to exactly `length` bytes, onto the end of `out`.
// The room grows with what the data inflates to: the length a header claims (up to
// 16 MB) reserves nothing by itself. `grow` is asked first for each growth of out's
// block (the bytes it grows by) and may refuse it. On failure `out` holds what it held.
static Status Inflate(std::span<const uint8_t> in, size_t length, std::vector<uint8_t>& out,
                      const std::function<Status(uint64_t)>& grow) {
  z_stream zs{};
  if (int rc = inflateInit(&zs); rc != Z_OK) return NewError(std::string("zlib: ") + zError(rc));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  const size_t old = out.size();
  int rc = Z_OK;
  // One byte of room past `length` tells a stream that inflates to more.
  while (rc == Z_OK && out.size() - old <= length) {
    const size_t done = out.size() - old;
    const size_t step = std::min(length + 1 - done, std::max(done, kInflateStep));
    if (out.size() + step > out.capacity()) {
      // Twice the room at a time, never past what the frame may inflate to.
      const size_t room =
          std::max(out.size() + step, std::min(2 * out.capacity(), old + length + 1));
      const uint64_t more = memdebug::BlockBytes(room) - memdebug::HeapBytes(out);
      if (Status st = grow(more); !st.ok()) {
        inflateEnd(&zs);
        out.resize(old);
        return st;
      }
      out.reserve(room);
    }
    out.resize(out.size() + step);
    zs.next_out = out.data() + old + done;
    zs.avail_out = static_cast<uInt>(step);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
  }
  inflateEnd(&zs);
  const bool whole = rc == Z_STREAM_END && out.size() - old == length;
  if (whole) return Status::OK();
  out.resize(old);
  if (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) return NewError("unexpected EOF");
  return NewError(std::string("zlib: ") + zError(rc));
}

Status CompressedReader::ReadFull(std::span<uint8_t> dst) {
  while (Buffered() < dst.size()) DRAVO_RETURN_IF_ERROR(UncompressPacket());
  std::memcpy(dst.data(), buf_.data() + pos_, dst.size());
  pos_ += dst.size();
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  return Status::OK();
}

void CompressedReader::Release() {
  // Bytes of a command the client sent ahead stay; only the room around them goes.
  if (pos_ > 0) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(pos_));
    pos_ = 0;
  }
  buf_.shrink_to_fit();
  shrinkTo(memdebug::HeapBytes(buf_));
  below_->Release();
}

CompressedReader::~CompressedReader() { shrinkTo(0); }

void CompressedReader::CountIn(memory::SQLDMonitor* monitor, bool* refused) {
  shrinkTo(0);
  monitor_ = monitor;
  refused_ = refused;
  // What the buffer holds already (a command the client sent ahead of the login's end)
  // counts too, and is no read to refuse.
  const uint64_t held = memdebug::HeapBytes(buf_);
  if (monitor_ != nullptr && held > 0 && monitor_->AcquireKept(held).ok()) counted_ = held;
}

Status CompressedReader::grow(uint64_t n) {
  if (monitor_ == nullptr || n == 0) return Status::OK();
  Status st = monitor_->AcquireKept(n);
  if (!st.ok()) {
    if (refused_ != nullptr) *refused_ = true;
    return st;
  }
  counted_ += n;
  return st;
}

void CompressedReader::shrinkTo(uint64_t held) {
  if (monitor_ == nullptr || counted_ <= held) return;
  monitor_->ReleaseKept(counted_ - held).IgnoreError();
  counted_ = held;
}

Status CompressedReader::UncompressPacket() {
  uint8_t header[7];
  DRAVO_RETURN_IF_ERROR(below_->ReadFull(header));
  if (header[3] != state_.compression_sequence) {
    return mysqlerrors::Defaultf(mysqlerrors::ErNetPacketsOutOfOrder);
  }
  ++state_.compression_sequence;
  size_t compressed_length = Uint24(header);
  size_t uncompressed_length = Uint24(header + 4);
  // The frame counts while it is read and inflated, and is given back once its bytes
  // are in the buffer.
  std::vector<uint8_t> payload;
  struct GiveBack {
    CompressedReader& r;
    const std::vector<uint8_t>& buf;
    ~GiveBack() { r.shrinkTo(memdebug::HeapBytes(buf)); }
  } give_back{*this, buf_};
  auto grow_by = [this](uint64_t n) { return grow(n); };
  DRAVO_RETURN_IF_ERROR(ReadAppend(*below_, compressed_length, payload, grow_by));
  // Drop what was consumed before growing, so the buffer holds at most one piece
  // more than the packet layer has asked for.
  if (pos_ > 0) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(pos_));
    pos_ = 0;
  }
  if (uncompressed_length == 0) {
    const size_t room = buf_.size() + payload.size();
    if (room > buf_.capacity()) {
      DRAVO_RETURN_IF_ERROR(grow(memdebug::BlockBytes(room) - memdebug::HeapBytes(buf_)));
      buf_.reserve(room);
    }
    buf_.insert(buf_.end(), payload.begin(), payload.end());
  } else {
    DRAVO_RETURN_IF_ERROR(Inflate(payload, uncompressed_length, buf_, grow_by));
  }
  state_.counters.AddReceived(compressed_length + 7);
  return Status::OK();
}

Status CompressedWriter::Write(std::span<const uint8_t> src) {
  while (src.size() > kMaxPayloadLength) {
    DRAVO_RETURN_IF_ERROR(WritePiece(src.first(kMaxPayloadLength), true));
    src = src.subspan(kMaxPayloadLength);
  }
  if (src.empty()) return Status::OK();
  return WritePiece(src, src.size() >= kMinCompressLength);
}

Status CompressedWriter::WritePiece(std::span<const uint8_t> piece, bool try_compress) {
  if (try_compress) {
    uLongf bound = compressBound(piece.size());
    std::vector<uint8_t> packet(7 + bound);
    uLongf out_len = bound;
    int rc =
        compress2(packet.data() + 7, &out_len, piece.data(), piece.size(), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return NewError(std::string("zlib: ") + zError(rc));
    packet.resize(7 + out_len);
    // Compressed only when it saves at least the header it costs.
    if (piece.size() >= packet.size() && packet.size() <= kMaxPayloadLength) {
      return WriteToNetwork(packet, piece.size());
    }
  }
  std::vector<uint8_t> packet(7);
  packet.insert(packet.end(), piece.begin(), piece.end());
  return WriteToNetwork(packet, 0);
}

Status CompressedWriter::WriteToNetwork(std::vector<uint8_t>& packet, size_t uncompressed_length) {
  size_t remaining = packet.size() - 7;
  size_t pos = 0;
  uint64_t written = 0;
  while (remaining >= kMaxPayloadLength) {
    uint8_t* h = packet.data() + pos;
    PutUint24(h, kMaxPayloadLength);
    h[3] = state_.compression_sequence;
    PutUint24(h + 4, uncompressed_length);
    DRAVO_RETURN_IF_ERROR(
        below_->Write(std::span<const uint8_t>(packet).subspan(pos, kMaxPayloadLength + 7)));
    ++state_.compression_sequence;
    written += kMaxPayloadLength + 7;
    pos += kMaxPayloadLength;
    remaining -= kMaxPayloadLength;
    uncompressed_length = 0;
  }
  uint8_t* h = packet.data() + pos;
  PutUint24(h, remaining);
  h[3] = state_.compression_sequence;
  PutUint24(h + 4, uncompressed_length);
  DRAVO_RETURN_IF_ERROR(
      below_->Write(std::span<const uint8_t>(packet).subspan(pos, remaining + 7)));
  ++state_.compression_sequence;
  written += remaining + 7;
  state_.counters.AddSent(written);
  return Status::OK();
}

}  // namespace dravo::server
