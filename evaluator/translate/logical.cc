// AND, OR, XOR and NOT, and the negation of match filters.

#include "evaluator/expr/logical.h"

#include <fmt/format.h>

#include "evaluator/expr/comparison.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/translate/translate_nodes.h"
#include "internal/astutil/astutil.h"

namespace dravo::evaluator {

namespace {

using translate_internal::NodeTranslation;

// Looks at the translated expression, not the SQL node, so it also finds a NULL that only appears
// through translation.
bool IsNullConstant(const ast::ExprPtr& e) {
  const auto* c = e->As<ast::Constant>();
  return c != nullptr && c->Value.Type == bsontype::Type::Null;
}

// Numbers variables by operand position, so names are unique within one $let and have gaps where
// constants were skipped: with a constant in the middle of three, expr0 and expr2 remain.
std::string VarName(size_t i) { return fmt::format("expr{}", i); }

// Gives the three-valued AND: FALSE if an operand is false, else NULL if one is NULL, else TRUE.
// Constants are settled here, and the other operands are bound to variables because each is tested
// several times.
Translation AndLanguage(const SQLExpr& e, PushdownTranslator& t) {
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  std::vector<ast::Ptr<ast::LetVariable>> vars;
  std::vector<ast::ExprPtr> null_tests, false_tests;
  bool saw_null = false;
  for (size_t i = 0; i < args.args.size(); ++i) {
    const ast::ExprPtr& x = args.args[i];
    if (x->Is<ast::Constant>()) {
      // A false constant decides (it is only ever there with constant folding off); a
      // true one never does.
      const values::SQLValue* lit = LiteralValue(e.Child(i));
      if (!IsNullConstant(x) && lit != nullptr && !lit->IsNull() && !values::Bool(*lit)) {
        return {astutil::FalseLiteral(), nullptr};
      }
      // A NULL constant doesn't decide yet, since a later operand may still be false; it only
      // rules out TRUE.
      saw_null = saw_null || IsNullConstant(x);
      continue;
    }
    vars.push_back(ast::NewLetVariable(VarName(i), x));
    const ast::ExprPtr v = ast::NewVariableRef(VarName(i));
    null_tests.push_back(astutil::WrapInNullCheck(v));
    // False can arrive as the number 0 or as the boolean false, which the database doesn't hold
    // equal, so both are tested.
    false_tests.push_back(ast::NewBinary("$eq", v, astutil::ZeroInt32Literal()));
    false_tests.push_back(ast::NewBinary("$eq", v, astutil::FalseLiteral()));
  }
  ast::ExprPtr body;
  if (saw_null) {
    // With a NULL constant present only FALSE or NULL can result: NULL AND a is FALSE for a = 0
    // and NULL for a = 1 or a NULL a.
    body = astutil::WrapInCond(astutil::FalseLiteral(), astutil::NullLiteral(), false_tests);
  } else {
    // The false tests must be the outer condition, because 0 AND NULL is FALSE, not NULL.
    body = astutil::WrapInCond(
        astutil::FalseLiteral(),
        astutil::WrapInCond(astutil::NullLiteral(), astutil::TrueLiteral(), null_tests),
        false_tests);
  }
  return {ast::NewLet(std::move(vars), std::move(body)), nullptr};
}

// As a condition, a conjunction holds where each conjunct holds as a condition (NULL
// and FALSE both drop the row), so each is tested by its own condition form. The
// three-valued form would hide a join's equality inside one expression over let
// variables, which the database can only evaluate for every document of the foreign
// collection; a plain equality among the conjuncts can be met through an index.
Translation AndPredicate(const SQLExpr& e, PushdownTranslator& t) {
  std::vector<ast::ExprPtr> tests;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    Translation x = t.ToAggregationPredicate(e.Child(i));
    if (x.failure != nullptr) return x;
    if (x.expr->Is<ast::Constant>()) {
      const values::SQLValue* lit = LiteralValue(e.Child(i));
      // A NULL or false conjunct drops every row, so the whole condition becomes FALSE and the
      // remaining conjuncts needn't be translated.
      if (IsNullConstant(x.expr) || (lit != nullptr && !values::Bool(*lit))) {
        return {astutil::FalseLiteral(), nullptr};
      }
      // A true literal adds nothing. A constant whose SQL operand isn't a literal has no value to
      // read here and is kept as a test.
      if (lit != nullptr) continue;
    }
    tests.push_back(std::move(x.expr));
  }
  if (tests.empty()) return {astutil::TrueLiteral(), nullptr};
  // A single test is returned bare, so 1 AND a = b stays the plain equality a = b.
  if (tests.size() == 1) return {std::move(tests.front()), nullptr};
  return {astutil::WrapInOp("$and", std::move(tests)), nullptr};
}

// Splits the conjunction: conjuncts the match language can express go into the filter, the others
// into the remainder for memory. For a = 1 AND g, with g not expressible, the filter is a = 1 and
// the remainder g. This works because a row must pass every conjunct, and one conjunct may give to
// both sides.
Result<MatchTranslation> AndMatch(const ExprPtr& e, PushdownTranslator& t) {
  std::vector<ast::ExprPtr> filters;
  std::vector<ExprPtr> rest;
  for (size_t i = 0; i < e->ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(MatchTranslation m, t.ToMatchLanguage(e->ChildExpr(i)));
    if (m.filter != nullptr) filters.push_back(std::move(m.filter));
    if (m.remainder != nullptr) rest.push_back(std::move(m.remainder));
  }
  // With nothing to filter on, the original node is handed back instead of being rebuilt from its
  // parts.
  if (filters.empty()) return MatchTranslation{nullptr, e};
  MatchTranslation out;
  out.filter = filters.size() == 1 ? filters[0] : astutil::WrapInOp("$and", std::move(filters));
  if (rest.size() == 1) {
    out.remainder = rest[0];
  } else if (rest.size() > 1) {
    out.remainder = NewSQLAndExpr(rest);
  }
  return out;
}

// Gives the three-valued OR by folding the operands from FALSE: TRUE if one is true, else NULL if
// one is NULL, else FALSE. A true constant decides at once; other constants go into the fold like
// any operand.
Translation OrLanguage(const SQLExpr& e, PushdownTranslator& t) {
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  std::vector<ast::Ptr<ast::LetVariable>> vars;
  std::vector<ast::ExprPtr> inputs;
  for (size_t i = 0; i < args.args.size(); ++i) {
    const ast::ExprPtr& x = args.args[i];
    const values::SQLValue* lit = LiteralValue(e.Child(i));
    if (x->Is<ast::Constant>() && lit != nullptr && values::Bool(*lit)) {
      return {astutil::TrueLiteral(), nullptr};
    }
    vars.push_back(ast::NewLetVariable(VarName(i), x));
    inputs.push_back(ast::NewVariableRef(VarName(i)));
  }
  const ast::ExprPtr& th = astutil::ThisVarRef();
  const ast::ExprPtr& va = astutil::ValueVarRef();
  // The order of the cases matters: truth is tested first so that it wins over an earlier NULL.
  // For NULL, 0, 1 the running value goes from FALSE to NULL, stays NULL, then becomes TRUE.
  ast::ExprPtr in = astutil::WrapInSwitch(
      astutil::FalseLiteral(),
      {astutil::WrapInCase(ast::NewBinary("$or", th, va), astutil::TrueLiteral()),
       astutil::WrapInEqCase(th, astutil::NullLiteral(), astutil::NullLiteral()),
       astutil::WrapInEqCase(va, astutil::NullLiteral(), astutil::NullLiteral())});
  ast::ExprPtr body =
      astutil::WrapInReduce(ast::NewArray(std::move(inputs)), astutil::FalseLiteral(), in);
  return {ast::NewLet(std::move(vars), std::move(body)), nullptr};
}

Result<MatchTranslation> OrMatch(const ExprPtr& e, PushdownTranslator& t) {
  std::vector<ast::ExprPtr> filters;
  for (size_t i = 0; i < e->ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(MatchTranslation m, t.ToMatchLanguage(e->ChildExpr(i)));
    // All or nothing, unlike AND: for a = 1 OR g, with g left to memory, filtering on a = 1 would
    // lose the rows where only g holds.
    if (m.remainder != nullptr || m.filter == nullptr) return MatchTranslation{nullptr, e};
    filters.push_back(std::move(m.filter));
  }
  return MatchTranslation{astutil::WrapInOp("$or", std::move(filters)), nullptr};
}

Translation XorLanguage(const SQLExpr& e, PushdownTranslator& t) {
  if (!t.versionAtLeast(3, 4, 0)) {
    return {nullptr, newPushdownFailure("SQLXorExpr", "cannot push down to DravoDB < 3.4")};
  }
  ArgsTranslation args = t.translateArgs(e);
  if (args.failure != nullptr) return {nullptr, args.failure};
  std::vector<ast::Ptr<ast::LetVariable>> vars;
  std::vector<ast::ExprPtr> inputs, null_tests;
  for (size_t i = 0; i < args.args.size(); ++i) {
    const ast::ExprPtr& x = args.args[i];
    // One NULL operand makes the XOR NULL whatever the others are.
    if (IsNullConstant(x)) return {astutil::NullLiteral(), nullptr};
    if (x->Is<ast::Constant>()) continue;
    vars.push_back(ast::NewLetVariable(VarName(i), x));
    const ast::ExprPtr v = ast::NewVariableRef(VarName(i));
    inputs.push_back(v);
    null_tests.push_back(astutil::WrapInNullCheck(v));
  }
  const ast::ExprPtr& th = astutil::ThisVarRef();
  const ast::ExprPtr& va = astutil::ValueVarRef();
  // True when exactly one of the running value and the next operand is true; three true operands
  // fold from false to true, false, true.
  ast::ExprPtr in = ast::NewBinary("$and", ast::NewBinary("$or", th, va),
                                   ast::NewFunction("$not", astutil::WrapInOp("$and", {th, va})));
  ast::ExprPtr reduction =
      astutil::WrapInReduce(ast::NewArray(std::move(inputs)), astutil::BooleanValue(false), in);
  // NULL is tested outside the fold, because $and and $or inside it would count a NULL as false
  // and lose it.
  return {ast::NewLet(std::move(vars), astutil::WrapInCond(astutil::NullLiteral(),
                                                           std::move(reduction), null_tests)),
          nullptr};
}

// Matches the documents the filter doesn't match, those where the field is missing or NULL
// included.
ast::ExprPtr Nor(ast::ExprPtr node) { return astutil::WrapInOp("$nor", {std::move(node)}); }

// The operand is bound once because it is used twice, in the null test and in the $not. Without
// the null test NOT NULL would come out as true.
Translation NotLanguage(const SQLExpr& e, PushdownTranslator& t) {
  Translation x = t.ToAggregationLanguage(e.Child(0));
  if (x.failure != nullptr) return x;
  const ast::ExprPtr arg = ast::NewVariableRef("arg");
  return {astutil::WrapInLet("arg", x.expr,
                             astutil::WrapInNullCheckedCond(astutil::NullLiteral(),
                                                            ast::NewFunction("$not", arg), {arg})),
          nullptr};
}

// Gives at most a pre-filter: wherever a filter is returned, the NOT itself stays as the remainder
// and memory tests it again. The filter may therefore pass too many rows but must not drop one for
// which the NOT holds.
Result<MatchTranslation> NotMatch(const ExprPtr& e, PushdownTranslator& t) {
  DRAVO_ASSIGN_OR_RETURN(MatchTranslation m, t.ToMatchLanguage(e->ChildExpr(0)));
  // A partial filter stands for only part of the operand: its negation would drop
  // documents for which the NOT holds, so such an operand gives no pre-filter.
  if (m.filter == nullptr || m.remainder != nullptr) return MatchTranslation{nullptr, e};
  // IS is never NULL, so NOT IS holds exactly where the operand's filter fails, rows
  // whose field is NULL or missing included; the negation of a comparison would drop
  // those (NOT of a NULL comparison is NULL).
  if (e->ChildExpr(0)->is<SQLIsExpr>()) {
    // Turned here and not through negateBinary, which would add a test against NULL and drop the
    // NULL rows that NOT IS must keep.
    auto b = ast::PtrAs<ast::Binary>(m.filter);
    if (b != nullptr && b->Op == "$eq") {
      return MatchTranslation{ast::NewBinary("$ne", b->Left, b->Right), e};
    }
    return MatchTranslation{Nor(m.filter), e};
  }
  return MatchTranslation{negate(m.filter), e};
}

// $or and $nor are exact opposites over the same argument list, so only the name changes. Any
// other function, $and included, is wrapped in a $nor.
ast::ExprPtr negateFunction(const ast::Ptr<ast::Function>& f) {
  if (f->Name == "$or") return ast::NewFunction("$nor", f->Arg);
  if (f->Name == "$nor") return ast::NewFunction("$or", f->Arg);
  return Nor(f);
}

}  // namespace

