// Translations of the string functions: lengths, case, CONCAT and CONCAT_WS, ASCII
// and CHAR, substrings and positions, repetition and replacement, padding and
// trimming. Positions and lengths count code points throughout.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collation/collation.h"
#include "evaluator/function/stringnum/routines.h"
#include "evaluator/function/translate/routines.h"
#include "evaluator/function/translate/support.h"
#include "evaluator/translate/translator.h"
#include "internal/numutil/utf8.h"
#include "internal/status/fault.h"

namespace dravo::evaluator::fntrans {
namespace {

// ---- Lengths, case, CONCAT ----

Translation Guarded(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, const char* op) {
  AssertExactArgCount(fn, 1);
  return SingleArgNullChecked(t, op, fn.Child(0));
}

Translation characterLengthToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                                 PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("characterLength", 3, 4);
  return Guarded(fn, t, "$strLenCP");
}
Translation lengthToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("length", 3, 4);
  return Guarded(fn, t, "$strLenBytes");
}
Translation lcaseToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return Guarded(fn, t, "$toLower");
}
Translation ucaseToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return Guarded(fn, t, "$toUpper");
}

Translation concatToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int) {
  AssertAtLeastArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  return Ok(FnA("$concat", a.exprs));
}

Translation concatWsToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                          int) {
  AssertAtLeastArgCount(fn, 2);
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("concatWs", 3, 4);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr sep = Var("separator");
  // The texts so far (NULL before the first value that is not NULL), joined one value
  // at a time: a NULL value adds neither itself nor a separator.
  const PExpr joined = au::WrapInCond(Value(),
                                      au::WrapInCond(This(), FnA("$concat", {Value(), sep, This()}),
                                                     {au::WrapInNullCheck(Value())}),
                                      {au::WrapInNullCheck(This())});
  PExprs values(a.exprs.begin() + 1, a.exprs.end());
  PExpr all = au::WrapInIfNull(au::WrapInReduce(Arr(values), Null(), joined), Empty());
  return Ok(Let({{"separator", a.exprs[0]}}, au::WrapInNullCheckedCond(Null(), all, {sep})));
}

// ---- ASCII and CHAR ----

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

Translation asciiToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  AssertExactArgCount(fn, 1);
  if (!AtLeast(t, 4, 0, 0)) return VersionFail("ascii", 4, 0);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr first = Var("firstChar");
  std::vector<std::pair<PExpr, PExpr>> branches;
  branches.emplace_back(
      FnA("$or", {Bin("$eq", first, Empty()), Bin("$eq", first, Str(Bytes({0})))}), I64(0));
  for (int i = 1; i < 128; ++i) branches.emplace_back(Bin("$eq", first, Str(Bytes({i}))), I64(i));
  for (int b = 192; b <= 247; ++b) {
    const int k = b < 224 ? 1 : b < 240 ? 2 : 3;
    std::string low(1, static_cast<char>(b)), high(1, static_cast<char>(b));
    low.append(static_cast<size_t>(k), static_cast<char>(128));
    high.append(static_cast<size_t>(k), static_cast<char>(191));
    branches.emplace_back(Bin("$and", Bin("$gte", first, Str(low)), Bin("$lte", first, Str(high))),
                          I64(b));
  }
  branches.emplace_back(Bin("$eq", first, Null()), Null());
  const PExpr input = Var("input");
  PExpr first_char =
      au::WrapInNullCheckedCond(Null(), FnA("$substrCP", {input, Zero(), One()}), {input});
  return Ok(
      Let({{"input", a.exprs[0]}}, Let({{"firstChar", first_char}}, Switch(branches, nullptr))));
}

