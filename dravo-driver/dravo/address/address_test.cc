#include "dravo-driver/dravo/address/address.h"

#include <gtest/gtest.h>

namespace dravo::address {
namespace {

TEST(AddressTest, CanonicalForms) {
  struct Case {
    const char* in;
    const char* canonical;
    const char* network;
  };
  const Case cases[] = {
      {"DB1", "db1:27017", "tcp"},
      {"Db1:27018", "db1:27018", "tcp"},
      {"[::1]", "[::1]:27017", "tcp"},
      {"[::1]:27018", "[::1]:27018", "tcp"},
      {"::1", "::1", "tcp"},    // too many colons: left as it is
      {"db1:", "db1:", "tcp"},  // an empty port is a successful split
      {"[::1", "[::1", "tcp"},
      {"", "", "tcp"},
      {"/var/run/db.sock", "/var/run/db.sock", "unix"},
      // The network is judged case-sensitively on the text as given.
      {"/var/run/DB.SOCK", "/var/run/db.sock:27017", "tcp"},
      {"sock", "sock", "unix"},
      {"ock", "ock:27017", "tcp"},
  };
  for (const Case& c : cases) {
    Address a(c.in);
    EXPECT_EQ(a.String(), c.canonical) << c.in;
    EXPECT_EQ(a.Canonicalize().Text(), c.canonical) << c.in;
    EXPECT_EQ(a.Network(), c.network) << c.in;
  }
}

}  // namespace
}  // namespace dravo::address
