#include "evaluator/function/translate/peer_translate.h"

#include <set>
#include <string>
#include <vector>

#include "dravoast/astprint/astprint.h"
#include "dravoast/parser/parser.h"
#include "evaluator/translate/test_util.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator::peercheck {
namespace {

// Where the peer's engine reads an operand otherwise than the database does, the
// text sent to it is adapted to a form both read alike:
// - {op: [x]} of a one-operand operator becomes {op: x} (the peer refuses the list,
//   and sums nothing for {$sum: [array]});
// - {$trunc: x} becomes {$trunc: [x]} (the peer wants the list);
// - $mod, $split and $slice give null for a null or missing operand, as in the
//   database (the peer refuses such operands);
// - the date-part operators, $dateToParts and $dateFromParts give null for a null
//   or missing date or part, as in the database (the peer refuses them);
// - $dateFromParts carries months and days out of range over, as the database does
//   (the peer gives the epoch or clamps), and takes month and day 1 when absent;
// - $week counts from the first Sunday of the year, as the database's does;
// - the zone "UTC" is written "Etc/UTC", the name the peer knows;
// - $indexOfCP, which the peer lacks, becomes the same search through $split.
// 1 January of `year`, as the peer builds it.
ast::ExprPtr DateFromParts(ast::ExprPtr year) {
  return ast::NewFunction(
      "$dateFromParts",
      ast::NewDocument({ast::NewDocumentElement("year", std::move(year)),
                        ast::NewDocumentElement("month", astutil::OneInt32Literal()),
                        ast::NewDocumentElement("day", astutil::OneInt32Literal())}));
}

ast::ExprPtr Adapted(const ast::ExprPtr& e) {
  namespace au = ::dravo::astutil;
  static const std::set<std::string, std::less<>> kUnary = {
      "$floor",       "$ceil",    "$strLenCP", "$strLenBytes", "$dayOfWeek", "$dayOfMonth",
      "$dayOfYear",   "$month",   "$year",     "$hour",        "$minute",    "$second",
      "$millisecond", "$abs",     "$atan",     "$sqrt",        "$exp",       "$ln",
      "$toLower",     "$toUpper", "$week",     "$sum"};
  static const std::set<std::string, std::less<>> kNullOperands = {"$mod", "$split", "$slice"};
  static const std::set<std::string, std::less<>> kDateParts = {
      "$year",   "$month",       "$dayOfMonth", "$hour",      "$minute",
      "$second", "$millisecond", "$dayOfWeek",  "$dayOfYear", "$week"};
  ast::VisitFunc visit([](ast::Visitor& v, const ast::NodePtr& n) -> ast::NodePtr {
    const ast::NodePtr walked = ast::Walk(n, v);
    if (const auto* bin = walked->As<ast::Binary>(); bin != nullptr && bin->Op == "$mod") {
      return au::WrapInNullCheckedCond(au::NullLiteral(), ast::PtrAs<ast::Expr>(walked),
                                       {bin->Left, bin->Right});
    }
    const auto* fn = walked->As<ast::Function>();
    if (fn == nullptr) return walked;
    const auto* list = fn->Arg->As<ast::Array>();
    if (kDateParts.count(fn->Name) != 0) {
      const ast::ExprPtr arg =
          list != nullptr && list->Elements.size() == 1 ? list->Elements[0] : fn->Arg;
      ast::ExprPtr part = ast::NewFunction(fn->Name, arg);
      if (fn->Name == "$week") {
        // The peer counts weeks otherwise: week 1 starts on the first Sunday.
        part = ast::NewFunction(
            "$floor",
            au::WrapInOp(
                "$divide",
                {au::WrapInOp(
                     "$add",
                     {ast::NewFunction("$dayOfYear", arg),
                      ast::NewFunction("$dayOfWeek", DateFromParts(ast::NewFunction("$year", arg))),
                      au::Int32Value(-2)}),
                 au::Int32Value(7)}));
      }
      return au::WrapInNullCheckedCond(au::NullLiteral(), part, {arg});
    }
    if (list != nullptr && list->Elements.size() == 1 && kUnary.count(fn->Name) != 0) {
      return ast::NewFunction(fn->Name, list->Elements[0]);
    }
    if (fn->Name == "$trunc" && list == nullptr) return au::WrapInOp("$trunc", {fn->Arg});
    if (const auto* doc = fn->Arg->As<ast::Document>();
        doc != nullptr && fn->Name == "$dateToParts") {
      std::vector<ast::ExprPtr> parts;
      for (const ast::DocumentElement& el : doc->Elements) parts.push_back(el.Expr);
      return au::WrapInNullCheckedCond(au::NullLiteral(), ast::PtrAs<ast::Expr>(walked), parts);
    }
    if (const auto* doc = fn->Arg->As<ast::Document>();
        doc != nullptr && fn->Name == "$dateFromParts") {
      // The database carries months past 12 into the year and days past the month's
      // end into the next month; the peer gives the epoch or clamps the day. The
      // peer is handed day 1 of a month in range, and the days are added after.
      std::vector<ast::ExprPtr> parts;
      ast::ExprPtr year = au::ZeroInt32Literal(), month = au::OneInt32Literal(),
                   day = au::OneInt32Literal();
      std::vector<ast::DocumentElement> clock;
      for (const ast::DocumentElement& el : doc->Elements) {
        parts.push_back(el.Expr);
        if (el.Name == "year") {
          year = el.Expr;
        } else if (el.Name == "month") {
          month = el.Expr;
        } else if (el.Name == "day") {
          day = el.Expr;
        } else {
          clock.push_back(el);
        }
      }
      const ast::ExprPtr m0 = au::WrapInOp("$subtract", {month, au::OneInt32Literal()});
      std::vector<ast::DocumentElement> elems = {
          ast::NewDocumentElement(
              "year",
              au::WrapInOp("$add", {year, ast::NewFunction(
                                              "$floor",
                                              au::WrapInOp("$divide", {m0, au::Int32Value(12)}))})),
          ast::NewDocumentElement(
              "month",
              au::WrapInOp("$add", {au::WrapInMod(m0, au::Int32Value(12)), au::OneInt32Literal()})),
          ast::NewDocumentElement("day", au::OneInt32Literal())};
      elems.insert(elems.end(), clock.begin(), clock.end());
      ast::ExprPtr first = ast::NewFunction("$dateFromParts", ast::NewDocument(elems));
      ast::ExprPtr carried = au::WrapInOp(
          "$add", {first, au::WrapInOp("$multiply",
                                       {au::WrapInOp("$subtract", {day, au::OneInt32Literal()}),
                                        au::Int64Value(86400000)})});
      return au::WrapInNullCheckedCond(au::NullLiteral(), carried, parts);
    }
    if (const auto* doc = fn->Arg->As<ast::Document>();
        doc != nullptr && fn->Name == "$dateFromString") {
      // The peer knows the zone "UTC" only as "Etc/UTC".
      std::vector<ast::DocumentElement> elems = doc->Elements;
      for (ast::DocumentElement& el : elems) {
        const auto* c = el.Expr->As<ast::Constant>();
        if (el.Name == "timezone" && c != nullptr && c->Value.Type == bsontype::Type::String &&
            c->Value.Core().StringValue() == "UTC") {
          el.Expr = au::StringValue("Etc/UTC");
        }
      }
      return ast::NewFunction(fn->Name, ast::NewDocument(elems));
    }
    if (list != nullptr && kNullOperands.count(fn->Name) != 0) {
      return au::WrapInNullCheckedCond(au::NullLiteral(), ast::PtrAs<ast::Expr>(walked),
                                       list->Elements);
    }
    if (fn->Name == "$indexOfCP" && list != nullptr && list->Elements.size() >= 2) {
      const ast::ExprPtr s = ast::NewVariableRef("ixS"), sub = ast::NewVariableRef("ixSub");
      const ast::ExprPtr start = ast::NewVariableRef("ixStart");
      const ast::ExprPtr len = ast::NewFunction("$strLenCP", s);
      const ast::ExprPtr parts = ast::NewVariableRef("ixParts");
      ast::ExprPtr found = au::WrapInLet(
          "ixParts", au::WrapInOp("$split", {au::WrapInOp("$substrCP", {s, start, len}), sub}),
          au::WrapInCond(
              au::Int32Value(-1),
              au::WrapInOp(
                  "$add", {start, ast::NewFunction("$strLenCP",
                                                   au::WrapInOp("$arrayElemAt",
                                                                {parts, au::ZeroInt32Literal()}))}),
              {au::WrapInOp("$eq", {ast::NewFunction("$size", parts), au::OneInt32Literal()})}));
      ast::ExprPtr body = au::WrapInCond(
          au::Int32Value(-1),
          au::WrapInCond(start, found, {au::WrapInOp("$eq", {sub, au::EmptyStringLiteral()})}),
          {au::WrapInOp("$gt", {start, len})});
      body = au::WrapInNullCheckedCond(au::NullLiteral(), body, {s, sub});
      return ast::NewLet(
          {ast::NewLetVariable("ixS", list->Elements[0]),
           ast::NewLetVariable("ixSub", list->Elements[1]),
           ast::NewLetVariable("ixStart", list->Elements.size() > 2
                                              ? list->Elements[2]
                                              : ast::ExprPtr(au::ZeroInt32Literal()))},
          body);
    }
    return walked;
  });
  return ast::PtrAs<ast::Expr>(visit.Visit(e));
}

// The translation, or the failure's text.
std::string Run(const SQLExpr& call, const std::vector<uint8_t>& version, ast::ExprPtr& out) {
  const PushdownConfig cfg = testing::TestConfig(procutil::Version(version.begin(), version.end()));
  PushdownTranslator t = testing::TestTranslator(cfg);
  Translation r = t.TranslateExpr(call);
  if (r.failure) {
    std::string s = r.failure->name + ": " + r.failure->reason;
    for (const auto& [k, v] : r.failure->metadata) s += " " + k + "=" + v;
    return s;
  }
  out = r.expr;
  return "";
}

}  // namespace

std::string TranslateToText(const SQLExpr& call, const Fixture&,
                            const std::vector<uint8_t>& version, std::string& text) {
  ast::ExprPtr e;
  std::string failure = Run(call, version, e);
  if (!failure.empty()) return failure;
  text = dravoast::parser::DeparseExpr(Adapted(e)).Core().String();
  return "";
}

std::string TranslateToCompactText(const SQLExpr& call, const std::vector<uint8_t>& version,
                                   std::string& text) {
  ast::ExprPtr e;
  std::string failure = Run(call, version, e);
  if (!failure.empty()) return failure;
  text = dravoast::astprint::String(e);
  return "";
}

}  // namespace dravo::evaluator::peercheck
