// Texts made only of constants compare under the connection's collation, as in MySQL:
// a literal's collation is the connection's and a column's is its table's, and a stage
// evaluates its expressions under its source table's collation. This pass finds the
// comparisons whose two operands are texts of constants (literals, variables, functions
// of them, the columns of derived tables and groupings that hold such texts) and gives
// them the connection's collation, and so the groupings and orderings whose texts are
// all such (MIN, MAX, GROUP BY, ORDER BY, DISTINCT over a table of constants); pushdown
// leaves those in memory. A binary string (a cast to BINARY) has no collation: it
// compares with any text byte by byte.

#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/binding.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/special.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/optimizer/join_regions.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/union_stage.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {

namespace {

using ColumnKey = std::tuple<int64_t, std::string, std::string, std::string>;
using ColumnSet = std::set<ColumnKey>;
// The columns each stage marked so far hands on that hold constant texts.
using StageConstants = std::unordered_map<const PlanStage*, ColumnSet>;

ColumnKey KeyOf(int64_t select_id, std::string_view db, std::string_view table,
                std::string_view name) {
  return {select_id, strutil::ToLower(db), strutil::ToLower(table), strutil::ToLower(name)};
}
ColumnKey KeyOf(const SQLColumnExpr& c) {
  return KeyOf(c.selectID, c.databaseName, c.tableName, c.columnName);
}
ColumnKey KeyOf(const Column& c) { return KeyOf(c.SelectID, c.Database, c.Table, c.Name); }

bool IsText(const SQLExpr& e) {
  const types::EvalType t = e.EvalType();
  return t == types::EvalString || t == types::EvalPolymorphic;
}

// Whether e is a cast to CHAR, whose text takes the connection's character set and
// collation.
bool CharCast(const SQLExpr& e) {
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  const auto& f = e.as<SQLScalarFunctionExpr>();
  if (f.id() != FunctionId::kConvert || f.ChildCount() != 2) return false;
  const ConvertTarget t = evalTypeFromSQLTypeExpr(*f.ChildExpr(1));
  return t.type == types::EvalString && t.form == ConvertForm::kPlain;
}

// Whether a column of type t is a table's text, which carries the table's collation: a
// text column, and an object id column, which clients read as a VARCHAR of its digits.
bool TableTextType(types::EvalType t) {
  return t == types::EvalString || t == types::EvalPolymorphic || t == types::EvalObjectID;
}

// Whether every text column a plan gives holds constant texts (`stages` knows its top).
bool PlanGivesConstantTexts(const PlanStage& plan, const StageConstants* stages) {
  if (stages == nullptr) return false;
  auto it = stages->find(&plan);
  for (const auto& c : plan.Columns()) {
    if (!TableTextType(c->ColumnType->EvalType)) continue;
    if (it == stages->end() || it->second.count(KeyOf(*c)) == 0) return false;
  }
  return true;
}

// Whether an enclosing query's column a subquery reads holds constant texts: the walk
// marks the enclosing query's sources before the subqueries of its conditions, and a
// column's key names its query, so any stage that hands it on knows it.
bool OuterConstantText(const ColumnKey& key, const StageConstants* stages) {
  if (stages == nullptr) return false;
  for (const auto& [stage, columns] : *stages) {
    if (columns.count(key) != 0) return true;
  }
  return false;
}

// Whether e's text comes from no table's text column: only a text column of a table
// carries the table's collation; a number or date written as a text has the
// connection's, as do literals and variables. A scalar subquery's text is one of
// constants when its plan's column holds such texts (`stages` knows the plans marked).
// A let's reference answers as its bound expression (BETWEEN's operand is bound once).
bool ConstantText(ExprShape e, const ColumnSet& constant, const StageConstants* stages = nullptr) {
  const TreeLevel level;
  if (!level.ok()) return false;
  if (e.is<SQLColumnExpr>()) {
    const auto& c = e.as<SQLColumnExpr>();
    if (constant.count(KeyOf(c)) != 0) return true;
    if (c.correlated && OuterConstantText(KeyOf(c), stages)) return true;
    return !TableTextType(c.columnType.EvalType);
  }
  if (e.is<SQLSubqueryExpr>()) return PlanGivesConstantTexts(e.as<SQLSubqueryExpr>().plan(), stages);
  // A binary string has no collation of the connection's (BinaryText).
  if (IsSubqueryExpr(e) || IsBinaryString(e)) return false;
  // A formatted date's text is the connection's whatever its format (a table's text), and
  // so are a cast to CHAR's, an MD5 digest's and a number CONV writes, whatever their
  // argument.
  if (e.is<SQLScalarFunctionExpr>()) {
    const FunctionId id = e.as<SQLScalarFunctionExpr>().id();
    if (id == FunctionId::kDateFormat || id == FunctionId::kFromUnixtimeToFormattedDatetime ||
        id == FunctionId::kMd5 || id == FunctionId::kConv || CharCast(e)) {
      return true;
    }
  }
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const Node* child = e.ChildAt(i).get();
    if (child == nullptr) continue;
    const SQLExpr* x = child->AsExpr();
    if (x == nullptr) return false;
    // An operand that gives no text (a CASE's or IF's condition, NULLIF's comparison, a
    // count or position) lends the result no collation, whatever it reads.
    if (!TableTextType(x->EvalType())) continue;
    if (!ConstantText(*x, constant, stages)) return false;
  }
  return true;
}

