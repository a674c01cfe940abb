#include <gtest/gtest.h>

#include <string>

#include "internal/procutil/procutil.h"

namespace dravo::procutil {
namespace {

TEST(ParseHostTest, BuildsTheConnectionStringText) {
  struct Case {
    std::string host;
    std::string port;
    bool prefer_port;
    std::string text;
    bool replaced;
  };
  const Case cases[] = {
      {"", "", true, "dravodb://localhost:27017", false},
      {"", "28000", true, "dravodb://localhost:28000", false},
      {"h1", "", true, "dravodb://h1", false},
      {"h1", "3", true, "dravodb://h1:3", false},
      {"h1:27017", "", true, "dravodb://h1:27017", false},
      {"h1:27017", "3", true, "dravodb://h1:3", true},
      {"h1:27017", "3", false, "dravodb://h1:27017", false},
      // The further hosts of a list go with the port of the first.
      {"h1:1,h2:2", "3", true, "dravodb://h1:3", true},
      {"h1:1,h2:2", "", true, "dravodb://h1:1,h2:2", false},
      // A replica-set name ignores the port.
      {"rs0/h1,h2", "3", true, "dravodb://h1,h2/?replicaSet=rs0", false},
      {"rs0/h1:1", "", true, "dravodb://h1:1/?replicaSet=rs0", false},
      {"dravodb+srv://cluster.example.com", "", true, "dravodb+srv://cluster.example.com", false},
      {"dravodb://h1:5", "6", true, "dravodb://h1:6", true},
      // A host whose name only begins with the scheme's word stays a host.
      {"dravodbhost", "7", true, "dravodb://dravodbhost:7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " / " + c.port);
    ParsedHost got = ParseHost(c.host, c.port, c.prefer_port);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.port_replaced, c.replaced);
  }
}

}  // namespace
}  // namespace dravo::procutil
