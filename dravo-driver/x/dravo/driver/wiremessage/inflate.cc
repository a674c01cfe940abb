#include "dravo-driver/x/dravo/driver/wiremessage/inflate.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace dravo::wiremessage {
namespace {

// A decoding table entry, one 32-bit word:
//   bits 0-7    the bits the entry's code takes (for a link: the primary table's bits)
//   bits 8-11   the extra bits after the code (a length or distance), or a link's
//               subtable index bits
//   bits 12-15  the kind
//   bits 16-31  the value: a literal, a length or distance base, a link's subtable
enum Kind : uint32_t { kLiteral = 0, kBase = 1, kEnd = 2, kLink = 3, kInvalid = 4 };

constexpr uint32_t MakeEntry(uint32_t kind, uint32_t extra, uint32_t value) {
  return extra << 8 | kind << 12 | value << 16;
}
constexpr uint32_t BitsOf(uint32_t e) { return e & 0xff; }
constexpr uint32_t ExtraOf(uint32_t e) { return (e >> 8) & 0xf; }
constexpr uint32_t KindOf(uint32_t e) { return (e >> 12) & 0xf; }
constexpr uint32_t ValueOf(uint32_t e) { return e >> 16; }
constexpr uint64_t LowBits(uint32_t n) { return (uint64_t{1} << n) - 1; }

constexpr unsigned kMaxBits = 15;
constexpr unsigned kLitPrimary = 10;
constexpr unsigned kDistPrimary = 8;
constexpr unsigned kCodePrimary = 7;
// The primary table and, for each code longer than it, at most one subtable of the
// longest code's remaining bits.
constexpr size_t kLitTable = (size_t{1} << kLitPrimary) + 288 * (size_t{1} << (15 - kLitPrimary));
constexpr size_t kDistTable = (size_t{1} << kDistPrimary) + 32 * (size_t{1} << (15 - kDistPrimary));

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// What each symbol of the three alphabets decodes to.
struct Alphabets {
  std::array<uint32_t, 288> lit{};
  std::array<uint32_t, 32> dist{};
  std::array<uint32_t, 19> code{};
  constexpr Alphabets() {
    for (uint32_t s = 0; s < 288; ++s) {
      lit[s] = s < 256    ? MakeEntry(kLiteral, 0, s)
               : s == 256 ? MakeEntry(kEnd, 0, 0)
               : s < 286  ? MakeEntry(kBase, kLengthExtra[s - 257], kLengthBase[s - 257])
                          : MakeEntry(kInvalid, 0, 0);
    }
    for (uint32_t s = 0; s < 32; ++s) {
      dist[s] = s < 30 ? MakeEntry(kBase, kDistExtra[s], kDistBase[s]) : MakeEntry(kInvalid, 0, 0);
    }
    for (uint32_t s = 0; s < 19; ++s) code[s] = MakeEntry(kLiteral, 0, s);
  }
};
constexpr Alphabets kAlphabets;

uint32_t Reverse(uint32_t code, unsigned bits) {
  uint32_t r = 0;
  for (unsigned i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Builds the table of the canonical code with these lengths (0: the symbol is unused)
// into table, of at most cap entries. False for lengths zlib refuses: an over-full
// code, or an incomplete one but for a single code of one bit (not for the code
// lengths' own code). No code at all makes a table where every code is invalid.
bool Build(const uint8_t* lens, unsigned n, const uint32_t* what, unsigned primary, bool codes,
           uint32_t* table, size_t cap) {
  unsigned count[kMaxBits + 1] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  unsigned max = kMaxBits;
  while (max >= 1 && count[max] == 0) --max;
  const size_t size = size_t{1} << primary;
  const uint32_t invalid = MakeEntry(kInvalid, 0, 0);
  std::fill(table, table + size, invalid);
  if (max == 0) return true;
  int left = 1;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - static_cast<int>(count[len]);
    if (left < 0) return false;
  }
  if (left > 0 && (codes || max != 1)) return false;
  unsigned next[kMaxBits + 2] = {};
  for (unsigned len = 1, code = 0; len <= kMaxBits; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  const unsigned sub = max > primary ? max - primary : 0;
  size_t used = size;
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lens[s];
    if (len == 0) continue;
    const uint32_t rev = Reverse(next[len]++, len);
    if (len <= primary) {
      for (size_t i = rev; i < size; i += size_t{1} << len) table[i] = what[s] | len;
      continue;
    }
    uint32_t& link = table[rev & (size - 1)];
    if (KindOf(link) != kLink) {
      if (used + (size_t{1} << sub) > cap) return false;
      link = MakeEntry(kLink, sub, static_cast<uint32_t>(used)) | primary;
      std::fill(table + used, table + used + (size_t{1} << sub), invalid);
      used += size_t{1} << sub;
    }
    uint32_t* subtable = table + ValueOf(link);
    for (size_t i = rev >> primary; i < (size_t{1} << sub); i += size_t{1} << (len - primary)) {
      subtable[i] = what[s] | (len - primary);
    }
  }
  return true;
}

// The input's bits, least significant first, refilled a word at a time. Past the end
// it reads zero bytes and counts them, so that a stream cut short is told by where it
// stands, never by reading beyond the input.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> in)
      : start_(in.data()), p_(in.data()), end_(in.data() + in.size()) {}

  // At least 56 bits held.
  void Refill() {
    if (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, sizeof w);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
      // The bytes loaded whole count; a partly loaded one is loaded again next time,
      // its bits landing where they already are.
      buf_ |= w << n_;
      p_ += (63 - n_) >> 3;
      n_ |= 56;
      return;
    }
    while (n_ <= 56) {
      uint64_t b = 0;
      if (p_ < end_) {
        b = *p_++;
      } else {
        ++phantom_;
      }
      buf_ |= b << n_;
      n_ += 8;
    }
  }
  uint64_t Peek() const { return buf_; }
  void Drop(unsigned bits) {
    buf_ >>= bits;
    n_ -= bits;
  }
  // Takes bits (at most 32) after a refill.
  uint32_t Take(unsigned bits) {
    const auto v = static_cast<uint32_t>(buf_ & LowBits(bits));
    Drop(bits);
    return v;
  }
  // Drops what is left of the byte being read and gives the place of the next byte, or
  // false when the stream has already read past its end.
  bool Align(size_t* pos) {
    Drop(n_ & 7);
    const size_t loaded = static_cast<size_t>(p_ - start_) + phantom_;
    if (n_ / 8 > loaded) return false;
    *pos = loaded - n_ / 8;
    return *pos <= static_cast<size_t>(end_ - start_);
  }
  // Continues reading at byte pos (after a stored block's bytes).
  void Seek(size_t pos) {
    p_ = start_ + pos;
    buf_ = 0;
    n_ = 0;
    phantom_ = 0;
  }
  // Whether more bytes were read than the input holds (a cut stream).
  bool Overrun() const { return phantom_ * 8 > n_; }

