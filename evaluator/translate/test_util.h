// Helpers of the translation tests: a translator over a table whose columns are
// fields of the same name, and the canonical text of pipeline expressions.
#pragma once

#include <string>

#include "dravoast/astprint/astprint.h"
#include "evaluator/translate/translator.h"
#include "internal/astutil/astutil.h"
#include "log/log.h"

namespace dravo::evaluator::testing {

// Server 4.2.0, every column c of table t in database d is the field c.
inline PushdownConfig TestConfig(procutil::Version version = {4, 2, 0}) {
  PushdownConfig cfg;
  cfg.lg = log::GlobalLogger();
  cfg.dravoDBVersion = std::move(version);
  return cfg;
}

inline PushdownTranslator TestTranslator(const PushdownConfig& cfg) {
  InstallExpressionTranslation();
  PushdownTranslator t;
  t.Cfg = &cfg;
  t.LookupFieldRef = [](std::string_view db, std::string_view table,
                        std::string_view column) -> std::pair<ast::Ptr<ast::Ref>, bool> {
    if (db != "d" || table != "t" || column == "unmapped") return {nullptr, false};
    return {astutil::FieldRefFromFieldName(column), true};
  };
  return t;
}

inline std::string Text(const ast::ExprPtr& e) {
  return e == nullptr ? "<none>" : dravoast::astprint::String(e);
}

}  // namespace dravo::evaluator::testing