// Whether e reads a text column that holds constant texts (outside its subqueries).
bool ReadsConstantText(ExprShape e, const ColumnSet& constant) {
  const TreeLevel level;
  if (!level.ok()) return false;
  if (e.is<SQLColumnExpr>()) {
    return e.EvalType() == types::EvalString && constant.count(KeyOf(e.as<SQLColumnExpr>())) != 0;
  }
  if (IsSubqueryExpr(e)) return false;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const Node* child = e.ChildAt(i).get();
    const SQLExpr* x = child == nullptr ? nullptr : child->AsExpr();
    if (x != nullptr && ReadsConstantText(*x, constant)) return true;
  }
  return false;
}

// Whether the texts e gives order alike by bytes and under a case-insensitive
// collation: one value (a literal), or a formatted date or number, whose words are all
// capitalised alike (MONTHNAME, DATE_FORMAT) and whose letters follow its digits (CONV).
// A cut or case change of one, or a CASE of literals, may put a capital beside a small
// letter ('May', 'ary').
bool OrdersAlikeByBytes(const SQLExpr& e) {
  if (LiteralValue(e) != nullptr) return true;
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  switch (e.as<SQLScalarFunctionExpr>().id()) {
    case FunctionId::kDateFormat:
    case FunctionId::kFromUnixtimeToFormattedDatetime:
    case FunctionId::kMonthName:
    case FunctionId::kDayName:
    case FunctionId::kConv:
      return true;
    default:
      return false;
  }
}

// e without its collation peers (SQLCollationPeersExpr); a list's stay for the list's
// own look (ComparisonMarker::MarkedList).
ExprPtr WithoutPeers(const ExprPtr& e) {
  return e->is<SQLCollationPeersExpr>() && !IsListPeers(*e) ? e->ChildExpr(0) : e;
}

// Whether a stage's comparisons may need a collation of their own: its texts compare
// under neither the connection's collation nor bytes.
bool NeedsMarks(const collation::Collation& connection, const PlanStage& stage) {
  return &connection != &stage.Collation() || !stage.Collation().IsBinary();
}

