// The MySQL compressed protocol: the layers between the packet layer and the socket
// once a client asked for compression. Each compressed packet carries a run of the
// plain packet stream, zlib-compressed when that pays, behind a 7-byte header.
//
// Thread-safety: used by one connection's task; shares its WireState without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "server/packet.h"

namespace dravo::server {

// The smallest piece the writer tries to compress.
inline constexpr size_t kMinCompressLength = 50;

class CompressedReader final : public ByteReader {
 public:
  CompressedReader(std::shared_ptr<ByteReader> below, WireState& state)
      : below_(std::move(below)), state_(state) {}
  ~CompressedReader() override;
  Status ReadFull(std::span<uint8_t> dst) override;
  void Release() override;
  // The decompressed bytes and the compressed frame being read count there: a frame
  // claims up to 16 MB and a small one can inflate to that.
  void CountIn(memory::SQLDMonitor* monitor, bool* refused) override;
  // Decompressed bytes not yet handed up: the next command may already be here.
  size_t Buffered() const { return buf_.size() - pos_; }
  // The room held for decompressed bytes, handed up or not.
  size_t Reserved() const { return buf_.capacity(); }

 private:
  Status UncompressPacket();
  // Asks the monitor for n more bytes; counted_ holds what it granted.
  Status grow(uint64_t n);
  // Gives the monitor back what counted_ holds beyond `held`.
  void shrinkTo(uint64_t held);

  std::shared_ptr<ByteReader> below_;
  WireState& state_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  memory::SQLDMonitor* monitor_ = nullptr;
  bool* refused_ = nullptr;
  uint64_t counted_ = 0;  // granted by monitor_ for buf_ and the frame being read
};

class CompressedWriter final : public ByteWriter {
 public:
  CompressedWriter(std::shared_ptr<ByteWriter> below, WireState& state)
      : below_(std::move(below)), state_(state) {}
  Status Write(std::span<const uint8_t> src) override;
  Status Flush() override { return below_->Flush(); }
  void Release() override { below_->Release(); }

 private:
  Status WritePiece(std::span<const uint8_t> piece, bool try_compress);
  Status WriteToNetwork(std::vector<uint8_t>& packet, size_t uncompressed_length);

  std::shared_ptr<ByteWriter> below_;
  WireState& state_;
};

}  // namespace dravo::server
