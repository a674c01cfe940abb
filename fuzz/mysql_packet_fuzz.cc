// The MySQL packet layer on arbitrary client bytes: plain and compressed packet
// framing, the bounds-checked payload reader, and the options of a user name. No
// crash, no read past the input, and every payload within the limit it was read with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "server/compress.h"
#include "server/packet.h"
#include "server/username.h"

namespace {

using namespace dravo::server;

void Check(bool ok) {
  if (!ok) std::abort();
}

class MemReader final : public ByteReader {
 public:
  explicit MemReader(std::span<const uint8_t> data) : data_(data) {}
  dravo::Status ReadFull(std::span<uint8_t> dst) override {
    // Since pos_ never passes data_.size(), this difference can't wrap, whereas pos_ + dst.size()
    // might. A short read fails without consuming anything.
    if (data_.size() - pos_ < dst.size()) return dravo::NewError("EOF");
    if (!dst.empty()) std::memcpy(dst.data(), data_.data() + pos_, dst.size());
    pos_ += dst.size();
    return dravo::Status::OK();
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

class NullWriter final : public ByteWriter {
 public:
  dravo::Status Write(std::span<const uint8_t>) override { return dravo::Status::OK(); }
};

void WalkPayload(const std::vector<uint8_t>& payload) {
  PayloadReader r(payload);
  while (r.Remaining() > 0) {
    // Taken before the operation byte is read, so the check at the end of the round demands
    // progress even when the chosen read fails. That is also what makes the loop end.
    size_t before = r.Remaining();
    switch (r.ReadByte().value_or(0) % 4) {
      case 0:
        r.ReadUint32();
        break;
      case 1:
        r.ReadNulString();
        break;
      case 2:
        // The length comes straight from the payload and may be far larger than what remains, so
        // ReadBytes has to do the bounds check itself.
        if (auto n = r.ReadLengthEncodedInt()) r.ReadBytes(*n);
        break;
      default:
        // Half of a count that still includes the operation byte: with before = 10, 9 bytes are
        // left and 5 are skipped; with before = 1 the skip is 0.
        r.Skip(before / 2);
    }
    Check(r.Remaining() < before);
  }
  std::string name(payload.begin(), payload.end());
  (void)parseUsername(name, dravo::config::Security{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), data, size);
  const bool compressed = copy[0] & 1;
  // The upper seven bits give the limit in KiB. A first byte of 0x07 means compressed framing and
  // a limit of 3 * 1024 = 3072 bytes.
  const uint64_t limit = (copy[0] >> 1) * 1024;  // 0: one packet, no continuation
  std::span<const uint8_t> rest(copy.get() + 1, size - 1);

  std::shared_ptr<ByteReader> below = std::make_shared<MemReader>(rest);
  PacketIO io(below, std::make_shared<NullWriter>());
  if (compressed) {
    io.SetReader(std::make_shared<CompressedReader>(below, io.state()));
    io.state().compression_on = true;
  }
  io.SetMaxPayload(limit);
  for (int i = 0; i < 64; ++i) {
    auto p = io.ReadPacket();
    if (!p.ok()) break;
    // With no limit set, a payload must be shorter than the maximum packet length, because a
    // packet of exactly that length announces a continuation.
    Check(p->size() <= (limit == 0 ? kMaxPayloadLength - 1 : limit));
    WalkPayload(*p);
    io.ResetSequences();
  }
  return 0;
}
