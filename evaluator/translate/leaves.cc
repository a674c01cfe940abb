// Columns, literals, variables and CASE; the raw filter's match form.

#include "evaluator/expr/leaves.h"

#include <fmt/format.h>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/special.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"
#include "internal/numutil/utf8.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

std::string QualifiedName(const SQLColumnExpr& c) {
  std::string out;
  if (!c.databaseName.empty()) out += c.databaseName + ".";
  if (!c.tableName.empty()) out += c.tableName + ".";
  out += c.columnName;
  return out;
}

Translation ColumnLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& c = e.as<SQLColumnExpr>();
  if (c.correlated && !t.canPushdownCorrelated()) {
    return {nullptr,
            newPushdownFailure("SQLColumnExpr", "cannot push down correlated subquery column")};
  }
  // A correlated column reaches a sub-pipeline only through the lookup's "let": the
  // sub-source's own registry may map a column of the same name (a DUAL source over
  // the outer query's collection does), and that field belongs to the sub-source's
  // documents, not to the outer row.
  if (c.correlated) {
    return {t.pushdownVisitor->addCorrelatedColumnName(c.databaseName, c.tableName, c.columnName),
            nullptr};
  }
  std::pair<ast::Ptr<ast::Ref>, bool> found{nullptr, false};
  if (t.LookupFieldRef) found = t.LookupFieldRef(c.databaseName, c.tableName, c.columnName);
  if (found.second && found.first != nullptr) {
    const ast::ExprPtr ref = found.first;
    if (ref->Is<ast::FieldRef>() && astutil::AllParentsAreFieldRefs(ref)) {
      return {getProjectedFieldName(astutil::RefString(ref), c.columnType.EvalType), nullptr};
    }
    return {ref, nullptr};
  }
  return {nullptr, newPushdownFailure("SQLColumnExpr", "failed to find field name",
                                      {"expr", QualifiedName(c)})};
}

Result<MatchTranslation> ColumnMatch(const ExprPtr& e, PushdownTranslator& t) {
  const auto& c = e->as<SQLColumnExpr>();
  if (c.correlated) return MatchTranslation{nullptr, e};
  auto [ref, found] = t.getFieldRef(c);
  if (!found || ref == nullptr) return MatchTranslation{nullptr, e};
  const ast::ExprPtr f = ref;
  auto ne = [&](const ast::ExprPtr& v) { return ast::NewBinary("$ne", f, v); };
  switch (c.columnType.EvalType) {
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalUint32:
    case types::EvalUint64:
      return MatchTranslation{
          astutil::WrapInOp("$and", {ne(astutil::ZeroInt32Literal()), ne(astutil::NullLiteral())}),
          nullptr};
    case types::EvalBoolean:
      return MatchTranslation{
          astutil::WrapInOp("$and", {ne(astutil::FalseLiteral()), ne(astutil::NullLiteral()),
                                     ne(astutil::ZeroInt32Literal())}),
          nullptr};
    default:
      return MatchTranslation{ne(astutil::NullLiteral()), nullptr};
  }
}

Translation ValueLanguage(const SQLExpr& e, PushdownTranslator& t) {
  // A FLOAT comes back from the database as a plain double, written with all its
  // digits; memory keeps its type.
  if (e.as<SQLValueExpr>().Value.IsSingle()) {
    return {nullptr, newPushdownFailure(e.ExprName(), "cannot push down a single-precision float")};
  }
  // The database's datetimes hold milliseconds: a finer fraction would be cut.
  const values::SQLValue& value = e.as<SQLValueExpr>().Value;
  if (value.Type() == values::ValueType::kTimestamp && value.TimeVal().Nanos() % 1'000'000 != 0) {
    return {nullptr, newPushdownFailure(e.ExprName(), "a datetime finer than milliseconds")};
  }
  // The database holds only UTF-8 texts: bytes that are none (CHAR(-1)) stay in memory,
  // where the text keeps them.
  if (value.Type() == values::ValueType::kVarchar && !numutil::ValidUTF8(value.TextVal())) {
    return {nullptr, newPushdownFailure(e.ExprName(), "a text that is not UTF-8")};
  }
  ValueTranslation v = t.getValue(e);
  return {std::move(v.value), std::move(v.failure)};
}

