/*
 * Turns SQL expression trees into aggregation expressions and match filters, keeping as a
 * remainder the predicate parts that stay with the caller. TranslateExpr and TranslatePredicate
 * start a translation and measure the finished tree; the To... methods take one recursion step and
 * hand over to the node, whose translation can call back into the same translator. The translator
 * carries the recursion depth and the collected subquery lookup stages as mutable state, so one
 * object cannot serve two threads at once. The match table must be filled beforehand, because a
 * node kind without an entry there gets no match filter. Failures travel as values beside a null
 * expression.
 */
#include "evaluator/translate/translator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/translate/translate_internal.h"
#include "evaluator/values/bson_value.h"
#include "internal/astutil/astutil.h"
#include "internal/numutil/ascii.h"

namespace dravo::evaluator {

namespace {

using bsontype::Type;

// Column types for which translateOperator replaces the literal's ordinary constant with a binary
// one parsed from hex text.
constexpr std::array<std::string_view, 4> kUUIDTypes = {"bson.UUID", "bson.UUID_CSharp_Legacy",
                                                        "bson.UUID_Java_Legacy", "bson.UUID_Old"};

bool IsUUIDType(std::string_view t) {
  return std::find(kUUIDTypes.begin(), kUUIDTypes.end(), t) != kUUIDTypes.end();
}

// The walk never goes below `limit`, so it recurses at most limit + 1 frames.
uint32_t DepthAt(const ast::Expr* e, uint32_t depth, uint32_t limit) {
  // Reaching the limit already counts as exceeding it: with limit 3, a node at depth 3 yields 4.
  // Callers test the result against the limit, so only trees whose visited nodes all lie below it
  // pass. The test uses >= because some cases below step by two or three and can jump past the
  // limit.
  if (depth >= limit) return limit + 1;
  if (e == nullptr) return depth;
  switch (e->kind()) {
    case ast::NodeKind::kDocument: {
      uint32_t most = 0;
      for (const auto& el : e->As<ast::Document>()->Elements) {
        most = std::max(most, DepthAt(el.Expr.get(), depth + 1, limit));
      }
      return most;
    }
    case ast::NodeKind::kArray: {
      uint32_t most = 0;
      for (const auto& el : e->As<ast::Array>()->Elements) {
        most = std::max(most, DepthAt(el.get(), depth + 1, limit));
      }
      return most;
    }
    case ast::NodeKind::kAggExpr:
      return DepthAt(e->As<ast::AggExpr>()->Expr.get(), depth + 1, limit);
    case ast::NodeKind::kFunction:
      return DepthAt(e->As<ast::Function>()->Arg.get(), depth + 1, limit);
    // An operator is written as a document holding an array, {op: [left, right]}, so its operands
    // sit two levels down. For $eq of a field and a constant at the top, the result is 2.
    case ast::NodeKind::kBinary: {
      const auto* b = e->As<ast::Binary>();
      return std::max(DepthAt(b->Left.get(), depth + 2, limit),
                      DepthAt(b->Right.get(), depth + 2, limit));
    }
    case ast::NodeKind::kLet: {
      const auto* l = e->As<ast::Let>();
      // The body sits under {$let: {in: ...}}, two levels down, while a variable's value sits
      // under {$let: {vars: {name: ...}}}, three levels down.
      uint32_t most = DepthAt(l->Expr.get(), depth + 2, limit);
      for (const auto& v : l->Variables) {
        most = std::max(most, DepthAt(v->Expr.get(), depth + 3, limit));
      }
      return most;
    }
    default:
      return depth;
  }
}

std::string ValueName(const values::SQLValue& v) { return "SQLValueExpr(" + v.String() + ")"; }

}  // namespace

// The result is exact only below the limit; anything deeper comes back as limit + 1, however deep
// it really is. A null expression has depth 0.
uint32_t ComputeDocNestingDepthWithMaxDepth(const ast::ExprPtr& e, uint32_t limit) {
  return DepthAt(e.get(), 0, limit);
}

PushdownFailurePtr PushdownTranslator::DepthFailure(const SQLExpr& e) const {
  return newPushdownFailure(
      e.ExprName(), "maximum pipeline nesting depth exceeded",
      {"depth", std::to_string(kMaxPipelineNestingDepth), "expression", e.String()});
}

bool PushdownTranslator::versionAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const {
  return procutil::VersionAtLeast(Cfg->dravoDBVersion, {major, minor, patch});
}

// One level of the translation's recursion: a tree level of the statement, and one
// of the translator's own, which stops at kMaxTranslationDepth.
class PushdownTranslator::Level {
 public:
  // The constructor and destructor pair keeps depth_ balanced on every return path, early failures
  // included. The level is counted even when ok() is false, so a caller must test ok() before
  // recursing further.
  explicit Level(PushdownTranslator& t) : t_(t) { ++t_.depth_; }
  ~Level() { --t_.depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  bool ok() const { return tree_.ok() && t_.depth_ <= kMaxTranslationDepth; }

 private:
  PushdownTranslator& t_;
  const TreeLevel tree_;
};

// Node translations should recurse through this method rather than call the node directly, since
// the depth guard is applied here. The guard bounds the recursion itself; the depth of the
// produced expression is measured separately by TranslateExpr and TranslatePredicate.
Translation PushdownTranslator::ToAggregationLanguage(const SQLExpr& e) {
  const Level level(*this);
  if (!level.ok()) return {nullptr, DepthFailure(e)};
  return e.ToAggregationLanguage(this);
}

Translation PushdownTranslator::ToAggregationPredicate(const SQLExpr& e) {
  const Level level(*this);
  if (!level.ok()) return {nullptr, DepthFailure(e)};
  return e.ToAggregationPredicate(this);
}

Result<MatchTranslation> PushdownTranslator::ToMatchLanguage(const ExprPtr& e) {
  const Level level(*this);
  const translate_internal::MatchFn fn = translate_internal::MatchTranslationOf(e->kind());
  // Having no match form is not a failure: the whole expression comes back as the remainder, and
  // TranslatePredicate can still try the aggregation form. Running out of depth is treated the
  // same way.
  if (fn == nullptr || !level.ok()) return MatchTranslation{nullptr, e};
  return fn(e, *this);
}

Translation PushdownTranslator::TranslateExpr(const SQLExpr& e) {
  Translation t = ToAggregationLanguage(e);
  // A failed translation has a null expression, which measures 0, so it passes this test and is
  // returned with its own failure intact.
  if (ComputeDocNestingDepthWithMaxDepth(t.expr, kMaxPipelineNestingDepth) <=
      kMaxPipelineNestingDepth) {
    return t;
  }
  if (Cfg->lg)
    Cfg->lg->Debugf(log::kDev,
                    "maximum expression depth: {} exceeded, cannot pushdown, expression was: {}",
                    kMaxPipelineNestingDepth, e.String());
  return {nullptr, DepthFailure(e)};
}

// Tries the match form first, then the aggregation form for whatever the match left over. For a
// conjunction, match can hold one part and expr another, and the caller must still evaluate the
// remainder if it is not null. An error status comes only from the match translation; an
// untranslatable predicate is an ok result with a remainder.
Result<PredicateTranslation> PushdownTranslator::TranslatePredicate(const SQLExpr& e) {
  PredicateTranslation out;
  ExprPtr self = const_cast<SQLExpr&>(e).self();
  if (translate_internal::MatchTranslationOf(e.kind()) != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(MatchTranslation m, ToMatchLanguage(self));
    out.match = std::move(m.filter);
    out.remainder = std::move(m.remainder);
    // A filter that covers the whole predicate needs no aggregation form, so this is the one case
    // that can finish here with a match set.
    if (out.match != nullptr && out.remainder == nullptr) {
      if (ComputeDocNestingDepthWithMaxDepth(out.match, kMaxPipelineNestingDepth) <=
          kMaxPipelineNestingDepth) {
        return out;
      }
      if (Cfg->lg)
        Cfg->lg->Debugf(log::kDev,
                        "maximum predicate depth: {} exceeded, cannot pushdown, predicate was: {}",
                        kMaxPipelineNestingDepth, e.String());
      // The filter is too deep to send, so it is dropped and the complete predicate becomes the
      // remainder. Control then goes on to the aggregation form, which may nest differently.
      out.match = nullptr;
      out.remainder = self;
    }
  } else {
    out.remainder = self;
  }
  if (out.remainder == nullptr) return out;
  // A predicate in aggregation form needs at least server 3.6.0; below that, the match filter and
  // the remainder are the final answer.
  if (!versionAtLeast(3, 6, 0)) return out;
  // Translating a subquery can append lookup stages before a later part of the same expression
  // fails. The count taken here lets the failure branch cut off those stages, which would
  // otherwise stay in the pipeline with nothing reading them.
  const size_t lookups = subqueryLookupStages.size();
  Translation x = ToAggregationPredicate(*out.remainder);
  if (x.failure != nullptr) {
    out.failure = std::move(x.failure);
    subqueryLookupStages.resize(lookups);
    // The failure recorded for the whole conjunction stays set even when some conjuncts are
    // pushed, so expr and failure can both be present in the result.
    if (out.remainder->is<SQLAndExpr>()) translateConjuncts(out);
    return out;
  }
  if (ComputeDocNestingDepthWithMaxDepth(x.expr, kMaxPipelineNestingDepth) >
      kMaxPipelineNestingDepth) {
    if (Cfg->lg)
      Cfg->lg->Debugf(log::kDev,
                      "maximum expression depth: {} exceeded, cannot pushdown, expression was: {}",
                      kMaxPipelineNestingDepth, e.String());
    out.failure = DepthFailure(e);
    return out;
  }
  // The remainder is cleared only after translation and the depth check have both succeeded, so
  // the earlier returns leave the caller a condition to evaluate.
  out.expr = ast::NewAggExpr(std::move(x.expr));
  out.remainder = nullptr;
  return out;
}

// A conjunction that does not translate whole (one conjunct reads an enclosing query's
// row, or calls what the database lacks) still lets the database drop the rows that fail
// the conjuncts it can evaluate, before they are sent; the others stay in the remainder.
void PushdownTranslator::translateConjuncts(PredicateTranslation& out) {
  std::vector<ast::ExprPtr> pushed;
  std::vector<ExprPtr> kept;
  // Each conjunct is translated on its own, with its own lookup mark, so a failing one removes
  // just the stages it added. With x = 1 AND f(y) AND z = 2, where f has no translation, pushed
  // gets the two comparisons and kept gets f(y).
  for (size_t i = 0; i < out.remainder->ChildCount(); ++i) {
    const ExprPtr c = out.remainder->ChildExpr(i);
    const size_t lookups = subqueryLookupStages.size();
    Translation x = ToAggregationPredicate(*c);
    if (x.failure == nullptr) {
      pushed.push_back(std::move(x.expr));
    } else {
      subqueryLookupStages.resize(lookups);
      kept.push_back(c);
    }
  }
  if (pushed.empty()) return;
  // A single conjunct is used bare; wrapping it in $and would add two nesting levels for nothing.
  ast::ExprPtr m = pushed.size() == 1 ? pushed.front() : astutil::WrapInOp("$and", pushed);
  // Returning here leaves out.remainder untouched, so the entire conjunction is still evaluated by
  // the caller.
  if (ComputeDocNestingDepthWithMaxDepth(m, kMaxPipelineNestingDepth) > kMaxPipelineNestingDepth) {
    return;
  }
  out.expr = ast::NewAggExpr(std::move(m));
  out.remainder = kept.size() == 1 ? kept.front() : NewSQLAndExpr(kept);
}

// Keeps the order of the inputs, so args[i] belongs to exprs[i]. The first failure discards the
// arguments already translated; callers never see a partial list.
ArgsTranslation PushdownTranslator::translateArgs(const std::vector<ExprPtr>& exprs) {
  ArgsTranslation out;
  out.args.reserve(exprs.size());
  for (const ExprPtr& e : exprs) {
    Translation t = ToAggregationLanguage(*e);
    if (t.failure != nullptr) return {{}, std::move(t.failure)};
    out.args.push_back(std::move(t.expr));
  }
  return out;
}

ArgsTranslation PushdownTranslator::translateArgs(const SQLExpr& parent) {
  ArgsTranslation out;
  out.args.reserve(parent.ChildCount());
  for (size_t i = 0; i < parent.ChildCount(); ++i) {
    Translation t = ToAggregationLanguage(parent.Child(i));
    if (t.failure != nullptr) return {{}, std::move(t.failure)};
    out.args.push_back(std::move(t.expr));
  }
  return out;
}

// Yields a reference only for an uncorrelated column that the lookup maps to a real field. A
// variable reference is refused because a match filter names document fields on its left side.
std::pair<ast::Ptr<ast::Ref>, bool> PushdownTranslator::getFieldRef(const SQLExpr& e) const {
  if (!e.is<SQLColumnExpr>() || !LookupFieldRef) return {nullptr, false};
  const auto& c = e.as<SQLColumnExpr>();
  // A correlated column is read through a "let" variable, never as a field of the
  // documents at hand (see the column translation).
  if (c.correlated) return {nullptr, false};
  auto [ref, found] = LookupFieldRef(c.databaseName, c.tableName, c.columnName);
  if (ref != nullptr && ref->Is<ast::VariableRef>()) return {nullptr, false};
  return {std::move(ref), found};
}

ValueTranslation PushdownTranslator::getValue(const SQLExpr& e) const {
  if (!e.is<SQLValueExpr>()) {
    return {nullptr,
            newPushdownFailure(e.ExprName(), "SQLExpr is not a SQLValueExpr",
                               {"expr", fmt::format("{}{{{}}}", e.TypeName(), e.String())})};
  }
  const values::SQLValue& v = e.as<SQLValueExpr>().Value;
  // NULL is handled before the type tests, so a NULL of decimal type becomes a plain null constant
  // and does not need a server with decimal support.
  if (v.IsNull()) return {astutil::NullValue(), nullptr};
  if (v.EvalType() == types::EvalDecimal128) return translateDecimal(v, ValueName(v));
  // The database's dates are instants: the zero date (LEAST of a date and a text that
  // reads as none) would reach it as a day of year -2, so what uses one stays in memory.
  if (types::IsDate(v.EvalType()) && v.TimeVal() == values::NullDate()) {
    return {nullptr, newPushdownFailure(ValueName(v), "the database holds no zero date")};
  }
  Result<bsoncore::OwnedValue> b = v.BSONValue();
  if (!b.ok()) {
    return {nullptr, newPushdownFailure(ValueName(v), "failed to get value from SQLValue",
                                        {"error", b.status().ToString()})};
  }
  return {ast::NewConstant(ast::RawValue::Own(std::move(*b))), nullptr};
}

ValueTranslation PushdownTranslator::translateDecimal(const values::SQLValue& v,
                                                      std::string_view expr_name) const {
  // Decimal constants need server 3.4.0 or later; older servers get a failure instead of a value
  // converted to another type.
  if (!versionAtLeast(3, 4, 0)) {
    return {nullptr, newPushdownFailure(std::string(expr_name),
                                        "cannot translate SQLValue to decimal on DravoDB < 3.4")};
  }
  Result<bsoncore::OwnedValue> b = v.BSONValue();
  if (!b.ok()) {
    return {nullptr,
            newPushdownFailure(std::string(expr_name), "cannot translate SQLValue to decimal",
                               {"error", b.status().ToString()})};
  }
  return {ast::NewConstant(ast::RawValue::Own(std::move(*b))), nullptr};
}

// Builds column op constant for a match filter. A null pointer in an ok result means that this
// pair has no such form; an error is returned only when text compared with an ObjectId column is
// not a valid ObjectID. The column must be name_expr, since the operands are not swapped here.
Result<ast::Ptr<ast::Binary>> PushdownTranslator::translateOperator(const std::string& op,
                                                                    const SQLExpr& name_expr,
                                                                    const SQLExpr& val_expr) const {
  auto [ref, found] = getFieldRef(name_expr);
  if (!found || ref == nullptr) return ast::Ptr<ast::Binary>();
  // This also runs for UUID columns, whose constant is replaced below, because its success
  // establishes that val_expr is a SQLValueExpr, which the cast in the ObjectId branch relies on.
  ValueTranslation value = getValue(val_expr);
  if (value.failure != nullptr) return ast::Ptr<ast::Binary>();
  ast::ExprPtr constant = value.value;
  const std::string& doc_type = name_expr.as<SQLColumnExpr>().columnType.DravoType;
  if (IsUUIDType(doc_type)) {
    std::optional<primitive::Binary> bin = GetBinaryFromExpr(doc_type, val_expr);
    if (!bin) return ast::Ptr<ast::Binary>();
    constant = astutil::BinaryConstant(bin->Subtype, bin->Data);
  } else if (doc_type == "bson.ObjectId") {
    const values::SQLValue& v = val_expr.as<SQLValueExpr>().Value;
    if (v.Type() == values::ValueType::kVarchar) {
      Result<primitive::ObjectID> oid = primitive::ObjectIDFromHex(v.TextVal());
      if (!oid.ok()) {
        return NewError(fmt::format("failed to convert ObjectID SQLValue into ast.Constant: {}",
                                    oid.status().ToString()));
      }
      // Text is converted because the stored values are ObjectIDs, and a string constant would
      // never equal one. A value that is neither text nor an ObjectID gets no filter.
      constant = astutil::ObjectIDConstant(*oid);
    } else if (v.Type() != values::ValueType::kObjectID) {
      return ast::Ptr<ast::Binary>();
    }
  }
  return ast::NewBinary(op, std::move(ref), std::move(constant));
}

Translation wrapSingleArgFuncWithNullCheck(const std::string& op, const SQLExpr& expr,
                                           PushdownTranslator* t) {
  Translation x = t->ToAggregationLanguage(expr);
  // The argument's failure is passed on unchanged, so it names the expression that could not be
  // translated rather than the function around it.
  if (x.failure != nullptr) return x;
  return {astutil::WrapSingleArgFuncWithNullCheck(op, x.expr), nullptr};
}

// Reads the expression's text as hex after removing dashes: the usual 36-character UUID loses 4
// dashes and its 32 digits give 16 bytes. An odd digit count, a character that is not hex, or
// bytes refused by NormalizeUUID for this document type give nullopt.
std::optional<primitive::Binary> GetBinaryFromExpr(std::string_view document_type,
                                                   const SQLExpr& e) {
  std::string text = e.String();
  std::erase(text, '-');
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = numutil::HexDigitValue(text[i]);
    const int lo = numutil::HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte, high digit first: "7f" gives 7 * 16 + 15 = 127.
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  if (!values::NormalizeUUID(document_type, bytes).ok()) return std::nullopt;
  primitive::Binary out;
  // BSON uses subtype 4 for standard UUIDs and 3 for the legacy forms. The subtype must match the
  // stored one, as binaries of different subtypes do not compare equal.
  out.Subtype = document_type == "bson.UUID" ? 4 : 3;
  out.Data = std::move(bytes);
  return out;
}

ast::ExprPtr getProjectedFieldName(std::string_view field_name, types::EvalType field_type) {
  // For this type a numeric part of the name may mean an array position as well as a field, so a
  // plain field reference would not be enough.
  if (field_type == types::EvalArrNumeric) return astutil::ArrayElementOrFieldRef(field_name);
  return astutil::FieldRefFromFieldName(field_name);
}

}  // namespace dravo::evaluator