Translation charToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("char", 3, 4);
  if (fn.ChildCount() != 1) return Fail(FnName("char"), "incorrect number of arguments");
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  const PExpr val = Var("val"), pv = Var("positiveVal"), self = This();
  PExpr step = au::WrapInNullCheckedCond(I32(-1), One(), {x});
  // The number's low 32 bits, as an unsigned count (a negative number gives four bytes).
  const PExpr two32 = I64(int64_t{1} << 32);
  PExpr non_negative =
      Let({{"val", x}}, FnA("$mod", {FnA("$add", {FnA("$mod", {val, two32}), two32}), two32}));
  PExpr limit = au::WrapInNullCheckedCond(
      Zero(),
      au::WrapInCond(
          Zero(),
          FnA("$add", {Fn("$trunc", FnA("$divide", {FnA("$log", {pv, I32(256)}), One()})), One()}),
          {au::WrapInBinOp("$eq", {pv, Zero()})}),
      {pv});
  PExpr byte_values = au::WrapInMap(
      FnA("$range", {Zero(), limit, step}), "this",
      FnA("$mod", {Fn("$trunc", FnA("$divide", {pv, FnA("$pow", {I32(256), self})})), I32(256)}));
  std::vector<std::pair<PExpr, PExpr>> branches;
  for (int i = 0; i < 128; ++i) branches.emplace_back(Bin("$eq", self, I32(i)), Str(Bytes({i})));
  branches.emplace_back(Bin("$and", Bin("$gte", self, I32(128)), Bin("$lte", self, I32(255))),
                        Str("\xEF\xBF\xBD"));
  PExpr byte_texts = au::WrapInMap(byte_values, "this", Switch(branches, nullptr));
  return Ok(Let({{"positiveVal", non_negative}},
                au::WrapInReduce(byte_texts, Empty(), FnA("$concat", {self, Value()}))));
}

// ---- Substrings and positions ----

constexpr const char* kSubstring = "substring";

// The database counts a text's characters (code points); a binary string's are its
// bytes, which cut where no character ends the database refuses: it stays in memory.
Translation BinaryCutFail(std::string_view stem) {
  return Fail(FnName(stem), "a binary string is cut and searched by its bytes");
}

Translation leftToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("left", 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail("left");
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr str = Var("str"), len = Var("len");
  return Ok(
      Let({{"str", a.exprs[0]}, {"len", a.exprs[1]}},
          au::WrapInNullCheckedCond(
              Null(), FnA("$substrCP", {str, Zero(), FnA("$max", {len, Zero()})}), {str, len})));
}

Translation rightToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("right", 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail("right");
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr str = Var("str"), len = Var("len");
  const PExpr m = FnA("$max", {Zero(), len});
  PExpr start = FnA("$max", {Zero(), FnA("$subtract", {Fn("$strLenCP", str), m})});
  return Ok(Let({{"str", a.exprs[0]}, {"len", a.exprs[1]}},
                au::WrapInNullCheckedCond(Null(), FnA("$substrCP", {str, start, m}), {str, len})));
}

Translation substringToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                           int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail(kSubstring, 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail(kSubstring);
  AssertEitherArgCount(fn, 2, 3);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  const PExpr& y = a.exprs[1];
  const bool with_length = a.exprs.size() == 3;
  std::string text;
  std::vector<std::pair<std::string, PExpr>> len_vars;
  PExpr s;
  if (ConstantText(x, text)) {
    s = I64(static_cast<int64_t>(numutil::RuneCount(text)));
  } else {
    s = Var("strLen");
    len_vars.emplace_back("strLen", Fn("$strLenCP", Var("str")));
  }
  const PExpr rp = Var("roundedPos"), rnp = Var("roundedNegPos");
  PExpr p =
      Let({{"roundedPos", y}, {"roundedNegPos", FnA("$multiply", {y, I32(-1)})}},
          au::WrapInCond(
              s,
              au::WrapInCond(FnA("$subtract", {rp, One()}),
                             au::WrapInCond(FnA("$subtract", {s, rnp}), rnp, {Bin("$gte", s, rnp)}),
                             {Bin("$gt", rp, Zero())}),
              {Bin("$eq", rp, Zero())}));
  PExpr l = with_length ? FnA("$max", {Zero(), Var("length")}) : s;
  const bool direct = y->Is<ast::FieldRef>() || y->Is<ast::Constant>();
  PExprs checks = {direct ? y : Var("pos")};
  std::vector<std::pair<std::string, PExpr>> inner_vars = {{"pos", p}};
  if (with_length) {
    checks.push_back(Var("length"));
    inner_vars.emplace_back("length", a.exprs[2]);
  }
  PExpr inner = Let(inner_vars, au::WrapInNullCheckedCond(
                                    Null(), FnA("$substrCP", {Var("str"), Var("pos"), l}), checks));
  return Ok(
      Let({{"str", x}}, au::WrapInNullCheckedCond(Null(), Let(len_vars, inner), {Var("str")})));
}

