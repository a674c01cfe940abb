// Arbitrary bytes as a compressed reply's body: the first four bytes (little-endian,
// cut to 1 MiB) are the size the envelope declares, the rest the zlib stream. The own
// decoder must stay inside both buffers, and whatever it accepts zlib must accept with
// the same bytes, since a refused stream falls back to zlib and an accepted one does not.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "dravo-driver/x/dravo/driver/wiremessage/inflate.h"

namespace {

// zlib's answer: true iff the stream ends having produced exactly want bytes.
bool ZlibInflate(std::span<const uint8_t> in, size_t want, std::vector<uint8_t>* out) {
  out->assign(want + 1, 0);  // one byte more, so a longer stream shows
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) std::abort();
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  inflateEnd(&zs);
  out->resize(produced);
  return rc == Z_STREAM_END && produced == want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t claimed = 0;
  std::memcpy(&claimed, data, 4);
  size_t want = claimed % (1u << 20);
  std::span<const uint8_t> stream(data + 4, size - 4);

  // Exactly sized allocations, so the sanitizer sees any step past either end.
  std::vector<uint8_t> ours(want);
  bool accepted = dravo::wiremessage::InflateWhole(stream, ours);
  if (!accepted) return 0;
  std::vector<uint8_t> theirs;
  if (!ZlibInflate(stream, want, &theirs) || theirs != ours) std::abort();
  return 0;
}
