/*
 * Builds immutable failure records and renders them as plain text or JSON. The two factories that
 * take metadata pass its iterator range to one template, which pairs the strings into a sorted
 * map; the factory for untranslatable expressions goes through the initializer-list form.
 */
#include "evaluator/expr/pushdown_failure.h"

#include <nlohmann/json.hpp>

#include "evaluator/expr/expr.h"
#include "internal/status/fault.h"

namespace dravo::evaluator {

namespace {

template <typename It>
PushdownFailurePtr Make(std::string name, std::string reason, It begin, It end) {
  // This check has to precede the loop: with three strings the second step would read one past the
  // end, and the iterator would then jump over `end` without ever equalling it.
  if ((end - begin) % 2 != 0) {
    throw InternalFault("must provide an even number of meta strings (key-value pairs)");
  }
  std::map<std::string, std::string> metadata;
  for (It it = begin; it != end; it += 2) {
    metadata.insert_or_assign(std::string(*it), std::string(*(it + 1)));
  }
  return std::make_shared<const PushdownFailure>(std::move(name), std::move(reason),
                                                 std::move(metadata));
}

}  // namespace

std::string PushdownFailure::Error() const {
  std::string out = "failed to push down " + name + ": " + reason + ".";
  for (const auto& [k, v] : metadata) {
    out += ' ';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

std::string PushdownFailure::MarshalJSON() const {
  nlohmann::ordered_json j;
  j["name"] = name;
  j["reason"] = reason;
  // Texts carry SQL from the client; invalid UTF-8 must not make the writer throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

PushdownFailurePtr newPushdownFailure(std::string name, std::string reason,
                                      std::initializer_list<std::string_view> meta) {
  return Make(std::move(name), std::move(reason), meta.begin(), meta.end());
}

PushdownFailurePtr newPushdownFailure(std::string name, std::string reason,
                                      const std::vector<std::string>& meta) {
  return Make(std::move(name), std::move(reason), meta.begin(), meta.end());
}

PushdownFailurePtr newUntranslatableExprFailure(const SQLExpr& e) {
  // The list holds a view into the temporary from `e.String()`. That temporary lives until the
  // full expression ends, and Make has copied the text into the map by then.
  return newPushdownFailure(e.ExprName(),
                            "expression is not translatable to the aggregation language",
                            {"expr", e.String()});
}

}  // namespace dravo::evaluator
