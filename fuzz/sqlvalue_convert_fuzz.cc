// SQL values from outside input: BSON value bytes from the database and strings from
// clients, put through every conversion, text and wire form, BSON form and
// comparison in each family. Nothing may fault, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "collation/collation.h"
#include "evaluator/values/bson_value.h"
#include "evaluator/values/compare.h"
#include "evaluator/values/datetime_parse.h"

namespace {

using dravo::values::SQLValue;

// Results are dropped, since only faults count here. The nine conversions of v are each rendered
// as text, wire bytes and BSON, then v itself is, and the comparison runs in both directions
// because the two operands may take different paths.
void Exercise(const SQLValue& v, const SQLValue& other) {
  const dravo::collation::Charset& latin1 = **dravo::collation::GetCharset("latin1");
  const dravo::collation::Collation& ci = **dravo::collation::Get("utf8_general_ci");
  for (const SQLValue& c : {v.SQLBool(), v.SQLDate(), v.SQLDecimal128(), v.SQLFloat(), v.SQLInt(),
                            v.SQLObjectID(), v.SQLTimestamp(), v.SQLUint(), v.SQLVarchar()}) {
    (void)c.String();
    (void)c.WireProtocolEncode(latin1, 3);
    (void)c.BSONValue();
  }
  (void)v.String();
  (void)v.WireProtocolEncode(dravo::collation::DefaultCharset(), 0);
  (void)v.WireProtocolEncode(latin1, 5);
  (void)v.BSONValue();
  (void)dravo::values::CompareTo(v, other, ci);
  (void)dravo::values::CompareTo(other, v, ci);
  for (auto t : {dravo::types::EvalDate, dravo::types::EvalTime, dravo::types::EvalUint64}) {
    (void)dravo::values::ConvertTo(v, t);
  }
}

}  // namespace

// The first byte is used three times: modulo 3 for the kind, bit 0x40 for the UUID layout and bit
// 0x80 for the flag of StrToDateTime. For 0xC1 (193) the kind is 1 + 193 % 3 = 2 and both bits are
// set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto kind = static_cast<dravo::values::SQLValueKind>(1 + data[0] % 3);
  // The byte is cast unchecked, so the conversion below also meets type values that no enumerator
  // names.
  const auto type = static_cast<dravo::types::EvalType>(data[1]);
  const std::span<const uint8_t> rest(data + 2, size - 2);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  (void)dravo::values::StrToDateTime(text, data[0] & 0x80);
  (void)dravo::values::ParseDateTimeDravo(text);
  const SQLValue str = dravo::values::NewSQLVarchar(kind, std::string(text));
  const dravo::types::EvalType uuid =
      (data[0] & 0x40) ? dravo::types::EvalJavaUUID : dravo::types::EvalCSharpUUID;
  // The same bytes serve as BSON here and as text above. When they don't decode, the string value
  // is exercised against itself.
  dravo::Result<SQLValue> v = dravo::values::BSONValueToSQLValue(kind, type, uuid, rest);
  Exercise(str, v.ok() ? *v : str);
  if (v.ok()) Exercise(*v, str);
  return 0;
}
