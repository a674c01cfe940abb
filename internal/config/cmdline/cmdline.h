// A small command-line option parser for the programs: long options ("--name",
// "--name=value", "--name value"), one-letter short forms that may be grouped
// ("-ab", "-p secret", "-psecret"), option groups with headings, hidden options,
// choices, counted flags, optional values that are only ever taken when attached
// ("-vv" is -v with the value "v", "--verbose=2"), positional arguments, and the
// generated help text. A Parser is built and used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::cmdline {

enum class Arity {
  kNone,      // a flag
  kRequired,  // a value, attached or the next argument
  kOptional,  // a value only when attached; otherwise the empty text
};

// Called once per occurrence with the occurrence's value (empty for a flag). An
// error fails the parse as "invalid argument for flag `<names>' (expected
// <expected>): <error>".
using Handler = std::function<Status(std::string_view value)>;

struct Option {
  // "--name"; an empty name leaves only the short form.
  explicit Option(std::string name, char short_form = 0)
      : short_name(short_form), long_name(std::move(name)) {}

  Option& Takes(Arity a, std::string value = "") {
    arity = a;
    value_name = std::move(value);
    return *this;
  }
  Option& Help(std::string text) {
    help = std::move(text);
    return *this;
  }
  Option& Choices(std::vector<std::string> values) {
    choices = std::move(values);
    return *this;
  }
  Option& Default(std::string text) {
    default_text = std::move(text);
    return *this;
  }
  Option& Hidden() {
    hidden = true;
    return *this;
  }
  Option& Expected(std::string kind) {
    expected = std::move(kind);
    return *this;
  }
  Option& Calls(Handler h) {
    handler = std::move(h);
    return *this;
  }

  char short_name = 0;  // 0: none
  std::string long_name;
  Arity arity = Arity::kNone;
  std::string value_name;  // shown in the help text: "<password>"
  std::string help;
  std::vector<std::string> choices;  // when not empty, the only values accepted
  std::string default_text;          // shown in the help text only
  bool hidden = false;               // works, but is not listed in the help text
  std::string expected;              // the value's kind named in conversion errors
  Handler handler;
};

// Handlers for the common kinds. Each stores into a place the caller owns and that
// outlives the parse.
Handler SetTrue(bool* target);
Handler SetTrue(std::optional<bool>* target);
Handler Count(int64_t* target);  // adds one per occurrence
Handler StoreText(std::optional<std::string>* target);
Handler AppendText(std::vector<std::string>* target);
// A base-10 integer with an optional sign; `expected` should be "int64".
Handler StoreInt(std::optional<int64_t>* target);
// A base-10 unsigned integer no larger than `max`.
Handler StoreUint(std::optional<uint64_t>* target, uint64_t max);

class Group {
 public:
  explicit Group(std::string heading) : heading_(std::move(heading)) {}
  Group& Add(Option option);
  const std::string& heading() const { return heading_; }
  const std::vector<Option>& options() const { return options_; }

 private:
  std::string heading_;
  std::vector<Option> options_;
};

class Parser {
 public:
  // `usage` is the first text of the help ("dravosqld [install|uninstall] <options>");
  // it may hold further lines.
  explicit Parser(std::string usage);

  // A new group, shown in the help in the order added. The reference stays valid.
  Group& AddGroup(std::string heading);
  // Names the positional arguments in the help text ("sample|upload|...").
  void SetPositionalName(std::string name) { positional_name_ = std::move(name); }

  // Parses `args` (without the program name) and returns the positional arguments in
  // order; "--" ends the options. Errors: "unknown flag `x'", "expected argument for
  // flag `--x'", "bool flag `--x' cannot have an argument", "Invalid value `v' for
  // option `--x'. Allowed values are: a, b or c", and the handler's, wrapped.
  Result<std::vector<std::string>> Parse(std::span<const std::string> args);

  // Usage, then each group's heading and its visible options with their value names,
  // choices, defaults and help texts.
  std::string Help() const;

 private:
  const Option* FindLong(std::string_view name) const;
  const Option* FindShort(char name) const;
  Status Deliver(const Option& option, std::string_view value) const;

  std::string usage_;
  std::string positional_name_;
  std::vector<std::unique_ptr<Group>> groups_;
};

// "-x, --name" or the one form an option has.
std::string FlagNames(const Option& option);

}  // namespace dravo::cmdline
