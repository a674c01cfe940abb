// The configuration file reader and the options line, both driven by the table of
// settings.
#include <set>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/config/expand.h"
#include "internal/config/settings.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/parse_int.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"
#include "tarnyaml/decode.h"

namespace dravo::config {
namespace {

using tarnyaml::Map;
using tarnyaml::Value;

// %T of a generic value.
std::string TypeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float";
    case Value::Kind::kString:
    case Value::Kind::kNumber:
      return "string";
    case Value::Kind::kTime:
      return "timestamp";
    case Value::Kind::kBytes:
      return "bytes";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
    case Value::Kind::kAny:
      return "value";
  }
  return "value";
}

// %v of a generic value: texts as they are, lists as [a b], mappings as map[k:v].
std::string Plain(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return textfmt::FormatValue(*v.get_if<bool>());
    case Value::Kind::kInt:
      return textfmt::FormatValue(*v.get_if<int64_t>());
    case Value::Kind::kFloat:
      return textfmt::FormatG(*v.get_if<double>());
    case Value::Kind::kString:
      return *v.get_if<std::string>();
    case Value::Kind::kNumber:
      return v.get_if<tarnyaml::Number>()->String();
    case Value::Kind::kTime:
      return v.get_if<tarnyaml::Time>()->Format();
    case Value::Kind::kBytes:
      return textfmt::FormatList(*v.get_if<tarnyaml::Bytes>());
    case Value::Kind::kList: {
      std::string out = "[";
      for (const Value& item : *v.get_if<tarnyaml::List>()) {
        if (out.size() > 1) out.push_back(' ');
        out += Plain(item);
      }
      return out + "]";
    }
    case Value::Kind::kMap: {
      std::string out = "map[";
      bool first = true;
      for (const tarnyaml::MapEntry& e : v.get_if<Map>()->entries()) {
        if (!first) out.push_back(' ');
        first = false;
        out += Plain(e.key) + ":" + Plain(e.value);
      }
      return out + "]";
    }
    case Value::Kind::kAny:
      return v.DebugString();
  }
  return v.DebugString();
}

// "%v(%T)" of a value for a setting; a secret's value is never shown.
std::string Shown(const Setting& s, const Value& v) {
  return (s.masked() ? std::string("<protected>") : Plain(v)) + "(" + TypeName(v) + ")";
}

Status Expected(const Setting& s, std::string_view what, const Value& v) {
  return NewError("invalid value for " + std::string(s.key) + ", expected a " + std::string(what) +
                  ": " + Shown(s, v));
}

Result<int64_t> ConvertToInt64(const Value& v) {
  if (const int64_t* i = v.get_if<int64_t>()) return *i;
  if (const std::string* t = v.get_if<std::string>()) return textfmt::ParseInt64(*t);
  return NewError("cannot convert " + TypeName(v) + " to int64");
}

