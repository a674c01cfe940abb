#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"

#include <fmt/format.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "dravo-driver/x/dravo/driver/wiremessage/inflate.h"

namespace dravo::wiremessage {

namespace {

// Room our own zlib decoder is given at once, per byte of input: BSON batches shrink
// by a few times, and a claim far beyond that goes the growing way.
constexpr size_t kInflateRoomPerInputByte = 32;

Status UnknownCompressor(CompressorID id) {
  return NewError(fmt::format("unknown compressor ID {}", static_cast<int>(id)));
}

Status TooLarge(std::string_view codec, int32_t want) {
  return NewError(
      fmt::format("{}: decompressed data exceeds the uncompressed size of {} bytes", codec, want));
}

Status SizeMismatch(std::string_view codec, size_t got, int32_t want) {
  return NewError(fmt::format(
      "{}: decompressed data is {} bytes but the uncompressed size is {} bytes", codec, got, want));
}

// Deflate streams kept for the next message. Setting one up allocates and clears
// some 260 KiB, which costs more than deflating a command of a few hundred bytes; a
// stream reset for the next message writes exactly the bytes a new one would. A few
// are kept, shared by every thread, so idle threads hold none.
class DeflateStreams {
 public:
  struct Stream {
    z_stream zs{};
    int level = 0;
  };
  static DeflateStreams& Get() {
    static DeflateStreams* const kStreams = new DeflateStreams();  // used until exit
    return *kStreams;
  }
  // A stream at `level`, ready for a new message; null with *rc set when zlib
  // refuses the level or has no memory.
  std::unique_ptr<Stream> Take(int level, int* rc) {
    {
      std::lock_guard lock(mu_);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if ((*it)->level != level) continue;
        std::unique_ptr<Stream> s = std::move(*it);
        free_.erase(it);
        *rc = deflateReset(&s->zs);
        if (*rc == Z_OK) return s;
        deflateEnd(&s->zs);
        return nullptr;
      }
    }
    auto s = std::make_unique<Stream>();
    s->level = level;
    *rc = deflateInit(&s->zs, level);
    if (*rc != Z_OK) return nullptr;
    return s;
  }
  void Give(std::unique_ptr<Stream> s) {
    {
      std::lock_guard lock(mu_);
      if (free_.size() < kKept) {
        free_.push_back(std::move(s));
        return;
      }
    }
    deflateEnd(&s->zs);
  }

 private:
  static constexpr size_t kKept = 8;
  std::mutex mu_;
  std::vector<std::unique_ptr<Stream>> free_;  // guarded by mu_
};

Result<Buffer> CompressZlib(ByteView in, int level) {
  // A message is at most MaxMessageSize bytes, so one call with room for the bound
  // deflates all of it.
  Buffer out(compressBound(static_cast<uLong>(in.size())));
  int rc = Z_OK;
  std::unique_ptr<DeflateStreams::Stream> s = DeflateStreams::Get().Take(level, &rc);
  if (s == nullptr) return NewError(fmt::format("zlib: {}", zError(rc)));
  s->zs.next_in = const_cast<Bytef*>(in.data());
  s->zs.avail_in = static_cast<uInt>(in.size());
  s->zs.next_out = out.data();
  s->zs.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&s->zs, Z_FINISH);
  const uLong written = s->zs.total_out;
  if (rc != Z_STREAM_END) {
    deflateEnd(&s->zs);
    return NewError(fmt::format("zlib: {}", zError(rc == Z_OK ? Z_BUF_ERROR : rc)));
  }
  DeflateStreams::Get().Give(std::move(s));
  out.resize(written);
  return out;
}

Result<Buffer> CompressZstd(ByteView in, int level) {
  // Below 3 the fastest setting, otherwise the default one.
  int setting = level < 3 ? 1 : ZSTD_CLEVEL_DEFAULT;
  Buffer out(ZSTD_compressBound(in.size()));
  size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), setting);
  if (ZSTD_isError(n)) return NewError(fmt::format("zstd: {}", ZSTD_getErrorName(n)));
  out.resize(n);
  return out;
}