// e with the comparisons of two constant texts under `connection`, and those of a binary
// string under bytes, where the stage's collation (`source`) differs; subqueries are
// left to the walk over their plans.
// With `keep_source`, the stage is to evaluate under the connection's collation, and every
// other comparison of texts keeps the source's (a CASE's condition over a table's text
// inside an ORDER BY term of constant texts).
class ComparisonMarker final : public NodeVisitor {
 public:
  ComparisonMarker(const ColumnSet& constant, const StageConstants& stages,
                   const collation::Collation& connection, const collation::Collation& source,
                   bool keep_source = false)
      : constant_(constant),
        stages_(stages),
        connection_(connection),
        source_(source),
        keep_source_(keep_source) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    const SQLExpr* e = node->AsExpr();
    if (e == nullptr) return node;
    if (e->is<SQLSubqueryCmpExpr>() || e->is<SQLSubqueryAnyExpr>() || e->is<SQLSubqueryAllExpr>()) {
      return MarkedSubqueryComparison(node);
    }
    if (IsSubqueryExpr(*e)) return node;
    if (IsListPeers(*e)) return MarkedList(node);
    DRAVO_ASSIGN_OR_RETURN(NodePtr walked, Walk(*this, node));
    return Marked(walked);
  }

  // Each expression of `items` (`expr_of` an item's) marked in place; true when one
  // changed.
  template <typename Items, typename ExprOf>
  Result<bool> MarkEach(Items& items, ExprOf expr_of) {
    bool changed = false;
    for (auto& item : items) {
      ExprPtr& x = expr_of(item);
      DRAVO_ASSIGN_OR_RETURN(NodePtr e, Visit(x));
      changed = changed || e != x;
      x = std::static_pointer_cast<SQLExpr>(e);
    }
    return changed;
  }

 private:
  // A long list's equalities (under its elements as collation peers, WithListPeers)
  // compare as with the whole list beside them: when an element is a table's text, none
  // of constant texts takes the connection's collation. Whether one is is asked once for
  // the list. The peers go once the equalities are marked, unless they lend (a later
  // look would mark those equalities anew).
  [[gnu::noinline]] Result<NodePtr> MarkedList(const NodePtr& node) {
    const SQLExpr& e = *node->AsExpr();
    bool lends = false;
    for (size_t i = 1; i < e.ChildCount() && !lends; ++i) {
      lends = !ConstantText(*e.ChildExpr(i), constant_, &stages_);
    }
    DRAVO_ASSIGN_OR_RETURN(NodePtr list, MarkedEqualities(e.ChildAt(0), lends));
    if (!lends) return list;
    node->ReplaceChild(0, std::move(list));
    return node;
  }

  // The equalities of a list (the operands of its OR, the conditions of its CASE, the
  // body of a let around them) marked as `lends` says; every other part as any other.
  Result<NodePtr> MarkedEqualities(const NodePtr& node, bool lends) {
    const TreeLevel level;
    if (!level.ok()) return TreeDepthError();
    const SQLExpr& e = *node->AsExpr();
    if (!HoldsListEqualities(e)) {
      if (!e.is<SQLComparisonExpr>()) return Visit(node);
      DRAVO_ASSIGN_OR_RETURN(NodePtr walked, Walk(*this, node));
      return Marked(walked, lends);
    }
    for (size_t i = 0; i < e.ChildCount(); ++i) {
      const NodePtr& child = e.ChildAt(i);
      if (child == nullptr) continue;
      Result<NodePtr> marked =
          IsListEqualitySlot(e, i) ? MarkedEqualities(child, lends) : Visit(child);
      DRAVO_RETURN_IF_ERROR(marked.status());
      node->ReplaceChild(static_cast<int64_t>(i), *std::move(marked));
    }
    return node;
  }

  // Out of line, so that the frame every level of the walk passes through stays small.
  // `lent`: a list's element that is a table's text stands beside the comparison.
  [[gnu::noinline]] NodePtr Marked(const NodePtr& walked, bool lent = false) const {
    const SQLExpr& w = *walked->AsExpr();
    if (w.is<SQLScalarFunctionExpr>()) return MarkedSearch(walked);
    if (w.is<SQLComparisonExpr>()) {
      const auto& c = w.as<SQLComparisonExpr>();
      const collation::Collation* own = c.textCollation == nullptr ? Own(c, lent) : c.textCollation;
      // Once the collation is decided, an operand's collation peers have done their part
      // (the operand alone is what the database matches a column against), unless the
      // operands alone would be texts made only of constants, which a later look would
      // mark anew.
      ExprPtr l = WithoutPeers(c.ChildExpr(0)), r = WithoutPeers(c.ChildExpr(1));
      if (own == nullptr && OfConstantTexts(*l, *r)) {
        l = c.ChildExpr(0);
        r = c.ChildExpr(1);
      }
      if (own != c.textCollation || l != c.ChildExpr(0) || r != c.ChildExpr(1)) {
        return NodePtr(std::make_shared<SQLComparisonExpr>(c.op, l, r, own));
      }
    } else if (w.is<SQLNullSafeEqualsExpr>()) {
      const auto& c = w.as<SQLNullSafeEqualsExpr>();
      if (const collation::Collation* own = c.textCollation == nullptr ? Own(c) : nullptr) {
        return NodePtr(
            std::make_shared<SQLNullSafeEqualsExpr>(c.ChildExpr(0), c.ChildExpr(1), own));
      }
    }
    return walked;
  }

  // LOCATE and INSTR search, and GREATEST and LEAST of texts compare, in the collation of
  // their texts: the connection's for texts made only of constants, bytes for a binary
  // string, else the stage's. The call is marked with it unless the stage evaluates
  // under it and it is binary, so that memory searches in it and pushdown leaves a
  // search or comparison the database cannot make (it compares code points) in memory.
  [[gnu::noinline]] NodePtr MarkedSearch(const NodePtr& walked) const {
    const auto& f = walked->AsExpr()->as<SQLScalarFunctionExpr>();
    const FunctionId id = f.id();
    // GREATEST and LEAST of texts compare them as a comparison does.
    const bool extreme = (id == FunctionId::kGreatest || id == FunctionId::kLeast) &&
                         f.EvalType() == types::EvalString;
    if ((id != FunctionId::kInstr && id != FunctionId::kLocateFromBeginning &&
         id != FunctionId::kLocateFromIndex && !extreme) ||
        f.textCollation() != nullptr || f.ChildCount() < 2) {
      return walked;
    }
    const size_t n = extreme ? f.ChildCount() : 2;
    bool binary = false, constant = true;
    for (size_t i = 0; i < n; ++i) {
      binary = binary || IsBinaryString(*f.ChildExpr(i));
      constant = constant && ConstantText(*f.ChildExpr(i), constant_, &stages_);
    }
    const collation::Collation* in = &source_;
    if (binary) {
      in = &collation::BinaryCollation();
    } else if (constant) {
      in = &connection_;
    }
    if (in->IsBinary() && in == &source_ && !keep_source_) return walked;
    return f.WithTextCollation(in);
  }

  // A comparison of two plans' rows (IN, ANY, ALL, (SELECT ...) = (SELECT ...)) in the
  // connection's collation when both sides give only constant texts.
  [[gnu::noinline]] NodePtr MarkedSubqueryComparison(const NodePtr& node) const {
    const auto& d = static_cast<const SQLDoubleSubqueryExpr&>(*node->AsExpr());
    if (d.TextCollation() != nullptr || &connection_ == &source_) return node;
    bool texts = false, constant = true;
    if (const ProjectedColumns* operands = d.LeftOperands()) {
      for (const ProjectedColumn& pc : *operands) {
        if (!TableTextType(pc.Expr->EvalType())) continue;
        texts = true;
        constant = constant && ConstantText(*pc.Expr, constant_, &stages_);
      }
    } else {
      constant = PlanGivesConstantTexts(*d.LeftPlan(), &stages_);
    }
    for (const auto& c : d.RightPlan()->Columns()) {
      texts = texts || TableTextType(c->ColumnType->EvalType);
    }
    constant = constant && PlanGivesConstantTexts(*d.RightPlan(), &stages_);
    if (!texts) return node;
    const collation::Collation* own = nullptr;
    if (constant) {
      own = keep_source_ ? nullptr : &connection_;
    } else if (keep_source_) {
      own = &source_;
    }
    return own == nullptr ? node : NodePtr(d.WithTextCollation(own));
  }

  // The collation a comparison takes instead of the stage's, or nullptr.
  const collation::Collation* Own(const SQLBinaryNode& c, bool lent = false) const {
    if (!source_.IsBinary() && (IsBinaryString(c.left()) || IsBinaryString(c.right()))) {
      return &collation::BinaryCollation();
    }
    if (&connection_ == &source_) return nullptr;
    if (!lent && OfConstantTexts(c)) return keep_source_ ? nullptr : &connection_;
    if (keep_source_ && (IsText(c.left()) || IsText(c.right()))) return &source_;
    return nullptr;
  }

  bool OfConstantTexts(const SQLBinaryNode& c) const { return OfConstantTexts(c.left(), c.right()); }
  bool OfConstantTexts(const SQLExpr& l, const SQLExpr& r) const {
    return l.EvalType() == types::EvalString && r.EvalType() == types::EvalString &&
           ConstantText(l, constant_, &stages_) && ConstantText(r, constant_, &stages_);
  }

  const ColumnSet& constant_;
  const StageConstants& stages_;
  const collation::Collation& connection_;
  const collation::Collation& source_;
  const bool keep_source_;
};

