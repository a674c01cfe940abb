#include "server/field.h"

#include <fmt/format.h>

#include <algorithm>

#include "collation/collation.h"
#include "evaluator/expr/utilities.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"
#include "server/packet.h"

namespace dravo::server {

namespace me = mysqlerrors;

namespace {

void PutEncoded(std::string& out, std::string_view s) {
  std::vector<uint8_t> length;
  PutLengthEncodedInt(length, s.size());
  out.append(reinterpret_cast<const char*>(length.data()), length.size());
  out.append(s);
}

template <typename T>
void PutLE(std::string& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The characters a text column holds at most.
uint64_t VarcharChars(const variable::Container& vars) {
  const uint64_t chars = vars.GetUint64("dravodb_max_varchar_length") & 0xFFFFFFFFu;
  return chars == 0 ? 65535 : chars;
}

}  // namespace

Result<std::string> Field::Dump(const collation::Charset& cs, bool field_list) const {
  if (!Data.empty()) return Data;
  std::string out;
  // A name is as long as its expression's text, which can be most of a statement.
  out.reserve(64 + Schema.size() + Table.size() + OriginalTable.size() + Name.size() +
              OriginalName.size());
  PutEncoded(out, "def");
  for (const std::string* text : {&Schema, &Table, &OriginalTable, &Name, &OriginalName}) {
    if (cs.EncodesAsItself(*text)) {
      PutEncoded(out, *text);
      continue;
    }
    DRAVO_ASSIGN_OR_RETURN(std::string enc, cs.Encode(*text));
    PutEncoded(out, enc);
  }
  out.push_back(0x0C);
  PutLE<uint16_t>(out, Charset);
  PutLE<uint32_t>(out, ColumnLength);
  out.push_back(static_cast<char>(Type));
  PutLE<uint16_t>(out, Flag);
  out.push_back(static_cast<char>(Decimal));
  out.append(2, '\0');
  if (field_list) {
    if (DefaultValue.has_value()) {
      PutLE<uint64_t>(out, DefaultValueLength);
      out.append(*DefaultValue);
    } else {
      out.push_back(static_cast<char>(0xFB));
    }
  }
  return out;
}

Status formatHeaderField(const variable::Container& vars, Field& f,
                         const std::optional<values::SQLValue>& sample) {
  using values::Iface;
  f.Flag = 0;
  f.Decimal = 0;
  f.ColumnLength = 0;
  if (!sample.has_value()) {
    f.Type = MySQLTypeNull;
    return Status::OK();
  }
  const values::SQLValue& v = *sample;
  const bool text =
      v.Type() == values::ValueType::kObjectID || v.Type() == values::ValueType::kVarchar;
  if (!text) f.Charset = BinaryCharsetID;
  // Lengths are the display widths MySQL gives a column of the type: a boolean is a
  // tinyint(1), which clients read as a boolean only with that width.
  if (v.IsNull() || v.Satisfies(Iface::kSQLFloat)) {
    f.Type = MySQLTypeDouble;
    f.Flag = BinaryFlag;
    f.Decimal = 31;
    f.ColumnLength = 22;
  } else if (v.Satisfies(Iface::kSQLDecimal128)) {
    f.Type = MySQLTypeNewDecimal;
    f.Flag = BinaryFlag;
    f.Decimal = 20;
    f.ColumnLength = 67;
  } else if (v.Type() == values::ValueType::kBool) {
    f.Type = MySQLTypeTiny;
    f.Flag = BinaryFlag;
    f.ColumnLength = 1;
  } else if (v.Satisfies(Iface::kSQLUint64)) {
    f.Type = MySQLTypeLongLong;
    f.Flag = UnsignedFlag | BinaryFlag;
    f.ColumnLength = 20;
  } else if (v.Satisfies(Iface::kSQLInt64)) {
    f.Type = MySQLTypeLongLong;
    f.Flag = BinaryFlag;
    f.ColumnLength = 20;
  } else if (text) {
    f.Type = MySQLTypeVarString;
    // In bytes of the result character set, as MySQL counts a varchar's width.
    const uint64_t chars = VarcharChars(vars);
    const uint64_t per_char =
        std::max<uint8_t>(1, vars.GetCharset("character_set_results").MaxLen());
    f.ColumnLength = static_cast<uint32_t>(std::min<uint64_t>(chars * per_char, 0xFFFFFFFFu));
  } else if (v.Type() == values::ValueType::kDate) {
    f.Type = MySQLTypeDate;
    f.Flag = BinaryFlag;
    f.ColumnLength = 10;
  } else if (v.Type() == values::ValueType::kTimestamp) {
    f.Type = MySQLTypeDatetime;
    f.Flag = BinaryFlag;
    f.ColumnLength = 26;
  } else {
    return me::Unknownf("unsupported type %s for result set", v.TypeName());
  }
  return Status::OK();
}

Status formatHeaderFieldForType(const variable::Container& vars, Field& f, types::EvalType t) {
  if (t == types::EvalNull) {
    // A column that can only be NULL (a NULL literal) is of MySQL's NULL type.
    f.Type = MySQLTypeNull;
    f.Flag = BinaryFlag;
    f.Decimal = 0;
    f.ColumnLength = 0;
    f.Charset = BinaryCharsetID;
    return Status::OK();
  }
  return formatHeaderField(vars, f, evaluator::ZeroValue(t, GetSQLValueKind(vars)));
}

Status formatHeaderFieldForColumnType(const variable::Container& vars, Field& f,
                                      const evaluator::ColumnType& t) {
  DRAVO_RETURN_IF_ERROR(formatHeaderFieldForType(vars, f, t.EvalType));
  if (t.EvalType == types::EvalDecimal128 && t.Decimal.Known()) {
    f.ColumnLength = t.Decimal.DisplayLength();
    f.Decimal = static_cast<uint8_t>(t.Decimal.Scale);
  }
  if (t.EvalType == types::EvalDouble && t.DoubleDecimals >= 0) {
    f.Decimal = static_cast<uint8_t>(t.DoubleDecimals);
  }
  // A column of single-precision values is MySQL's FLOAT, of its display width.
  if (t.EvalType == types::EvalDouble && t.Single) {
    f.Type = MySQLTypeFloat;
    f.ColumnLength = 12;
  }
  // Clients read a datetime's fraction by the decimals: a value read from the database
  // is written with its milliseconds or microseconds, one of a type without fractional
  // digits with none.
  if (t.EvalType == types::EvalDatetime || t.EvalType == types::EvalTimestamp) {
    const int32_t digits = t.WholeSeconds         ? 0
                           : t.DatetimeDigits > 0 ? std::min(t.DatetimeDigits, 6)
                                                  : 6;
    f.Decimal = static_cast<uint8_t>(digits);
    f.ColumnLength = static_cast<uint32_t>(19 + (digits > 0 ? digits + 1 : 0));
  }
  if (t.EvalType == types::EvalString && t.Time) {
    // The texts are MySQL's TIMEs ('-838:59:59'), with exactly the type's digits where
    // it fixes them and at most six otherwise.
    const int32_t digits = t.TimeDigits >= 0 ? std::min(t.TimeDigits, 6) : 6;
    f.Type = MySQLTypeTime;
    f.Flag = BinaryFlag;
    f.Charset = BinaryCharsetID;
    f.Decimal = static_cast<uint8_t>(digits);
    f.ColumnLength = static_cast<uint32_t>(10 + (digits > 0 ? digits + 1 : 0));
  } else if (t.EvalType == types::EvalString && t.Long) {
    // MySQL's LONGTEXT (a LONGBLOB of binary strings): its values may be longer than
    // any VARCHAR, and a client sizes its buffers by the length.
    f.Type = MySQLTypeLongBlob;
    f.ColumnLength = 0xFFFFFFFFu;
    if (t.Binary) {
      f.Flag = BinaryFlag;
      f.Charset = BinaryCharsetID;
    }
  } else if (t.EvalType == types::EvalString && t.Binary) {
    // Binary strings are bytes: the binary character set, and as many bytes as
    // characters.
    f.Flag = BinaryFlag;
    f.Charset = BinaryCharsetID;
    f.ColumnLength = static_cast<uint32_t>(VarcharChars(vars));
  }
  return Status::OK();
}

values::SQLValueKind GetSQLValueKind(const variable::Container& vars) {
  std::string mode = vars.GetString("type_conversion_mode");
  if (mode == "mysql") return values::MySQLValueKind;
  if (mode == "dravosql") return values::DravoSQLValueKind;
  throw InternalFault(
      fmt::format("cannot get values.SQLValueKind for type_conversion_mode \"{}\"", mode));
}

Result<uint16_t> ResultsCollationID(const variable::Container& vars) {
  const collation::Charset& cs = vars.GetCharset("character_set_results");
  DRAVO_ASSIGN_OR_RETURN(const collation::Collation* c, collation::Get(cs.DefaultCollationName()));
  return static_cast<uint16_t>(c->ID());
}

Result<Resultset> buildEmptyResultset(const variable::Container& vars,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::string>& sql_types) {
  DRAVO_ASSIGN_OR_RETURN(uint16_t charset, ResultsCollationID(vars));
  Resultset rs;
  for (size_t i = 0; i < names.size(); ++i) {
    Field f;
    f.Name = names[i];
    f.Charset = charset;
    DRAVO_RETURN_IF_ERROR(
        formatHeaderFieldForType(vars, f, types::SQLTypeToEvalType(sql_types[i])));
    rs.Fields.push_back(std::move(f));
  }
  return rs;
}

}  // namespace dravo::server
