#include "cmd/dravosorbel/tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/config/config.h"

namespace dravo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Ran {
  int code;
  std::string out;
  std::string err;
};

Ran Tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = RunSorbelTool(args, out, err);
  return {code, out.str(), err.str()};
}

const std::string kHint = "try 'dravosorbel --help' for more information";

TEST(SorbelToolTest, BadCommandLinesExitWithThree) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // Validation: the hint ends without a line end.
      {{}, "cannot export a schema without a specified database\n" + kHint},
      {{"upload", "--schemaSource", "s"}, "must provide --sorbel flag\n" + kHint},
      {{"--sslCAFile", "ca.pem", "-d", "shop"},
       "when specifying SSL options, SSL must be enabled with --ssl\n" + kHint},
      {{"rename", "-d", "x"}, "unknown command \"rename\"\n" + kHint},
      // Parsing: the help flag does not rescue a refused combination.
      {{"--help", "--uri", "x", "--host", "y"},
       "error parsing command line options: invalid dravodb uri: "},
      {{"--help", "--uri", "dravodb://x", "--host", "y"},
       "error parsing command line options: illegal argument combination: cannot specify "
       "--uri and --host\n" +
           kHint + "\n"},
      {{"name-schema", "--schema", "xyz"},
       "error parsing command line options: invalid ObjectId hex string \"xyz\"\n" + kHint + "\n"},
      {{"list-schema-ids", "more"},
       "error parsing command line options: found illegal positional arguments: [more]\n" + kHint +
           "\n"},
      {{"-h"}, "error parsing command line options: "},
      {{"--version", "-vx"}, "error parsing command line options: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Ran r = Tool(c.args);
    EXPECT_EQ(r.code, 3);
    if (c.err.ends_with(kHint) || c.err.ends_with(kHint + "\n")) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_THAT(r.err, StartsWith(c.err));
      EXPECT_THAT(r.err, ::testing::EndsWith("\n" + kHint + "\n"));
    }
    EXPECT_EQ(r.out, "");
  }
}

TEST(SorbelToolTest, VersionBeforeHelp) {
  Ran v = Tool({"--version", "--help"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, std::string("dravosorbel version: ") + config::VersionStr +
                       "\ngit version: " + config::Gitspec + "\n");
  Ran h = Tool({"--help"});
  EXPECT_EQ(h.code, 0);
  EXPECT_THAT(h.out, StartsWith("Usage:\n  dravosorbel <options> [sample|upload|"));
  EXPECT_THAT(h.out, HasSubstr("Stored Schema options:"));
  EXPECT_EQ(h.err, "");
  // Help and version need no valid command.
  EXPECT_EQ(Tool({"--help", "bogus"}).code, 0);
}

}  // namespace
}  // namespace dravo::cmd