Result<Buffer> CompressSnappy(ByteView in) {
  size_t cap = snappy_max_compressed_length(in.size());
  Buffer out(cap);
  if (snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(),
                      reinterpret_cast<char*>(out.data()), &cap) != SNAPPY_OK) {
    return NewError("snappy: compression failed");
  }
  out.resize(cap);
  return out;
}

// The decoders append exactly `want` bytes to *out or fail; *out's earlier bytes are
// kept. Whatever capacity *out already holds is used before anything is allocated.

Status DecompressSnappy(ByteView in, int32_t want, Buffer* out) {
  const char* src = reinterpret_cast<const char*>(in.data());
  size_t declared = 0;
  if (snappy_uncompressed_length(src, in.size(), &declared) != SNAPPY_OK) {
    return NewError("snappy: corrupt input");
  }
  // The block's own length is checked before any buffer is sized from it.
  if (declared != static_cast<size_t>(want)) return SizeMismatch("snappy", declared, want);
  const size_t base = out->size();
  out->resize(base + declared);
  size_t n = declared;
  if (snappy_uncompress(src, in.size(), reinterpret_cast<char*>(out->data() + base), &n) !=
      SNAPPY_OK) {
    return NewError("snappy: corrupt input");
  }
  if (n != declared) return SizeMismatch("snappy", n, want);
  return Status::OK();
}

// Whether our own zlib decoder is given room for the claimed size at once: within what
// the input plausibly holds, or room the buffer already has.
bool OwnInflateFits(size_t in, size_t want, size_t room) {
  return want <= std::max(in * kInflateRoomPerInputByte, room);
}

Status DecompressZlibWithZlib(ByteView in, int32_t want, Buffer* out);

Status DecompressZlib(ByteView in, int32_t want, Buffer* out) {
  const size_t limit = static_cast<size_t>(want);
  const size_t base = out->size();
  // A stream our decoder refuses goes through zlib again, whose verdict and message
  // stand.
  if (OwnInflateFits(in.size(), limit, out->capacity() - base)) {
    out->resize(base + limit);
    if (InflateWhole(in, std::span(out->data() + base, limit))) return Status::OK();
    out->resize(base);
  }
  return DecompressZlibWithZlib(in, want, out);
}

Status DecompressZlibWithZlib(ByteView in, int32_t want, Buffer* out) {
  const size_t limit = static_cast<size_t>(want);
  const size_t base = out->size();
  // The output grows with what the stream produces, never past the claimed size: a
  // few bytes of garbage claiming 48 MB must not cost 48 MB. Deflate expands at most
  // about 1032 to 1, so the first guess from the input's size is usually the last;
  // room a reused buffer already holds costs nothing and is taken whole.
  out->resize(base +
              std::min(limit, std::max({size_t{64} << 10, in.size() * 8, out->capacity() - base})));
  std::array<uint8_t, 1> probe{};
  z_stream zs{};
  if (int rc = inflateInit(&zs); rc != Z_OK) return NewError(fmt::format("zlib: {}", zError(rc)));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    // With the buffer full, one byte of room tells whether the stream holds more.
    const size_t room = out->size() - base;
    const bool probing = produced == room;
    zs.next_out = probing ? probe.data() : out->data() + base + produced;
    zs.avail_out = static_cast<uInt>(probing ? probe.size() : room - produced);
    rc = inflate(&zs, Z_FINISH);
    if (probing) {
      if (zs.avail_out == 0) {
        // The buffer holds the claimed size and the stream has more.
        inflateEnd(&zs);
        return TooLarge("zlib", want);
      }
      break;
    }
    produced = room - zs.avail_out;
    if (rc != Z_BUF_ERROR || zs.avail_out != 0) break;
    // Full and not ended: grow towards the claim (at the claim, the next pass probes).
    // Every byte held is output by now, so a move copies only what was produced.
    if (room < limit) out->resize(base + std::min(limit, room * 2));
  }
  std::string msg = zs.msg != nullptr ? zs.msg : zError(rc);
  inflateEnd(&zs);
  if (rc == Z_STREAM_END) {
    if (produced != limit) return SizeMismatch("zlib", produced, want);
    out->resize(base + produced);
    return Status::OK();
  }
  if (rc == Z_BUF_ERROR) return NewError("zlib: unexpected end of stream");
  return NewError(fmt::format("zlib: {}", msg));
}

