// The compression envelope: the payload codecs and the unwrapping of a received
// OP_COMPRESSED message. Every decompression is bounded by the envelope's declared
// uncompressed size, so a small reply never makes the driver allocate more than
// a message may hold.
#pragma once

#include <cstdint>
#include <string_view>

#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"
#include "internal/status/status.h"

namespace dravo::wiremessage {

struct CompressionOpts {
  CompressorID Compressor = CompressorID::CompressorNoOp;
  int ZlibLevel = DefaultZlibLevel;
  int ZstdLevel = DefaultZstdLevel;
  int32_t UncompressedSize = 0;  // read only when decompressing
};

Result<Buffer> CompressPayload(ByteView in, const CompressionOpts& opts);
// The output is exactly opts.UncompressedSize bytes (0 to MaxMessageSize); a
// payload that decodes to more or fewer bytes is refused.
Result<Buffer> DecompressPayload(ByteView in, const CompressionOpts& opts);

// The message with any OP_COMPRESSED envelope removed; other messages come back
// unchanged.
Result<Buffer> DecompressWireMessage(ByteView msg);
// The same, written over *dst and in the capacity *dst already holds: a reader that
// keeps one buffer across replies allocates only when a reply outgrows the earlier
// ones, and the bytes are decoded in place behind the header, never copied after.
// msg must not view *dst. On failure *dst is left empty.
Status DecompressWireMessageInto(ByteView msg, Buffer* dst);

// Appends src to *dst as OP_COMPRESSED with opts' compressor and levels. A source
// shorter than its header fails with "wiremessage is too short to compress, less than
// 16 bytes" and leaves *dst unchanged.
Status AppendCompressedWireMessage(ByteView src, const CompressionOpts& opts, Buffer* dst);

// Whether a command of this name may go out compressed. The names that carry
// credentials never do; the comparison is exact, case included.
bool IsCompressible(std::string_view command_name);

}  // namespace dravo::wiremessage
