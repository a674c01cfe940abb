// CONVERT: the conversion rules of the connection's mode in the pipeline language.

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "evaluator/values/datetime_parse.h"
#include "evaluator/values/time.h"
#include "internal/astutil/astutil.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;
using types::EvalType;

Translation Fail(std::string reason) {
  return {nullptr, newPushdownFailure("SQLConvertExpr", std::move(reason))};
}

bool IsIntegerType(EvalType t) {
  return t == types::EvalInt32 || t == types::EvalInt64 || t == types::EvalUint64 ||
         t == types::EvalUint32;
}

ast::ExprPtr Fn(const char* name, ast::ExprPtr arg) {
  return ast::NewFunction(name, std::move(arg));
}

// 1 or 0 for a boolean, null for null or missing.
ast::ExprPtr BooleanAsInteger(const ast::ExprPtr& x) {
  return astutil::WrapInNullCheckedCond(
      astutil::NullLiteral(),
      astutil::WrapInCond(astutil::OneInt32Literal(), astutil::ZeroInt32Literal(), {x}), {x});
}

ast::ExprPtr Times(ast::ExprPtr x, ast::ExprPtr factor) {
  return ast::NewBinary("$multiply", std::move(x), std::move(factor));
}

// The digits of the date-time as one number, YYYYMMDDhhmmss, with the milliseconds
// as its fraction when `fraction` is set: exactly when `exact` is set too (a decimal
// sum; seventeen digits are past a double's), else as a double.
ast::ExprPtr DateTimeAsNumber(const ast::ExprPtr& x, bool fraction, bool exact = false) {
  std::vector<ast::ExprPtr> terms;
  if (fraction) {
    ast::ExprPtr millis = Fn("$millisecond", x);
    if (exact) millis = Fn("$toDecimal", millis);
    terms.push_back(ast::NewBinary("$divide", std::move(millis), astutil::Int32Value(1000)));
  }
  terms.push_back(Fn("$second", x));
  terms.push_back(Times(Fn("$minute", x), astutil::Int32Value(100)));
  terms.push_back(Times(Fn("$hour", x), astutil::Int32Value(10000)));
  terms.push_back(Times(Fn("$dayOfMonth", x), astutil::Int32Value(1000000)));
  terms.push_back(Times(Fn("$month", x), astutil::Int32Value(100000000)));
  terms.push_back(Times(Fn("$year", x), astutil::Int64Value(10000000000)));
  return astutil::WrapInOp("$add", std::move(terms));
}

// The double `converted` of the text x, where digits past the double range (an
// infinity from the database) read as the largest double of their sign, as in memory;
// only a spelled infinity stays one. A finite double pays one comparison.
ast::ExprPtr DigitsPastDoubleRangeClamped(ast::ExprPtr converted, const ast::ExprPtr& x) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  const ast::ExprPtr v = ast::NewVariableRef("double");
  std::vector<ast::ExprPtr> infinities;
  for (const char* sign : {"", "+", "-"}) {
    for (const char* word : {"inf", "infinity"}) {
      infinities.push_back(astutil::StringValue(std::string(sign) + word));
    }
  }
  ast::ExprPtr spelled = ast::NewBinary("$in", astutil::WrapInOp("$toLower", {x}),
                                        ast::NewArray(std::move(infinities)));
  ast::ExprPtr past = astutil::WrapInOp(
      "$and", {ast::NewBinary("$eq", astutil::WrapInOp("$abs", {v}), astutil::FloatValue(kInf)),
               astutil::WrapInOp("$not", {std::move(spelled)})});
  ast::ExprPtr largest = astutil::WrapInOp(
      "$cond", {ast::NewBinary("$gt", v, astutil::ZeroInt32Literal()), astutil::FloatValue(kMax),
                astutil::FloatValue(-kMax)});
  return astutil::WrapInLet("double", std::move(converted),
                            astutil::WrapInOp("$cond", {std::move(past), std::move(largest), v}));
}

}  // namespace

