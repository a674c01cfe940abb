// Byte-comparable sort keys: one term's value encoded so that memcmp of two keys
// orders them as CompareTo orders the values (NULL first, numbers by value across the
// integer, unsigned, double, decimal, boolean and date types, texts and object ids by
// the collation's sort key, TIME texts by their span, datetimes by value and then
// instant), and inverted for a
// descending term. Every key is self-delimiting (no key is a proper prefix of another,
// inverted or not), so the keys of several terms concatenated compare term by term.
//
// Equality keys serve hashing (joins, DISTINCT sets): shorter and cheaper than sort
// keys (an integer or a double is its eight bytes), equal exactly when CompareTo finds
// the values equal, for values of one family and one class.
//
// CompareTo orders some mixes of types by conversions that no byte string reproduces
// (a text against a number reads the text's numeric prefix, a date against a text
// parses the text, a datetime against a date compares instants), and it refuses
// values of different families. A SortKeyColumn watches one term's values and says
// when that happens; such a term must be sorted by CompareTo itself.
// Thread-safe: pure functions; a SortKeyColumn belongs to one consumer.
#pragma once

#include <cstdint>
#include <string>

#include "evaluator/values/value.h"

namespace dravo::collation {
class Collation;
class KeyBuffer;
}  // namespace dravo::collation

namespace dravo::values {

// Which encoding the non-NULL values of one term share.
enum class SortKeyClass : uint8_t {
  kNone,      // no value seen yet, or only NULLs
  kNumber,    // booleans, integers, doubles, decimals, dates: compared by value
  kDatetime,  // by value and then instant
  kText,      // strings under the collation
  kTime,      // TIME texts by their span
  kObjectID,  // object ids by their text under the collation
};

class SortKeyColumn {
 public:
  // Returns true when v can be encoded beside every value admitted before: all of one
  // family, and the non-NULL ones of one class. Once false, stays false.
  bool Admit(const SQLValue& v);
  bool ok() const { return ok_; }

 private:
  SQLValueKind kind_ = NoSQLValueKind;
  SortKeyClass class_ = SortKeyClass::kNone;
  bool ok_ = true;
};

// The class of v's encoding; kNone for NULL.
SortKeyClass ClassOf(const SQLValue& v);

// Appends the equality key of v to *out: two values of one family and one class have
// equal keys exactly when CompareTo gives 0 (1, 1.0, 1.00 and TRUE one key; texts
// equal under the collation one key). Self-delimiting, so the keys of several terms
// concatenate. REQUIRES: !v.IsNull(). buffer is scratch space for the collation.
void AppendEqualityKey(std::string* out, const SQLValue& v, const collation::Collation& c,
                       collation::KeyBuffer& buffer);

// Appends the key of v to *out; inverted when !ascending. REQUIRES: v was admitted to
// the term's SortKeyColumn (keys of values it refuses do not order as CompareTo).
// buffer is scratch space for the collation.
void AppendSortKey(std::string* out, const SQLValue& v, bool ascending,
                   const collation::Collation& c, collation::KeyBuffer& buffer);

}  // namespace dravo::values
