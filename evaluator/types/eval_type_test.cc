/*
 * Checks the name translations, the type classes and the widening sorter against literal
 * expectations. The translation tests compare names in both directions and the exact text of
 * faults. The sorter tests build their lists through one helper, then check single comparisons,
 * the whole sorted list, or the type that Widest returns. Faults are caught as exceptions, while
 * errors of Sort and Widest are read from the returned status.
 */
#include "evaluator/types/eval_type.h"

#include <gtest/gtest.h>

#include "internal/status/fault.h"

namespace dravo::types {
namespace {

// The codes are listed by hand, so a new code is covered only once it is added here. The round
// trip also proves the printed names unique: with a shared name the scan would return the earlier
// row, and the later code would fail.
TEST(EvalTypeTest, NamesRoundTripForEveryCode) {
  const EvalType all[] = {
      EvalPolymorphic, EvalDouble,     EvalString,  EvalDocument,     EvalArray,      EvalBinary,
      EvalUndefined,   EvalObjectID,   EvalBoolean, EvalDatetime,     EvalNull,       EvalRegex,
      EvalDBPointer,   EvalJSCode,     EvalSymbol,  EvalJSCodeWScope, EvalInt32,      EvalTimestamp,
      EvalInt64,       EvalDecimal128, EvalMaxKey,  EvalMinKey,       EvalArrNumeric, EvalNumber,
      EvalCSharpUUID,  EvalJavaUUID,   EvalUint64,  EvalUint32,       EvalTime,       EvalDate};
  for (EvalType t : all) {
    EXPECT_EQ(EvalTypeFromString(EvalTypeToString(t)), t) << int(t);
    EXPECT_NO_THROW(EvalTypeToBSONName(t));
  }
  EXPECT_EQ(EvalTypeFromString("minKey"), EvalMinKey);
  EXPECT_EQ(EvalTypeFromString("maxKey"), EvalMaxKey);
  EXPECT_EQ(EvalTypeToString(EvalTimestamp), "timestamp");
}

// Rows are picked for names that differ between vocabularies or are shared by codes: int32 and
// int64 both have SQL name "int" but the aliases "int" and "long".
TEST(EvalTypeTest, TranslatesToOtherVocabularies) {
  struct Case {
    EvalType t;
    const char* bson;
    const char* sql;  // nullptr: faults
    const char* dravo;
  };
  const Case cases[] = {
      {EvalPolymorphic, "string", "", ""},
      {EvalDatetime, "date", "timestamp", "date"},
      {EvalInt32, "int", "int", "int"},
      {EvalInt64, "long", "int", "int64"},
      {EvalDocument, "object", nullptr, "embedded document"},
      {EvalRegex, "regex", nullptr, "null"},
      {EvalArrNumeric, "int", "numeric[]", "array"},
      {EvalCSharpUUID, "binData", "uuid", "bson.UUID_CSharp_Legacy"},
      {EvalUint64, "long", "uint", "int64"},
      {EvalUint32, "int", nullptr, "int"},
      {EvalTime, "date", "time", "date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EvalTypeToString(c.t));
    EXPECT_EQ(EvalTypeToBSONName(c.t), c.bson);
    if (c.sql != nullptr) {
      EXPECT_EQ(EvalTypeToSQLType(c.t), c.sql);
    } else {
      EXPECT_THROW(EvalTypeToSQLType(c.t), InternalFault);
    }
    EXPECT_EQ(EvalTypeToDravoType(c.t), c.dravo);
  }
}

TEST(EvalTypeTest, SQLTypeReverseTableIsNotTheInverse) {
  EXPECT_EQ(SQLTypeToEvalType("int"), EvalInt64);
  // "numeric" is accepted only in this direction; no code translates to it, as the numeric array
  // prints "numeric[]".
  EXPECT_EQ(SQLTypeToEvalType("numeric"), EvalDouble);
  EXPECT_EQ(SQLTypeToEvalType("timestamp"), EvalDatetime);
  EXPECT_EQ(SQLTypeToEvalType(""), EvalPolymorphic);
  EXPECT_THROW(SQLTypeToEvalType("time"), InternalFault);
}

// Covers two causes of a fault: number (247, hex f7) has a row but no document type name, while
// code 20 (hex 14) has no row at all. FAIL() is reached only when the call did not throw.
TEST(EvalTypeTest, LookupFaultsNameTheCode) {
  try {
    EvalTypeToDravoType(EvalNumber);
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "unknown EvalType in EvalTypeToDravoType: 0xf7");
  }
  try {
    EvalTypeToString(static_cast<EvalType>(20));
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "unknown EvalType in EvalTypeToString: 0x14");
  }
  try {
    // The name contains a quote character, so the expected message shows it escaped inside the
    // quoted name.
    EvalTypeFromString("in\"t");
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "unknown EvalType name in EvalTypeFromtString: \"in\\\"t\"");
  }
}