// The $convert of x to the target, its input prepared for the source type. A target
// without a $convert name is refused as a failure: conversion targets come from the
// statement.
Translation translateConvert(const ast::ExprPtr& x, EvalType from, EvalType to) {
  ast::ExprPtr input = x;
  std::string name;
  ast::ExprPtr on_error = astutil::NullLiteral();
  auto object_id_as_date = [&] {
    if (from == types::EvalObjectID)
      input = translateConvert(x, types::EvalObjectID, types::EvalDatetime).expr;
  };
  const bool from_fraction = from == types::EvalDouble || from == types::EvalDecimal128;
  switch (to) {
    case types::EvalDouble:
      name = "double";
      on_error = astutil::ZeroInt32Literal();
      object_id_as_date();
      break;
    case types::EvalString:
      if (from == types::EvalDate) {
        return Fail("invalid conversion from Date to String for $convert");
      }
      // $convert would write the ISO form, which SQL does not read back as it reads
      // a datetime text.
      if (from == types::EvalDatetime) {
        return {astutil::WrapInDateToString(x, values::kDateTimeTextFormat), nullptr};
      }
      // The database writes a double's text in a form of its own (2.86E+22); MySQL's
      // (2.86e22) is written in memory.
      if (from == types::EvalDouble) {
        return Fail("the database writes a double's text otherwise than MySQL");
      }
      // And a decimal's with an exponent (2.86E+3, 2.86E-5) where MySQL writes every
      // digit.
      if (from == types::EvalDecimal128) {
        return Fail("the database writes a decimal's text otherwise than MySQL");
      }
      name = "string";
      input = astutil::WrapInCond(
          astutil::WrapInCond(astutil::StringValue("1"), astutil::StringValue("0"), {x}), x,
          {ast::NewBinary("$eq", astutil::WrapInType(x), astutil::StringValue("bool"))});
      break;
    case types::EvalObjectID:
      name = "objectId";
      break;
    case types::EvalBoolean:
      name = "bool";
      on_error = astutil::FalseLiteral();
      if (from_fraction) input = astutil::WrapInRound(x);
      if (from == types::EvalString) {
        input =
            astutil::WrapInConvert(x, "int", astutil::ZeroInt32Literal(), astutil::NullLiteral());
      }
      break;
    case types::EvalDatetime:
    case types::EvalDate:
      name = "date";
      break;
    case types::EvalInt32:
    case types::EvalUint32:
    case types::EvalInt64:
    case types::EvalUint64:
      name = (to == types::EvalInt32 || to == types::EvalUint32) ? "int" : "long";
      on_error = astutil::ZeroInt32Literal();
      if (from_fraction) input = astutil::WrapInRound(x);
      if (from_fraction && name == "long") {
        // Past the range the nearer end, as in memory: the database refuses such a
        // conversion, which would give 0.
        const ast::ExprPtr v = ast::NewVariableRef("fraction");
        ast::ExprPtr converted = astutil::WrapInConvert(v, name, on_error, astutil::NullLiteral());
        return {astutil::WrapInLet(
                    "fraction", input,
                    astutil::WrapInCond(
                        astutil::Int64Value(INT64_MAX),
                        // A NULL sorts below every number: it is not below the range.
                        astutil::WrapInCond(
                            astutil::Int64Value(INT64_MIN), std::move(converted),
                            {astutil::WrapInOp(
                                "$and", {ast::NewBinary("$gt", v, astutil::NullLiteral()),
                                         ast::NewBinary("$lt", v, astutil::FloatValue(-numutil::kTwo63Double))})}),
                        {ast::NewBinary("$gte", v, astutil::FloatValue(numutil::kTwo63Double))})),
                nullptr};
      }
      object_id_as_date();
      break;
    case types::EvalDecimal128:
      name = "decimal";
      on_error = astutil::ZeroInt32Literal();
      object_id_as_date();
      break;
    default:
      return Fail(fmt::format("target type {} is not a valid target type for $convert",
                              types::EvalTypeToString(to)));
  }
  if (from == types::EvalDate) input = astutil::StripTimeFromDate(input);
  ast::ExprPtr converted =
      astutil::WrapInConvert(std::move(input), name, std::move(on_error), astutil::NullLiteral());
  if (from == types::EvalString && to == types::EvalDouble) {
    return {DigitsPastDoubleRangeClamped(std::move(converted), x), nullptr};
  }
  return {std::move(converted), nullptr};
}