Status DecompressZstd(ByteView in, int32_t want, Buffer* out) {
  // A frame that says how much it holds is checked before any buffer is sized from
  // the envelope's claim, so that a few bytes of garbage claiming 48 MB cost nothing.
  const unsigned long long content = ZSTD_getFrameContentSize(in.data(), in.size());
  if (content == ZSTD_CONTENTSIZE_ERROR) return NewError("zstd: corrupt input");
  if (content != ZSTD_CONTENTSIZE_UNKNOWN) {
    if (content > static_cast<unsigned long long>(want)) return TooLarge("zstd", want);
    if (content < static_cast<unsigned long long>(want)) {
      return SizeMismatch("zstd", static_cast<size_t>(content), want);
    }
  }
  // One call into room of exactly the declared size: the decoder uses that room as
  // its window and cannot write beyond it, whatever the frames claim.
  const size_t base = out->size();
  out->resize(base + static_cast<size_t>(want));
  size_t n = ZSTD_decompress(out->data() + base, static_cast<size_t>(want), in.data(), in.size());
  if (ZSTD_isError(n)) {
    if (ZSTD_getErrorCode(n) == ZSTD_error_dstSize_tooSmall) return TooLarge("zstd", want);
    return NewError(fmt::format("zstd: {}", ZSTD_getErrorName(n)));
  }
  if (n != static_cast<size_t>(want)) return SizeMismatch("zstd", n, want);
  return Status::OK();
}

bool SizeInRange(int32_t size) { return size >= 0 && size <= MaxMessageSize; }

Status SizeOutOfRange(int32_t size) {
  return NewError(
      fmt::format("malformed OP_COMPRESSED: uncompressed size {} is not between 0 and {}", size,
                  MaxMessageSize));
}

}  // namespace

Result<Buffer> CompressPayload(ByteView in, const CompressionOpts& opts) {
  switch (opts.Compressor) {
    case CompressorID::CompressorNoOp:
      return Buffer(in.begin(), in.end());
    case CompressorID::CompressorSnappy:
      return CompressSnappy(in);
    case CompressorID::CompressorZLib:
      return CompressZlib(in, opts.ZlibLevel);
    case CompressorID::CompressorZstd:
      return CompressZstd(in, opts.ZstdLevel);
  }
  return UnknownCompressor(opts.Compressor);
}

