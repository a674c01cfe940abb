#include "evaluator/function/translate/peer_translate.h"

#include <set>
#include <string>
#include <vector>

#include "dravoast/astprint/astprint.h"
#include "internal/astutil/astutil.h"
#include "dravoast/parser/parser.h"
#include "evaluator/translate/test_util.h"

namespace dravo::evaluator::peercheck {
namespace {

// Where the peer's engine reads an operand otherwise than the database does, the
// text sent to it is adapted to a form both read alike:
// - {op: [x]} of a one-operand operator becomes {op: x} (the peer refuses the list,
//   and sums nothing for {$sum: [array]});
// - {$trunc: x} becomes {$trunc: [x]} (the peer wants the list);
// - $mod, $split and $slice give null for a null or missing operand, as in the
//   database (the peer refuses such operands);
// - $indexOfCP, which the peer lacks, becomes the same search through $split.
ast::ExprPtr Adapted(const ast::ExprPtr& e) {
  namespace au = ::dravo::astutil;
  static const std::set<std::string, std::less<>> kUnary = {
      "$floor",  "$ceil",    "$strLenCP",    "$strLenBytes", "$dayOfWeek", "$dayOfMonth",
      "$dayOfYear", "$month", "$year",       "$hour",        "$minute",    "$second",
      "$millisecond", "$abs", "$atan",       "$sqrt",        "$exp",       "$ln",
      "$toLower", "$toUpper", "$week", "$sum"};
  static const std::set<std::string, std::less<>> kNullOperands = {"$mod", "$split", "$slice"};
  ast::VisitFunc visit([](ast::Visitor& v, const ast::NodePtr& n) -> ast::NodePtr {
    const ast::NodePtr walked = ast::Walk(n, v);
    if (const auto* bin = walked->As<ast::Binary>(); bin != nullptr && bin->Op == "$mod") {
      return au::WrapInNullCheckedCond(au::NullLiteral(), ast::PtrAs<ast::Expr>(walked),
                                       {bin->Left, bin->Right});
    }
    const auto* fn = walked->As<ast::Function>();
    if (fn == nullptr) return walked;
    const auto* list = fn->Arg->As<ast::Array>();
    if (list != nullptr && list->Elements.size() == 1 && kUnary.count(fn->Name) != 0) {
      return ast::NewFunction(fn->Name, list->Elements[0]);
    }
    if (fn->Name == "$trunc" && list == nullptr) return au::WrapInOp("$trunc", {fn->Arg});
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
          "ixParts",
          au::WrapInOp("$split", {au::WrapInOp("$substrCP", {s, start, len}), sub}),
          au::WrapInCond(au::Int32Value(-1),
                         au::WrapInOp("$add", {start, ast::NewFunction("$strLenCP", au::WrapInOp("$arrayElemAt", {parts, au::ZeroInt32Literal()}))}),
                         {au::WrapInOp("$eq", {ast::NewFunction("$size", parts), au::OneInt32Literal()})}));
      ast::ExprPtr body = au::WrapInCond(
          au::Int32Value(-1),
          au::WrapInCond(start, found, {au::WrapInOp("$eq", {sub, au::EmptyStringLiteral()})}),
          {au::WrapInOp("$gt", {start, len})});
      body = au::WrapInNullCheckedCond(au::NullLiteral(), body, {s, sub});
      return ast::NewLet({ast::NewLetVariable("ixS", list->Elements[0]),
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