namespace {

Translation translateDravoSQL(const SQLConvertExpr& c, PushdownTranslator& t) {
  Translation x = t.ToAggregationLanguage(c.expr());
  if (x.failure != nullptr) return x;
  const EvalType from = c.expr().EvalType(), to = c.targetType;
  if (from == types::EvalDate && to == types::EvalString) {
    return {astutil::WrapInDateToString(x.expr, "%Y-%m-%d"), nullptr};
  }
  if (from == types::EvalDatetime && to == types::EvalDate) {
    if (!t.versionAtLeast(3, 6, 0))
      return Fail("cannot push down dravosql-mode conversions to DravoDB < 3.6");
    return {astutil::StripTimeFromDate(x.expr), nullptr};
  }
  if (t.supportsConvertExpr()) {
    Translation conv = translateConvert(x.expr, from, to);
    if (conv.failure != nullptr || to != types::EvalDate) return conv;
    return {astutil::StripTimeFromDate(conv.expr), nullptr};
  }
  if ((from == types::EvalDouble || from == types::EvalDecimal128) && IsIntegerType(to)) {
    return {astutil::WrapInRound(x.expr), nullptr};
  }
  if (from == types::EvalBoolean && IsIntegerType(to)) return {BooleanAsInteger(x.expr), nullptr};
  return Fail("cannot push down dravosql-mode conversions to DravoDB < 4.0");
}

Translation translateMySQL(const SQLConvertExpr& c, PushdownTranslator& t) {
  const EvalType from = c.expr().EvalType(), to = c.targetType;
  Translation x = t.ToAggregationLanguage(c.expr());
  if (x.failure != nullptr) return x;
  auto refused = [&] {
    // "number" has no document type name; it is refused like any other source.
    const std::string type = from == types::EvalNumber
                                 ? std::string("number")
                                 : std::string(types::EvalTypeToDravoType(from));
    return Fail(fmt::format("cannot push down mysql-mode conversion from type '{}'", type));
  };
  auto by_convert = [&] {
    if (!t.supportsConvertExpr()) return refused();
    return translateConvert(x.expr, from, to);
  };
  auto is_one_of = [&](std::initializer_list<EvalType> ts) {
    for (EvalType e : ts) {
      if (e == to) return true;
    }
    return false;
  };
  switch (from) {
    case types::EvalDouble:
    case types::EvalDecimal128:
      if (IsIntegerType(to)) {
        if (t.supportsConvertExpr()) return translateConvert(x.expr, from, to);
        return {astutil::WrapInRound(x.expr), nullptr};
      }
      if (is_one_of({types::EvalBoolean, types::EvalDecimal128}) ||
          (from == types::EvalDecimal128 && is_one_of({types::EvalDouble, types::EvalString}))) {
        return by_convert();
      }
      return refused();
    case types::EvalObjectID:
      return to == types::EvalString ? by_convert() : refused();
    case types::EvalBoolean:
      if (IsIntegerType(to)) {
        if (t.supportsConvertExpr()) return translateConvert(x.expr, from, to);
        return {BooleanAsInteger(x.expr), nullptr};
      }
      if (is_one_of(
              {types::EvalDouble, types::EvalString, types::EvalBoolean, types::EvalDecimal128})) {
        return by_convert();
      }
      return refused();
    case types::EvalDatetime:
      if (!t.versionAtLeast(3, 6, 0))
        return Fail("cannot push down mysql-mode conversions to DravoDB < 3.6");
      if (is_one_of({types::EvalDouble, types::EvalDecimal128})) {
        return {DateTimeAsNumber(x.expr, true,
                                 to == types::EvalDecimal128 && t.versionAtLeast(4, 0, 0)),
                nullptr};
      }
      if (IsIntegerType(to)) return {DateTimeAsNumber(x.expr, false), nullptr};
      if (to == types::EvalString) {
        return {astutil::WrapInDateToString(x.expr, values::kDateTimeTextFormat), nullptr};
      }
      if (to == types::EvalDate) return {astutil::StripTimeFromDate(x.expr), nullptr};
      return refused();
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalUint64:
    case types::EvalUint32:
      if (IsIntegerType(to) || is_one_of({types::EvalDouble, types::EvalString, types::EvalBoolean,
                                          types::EvalDecimal128})) {
        return by_convert();
      }
      return refused();
    case types::EvalDate:
      if (!t.versionAtLeast(3, 6, 0))
        return Fail("cannot push down mysql-mode conversions to DravoDB < 3.6");
      if (IsIntegerType(to) || is_one_of({types::EvalDouble, types::EvalDecimal128})) {
        return {astutil::WrapInOp("$add", {Fn("$dayOfMonth", x.expr),
                                           Times(Fn("$month", x.expr), astutil::Int32Value(100)),
                                           Times(Fn("$year", x.expr), astutil::Int32Value(10000))}),
                nullptr};
      }
      if (to == types::EvalString)
        return {astutil::WrapInDateToString(x.expr, "%Y-%m-%d"), nullptr};
      if (to == types::EvalDatetime) return {astutil::StripTimeFromDate(x.expr), nullptr};
      return refused();
    default:
      return refused();
  }
}

// A text the database reads as the date SQL reads: one written from a date or datetime
// (the forms of WrapInDateToString), a choice among such texts, or a literal in the
// ISO form of a valid date. The database reads no other form that SQL reads
// ('20240105', '2024-1-5', '2024/01/05').
bool IsDatabaseDateText(ExprShape e) {
  if (const values::SQLValue* v = LiteralValue(e)) {
    if (v->IsNull()) return true;
    if (v->Type() != values::ValueType::kVarchar) return false;
    // YYYY-MM-DD, then optionally hh:mm:ss and up to three fractional digits.
    const std::string_view text = v->TextVal();
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != 10 && text.size() != 19 && (text.size() < 21 || text.size() > 23)) {
      return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const bool digit = text[i] >= '0' && text[i] <= '9';
      if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return values::ParseDateTime(text).ok;
  }
  if (e.is<SQLConvertExpr>()) {
    const types::EvalType from = e.as<SQLConvertExpr>().expr().EvalType();
    return from == types::EvalDate || from == types::EvalDatetime;
  }
  if (e.is<SQLCaseExpr>()) {
    return e.as<SQLCaseExpr>().AllResults(IsDatabaseDateText);
  }
  return false;
}

Translation ConvertLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& c = e.as<SQLConvertExpr>();
  if ((c.targetType == types::EvalDate || c.targetType == types::EvalDatetime) &&
      c.expr().EvalType() == types::EvalString && !IsDatabaseDateText(c.expr())) {
    return Fail("the database reads a text as a date otherwise than SQL");
  }
  // The database holds a TIME as a plain text, which it reads as no number.
  if (c.targetType != types::EvalString && IsTimeValued(c.expr())) {
    return Fail("cannot push down conversions of a TIME");
  }
  // Its text has no fraction then, as in memory (NewSQLWholeSecondsTimestamp).
  if (c.targetType == types::EvalString && IsWholeSecondsDatetime(c.expr())) {
    Translation x = t.ToAggregationLanguage(c.expr());
    if (x.failure != nullptr) return x;
    return {astutil::WrapInDateToString(x.expr, "%Y-%m-%d %H:%M:%S"), nullptr};
  }
  // A hexadecimal or bit literal's number is the integer its bytes spell, which the
  // database's reading of the text would not give: the converted constant goes.
  if (const values::SQLValue* v = LiteralValue(c.expr());
      v != nullptr && v->IsBinaryText() && c.targetType != types::EvalString) {
    Result<values::SQLValue> n = values::ConvertTo(v->CloneWithKind(t.valueKind()), c.targetType);
    if (!n.ok()) return Fail("cannot convert a binary literal");
    ValueTranslation x = t.getValue(SQLValueExpr(*std::move(n)));
    return {std::move(x.value), std::move(x.failure)};
  }
  if (c.targetType == types::EvalObjectID) {
    const values::SQLValue* v = LiteralValue(c.expr());
    if (v == nullptr || v->Type() != values::ValueType::kVarchar) {
      return Fail("can only push down SQLVarchar as ObjectId");
    }
    ValueTranslation oid = t.getValue(SQLValueExpr(v->SQLObjectID()));
    return {std::move(oid.value), std::move(oid.failure)};
  }
  switch (t.valueKind()) {
    case values::DravoSQLValueKind:
      return translateDravoSQL(c, t);
    case values::MySQLValueKind:
      return translateMySQL(c, t);
    default:
      throw InternalFault(
          fmt::format("impossible value {} for cfg.sqlValueKind", static_cast<int>(t.valueKind())));
  }
}

}  // namespace

void InstallConvertTranslations() {
  translate_internal::SetNodeTranslation(ExprKind::kConvert, NodeTranslation{ConvertLanguage});
}

}  // namespace dravo::evaluator
