#include "internal/config/cmdline/cmdline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dravo::cmdline {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A parser with the shapes both programs use.
struct Fixture {
  Parser parser{"prog <options>"};
  bool flag = false;
  int64_t count = 0;
  std::vector<std::string> verbose;  // one value per occurrence
  std::optional<std::string> password;
  std::optional<std::string> mode;
  std::optional<int64_t> size;
  std::optional<uint64_t> length;
  std::vector<std::string> names;

  Fixture() {
    parser.AddGroup("General options")
        .Add(Option("flag", 'f').Help("a flag").Calls(SetTrue(&flag)))
        .Add(Option("", 'c').Help("counted").Calls(Count(&count)))
        .Add(Option("verbose", 'v')
                 .Takes(Arity::kOptional, "<level>")
                 .Help("more output")
                 .Expected("int")
                 .Calls([this](std::string_view v) {
                   if (v == "bad") return NewError("invalid verbosity value given");
                   verbose.emplace_back(v);
                   return Status::OK();
                 }))
        .Add(Option("secret").Takes(Arity::kRequired).Hidden());
    parser.AddGroup("Values options")
        .Add(Option("password", 'p')
                 .Takes(Arity::kRequired, "<password>")
                 .Help("the password")
                 .Calls(StoreText(&password)))
        .Add(Option("mode")
                 .Takes(Arity::kRequired)
                 .Help("the mode")
                 .Choices({"a", "b", "c"})
                 .Calls(StoreText(&mode)))
        .Add(Option("size", 's')
                 .Takes(Arity::kRequired)
                 .Help("the size")
                 .Default("1000")
                 .Expected("int64")
                 .Calls(StoreInt(&size)))
        .Add(Option("length")
                 .Takes(Arity::kRequired)
                 .Help("the length")
                 .Expected("uint16")
                 .Calls(StoreUint(&length, 65535)))
        .Add(Option("name").Takes(Arity::kRequired).Calls(AppendText(&names)));
  }

  Result<std::vector<std::string>> Parse(std::vector<std::string> args) {
    return parser.Parse(args);
  }
};

TEST(ParserTest, OptionalValuesOnlyWhenAttached) {
  Fixture f;
  Result<std::vector<std::string>> rest =
      f.Parse({"-vvv", "-v", "2", "--verbose=3", "-v=4", "-vv=5", "--verbose"});
  ASSERT_TRUE(rest.ok()) << rest.status().ToString();
  EXPECT_THAT(*rest, ElementsAre("2"));
  EXPECT_THAT(f.verbose, ElementsAre("vv", "", "3", "4", "v=5", ""));
}

TEST(ParserTest, ValuesAttachedOrNext) {
  Fixture f;
  Result<std::vector<std::string>> rest =
      f.Parse({"cmd", "-psecret", "--mode", "b", "-s", "-5", "--length=70", "--name", "x",
               "--name=y", "-fcc", "--", "--flag"});
  ASSERT_TRUE(rest.ok()) << rest.status().ToString();
  EXPECT_THAT(*rest, ElementsAre("cmd", "--flag"));
  EXPECT_EQ(f.password, "secret");
  EXPECT_EQ(f.mode, "b");
  EXPECT_EQ(f.size, -5);
  EXPECT_EQ(f.length, 70u);
  EXPECT_THAT(f.names, ElementsAre("x", "y"));
  EXPECT_TRUE(f.flag);
  EXPECT_EQ(f.count, 2);
  Fixture g;
  ASSERT_TRUE(g.Parse({"-p", "next", "--secret", "hidden"}).ok());
  EXPECT_EQ(g.password, "next");
}

TEST(ParserTest, Errors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--nope"}, "unknown flag `nope'"},
      {{"-x"}, "unknown flag `x'"},
      {{"-fx"}, "unknown flag `x'"},
      {{"--password"}, "expected argument for flag `--password'"},
      {{"-p"}, "expected argument for flag `--password'"},
      {{"--password", "--flag"}, "expected argument for flag `--password'"},
      {{"--flag=1"}, "bool flag `--flag' cannot have an argument"},
      {{"--mode", "d"}, "Invalid value `d' for option `--mode'. Allowed values are: a, b or c"},
      {{"--size", "x"},
       "invalid argument for flag `-s, --size' (expected int64): parsing \"x\": invalid syntax"},
      {{"--length", "70000"},
       "invalid argument for flag `--length' (expected uint16): value 70000 is out of range"},
      {{"-vbad"},
       "invalid argument for flag `-v, --verbose' (expected int): invalid verbosity value given"},
  };
  for (const auto& [args, message] : cases) {
    Fixture f;
    EXPECT_EQ(f.Parse(args).status().ToString(), message);
  }
}

TEST(ParserTest, HelpListsVisibleOptions) {
  Fixture f;
  f.parser.SetPositionalName("a|b");
  std::string help = f.parser.Help();
  EXPECT_THAT(help, ::testing::StartsWith("Usage:\n  prog <options> [a|b]\n\nGeneral options:\n"));
  EXPECT_THAT(help, HasSubstr("  -f, --flag                   a flag\n"));
  EXPECT_THAT(help, HasSubstr("  -v, --verbose[=<level>]"));
  EXPECT_THAT(help, HasSubstr("      --mode=[a|b|c]"));
  EXPECT_THAT(help, HasSubstr("the size (default: 1000)"));
  EXPECT_THAT(help, HasSubstr("\nValues options:\n"));
  EXPECT_THAT(help, ::testing::Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace dravo::cmdline