// Negates a comparison as SQL does, where a NULL field makes the NOT NULL and the row is not
// wanted. The operands keep their sides and only the operator turns: a < 5 becomes a >= 5, so 5
// itself now passes.
ast::ExprPtr negateBinary(const ast::Ptr<ast::Binary>& b) {
  const std::string& op = b->Op;
  if (op == "$eq") {
    ast::ExprPtr ne = ast::NewBinary("$ne", b->Left, b->Right);
    // $ne alone would also match a NULL or missing field. NOT a = 5 thus becomes a $ne 5 and a $ne
    // null, which passes 7 but neither 5 nor NULL. Against a NULL constant the plain $ne already
    // says this.
    if (b->Right->Is<ast::Constant>() && !IsNullConstant(b->Right)) {
      return ast::NewBinary("$and", ne, ast::NewBinary("$ne", b->Left, astutil::NullLiteral()));
    }
    return ne;
  }
  if (op == "$ne") return ast::NewBinary("$eq", b->Left, b->Right);
  if (op == "$lt") return ast::NewBinary("$gte", b->Left, b->Right);
  if (op == "$lte") return ast::NewBinary("$gt", b->Left, b->Right);
  if (op == "$gt") return ast::NewBinary("$lte", b->Left, b->Right);
  if (op == "$gte") return ast::NewBinary("$lt", b->Left, b->Right);
  if (op == "$or") return ast::NewBinary("$nor", b->Left, b->Right);
  if (op == "$nor") return ast::NewBinary("$or", b->Left, b->Right);
  // "$and" and every operator without a listed negation (a raw filter's): "$nor" of the
  // node passes exactly the documents the node does not match.
  return Nor(b);
}

// Picks the negation by the filter's node type; a node that is neither a binary nor a function is
// wrapped in a $nor, so every filter gets a negation.
ast::ExprPtr negate(const ast::ExprPtr& filter) {
  if (auto b = ast::PtrAs<ast::Binary>(filter)) return negateBinary(b);
  if (auto f = ast::PtrAs<ast::Function>(filter)) return negateFunction(f);
  return Nor(filter);
}

void InstallLogicalTranslations() {
  using translate_internal::SetNodeTranslation;
  // Only AND brings a condition form; the others leave it null, and the dispatcher then uses their
  // value form as the condition.
  SetNodeTranslation(ExprKind::kAnd, NodeTranslation{AndLanguage, AndPredicate, AndMatch});
  SetNodeTranslation(ExprKind::kOr, NodeTranslation{OrLanguage, nullptr, OrMatch});
  // XOR registers no match form, so it offers only its value form.
  SetNodeTranslation(ExprKind::kXor, NodeTranslation{XorLanguage, nullptr, nullptr});
  SetNodeTranslation(ExprKind::kNot, NodeTranslation{NotLanguage, nullptr, NotMatch});
}

}  // namespace dravo::evaluator
