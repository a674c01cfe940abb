/*
 * Runs SplitHostPort over accepted and rejected addresses and JoinHostPort over plain and
 * colon-bearing hosts, ending with a round trip through both. Rejected inputs are held to the
 * error's type, reason, address and full message.
 */
#include "internal/textfmt/hostport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::textfmt {
namespace {

TEST(SplitHostPortTest, SplitsAtTheLastColon) {
  // Either part may be empty, even inside brackets, and a zone stays in the host whether bracketed
  // or not.
  const std::vector<std::pair<std::string, HostPort>> cases = {
      {"localhost:80", {"localhost", "80"}},
      {"127.0.0.1:27017", {"127.0.0.1", "27017"}},
      {"[::1]:80", {"::1", "80"}},
      {"[fe80::1%lo0]:80", {"fe80::1%lo0", "80"}},
      {"localhost%lo0:80", {"localhost%lo0", "80"}},
      {":80", {"", "80"}},
      {"host:", {"host", ""}},
      {"[::1]:", {"::1", ""}},
      {"[]:80", {"", "80"}},
  };
  for (const auto& [in, want] : cases) {
    Result<HostPort> got = SplitHostPort(in);
    // ASSERT leaves the test here, before a failed result is dereferenced.
    ASSERT_TRUE(got.ok()) << in << ": " << got.status().ToString();
    EXPECT_EQ(*got, want) << in;
  }
}

TEST(SplitHostPortTest, NamesTheReasonOfEachFailure) {
  // Which reason wins depends on the order of the tests in SplitHostPort: "[foo]]:baz" reports a
  // missing port, since the first ']' is not followed by the last colon, and the search for stray
  // brackets is never reached.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"localhost", "missing port in address"},
      {"127.0.0.1", "missing port in address"},
      {"[::1]", "missing port in address"},
      {"[fe80::1%lo0]", "missing port in address"},
      {"[foo:bar]baz", "missing port in address"},
      {"[foo]bar:baz", "missing port in address"},
      {"::1", "too many colons in address"},
      {"fe80::1%lo0:80", "too many colons in address"},
      {"[foo]:[bar]:baz", "too many colons in address"},
      {"[foo:bar", "missing ']' in address"},
      {"[foo]:[bar]baz", "unexpected '[' in address"},
      {"foo[bar]:baz", "unexpected '[' in address"},
      {"foo]bar:baz", "unexpected ']' in address"},
      {"[foo]]:baz", "missing port in address"},
  };
  for (const auto& [in, why] : cases) {
    Result<HostPort> got = SplitHostPort(in);
    ASSERT_FALSE(got.ok()) << in;
    const AddrError* e = got.status().As<AddrError>();
    ASSERT_NE(e, nullptr) << in;
    EXPECT_EQ(e->err(), why) << in;
    EXPECT_EQ(e->addr(), in);
    EXPECT_EQ(got.status().ToString(), "address " + in + ": " + why);
  }
  // With no address to name, the message is the bare reason.
  EXPECT_EQ(SplitHostPort("").status().ToString(), "missing port in address");
}

TEST(JoinHostPortTest, BracketsHostsWithColons) {
  EXPECT_EQ(JoinHostPort("localhost", "80"), "localhost:80");
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("fe80::1%lo0", "27017"), "[fe80::1%lo0]:27017");
  EXPECT_EQ(JoinHostPort("", "80"), ":80");
  Result<HostPort> back = SplitHostPort(JoinHostPort("::1", "80"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->host, "::1");
}

}  // namespace
}  // namespace dravo::textfmt
