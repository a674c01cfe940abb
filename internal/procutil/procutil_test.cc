/*
 * Pins down the database-name check by its exact messages and the termination error by its
 * identity. An accepted name is recognised by an empty status text, so one table can hold both
 * accepted and rejected names.
 */
#include "internal/procutil/procutil.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::procutil {
namespace {

// The limit is 63 bytes. The long name has 62 letters plus "$.", 64 bytes that also hold illegal
// characters, so the length message shows which check runs first. The 32 two-byte characters also
// make 64 bytes.
TEST(ValidateDBNameTest, ChecksLengthInBytesFirst) {
  EXPECT_TRUE(ValidateDBName(std::string(63, 'a')).ok());
  // gcc 12 at -O2 takes this concatenation for a copy past the short-string buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  std::string long_name = std::string(62, 'a') + "$.";
#pragma GCC diagnostic pop
  EXPECT_EQ(ValidateDBName(long_name).ToString(),
            "db name '" + long_name + "' is longer than 63 characters");
  std::string two_byte_chars;
  for (int i = 0; i < 32; ++i) two_byte_chars += "\xc3\xa9";  // é
  EXPECT_EQ(ValidateDBName(two_byte_chars).ToString(),
            "db name '" + two_byte_chars + "' is longer than 63 characters");
}

TEST(ValidateDBNameTest, ReportsFirstIllegalCharacterInListOrder) {
  struct Case {
    std::string name;
    std::string message;  // empty: accepted
  };
  // In "a$b.c" the dollar comes first in the name, but the dot comes first in the list and is
  // reported. The NUL row passes explicit lengths, 4 and 45, since a string built from a plain
  // literal would end at the zero byte.
  const Case cases[] = {
      {"", ""},
      {"sales_2024", ""},
      {"caf\xc3\xa9", ""},
      {"a$b.c", "illegal character '.' found in db name 'a$b.c'"},
      {"my db", "illegal character ' ' found in db name 'my db'"},
      {"$a/b", "illegal character '/' found in db name '$a/b'"},
      {"a\\b", "illegal character '\\' found in db name 'a\\b'"},
      {"a\"b", "illegal character '\"' found in db name 'a\"b'"},
      {std::string("a\0b$", 4), std::string("illegal character '\0' found in db name 'a\0b$'", 45)},
      {"a$", "illegal character '$' found in db name 'a$'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateDBName(c.name).ToString(), c.message) << c.name;
  }
}

// Wrapping keeps the match with the sentinel, while a new error with the same text does not match.
TEST(ErrTerminatedTest, IsOneSentinel) {
  EXPECT_EQ(ErrTerminated().ToString(), "received termination signal");
  EXPECT_TRUE(Wrap(ErrTerminated(), "sampling").Is(ErrTerminated()));
  EXPECT_FALSE(NewError("received termination signal").Is(ErrTerminated()));
}

}  // namespace
}  // namespace dravo::procutil
