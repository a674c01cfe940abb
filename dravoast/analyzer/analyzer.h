// Analyses of pipeline stages and expressions that the optimizer passes ask
// before they move, merge, drop or rewrite anything: which stages change the
// number of documents or drop the fields they did not make, which fields a stage
// defines or reads, which variables an expression reads from outside, which
// operators evaluate lazily, and negations pushed through and/or. Every function
// is pure over trees it never changes; any number of threads may call them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravoast/ast/ast.h"
#include "dravoast/internal/stringutil/stringset.h"

namespace dravo::dravoast::analyzer {

using stringutil::NewStringSet;
using stringutil::StringSet;

// Null stages and stages the system does not model count as changing the
// number of documents.
bool IsCardinalityAlteringStage(const ast::Stage* stage);
// Returns true iff the stage's output holds only fields the stage itself made.
bool IsFieldKiller(const ast::Stage* stage);
bool IsSortStage(const ast::Stage* stage);
// Returns true iff the stage makes its output out of its whole input (a grouping, a
// count, a facet, a union with another collection, a lookup of its own): no match
// that follows it can be moved ahead of it, so a correlated sub-pipeline holding it
// redoes it for every outer document.
bool AggregatesWholeInput(const ast::Stage* stage);

// The fields a stage defines, as dotted paths in stage order (duplicates kept),
// and whether they are known; when not known the list is empty and any field may
// be defined. An $unwind without a path is a programming fault.
std::pair<std::vector<std::string>, bool> DefinedFieldsFullPath(const ast::Stage* stage);
// The same, each reduced to its first path part.
std::pair<std::vector<std::string>, bool> DefinedFields(const ast::Stage* stage);

// The references to fields of the input document that a node reads (for a
// pipeline: fields no earlier stage defined, up to the first stage that drops
// every other field), and whether the list covers everything the node can read
// (never when it holds a $let binding CURRENT). Inclusions of $project count only
// when count_includes is set.
std::pair<std::vector<ast::ExprPtr>, bool> ReferencedFields(const ast::NodePtr& node,
                                                            bool count_includes);
// Their distinct first parts / dotted names, in order of first appearance.
std::pair<std::vector<std::string>, bool> ReferencedFieldRoots(const ast::NodePtr& node);
std::pair<std::vector<std::string>, bool> ReferencedFieldNames(const ast::NodePtr& node);

// The variables a node reads that the node does not bind itself. A $let that
// binds CURRENT counts as reading CURRENT: the paths of its body read the value
// it binds, so the node reads the whole current document as far as any analysis
// of paths can tell.
StringSet FreeVariables(const ast::NodePtr& node);
// Returns true iff the $let binds CURRENT.
bool BindsCurrent(const ast::Let& let);
// Returns true iff the node reads a variable that is neither in `bound` nor bound
// inside the node.
bool HasFreeVars(const ast::NodePtr& node, const StringSet& bound);
// HasFreeVars with the system variables (ROOT, CURRENT, NOW, ...) bound.
bool StageHasFreeVars(const ast::StagePtr& stage);
// The system variables.
const StringSet& GlobalSystemVariables();

// Returns true iff the expression may leave some of its arguments unevaluated:
// $cond, the $and/$or/$nor operators, and functions such as $ifNull and $switch.
bool HasLazyArgumentSemantics(const ast::Expr* expr);
// $map, $filter, $reduce.
bool IsVariableDefiningFunction(std::string_view name);
// $avg, $max, $min, $sum, $last, $push, $first, $addToSet, $stdDevPop,
// $stdDevSamp, $mergeObjects.
bool IsAccumulatorFunction(std::string_view name);

// $not over $and/$or pushed down to the leaves; the very input node when nothing
// changes, unchanged subtrees shared.
ast::ExprPtr DeMorganize(const ast::ExprPtr& expr);

// Returns true iff every dotted part of possible_prefix equals the part of
// total_path at the same place ("a" of "a.b", not of "ab.c").
bool IsDotPrefixOfString(std::string_view possible_prefix, std::string_view total_path);
// "a.b.c" gives "a", "a.b", "a.b.c".
std::vector<std::string> GetDotPrefixesOfString(std::string_view path);
// The text before the first ".".
std::string GetPathRootString(std::string_view path);
// The name of the top-level field a reference chain starts at; false for chains
// rooted at a variable or anything other than a field of the current document.
std::pair<std::string, bool> GetPathRootFromRef(const ast::Expr* expr);

}  // namespace dravo::dravoast::analyzer
