// A decoder of whole zlib streams into a buffer of the size the envelope declares: the
// replies of a database read arrive compressed, and decoding them is a large share of
// a scan's CPU. Knowing the whole input and the whole output up front, it keeps no
// window and no state between calls, refills its bits a word at a time and copies
// matches a word at a time.
//
// It only says whether a stream decoded cleanly; it never explains a failure. A caller
// decodes a refused stream again with zlib, whose verdict and message stand: every
// stream this decoder accepts, zlib accepts with the same bytes.
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dravo::wiremessage {

// Decodes the zlib stream in into out, which it fills exactly. True iff the stream has
// a plain header (deflate, a 32 KiB window, no preset dictionary), its blocks are well
// formed, it produces exactly out.size() bytes and its check value matches; otherwise
// false, with out's bytes unspecified. Bytes after the check value are ignored.
bool InflateWhole(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace dravo::wiremessage
