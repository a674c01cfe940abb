// Our zlib decoder gives zlib's bytes for every stream zlib writes (each level and
// strategy, so stored, fixed and dynamic blocks, long and overlapping matches), and
// accepts a damaged stream only where zlib accepts it with the same bytes.
#include "dravo-driver/x/dravo/driver/wiremessage/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace dravo::wiremessage {
namespace {

using ByteList = std::vector<uint8_t>;

ByteList Deflate(const ByteList& in, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  ByteList out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// zlib's own reading of the stream into exactly size bytes, or nothing when it refuses
// the stream or it holds another size.
std::optional<ByteList> ZlibInflate(const ByteList& in, size_t size) {
  ByteList out(size + 1);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || produced != size) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<ByteList> Ours(const ByteList& in, size_t size) {
  ByteList out(size);
  if (!InflateWhole(in, out)) return std::nullopt;
  return out;
}

// Inputs that make every kind of block and match: nothing, one byte, noise (stored or
// literal-only blocks), runs of one byte (distance 1), short periods (distances under a
// word), documents that repeat with small changes (long matches across the window).
std::vector<std::pair<std::string, ByteList>> Inputs() {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, ByteList>> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {42}});
  ByteList noise(70000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  inputs.push_back({"noise", noise});
  inputs.push_back({"run", ByteList(100000, 'x')});
  ByteList periods;
  for (int period = 2; period < 12; ++period) {
    for (int i = 0; i < 3000; ++i) periods.push_back(static_cast<uint8_t>('a' + i % period));
  }
  inputs.push_back({"short periods", periods});
  std::string docs;
  for (int i = 0; i < 3000; ++i) {
    docs += "{\"_id\": " + std::to_string(i) + ", \"a\": " + std::to_string(rng() % 2000001) +
            ", \"b\": \"item-" + std::to_string(rng() % 1000003) + "\", \"e\": \"event " +
            std::to_string(i) + " of the benchmark\"}";
  }
  inputs.push_back({"documents", ByteList(docs.begin(), docs.end())});
  ByteList mixed;
  for (int i = 0; i < 40; ++i) {
    const ByteList& part = i % 3 == 0 ? noise : inputs[5].second;
    const size_t at = rng() % (part.size() - 2000);
    mixed.insert(mixed.end(), part.begin() + at, part.begin() + at + 500 + rng() % 1500);
  }
  inputs.push_back({"mixed", mixed});
  return inputs;
}

TEST(InflateWholeTest, DecodesWhatZlibWrites) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const auto& [name, input] : Inputs()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        const ByteList stream = Deflate(input, level, strategy);
        const std::string what =
            name + ", level " + std::to_string(level) + ", strategy " + std::to_string(strategy);
        std::optional<ByteList> got = Ours(stream, input.size());
        ASSERT_TRUE(got.has_value()) << what;
        EXPECT_EQ(*got, input) << what;
        // ByteList after the check value are not the stream's.
        ByteList trailed = stream;
        trailed.push_back(0);
        EXPECT_TRUE(Ours(trailed, input.size()).has_value()) << what;
        // Room of another size than the stream holds.
        EXPECT_FALSE(Ours(stream, input.size() + 1).has_value()) << what;
        if (!input.empty()) {
          EXPECT_FALSE(Ours(stream, input.size() - 1).has_value()) << what;
        }
      }
    }
  }
}

TEST(InflateWholeTest, RefusesCutStreams) {
  for (const auto& [name, input] : Inputs()) {
    const ByteList stream = Deflate(input, 6, Z_DEFAULT_STRATEGY);
    const size_t step = std::max<size_t>(stream.size() / 211, 1);
    for (size_t cut = 0; cut < stream.size(); cut += step) {
      const ByteList prefix(stream.begin(), stream.begin() + cut);
      EXPECT_FALSE(Ours(prefix, input.size()).has_value()) << name << ", cut at " << cut;
    }
  }
}

// Every single-bit change of small streams of each block kind, and of the header: what
// our decoder accepts, zlib accepts with the same bytes.
TEST(InflateWholeTest, AcceptsDamageOnlyAsZlibDoes) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i % 7) + " of the table; ";
  const ByteList input(text.begin(), text.end());
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    for (int level : {0, 6}) {
      const ByteList stream = Deflate(input, level, strategy);
      for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
        ByteList damaged = stream;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        std::optional<ByteList> ours = Ours(damaged, input.size());
        if (!ours) continue;
        std::optional<ByteList> zlib = ZlibInflate(damaged, input.size());
        ASSERT_TRUE(zlib.has_value()) << "bit " << bit << ", strategy " << strategy;
        EXPECT_EQ(*ours, *zlib) << "bit " << bit;
      }
    }
  }
}

// Headers our decoder leaves to zlib: another method, a smaller window, a preset
// dictionary, a failing header check.
TEST(InflateWholeTest, RefusesOtherHeaders) {
  const ByteList input(1000, 'q');
  const ByteList stream = Deflate(input, 6, Z_DEFAULT_STRATEGY);
  ASSERT_TRUE(Ours(stream, input.size()).has_value());
  auto with_header = [&](uint8_t cmf, uint8_t flg) {
    ByteList b = stream;
    b[0] = cmf;
    b[1] = flg;
    return b;
  };
  // 0x78 0x01 is a well-formed header; each other case passes the header check but
  // for the first, and changes one property.
  EXPECT_TRUE(Ours(with_header(0x78, 0x01), input.size()).has_value());
  EXPECT_FALSE(Ours(with_header(0x78, 0x02), input.size()).has_value());  // check
  EXPECT_FALSE(Ours(with_header(0x68, 0x05), input.size()).has_value());  // 16 KiB window
  EXPECT_FALSE(Ours(with_header(0x79, 0x18), input.size()).has_value());  // method 9
  EXPECT_FALSE(Ours(with_header(0x78, 0x20), input.size()).has_value());  // dictionary
  EXPECT_FALSE(Ours(ByteList{0x78}, 0).has_value());
}

}  // namespace
}  // namespace dravo::wiremessage