TEST(EvalTypeTest, Classes) {
  EXPECT_TRUE(IsNumeric(EvalUint32));
  EXPECT_TRUE(IsNumeric(EvalNumber));
  EXPECT_FALSE(IsNumeric(EvalString));
  EXPECT_TRUE(IsDate(EvalTime));
  EXPECT_FALSE(IsDate(EvalTimestamp));
}

EvalTypeSorter Sorter(std::vector<EvalType> types, bool varchar_high = false) {
  EvalTypeSorter s;
  s.Types = std::move(types);
  s.VarcharHighPriority = varchar_high;
  return s;
}

TEST(EvalTypeSorterTest, PolymorphicIsBelowEverythingIncludingItself) {
  auto s = Sorter({EvalPolymorphic, EvalPolymorphic, EvalDecimal128, EvalObjectID});
  EXPECT_TRUE(s.Less(0, 1));
  EXPECT_TRUE(s.Less(0, 2));
  EXPECT_TRUE(s.Less(0, 3));
  // The reverse comparison is false because decimal128 is never less than anything when the string
  // rule is off.
  EXPECT_FALSE(s.Less(2, 0));
}

TEST(EvalTypeSorterTest, Int32AndInt64AreEqual) {
  auto s = Sorter({EvalInt32, EvalInt64});
  EXPECT_FALSE(s.Less(0, 1));
  EXPECT_FALSE(s.Less(1, 0));
}

TEST(EvalTypeSorterTest, SortsIntoTheWideningOrder) {
  // The input is the exact reverse of the expected order, so every entry has to travel to the
  // front. Int64 is left out because it ties with int32.
  auto s = Sorter({EvalDecimal128, EvalDouble, EvalUint64, EvalInt32, EvalDatetime, EvalDate,
                   EvalString, EvalBoolean, EvalObjectID, EvalPolymorphic});
  ASSERT_TRUE(s.Sort().ok());
  EXPECT_EQ(s.Types, (std::vector<EvalType>{EvalPolymorphic, EvalObjectID, EvalBoolean, EvalString,
                                            EvalDate, EvalDatetime, EvalInt32, EvalUint64,
                                            EvalDouble, EvalDecimal128}));
}

TEST(EvalTypeSorterTest, VarcharHighPriorityPutsStringLast) {
  // String stays put as a first operand, then double moves left past string and decimal128, giving
  // double, decimal128, string.
  auto high = Sorter({EvalDecimal128, EvalString, EvalDouble}, true);
  EXPECT_EQ(*high.Widest(), EvalString);
  EXPECT_EQ(high.Types, (std::vector<EvalType>{EvalDouble, EvalDecimal128, EvalString}));

  // Without the flag string moves ahead of decimal128; double then passes decimal128 and stops at
  // string, which is narrower.
  auto normal = Sorter({EvalDecimal128, EvalString, EvalDouble});
  EXPECT_EQ(*normal.Widest(), EvalDecimal128);
  EXPECT_EQ(normal.Types, (std::vector<EvalType>{EvalString, EvalDouble, EvalDecimal128}));
}

TEST(EvalTypeSorterTest, StringRuleComesBeforeTheUnorderedFault) {
  auto s = Sorter({EvalDocument, EvalString}, true);
  // Document has no place in the order, yet no fault is raised, because the second operand is a
  // string and the flag is on.
  EXPECT_TRUE(s.Less(0, 1));
  auto plain = Sorter({EvalDocument, EvalString});
  try {
    plain.Less(0, 1);
    FAIL();
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "Should not have a SQLValue of type 3");
  }
}

TEST(EvalTypeSorterTest, UnorderedTypeIsAnErrorOfSortAndWidest) {
  // A document column met while typing a union: an error the statement reports.
  auto s = Sorter({EvalInt32, EvalDocument});
  EXPECT_EQ(s.Sort().ToString(), "Should not have a SQLValue of type 3");
  Result<EvalType> widest = Sorter({EvalDouble, EvalArray}).Widest();
  ASSERT_FALSE(widest.ok());
  EXPECT_EQ(widest.status().ToString(), "Should not have a SQLValue of type 4");
}

TEST(EvalTypeSorterTest, EmptyListIsPolymorphic) {
  // No comparison takes place here; the result comes from the check for an empty list.
  EXPECT_EQ(*Sorter({}).Widest(), EvalPolymorphic);
}

}  // namespace
}  // namespace dravo::types
