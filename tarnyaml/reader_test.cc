/*
 * Runs the input reader over small byte strings and checks the decoded text, the detected
 * encoding, and the exact problem, offset and value of each refusal. Most tests go through
 * DecodeAll, which pulls one character at a time from a ByteSource until the end marker or an
 * error and returns a snapshot of the parser. ChunkSource limits how much each read delivers,
 * which forces characters and byte-order marks to straddle refills. The remaining tests drive a
 * parser directly to check marks, line breaks and misuse, or call the printable-character test on
 * its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnyaml/yaml_privateh.h"

namespace dravo::tarnyaml {
namespace {

// Hands out its bytes `chunk` at a time; optionally fails after them.
class ChunkSource : public ByteSource {
 public:
  ChunkSource(std::string bytes, size_t chunk, Status fail = Status::OK())
      : bytes_(std::move(bytes)), chunk_(chunk), fail_(std::move(fail)) {}
  Status Read(std::span<uint8_t> buf, size_t* n) override {
    // Limited by the chunk, the space offered and what is left, so the copy stays within both
    // buffers.
    size_t take = std::min({chunk_, buf.size(), bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, take, buf.data());
    pos_ += take;
    *n = take;
    // The final status comes with the last bytes, not in a separate empty read, so the reader has
    // to handle data and status from one call.
    if (pos_ == bytes_.size()) return fail_.ok() ? EndOfData() : fail_;
    return Status::OK();
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t pos_ = 0;
  // An OK status here means a normal end, reported as EndOfData.
  Status fail_;
};

// The problem, offset and value fields are filled only when ok is false; the encoding and the
// final positions are set in both cases.
struct Decoded {
  std::string text;
  bool ok = true;
  std::string problem;
  int64_t offset = 0;
  int64_t value = 0;
  yaml_encoding_t encoding = yaml_ANY_ENCODING;
  int64_t final_offset = 0;
  int64_t final_index = 0;  // characters consumed, the byte-order mark not among them
};

Decoded DecodeAll(ByteSource* source) {
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  yaml_parser_set_input_reader(&p, source);
  Decoded d;
  for (;;) {
    if (!cache(&p, 1)) {
      d.ok = false;
      d.problem = p.problem;
      d.offset = p.problem_offset;
      d.value = p.problem_value;
      // Whatever the problem, a failure at this level must be classed as a reader error.
      EXPECT_EQ(p.error, yaml_READER_ERROR);
      break;
    }
    // A zero can only mean the end of input, because the reader refuses a NUL character in the
    // data.
    if (cur(&p) == 0) break;
    read(&p, &d.text);
  }
  d.encoding = p.encoding;
  d.final_offset = p.offset;
  d.final_index = p.mark.index;
  return d;
}

// The large default chunk leaves the reader's own buffer space as the limit on each read.
Decoded DecodeAll(const std::string& bytes, size_t chunk = 1 << 20) {
  ChunkSource source(bytes, chunk);
  return DecodeAll(&source);
}

// Covers input with and without a mark. Input without one, the empty string included, must report
// UTF-8, and a U+FEFF after the start must survive as an ordinary character.
TEST(ReaderTest, DetectsEncodingsAndDecodes) {
  struct Case {
    std::string input;
    std::string text;
    yaml_encoding_t encoding;
  } cases[] = {
      {"", "", yaml_UTF8_ENCODING},
      {"\xEF\xBB\xBF", "", yaml_UTF8_ENCODING},
      {"\xEF\xBB\xBF"
       "ab",
       "ab", yaml_UTF8_ENCODING},
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       "a", yaml_UTF16LE_ENCODING},
      {std::string("\xFE\xFF\0a", 4), "a", yaml_UTF16BE_ENCODING},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", yaml_UTF16LE_ENCODING},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80", yaml_UTF16BE_ENCODING},
      {std::string("\xFE\xFF\x00\xE9", 4), "\xC3\xA9", yaml_UTF16BE_ENCODING},
      {"\t\r\n\xC2\x85\xEF\xBB\xBFz", "\t\r\n\xC2\x85\xEF\xBB\xBFz", yaml_UTF8_ENCODING},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeAll(c.input);
    EXPECT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.encoding, c.encoding);
    // The offset counts raw bytes including the mark, so it ends at the input size: 4 for a UTF-16
    // mark followed by one unit.
    EXPECT_EQ(d.final_offset, static_cast<int64_t>(c.input.size()));
  }
  // The index counts characters instead: the last case is 1 + 2 + 4 = 7 bytes but three
  // characters, and a lone mark counts as none.
  struct Count {
    std::string input;
    int64_t characters;
  } counts[] = {
      {"", 0},
      {"\xEF\xBB\xBF", 0},
      {"\xEF\xBB\xBF"
       "ab",
       2},
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       1},
      {"a\xC3\xA9\xF0\x9F\x98\x80", 3},
  };
  for (const auto& c : counts) EXPECT_EQ(DecodeAll(c.input).final_index, c.characters) << c.input;
}

// Offsets are in raw bytes from the start of input, mark included. The value is the offending
// octet, unit or code point, or -1 where there is no single one to show. A bad trailing octet is
// located itself: in "xy\xF0\x9F\x98\x41" it is at 2 + 3 = 5.
TEST(ReaderTest, RefusesMalformedInput) {
  struct Case {
    std::string input;
    std::string problem;
    int64_t offset;
    int64_t value;
  } cases[] = {
      {"\xFF", "invalid leading UTF-8 octet", 0, 255},
      {"ab\x80", "invalid leading UTF-8 octet", 2, 0x80},
      {"\xC0\x80", "invalid length of a UTF-8 sequence", 0, -1},
      {"\xED\xA0\x80", "invalid Unicode character", 0, 0xD800},
      {"\xF4\x90\x80\x80", "invalid Unicode character", 0, 0x110000},
      {"a\xC3", "incomplete UTF-8 octet sequence", 1, -1},
      {"a\xE2\x28\xA1", "invalid trailing UTF-8 octet", 2, 0x28},
      {"xy\xF0\x9F\x98\x41", "invalid trailing UTF-8 octet", 5, 0x41},
      {std::string("a\0b", 3), "control characters are not allowed", 1, 0},
      {"\x7F", "control characters are not allowed", 0, 0x7F},
      {"\xC2\x80", "control characters are not allowed", 0, 0x80},
      {"\xEF\xBF\xBE", "control characters are not allowed", 0, 0xFFFE},
      {std::string("\xFF\xFE"
                   "a\0b",
                   5),
       "incomplete UTF-16 character", 4, -1},
      {std::string("\xFF\xFE\x3D\xD8", 4), "incomplete UTF-16 surrogate pair", 2, -1},
      {std::string("\xFF\xFE\x00\xDC", 4), "unexpected low surrogate area", 2, 0xDC00},
      {std::string("\xFF\xFE\x3D\xD8"
                   "a\0",
                   6),
       "expected low surrogate area", 4, 'a'},
      {std::string("\xFE\xFF\x00\x01", 4), "control characters are not allowed", 2, 1},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeAll(c.input);
    EXPECT_FALSE(d.ok) << c.input;
    EXPECT_EQ(d.problem, c.problem) << c.input;
    EXPECT_EQ(d.offset, c.offset) << c.input;
    EXPECT_EQ(d.value, c.value) << c.input;
  }
}

// A chunk of 1 splits every multi-byte character, so decoding has to stop, refill and retry
// without losing or repeating bytes.
TEST(ReaderTest, DecodesCharactersSplitAcrossReads) {
  std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  for (size_t chunk : {1, 2, 3, 5}) {
    Decoded d = DecodeAll(text, chunk);
    EXPECT_TRUE(d.ok) << chunk;
    EXPECT_EQ(d.text, text) << chunk;
  }
  // One byte at a time also splits the mark, both units of the surrogate pair and the unit after
  // it.
  std::string utf16(
      "\xFF\xFE\x3D\xD8\x00\xDE"
      "b\0",
      8);
  Decoded d = DecodeAll(utf16, 1);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.text,
            "\xF0\x9F\x98\x80"
            "b");
}

TEST(ReaderTest, DecodesLongInputInChunksAndKeepsPositions) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += "\xC3\xA9";  // 6000 bytes, 3000 characters
  Decoded d = DecodeAll(text, 700);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.text, text);
  EXPECT_EQ(d.final_offset, 6000);

  // The bad byte follows 6000 good ones, so its offset shows that positions stay absolute when the
  // buffers are refilled.
  Decoded bad = DecodeAll(text + "\xFF", 700);
  EXPECT_EQ(bad.problem, "invalid leading UTF-8 octet");
  EXPECT_EQ(bad.offset, 6000);

  // Marks count characters across chunks: a plain scalar of 3000 characters.
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  BytesSource source(text);
  yaml_parser_set_input_reader(&p, &source);
  // The first token is skipped because the scalar is the second one.
  ASSERT_NE(peek_token(&p), nullptr);
  skip_token(&p);
  yaml_token_t* t = peek_token(&p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->token_type, yaml_SCALAR_TOKEN);
  EXPECT_EQ(t->value, text);
  // Index and column are both 3000, the number of characters and not the 6000 bytes, and the line
  // stays 0.
  EXPECT_EQ(t->end_mark, (YAML_mark_t{3000, 0, 3000}));
}

// The three bytes and the error arrive in the same read. The refill fails before anything is
// decoded, so the text is empty and the offset is still 0.
TEST(ReaderTest, ReportsSourceErrorsWithoutDecodingTheirBytes) {
  ChunkSource source("abc", 10, NewError("disk on fire"));
  Decoded d = DecodeAll(&source);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.problem, "input error: disk on fire");
  EXPECT_EQ(d.offset, 0);
  EXPECT_EQ(d.value, -1);
  EXPECT_EQ(d.text, "");
}

TEST(ReaderTest, LineBreakCursorOperations) {
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  BytesSource source("\r\n\r\xC2\x85\n\xE2\x80\xA8x");
  yaml_parser_set_input_reader(&p, &source);
  // The input holds seven characters, and the end marker makes the eighth.
  ASSERT_TRUE(cache(&p, 8));
  std::string s;
  read_line(&p, &s);  // CR LF
  // CR LF advances the index by two characters but the line by only one.
  EXPECT_EQ(p.mark.index, 2);
  EXPECT_EQ(p.mark.line, 1);
  read_line(&p, &s);  // CR
  read_line(&p, &s);  // NEL
  read_line(&p, &s);  // LF
  read_line(&p, &s);  // LS
  // The first four breaks are each normalised to a line feed, while LS keeps its own three bytes.
  EXPECT_EQ(s, "\n\n\n\n\xE2\x80\xA8");
  EXPECT_EQ(p.mark.index, 6);
  EXPECT_EQ(p.mark.line, 5);
  EXPECT_EQ(p.mark.column, 0);
  read_line(&p, &s);  // 'x' is no break
  EXPECT_EQ(p.mark.index, 6);

  yaml_parser_t q;
  yaml_parser_initialize(&q);
  BytesSource source2("\r\nz");
  yaml_parser_set_input_reader(&q, &source2);
  ASSERT_TRUE(cache(&q, 2));
  skip_line(&q);
  EXPECT_EQ(q.mark.index, 2);
  EXPECT_EQ(q.mark.line, 1);
  EXPECT_EQ(cur(&q), 'z');
}

TEST(ReaderTest, SettingTheInputTwiceIsAMisuse) {
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  BytesSource source("");
  yaml_parser_set_input_reader(&p, &source);
  // Setting a second source throws instead of recording an error in the parser.
  EXPECT_THROW(yaml_parser_set_input_reader(&p, &source), Abort);
}

// This set is narrower than what the reader accepts: tab, CR, NEL, U+FEFF and characters beyond
// U+FFFF pass the reader but are not printable here.
TEST(CharacterClassTest, PrintableSet) {
  auto printable = [](const std::string& s) {
    // The padding keeps bytes after a short sample readable when the check looks ahead.
    std::string padded = s + std::string(4, '\0');
    return is_printable_at(reinterpret_cast<const uint8_t*>(padded.data()), 0);
  };
  EXPECT_TRUE(printable("\n"));
  EXPECT_TRUE(printable("~"));
  EXPECT_TRUE(printable("\xC2\xA0"));
  EXPECT_TRUE(printable("\xC3\xA9"));
  EXPECT_TRUE(printable("\xED\x9F\xBF"));
  EXPECT_TRUE(printable("\xEF\xBF\xBD"));
  EXPECT_FALSE(printable("\t"));
  EXPECT_FALSE(printable("\r"));
  EXPECT_FALSE(printable("\x7F"));
  EXPECT_FALSE(printable("\xC2\x85"));
  EXPECT_FALSE(printable("\xEF\xBB\xBF"));
  EXPECT_FALSE(printable("\xEF\xBF\xBE"));
  EXPECT_FALSE(printable("\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace dravo::tarnyaml
