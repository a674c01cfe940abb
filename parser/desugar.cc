// The desugaring driver and the passes that work on whole statements: the
// version-gated comment, CREATE TABLE column types and the explicit DUAL table.
#include "parser/desugar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "parser/ast_print.h"
#include "parser/desugar_internal.h"
#include "parser/parse.h"
#include "parser/rewrite_budget.h"

namespace dravo::parser {

namespace desugar_internal {

namespace {

// Pass 1: a statement text that began with "/*!" becomes the statement inside it
// when its version is not above the server's, otherwise an ignored statement.
class EvaluateConditionalComment final : public PassThroughWalker {
 public:
  explicit EvaluateConditionalComment(versionutil::MySQLFixedWidthVersionCode code)
      : version_code_(std::move(code)) {}

  Result<Entry> PreVisit(const Entry& node) override {
    auto comment = node.As<ConditionallyExecutableComment>();
    if (comment == nullptr) return node;
    // Both codes are five digits, so the text order is the numeric order.
    if (comment->VersionCode <= version_code_) {
      DRAVO_ASSIGN_OR_RETURN(Statement inner, Parse(comment->SQL));
      return Entry(inner);
    }
    TrackedBuffer buf = NewTrackedBuffer();
    buf.Fprintf("/*!%s%s*/", comment->VersionCode, comment->SQL);
    return Entry(std::make_shared<IgnoredStatement>(
        IgnorableStatement(std::make_shared<UnexecutableComment>(buf.String()))));
  }

 private:
  versionutil::MySQLFixedWidthVersionCode version_code_;
};

// Pass 2: CREATE TABLE column type names become the system's own type names.
class CreateTableTypeDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto def = node.As<ColumnDefinition>();
    if (def == nullptr) return node;
    std::string& base = def->Type.BaseType;
    if (base == "bit" || base == "bool") {
      const option::Int& width = def->Type.Width;
      if (width.IsSome() && width.Unwrap() != 1) {
        return NewError("bit(n) for n > 1 is not allowed at this time, found n = " +
                        std::to_string(width.Unwrap()));
      }
      base = "boolean";
    } else if (base == "char" || base == "text" || base == "tinytext" || base == "mediumtext" ||
               base == "longtext") {
      base = "varchar";
    } else if (base == "bigint" || base == "integer" || base == "tinyint" || base == "smallint") {
      base = "int";
    } else if (base == "double") {
      base = "float";
    } else if (base == "datetime") {
      base = "timestamp";
    }
    return node;
  }
};

// Pass 14: a SELECT without FROM selects FROM DUAL.
class MakeDualExplicit final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto select = node.As<Select>();
    if (select == nullptr || select->From != nullptr) return node;
    select->From = std::make_shared<TableExprs>(
        std::initializer_list<TableExpr>{std::make_shared<AliasedTableExpr>(
            std::make_shared<TableName>(option::String(), "DUAL"), option::String(), nullptr)});
    return node;
  }
};

}  // namespace

std::unique_ptr<Walker> NewEvaluateConditionalComment(
    versionutil::MySQLFixedWidthVersionCode version_code) {
  return std::make_unique<EvaluateConditionalComment>(std::move(version_code));
}
std::unique_ptr<Walker> NewCreateTableTypeDesugarer() {
  return std::make_unique<CreateTableTypeDesugarer>();
}
std::unique_ptr<Walker> NewMakeDualExplicit() { return std::make_unique<MakeDualExplicit>(); }

std::vector<std::unique_ptr<Walker>> DesugarPasses(
    const versionutil::MySQLFixedWidthVersionCode& version_code, std::string_view current_db_name,
    int64_t budget) {
  std::vector<std::unique_ptr<Walker>> passes;
  passes.push_back(NewEvaluateConditionalComment(version_code));
  passes.push_back(NewCreateTableTypeDesugarer());
  passes.push_back(NewNamer());
  passes.push_back(NewDateArithmeticDesugarer());
  passes.push_back(NewIsNotDesugarer());
  passes.push_back(NewUnwrapSingleTuples());
  passes.push_back(NewSomeToAnyDesugarer());
  passes.push_back(NewBetweenDesugarer());
  passes.push_back(NewIfToCaseDesugarer());
  passes.push_back(NewInSubqueryDesugarer());
  passes.push_back(NewInListConverter(budget));
  passes.push_back(NewSubqueryComparisonConverter());
  passes.push_back(NewTupleComparisonDesugarer());
  passes.push_back(NewMakeDualExplicit());
  passes.push_back(NewGtDesugarer());
  passes.push_back(NewShowOrExplainDesugarer(std::string(current_db_name)));
  return passes;
}

}  // namespace desugar_internal

Result<Statement> DesugarStatement(Statement statement,
                                   const versionutil::MySQLFixedWidthVersionCode& version_code,
                                   std::string_view current_db_name) {
  Entry tree(statement);
  // The budget follows the statement as given, so the passes' expansions stay
  // in proportion to it.
  const int64_t budget = RewriteBudget(tree);
  for (const auto& pass : desugar_internal::DesugarPasses(version_code, current_db_name, budget)) {
    // Each pass meets shared subtrees once per place, so each walk is bounded.
    DRAVO_ASSIGN_OR_RETURN(tree, BudgetedWalk(*pass, tree, budget));
  }
  if (!tree.empty() && !tree.InFamily(Family::kStatement)) {
    throw InternalFault("desugaring produced a " + std::string(NodeKindName(tree.kind())) +
                        ", not a statement");
  }
  return Statement::Checked(tree.node());
}

}  // namespace dravo::parser
