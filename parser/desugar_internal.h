// The walkers of the desugaring passes, for the driver and the tests of each
// pass; not for use elsewhere. Each walker belongs to one pass on one thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"
#include "internal/versionutil/versionutil.h"
#include "parser/ast.h"
#include "parser/rewrite_budget.h"
#include "parser/walk.h"

namespace dravo::parser::desugar_internal {

// The sixteen passes, numbered from 0 in their order.
inline constexpr int kPassCount = 16;
// The walker of pass `pass`; `budget` is the statement's RewriteBudget, within which
// the IN-list pass keeps its copies.
std::unique_ptr<Walker> NewPass(int pass,
                                const versionutil::MySQLFixedWidthVersionCode& version_code,
                                std::string_view current_db_name, int64_t budget);
// The kinds of node pass `pass` acts on: it changes and refuses nothing but nodes of
// these kinds (and what it builds in their place), so over a tree without them its
// walk puts every node back as it was.
const std::vector<NodeKind>& ActsOn(int pass);

// A bit per NodeKind.
using NodeKindSet = std::bitset<256>;
// The kinds of the nodes a walk of the tree at `root` meets; nullopt when that walk,
// under BudgetedWalk with `limit`, would fail on the depth limit or the budget before
// its end. Never recurses. `counted`, when given, gets the nodes the walk would enter.
std::optional<NodeKindSet> SurveyKinds(const Entry& root, int64_t limit,
                                       int64_t* counted = nullptr);

// The walkers, one per pass (numbers are the passes' places in the order).
std::unique_ptr<Walker> NewEvaluateConditionalComment(
    versionutil::MySQLFixedWidthVersionCode version_code);                       // 1
std::unique_ptr<Walker> NewCreateTableTypeDesugarer();                           // 2
std::unique_ptr<Walker> NewNamer();                                              // 3
std::unique_ptr<Walker> NewDateArithmeticDesugarer();                            // 4
std::unique_ptr<Walker> NewIsNotDesugarer();                                     // 5
std::unique_ptr<Walker> NewUnwrapSingleTuples();                                 // 6
std::unique_ptr<Walker> NewSomeToAnyDesugarer();                                 // 7
std::unique_ptr<Walker> NewBetweenDesugarer();                                   // 8
std::unique_ptr<Walker> NewIfToCaseDesugarer();                                  // 9
std::unique_ptr<Walker> NewInSubqueryDesugarer();                                // 10
std::unique_ptr<Walker> NewInListConverter(int64_t budget = kMaxRewriteNodes);   // 11
std::unique_ptr<Walker> NewSubqueryComparisonConverter();                        // 12
std::unique_ptr<Walker> NewTupleComparisonDesugarer();                           // 13
std::unique_ptr<Walker> NewMakeDualExplicit();                                   // 14
std::unique_ptr<Walker> NewGtDesugarer();                                        // 15
std::unique_ptr<Walker> NewShowOrExplainDesugarer(std::string current_db_name);  // 16

// A walker whose PreVisit and PostVisit return every node unchanged; the passes
// derive from it and override the hook they act in.
class PassThroughWalker : public Walker {
 public:
  Result<Entry> PreVisit(const Entry& node) override { return node; }
  Result<Entry> PostVisit(const Entry& node) override { return node; }
};

}  // namespace dravo::parser::desugar_internal
