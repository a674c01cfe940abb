/*
 * Tests decoding, counting, validation and encoding of UTF-8 around the points where the encoded
 * length or the validity changes. Tables of hand-written bytes fix what DecodeRune returns. It
 * then serves as the reference for the other functions: ValidUTF8 is compared with it on generated
 * strings, and AppendRune's output is decoded back through it. When several tests fail together,
 * the DecodeRune table is the one to look at first.
 */
#include "internal/numutil/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::numutil {
namespace {

// One row of the decoding tables: the input bytes with the rune and consumed size expected. `in`
// is a std::string so that a row can hold a NUL byte.
struct DecodeCase {
  std::string in;
  char32_t rune;
  int size;
};

TEST(DecodeRuneTest, DecodesValidAndRejectsEachInvalidLeadByte) {
  // Rows come in pairs around a limit: ED 9F BF is U+D7FF, and the next sequence, ED A0 80, would
  // be the first surrogate. As a worked value, E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = 0x20AC.
  // Some literals are split because a \x escape swallows following hex digits, and 'a' is one.
  const std::vector<DecodeCase> cases = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\xa2", 0xA2, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},  // a real U+FFFD is three bytes, not an error
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xe2\x82\xac"
       "abc",
       0x20AC, 3},
      // Invalid: each gives U+FFFD and consumes one byte only.
      {"\x80", kRuneError, 1},
      {"\xbf", kRuneError, 1},
      {"\xc0\x80", kRuneError, 1},          // overlong NUL
      {"\xc1\xbf", kRuneError, 1},          // overlong
      {"\xe0\x80\xaf", kRuneError, 1},      // overlong
      {"\xe0\x9f\xbf", kRuneError, 1},      // overlong
      {"\xf0\x8f\xbf\xbf", kRuneError, 1},  // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xed\xbf\xbf", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", kRuneError, 1},
      {"\xff", kRuneError, 1},
      {"\xc2", kRuneError, 1},          // truncated
      {"\xe2\x82", kRuneError, 1},      // truncated
      {"\xf0\x9f\x98", kRuneError, 1},  // truncated
      {"\xe2\x82"
       "a",
       kRuneError, 1},  // bad continuation
      {"\xf0\x9f\x98"
       "a",
       kRuneError, 1},  // bad last continuation
      {"\xc2"
       "a",
       kRuneError, 1},
  };
  for (const DecodeCase& c : cases) {
    const DecodedRune got = DecodeRune(c.in);
    // The parentheses around the braced value keep its comma from splitting the macro's arguments.
    EXPECT_EQ(got, (DecodedRune{c.rune, c.size})) << testing::PrintToString(c.in);
  }
}

TEST(DecodeRuneTest, NeverReadsPastTheView) {
  // The bytes after the view would complete the sequence; they must not be read.
  const std::string backing = "\xe2\x82\xac";
  // The lead byte E2 announces three bytes, but the view holds one or two. A decoder that ignored
  // the view's size would find the rest in `backing` and return U+20AC with size 3.
  for (size_t n = 1; n < backing.size(); ++n) {
    EXPECT_EQ(DecodeRune(std::string_view(backing.data(), n)), (DecodedRune{kRuneError, 1}));
  }
}

TEST(DecodeLastRuneTest, DecodesFromTheEnd) {
  // In the stray-continuation row the scan backs up to E2 and decodes three bytes, which end
  // before the fourth. That mismatch makes the last byte an error of its own. With five 82 bytes
  // the scan stops after four, still on a continuation byte.
  const std::vector<DecodeCase> cases = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"a\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xe2\x82\xac\x82", kRuneError, 1},  // stray continuation after a rune
      {"\x82\x82\x82\x82\x82", kRuneError, 1},
      {"\xe2\x82", kRuneError, 1},
      {"\xe2", kRuneError, 1},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeLastRune(c.in), (DecodedRune{c.rune, c.size})) << testing::PrintToString(c.in);
  }
}

TEST(RuneCountTest, CountsEachInvalidByteOnce) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), 3u);
  // E2 82 is cut short by 'b', so each of its two bytes counts alone: a, E2, 82, b make 4.
  EXPECT_EQ(RuneCount("a\xe2\x82"
                      "b"),
            4u);
  EXPECT_EQ(RuneCount("\xed\xa0\x80"), 3u);
}