Translation midToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  AssertExactArgCount(fn, 3);
  return substringToAggregationLanguage(fn, t, 0);
}

Translation substringIndexToAggregationLanguage(const SQLScalarFunctionExpr& fn,
                                                PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("substringIndex", 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail("substringIndex");
  AssertExactArgCount(fn, 3);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  // Each argument is bound once, so that a text computed per row is computed once.
  const PExpr input = Var("input"), delim = Var("delim"), count = Var("count");
  PExpr joined = au::WrapInReduce(Var("split"), Null(),
                                  au::WrapInCond(This(), FnA("$concat", {Value(), delim, This()}),
                                                 {Bin("$eq", Value(), Null())}));
  PExpr cut = Let({{"split", FnA("$slice", {FnA("$split", {input, delim}), count})}}, joined);
  // The server refuses an empty separator, and a count of 0 keeps no piece: both give
  // the empty text, as in memory.
  // NULL still gives NULL before those tests.
  PExpr guarded =
      au::WrapInCond(Empty(), cut, {Bin("$eq", delim, Empty()), Bin("$eq", count, Zero())});
  return Ok(Let({{"input", a.exprs[0]}, {"delim", a.exprs[1]}, {"count", a.exprs[2]}},
                au::WrapInNullCheckedCond(Null(), guarded, {input, delim, count})));
}

// The database's $indexOfCP finds code points: a search in a collation that ignores
// letter case or accents stays in memory.
bool SearchesByCodePoints(const SQLScalarFunctionExpr& fn) {
  return fn.textCollation() == nullptr || fn.textCollation()->IsBinary();
}
Translation CollatedSearchFail(std::string_view stem) {
  return Fail(FnName(stem), "the texts are searched in a collation that is not binary");
}

Translation locateToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("locate", 3, 4);
  if (!SearchesByCodePoints(fn)) return CollatedSearchFail("locate");
  if (SearchesBytes(fn)) return BinaryCutFail("locate");
  AssertEitherArgCount(fn, 2, 3);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr &x = a.exprs[0], &y = a.exprs[1];
  if (a.exprs.size() == 2) {
    return Ok(
        au::WrapInNullCheckedCond(Null(), FnA("$add", {FnA("$indexOfCP", {y, x}), One()}), {x, y}));
  }
  const PExpr& z = a.exprs[2];
  const PExpr d = FnA("$subtract", {z, One()});
  return Ok(au::WrapInNullCheckedCond(
      Null(),
      au::WrapInCond(Zero(), FnA("$add", {FnA("$indexOfCP", {y, x, d}), One()}),
                     {Bin("$lt", d, Zero())}),
      {x, y, z}));
}

Translation instrToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("instr", 3, 4);
  if (!SearchesByCodePoints(fn)) return CollatedSearchFail("instr");
  if (SearchesBytes(fn)) return BinaryCutFail("instr");
  AssertExactArgCount(fn, 2);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr sub = Var("substr");
  return Ok(Let({{"substr", a.exprs[1]}},
                au::WrapInNullCheckedCond(
                    Null(), FnA("$add", {One(), FnA("$indexOfCP", {a.exprs[0], sub})}), {sub})));
}

Translation insertToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("insert", 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail("insert");
  AssertExactArgCount(fn, 4);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr str = Var("str"), pos = Var("pos"), len = Var("len"), total = Var("totalLength");
  // A negative length or one past the end of the text replaces the rest of the text,
  // as in memory: the suffix then starts at the end, never at the negative offset the
  // server refuses.
  const PExpr end = FnA("$add", {pos, len});
  PExpr suffix_start =
      au::WrapInCond(total, end, {Bin("$lt", len, Zero()), Bin("$gt", end, total)});
  PExpr c = Let({{"prefix", FnA("$substrCP", {str, Zero(), pos})},
                 {"suffix", FnA("$substrCP", {str, suffix_start, total})}},
                FnA("$concat", {Var("prefix"), Var("newstr"), Var("suffix")}));
  PExpr body = Let({{"totalLength", Fn("$strLenCP", str)}},
                   au::WrapInCond(str, c, {Bin("$lt", pos, Zero()), Bin("$gte", pos, total)}));
  return Ok(Let({{"str", a.exprs[0]},
                 {"pos", FnA("$subtract", {a.exprs[1], One()})},
                 {"len", a.exprs[2]},
                 {"newstr", a.exprs[3]}},
                au::WrapInNullCheckedCond(Null(), body, {str, pos, len, Var("newstr")})));
}

