// The remaining predicate of a pushed-down left join: the conjuncts besides the one
// the lookup (or the self-join merge) matched on decide which of the foreign
// documents in the joined array stay, before the array is unwound with its empty
// case preserved, so that a left row without a passing match still comes out once.

#include <fmt/format.h>

#include "dravoast/optimizer/optimizer.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/optimizer/self_join.h"
#include "evaluator/pushdown/visitor/join.h"
#include "internal/astutil/astutil.h"
#include "internal/textfmt/quote.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

constexpr const char* kExcludeMarker = dravoast::optimizer::kExcludedRowMarker;
// The merge's element position, and the index field's value at it.
constexpr const char* kPositionVar = "leftjoin_position";
constexpr const char* kIndexVar = "leftjoin_index";

// A column of the predicate inside the array's filter: a foreign column reads the
// element being tested ($$this), a local column its own field. In a merge the index
// field reads the element's index (`usedIndex` is then set).
std::pair<ast::Ptr<ast::Ref>, bool> getFixedLookupFieldRef(
    const pushdownVisitor& v, const mappingRegistry& combined, std::string_view db,
    std::string_view tbl, std::string_view col, const std::string& asField,
    const std::string& foreignIndex, bool preserveIndex, bool* usedIndex) {
  joinColumnLookup l = lookupSQLColumnForJoin(std::string(db), std::string(tbl), std::string(col),
                                              {&combined}, v.leftJoinOriginalNames);
  if (!l.found) return {nullptr, false};
  // A merge's condition reads its array's elements under their names before the merge
  // moved them; a lookup's reads the document as the stages before it left it, where a
  // column an earlier left merge moved reads NULL for a row that merge paired with no
  // element (t21._id of a product without tags), not the root's field it came from.
  const std::string& name = preserveIndex ? l.name : l.fieldName;
  if (!foreignIndex.empty() && name == foreignIndex && preserveIndex) {
    *usedIndex = true;
    return {ast::PtrAs<ast::Ref>(ast::NewVariableRef(kIndexVar)), true};
  }
  if (!foreignIndex.empty() && name == foreignIndex) {
    v.logger->Debugf(log::kDev,
                     "{}: cannot use foreign unwind index: {} in left join criteria because use "
                     "occurs before foreign unwind moving on...",
                     preserveIndex ? "self-join optimization" : "$lookup translation",
                     textfmt::Quote(foreignIndex));
    return {nullptr, false};
  }
  const std::string prefix = asField + ".";
  if (name.rfind(prefix, 0) == 0) {
    return {ast::PtrAs<ast::Ref>(astutil::FieldRefFromFieldNameWithParent(
                name.substr(prefix.size()), astutil::ThisVarRef())),
            true};
  }
  if (name != asField) return {ast::PtrAs<ast::Ref>(astutil::FieldRefFromFieldName(name)), true};
  return {ast::PtrAs<ast::Ref>(astutil::ThisVarRef()), true};
}

// True when a subquery sits anywhere in the expression.
bool HoldsSubquery(const SQLExpr& e) {
  return !EveryExprNode(e, [](const SQLExpr& x) { return !IsSubqueryKind(x.kind()); });
}

}  // namespace