// ValidUTF8 checks sequences in place; it must accept exactly what DecodeRune decodes
// whole, at every position of every word boundary.
TEST(ValidUTF8Test, AgreesWithDecodeRune) {
  // Pieces may join into something new: E2 82 is truncated alone but valid when 80 or BF follows.
  // The expected answer therefore has to come from the whole string, not from the pieces picked.
  const char* const pieces[] = {"a",
                                "\x7f",
                                "\xc2\x80",
                                "\xdf\xbf",
                                "\xe0\xa0\x80",
                                "\xe0\x9f\x80",
                                "\xed\x9f\xbf",
                                "\xed\xa0\x80",
                                "\xef\xbf\xbf",
                                "\xf0\x90\x80\x80",
                                "\xf0\x8f\xbf\xbf",
                                "\xf4\x8f\xbf\xbf",
                                "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80",
                                "\xc0\x80",
                                "\xc1\xbf",
                                "\x80",
                                "\xbf",
                                "\xe2\x82",
                                "\xf0\x9f\x98",
                                "\xff"};
  // A fixed seed and a linear congruential step, wrapping modulo 2^64, repeat the same strings on
  // each run. The shifts below take high bits, because the low bits of such a generator have short
  // cycles.
  uint64_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const int count = static_cast<int>((state >> 40) % 12);
    for (int k = 0; k < count; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const size_t pick = (state >> 33) % (std::size(pieces) + 6);
      // With 21 pieces, 6 of 27 picks add "plain". Its five bytes move later sequences to new
      // offsets within the eight-byte words and build ASCII runs long enough to be skipped.
      s += pick < std::size(pieces) ? pieces[pick] : "plain";
    }
    bool want = true;
    for (std::string_view rest = s; !rest.empty();) {
      const DecodedRune r = DecodeRune(rest);
      // The size tells an error from a genuine U+FFFD, which decodes to the same rune but takes
      // three bytes.
      if (r.rune == kRuneError && r.size == 1) {
        want = false;
        break;
      }
      // The size is at least 1 for non-empty input, so the loop ends.
      rest.remove_prefix(static_cast<size_t>(r.size));
    }
    EXPECT_EQ(ValidUTF8(s), want) << s;
  }
}

TEST(ValidUTF8Test, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("plain ascii"));
  // The last three bytes encode a real U+FFFD, which is well-formed text.
  EXPECT_TRUE(ValidUTF8("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xef\xbf\xbd"));
  EXPECT_FALSE(
      ValidUTF8("a\xff"
                "b"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));
  EXPECT_FALSE(ValidUTF8("\xc0\x80"));
  EXPECT_FALSE(ValidUTF8("ok\xe2\x82"));
}

TEST(AppendRuneTest, EncodesAndRoundTripsEveryBoundary) {
  // The valid rows are the first and last runes of each encoded length, from one byte to four.
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0, std::string("\0", 1)},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      // Invalid runes are written as U+FFFD.
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& [rune, bytes] : cases) {
    std::string out;
    AppendRune(out, rune);
    // Cast to an integer so that the rune prints as a hex number.
    EXPECT_EQ(out, bytes) << std::hex << static_cast<uint32_t>(rune);
  }
  for (char32_t r = 0; r <= kMaxRune; r += 0x7F) {
    // Surrogates must be skipped: RuneLen gives -1 for them while AppendRune writes the three
    // bytes of U+FFFD.
    if (!ValidRune(r)) continue;
    std::string out;
    AppendRune(out, r);
    // ASSERT ends the test at the first mismatch instead of repeating it for thousands of runes.
    ASSERT_EQ(static_cast<int>(out.size()), RuneLen(r));
    ASSERT_EQ(DecodeRune(out), (DecodedRune{r, RuneLen(r)}));
  }
  // 0xD800 lies in the three-byte range, so validity has to be tested before length.
  EXPECT_EQ(RuneLen(0xD800), -1);
  EXPECT_EQ(RuneLen(0x110000), -1);
}

}  // namespace
}  // namespace dravo::numutil
