/*
 * Checks the code, SQLSTATE and message of errors made by Defaultf, Newf and Unknownf, and the
 * lookup tables behind them. Most tests read an error back through Get, which finds the MySQLError
 * in the Status. Expected codes and states are mostly written as literals, so a changed table row
 * shows up as a failure.
 */
#include "internal/mysqlerrors/mysql_error.h"

#include <gtest/gtest.h>

namespace dravo::mysqlerrors {
namespace {

struct Seen {
  uint16_t code;
  std::string state;
  std::string message;
};

// A Status without a MySQLError yields code 0 and its own text as the message, so the failed
// comparison shows what came instead.
Seen Get(const Status& s) {
  const MySQLError* e = s.As<MySQLError>();
  if (e == nullptr) return {0, "", "not a MySQLError: " + s.ToString()};
  return {e->Code(), e->State(), e->MessageText()};
}

TEST(MySQLErrorTest, DefaultfFillsTheStandardMessage) {
  // The format limits the name to 192 characters, so the expected message below holds 192 of these
  // 300.
  const std::string name300(300, 'n');
  struct Case {
    Status got;
    uint16_t code;
    const char* state;
    std::string message;
  };
  // Each Status is finished while the table is built, since Defaultf formats at once. For
  // ErUnknownStmtHandler the 4 is the precision for the text after it, so "stmt1234" appears as
  // "stmt".
  const Case cases[] = {
      {Defaultf(ErNoDbError), 1046, "3D000", "No database selected"},
      {Defaultf(ErNoSuchTable, "db", "tbl"), 1146, "42S02", "Table 'db.tbl' doesn't exist"},
      {Defaultf(ErBadDbError, name300), 1049, "42000",
       "Unknown database '" + std::string(192, 'n') + "'"},
      {Defaultf(ErWarnTooFewRecords, 5), 1261, "01000",
       "Row 5 doesn't contain data for all columns"},
      {Defaultf(ErRecursiveCTEsNotSupported), 1864, "HY000", "Recursive CTEs are not supported"},
      {Defaultf(ErQueryTimeout), 3024, "HY000",
       "Query execution was interrupted, maximum statement execution time exceeded"},
      {Defaultf(ErAccessDeniedError, "bob", "10.0.0.1", "YES"), 1045, "28000",
       "Access denied for user 'bob'@'10.0.0.1' (using password: YES)"},
      {Defaultf(ErParseError, "You have an error in your SQL syntax", "FROM x", 1), 1064, "42000",
       "You have an error in your SQL syntax near 'FROM x' at line 1"},
      {Defaultf(ErNoSuchThread, uint64_t{42}), 1094, "HY000", "Unknown thread id: 42"},
      {Defaultf(ErTooManyUserConnections, "bob", 10), 1203, "42000",
       "User bob already has more than 10 active connections"},
      {Defaultf(ErWrongValueForVar, "autocommit", 2.5), 1231, "42000",
       "Variable 'autocommit' can't be set to the value of '2.5'"},
      {Defaultf(ErVariableIsReadonly, "SESSION", "version"), 1621, "HY000",
       "SESSION variable 'version' is read-only."},
      {Defaultf(ErUnknownStmtHandler, 4, "stmt1234", "EXECUTE"), 1243, "HY000",
       "Unknown prepared statement handler (stmt) given to EXECUTE"},
      {Defaultf(ErUnknownCollation, "name(utf8_xx)"), 1273, "HY000",
       "Unknown collation: 'name(utf8_xx)'"},
      {Defaultf(ErWrongValueCountOnRow, 3), 1136, "21S01",
       "Column count doesn't match value count at row 3"},
      {Defaultf(ErDataOutOfRange, "BIGINT", "(1 + 9223372036854775807)"), 1690, "22003",
       "BIGINT value is out of range in '(1 + 9223372036854775807)'"},
  };
  for (const Case& c : cases) {
    Seen s = Get(c.got);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(s.state, c.state) << c.code;
    EXPECT_EQ(s.message, c.message) << c.code;
  }
}

TEST(MySQLErrorTest, PrecisionCutsMultiByteNamesByCharacters) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xC3\xA9";  // 100 two-byte characters
  Seen s = Get(Defaultf(ErBadFieldError, name, "field list"));
  // 192 characters would be more than the 200 bytes of the name: all of it stays.
  EXPECT_EQ(s.message, "Unknown column '" + name + "' in 'field list'");

  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "\xD0\x96";  // 70 characters, 140 bytes
  // The limit here is 64 characters, so 128 of the 140 bytes stay. Cutting at 64 bytes would leave
  // just 32 letters.
  s = Get(Defaultf(ErUnknownSystemVariable, cyrillic));
  std::string want;
  for (int i = 0; i < 64; ++i) want += "\xD0\x96";
  EXPECT_EQ(s.message, "Unknown system variable '" + want + "'");
}

TEST(MySQLErrorTest, CodesWithoutAFormatPrintTheirArguments) {
  // 2000 lies in the gap between 1864 and 3024, so DefaultfList falls back to PrintArgs: two
  // numbers get a blank between them, two texts do not, and no arguments give an empty message.
  EXPECT_EQ(Get(Defaultf(2000, 1, 2)).message, "1 2");
  EXPECT_EQ(Get(Defaultf(2000, "a", "b")).message, "ab");
  EXPECT_EQ(Get(Defaultf(2000)).message, "");
  EXPECT_EQ(Get(Defaultf(2000)).state, "HY000");
}

TEST(MySQLErrorTest, NewfUsesTheCallersFormatAndTheCodesState) {
  // The code supplies just the state "42000"; its standard format plays no part in the message.
  Seen s = Get(Newf(ErParseError, "syntax error at position %d near '%s'", 7, "SELEC"));
  EXPECT_EQ(s.code, 1064);
  EXPECT_EQ(s.state, "42000");
  EXPECT_EQ(s.message, "syntax error at position 7 near 'SELEC'");

  s = Get(Unknownf("unsupported %s", "thing"));
  EXPECT_EQ(s.code, 1105);
  EXPECT_EQ(s.state, "HY000");
  EXPECT_EQ(s.message, "unsupported thing");
}

TEST(MySQLErrorTest, PrintsAsErrorCodeStateMessage) {
  Status s = Defaultf(ErNoDbError);
  EXPECT_EQ(s.ToString(), "ERROR 1046 (3D000): No database selected");
  // Wrapped with context, it is still found by type and prints inside the chain.
  Status wrapped = Wrap(s, "running statement");
  // ASSERT_NE ends the test on a null pointer, which the next line would otherwise dereference.
  ASSERT_NE(wrapped.As<MySQLError>(), nullptr);
  EXPECT_EQ(wrapped.As<MySQLError>()->Code(), 1046);
  EXPECT_EQ(wrapped.ToString(), "running statement: ERROR 1046 (3D000): No database selected");
}

TEST(MySQLErrorTest, TablesCoverTheirCodes) {
  int formats = 0;
  // The counter is an int because a uint16_t would wrap from 65535 to 0 and never reach 65536.
  for (int code = 0; code < 65536; ++code) {
    if (MessageFormat(static_cast<uint16_t>(code))) ++formats;
  }
  // The 865 codes from 1000 to 1864 plus 3024 make 866.
  EXPECT_EQ(formats, kMessageFormatCount);
  EXPECT_FALSE(MessageFormat(999));
  EXPECT_FALSE(MessageFormat(1865));
  EXPECT_EQ(MessageFormat(ErHashchk), "hashchk");
  EXPECT_EQ(MessageFormat(ErRowInWrongPartition), "Found a row in wrong partition %s");
  EXPECT_EQ(ErErrorFirst, 1000);
  // ErErrorLast is 1863 although the dense rows run on to 1864; MessageFormat goes by kLastDense
  // instead.
  EXPECT_EQ(ErErrorLast, 1863);
  EXPECT_EQ(ErRowInWrongPartition, 1863);

  int states = 0;
  for (int code = 0; code < 65536; ++code) {
    if (SQLState(static_cast<uint16_t>(code)) != "HY000") ++states;
  }
  // 1644 is the one row whose SQLSTATE is itself HY000.
  EXPECT_EQ(states + 1, kSQLStateCount);
  EXPECT_EQ(SQLState(ErSignalException), "HY000");
  EXPECT_EQ(SQLState(1397), "XAE04");
  EXPECT_EQ(SQLState(1213), "40001");
  EXPECT_EQ(SQLState(ErConCountError), "08004");
  EXPECT_EQ(SQLState(1), "HY000");
}

}  // namespace
}  // namespace dravo::mysqlerrors