remainingPredicateStages buildRemainingPredicateForLeftJoin(
    pushdownVisitor& v, const mappingRegistry& combinedMappingRegistry,
    const ExprPtr& remainingPredicate, const std::string& asField, const std::string& foreignIndex,
    bool preserveIndex, const ast::ExprPtr& dropped) {
  // Subquery lookups would have to run per element, so such a predicate stays in
  // memory, and is not translated in vain.
  if (HoldsSubquery(*remainingPredicate)) {
    return {nullptr, nullptr, newUntranslatableExprFailure(*remainingPredicate)};
  }
  PushdownTranslator t = v.newInternalPushdownTranslator(combinedMappingRegistry);
  const pushdownVisitor* pv = &v;
  const mappingRegistry* reg = &combinedMappingRegistry;
  bool used_index = false;
  bool* used = &used_index;
  t.LookupFieldRef = [pv, reg, asField, foreignIndex, preserveIndex, used](
                         std::string_view db, std::string_view tbl, std::string_view col) {
    return getFixedLookupFieldRef(*pv, *reg, db, tbl, col, asField, foreignIndex, preserveIndex,
                                  used);
  };
  Translation c = t.TranslateExpr(*remainingPredicate);
  if (c.failure != nullptr) {
    v.logger->Warnf(log::kDev, "cannot translate remaining left join predicate {}",
                    remainingPredicate->String());
    return {nullptr, nullptr, c.failure};
  }
  const ast::ExprPtr as_ref = astutil::FieldRefFromFieldName(asField);
  remainingPredicateStages out;
  ast::ExprPtr item;
  if (!preserveIndex) {
    item = ast::NewFilter(as_ref, "this", c.expr);
  } else {
    // A merged document that is no array counts as a one-element array; a table that
    // keeps the documents whose array is missing or null makes a row of those too.
    const ast::ExprPtr is_array = ast::NewFunction("$isArray", as_ref);
    const ast::ExprPtr input = astutil::WrapInCond(
        as_ref,
        dropped != nullptr
            ? ast::NewArray({as_ref})
            : astutil::WrapInNullCheckedCond(ast::NewArray({}), ast::NewArray({as_ref}), {as_ref}),
        {is_array});
    const ast::ExprPtr marker =
        ast::NewDocument({ast::NewDocumentElement(kExcludeMarker, astutil::TrueLiteral())});
    const ast::ExprPtr tested = astutil::WrapInCond(astutil::ThisVarRef(), marker, {c.expr});
    ast::ExprPtr mapped = ast::NewMap(input, "this", tested);
    if (used_index) {
      // The positions are mapped instead, each binding its element and its index (a
      // long, as the unwind writes it; none for a field that is no array).
      const ast::ExprPtr at = ast::NewVariableRef(kPositionVar);
      mapped = ast::NewMap(
          astutil::WrapInOp("$range",
                            {astutil::ZeroInt32Literal(), ast::NewFunction("$size", input)}),
          kPositionVar,
          ast::NewLet({ast::NewLetVariable("this", ast::NewArrayIndexRef(at, input)),
                       ast::NewLetVariable(
                           kIndexVar, astutil::WrapInCond(astutil::WrapInOp("$toLong", {at}),
                                                          astutil::NullLiteral(), {is_array}))},
                      tested));
    }
    const ast::ExprPtr mapped_ref = ast::NewVariableRef("mapped");
    const ast::ExprPtr kept = ast::NewFilter(
        mapped_ref, "this",
        ast::NewBinary(
            "$ne", astutil::FieldRefFromFieldNameWithParent(kExcludeMarker, astutil::ThisVarRef()),
            astutil::TrueLiteral()));
    const ast::ExprPtr any =
        ast::NewBinary("$gt", ast::NewFunction("$size", kept), astutil::ZeroInt32Literal());
    // Such a row that passes keeps the field as it was, so that it unwinds to one row
    // without an index, as the table has it.
    const ast::ExprPtr passed =
        dropped != nullptr ? astutil::WrapInCond(mapped_ref, as_ref, {is_array}) : mapped_ref;
    item = ast::NewLet({ast::NewLetVariable("mapped", mapped)},
                       astutil::WrapInCond(passed, ast::NewArray({}), {any}));
    // The documents the table's own filter drops keep no element: tested on the field
    // as it came, since the marks would hide what the filter looks for.
    if (dropped != nullptr) item = astutil::WrapInCond(ast::NewArray({}), item, {dropped});
    out.match = ast::NewMatchStage(ast::NewDocument({ast::NewDocumentElement(
        asField + "." + kExcludeMarker,
        ast::NewDocument({ast::NewDocumentElement("$ne", astutil::TrueLiteral())}))}));
  }
  out.projection =
      v.buildAddFieldsOrProject({ast::NewAddFieldsItem(asField, item)}, {asField}, {reg});
  return out;
}

}  // namespace dravo::evaluator
