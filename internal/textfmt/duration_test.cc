#include "internal/textfmt/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace dravo::textfmt {
namespace {

using namespace std::chrono_literals;

TEST(FormatDurationTest, UsesTheLargestUnits) {
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {2ns, "2ns"},
      {999ns, "999ns"},
      {1us, "1\xc2\xb5s"},
      {1100ns, "1.1\xc2\xb5s"},
      {2200us, "2.2ms"},
      {1000001ns, "1.000001ms"},
      {500ms, "500ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {10s, "10s"},
      {60s, "1m0s"},
      {90s, "1m30s"},
      {3600s, "1h0m0s"},
      {8h, "8h0m0s"},
      {28800s, "8h0m0s"},
      {3h + 2min + 1s + 1ns, "3h2m1.000000001s"},
      {-1s, "-1s"},
      {-1ns, "-1ns"},
      {-90s, "-1m30s"},
      {std::chrono::nanoseconds(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {std::chrono::nanoseconds(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, want] : cases) {
    EXPECT_EQ(FormatDuration(d), want) << d.count();
  }
}

}  // namespace
}  // namespace dravo::textfmt