// The item itself, or a projected column's expression, as ComparisonMarker::MarkEach
// reads them.
ExprPtr& Itself(ExprPtr& e) { return e; }
ExprPtr& ExprOfColumn(ProjectedColumn& pc) { return pc.Expr; }

// Marks the plan's stages bottom-up, keeping for each stage the columns it hands on that
// hold constant texts.
class ConstantTextPass final : public NodeVisitor {
 public:
  explicit ConstantTextPass(const OptimizerConfig& cfg) : connection_(cfg.Collation()) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (!node->IsPlanStage()) return Walk(*this, node);
    const TreeLevel level;
    if (!level.ok()) return TreeDepthError();
    // A stage's sources first, then its expressions: a correlated subquery in them reads
    // the sources' columns, and knows which hold constant texts only once they are marked.
    const std::vector<NodePtr> children = node->Children();
    for (const bool sources : {true, false}) {
      for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] == nullptr || children[i]->IsPlanStage() != sources) continue;
        DRAVO_ASSIGN_OR_RETURN(NodePtr replaced, Visit(children[i]));
        node->ReplaceChild(static_cast<int64_t>(i), std::move(replaced));
      }
    }
    return MarkStage(std::static_pointer_cast<PlanStage>(node));
  }

 private:
  // Out of line, so that the frame every level of the walk passes through stays small.
  [[gnu::noinline]] Result<NodePtr> MarkStage(const PlanStagePtr& stage) {
    ColumnSet out;
    PlanStagePtr result = stage;
    switch (stage->kind()) {
      case StageKind::kProject: {
        const auto& p = stage->as<ProjectStage>();
        const ColumnSet& in = Of(p.source());
        bool changed = false;
        DRAVO_ASSIGN_OR_RETURN(ProjectedColumns pcs,
                               Mark(p.projectedColumns(), in, *stage, changed));
        for (const ProjectedColumn& pc : pcs) Note(pc, in, out);
        if (changed) result = NewProjectStage(p.source(), std::move(pcs));
        break;
      }
      case StageKind::kGroupBy: {
        const auto& g = stage->as<GroupByStage>();
        const ColumnSet& in = Of(g.source());
        bool changed = false;
        DRAVO_ASSIGN_OR_RETURN(ProjectedColumns pcs,
                               Mark(g.projectedColumns(), in, *stage, changed));
        for (const ProjectedColumn& pc : pcs) Note(pc, in, out);
        std::vector<ExprPtr> exprs = g.keys();
        for (const ProjectedColumn& pc : pcs) exprs.push_back(pc.Expr);
        const collation::Collation* own =
            g.textCollation() == nullptr && OfConstantTexts(exprs, in, *stage) ? &connection_
                                                                               : g.textCollation();
        // Otherwise each key of constant texts that reads such a column groups under the
        // connection's collation, the others under the source's (GROUP BY x, name over a
        // union of 'a' and 'A' beside the names).
        std::vector<const collation::Collation*> per_key = g.keyCollations();
        if (own == nullptr && per_key.empty()) per_key = PerKeyCollations(g.keys(), in, *stage);
        std::vector<ExprPtr> keys = g.keys();
        if (own != nullptr && g.textCollation() == nullptr) {
          ComparisonMarker m(in, constant_, connection_, stage->Collation(), true);
          DRAVO_RETURN_IF_ERROR(m.MarkEach(keys, Itself).status());
          DRAVO_RETURN_IF_ERROR(m.MarkEach(pcs, ExprOfColumn).status());
        }
        if (own == nullptr) {
          DRAVO_RETURN_IF_ERROR(MarkComparisons(keys, in, *stage, changed));
          if (&connection_ != &stage->Collation()) {
            for (const ProjectedColumn& pc : pcs) MarkAggregates(pc.Expr, in);
          }
        }
        if (changed || own != g.textCollation() || per_key != g.keyCollations()) {
          result =
              NewGroupByStage(g.source(), std::move(keys), std::move(pcs), own, std::move(per_key));
        }
        break;
      }
      case StageKind::kFilter: {
        const auto& f = stage->as<FilterStage>();
        out = Of(f.source());
        if (f.matcher() != nullptr && NeedsMarks(connection_, *stage)) {
          ComparisonMarker m(out, constant_, connection_, stage->Collation());
          DRAVO_ASSIGN_OR_RETURN(NodePtr matcher, m.Visit(f.matcher()));
          if (matcher != f.matcher()) {
            result = NewFilterStage(f.source(), std::static_pointer_cast<SQLExpr>(matcher));
          }
        }
        break;
      }
      case StageKind::kSubquerySource: {
        const auto& q = stage->as<SubquerySourceStage>();
        const ColumnSet& in = Of(q.source());
        const Columns inner = q.source()->Columns();
        const Columns outer = stage->Columns();
        for (size_t i = 0; i < inner.size() && i < outer.size(); ++i) {
          if (in.count(KeyOf(*inner[i])) != 0) out.insert(KeyOf(*outer[i]));
        }
        break;
      }
      case StageKind::kJoin: {
        // A join hands on the texts of both sides, and its condition may compare two.
        const auto& j = stage->as<JoinStage>();
        out = Of(j.left());
        const ColumnSet& right = Of(j.right());
        out.insert(right.begin(), right.end());
        if (j.matcher() != nullptr && NeedsMarks(connection_, *stage)) {
          ComparisonMarker m(out, constant_, connection_, stage->Collation());
          DRAVO_ASSIGN_OR_RETURN(NodePtr matcher, m.Visit(j.matcher()));
          if (matcher != j.matcher()) {
            result = NewJoinStage(j.joinKind(), j.left(), j.right(),
                                  std::static_pointer_cast<SQLExpr>(matcher));
          }
        }
        break;
      }
      case StageKind::kUnion: {
        // A union's column holds constant texts when every branch gives it a constant
        // text or no text at all (a number or date made a text has the connection's
        // collation); a table's text in any branch gives the column that table's.
        const auto& u = stage->as<UnionStage>();
        const ColumnSet& left = Of(u.left());
        const ColumnSet& right = Of(u.right());
        const Columns lc = u.left()->Columns();
        const Columns rc = u.right()->Columns();
        const Columns uc = stage->Columns();
        const auto constant = [](const ColumnSet& set, const Column& c) {
          return set.count(KeyOf(c)) != 0 || !TableTextType(c.ColumnType->EvalType);
        };
        for (size_t i = 0; i < uc.size() && i < lc.size() && i < rc.size(); ++i) {
          if (uc[i]->ColumnType->EvalType == types::EvalString && constant(left, *lc[i]) &&
              constant(right, *rc[i])) {
            out.insert(KeyOf(*uc[i]));
          }
        }
        break;
      }
      case StageKind::kLimit:
        out = Of(stage->as<LimitStage>().source());
        break;
      case StageKind::kOrderBy: {
        const auto& o = stage->as<OrderByStage>();
        out = Of(o.source());
        std::vector<ExprPtr> exprs;
        for (const auto& t : o.terms()) exprs.push_back(t->expr);
        if (o.textCollation() == nullptr && OfConstantTexts(exprs, out, *stage)) {
          ComparisonMarker m(out, constant_, connection_, stage->Collation(), true);
          DRAVO_RETURN_IF_ERROR(m.MarkEach(exprs, Itself).status());
          std::vector<std::shared_ptr<OrderByTerm>> terms;
          for (size_t i = 0; i < exprs.size(); ++i) {
            terms.push_back(NewOrderByTerm(exprs[i], o.terms()[i]->ascending));
          }
          result = NewOrderByStage(o.source(), std::move(terms), &connection_);
        } else if (o.textCollation() == nullptr) {
          bool changed = false;
          DRAVO_RETURN_IF_ERROR(MarkComparisons(exprs, out, *stage, changed));
          std::vector<std::shared_ptr<OrderByTerm>> terms = o.terms();
          if (changed) {
            for (size_t i = 0; i < terms.size(); ++i) {
              terms[i] = NewOrderByTerm(exprs[i], terms[i]->ascending);
            }
          }
          // Otherwise each term of constant texts that reads such a column orders under the
          // connection's collation, the others under the source's (ORDER BY d.k, t.name over
          // a join with a table of constants).
          std::vector<const collation::Collation*> per_term =
              o.termCollations().empty() ? PerKeyCollations(exprs, out, *stage, true)
                                         : o.termCollations();
          if (changed || per_term != o.termCollations()) {
            result = NewOrderByStage(o.source(), std::move(terms), nullptr, std::move(per_term));
          }
        }
        break;
      }
      default:
        break;
    }
    if (!out.empty()) constant_[result.get()] = std::move(out);
    return NodePtr(result);
  }

  const ColumnSet& Of(const PlanStagePtr& s) const {
    static const ColumnSet* const kNone = new ColumnSet();
    auto it = constant_.find(s.get());
    return it == constant_.end() ? *kNone : it->second;
  }

  // The projected columns with their comparisons marked, when the stage's collation is
  // not already the connection's.
  Result<ProjectedColumns> Mark(const ProjectedColumns& pcs, const ColumnSet& in,
                                const PlanStage& stage, bool& changed) const {
    if (!NeedsMarks(connection_, stage)) return pcs;
    ProjectedColumns out = pcs;
    ComparisonMarker m(in, constant_, connection_, stage.Collation());
    DRAVO_ASSIGN_OR_RETURN(const bool marked, m.MarkEach(out, ExprOfColumn));
    changed = changed || marked;
    return out;
  }

  // The comparisons and searches of keys or terms marked, when the stage's collation is
  // not already the connection's binary one: a key's own texts group under the stage's
  // collation, but a comparison of constant texts inside it (GROUP BY 'a' >= d.k) compares
  // under the connection's, as the same comparison in the select list does.
  Status MarkComparisons(std::vector<ExprPtr>& exprs, const ColumnSet& in,
                         const PlanStage& stage, bool& changed) const {
    if (!NeedsMarks(connection_, stage)) return Status::OK();
    ComparisonMarker m(in, constant_, connection_, stage.Collation());
    DRAVO_ASSIGN_OR_RETURN(const bool marked, m.MarkEach(exprs, Itself));
    changed = changed || marked;
    return Status::OK();
  }

  // Whether a grouping's or ordering's expressions are all made only of constants and
  // one of them reads a text column that holds constant texts: such a stage groups,
  // orders and aggregates its texts under the connection's collation. A number or a date
  // made a text alone does not take a stage's grouping away from the database.
  bool OfConstantTexts(std::span<const ExprPtr> exprs, const ColumnSet& in,
                       const PlanStage& stage) const {
    if (&connection_ == &stage.Collation() || in.empty()) return false;
    bool reads = false;
    for (const ExprPtr& e : exprs) {
      if (!ConstantText(*e, in, &constant_)) return false;
      reads = reads || ReadsConstantText(*e, in);
    }
    return reads;
  }

  // The connection's collation for each key of constant texts that reads such a column
  // and nullptr for the others, or none when no key is such or the stage's texts compare
  // under the connection's collation already.
  // With `ordering`, so does each term of constant texts that bytes may order otherwise
  // (OrdersAlikeByBytes): a grouping of formatted dates keeps its pushdown, but ORDER BY
  // SUBSTRING(MONTHNAME(d), -3) puts 'ary' before 'May', as MySQL does.
  std::vector<const collation::Collation*> PerKeyCollations(const std::vector<ExprPtr>& keys,
                                                            const ColumnSet& in,
                                                            const PlanStage& stage,
                                                            bool ordering = false) const {
    if (&connection_ == &stage.Collation()) return {};
    std::vector<const collation::Collation*> per_key(keys.size(), nullptr);
    bool any = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i]->EvalType() == types::EvalString && ConstantText(*keys[i], in, &constant_) &&
          (ReadsConstantText(*keys[i], in) || (ordering && !OrdersAlikeByBytes(*keys[i])))) {
        per_key[i] = &connection_;
        any = true;
      }
    }
    if (!any) per_key.clear();
    return per_key;
  }

  // Otherwise each aggregate whose texts are all made only of constants and read such a
  // column compares them under the connection's collation (MIN(d.k) beside MIN(t.name)
  // over a join with a table of constants): MIN, MAX, a DISTINCT set, GROUP_CONCAT's
  // ORDER BY. Set in place: an aggregate's node is its grouping's alone.
  void MarkAggregates(const ExprPtr& e, const ColumnSet& in) const {
    const TreeLevel level;
    if (!level.ok() || IsSubqueryExpr(*e)) return;
    if (e->is<SQLAggFunctionExpr>()) {
      auto& agg = e->as<SQLAggFunctionExpr>();
      const AggFunction fn = agg.function();
      if (agg.TextCollation != nullptr ||
          (fn != AggFunction::kMin && fn != AggFunction::kMax &&
           fn != AggFunction::kGroupConcat && !agg.Distinct())) {
        return;
      }
      bool reads = false;
      for (size_t i = 0; i < agg.ChildCount(); ++i) {
        const SQLExpr& x = agg.Child(i);
        if (!TableTextType(x.EvalType())) continue;
        if (!ConstantText(x, in, &constant_)) return;
        reads = reads || ReadsConstantText(x, in);
      }
      if (reads) agg.TextCollation = &connection_;
      return;
    }
    for (size_t i = 0; i < e->ChildCount(); ++i) {
      const NodePtr& child = e->ChildAt(i);
      if (child != nullptr && child->AsExpr() != nullptr) {
        MarkAggregates(std::static_pointer_cast<SQLExpr>(child), in);
      }
    }
  }

  // A text column whose value folded to NULL (MIN(TRIM(NULL))) still is one of constants:
  // it lends a union no table's collation.
  void Note(const ProjectedColumn& pc, const ColumnSet& in, ColumnSet& out) const {
    const bool text = pc.Expr->EvalType() == types::EvalString ||
                      (pc.Column->ColumnType->EvalType == types::EvalString &&
                       pc.Expr->EvalType() == types::EvalNull);
    if (text && ConstantText(*pc.Expr, in, &constant_)) {
      out.insert(KeyOf(*pc.Column));
    }
  }

  const collation::Collation& connection_;
  StageConstants constant_;
};

}  // namespace

Result<NodePtr> MarkConstantTextComparisons(const OptimizerConfig& cfg, const NodePtr& n) {
  ConstantTextPass pass(cfg);
  return pass.Visit(n);
}

}  // namespace dravo::evaluator
