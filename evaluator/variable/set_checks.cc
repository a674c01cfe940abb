// Scope texts, the SET-scope check and the converters every setter shares.

#include <fmt/format.h>

#include <limits>

#include "evaluator/variable/registry.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"

namespace dravo::variable {

using values::SQLValue;
using values::ValueType;

std::string_view String(Scope scope) {
  if ((scope & GlobalScope) != 0) return "GLOBAL";
  if ((scope & SessionScope) != 0) return "SESSION";
  return "";
}

// Here kReadOnly just means that no scope word was recognised; "local" ends up there too.
Scope ScopeFromString(std::string_view scope) {
  if (strutil::CompareStrings(scope, "GLOBAL", false)) return GlobalScope;
  if (strutil::CompareStrings(scope, "SESSION", false)) return SessionScope;
  return kReadOnly;
}

// Example: max_connections allows 1 and SESSION asks for 2. 2 & 1 is 0, not 2, and some scope is
// allowed, so the answer is 1229, pointing to SET GLOBAL. An unknown name returns 1193 before any
// scope is looked at.
Status ValidateSetScope(Scope scope, std::string_view name) {
  DRAVO_ASSIGN_OR_RETURN(const Definition* d, GetDefinition(name));
  // Drops the session-read-only bit, which picks an error but never permits a SET: 5 & 3 leaves 1,
  // GLOBAL only.
  const int64_t allowed = d->AllowedSetScopes & kBothScopes;
  if ((scope & allowed) == scope) return Status::OK();
  // Must come before the next branch: such a variable also has its global bit set and would
  // otherwise be answered with 1229 instead of 1621.
  if (scope == SessionScope && (d->AllowedSetScopes & kSessionReadOnlyBit) != 0) {
    return mysqlerrors::Defaultf(mysqlerrors::ErVariableIsReadonly, String(scope), name);
  }
  if (allowed != 0) {
    if (scope == SessionScope) return mysqlerrors::Defaultf(mysqlerrors::ErGlobalVariable, name);
    return mysqlerrors::Defaultf(mysqlerrors::ErLocalVariable, name);
  }
  return mysqlerrors::Defaultf(mysqlerrors::ErVariableIsReadonly, String(scope), name);
}

Status InvalidValueError(std::string_view name, const SQLValue* v) {
  return mysqlerrors::Defaultf(mysqlerrors::ErWrongValueForVar, name,
                               v == nullptr ? std::string("<nil>") : v->String());
}

Status InvalidIntValueError(std::string_view name, const SQLValue& given,
                            const SQLValue& converted) {
  // Testing the type is enough: an unsigned value that conversion left alone prints the same
  // digits either way, and 18446744073709551615 is shown as given, not as 9223372036854775807.
  return InvalidValueError(name, given.Type() == ValueType::kUint64 ? &given : &converted);
}

Status WrongTypeError(std::string_view name) {
  return mysqlerrors::Defaultf(mysqlerrors::ErWrongTypeForVar, name);
}

Result<SQLValue> ConvertSQLBool(std::string_view name, const SQLValue& v) {
  switch (v.Type()) {
    case ValueType::kNull:
    // NULL stays NULL here, whereas the integer converters below turn it into 0.
    case ValueType::kBool:
      return v;
    case ValueType::kInt64:
      // An integer other than 0 or 1 has an acceptable type but a bad value, hence 1231; text,
      // floats and unsigned integers get 1232.
      if (v.Int64Val() != 0 && v.Int64Val() != 1) return InvalidValueError(name, &v);
      return v.SQLBool();
    default:
      return WrongTypeError(name);
  }
}

Result<SQLValue> ConvertSQLInt64(std::string_view name, const SQLValue& v) {
  switch (v.Type()) {
    case ValueType::kUint64:
      // Drivers set "no limit" as 18446744073709551615: past the signed range a
      // value saturates, where wrapping would make it -1 and so the smallest.
      if (v.Uint64Val() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        // Keeps the kind of the incoming value, so only the number changes.
        return values::NewSQLInt64(v.Kind(), std::numeric_limits<int64_t>::max());
      }
      return v.SQLInt();
    case ValueType::kNull:
    case ValueType::kBool:
    case ValueType::kInt64:
      return v.SQLInt();
    default:
      return WrongTypeError(name);
  }
}

Result<SQLValue> ConvertSQLUint64(std::string_view name, const SQLValue& v) {
  switch (v.Type()) {
    case ValueType::kInt64:
      // Refused before the conversion, since a negative number has no unsigned counterpart; -1
      // gives 1231.
      if (v.Int64Val() < 0) return InvalidValueError(name, &v);
      return v.SQLUint();
    case ValueType::kNull:
    case ValueType::kBool:
    case ValueType::kUint64:
      return v.SQLUint();
    default:
      return WrongTypeError(name);
  }
}

Result<SQLValue> ConvertSQLVarchar(std::string_view name, const SQLValue& v) {
  // Nothing is turned into text: the integer 1 is refused with 1232.
  if (v.IsNull() || v.Type() == ValueType::kVarchar) return v;
  return WrongTypeError(name);
}

namespace {

// -1, 0 or 1 as val is below, at or above the bound.
int CompareWithBound(const SQLValue& val, int64_t bound, std::string_view op) {
  if (val.Type() == ValueType::kUint64) {
    const uint64_t u = val.Uint64Val();
    // A negative bound turns into a huge one: -1 becomes 18446744073709551615, which no unsigned
    // value exceeds.
    const uint64_t b = static_cast<uint64_t>(bound);
    return u < b ? -1 : (u > b ? 1 : 0);
  }
  if (val.Type() == ValueType::kInt64) {
    const int64_t i = val.Int64Val();
    return i < bound ? -1 : (i > bound ? 1 : 0);
  }
  // NULL, booleans and text end here, so a setter has to convert its value before comparing it. op
  // serves only this message.
  throw InternalFault(fmt::format("bad type {} for {}", val.TypeName(), op));
}

}  // namespace

bool LessThan(const SQLValue& val, int64_t bound) {
  return CompareWithBound(val, bound, "lessThan") < 0;
}

// Strict, like LessThan: a value equal to the bound is neither below nor above it, so a range
// check built on the two accepts its end points.
bool GreaterThan(const SQLValue& val, int64_t bound) {
  return CompareWithBound(val, bound, "greaterThan") > 0;
}

}  // namespace dravo::variable