 private:
  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buf_ = 0;
  unsigned n_ = 0;
  size_t phantom_ = 0;  // zero bytes read past the end
};

// Decodes one code through a table with the given primary bits.
inline uint32_t Decode(Bits& bits, const uint32_t* table, unsigned primary) {
  uint32_t e = table[bits.Peek() & LowBits(primary)];
  if (KindOf(e) == kLink) {
    bits.Drop(BitsOf(e));
    e = table[ValueOf(e) + (bits.Peek() & LowBits(ExtraOf(e)))];
  }
  bits.Drop(BitsOf(e));
  return e;
}

struct Tables {
  uint32_t lit[kLitTable];
  uint32_t dist[kDistTable];
};

bool ReadDynamicTables(Bits& bits, Tables* t) {
  bits.Refill();
  const unsigned nlit = bits.Take(5) + 257;
  const unsigned ndist = bits.Take(5) + 1;
  const unsigned ncode = bits.Take(4) + 4;
  if (nlit > 286 || ndist > 30) return false;
  uint8_t code_lens[19] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    bits.Refill();
    code_lens[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.Take(3));
  }
  uint32_t code_table[size_t{1} << kCodePrimary];
  if (!Build(code_lens, 19, kAlphabets.code.data(), kCodePrimary, true, code_table,
             std::size(code_table))) {
    return false;
  }
  uint8_t lens[286 + 30];
  const unsigned total = nlit + ndist;
  for (unsigned i = 0; i < total;) {
    bits.Refill();
    const uint32_t e = Decode(bits, code_table, kCodePrimary);
    if (KindOf(e) != kLiteral) return false;
    const uint32_t sym = ValueOf(e);
    if (sym < 16) {
      lens[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (sym == 16) {
      if (i == 0) return false;
      value = lens[i - 1];
      repeat = 3 + bits.Take(2);
    } else if (sym == 17) {
      repeat = 3 + bits.Take(3);
    } else {
      repeat = 11 + bits.Take(7);
    }
    if (repeat > total - i) return false;
    std::memset(lens + i, value, repeat);
    i += repeat;
  }
  if (bits.Overrun() || lens[256] == 0) return false;
  return Build(lens, nlit, kAlphabets.lit.data(), kLitPrimary, false, t->lit, kLitTable) &&
         Build(lens + nlit, ndist, kAlphabets.dist.data(), kDistPrimary, false, t->dist,
               kDistTable);
}

void FixedTables(Tables* t) {
  uint8_t lens[288 + 32];
  std::memset(lens, 8, 144);
  std::memset(lens + 144, 9, 112);
  std::memset(lens + 256, 7, 24);
  std::memset(lens + 280, 8, 8);
  std::memset(lens + 288, 5, 32);
  // The fixed code is complete: neither build can fail.
  (void)Build(lens, 288, kAlphabets.lit.data(), kLitPrimary, false, t->lit, kLitTable);
  (void)Build(lens + 288, 32, kAlphabets.dist.data(), kDistPrimary, false, t->dist, kDistTable);
}

// Copies a match of length bytes from dist bytes back (dist <= what o has before it,
// length <= what is left after it).
inline uint8_t* CopyMatch(uint8_t* o, const uint8_t* end, size_t dist, size_t length) {
  const uint8_t* from = o - dist;
  uint8_t* stop = o + length;
  if (dist >= 8 && static_cast<size_t>(end - stop) >= 8) {
    // Each word read lies wholly before the one written: dist is at least a word.
    do {
      uint64_t w;
      std::memcpy(&w, from, sizeof w);
      std::memcpy(o, &w, sizeof w);
      from += 8;
      o += 8;
    } while (o < stop);
  } else if (dist == 1) {
    std::memset(o, o[-1], length);
  } else {
    for (; o < stop; ++o, ++from) *o = *from;
  }
  return stop;
}

// Decodes the codes of one block up to its end code.
bool DecodeCodes(Bits& bits, const Tables& t, uint8_t* out, uint8_t*& o, uint8_t* end) {
  for (;;) {
    bits.Refill();
    uint32_t e = Decode(bits, t.lit, kLitPrimary);
    if (KindOf(e) == kLiteral) {
      if (end - o < 3) {
        if (o == end) return false;
        *o++ = static_cast<uint8_t>(ValueOf(e));
        continue;
      }
      // Up to three literals from one refill: a code takes at most 15 of the 56 bits.
      *o++ = static_cast<uint8_t>(ValueOf(e));
      e = Decode(bits, t.lit, kLitPrimary);
      if (KindOf(e) == kLiteral) {
        *o++ = static_cast<uint8_t>(ValueOf(e));
        e = Decode(bits, t.lit, kLitPrimary);
        if (KindOf(e) == kLiteral) {
          *o++ = static_cast<uint8_t>(ValueOf(e));
          continue;
        }
      }
      // A length with its distance takes up to 48 bits more.
      if (KindOf(e) == kBase) bits.Refill();
    }
    if (KindOf(e) != kBase) return KindOf(e) == kEnd;
    const size_t length = ValueOf(e) + bits.Take(ExtraOf(e));
    const uint32_t d = Decode(bits, t.dist, kDistPrimary);
    if (KindOf(d) != kBase) return false;
    const size_t dist = ValueOf(d) + bits.Take(ExtraOf(d));
    if (dist > static_cast<size_t>(o - out) || length > static_cast<size_t>(end - o)) return false;
    o = CopyMatch(o, end, dist, length);
  }
}

// The same on a copy of the reader that no other code can see, so that its state stays
// in registers across the calls of the loop (memset) instead of going back to memory.
bool InflateBlock(Bits& bits, const Tables& t, uint8_t* out, uint8_t*& o, uint8_t* end) {
  Bits local = bits;
  uint8_t* at = o;
  const bool ok = DecodeCodes(local, t, out, at, end);
  bits = local;
  o = at;
  return ok;
}

// The stream's check value. zlib's own takes a sixth of the time of decoding, so
// with SSE2 sixteen bytes go at a time: for a run of k bytes x_i after (a, b),
// a' = a + sum x_i and b' = b + k a + sum (k - i) x_i, where each 16-byte chunk adds its
// byte sum to a, its bytes weighted 16 down to 1 to b, and 16 times the sum of the
// chunks before it.
uint32_t Adler32(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
  constexpr uint32_t kMod = 65521;
  // Runs short enough that no 32-bit lane overflows (the chunks' sums before each
  // chunk, summed, stay below 2^32 per lane).
  constexpr size_t kRun = 5536;
  uint64_t a = 1, b = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const size_t k = std::min(n, kRun) & ~size_t{15};
    n -= k;
    __m128i sums = zero, before = zero, weighted = zero;
    for (const uint8_t* end = p + k; p < end; p += 16) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      before = _mm_add_epi32(before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(d, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(d, zero), weights_lo));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), weights_hi));
    }
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), before);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
    uint64_t sum = 0, sum_before = 0, sum_weighted = 0;
    for (int i = 0; i < 4; ++i) {
      sum += lanes[0][i];
      sum_before += lanes[1][i];
      sum_weighted += lanes[2][i];
    }
    b = (b + k * a + 16 * sum_before + sum_weighted) % kMod;
    a = (a + sum) % kMod;
  }
  for (; n > 0; --n) {
    a += *p++;
    b += a;
  }
  return static_cast<uint32_t>((b % kMod) << 16 | (a % kMod));
