#include "evaluator/function/translate/peer_translate.h"

#include "dravoast/astprint/astprint.h"
#include "dravoast/parser/parser.h"
#include "evaluator/translate/test_util.h"

namespace dravo::evaluator::peercheck {
namespace {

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
  text = dravoast::parser::DeparseExpr(e).Core().String();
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