// ---- Repetition, replacement, reversal, spaces ----

// No text above this many bytes comes back from the database: a result document holds
// at most 16 MiB. The database would first build a $range of one element per repeat.
constexpr uint64_t kLargestDocumentText = 16 * 1024 * 1024;

// The session's max_allowed_packet, never more than the in-memory routines build.
uint64_t PacketBound(const PushdownTranslator* t) {
  uint64_t bound = MaxResultLength();
  if (t != nullptr && t->Cfg != nullptr && t->Cfg->maxAllowedPacket > 0) {
    bound = std::min(bound, t->Cfg->maxAllowedPacket);
  }
  return bound;
}

// The largest text, in bytes, a pushed-down call may build: the packet bound, and no
// more than a document holds. Beyond it the server would build arrays of unbounded
// size, so a literal count past it stays in memory (which answers NULL above
// max_allowed_packet, as MySQL does) and a computed one gives NULL in the pipeline.
int64_t MaxTextBytes(const PushdownTranslator* t) {
  return static_cast<int64_t>(std::min(PacketBound(t), kLargestDocumentText));
}

// The failure for a literal count at argument i above the bound, or none: the count
// stays in memory, and the failure names the bound it passed.
std::optional<Translation> LiteralAboveBound(std::string_view stem, const SQLScalarFunctionExpr& fn,
                                             size_t i, const PushdownTranslator* t) {
  const values::SQLValue* v = LiteralArg(fn, i);
  if (v == nullptr || v->IsNull() || values::Int64(*v) <= MaxTextBytes(t)) return std::nullopt;
  if (static_cast<uint64_t>(values::Int64(*v)) <= PacketBound(t)) {
    return Fail(FnName(stem), "count exceeds the largest text a document holds",
                {{"bytes", std::to_string(kLargestDocumentText)}});
  }
  return Fail(FnName(stem), "count exceeds max_allowed_packet",
              {{"max_allowed_packet", std::to_string(PacketBound(t))}});
}

// x repeated n times (n a whole number below 2^26; callers bound it by the largest
// text a document holds, 2^24): by doubling, so the pipeline copies about twice the result's bytes. Appending x once per
// repeat copies the growing text each time, which is quadratic in the result: a few
// thousand repeats of a column's text took the database minutes a row.
PExpr Repeated(const PExpr& x, const PExpr& n) {
  const PExpr text = VarField("value", "text"), power = VarField("value", "power");
  const PExpr left = VarField("value", "left");
  const auto doc = [](PExpr t, PExpr p, PExpr l) {
    return ast::NewDocument({ast::NewDocumentElement("text", std::move(t)),
                             ast::NewDocumentElement("power", std::move(p)),
                             ast::NewDocumentElement("left", std::move(l))});
  };
  PExpr step = doc(
      au::WrapInCond(FnA("$concat", {text, power}), text,
                     {Bin("$eq", FnA("$mod", {left, I32(2)}), One())}),
      au::WrapInCond(FnA("$concat", {power, power}), power, {Bin("$gt", left, One())}),
      Fn("$trunc", FnA("$divide", {left, I32(2)})));
  PExpr built = au::WrapInReduce(FnA("$range", {Zero(), I32(26)}), doc(Empty(), x, n), step);
  return Let({{"repeated", built}}, VarField("repeated", "text"));
}

Translation repeatToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                        int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("repeat", 3, 4);
  AssertExactArgCount(fn, 2);
  if (auto fail = LiteralAboveBound("repeat", fn, 1, t)) return *fail;
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr &x = a.exprs[0], &y = a.exprs[1];
  PExpr repeated = Repeated(x, y);
  const PExpr bound = I64(MaxTextBytes(t));
  // Past the bound an empty text stays empty and any other is NULL, as in memory.
  PExpr bounded = au::WrapInCond(
      au::WrapInCond(Empty(), Null(), {Bin("$eq", x, Empty())}),
      au::WrapInCond(Null(), repeated,
                     {Bin("$gt", FnA("$multiply", {y, Fn("$strLenBytes", x)}), bound)}),
      {Bin("$gt", y, bound)});
  return Ok(au::WrapInNullCheckedCond(Null(), bounded, {x, y}));
}

