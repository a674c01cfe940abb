#include "evaluator/expr/binding.h"
#include "evaluator/expr/reconcile.h"

#include <algorithm>

#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "internal/numutil/ascii.h"
#include "log/log.h"

namespace dravo::evaluator {

using types::EvalType;

int TypeRank(EvalType t, bool varchar_high) {
  switch (t) {
    case types::EvalPolymorphic:
      return 0;
    case types::EvalObjectID:
      return 2;
    case types::EvalBoolean:
      return 4;
    case types::EvalString:
      return varchar_high ? 20 : 6;
    case types::EvalDate:
      return 8;
    case types::EvalDatetime:
      return 10;
    case types::EvalInt32:
    case types::EvalInt64:
      return 12;
    case types::EvalUint64:
      return 14;
    case types::EvalDouble:
      return 16;
    case types::EvalDecimal128:
      return 18;
    default:
      return 1;
  }
}

void PreferredType::Add(const SQLExpr& e) {
  if (IsUntypedNull(e)) return;
  AddType(e.EvalType());
}

void PreferredType::AddType(EvalType t) {
  const int rank = TypeRank(t, varchar_high_);
  if (!any_ || rank >= best_rank_) {
    best_ = t;
    best_rank_ = rank;
    any_ = true;
  }
}

// A CASE of hexadecimal or bit literals and NULLs alone is a number as its choice is
// (ABS(IF(c, 0x41, NULL)) is 65): each literal is converted instead.
ExprPtr Convert(ExprPtr e, EvalType t) {
  if (types::IsNumeric(t) && e->is<SQLCaseExpr>() && CaseOfBinaryLiterals(e->as<SQLCaseExpr>())) {
    return WithResults(e->as<SQLCaseExpr>(), [t](ExprPtr r) {
      return IsNullLiteral(*r) ? r : ExprPtr(NewSQLConvertExpr(std::move(r), t));
    });
  }
  return NewSQLConvertExpr(std::move(e), t);
}

bool OnlyNullResults(ExprShape e) {
  if (IsUntypedNull(e)) return true;
  if (!e.is<SQLCaseExpr>() || e.EvalType() != types::EvalPolymorphic) return false;
  const TreeLevel level;
  if (!level.ok()) return false;
  return e.as<SQLCaseExpr>().AllResults(OnlyNullResults);
}

void ResultType::Add(const SQLExpr& e) {
  if (IsUntypedNull(e)) return;
  // Asked once: an operand's type asks its own operands' (nested GREATESTs would cost
  // two to the power of their depth).
  const EvalType type = e.EvalType();
  if (type == types::EvalString && GivesTime(e)) {
    const bool text = text_;
    AddType(types::EvalString);
    text_ = text;
    time_ = true;
    return;
  }
  AddType(type);
}

void ResultType::AddType(EvalType t) {
  preferred_.AddType(t);
  date_ = date_ || t == types::EvalDate;
  datetime_ = datetime_ || t == types::EvalDatetime;
  number_ = number_ || types::IsNumeric(t) || t == types::EvalBoolean;
  object_id_ = object_id_ || t == types::EvalObjectID;
  other_ = other_ || (t != types::EvalObjectID && t != types::EvalPolymorphic);
  double_ = double_ || t == types::EvalDouble;
  signed_integer_ = signed_integer_ || types::IsSignedInteger(t);
  text_ = text_ || t == types::EvalString;
}

EvalType ResultType::Result() const {
  const bool temporal = date_ || datetime_;
  // A decimal beside a double makes a double, as MySQL types CASE, COALESCE and
  // GREATEST.
  EvalType preferred = preferred_.Result() == types::EvalDecimal128 && double_
                           ? types::EvalDouble
                           : preferred_.Result();
  if (preferred == types::EvalUint64 && signed_integer_) preferred = types::EvalDecimal128;
  // A TIME beside dates alone is a DATETIME, the time on the current date.
  if (time_ && temporal && !number_ && !text_ && !object_id_) return types::EvalDatetime;
  if (rule_ == Rule::kMinMax) {
    if (temporal) return datetime_ ? types::EvalDatetime : types::EvalDate;
    return preferred;
  }
  if ((temporal && number_) || (object_id_ && other_)) return types::EvalString;
  return preferred;
}

namespace {

// The type an operand of type `from` is converted to for a result of type `result`,
// or polymorphic when it gives the result as it is.
EvalType ResultConversion(EvalType result, EvalType from) {
  if (from == result || from == types::EvalNull || from == types::EvalPolymorphic ||
      result == types::EvalPolymorphic) {
    return types::EvalPolymorphic;
  }
  if (result == types::EvalString || types::IsDate(result)) return result;
  // A truth value is the number 1 or 0 where the result is a number: the database
  // would order and compare true and false after every number.
  if (types::IsNumeric(result) && from == types::EvalBoolean) return types::EvalInt64;
  if (result == types::EvalDouble && from == types::EvalDecimal128) return types::EvalDouble;
  return types::EvalPolymorphic;
}

}  // namespace

ExprPtr AsResultOperand(EvalType result, ExprPtr operand) {
  if (IsNullLiteral(*operand)) return operand;
  const EvalType to = ResultConversion(result, operand->EvalType());
  if (to == types::EvalPolymorphic) return operand;
  return NewSQLConvertExpr(std::move(operand), to);
}

Result<values::SQLValue> AsResultValue(EvalType result, values::SQLValue v) {
  if (v.IsNull()) return v;
  const EvalType to = ResultConversion(result, v.EvalType());
  if (to == types::EvalPolymorphic) return v;
  return values::ConvertTo(v, to);
}

namespace {

enum class Conversion { kKeep, kConvert, kViaString };

bool IsUUIDColumn(const SQLExpr& e) {
  return e.is<SQLColumnExpr>() && values::IsUUID(e.as<SQLColumnExpr>().columnType.DravoType);
}

Conversion ConversionFor(const SQLExpr& e, EvalType t) {
  const EvalType et = e.EvalType();
  if (t == types::EvalNumber)
    return types::IsNumeric(et) ? Conversion::kKeep : Conversion::kConvert;
  if (t == types::EvalPolymorphic) return Conversion::kKeep;
  if (IsUUIDColumn(e)) return Conversion::kViaString;
  if (!IsSimilar(et, t)) return Conversion::kConvert;
  return Conversion::kKeep;
}

// The type an operand of type `from` becomes for an argument of type `t`: a truth value
// is MySQL's integer 1 or 0 where any number does (ROUND(TRUE) + 2.25 is a decimal),
// anything else a double.
EvalType NumberTarget(EvalType from, EvalType t) {
  if (t != types::EvalNumber) return t;
  return from == types::EvalBoolean ? types::EvalInt64 : types::EvalDouble;
}

}  // namespace

ExprPtr ConvertForTarget(ExprPtr e, EvalType t) {
  switch (ConversionFor(*e, t)) {
    case Conversion::kKeep:
      return e;
    case Conversion::kConvert: {
      const EvalType to = NumberTarget(e->EvalType(), t);
      return Convert(std::move(e), to);
    }
    case Conversion::kViaString:
      return Convert(Convert(std::move(e), types::EvalString), t);
  }
  return e;
}

EvalType TypeForTarget(const SQLExpr& e, EvalType t) {
  switch (ConversionFor(e, t)) {
    case Conversion::kKeep:
      return e.EvalType();
    case Conversion::kConvert:
      return NumberTarget(e.EvalType(), t);
    case Conversion::kViaString:
      return t;
  }
  return t;
}

std::vector<ExprPtr> ConvertExprs(const std::vector<ExprPtr>& exprs,
                                  const std::vector<EvalType>& targets) {
  if (targets.size() < exprs.size()) throw InternalFault("targetTypes shorter than exprs");
  std::vector<ExprPtr> out;
  out.reserve(exprs.size());
  for (size_t i = 0; i < exprs.size(); ++i) out.push_back(ConvertForTarget(exprs[i], targets[i]));
  return out;
}

std::vector<ExprPtr> ConvertAllExprs(const std::vector<ExprPtr>& exprs, EvalType t) {
  return ConvertExprs(exprs, std::vector<EvalType>(exprs.size(), t));
}

namespace {

// A text literal that reads as an object id: its 24 lower-case hexadecimal digits, the
// id's own text. Any other text meets an object id as a text, as it does in MySQL, where
// the column is a VARCHAR: made an object id it would be NULL, and `_id <> 'x'` would
// keep no row; and the upper-case digits of an id ('65A1...') are another text, which
// the database would take for the id itself.
bool IsObjectIDLiteral(const SQLExpr& e) {
  if (!IsLiteral(e) || e.EvalType() != types::EvalString) return false;
  const std::string_view text = LiteralValue(e)->TextVal();
  return text.size() == 24 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

PairReconciliation ReconcilePair(const SQLExpr& left, const SQLExpr& right) {
  const EvalType lt = left.EvalType();
  const EvalType rt = right.EvalType();
  if (IsSimilar(lt, rt)) return {0, lt};
  if (IsObjectIDLiteral(left) && rt == types::EvalObjectID) return {1, types::EvalObjectID};
  if (IsObjectIDLiteral(right) && lt == types::EvalObjectID) return {2, types::EvalObjectID};
  // A date meets a text as a datetime, as MySQL compares them: the text keeps its
  // clock, so a day is before its own noon.
  if ((lt == types::EvalDate && rt == types::EvalString) ||
      (rt == types::EvalDate && lt == types::EvalString)) {
    return {PairReconciliation::kBoth, types::EvalDatetime};
  }
  const EvalType common = TypeRank(rt) < TypeRank(lt) ? lt : rt;
  return lt == common ? PairReconciliation{2, common} : PairReconciliation{1, common};
}

std::pair<ExprPtr, ExprPtr> ReconcileSQLExprs(ExprPtr left, ExprPtr right) {
  const PairReconciliation r = ReconcilePair(*left, *right);
  if (r.Converts(1)) left = Convert(std::move(left), r.type);
  if (r.Converts(2)) right = Convert(std::move(right), r.type);
  return {std::move(left), std::move(right)};
}

namespace {

class Reconciler final : public NodeVisitor {
 public:
  explicit Reconciler(const OptimizerConfig& cfg) : cfg_(cfg) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    DRAVO_RETURN_IF_ERROR(Walk(*this, node));
    node->OnReconciled();
    TreeChanged();  // a projection's column types follow its expressions now
    SQLExpr* e = node->AsExpr();
    if (e == nullptr) return node;
    if (!cfg_.reconcileArithmeticAggFunctions && e->IsArithmeticAggregate()) return node;
    Result<ExprPtr> r = e->reconcile();
    if (!r.ok()) {
      const log::Logger& lg = cfg_.lg ? *cfg_.lg : *log::GlobalLogger();
      lg.Warnf(log::kAdmin, "error running reconcileExprs: {}", r.status().ToString());
      return node;
    }
    return NodePtr(std::move(r).value());
  }

 private:
  const OptimizerConfig& cfg_;
};

}  // namespace

Result<NodePtr> ReconcilePlan(const OptimizerConfig& cfg, const NodePtr& root) {
  Reconciler r(cfg);
  return r.Visit(root);
}

}  // namespace dravo::evaluator