Translation VariableLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& v = e.as<SQLVariableExpr>();
  if (!v.Value.has_value() || v.Value->IsNull()) return {astutil::NullValue(), nullptr};
  ValueTranslation c = t.getValue(SQLValueExpr(*v.Value));
  return {std::move(c.value), std::move(c.failure)};
}

// A result of a CASE as the CASE gives it in memory (AsResultOperand): a text CASE
// gives a text whatever its branch gives, so the database orders, groups and compares
// texts, not values of mixed types; a truth value in a CASE of numbers is the number
// 1 or 0, as the database would order and compare true and false after every number.
Translation CaseResultLanguage(const SQLCaseExpr& c, size_t child, PushdownTranslator& t) {
  return t.ToAggregationLanguage(*AsResultOperand(c.EvalType(), c.ChildExpr(child)));
}

Translation CaseLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& c = e.as<SQLCaseExpr>();
  Translation result = CaseResultLanguage(c, c.ChildCount() - 1, t);
  if (result.failure != nullptr) return result;
  std::vector<std::pair<ast::ExprPtr, ast::ExprPtr>> branches;
  branches.reserve(c.BranchCount());
  for (size_t b = 0; b < c.BranchCount(); ++b) {
    Translation m = t.ToAggregationLanguage(c.matcher(b));
    if (m.failure != nullptr) return m;
    Translation then = CaseResultLanguage(c, 2 * b + 1, t);
    if (then.failure != nullptr) return then;
    branches.emplace_back(std::move(m.expr), std::move(then.expr));
  }
  ast::ExprPtr out = std::move(result.expr);
  for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
    out = astutil::WrapInCond(it->second, out, {it->first});
  }
  return {out, nullptr};
}

// The bound operand is computed once per document, as memory computes it once per row,
// and the pipeline stays linear in the statement however deep the nesting.
Translation LetLanguage(const SQLExpr& e, PushdownTranslator& t) {
  const auto& let = e.as<SQLLetExpr>();
  Translation bound = t.ToAggregationLanguage(let.bound());
  if (bound.failure != nullptr) return bound;
  Translation body = t.ToAggregationLanguage(let.body());
  if (body.failure != nullptr) return body;
  return {ast::NewLet({ast::NewLetVariable(LetVariableName(let.id), std::move(bound.expr))},
                      std::move(body.expr)),
          nullptr};
}

Translation LetRefLanguage(const SQLExpr& e, PushdownTranslator&) {
  return {ast::NewVariableRef(LetVariableName(e.as<SQLLetRefExpr>().id)), nullptr};
}

}  // namespace

Result<MatchTranslation> DravoFilterMatch(const ExprPtr& e, PushdownTranslator& t);

void InstallLeafTranslations() {
  using translate_internal::SetNodeTranslation;
  SetNodeTranslation(ExprKind::kColumn, NodeTranslation{ColumnLanguage, nullptr, ColumnMatch});
  SetNodeTranslation(ExprKind::kValue, NodeTranslation{ValueLanguage, nullptr, nullptr});
  SetNodeTranslation(ExprKind::kVariable, NodeTranslation{VariableLanguage, nullptr, nullptr});
  SetNodeTranslation(ExprKind::kCase, NodeTranslation{CaseLanguage, nullptr, nullptr});
  SetNodeTranslation(ExprKind::kLet, NodeTranslation{LetLanguage, nullptr, nullptr});
  SetNodeTranslation(ExprKind::kLetRef, NodeTranslation{LetRefLanguage, nullptr, nullptr});
  SetNodeTranslation(ExprKind::kDravoFilter, NodeTranslation{nullptr, nullptr, DravoFilterMatch});
}

}  // namespace dravo::evaluator