Translation replaceToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("replace", 3, 4);
  AssertExactArgCount(fn, 3);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr &x = a.exprs[0], &y = a.exprs[1], &z = a.exprs[2];
  PExpr split = Let({{"split", FnA("$split", {x, y})}},
                    au::WrapInReduce(Var("split"), Null(),
                                     au::WrapInCond(This(), FnA("$concat", {Value(), z, This()}),
                                                    {Bin("$eq", Value(), Null())})));
  // An empty from-string finds nothing to replace ($split would refuse it). A NULL
  // operand is NULL even where nothing is replaced.
  std::string from;
  PExpr replaced = ConstantText(y, from) ? (from.empty() ? x : split)
                                         : au::WrapInCond(x, split, {Bin("$eq", y, Empty())});
  PExprs checked;
  for (const PExpr& e : a.exprs) {
    if (IsNullConstant(e)) return Ok(Null());
    if (!IsConstant(e)) checked.push_back(e);
  }
  return Ok(au::WrapInNullCheckedCond(Null(), replaced, checked));
}

Translation reverseToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                         int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("reverse", 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail("reverse");
  AssertExactArgCount(fn, 1);
  // The pipeline reverses a character at a time, copying the text built so far: fine
  // for a stored value, quadratic for one a REPEAT or a padding by a column builds.
  if (IsLongText(fn.Child(0))) {
    return Fail(FnName("reverse"),
                "cannot push down the reversal of a text whose length only the row tells", {});
  }
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr str = Var("str");
  PExpr rev = au::WrapInReduce(FnA("$range", {Zero(), FnA("$strLenCP", {str})}), Empty(),
                               FnA("$concat", {FnA("$substrCP", {str, This(), One()}), Value()}));
  return Ok(Let({{"str", a.exprs[0]}}, au::WrapInNullCheckedCond(Null(), rev, {str})));
}

Translation spaceToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("space", 3, 4);
  AssertExactArgCount(fn, 1);
  if (auto fail = LiteralAboveBound("space", fn, 0, t)) return *fail;
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr n = Var("n");
  PExpr spaces = Repeated(Str(" "), n);
  PExpr bounded = au::WrapInCond(Null(), spaces, {Bin("$gt", n, I64(MaxTextBytes(t)))});
  return Ok(Let({{"n", a.exprs[0]}}, au::WrapInNullCheckedCond(Null(), bounded, {n})));
}

// ---- Padding and trimming ----

Translation padToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                     int left) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("pad", 3, 4);
  if (IsBinaryString(fn)) return BinaryCutFail("pad");
  AssertExactArgCount(fn, 3);
  if (auto fail = LiteralAboveBound("pad", fn, 1, t)) return *fail;
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr str = Var("str"), len = Var("len"), pad = Var("padStr");
  const PExpr pad_len = Var("padLen"), pad_str_len = Var("padStrLen");
  PExpr repeats = Fn("$ceil", FnA("$divide", {pad_len, pad_str_len}));
  PExpr full = Repeated(pad, repeats);
  PExpr piece = FnA("$substrCP", {full, Zero(), pad_len});
  PExpr concatted = left != 0 ? FnA("$concat", {piece, str}) : FnA("$concat", {str, piece});
  // Past the packet bound by the most bytes its characters may take (as in memory), or
  // past the largest text a document holds, the result is NULL.
  const PExpr most_bytes = FnA("$multiply", {len, I64(static_cast<int64_t>(MaxCharBytes(fn)))});
  PExpr handle_concat = au::WrapInCond(
      Null(), concatted,
      {Bin("$eq", pad_str_len, Zero()), Bin("$gt", len, I64(MaxTextBytes(t))),
       Bin("$gt", most_bytes, I64(static_cast<int64_t>(PacketBound(t))))});
  PExpr non_negative = au::WrapInCond(handle_concat, FnA("$substrCP", {str, Zero(), len}),
                                      {Bin("$lt", Fn("$strLenCP", str), len)});
  PExpr evaluation = au::WrapInCond(Null(), non_negative, {Bin("$lt", len, Zero())});
  PExpr inner = Let({{"padStrLen", Fn("$strLenCP", pad)},
                     {"padLen", FnA("$subtract", {len, Fn("$strLenCP", str)})}},
                    evaluation);
  return Ok(Let({{"str", a.exprs[0]}, {"len", a.exprs[1]}, {"padStr", a.exprs[2]}},
                au::WrapInNullCheckedCond(Null(), inner, {str, len, pad})));
}