Result<uint64_t> ConvertToUint64(const Value& v) {
  // A negative integer wraps around on purpose: -1 is the largest limit.
  if (const int64_t* i = v.get_if<int64_t>()) return static_cast<uint64_t>(*i);
  if (const std::string* t = v.get_if<std::string>()) return textfmt::ParseUint64(*t);
  return NewError("cannot convert " + TypeName(v) + " to uint64");
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

template <typename T>
Status StoreConverted(const Setting& s, T* target, Result<T> converted) {
  if (!converted.ok()) {
    return NewError("invalid value for " + std::string(s.key) + ": " +
                    converted.status().ToString());
  }
  *target = *converted;
  return Status::OK();
}

Status Store(const Setting& s, Config& cfg, const Value& v) {
  SettingRef ref = s.ref(cfg);
  switch (s.kind) {
    case SettingKind::kBool:
      if (const bool* b = v.get_if<bool>()) {
        *std::get<bool*>(ref) = *b;
        return Status::OK();
      }
      return Expected(s, "bool", v);
    case SettingKind::kInt:
      return StoreConverted(s, std::get<int64_t*>(ref), ConvertToInt64(v));
    case SettingKind::kUint:
      return StoreConverted(s, std::get<uint64_t*>(ref), ConvertToUint64(v));
    case SettingKind::kText:
      if (const std::string* t = v.get_if<std::string>()) {
        *std::get<std::string*>(ref) = *t;
        return Status::OK();
      }
      return Expected(s, "string", v);
    case SettingKind::kTextList: {
      auto* list = std::get<std::vector<std::string>*>(ref);
      if (const std::string* t = v.get_if<std::string>()) {
        *list = SplitCommas(*t);
        return Status::OK();
      }
      const tarnyaml::List* items = v.get_if<tarnyaml::List>();
      if (items == nullptr) return Expected(s, "string", v);
      std::vector<std::string> texts;
      for (const Value& item : *items) {
        const std::string* t = item.get_if<std::string>();
        if (t == nullptr) return Expected(s, "string", v);
        texts.push_back(*t);
      }
      *list = std::move(texts);
      return Status::OK();
    }
    case SettingKind::kSection:
      break;
  }
  throw InternalFault("a section stored as a value");
}

Status FromMap(std::string_view key, Config& cfg, const Map& given, ConfigExpander expander) {
  const Map* values = &given;
  std::optional<Value> expanded;
  if (key.empty()) {
    DRAVO_ASSIGN_OR_RETURN(expanded, expander.Evaluate(Value(given)));
    if (expanded.has_value()) {
      values = expanded->get_if<Map>();
      if (values == nullptr) throw InternalFault("a top-level directive gave no mapping");
      expander.is_expanded_yaml = true;
    }
  }
  ConfigExpander inner = expander;
  inner.is_root = false;
  std::set<std::string_view> consumed;
  for (const Setting& s : Settings()) {
    if (s.parent() != key) continue;
    const Value* raw = values->Find(Value(std::string(s.name())));
    if (raw == nullptr) continue;
    consumed.insert(s.name());
    DRAVO_ASSIGN_OR_RETURN(std::optional<Value> computed, inner.Evaluate(*raw));
    const Value& v = computed.has_value() ? *computed : *raw;
    if (s.kind != SettingKind::kSection) {
      DRAVO_RETURN_IF_ERROR(Store(s, cfg, v));
      continue;
    }
    const Map* section = v.get_if<Map>();
    if (section == nullptr) return Expected(s, "map", v);
    DRAVO_RETURN_IF_ERROR(FromMap(s.key, cfg, *section, inner));
  }
  for (const tarnyaml::MapEntry& e : values->entries()) {
    const std::string* name = e.key.get_if<std::string>();
    if (name != nullptr && consumed.count(*name) != 0) continue;
    std::string shown = Plain(e.key);
    std::string suffix = name != nullptr && expander.is_expanded_yaml && IsExpansionField(*name)
                             ? ": expansion directive recursion is not supported"
                             : "";
    if (key.empty()) return NewError("unrecognized key '" + shown + "'" + suffix);
    return NewError("unrecognized key '" + std::string(key) + "." + shown + "'" + suffix);
  }
  return Status::OK();
}

void AppendShown(std::string& out, const Setting& s, const SettingRef& ref) {
  switch (s.kind) {
    case SettingKind::kBool:
      out += textfmt::FormatValue(*std::get<bool*>(ref));
      return;
    case SettingKind::kInt:
      out += textfmt::FormatValue(*std::get<int64_t*>(ref));
      return;
    case SettingKind::kUint:
      out += textfmt::FormatValue(*std::get<uint64_t*>(ref));
      return;
    case SettingKind::kText:
      textfmt::AppendQuote(out, ShownText(s.exposure, *std::get<std::string*>(ref)));
      return;
    case SettingKind::kTextList:
      out += textfmt::FormatList(*std::get<std::vector<std::string>*>(ref));
      return;
    case SettingKind::kSection:
      return;
  }
}

// Appends the settings of section `key` that differ, joined with ", ".
void AppendSection(std::string& out, std::string_view key, const Config& defaults,
                   const Config& actual) {
  bool first = true;
  for (const Setting& s : Settings()) {
    if (s.parent() != key) continue;
    std::string value;
    if (s.kind == SettingKind::kSection) {
      AppendSection(value, s.key, defaults, actual);
      if (value.empty()) continue;
      value = "{" + value + "}";
    } else {
      if (SameValue(s, defaults, actual)) continue;
      // Only read through the place; nothing is written.
      AppendShown(value, s, s.ref(const_cast<Config&>(actual)));
    }
    if (!first) out += ", ";
    first = false;
    out.append(s.name());
    out += ": ";
    out += value;
  }
}

}  // namespace

Status ParseYamlBounded(Config& cfg, std::string bytes, const EnabledExpansions& enabled,
                        const ExpansionBounds& bounds) {
  std::unique_ptr<tarnyaml::Decoder> decoder = tarnyaml::NewDecoder(std::move(bytes));
  decoder->StrictMode(true);
  Map values;
  DRAVO_RETURN_IF_ERROR(decoder->Decode(&values));
  ConfigExpander expander{enabled, true, false, bounds};
  DRAVO_RETURN_IF_ERROR(FromMap("", cfg, values, expander));
  if (cfg.schema.refresh_interval_secs == 0) {
    cfg.schema.refresh_interval_secs = cfg.schema.sample.refresh_interval_secs_deprecated;
  }
  cfg.schema.sample.refresh_interval_secs_deprecated = 0;
  return Status::OK();
}

Status ParseYaml(Config& cfg, std::string bytes, const EnabledExpansions& enabled) {
  return ParseYamlBounded(cfg, std::move(bytes), enabled, ExpansionBounds{});
}

std::string ToJSON(const Config& cfg) {
  Config defaults = Default();
  std::string out = "{";
  AppendSection(out, "", defaults, cfg);
  out += "}";
  return out;
}

}  // namespace dravo::config
