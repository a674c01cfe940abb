/*
 * Turns a pipeline stage into the ordered mapping that the YAML encoder writes, choosing for each
 * value a form that keeps its BSON type. Mapping converts the pairs of one document and Convert
 * picks the form of one value; they call each other through Nested, passing the depth along.
 * Values that plain YAML cannot tell apart go to Wrapper, which has the BSON codec write canonical
 * Extended JSON, and FromJSON rebuilds that text as YAML values. An error at any level ends the
 * whole conversion.
 */
#include "schema/sorbel/yaml_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/marshal.h"
#include "internal/textfmt/float.h"
#include "tarnyaml/typedesc.h"

namespace dravo::sorbel {

namespace p = primitive;
using tarnyaml::Value;

namespace {

// A double's text that the YAML reader takes for a float again: the shortest
// digits, with ".0" when they would read as an integer.
std::string DoubleText(double d) {
  // Special values come first, because a text such as NaN has neither a point nor an exponent and
  // would get ".0" below.
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d > 0 ? "+.inf" : "-.inf";
  std::string s = textfmt::FormatFloat(d, 'g', -1, 64);
  // For example, 10 becomes 10.0, while 1e+21 already has an exponent and stays.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// The ordered JSON type keeps the keys as the codec wrote them, so a timestamp stays t, then i.
// JSON null falls to the default case, an empty Value.
Value FromJSON(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      YAMLMapping m;
      for (const auto& [k, v] : j.items()) m.push_back({k, FromJSON(v)});
      return Value(tarnyaml::MakeAny(std::move(m)));
    }
    case nlohmann::json::value_t::array: {
      tarnyaml::List list;
      for (const auto& v : j) list.push_back(FromJSON(v));
      return Value(std::move(list));
    }
    case nlohmann::json::value_t::string:
      return Value(j.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(j.get<int64_t>());
    // The parser gives whole numbers without a minus sign this type, so the 5 in {"t": 5} arrives
    // here. Passing its digits on as a Number avoids a cast to int64_t, which large values would
    // not fit.
    case nlohmann::json::value_t::number_unsigned:
      return Value(tarnyaml::Number(std::to_string(j.get<uint64_t>())));
    case nlohmann::json::value_t::number_float:
      return Value(tarnyaml::Number(DoubleText(j.get<double>())));
    default:
      return Value();
  }
}

// The canonical Extended JSON wrapper of a value, as YAML.
Result<Value> Wrapper(const p::Any& v) {
  // The codec writes documents, so the value travels under the key "v" and is taken out again
  // below. Canonical form is needed: a 64-bit 7 gives {"$numberLong": "7"}, where relaxed form
  // would give a bare 7.
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> text,
                         bson::MarshalExtJSON(p::D{{"v", v}}, true, false));
  nlohmann::ordered_json j =
      nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  // The parse is told not to throw, so bad text shows up as a discarded value.
  if (j.is_discarded() || !j.is_object() || !j.contains("v")) {
    return NewError("unable to write a value of a stage as YAML");
  }
  return FromJSON(j["v"]);
}

class Converter {
 public:
  // Takes bare pairs, so that ordered documents and the sorted pairs of unordered ones share it.
  // The depth check stands before any conversion and bounds the recursion; the stage itself is
  // level 1.
  Result<YAMLMapping> Mapping(const std::vector<p::E>& pairs, int depth) {
    if (depth > bsonrw::kMaxNestingDepth) return bsonrw::NewNestingDepthError(depth);
    YAMLMapping out;
    out.reserve(pairs.size());
    for (const p::E& e : pairs) {
      DRAVO_ASSIGN_OR_RETURN(Value v, Convert(e.Value, depth));
      out.push_back({e.Key, std::move(v)});
    }
    return out;
  }

 private:
  // any_cast matches the exact type alone, so each type written directly needs its own test.
  // Whatever matches none of them ends in Wrapper, where the codec either writes it or fails.
  Result<Value> Convert(const p::Any& v, int depth) {
    if (!v.has_value()) return Value();
    if (const auto* s = std::any_cast<std::string>(&v)) return Value(*s);
    if (const auto* b = std::any_cast<bool>(&v)) return Value(*b);
    // The widening does not show in the text, and a plain 7 loads as a 32-bit integer.
    if (const auto* i = std::any_cast<int32_t>(&v)) return Value(int64_t{*i});
    if (const auto* i = std::any_cast<int64_t>(&v)) {
      // Whole numbers that fit 32 bits load as 32-bit integers; the wrapper
      // keeps the width.
      if (*i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) {
        return Value(*i);
      }
      return Wrapper(v);
    }
    if (const auto* d = std::any_cast<double>(&v)) return Value(tarnyaml::Number(DoubleText(*d)));
    if (const auto* d = std::any_cast<p::D>(&v)) return Nested(*d, depth);
    if (const auto* m = std::any_cast<p::M>(&v)) {
      std::vector<p::E> pairs;
      pairs.reserve(m->size());
      for (const auto& [k, e] : *m) pairs.emplace_back(k, e);
      // Without the sort, the text written for equal documents could differ in key order.
      std::sort(pairs.begin(), pairs.end(),
                [](const p::E& a, const p::E& b) { return a.Key < b.Key; });
      return Nested(pairs, depth);
    }
    const std::vector<p::Any>* list = std::any_cast<p::A>(&v);
    if (list == nullptr) list = std::any_cast<std::vector<p::Any>>(&v);
    if (list != nullptr) {
      // An array does not pass through Mapping, so it checks its own level here. An array under a
      // key of the stage is level 2, and a document inside that array level 3.
      if (depth + 1 > bsonrw::kMaxNestingDepth) return bsonrw::NewNestingDepthError(depth + 1);
      tarnyaml::List out;
      out.reserve(list->size());
      for (const p::Any& e : *list) {
        DRAVO_ASSIGN_OR_RETURN(Value c, Convert(e, depth + 1));
        out.push_back(std::move(c));
      }
      return Value(std::move(out));
    }
    return Wrapper(v);
  }

  Result<Value> Nested(const std::vector<p::E>& pairs, int depth) {
    DRAVO_ASSIGN_OR_RETURN(YAMLMapping m, Mapping(pairs, depth + 1));
    return Value(tarnyaml::MakeAny(std::move(m)));
  }
};

}  // namespace

Result<YAMLMapping> StageToYAML(const p::D& stage) { return Converter().Mapping(stage, 1); }

}  // namespace dravo::sorbel
