/*
 * Calls RunTranslateTool in process, with string streams in place of the standard ones, and checks
 * the exit status and both texts. Tool makes each run and returns a ToolRun, and ExpectFatal
 * checks the shared shape of a failure with status 1. Many runs translate real queries against the
 * sample schema under DRAVO_REPO_ROOT, so they exercise the translator behind the tool as well as
 * the option handling. One test writes a temporary query file and another reads the README.
 */
#include "cmd/dravotranslate/tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace dravo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Schema() { return std::string(DRAVO_REPO_ROOT) + "/examples/shop.sorbel"; }

struct ToolRun {
  int rc;
  std::string out;
  std::string err;
};

ToolRun Tool(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  int rc = RunTranslateTool(args, out, err);
  return {rc, out.str(), err.str()};
}

// The fatal form: a local time stamp, a blank, the message and one line end.
void ExpectFatal(const ToolRun& r, const std::string& message) {
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_TRUE(r.out.empty());
  static const std::regex stamp("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  EXPECT_TRUE(std::regex_search(r.err, stamp)) << r.err;
  // The stamp is 19 characters and the blank makes 20, so the message starts at index 20. The
  // guard matters because substr throws when its start lies past the end; an output that short has
  // already failed the regex check.
  if (r.err.size() > 20) {
    EXPECT_EQ(r.err.substr(20), message) << r.err;
  }
}

TEST(ToolTest, VersionWinsOverEverythingButABadOption) {
  EXPECT_EQ(Tool({"-version"}).out, "1.0.0-beta1\n");
  // The format is invalid and the schema is missing, yet the run succeeds, because the version is
  // answered before those values are checked.
  ToolRun r = Tool({"--version", "-format=json", "-query", "x"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "1.0.0-beta1\n");
  // All the options are parsed before the version is looked at, so a later unknown one still gives
  // status 2.
  r = Tool({"-version", "-nope"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_THAT(r.err,
              StartsWith("flag provided but not defined: -nope\nUsage of dravotranslate:\n"));
}

TEST(ToolTest, ValidationMessagesInOrder) {
  ExpectFatal(Tool({}), "no query provided\n");
  // No schema is given either, so this also fixes the order: the conflict is reported before the
  // missing schema.
  ExpectFatal(Tool({"-query", "select 1", "-queryFile", "q.sql"}),
              "cannot supply both a query and queryFile flag\n");
  ExpectFatal(Tool({"-query", "select 1"}), "no schema provided\n");
  ExpectFatal(Tool({"-query", "select 1", "-schema", Schema(), "-format", "json"}),
              "invalid value `json` for option `--format`. Allowed values are: multiline, none.\n");
  // These options pass the tool's own checks; the version text is refused by the translation call,
  // whose status Fatal prints.
  ExpectFatal(Tool({"-query=select name from products", "-schema", Schema(), "-dbName=shop",
                    "-dravoVersion", "abc"}),
              "invalid DravoDB version (abc): expected an integer, got \"abc\": "
              "parsing \"abc\": invalid syntax\n");
}

TEST(ToolTest, CommandLineErrorsEndWithStatusTwo) {
  // A missing value, a value that is no boolean, and a name in the wrong case, since names are
  // matched exactly.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-query"}, {"-explain=maybe"}, {"-Query", "x"}}) {
    ToolRun r = Tool(args);
    EXPECT_EQ(r.rc, 2) << args[0];
    EXPECT_THAT(r.err, HasSubstr("Usage of dravotranslate:\n")) << args[0];
  }
  EXPECT_THAT(Tool({"-query"}).err, StartsWith("flag needs an argument: -query\n"));
  EXPECT_THAT(Tool({"-explain=maybe"}).err,
              StartsWith("invalid boolean value \"maybe\" for -explain: parse error\n"));
  ToolRun help = Tool({"-h"});
  EXPECT_EQ(help.rc, 0);
  // Options by name, with their defaults.
  EXPECT_THAT(help.err, HasSubstr("  -dbName string\n    \tThe database name to use for "
                                  "unqualified tables in the query. (default \"test\")\n"
                                  "  -dravoVersion string\n"));
  EXPECT_THAT(help.err, HasSubstr("  -explain\n    \tReturns the explain output for the query "
                                  "rather than the pipeline output.\n  -format string\n"));
}

TEST(ToolTest, LayoutsAndModes) {
  const std::vector<std::string> base = {"-schema", Schema(),
                                         "-dbName", "shop",
                                         "-query",  "select name from products where price > 100"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = base;
    a.insert(a.end(), more.begin(), more.end());
    return Tool(a);
  };
  ToolRun multi = with({});
  EXPECT_EQ(multi.rc, 0) << multi.err;
  EXPECT_THAT(multi.out, StartsWith("[\n\t{\"$match\": "));
  EXPECT_THAT(multi.out, ::testing::EndsWith(",\n]\n"));
  ToolRun none = with({"-format", "none", "-dravoVersion", "3.4"});
  EXPECT_EQ(none.rc, 0) << none.err;
  EXPECT_THAT(none.out, StartsWith("[{\"$match\": "));
  // The single line end is the one RunTranslateTool appends, so the pipeline text itself has none.
  EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 1);
  ToolRun explain = with({"-explain"});
  EXPECT_THAT(explain.out, StartsWith("[\n\t{\n\t\t\"ID\": 1,\n"));
  EXPECT_THAT(explain.out, ::testing::EndsWith("\n\t}\n]\n"));
  ToolRun compact = with({"-explain=true", "-format=none"});
  EXPECT_THAT(compact.out, StartsWith("[{\"ID\":1,"));
  // vqn ignores explain and prints the Extended JSON of the array.
  ToolRun vqn = with({"-format", "vqn", "-explain"});
  EXPECT_EQ(vqn.rc, 0) << vqn.err;
  EXPECT_THAT(vqn.out,
              StartsWith("[{\"$match\": {\"price\": {\"$gt\": {\"$numberLong\":\"100\"}}}}"));

  // Arguments after the first non-option are ignored.
  ToolRun rest = with({"trailing", "-format", "json"});
  // The json format would end with status 1 if it were parsed, so 0 shows that the word trailing
  // stopped the options.
  EXPECT_EQ(rest.rc, 0);
}

TEST(ToolTest, QueryFilesAndFailures) {
  // mkstemp writes the chosen name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char name[] = "/tmp/dravotranslate-query-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the tool reads it.
  std::ofstream(name) << "select category from products";
  ToolRun vqn =
      Tool({"-schema", Schema(), "-dbName", "shop", "-queryFile", name, "-format", "vqn"});
  EXPECT_EQ(vqn.rc, 0) << vqn.err;
  EXPECT_THAT(vqn.out, HasSubstr("\"columnAlias\": {\"$literal\": \"category\"}"));
  ToolRun plain = Tool({"-schema", Schema(), "-dbName", "shop", "-queryFile", name});
  EXPECT_EQ(plain.rc, 0) << plain.err;
  // With the file gone, the same name gives the open failure on both paths: TranslateSQLQueryFile
  // by default and ReadQueryFile for vqn.
  std::remove(name);
  ExpectFatal(Tool({"-schema", Schema(), "-queryFile", name}),
              std::string("could not open file ") + name + "\n");
  ExpectFatal(Tool({"-schema", Schema(), "-queryFile", name, "-format", "vqn"}),
              std::string("could not open file ") + name + "\n");

  // A plan left partly in memory (RAND() is evaluated by the server): refused as a
  // pipeline, explained with explain.
  const std::string inMemory = "select name, rand() from products";
  ToolRun refused = Tool({"-schema", Schema(), "-dbName", "shop", "-query", inMemory});
  ExpectFatal(refused, "query not fully pushed down; run with --explain for more details\n");
  ToolRun explained =
      Tool({"-schema", Schema(), "-dbName", "shop", "-query", inMemory, "-explain"});
  EXPECT_EQ(explained.rc, 0) << explained.err;
  EXPECT_THAT(explained.out, HasSubstr("\"PushdownFailures\": ["));

  // Plans no pipeline computes are refused, never printed as an empty pipeline: scalar
  // subqueries evaluated in memory, over DUAL or in the select list of rows the
  // database counts, and constants.
  for (const char* q : {
           "SELECT (SELECT COUNT(*) FROM orders WHERE total < 5) AS a, (SELECT AVG(total) FROM "
           "orders) AS b",
           "SELECT CASE WHEN (SELECT COUNT(*) FROM orders WHERE total < 5) > 10 THEN 1 ELSE 0 END "
           "AS a FROM products WHERE _id = 'P-0001'",
           "SELECT 1 FROM products WHERE _id = 'P-0001'",
           "SELECT 1",
       }) {
    // ExpectFatal also requires empty standard output, so a refused plan that still printed a
    // pipeline would fail here.
    ExpectFatal(Tool({"-schema", Schema(), "-dbName", "shop", "-query", q}),
                "query not fully pushed down; run with --explain for more details\n");
    ToolRun e = Tool({"-schema", Schema(), "-dbName", "shop", "-query", q, "-explain"});
    EXPECT_EQ(e.rc, 0) << q << ": " << e.err;
  }
}

// The README shows this tool's run over the sample schema and its output; both are
// read from the README, so the page cannot drift from what the tool prints.
TEST(ToolTest, TheReadmeExampleRunsAsShown) {
  const std::string root = DRAVO_REPO_ROOT;
  std::ifstream in(root + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::string program = "build/release/cmd/dravotranslate/dravotranslate";
  const std::string command = program + " -schema examples/shop.sorbel";
  // The search includes the opening fence and its line end, four characters, so the command starts
  // at index at + 4.
  const size_t at = readme.find("```\n" + command);
  ASSERT_NE(at, std::string::npos) << "README.md has no example starting with " << command;
  const size_t line_end = readme.find('\n', at + 4);
  const size_t block_end = readme.find("```", line_end);
  ASSERT_NE(block_end, std::string::npos);
  // Words are split at blanks with no handling of shell quotes, so each argument of the README
  // command must be free of blanks and quotes.
  std::istringstream words(readme.substr(at + 4, line_end - at - 4));
  std::vector<std::string> args;
  for (std::string w; words >> w;) {
    // The page writes sample paths relative to the repository root; they are put under root, as
    // Schema does, instead of relying on the working directory.
    if (w.starts_with("examples/")) w = root + "/" + w;
    args.push_back(w);
  }
  ASSERT_EQ(args.front(), program);
  args.erase(args.begin());
  ToolRun r = Tool(args);
  EXPECT_EQ(r.rc, 0) << r.err;
  // Compares everything between the command line and the closing fence, including the last line
  // end: with line_end 50 and block_end 80 that is 29 characters from index 51.
  EXPECT_EQ(r.out, readme.substr(line_end + 1, block_end - line_end - 1));
}

}  // namespace
}  // namespace dravo::cmd
