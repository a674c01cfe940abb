// The builders whose results need a full pipeline engine (trimming, the
// trigonometric series), evaluated on the test peer.

#include <gtest/gtest.h>

#include <cmath>

#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

// The values of the expressions over one empty row.
std::vector<bsoncore::Value> Values(PeerCollection& peer, const std::vector<ast::ExprPtr>& exprs,
                                    std::vector<bsoncore::Document>& keep) {
  // Column k is named "r" plus its index, so two equal expressions still get separate fields, and
  // the same name finds the value again below.
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  for (size_t k = 0; k < exprs.size(); ++k) {
    items.push_back(ast::NewAssignProjectItem("r" + std::to_string(k), exprs[k]));
  }
  // The result documents go to the caller's `keep`, so they live as long as the caller uses the
  // values looked up in them.
  keep = peer.Run(ast::NewPipeline({ast::NewProjectStage(items)}));
  std::vector<bsoncore::Value> out;
  // Anything but exactly one document gives an empty vector. The callers assert the size before
  // they index, so a failed run ends there.
  if (keep.size() != 1) return out;
  for (size_t k = 0; k < exprs.size(); ++k) out.push_back(keep[0].Lookup("r" + std::to_string(k)));
  return out;
}

TEST(BuildersOnPeer, LRTrim) {
  PeerCollection peer({PeerRow{}});
  // Only spaces are trimmed: in the last case the tab stays on both sides, and inner spaces stay
  // in the third.
  struct Case {
    std::string in, ltrim, rtrim;
  } cases[] = {
      {"", "", ""}, {"   ", "", ""}, {"  a  b  ", "a  b  ", "  a  b"}, {"\ta ", "\ta ", "\ta"}};
  std::vector<ast::ExprPtr> exprs;
  for (const Case& c : cases) {
    // Each case adds two expressions, left trim first, so case i has its results at 2 * i and 2 *
    // i + 1; case 2 reads 4 and 5.
    exprs.push_back(astutil::WrapInLRTrim(true, astutil::StringValue(c.in)));
    exprs.push_back(astutil::WrapInLRTrim(false, astutil::StringValue(c.in)));
  }
  std::vector<bsoncore::Document> keep;
  const std::vector<bsoncore::Value> got = Values(peer, exprs, keep);
  ASSERT_EQ(got.size(), exprs.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[2 * i].StringValue(), cases[i].ltrim) << "[" << cases[i].in << "]";
    EXPECT_EQ(got[2 * i + 1].StringValue(), cases[i].rtrim) << "[" << cases[i].in << "]";
  }
}

// A result may come back as a double or as an integer; both are compared as a double.
double Number(const bsoncore::Value& v) {
  return v.Type == bsontype::Type::Double ? v.Double() : static_cast<double>(v.AsInt64());
}

TEST(BuildersOnPeer, Trigonometry) {
  PeerCollection peer({PeerRow{}});
  // The arc cosine is taken at both ends of its domain, -1 and 1, and is held to a wider tolerance
  // (1e-4) than the series (1e-9).
  const double acos_at[] = {-1.0, -0.5, 0.0, 0.3, 1.0};
  const double series_at[] = {-1.0, 0.0, 0.5, 1.5};
  std::vector<ast::ExprPtr> exprs;
  for (double x : acos_at) exprs.push_back(astutil::WrapInAcosComputation(astutil::FloatValue(x)));
  for (double x : series_at) {
    exprs.push_back(astutil::WrapInSinPowerSeries(astutil::FloatValue(x)));
    exprs.push_back(astutil::WrapInCosPowerSeries(astutil::FloatValue(x)));
  }
  std::vector<bsoncore::Document> keep;
  const std::vector<bsoncore::Value> got = Values(peer, exprs, keep);
  ASSERT_EQ(got.size(), exprs.size());
  // One running index follows the order in which the expressions were pushed: five arc cosines at
  // 0 to 4, then sine and cosine in turn at 5 to 12.
  size_t k = 0;
  for (double x : acos_at) EXPECT_NEAR(Number(got[k++]), std::acos(x), 1e-4) << x;
  for (double x : series_at) {
    EXPECT_NEAR(Number(got[k++]), std::sin(x), 1e-9) << x;
    EXPECT_NEAR(Number(got[k++]), std::cos(x), 1e-9) << x;
  }
}

}  // namespace
}  // namespace dravo::evaluator
