// The desugaring driver and the passes that work on whole statements: the
// version-gated comment, CREATE TABLE column types and the explicit DUAL table.
#include "parser/desugar.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

namespace {

struct PassArgs {
  const versionutil::MySQLFixedWidthVersionCode& version_code;
  std::string_view current_db_name;
  int64_t budget;
};

// Each pass beside the kinds of node it acts on, in the order the passes run.
struct Pass {
  std::vector<NodeKind> acts_on;
  std::unique_ptr<Walker> (*make)(const PassArgs&);
};

const Pass& PassAt(int pass) {
  using K = NodeKind;
  using A = const PassArgs&;
  static const Pass kPasses[kPassCount] = {
      {{K::kConditionallyExecutableComment},
       [](A a) { return NewEvaluateConditionalComment(a.version_code); }},
      {{K::kColumnDefinition}, [](A) { return NewCreateTableTypeDesugarer(); }},
      {{K::kSelect}, [](A) { return NewNamer(); }},
      {{K::kFuncExpr}, [](A) { return NewDateArithmeticDesugarer(); }},
      {{K::kComparisonExpr}, [](A) { return NewIsNotDesugarer(); }},
      {{K::kValTuple}, [](A) { return NewUnwrapSingleTuples(); }},
      {{K::kComparisonExpr}, [](A) { return NewSomeToAnyDesugarer(); }},
      {{K::kRangeCond}, [](A) { return NewBetweenDesugarer(); }},
      {{K::kFuncExpr}, [](A) { return NewIfToCaseDesugarer(); }},
      {{K::kComparisonExpr}, [](A) { return NewInSubqueryDesugarer(); }},
      {{K::kComparisonExpr}, [](A a) { return NewInListConverter(a.budget); }},
      {{K::kComparisonExpr}, [](A) { return NewSubqueryComparisonConverter(); }},
      {{K::kComparisonExpr}, [](A) { return NewTupleComparisonDesugarer(); }},
      {{K::kSelect}, [](A) { return NewMakeDualExplicit(); }},
      {{K::kComparisonExpr}, [](A) { return NewGtDesugarer(); }},
      {{K::kShow, K::kExplain},
       [](A a) { return NewShowOrExplainDesugarer(std::string(a.current_db_name)); }},
  };
  return kPasses[pass];
}

}  // namespace

const std::vector<NodeKind>& ActsOn(int pass) { return PassAt(pass).acts_on; }

std::unique_ptr<Walker> NewPass(int pass,
                                const versionutil::MySQLFixedWidthVersionCode& version_code,
                                std::string_view current_db_name, int64_t budget) {
  return PassAt(pass).make(PassArgs{version_code, current_db_name, budget});
}

std::optional<NodeKindSet> SurveyKinds(const Entry& root, int64_t limit, int64_t* counted) {
  NodeKindSet kinds;
  int64_t count = 0;
  const int base = concurrency_internal::tree_depth;
  // Entries with their walk levels, in the walk's order: the first child on top.
  std::vector<std::pair<Entry, int>> pending{{root, base + 1}};
  std::vector<Entry> children;
  while (!pending.empty()) {
    auto [e, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > kPlainStackTreeDepth) concurrency_internal::RequireStatementStack(depth);
    if (e.empty()) continue;
    if (depth > kMaxTreeDepth || ++count > limit) return std::nullopt;
    kinds.set(static_cast<size_t>(e.kind()));
    children.clear();
    e->AppendChildren(children);
    for (size_t i = children.size(); i-- > 0;)
      pending.emplace_back(std::move(children[i]), depth + 1);
  }
  if (counted != nullptr) *counted = count;
  return kinds;
}

}  // namespace desugar_internal

Result<Statement> DesugarStatement(Statement statement,
                                   const versionutil::MySQLFixedWidthVersionCode& version_code,
                                   std::string_view current_db_name) {
  Entry tree(statement);
  // A pass runs only over a tree that holds a node of a kind it acts on; the others
  // would walk the whole tree to change nothing. What the tree holds is surveyed again
  // after a pass that ran. A survey that meets the depth limit or the budget skips
  // nothing: the pass's own walk then fails as it always did.
  int64_t counted = 0;
  std::optional<desugar_internal::NodeKindSet> kinds =
      desugar_internal::SurveyKinds(tree, kMaxRewriteNodes, &counted);
  // The budget follows the statement as given, so the passes' expansions stay in
  // proportion to it. A tree whose walk enters so few nodes has no more distinct ones
  // than the fixed budget allows for, so its budget is that one without counting them.
  int64_t budget = kMaxRewriteNodes;
  if (!kinds.has_value() || counted > kMaxRewriteNodes / kRewriteGrowth) {
    budget = RewriteBudget(tree);
    if (!kinds.has_value() && budget > kMaxRewriteNodes) {
      kinds = desugar_internal::SurveyKinds(tree, budget);
    }
  }
  bool surveyed = true;
  for (int i = 0; i < desugar_internal::kPassCount; ++i) {
    if (!surveyed) {
      kinds = desugar_internal::SurveyKinds(tree, budget);
      surveyed = true;
    }
    if (kinds.has_value()) {
      const auto& acts_on = desugar_internal::ActsOn(i);
      if (std::none_of(acts_on.begin(), acts_on.end(),
                       [&](NodeKind k) { return kinds->test(static_cast<size_t>(k)); })) {
        continue;
      }
    }
    std::unique_ptr<Walker> pass =
        desugar_internal::NewPass(i, version_code, current_db_name, budget);
    // Each pass meets shared subtrees once per place, so each walk is bounded.
    DRAVO_ASSIGN_OR_RETURN(tree, BudgetedWalk(*pass, tree, budget));
    surveyed = false;
  }
  if (!tree.empty() && !tree.InFamily(Family::kStatement)) {
    throw InternalFault("desugaring produced a " + std::string(NodeKindName(tree.kind())) +
                        ", not a statement");
  }
  return Statement::Checked(tree.node());
}

}  // namespace dravo::parser