#else
  return static_cast<uint32_t>(adler32_z(1, p, n));
#endif
}

}  // namespace

bool InflateWhole(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.size() < 2) return false;
  const unsigned cmf = in[0], flg = in[1];
  // Deflate with a 32 KiB window, the header's check, no preset dictionary.
  if (cmf != 0x78 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) return false;
  Bits bits(in.subspan(2));
  uint8_t* const begin = out.data();
  uint8_t* const end = begin + out.size();
  uint8_t* o = begin;
  // Too large for every thread's stack.
  const auto tables = std::make_unique_for_overwrite<Tables>();
  for (bool last = false; !last;) {
    bits.Refill();
    if (bits.Overrun()) return false;
    last = bits.Take(1) != 0;
    const uint32_t type = bits.Take(2);
    if (type == 0) {
      size_t pos;
      if (!bits.Align(&pos)) return false;
      bits.Seek(pos);
      const std::span<const uint8_t> rest = in.subspan(2 + pos);
      if (rest.size() < 4) return false;
      const unsigned len = rest[0] | rest[1] << 8;
      const unsigned nlen = rest[2] | rest[3] << 8;
      if (len != (~nlen & 0xffff) || len > rest.size() - 4 || len > static_cast<size_t>(end - o)) {
        return false;
      }
      if (len != 0) {
        std::memcpy(o, rest.data() + 4, len);
        o += len;
      }
      bits.Seek(pos + 4 + len);
      continue;
    }
    if (type == 1) {
      FixedTables(tables.get());
    } else if (type != 2 || !ReadDynamicTables(bits, tables.get())) {
      return false;
    }
    if (!InflateBlock(bits, *tables, begin, o, end)) return false;
  }
  size_t pos;
  if (o != end || !bits.Align(&pos)) return false;
  const std::span<const uint8_t> check = in.subspan(2 + pos);
  if (check.size() < 4) return false;
  const uint32_t want = uint32_t{check[0]} << 24 | uint32_t{check[1]} << 16 |
                        uint32_t{check[2]} << 8 | uint32_t{check[3]};
  return Adler32(begin, out.size()) == want;
}

}  // namespace dravo::wiremessage