PExpr NativeTrim(const char* op, PExpr x) { return FnD(op, {{"input", x}, {"chars", Str(" ")}}); }

// One side's emulation: "" stays "", anything else through the split emulation.
PExpr SideTrim(bool leading, PExpr x) {
  return au::WrapInCond(Empty(), au::WrapInLRTrim(leading, x), {Bin("$eq", x, Empty())});
}

Translation OneSideTrim(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, bool leading) {
  const char* stem = leading ? "ltrim" : "rtrim";
  if (!AtLeast(t, 3, 4, 0)) return VersionFail(stem, 3, 4);
  AssertExactArgCount(fn, 1);
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  if (AtLeast(t, 4, 0, 0)) return Ok(NativeTrim(leading ? "$ltrim" : "$rtrim", x));
  return Ok(au::WrapInNullCheckedCond(Null(), SideTrim(leading, x), {x}));
}
Translation ltrimToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return OneSideTrim(fn, t, true);
}
Translation rtrimToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t,
                                       int) {
  return OneSideTrim(fn, t, false);
}

Translation trimToAggregationLanguage(const SQLScalarFunctionExpr& fn, PushdownTranslator* t, int) {
  if (!AtLeast(t, 3, 4, 0)) return VersionFail("trim", 3, 4);
  if (fn.ChildCount() != 1) return Fail(FnName("trim"), "incorrect number of arguments");
  Translated a = TranslateArgs(t, fn);
  if (!a.ok()) return a.failure;
  const PExpr& x = a.exprs[0];
  if (AtLeast(t, 4, 0, 0)) return Ok(NativeTrim("$trim", x));
  PExpr both = Let({{"rtrim", SideTrim(false, x)}}, SideTrim(true, Var("rtrim")));
  return Ok(au::WrapInNullCheckedCond(
      Null(), au::WrapInCond(Empty(), both, {Bin("$eq", x, Empty())}), {x}));
}

}  // namespace

void InstallStringTranslations() {
  using T = TranslationId;
  SetTranslationRoutine(T::kCharacterLength, &characterLengthToAggregationLanguage);
  SetTranslationRoutine(T::kLength, &lengthToAggregationLanguage);
  SetTranslationRoutine(T::kLcase, &lcaseToAggregationLanguage);
  SetTranslationRoutine(T::kUcase, &ucaseToAggregationLanguage);
  SetTranslationRoutine(T::kConcat, &concatToAggregationLanguage);
  SetTranslationRoutine(T::kConcatWs, &concatWsToAggregationLanguage);
  SetTranslationRoutine(T::kAscii, &asciiToAggregationLanguage);
  SetTranslationRoutine(T::kChar, &charToAggregationLanguage);
  SetTranslationRoutine(T::kLeft, &leftToAggregationLanguage);
  SetTranslationRoutine(T::kRight, &rightToAggregationLanguage);
  SetTranslationRoutine(T::kSubstring, &substringToAggregationLanguage);
  SetTranslationRoutine(T::kMid, &midToAggregationLanguage);
  SetTranslationRoutine(T::kSubstringIndex, &substringIndexToAggregationLanguage);
  SetTranslationRoutine(T::kLocate, &locateToAggregationLanguage);
  SetTranslationRoutine(T::kInstr, &instrToAggregationLanguage);
  SetTranslationRoutine(T::kInsert, &insertToAggregationLanguage);
  SetTranslationRoutine(T::kRepeat, &repeatToAggregationLanguage);
  SetTranslationRoutine(T::kReplace, &replaceToAggregationLanguage);
  SetTranslationRoutine(T::kReverse, &reverseToAggregationLanguage);
  SetTranslationRoutine(T::kSpace, &spaceToAggregationLanguage);
  SetTranslationRoutine(T::kPad, &padToAggregationLanguage);
  SetTranslationRoutine(T::kLtrim, &ltrimToAggregationLanguage);
  SetTranslationRoutine(T::kRtrim, &rtrimToAggregationLanguage);
  SetTranslationRoutine(T::kTrim, &trimToAggregationLanguage);
}

}  // namespace dravo::evaluator::fntrans
