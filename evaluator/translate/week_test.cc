// The week numbers of every mode, computed on the test peer, against the in-memory
// week calculation over the days around many year ends.

#include <gtest/gtest.h>

#include "evaluator/function/datetime/calendar.h"
#include "evaluator/translate/peer_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;

TEST(WeekOnPeer, EveryModeAroundYearEnds) {
  std::vector<PeerRow> rows;
  std::vector<int64_t> millis;
  constexpr int64_t kDay = 86400000;
  // Every day within 12 days of a year end in the spans below: 2012-12-20 to
  // 2025-01-10, the first days of the year 0 and the end of the year 9999 (whole
  // days), and the years 0 and 1 around their boundary at a time of day (whose weeks
  // read days the database builds from parts for the years 1 to 9999 only).
  struct Span {
    int64_t start, days;
  };
  const Span spans[] = {
      {1355961600000, 4405},  // 2012-12-20T00:00:00Z
      {-62167219200000, 10},  // 0000-01-01T00:00:00Z
      {-62136560752000, 30},  // 0000-12-20T20:14:08Z
      {253401350400000, 11},  // 9999-12-21T00:00:00Z
  };
  for (const Span& span : spans) {
    for (int64_t d = 0; d < span.days; ++d) {
      const int64_t ms = span.start + d * kDay;
      const values::CivilTime c = values::Time::FromUnixMillis(ms).Civil();
      if (!((c.month == 12 && c.day >= 20) || (c.month == 1 && c.day <= 10))) continue;
      millis.push_back(ms);
      rows.push_back(
          {{"d", {R"({"$date": {"$numberLong": ")" + std::to_string(ms) + R"("}})", VNull()}}});
    }
  }
  // The peer's "$week" is not the database's (it gives 2 for 2020-01-05, a week-1
  // Sunday, and 1 for 2012-12-31), so modes 0 and 2, which are "$week" itself, are
  // not run there.
  const int modes[] = {1, 3, 4, 5, 6, 7};
  PeerCollection peer(rows);
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  for (int mode : modes) {
    items.push_back(ast::NewAssignProjectItem(
        "w" + std::to_string(mode),
        astutil::WrapInWeekCalculation(astutil::FieldRefFromFieldName("d"), mode)));
  }
  const std::vector<bsoncore::Document> docs =
      peer.Run(ast::NewPipeline({ast::NewProjectStage(items)}));
  ASSERT_EQ(docs.size(), rows.size());
  for (size_t i = 0; i < millis.size(); ++i) {
    const values::Time t = values::Time::FromUnixMillis(millis[i]);
    for (int mode : modes) {
      const bsoncore::Value v = docs[i].Lookup("w" + std::to_string(mode));
      EXPECT_TRUE(v.IsNumber()) << ValueText(v);
      if (!v.IsNumber()) continue;
      const double got =
          v.Type == bsontype::Type::Double ? v.Double() : static_cast<double>(v.AsInt64());
      EXPECT_EQ(got, static_cast<double>(datetime::WeekCalculation(t, mode)))
          << "mode " << mode << " of " << t.Civil().year << "-" << t.Civil().month << "-"
          << t.Civil().day;
    }
  }
  // The null test of modes 0 and 2, by shape (the peer refuses "$year" of null).
  for (int mode : {0, 2}) {
    EXPECT_NE(
        Text(astutil::WrapInWeekCalculation(astutil::FieldRefFromFieldName("d"), mode))
            .find(
                R"({"$cond":{"if":{"$lte":["$$date",null]},"then":null,"else":{"$week":"$$date"}}})"),
        std::string::npos);
  }
  EXPECT_EQ(astutil::WrapInWeekCalculation(astutil::FieldRefFromFieldName("d"), 8), nullptr);
}

}  // namespace
}  // namespace dravo::evaluator
