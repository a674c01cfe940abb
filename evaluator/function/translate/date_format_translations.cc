// The translation of MySQL date formats into the database's date formatting, and of
// DATE_FORMAT, FROM_UNIXTIME, UNIX_TIMESTAMP and STR_TO_DATE.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/function/translate/routines.h"
#include "evaluator/function/translate/support.h"
#include "evaluator/translate/translator.h"
#include "internal/dateutil/dateutil.h"
#include "internal/status/fault.h"

namespace dravo::evaluator::fntrans {
namespace {

PExpr ToText(PExpr e) { return au::WrapInConvert(std::move(e), "string", Null(), Null()); }

// "0" before a number below 10: the text of n in at least two digits.
PExpr TwoDigits(const PExpr& n) {
  const PExpr s = ToText(n);
  return au::WrapInCond(FnA("$concat", {Str("0"), s}), s, {au::WrapInBinOp("$lt", {n, I32(10)})});
}

// A year in at least four digits, as %Y writes it.
PExpr FourDigits(const PExpr& n) {
  const PExpr s = ToText(n);
  return Switch({{Bin("$lt", n, I32(10)), FnA("$concat", {Str("000"), s})},
                 {Bin("$lt", n, I32(100)), FnA("$concat", {Str("00"), s})},
                 {Bin("$lt", n, I32(1000)), FnA("$concat", {Str("0"), s})}},
                s);
}

PExpr NameSwitch(const char* var, const std::vector<const char*>& names) {
  std::vector<std::pair<PExpr, PExpr>> branches;
  for (size_t i = 0; i < names.size(); ++i) {
    branches.emplace_back(Bin("$eq", Var(var), I32(static_cast<int32_t>(i + 1))), Str(names[i]));
  }
  return Switch(branches, Empty());
}

const std::vector<const char*> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::vector<const char*> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
const std::vector<const char*> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::vector<const char*> kMonths = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};

// The computed part of one specifier letter.
PExpr Computed(char letter, const PExpr& d, const PExpr& short_months) {
  auto hour12 = [&] {
    const PExpr h = Fn("$hour", d);
    return Switch({{Bin("$eq", h, I32(0)), I32(12)}, {Bin("$eq", h, I32(12)), I32(12)}},
                  au::WrapInBinOp("$mod", {h, I32(12)}));
  };
  switch (letter) {
    case 'D': {
      // MySQL's ordinals, as the in-memory DATE_FORMAT writes them: 1st, 2nd, 3rd, 4th
      // to 20th, 21st, 22nd, 23rd, 24th to 30th, 31st.
      const PExpr dom = Var("dayOfMonth");
      std::vector<std::pair<PExpr, PExpr>> ordinals;
      for (const auto& [day, text] : std::initializer_list<std::pair<int, const char*>>{
               {1, "st"}, {2, "nd"}, {3, "rd"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {31, "st"}}) {
        ordinals.emplace_back(Bin("$eq", dom, I32(day)), Str(text));
      }
      PExpr suffix = Switch(ordinals, Str("th"));
      return Let({{"dayOfMonth", Fn("$dayOfMonth", d)}}, FnA("$concat", {ToText(dom), suffix}));
    }
    case 'a':
      return Let({{"dayOfWeek", Fn("$dayOfWeek", d)}}, NameSwitch("dayOfWeek", kShortDays));
    case 'W':
      return Let({{"dayOfWeek", Fn("$dayOfWeek", d)}}, NameSwitch("dayOfWeek", kDays));
    case 'b':
      return Let({{"month", Fn("$month", d)}}, short_months);
    case 'M':
      return Let({{"month", Fn("$month", d)}}, NameSwitch("month", kMonths));
    case 'c':
      return ToText(Fn("$month", d));
    case 'e':
      return ToText(Fn("$dayOfMonth", d));
    case 'k':
      // The hour without a leading zero; $dateToString has only the padded %H.
      return ToText(Fn("$hour", d));
    case 'w':
      return ToText(au::WrapInBinOp("$subtract", {Fn("$dayOfWeek", d), One()}));
    case 'y': {
      const PExpr r = Var("yearModResult");
      return Let({{"yearModResult", au::WrapInBinOp("$mod", {Fn("$year", d), I32(100)})}},
                 TwoDigits(r));
    }
    case 'p':
      return au::WrapInCond(Str("AM"), Str("PM"),
                            {au::WrapInBinOp("$lt", {Fn("$hour", d), I32(12)})});
    case 'I':
    case 'h':
      return TwoDigits(hour12());
    case 'l':
      return ToText(hour12());
    case 'V':
      return TwoDigits(au::WrapInWeekCalculation(d, 2));
    case 'u':
      return TwoDigits(au::WrapInWeekCalculation(d, 1));
    case 'v':
      return TwoDigits(au::WrapInWeekCalculation(d, 3));
    case 'X':
      return Let({{"weekYear", yearWeekToAggregationLanguage(d, 2, true)}},
                 FourDigits(Var("weekYear")));
    case 'x':
      return Let({{"weekYear", yearWeekToAggregationLanguage(d, 3, true)}},
                 FourDigits(Var("weekYear")));
    default:
      throw InternalFault(fmt::format("no computed part for the date format letter {}", letter));
  }
}

const char* DirectText(char letter) {
  switch (letter) {
    case '%':
      return "%%";
    case 'H':
      return "%H";
    case 'S':
    case 's':
      return "%S";
    case 'T':
      return "%H:%M:%S";
    case 'U':
      return "%U";
    case 'Y':
      return "%Y";
    case 'd':
      return "%d";
    case 'f':
      return "%L000";
    case 'i':
      return "%M";
    case 'j':
      return "%j";
    case 'm':
      return "%m";
    default:
      return nullptr;
  }
}

// The version a computed letter needs: 0 for none, 3 for 3.6.0, 4 for 4.0.0; -1
// for a letter that is not computed.
int ComputedGate(char letter) {
  switch (letter) {
    case 'D':
    case 'a':
    case 'b':
    case 'c':
    case 'e':
    case 'k':
    case 'M':
    case 'p':
    case 'W':
    case 'w':
    case 'y':
    case 'r':
      return 3;
    case 'I':
    case 'h':
    case 'l':
      return 4;
    case 'V':
    case 'u':
    case 'v':
    case 'X':
    case 'x':
      return 0;
    default:
      return -1;
  }
}

PExpr TextChunk(const PExpr& d, const std::string& f) {
  if (f.empty()) return Empty();
  return au::WrapInNullCheckedCond(Null(), au::WrapInDateToString(d, f), {d});
}

}  // namespace

std::optional<PExpr> FormatDate(PushdownTranslator* t, const PExpr& date,
                                std::string_view mysql_format) {
  // An empty format gives NULL, as MySQL gives it.
  if (mysql_format.empty()) return Null();
  std::string format;
  std::vector<std::string> formats;
  std::vector<char> post_formats;
  auto create_format_chunk = [&](char letter) {
    formats.push_back(format);
    post_formats.push_back(letter);
    format.clear();
  };
  for (size_t i = 0; i < mysql_format.size(); ++i) {
    const char c = mysql_format[i];
    if (c != '%') {
      format.push_back(c);
      continue;
    }
    if (i + 1 == mysql_format.size()) return std::nullopt;
    const char letter = mysql_format[++i];
    if (const char* direct = DirectText(letter)) {
      format += direct;
      continue;
    }
    const int gate = ComputedGate(letter);
    if (gate < 0) return std::nullopt;
    if (gate == 3 && !AtLeast(t, 3, 6, 0)) return std::nullopt;
    if (gate == 4 && !AtLeast(t, 4, 0, 0)) return std::nullopt;
    if (letter == 'r') {
      create_format_chunk('h');
      format = ":%M:%S ";
      create_format_chunk('p');
      continue;
    }
    create_format_chunk(letter);
  }
  formats.push_back(format);
  if (IsNullConstant(date)) return Null();
  if (formats.size() == 1) return TextChunk(date, formats[0]);
  const PExpr short_months = NameSwitch("month", kShortMonths);
  PExprs parts;
  for (size_t k = 0; k < post_formats.size(); ++k) {
    parts.push_back(TextChunk(date, formats[k]));
    parts.push_back(Computed(post_formats[k], date, short_months));
  }
  parts.push_back(TextChunk(date, formats.back()));
  // The computed parts give texts of a missing date too (a name switch falls to its
  // empty default), so the date itself is checked.
  return au::WrapInNullCheckedCond(Null(), FnA("$concat", parts), {date});
}

namespace {

Translation FormatFail(std::string_view stem, const std::string& format) {
  return Fail(FnName(stem), "unable to push down format string", {{"formatString", format}});
}

Translation dateFormatToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                            int) {
  AssertExactArgCount(fn, 2);
  Translation date = TranslateOne(t, fn.Child(0));
  if (date.failure) return date;
  const values::SQLValue* format = LiteralArg(fn, 1);
  if (format == nullptr) return Fail(FnName("dateFormat"), "format string was not a literal");
  const std::string text = format->String();
  std::optional<PExpr> r = FormatDate(t, ExprOf(date), text);
  if (!r) return FormatFail("dateFormat", text);
  return Ok(*r);
}

Translation fromUnixtimeToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                              PushdownTranslator* t, int) {
  AssertAtMostArgCount(fn, 2);
  // A stored datetime holds milliseconds; the fraction of seconds keeps microseconds.
  const types::EvalType seconds = fn.Child(0).EvalType();
  if (seconds != types::EvalInt32 && seconds != types::EvalInt64 && seconds != types::EvalUint64) {
    return Fail(FnName("fromUnixtime"), "a fraction of seconds is read in memory");
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr ts = Var("unixTimestamp");
  PExpr l = Let(
      {{"unixTimestamp", a.exprs[0]}},
      au::WrapInCond(
          Null(),
          FnA("$add", {DateMs(0), Fn("$toLong", Fn("$floor", FnA("$multiply", {ts, I32(1000)})))}),
          {Bin("$lt", ts, Zero())}));
  if (fn.ChildCount() == 1) return Ok(l);
  const values::SQLValue* format = LiteralArg(fn, 1);
  if (format == nullptr) return Fail(FnName("fromUnixtime"), "unsupported form");
  const std::string text = format->String();
  std::optional<PExpr> r = FormatDate(t, l, text);
  if (!r) return FormatFail("fromUnixtime", text);
  return Ok(*r);
}

Translation unixTimestampToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                               PushdownTranslator* t, int) {
  const auto now = std::chrono::system_clock::now();
  if (fn.ChildCount() != 1) {
    return Ok(
        I64(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
  }
  if (!AtLeast(t, 3, 6, 0)) {
    return Fail("SQLScalarFunctionExpr(unix_timestamp)", "cannot push down to DravoDB < 3.6");
  }
  // Of fractional digits: the milliseconds at the places (at least the three the
  // database's datetime holds; fewer round, in memory).
  const bool fraction = fn.EvalType() == types::EvalDecimal128;
  const int32_t places = fraction ? DatetimeFractionDigits(fn.Child(0)) : 0;
  if (fraction && places < 3) {
    return Fail("SQLScalarFunctionExpr(unix_timestamp)",
                "seconds rounded to fewer places than milliseconds are computed in memory");
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  Result<std::string> zone = dateutil::GetIANATimezoneName(now, LocalZone());
  if (!zone.ok()) {
    return Fail(fn.ExprName(), "failed to get timezone name",
                {{"error", zone.status().ToString()}});
  }
  PExpr local =
      FnD("$dateFromString",
          {{"dateString",
            FnD("$dateToString", {{"date", a.exprs[0]}, {"format", Str("%Y-%m-%dT%H:%M:%S.%L")}})},
           {"timezone", Str(*zone)}});
  PExpr diff = Fn("$trunc", FnA("$divide", {FnA("$subtract", {local, DateMs(0)}), I32(1000)}));
  PExpr zero = Dbl(0.0);
  if (fraction) {
    auto decimal = [&](int64_t coefficient) {
      return t->translateDecimal(
          values::NewSQLDecimal128(values::DravoSQLValueKind,
                                   mathutil::Decimal::FromSmall(coefficient, -places)),
          "SQLScalarFunctionExpr(unix_timestamp)");
    };
    int64_t per_milli = 1;
    for (int32_t i = 3; i < places; ++i) per_milli *= 10;
    ValueTranslation unit = decimal(per_milli), none = decimal(0);
    if (unit.failure) return {nullptr, unit.failure};
    if (none.failure) return {nullptr, none.failure};
    diff = FnA("$multiply", {FnA("$subtract", {local, DateMs(0)}), unit.value});
    zero = none.value;
  }
  // NULL stays NULL; a date at or before the epoch gives 0.
  return Ok(au::WrapInNullCheckedCond(
      Null(),
      Let({{"diff", diff}},
          au::WrapInCond(Var("diff"), zero, {Bin("$gt", Var("diff"), Zero())})),
      {a.exprs[0]}));
}

Translation strToDateToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int) {
  if (!AtLeast(t, 4, 0, 0)) return VersionFail("strToDate", 4, 0);
  AssertExactArgCount(fn, 2);
  Translation str = TranslateOne(t, fn.Child(0));
  if (str.failure) return str;
  const values::SQLValue* format = LiteralArg(fn, 1);
  if (format == nullptr) return Fail(FnName("strToDate"), "format string was not a literal");
  const PExpr x = ExprOf(str);
  if (IsNullConstant(x)) return Ok(Null());
  const std::string mysql = format->String();
  // The layout in the database's specifiers, one piece per specifier or character.
  std::vector<std::string> pieces;
  for (size_t i = 0; i < mysql.size(); ++i) {
    if (mysql[i] != '%') {
      // A character of several bytes is one piece: the layout is cut between characters.
      pieces.emplace_back(1, mysql[i]);
      while (i + 1 < mysql.size() && (static_cast<unsigned char>(mysql[i + 1]) & 0xC0) == 0x80) {
        pieces.back().push_back(mysql[++i]);
      }
      continue;
    }
    const char letter = i + 1 < mysql.size() ? mysql[i + 1] : '\0';
    const char* repl = nullptr;
    switch (letter) {
      case 'H':
        repl = "%H";
        break;
      case 'S':
      case 's':
        repl = "%S";
        break;
      case 'T':
        // Pieces of its own, as in memory: the text may end inside it.
        pieces.insert(pieces.end(), {"%H", ":", "%M", ":"});
        repl = "%S";
        break;
      case 'Y':
        repl = "%Y";
        break;
      case 'd':
        repl = "%d";
        break;
      case 'i':
        repl = "%M";
        break;
      case 'm':
        repl = "%m";
        break;
      default:
        break;
    }
    if (repl == nullptr) return FormatFail("strToDate", mysql);
    pieces.emplace_back(repl);
    ++i;
  }
  // Reading ends where the text does (spaces ending it are none), so a text may match
  // any beginning of the layout; the longest that matches reads it, as in memory.
  // A date without its month or its day has a zero in it, which is NULL (as in memory).
  const auto holds = [](const std::string& f, const char* spec) {
    return f.find(spec) != std::string::npos;
  };
  std::string whole;
  for (const std::string& p : pieces) whole += p;
  const bool date_part = holds(whole, "%Y") || holds(whole, "%m") || holds(whole, "%d");
  const PExpr trimmed = FnD("$rtrim", {{"input", x}, {"chars", Str(" ")}});
  PExpr read = Null();
  std::string f;
  for (size_t n = 0; n <= pieces.size(); ++n) {
    if (n > 0) f += pieces[n - 1];
    // The text holds no space at its end, and a date part unread is a zero.
    if ((n > 0 && pieces[n - 1] == " ") || (date_part && !(holds(f, "%m") && holds(f, "%d")))) {
      continue;
    }
    std::string filled = f;
    PExprs parts = {trimmed};
    for (const auto& [spec, fill] :
         {std::pair{"%Y", " 0000"}, std::pair{"%m", " 01"}, std::pair{"%d", " 01"}}) {
      if (holds(f, spec)) continue;
      filled += std::string(" ") + spec;
      parts.push_back(Str(fill));
    }
    read = FnD("$dateFromString", {{"dateString", parts.size() == 1 ? trimmed : FnA("$concat", parts)},
                                   {"format", Str(filled)},
                                   {"onError", read}});
  }
  // Text left over once the whole layout is read is ignored, as in memory: beginnings of
  // the text as long as the layout may read, the longest first, are read with the whole
  // layout before the text itself is read with a beginning of the layout.
  const bool whole_reads = !pieces.empty() && pieces.back() != " " &&
                           (!date_part || (holds(whole, "%m") && holds(whole, "%d")));
  if (whole_reads) {
    int32_t shortest = 0, longest = 0;
    for (const std::string& p : pieces) {
      const bool field = p.size() == 2 && p[0] == '%';
      shortest += 1;
      longest += !field ? 1 : p == "%Y" ? 4 : 2;
    }
    for (int32_t n = shortest; n <= longest; ++n) {
      read = FnD("$dateFromString", {{"dateString", FnA("$substrCP", {trimmed, Zero(), I32(n)})},
                                     {"format", Str(whole)},
                                     {"onError", read}});
    }
  }
  if (IsNullConstant(read)) return Ok(Null());
  return Ok(au::WrapInNullCheckedCond(Null(), read, {x}));
}

}  // namespace

void InstallDateFormatTranslations() {
  using T = TranslationId;
  SetTranslationRoutine(T::kDateFormat, &dateFormatToAggregationLanguage);
  SetTranslationRoutine(T::kFromUnixtime, &fromUnixtimeToAggregationLanguage);
  SetTranslationRoutine(T::kUnixTimestamp, &unixTimestampToAggregationLanguage);
  SetTranslationRoutine(T::kStrToDate, &strToDateToAggregationLanguage);
}

}  // namespace dravo::evaluator::fntrans
