#include "internal/config/cmdline/cmdline.h"

#include <algorithm>

#include "internal/textfmt/parse_int.h"

namespace dravo::cmdline {
namespace {

// An argument that reads as an option and so is never taken as the value of the one
// before it: "--x" or "-x" with a letter ("-5" and "-" are values).
bool LooksLikeOption(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  if (arg[1] == '-') return arg.size() > 2;
  char c = arg[1];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string ChoiceList(const std::vector<std::string>& choices) {
  std::string out;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
    out += choices[i];
  }
  return out;
}

std::string Dashed(const Option& option) {
  return option.long_name.empty() ? std::string("-") + option.short_name : "--" + option.long_name;
}

}  // namespace

std::string FlagNames(const Option& option) {
  std::string out;
  if (option.short_name != 0) out = std::string("-") + option.short_name;
  if (!option.long_name.empty()) {
    if (!out.empty()) out += ", ";
    out += "--" + option.long_name;
  }
  return out;
}

Handler SetTrue(bool* target) {
  return [target](std::string_view) {
    *target = true;
    return Status::OK();
  };
}

Handler SetTrue(std::optional<bool>* target) {
  return [target](std::string_view) {
    *target = true;
    return Status::OK();
  };
}

Handler Count(int64_t* target) {
  return [target](std::string_view) {
    ++*target;
    return Status::OK();
  };
}

Handler StoreText(std::optional<std::string>* target) {
  return [target](std::string_view value) {
    *target = std::string(value);
    return Status::OK();
  };
}

Handler AppendText(std::vector<std::string>* target) {
  return [target](std::string_view value) {
    target->emplace_back(value);
    return Status::OK();
  };
}

Handler StoreInt(std::optional<int64_t>* target) {
  return [target](std::string_view value) -> Status {
    DRAVO_ASSIGN_OR_RETURN(*target, textfmt::ParseInt64(value));
    return Status::OK();
  };
}

Handler StoreUint(std::optional<uint64_t>* target, uint64_t max) {
  return [target, max](std::string_view value) -> Status {
    DRAVO_ASSIGN_OR_RETURN(uint64_t n, textfmt::ParseUint64(value));
    if (n > max) return NewError("value " + std::string(value) + " is out of range");
    *target = n;
    return Status::OK();
  };
}

Group& Group::Add(Option option) {
  options_.push_back(std::move(option));
  return *this;
}

Parser::Parser(std::string usage) : usage_(std::move(usage)) {}

Group& Parser::AddGroup(std::string heading) {
  groups_.push_back(std::make_unique<Group>(std::move(heading)));
  return *groups_.back();
}

const Option* Parser::FindLong(std::string_view name) const {
  for (const auto& g : groups_) {
    for (const Option& o : g->options()) {
      if (!o.long_name.empty() && o.long_name == name) return &o;
    }
  }
  return nullptr;
}

const Option* Parser::FindShort(char name) const {
  for (const auto& g : groups_) {
    for (const Option& o : g->options()) {
      if (o.short_name != 0 && o.short_name == name) return &o;
    }
  }
  return nullptr;
}

Status Parser::Deliver(const Option& option, std::string_view value) const {
  if (!option.choices.empty() &&
      std::find(option.choices.begin(), option.choices.end(), value) == option.choices.end()) {
    return NewError("Invalid value `" + std::string(value) + "' for option `" + Dashed(option) +
                    "'. Allowed values are: " + ChoiceList(option.choices));
  }
  if (!option.handler) return Status::OK();
  Status s = option.handler(value);
  if (s.ok()) return s;
  std::string expected = option.expected.empty() ? "" : " (expected " + option.expected + ")";
  return NewError("invalid argument for flag `" + FlagNames(option) + "'" + expected + ": " +
                  s.ToString());
}

Result<std::vector<std::string>> Parser::Parse(std::span<const std::string> args) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg.size() > 2 && arg.starts_with("--")) {
      std::string_view body = std::string_view(arg).substr(2);
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      const Option* option = FindLong(name);
      if (option == nullptr) return NewError("unknown flag `" + std::string(name) + "'");
      std::optional<std::string_view> attached;
      if (eq != std::string_view::npos) attached = body.substr(eq + 1);
      switch (option->arity) {
        case Arity::kNone:
          if (attached) {
            return NewError("bool flag `" + Dashed(*option) + "' cannot have an argument");
          }
          DRAVO_RETURN_IF_ERROR(Deliver(*option, ""));
          break;
        case Arity::kOptional:
          DRAVO_RETURN_IF_ERROR(Deliver(*option, attached.value_or("")));
          break;
        case Arity::kRequired:
          if (!attached) {
            if (i + 1 >= args.size() || LooksLikeOption(args[i + 1])) {
              return NewError("expected argument for flag `" + Dashed(*option) + "'");
            }
            attached = args[++i];
          }
          DRAVO_RETURN_IF_ERROR(Deliver(*option, *attached));
          break;
      }
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      // A group of short options; one that takes a value takes the rest of the group.
      for (size_t j = 1; j < arg.size(); ++j) {
        const Option* option = FindShort(arg[j]);
        if (option == nullptr) return NewError("unknown flag `" + std::string(1, arg[j]) + "'");
        if (option->arity == Arity::kNone) {
          DRAVO_RETURN_IF_ERROR(Deliver(*option, ""));
          continue;
        }
        std::string_view rest = std::string_view(arg).substr(j + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
        if (option->arity == Arity::kRequired && j + 1 == arg.size()) {
          if (i + 1 >= args.size() || LooksLikeOption(args[i + 1])) {
            return NewError("expected argument for flag `" + Dashed(*option) + "'");
          }
          rest = args[++i];
        }
        DRAVO_RETURN_IF_ERROR(Deliver(*option, rest));
        break;
      }
      continue;
    }
    positional.push_back(arg);
  }
  return positional;
}

std::string Parser::Help() const {
  // One column for the descriptions across all groups.
  std::vector<std::pair<const Group*, std::vector<std::pair<std::string, std::string>>>> groups;
  size_t width = 0;
  for (const auto& g : groups_) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& o : g->options()) {
      if (o.hidden) continue;
      std::string left = o.short_name != 0 ? std::string("-") + o.short_name : "  ";
      if (!o.long_name.empty()) left += (o.short_name != 0 ? ", --" : "  --") + o.long_name;
      if (o.arity != Arity::kNone) {
        std::string value = o.value_name;
        if (!o.choices.empty()) {
          value.clear();
          for (const std::string& c : o.choices) value += (value.empty() ? "[" : "|") + c;
          value += "]";
        }
        left += o.arity == Arity::kOptional ? "[=" + value + "]" : "=" + value;
      }
      std::string right = o.help;
      if (!o.default_text.empty()) right += " (default: " + o.default_text + ")";
      width = std::max(width, left.size());
      rows.emplace_back(std::move(left), std::move(right));
    }
    if (!rows.empty()) groups.emplace_back(g.get(), std::move(rows));
  }
  std::string out = "Usage:\n  " + usage_;
  if (!positional_name_.empty()) out += " [" + positional_name_ + "]";
  out += "\n";
  for (const auto& [group, rows] : groups) {
    out += "\n" + group->heading() + ":\n";
    for (const auto& [left, right] : rows) {
      out += "  " + left;
      if (!right.empty()) out += std::string(width - left.size() + 4, ' ') + right;
      out += "\n";
    }
  }
  return out;
}

}  // namespace dravo::cmdline
