// Construction, columns, children and copies of the plan stages.
#include <fmt/format.h>

#include "collation/collation.h"
#include "evaluator/catalog/catalog.h"
#include "evaluator/catalog/dravo_table.h"
#include "evaluator/expr/expr.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/plan/explain.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/union_stage.h"
#include "evaluator/types/eval_type.h"

namespace dravo::evaluator {

namespace {

const collation::Collation& OrDefault(const collation::Collation* c) {
  return c != nullptr ? *c : collation::Default();
}

[[noreturn]] void NoChildren(std::string_view name, int64_t i) {
  PanicWithInvalidIndex(name, i, -1);
}

}  // namespace

// ---- DualStage, EmptyStage ----

const collation::Collation& DualStage::Collation() const { return collation::Default(); }
void DualStage::ReplaceChild(int64_t i, NodePtr) { NoChildren("DualStage", i); }
std::shared_ptr<DualStage> NewDualStage() { return std::make_shared<DualStage>(); }

const collation::Collation& EmptyStage::Collation() const { return OrDefault(collation_); }
void EmptyStage::ReplaceChild(int64_t i, NodePtr) { NoChildren("EmptyStage", i); }
PlanStagePtr EmptyStage::clone() const {
  return std::make_shared<EmptyStage>(CloneColumns(columns_), collation_);
}
std::shared_ptr<EmptyStage> NewEmptyStage(evaluator::Columns columns,
                                          const collation::Collation* collation) {
  return std::make_shared<EmptyStage>(std::move(columns), collation);
}

// ---- DynamicSourceStage ----

const collation::Collation& DynamicSourceStage::Collation() const { return table_->Collation(); }
evaluator::Columns DynamicSourceStage::Columns() const {
  evaluator::Columns out;
  for (const ColumnPtr& c : table_->Columns()) {
    ColumnPtr copy = c->ClonePtr();
    copy->Table = aliasName_;
    out.push_back(std::move(copy));
  }
  return out;
}
void DynamicSourceStage::ReplaceChild(int64_t i, NodePtr) { NoChildren("DynamicSourceStage", i); }
PlanStagePtr DynamicSourceStage::clone() const {
  return std::make_shared<DynamicSourceStage>(selectID_, table_, aliasName_, dbName_);
}
std::shared_ptr<DynamicSourceStage> NewDynamicSourceStage(
    const catalog::Database& database, std::shared_ptr<const catalog::DynamicTable> table,
    int64_t selectID, std::string aliasName) {
  if (aliasName.empty()) aliasName = table->Name();
  return std::make_shared<DynamicSourceStage>(selectID, std::move(table), std::move(aliasName),
                                              database.Name());
}

// ---- BSONSourceStage ----

const collation::Collation& BSONSourceStage::Collation() const { return OrDefault(collation_); }
evaluator::Columns BSONSourceStage::Columns() const {
  evaluator::Columns out;
  if (data_.empty()) return out;
  for (const auto& [key, value] : data_.front()) {
    out.push_back(NewColumn(selectID_, tableName_, tableName_, databaseName_, key, key, "",
                            types::EvalPolymorphic, "", false, true));
  }
  return out;
}
void BSONSourceStage::ReplaceChild(int64_t i, NodePtr) { NoChildren("BSONSourceStage", i); }
PlanStagePtr BSONSourceStage::clone() const {
  return std::make_shared<BSONSourceStage>(selectID_, tableName_, collation_, data_);
}
std::shared_ptr<BSONSourceStage> NewBSONSourceStage(int64_t selectID, std::string tableName,
                                                    const collation::Collation* collation,
                                                    std::vector<BSONSourceDocument> data) {
  return std::make_shared<BSONSourceStage>(selectID, std::move(tableName), collation,
                                           std::move(data));
}

// ---- CountStage, RowGeneratorStage ----

const collation::Collation& CountStage::Collation() const { return dravoSource()->Collation(); }
PlanStagePtr CountStage::clone() const {
  return std::make_shared<CountStage>(
      std::static_pointer_cast<DravoSourceStage>(dravoSource()->clone()), projectedColumn());
}
void CountStage::CheckChild(int64_t i, const NodePtr& n) const {
  if (i == 0) {
    const auto* s =
        n != nullptr && n->IsPlanStage() ? static_cast<const PlanStage*>(n.get()) : nullptr;
    if (s == nullptr || !s->is<DravoSourceStage>()) {
      throw InternalFault(
          fmt::format("attempt to convert {} to *DravoSourceStage in ReplaceChild for CountStage",
                      n ? n->String() : "<nil>"));
    }
    return;
  }
  PanicIfNotSQLExpr("CountStage", n);
}
std::shared_ptr<CountStage> NewCountStage(std::shared_ptr<DravoSourceStage> dravoSource,
                                          ProjectedColumn projectedColumn) {
  return std::make_shared<CountStage>(std::move(dravoSource), std::move(projectedColumn));
}

PlanStagePtr RowGeneratorStage::clone() const {
  return std::make_shared<RowGeneratorStage>(source()->clone(), rowCountColumn_->ClonePtr());
}
std::shared_ptr<RowGeneratorStage> NewRowGeneratorStage(PlanStagePtr source,
                                                        ColumnPtr rowCountColumn) {
  return std::make_shared<RowGeneratorStage>(std::move(source), std::move(rowCountColumn));
}

// ---- FilterStage ----

PlanStagePtr FilterStage::clone() const {
  auto c = std::make_shared<FilterStage>(source()->clone(), matcher());
  // The matcher is shared, so what was decided of it holds for the clone.
  c->settled_ = settled_;
  return c;
}
void FilterStage::CheckChild(int64_t i, const NodePtr& n) const {
  if (i == 0) {
    PanicIfNotSQLExpr("FilterStage", n);
  } else {
    PanicIfNotPlanStage("FilterStage", n);
  }
}
void FilterStage::SetCorrelatedLookup(CorrelatedLookup lookup) {
  lookup_ = std::make_shared<const Lookup>(Lookup{std::move(lookup), children_[0], children_[1]});
}

const CorrelatedLookup* FilterStage::correlatedLookup() const {
  if (lookup_ == nullptr || lookup_->matcher != children_[0] || lookup_->source != children_[1]) {
    return nullptr;
  }
  return &lookup_->keys;
}

std::shared_ptr<FilterStage> NewFilterStage(PlanStagePtr source, ExprPtr predicate) {
  return std::make_shared<FilterStage>(std::move(source), std::move(predicate));
}

// ---- ProjectStage ----

namespace {

std::vector<NodePtr> ProjectChildren(PlanStagePtr source, const ProjectedColumns& cols) {
  std::vector<NodePtr> out;
  out.reserve(cols.size() + 1);
  for (const ProjectedColumn& pc : cols) out.push_back(pc.Expr);
  out.push_back(std::move(source));
  return out;
}

}  // namespace

ProjectStage::ProjectStage(PlanStagePtr source, evaluator::ProjectedColumns projectedColumns)
    : ProjectStageBase(kKind, ProjectChildren(std::move(source), projectedColumns)),
      projectedColumns_(std::move(projectedColumns)) {}

std::string ProjectStage::String() const { return PrettyPrintPlan(*this); }

evaluator::Columns ProjectStage::Columns() const {
  if (projectedColumns_.empty()) return source()->Columns();
  evaluator::Columns out;
  out.reserve(projectedColumns_.size());
  for (const ProjectedColumn& pc : projectedColumns_) out.push_back(pc.Column->ClonePtr());
  return out;
}

PlanStagePtr ProjectStage::clone() const {
  return std::make_shared<ProjectStage>(source()->clone(), projectedColumns_);
}

void ProjectStage::ReplaceChild(int64_t i, NodePtr n) {
  Node::ReplaceChild(i, n);
  if (i < 0 || static_cast<size_t>(i) >= projectedColumns_.size()) return;
  ProjectedColumn& pc = projectedColumns_[static_cast<size_t>(i)];
  pc.Expr = std::static_pointer_cast<SQLExpr>(n);
  // A TIME folded to a constant has the digits of its value, as MySQL types a TIME of
  // constants (TIMEDIFF(CONCAT_WS(',', TIMESTAMP '2024-01-01 00:00:00'), ...) none):
  // the operands told them only once folded, after the column was typed.
  const values::SQLValue* v = pc.Expr != nullptr ? LiteralValue(*pc.Expr) : nullptr;
  if (v == nullptr || !v->IsTimeText() || pc.Column == nullptr || pc.Column->ColumnType == nullptr ||
      !pc.Column->ColumnType->Time) {
    return;
  }
  const int32_t digits = TimeFractionDigits(*pc.Expr);
  if (digits == pc.Column->ColumnType->TimeDigits) return;
  ColumnPtr copy = pc.Column->ClonePtr();
  copy->ColumnType = std::make_shared<ColumnType>(*pc.Column->ColumnType);
  copy->ColumnType->TimeDigits = digits;
  pc.Column = std::move(copy);
}

void ProjectStage::OnReconciled() {
  // The reported types follow the reconciled expressions.
  for (ProjectedColumn& pc : projectedColumns_) {
    if (pc.Column == nullptr || pc.Expr == nullptr) continue;
    ColumnType t = ComputedColumnType(*pc.Expr, pc.Column->ColumnType.get());
    if (pc.Column->ColumnType != nullptr && *pc.Column->ColumnType == t) continue;
    ColumnPtr copy = pc.Column->ClonePtr();
    copy->ColumnType = std::make_shared<ColumnType>(std::move(t));
    pc.Column = std::move(copy);
  }
}

void ProjectStage::CheckChild(int64_t i, const NodePtr& n) const {
  if (static_cast<size_t>(i) == projectedColumns_.size()) {
    PanicIfNotPlanStage("ProjectStage", n);
  } else {
    PanicIfNotSQLExpr("ProjectStage", n);
  }
}

PlanStagePtr ProjectStage::WithProjectedColumns(PlanStagePtr source,
                                                evaluator::ProjectedColumns columns) const {
  return std::make_shared<ProjectStage>(std::move(source), std::move(columns));
}

std::shared_ptr<ProjectStage> NewProjectStage(PlanStagePtr source,
                                              evaluator::ProjectedColumns projectedColumns) {
  return std::make_shared<ProjectStage>(std::move(source), std::move(projectedColumns));
}

// ---- LimitStage, SubquerySourceStage ----

PlanStagePtr LimitStage::clone() const {
  return std::make_shared<LimitStage>(source()->clone(), offset_, limit_);
}
std::shared_ptr<LimitStage> NewLimitStage(PlanStagePtr source, uint64_t offset, uint64_t limit) {
  return std::make_shared<LimitStage>(std::move(source), offset, limit);
}

evaluator::Columns SubquerySourceStage::Columns() const {
  evaluator::Columns out;
  for (const ColumnPtr& c : source()->Columns()) {
    ColumnPtr copy = c->ClonePtr();
    copy->SelectID = selectID_;
    copy->Table = aliasName_;
    out.push_back(std::move(copy));
  }
  return out;
}
PlanStagePtr SubquerySourceStage::clone() const { return WithSource(source()->clone()); }
std::shared_ptr<SubquerySourceStage> SubquerySourceStage::WithSource(PlanStagePtr source) const {
  auto out = std::make_shared<SubquerySourceStage>(std::move(source), selectID_, dbName_,
                                                   aliasName_, fromCTE_);
  out->shared_ = shared_;
  return out;
}
std::shared_ptr<SubquerySourceStage> NewSubquerySourceStage(PlanStagePtr source, int64_t selectID,
                                                            std::string dbName,
                                                            std::string aliasName, bool fromCTE) {
  return std::make_shared<SubquerySourceStage>(std::move(source), selectID, std::move(dbName),
                                               std::move(aliasName), fromCTE);
}

// ---- JoinStage ----

evaluator::Columns JoinStage::Columns() const {
  evaluator::Columns out = left()->Columns();
  evaluator::Columns r = right()->Columns();
  out.insert(out.end(), r.begin(), r.end());
  return out;
}
PlanStagePtr JoinStage::clone() const {
  return std::make_shared<JoinStage>(joinKind_, left()->clone(), right()->clone(), matcher());
}
void JoinStage::CheckChild(int64_t i, const NodePtr& n) const {
  if (i == 2) {
    PanicIfNotSQLExpr("JoinStage", n);
  } else {
    PanicIfNotPlanStage("JoinStage", n);
  }
}
std::shared_ptr<JoinStage> NewJoinStage(JoinKind kind, PlanStagePtr left, PlanStagePtr right,
                                        ExprPtr predicate) {
  return std::make_shared<JoinStage>(std::move(kind), std::move(left), std::move(right),
                                     std::move(predicate));
}

// ---- UnionStage ----

evaluator::Columns UnionStage::Columns() const {
  const evaluator::Columns l = left()->Columns();
  const evaluator::Columns r = right()->Columns();
  evaluator::Columns out;
  const size_t n = std::min(l.size(), r.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // A stored column of NULL as written types nothing here, as a NULL side.
    const auto side_type = [](const Column& side) {
      if (side.ColumnType == nullptr) return types::EvalPolymorphic;
      return side.ColumnType->StoredNull ? types::EvalNull : side.ColumnType->EvalType;
    };
    const types::EvalType lt = side_type(*l[i]);
    const types::EvalType rt = side_type(*r[i]);
    // A NULL side takes the other side's type, as similar types do everywhere:
    // NULL is outside the order, and taking it would turn every value into NULL.
    // Otherwise the left type when the right one orders before it, else the right
    // type; a right type outside the order keeps the right type rather than failing.
    // A text side makes the column text whatever the other side is, as in MySQL: a
    // number column would turn every text into 0.
    // A date beside a number makes the column text too, as in MySQL: a number column
    // would turn every date into its epoch milliseconds.
    auto numeric = [](types::EvalType t) { return types::IsNumeric(t) || t == types::EvalBoolean; };
    types::EvalType merged = rt;
    if (IsSimilar(lt, rt)) {
      merged = rt == types::EvalNull ? lt : rt;
    } else if ((types::IsDate(lt) && numeric(rt)) || (types::IsDate(rt) && numeric(lt))) {
      merged = types::EvalString;
    } else if ((lt == types::EvalObjectID) != (rt == types::EvalObjectID)) {
      // So does an object id beside another type, the VARCHAR of its digits to clients:
      // a number column would turn every id into the milliseconds of its time.
      merged = types::EvalString;
    } else {
      types::EvalTypeSorter sorter{{rt, lt}, /*VarcharHighPriority=*/true};
      Result<bool> less = sorter.CheckedLess(0, 1);
      if (less.ok() && *less) merged = lt;
    }
    // A decimal beside a double makes a double, as MySQL types the column.
    if (merged == types::EvalDecimal128 && (lt == types::EvalDouble || rt == types::EvalDouble)) {
      merged = types::EvalDouble;
    }
    // A TIME beside a date or datetime makes a DATETIME, the time on the current date.
    const bool l_time = l[i]->ColumnType && l[i]->ColumnType->Time;
    const bool r_time = r[i]->ColumnType && r[i]->ColumnType->Time;
    if ((l_time && types::IsDate(rt)) || (r_time && types::IsDate(lt))) {
      merged = types::EvalDatetime;
    }
    // A BIGINT UNSIGNED beside a signed integer makes a decimal, as MySQL types the column.
    if ((lt == types::EvalUint64 && types::IsSignedInteger(rt)) ||
        (rt == types::EvalUint64 && types::IsSignedInteger(lt))) {
      merged = types::EvalDecimal128;
    }
    ColumnPtr c = l[i]->ClonePtr();
    if (c->ColumnType == nullptr) c->ColumnType = std::make_shared<ColumnType>();
    c->ColumnType->EvalType = merged;
    c->ColumnType->StoredNull = lt == types::EvalNull && rt == types::EvalNull &&
                                c->ColumnType->StoredNull && r[i]->ColumnType->StoredNull;
    // A decimal column has room for the values of both sides: 1.25 beside 0.1 keeps
    // its two places, and 0.1 is written 0.10.
    // A stored column of NULL lends no shape, as a NULL side.
    if (merged == types::EvalDecimal128) {
      auto shape = [](const Column& side, types::EvalType t) {
        return std::pair(t, side.ColumnType ? side.ColumnType->Decimal : DecimalShape{});
      };
      c->ColumnType->Decimal = MergedDecimalShape({shape(*l[i], lt), shape(*r[i], rt)});
    }
    // A double's decimals when every side fixes them (an integer none, a decimal its
    // places), the most of them.
    c->ColumnType->DoubleDecimals = merged == types::EvalDouble
                                        ? MergedDoubleDecimals({l[i]->ColumnType.get(), r[i]->ColumnType.get()})
                                        : -1;
    // Whole seconds only when every side's are; a NULL or DATE side has no digits to
    // give, nor a TIME side without fractional digits (put on the current date).
    auto whole = [](const Column& side, types::EvalType t) {
      return t == types::EvalNull || t == types::EvalDate ||
             (side.ColumnType && (side.ColumnType->WholeSeconds ||
                                  (side.ColumnType->Time && side.ColumnType->TimeDigits == 0)));
    };
    c->ColumnType->WholeSeconds =
        merged == types::EvalDatetime && whole(*l[i], lt) && whole(*r[i], rt);
    // Digits a DATETIME(n) side fixes are the column's where every other side's are
    // fixed or whole seconds: the most of them.
    c->ColumnType->DatetimeDigits = -1;
    if (merged == types::EvalDatetime && !c->ColumnType->WholeSeconds) {
      const auto digits = [&](const Column& side, types::EvalType t) {
        return whole(side, t) ? 0 : side.ColumnType ? side.ColumnType->DatetimeDigits : -1;
      };
      const int32_t ld = digits(*l[i], lt), rd = digits(*r[i], rt);
      c->ColumnType->DatetimeDigits = ld < 0 || rd < 0 ? -1 : std::max(ld, rd);
    }
    // A union of TIMEs (or of TIMEs and NULLs) is one: it sorts by the spans.
    c->ColumnType->Time = merged == types::EvalString && (l_time || lt == types::EvalNull) &&
                          (r_time || rt == types::EvalNull);
    // Its digits are the most of its sides' (TIME(0) beside TIME(1) is a TIME(1)).
    c->ColumnType->TimeDigits = -1;
    if (c->ColumnType->Time) {
      const auto digits = [](const Column& side, types::EvalType t) {
        return t == types::EvalNull ? 0 : side.ColumnType->TimeDigits;
      };
      const int32_t ld = digits(*l[i], lt), rd = digits(*r[i], rt);
      c->ColumnType->TimeDigits = ld < 0 || rd < 0 ? -1 : std::max(ld, rd);
    }
    // A union's column holds its sides' values as doubles.
    c->ColumnType->Single = false;
    // A binary string beside a text makes a column of binary strings (a stored column of
    // NULL, a NULL side here, lends nothing), unless it is a literal beside a text that
    // is none: the literal yields (0x41 beside a text column is the text 'A').
    const auto coercible = [](const Column& side, types::EvalType t) {
      return t == types::EvalNull || (side.ColumnType && side.ColumnType->Coercible);
    };
    const auto binary = [&](const Column& side, types::EvalType t, const Column& other,
                            types::EvalType other_t) {
      if (!side.ColumnType || !side.ColumnType->Binary || side.ColumnType->StoredNull) return false;
      return !coercible(side, t) || other_t != types::EvalString || coercible(other, other_t);
    };
    c->ColumnType->Binary =
        merged == types::EvalString && (binary(*l[i], lt, *r[i], rt) || binary(*r[i], rt, *l[i], lt));
    c->ColumnType->Coercible = coercible(*l[i], lt) && coercible(*r[i], rt);
    c->ColumnType->Long = merged == types::EvalString &&
                          ((l[i]->ColumnType && l[i]->ColumnType->Long) ||
                           (r[i]->ColumnType && r[i]->ColumnType->Long));
    // The column holds as many characters as its longest side (a text column of a chain
    // of unions as many as the longest of the whole chain).
    c->ColumnType->CharLength =
        c->ColumnType->Time ? -1
                            : MergedCharLength({l[i]->ColumnType.get(), r[i]->ColumnType.get()});
    // A text column of the whole chain is this step's too, as long as the chain's.
    if (const ColumnType* whole = i < chain_.size() ? chain_[i]->ColumnType.get() : nullptr;
        whole != nullptr && whole->EvalType == types::EvalString && !whole->Time) {
      c->ColumnType->EvalType = types::EvalString;
      c->ColumnType->Decimal = DecimalShape{};
      c->ColumnType->DoubleDecimals = -1;
      c->ColumnType->WholeSeconds = false;
      c->ColumnType->DatetimeDigits = -1;
      c->ColumnType->Time = false;
      c->ColumnType->Binary = whole->Binary;
      c->ColumnType->Coercible = whole->Coercible;
      c->ColumnType->Long = whole->Long;
      c->ColumnType->CharLength = whole->CharLength;
    }
    out.push_back(std::move(c));
  }
  return out;
}
PlanStagePtr UnionStage::clone() const {
  return std::make_shared<UnionStage>(unionKind_, left()->clone(), right()->clone(), chain_);
}
std::shared_ptr<UnionStage> NewUnionStage(UnionKind kind, PlanStagePtr left, PlanStagePtr right,
                                          evaluator::Columns chain) {
  return std::make_shared<UnionStage>(kind, std::move(left), std::move(right), std::move(chain));
}

// ---- GroupByStage ----

namespace {

std::vector<NodePtr> GroupByChildren(PlanStagePtr source, const std::vector<ExprPtr>& keys,
                                     const ProjectedColumns& cols) {
  std::vector<NodePtr> out = ProjectChildren(std::move(source), cols);
  out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

}  // namespace

GroupByStage::GroupByStage(PlanStagePtr source, std::vector<ExprPtr> keys,
                           ProjectedColumns projectedColumns,
                           const collation::Collation* text_collation,
                           std::vector<const collation::Collation*> key_collations)
    : StageBase(kKind, GroupByChildren(std::move(source), keys, projectedColumns)),
      projectedColumns_(std::move(projectedColumns)),
      textCollation_(text_collation),
      keyCollations_(std::move(key_collations)) {}

evaluator::Columns GroupByStage::Columns() const {
  evaluator::Columns out;
  for (const ProjectedColumn& pc : projectedColumns_) out.push_back(pc.Column->ClonePtr());
  return out;
}
std::vector<ExprPtr> GroupByStage::keys() const {
  std::vector<ExprPtr> out;
  for (size_t i = projectedColumns_.size() + 1; i < children_.size(); ++i) out.push_back(ExprAt(i));
  return out;
}
PlanStagePtr GroupByStage::clone() const {
  return std::make_shared<GroupByStage>(source()->clone(), keys(), projectedColumns_,
                                        textCollation_, keyCollations_);
}
void GroupByStage::ReplaceChild(int64_t i, NodePtr n) {
  Node::ReplaceChild(i, n);
  if (i >= 0 && static_cast<size_t>(i) < projectedColumns_.size()) {
    projectedColumns_[static_cast<size_t>(i)].Expr = std::static_pointer_cast<SQLExpr>(n);
  }
}
void GroupByStage::CheckChild(int64_t i, const NodePtr& n) const {
  if (static_cast<size_t>(i) == projectedColumns_.size()) {
    PanicIfNotPlanStage("GroupByStage", n);
  } else {
    PanicIfNotSQLExpr("GroupByStage", n);
  }
}
std::shared_ptr<GroupByStage> NewGroupByStage(
    PlanStagePtr source, std::vector<ExprPtr> keys, ProjectedColumns projectedColumns,
    const collation::Collation* text_collation,
    std::vector<const collation::Collation*> key_collations) {
  return std::make_shared<GroupByStage>(std::move(source), std::move(keys),
                                        std::move(projectedColumns), text_collation,
                                        std::move(key_collations));
}

// ---- OrderByStage ----

std::shared_ptr<OrderByTerm> NewOrderByTerm(ExprPtr expr, bool ascending) {
  return std::make_shared<OrderByTerm>(OrderByTerm{std::move(expr), ascending});
}

namespace {

std::vector<NodePtr> OrderByChildren(PlanStagePtr source,
                                     const std::vector<std::shared_ptr<OrderByTerm>>& terms) {
  std::vector<NodePtr> out{std::move(source)};
  for (const auto& t : terms) out.push_back(t->expr);
  return out;
}

}  // namespace

OrderByStage::OrderByStage(PlanStagePtr source, std::vector<std::shared_ptr<OrderByTerm>> terms,
                           const collation::Collation* text_collation,
                           std::vector<const collation::Collation*> term_collations)
    : StageBase(kKind, OrderByChildren(std::move(source), terms)),
      terms_(std::move(terms)),
      textCollation_(text_collation),
      termCollations_(std::move(term_collations)) {}

PlanStagePtr OrderByStage::clone() const {
  std::vector<std::shared_ptr<OrderByTerm>> terms;
  for (const auto& t : terms_) terms.push_back(NewOrderByTerm(t->expr, t->ascending));
  return std::make_shared<OrderByStage>(source()->clone(), std::move(terms), textCollation_,
                                        termCollations_);
}
void OrderByStage::ReplaceChild(int64_t i, NodePtr n) {
  Node::ReplaceChild(i, n);
  if (i >= 1) terms_[static_cast<size_t>(i - 1)]->expr = std::static_pointer_cast<SQLExpr>(n);
}
void OrderByStage::CheckChild(int64_t i, const NodePtr& n) const {
  if (i == 0) {
    PanicIfNotPlanStage("OrderByStage", n);
  } else {
    PanicIfNotSQLExpr("OrderByStage", n);
  }
}
std::shared_ptr<OrderByStage> NewOrderByStage(
    PlanStagePtr source, std::vector<std::shared_ptr<OrderByTerm>> terms,
    const collation::Collation* text_collation,
    std::vector<const collation::Collation*> term_collations) {
  return std::make_shared<OrderByStage>(std::move(source), std::move(terms), text_collation,
                                        std::move(term_collations));
}

// ---- ExplainStage ----

PlanStagePtr ExplainStage::clone() const {
  return std::make_shared<ExplainStage>(plan()->clone(), columns_, std::nullopt);
}

}  // namespace dravo::evaluator
