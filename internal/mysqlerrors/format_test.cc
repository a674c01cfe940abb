/*
 * Checks FormatMessage and PrintArgs by exact output, mostly through a table of format, arguments
 * and expected text. The remaining tests cover what a table row shows poorly: cutting and padding
 * by UTF-8 characters, Status arguments, extreme widths and the blanks PrintArgs inserts.
 */
#include "internal/mysqlerrors/format.h"

#include <gtest/gtest.h>

#include <limits>

namespace dravo::mysqlerrors {
namespace {

TEST(FormatMessageTest, Verbs) {
  struct Case {
    std::string format;
    std::vector<FormatArg> args;
    std::string want;
  };
  // The last rows borrow this text through FormatArg, so it has to be declared before the table
  // and outlive it.
  const std::string kLong(300, 'x');
  // A precision given as * takes its number from the argument list first: in "%.*s given to %s"
  // the 3 is used up, "abcdef" is cut to "abc", and "EXECUTE" goes to the second verb. %T reports
  // int64 for a plain 1 because FormatArg widens signed integers.
  const Case cases[] = {
      {"plain text", {}, "plain text"},
      {"100%%", {}, "100%"},
      {"%s and %s", {"a", std::string("b")}, "a and b"},
      {"%d|%-d|%ld|%lu|%u",
       {-5, 7, int64_t{-9}, uint64_t{18446744073709551615u}, 3u},
       "-5|7|-9|18446744073709551615|3"},
      {"%v %v %v %v", {1, 2.5, true, "x"}, "1 2.5 true x"},
      {"%-v", {int64_t{42}}, "42"},
      {"%v", {1e21}, "1e+21"},
      {"%.3s|%-.3s|%.64s", {"abcdef", "abcdef", "ab"}, "abc|abc|ab"},
      {"%.*s given to %s", {3, "abcdef", "EXECUTE"}, "abc given to EXECUTE"},
      {"%-.*s!", {2, "xyz"}, "xy!"},
      {"[%5s][%-5s][%05d][%+d]", {"ab", "ab", -42, 3}, "[   ab][ab   ][-0042][+3]"},
      {"%x %X %x", {255, 255, "AZ"}, "ff FF 415a"},
      {"%q", {"say \"hi\"\n"}, "\"say \\\"hi\\\"\\n\""},
      {"%c%c", {0x48, 0x20AC}, "H\xE2\x82\xAC"},
      {"%.2f %e %g", {3.14159, 1500.0, 1e-7}, "3.14 1.500000e+03 1e-07"},
      {"%t", {false}, "false"},
      {"%T %T", {1, "s"}, "int64 string"},
      {"%d %s", {1}, "1 %!s(MISSING)"},
      {"%-.192s", {kLong}, std::string(192, 'x')},
      {"trailing %", {}, "trailing %!(NOVERB)"},
      {"%k", {1}, "%!k(int64=1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatMessage(c.format, c.args), c.want) << c.format;
  }
}

TEST(FormatMessageTest, PrecisionCountsCharactersNotBytes) {
  // "héllo wörld" in UTF-8: é and ö take two bytes each.
  const std::string text = "h\xC3\xA9llo w\xC3\xB6rld";
  // Two characters are three bytes here, 'h' plus the two bytes of é; a limit of two bytes would
  // split é.
  EXPECT_EQ(FormatMessage("%.2s", {text}), "h\xC3\xA9");
  EXPECT_EQ(FormatMessage("%-.8s", {text}), "h\xC3\xA9llo w\xC3\xB6");
  // Three-byte and four-byte characters are never split.
  EXPECT_EQ(FormatMessage("%.1s", {"\xE2\x82\xAC\xE2\x82\xAC"}), "\xE2\x82\xAC");
  EXPECT_EQ(FormatMessage("%.1s", {"\xF0\x9F\x98\x80z"}), "\xF0\x9F\x98\x80");
  // An invalid byte counts as one character.
  EXPECT_EQ(FormatMessage("%.2s", {"\xFF\xFEz"}), "\xFF\xFE");
  // Width pads to characters too.
  EXPECT_EQ(FormatMessage("[%4s]", {"\xC3\xA9\xC3\xA9"}), "[  \xC3\xA9\xC3\xA9]");
}

TEST(FormatMessageTest, ErrorArgumentsPrintTheirText) {
  Status inner = Wrap(NewError("disk full"), "write failed");
  EXPECT_EQ(FormatMessage("Internal error: %s", {inner}),
            "Internal error: write failed: disk full");
}

TEST(FormatMessageTest, HostileWidthsAreBounded) {
  std::string out = FormatMessage("%999999999s", {"a"});
  EXPECT_LE(out.size(), size_t{1} << 17);
  out = FormatMessage("%*s", {std::numeric_limits<int64_t>::max(), "a"});
  EXPECT_LE(out.size(), size_t{1} << 17);
  // The bad precision uses up its argument and leaves a marker, and the text after it is printed
  // uncut.
  EXPECT_EQ(FormatMessage("%.*s", {"notanumber", "abc"}), "%!(BADPREC)abc");
}

TEST(PrintArgsTest, BlankOnlyBetweenNonTextNeighbours) {
  EXPECT_EQ(PrintArgs(std::vector<FormatArg>{1, 2}), "1 2");
  EXPECT_EQ(PrintArgs(std::vector<FormatArg>{"a", "b"}), "ab");
  // Of the four neighbouring pairs only 1 and 2 are both non-text, so just one blank appears.
  EXPECT_EQ(PrintArgs(std::vector<FormatArg>{"a", 1, 2, "b", 3}), "a1 2b3");
  EXPECT_EQ(PrintArgs(std::vector<FormatArg>{NewError("e"), 1}), "e 1");
  EXPECT_EQ(PrintArgs(std::vector<FormatArg>{}), "");
}

}  // namespace
}  // namespace dravo::mysqlerrors