namespace {

// Appends in's decompressed bytes to *out; on failure *out may hold part of them.
Status AppendDecompressed(ByteView in, const CompressionOpts& opts, Buffer* out) {
  switch (opts.Compressor) {
    case CompressorID::CompressorNoOp:
      out->insert(out->end(), in.begin(), in.end());
      return Status::OK();
    case CompressorID::CompressorSnappy:
    case CompressorID::CompressorZLib:
    case CompressorID::CompressorZstd:
      break;
    default:
      return UnknownCompressor(opts.Compressor);
  }
  if (!SizeInRange(opts.UncompressedSize)) return SizeOutOfRange(opts.UncompressedSize);
  switch (opts.Compressor) {
    case CompressorID::CompressorSnappy:
      return DecompressSnappy(in, opts.UncompressedSize, out);
    case CompressorID::CompressorZLib:
      return DecompressZlib(in, opts.UncompressedSize, out);
    default:
      return DecompressZstd(in, opts.UncompressedSize, out);
  }
}

Status DecompressInto(ByteView msg, Buffer* dst) {
  auto header = ReadHeader(msg);
  if (!header.ok || header.value.length < HeaderLength ||
      static_cast<size_t>(header.value.length) > msg.size()) {
    return NewError("malformed wire message: insufficient bytes");
  }
  if (header.value.opcode != OpCode::OpCompressed) {
    dst->assign(msg.begin(), msg.end());
    return Status::OK();
  }
  // Only the declared message is read; an envelope declared shorter than its
  // fixed fields runs out of bytes below instead of yielding a negative size.
  ByteView rest =
      msg.subspan(HeaderLength, static_cast<size_t>(header.value.length) - HeaderLength);
  auto original = ReadCompressedOriginalOpCode(rest);
  if (!original.ok) return NewError("malformed OP_COMPRESSED: missing original opcode");
  auto size = ReadCompressedUncompressedSize(original.rest);
  if (!size.ok) return NewError("malformed OP_COMPRESSED: missing uncompressed size");
  auto id = ReadCompressedCompressorID(size.rest);
  if (!id.ok) return NewError("malformed OP_COMPRESSED: missing compressor ID");
  auto compressed = ReadCompressedCompressedMessage(id.rest, header.value.length - 25);
  if (!compressed.ok) {
    return NewError("malformed OP_COMPRESSED: insufficient bytes for compressed wiremessage");
  }
  if (!SizeInRange(size.value)) return SizeOutOfRange(size.value);

  // The body is decoded straight behind the rebuilt header: no second buffer, no copy.
  Buffer rebuilt;
  AppendHeader(rebuilt, size.value + HeaderLength, header.value.request_id,
               header.value.response_to, original.value);
  const auto want = static_cast<size_t>(size.value);
  if (id.value == CompressorID::CompressorZLib &&
      OwnInflateFits(compressed.value.size(), want,
                     dst->capacity() - std::min<size_t>(dst->capacity(), HeaderLength))) {
    // The bytes of the reply before are written over where they lie: only room the
    // buffer never held is zeroed first.
    const size_t total = HeaderLength + want;
    if (dst->size() < total) dst->resize(total);
    std::copy(rebuilt.begin(), rebuilt.end(), dst->begin());
    if (InflateWhole(compressed.value, std::span(dst->data() + HeaderLength, want))) {
      dst->resize(total);
      return Status::OK();
    }
    dst->assign(rebuilt.begin(), rebuilt.end());
    DRAVO_RETURN_IF_ERROR(DecompressZlibWithZlib(compressed.value, size.value, dst));
  } else {
    dst->assign(rebuilt.begin(), rebuilt.end());
    CompressionOpts opts;
    opts.Compressor = id.value;
    opts.UncompressedSize = size.value;
    DRAVO_RETURN_IF_ERROR(AppendDecompressed(compressed.value, opts, dst));
  }
  // The codecs hold to the size already; an envelope without compression must too.
  const size_t body = dst->size() - HeaderLength;
  if (body != static_cast<size_t>(size.value)) {
    return SizeMismatch("OP_COMPRESSED", body, size.value);
  }
  return Status::OK();
}

}  // namespace

Result<Buffer> DecompressPayload(ByteView in, const CompressionOpts& opts) {
  Buffer out;
  DRAVO_RETURN_IF_ERROR(AppendDecompressed(in, opts, &out));
  return out;
}

Result<Buffer> DecompressWireMessage(ByteView msg) {
  Buffer out;
  DRAVO_RETURN_IF_ERROR(DecompressInto(msg, &out));
  return out;
}

Status DecompressWireMessageInto(ByteView msg, Buffer* dst) {
  Status s = DecompressInto(msg, dst);
  if (!s.ok()) dst->clear();
  return s;
}

bool IsCompressible(std::string_view command_name) {
  static constexpr std::string_view never[] = {
      "isMaster",   "saslStart",  "saslContinue",    "getnonce",       "authenticate",
      "createUser", "updateUser", "copydbSaslStart", "copydbgetnonce", "copydb"};
  for (std::string_view n : never) {
    if (n == command_name) return false;
  }
  return true;
}

Status AppendCompressedWireMessage(ByteView src, const CompressionOpts& opts, Buffer* dst) {
  auto h = ReadHeader(src);
  if (!h.ok) return NewError("wiremessage is too short to compress, less than 16 bytes");
  ByteView body = src.subspan(HeaderLength);
  DRAVO_ASSIGN_OR_RETURN(Buffer packed, CompressPayload(body, opts));
  const int32_t start = static_cast<int32_t>(dst->size());
  int32_t idx =
      AppendHeaderStart(*dst, h.value.request_id, h.value.response_to, OpCode::OpCompressed);
  AppendCompressedOriginalOpCode(*dst, h.value.opcode);
  AppendCompressedUncompressedSize(*dst, static_cast<int32_t>(body.size()));
  AppendCompressedCompressorID(*dst, opts.Compressor);
  AppendCompressedCompressedMessage(*dst, packed);
  bsoncore::UpdateLength(*dst, idx, static_cast<int32_t>(dst->size()) - start);
  return Status::OK();
}

}  // namespace dravo::wiremessage
