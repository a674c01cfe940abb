// PushdownFailure: why an expression or a plan stage stays in memory instead of
// running in the database. Translation returns it, the pushdown driver collects it
// per plan stage, and EXPLAIN shows it. It sits with the expressions because their
// translation slots return it, and the expressions sit below pushdown.
//
// A failure is immutable once made; any number of threads may read one.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::evaluator {

class SQLExpr;

class PushdownFailure {
 public:
  PushdownFailure(std::string name, std::string reason, std::map<std::string, std::string> metadata)
      : name(std::move(name)), reason(std::move(reason)), metadata(std::move(metadata)) {}

  // "failed to push down <name>: <reason>." followed by " <key>=<value>" for each
  // metadata pair, in key order.
  std::string Error() const;
  // {"name": ..., "reason": ...} and a line end; the metadata is left out and "<",
  // ">" and "&" are not escaped.
  std::string MarshalJSON() const;
  // Marks the failure records; does nothing.
  void IPushdownFailure() const {}

  // A plan-stage kind ("FilterStage") or the ExprName of an expression.
  const std::string name;
  const std::string reason;
  const std::map<std::string, std::string> metadata;
};

using PushdownFailurePtr = std::shared_ptr<const PushdownFailure>;

// A failure with metadata given as key, value, key, value ...; a later pair with the
// same key replaces an earlier one. An odd count of strings is a programming fault
// ("must provide an even number of meta strings (key-value pairs)").
PushdownFailurePtr newPushdownFailure(std::string name, std::string reason,
                                      std::initializer_list<std::string_view> meta = {});
PushdownFailurePtr newPushdownFailure(std::string name, std::string reason,
                                      const std::vector<std::string>& meta);
// The failure of an expression with no translation: its ExprName, "expression is not
// translatable to the aggregation language", and its text under "expr".
PushdownFailurePtr newUntranslatableExprFailure(const SQLExpr& e);

}  // namespace dravo::evaluator
