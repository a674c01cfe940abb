// Test helpers: a short description of a value ("Int64(5)", "Null") and builders of
// base values, so that tables of conversion cases read as data.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "evaluator/values/value.h"

namespace dravo::values::testing {

// The type's name without family, then the String text: "Varchar(12abc)".
inline std::string D(const SQLValue& v) {
  std::string name = v.TypeName();
  for (std::string_view p : {"values.BaseSQL", "values.DravoSQL", "values.MySQL"}) {
    if (name.rfind(p, 0) == 0) {
      name = name.substr(p.size());
      break;
    }
  }
  if (v.IsNull()) return name;
  return name + "(" + v.String() + ")";
}

constexpr SQLValueKind kBase = VariableSQLValueKind;

inline SQLValue Str(std::string s) { return NewSQLVarchar(kBase, std::move(s)); }
inline SQLValue Int(int64_t i) { return NewSQLInt64(kBase, i); }
inline SQLValue Uint(uint64_t u) { return NewSQLUint64(kBase, u); }
inline SQLValue Flt(double f) { return NewSQLFloat(kBase, f); }
inline SQLValue Boo(bool b) { return NewSQLBool(kBase, b); }
inline SQLValue Dec(std::string_view text) {
  return NewSQLDecimal128(kBase, *mathutil::Decimal::Parse(text));
}
inline SQLValue Oid(std::string hex) { return NewSQLObjectID(kBase, std::move(hex)); }
inline SQLValue Nul() { return NewSQLNull(kBase); }
inline SQLValue DateV(int64_t y, int m, int d) {
  return NewSQLDate(kBase, Time::FromCivil(y, m, d));
}
inline SQLValue TS(int64_t y, int m, int d, int h = 0, int mi = 0, int s = 0, uint32_t ns = 0) {
  return NewSQLTimestamp(kBase, Time::FromCivil(y, m, d, h, mi, s, ns));
}
// A reader of TIME texts for SetTimeTextReader, in place of the one the date and time
// functions install: [-]h:mm:ss texts alone, in nanoseconds.
inline std::optional<int64_t> ReadHms(std::string_view s) {
  int64_t sign = 1;
  if (s.starts_with('-')) {
    sign = -1;
    s.remove_prefix(1);
  }
  int h = 0, m = 0, sec = 0;
  if (std::sscanf(std::string(s).c_str(), "%d:%d:%d", &h, &m, &sec) != 3) return std::nullopt;
  return sign * ((h * int64_t{3600} + m * 60 + sec) * 1'000'000'000);
}

inline SQLValue ZeroDate() { return NewSQLDate(kBase, NullDate()); }
inline SQLValue ZeroTS() { return NewSQLTimestamp(kBase, NullDate()); }

}  // namespace dravo::values::testing
