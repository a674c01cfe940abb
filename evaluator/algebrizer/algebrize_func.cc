// Function calls: aggregates (registered with the SELECT that owns them and replaced
// by a reference to their result column), the scalar names rewritten on the way, and
// the scalar-function factory for every other name; and the raw-filter comparison.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "dravoast/parser/parser.h"
#include "evaluator/algebrizer/algebrizer.h"
#include "evaluator/algebrizer/rewrite.h"
#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/binding.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/special.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/expr/visitors.h"
#include "evaluator/function/decimal_shape.h"
#include "evaluator/function/scalar_function.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/strutil/strutil.h"
#include "parser/keywords.h"

namespace dravo::evaluator {

namespace me = mysqlerrors;
namespace p = parser;

namespace {

// Makes the correlated column references of an aggregate local, without entering the
// subqueries whose plans read them on their own.
class AggFuncColumnDecorrelator final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    const SQLExpr* e = node->AsExpr();
    if (e == nullptr) return Walk(*this, node);
    // EXISTS too: what its plan reads of the enclosing rows is its own to read.
    if (IsSubqueryKind(e->kind())) return node;
    if (!e->is<SQLColumnExpr>()) return Walk(*this, node);
    const auto& c = e->as<SQLColumnExpr>();
    if (!c.correlated) return node;
    return NodePtr(std::make_shared<SQLColumnExpr>(c.selectID, c.databaseName, c.tableName,
                                                   c.columnName, c.columnType, false, c.nullable));
  }
};

Result<std::shared_ptr<SQLAggFunctionExpr>> DecorrelateAggFunctionExpr(
    const std::shared_ptr<SQLAggFunctionExpr>& agg) {
  AggFuncColumnDecorrelator v;
  DRAVO_ASSIGN_OR_RETURN(NodePtr n, Walk(v, agg));
  return std::static_pointer_cast<SQLAggFunctionExpr>(n);
}

Status IncorrectArguments(std::string_view name) {
  return me::Defaultf(me::ErWrongArguments, name);
}

// Calls below the argument count a rewrite reads arrive only from hand-written trees;
// they fail like MySQL's native functions do.
Status WrongParamCount(std::string_view name) {
  return me::Defaultf(me::ErWrongParamcountToNativeFct, name);
}

// The precision and scale of a DECIMAL target of CAST or CONVERT within MySQL's bounds.
Status CheckDecimalTarget(const SQLExpr& type, const SQLExpr& operand) {
  const values::SQLValue* v = LiteralValue(type);
  if (v == nullptr) return Status::OK();
  const ConvertTarget t = evalTypeFromSQLTypeValue(*v);
  if (t.type != types::EvalDecimal128) return Status::OK();
  const std::string name = operand.String();
  if (t.precision > kMaxDecimalPrecision) {
    return me::Defaultf(me::ErTooBigPrecision, t.precision, name, kMaxDecimalPrecision);
  }
  if (t.scale > kMaxDecimalScale) {
    return me::Defaultf(me::ErTooBigScale, t.scale, name, kMaxDecimalScale);
  }
  if (t.scale > t.precision) return me::Defaultf(me::ErMbiggerThanD, name);
  return Status::OK();
}

bool IsReplacedName(std::string_view name) {
  const auto replaced = ReplacedFunctionNames();
  return std::find(replaced.begin(), replaced.end(), name) != replaced.end();
}

bool IsFactoryName(std::string_view name) {
  for (const FunctionNameRow& row : FunctionNameRows()) {
    if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return true;
  }
  return false;
}

Result<ExprPtr> Factory(std::string_view name, std::vector<ExprPtr> args) {
  // A name an earlier pass replaces arrives here only when that pass could not take its
  // arguments (IFNULL(a), INTERVAL(a)), and a name of the table only with a count none of
  // its types takes: both are MySQL's wrong count of a native function.
  if (IsReplacedName(name)) return WrongParamCount(name);
  Result<std::shared_ptr<SQLScalarFunctionExpr>> fn =
      NewSQLScalarFunctionExpr(name, std::move(args));
  if (!fn.ok() && IsFactoryName(name)) return WrongParamCount(name);
  DRAVO_RETURN_IF_ERROR(fn.status());
  return ExprPtr(*std::move(fn));
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateAggregate(const p::FuncExpr& f, std::string_view name) {
  const size_t n = f.Exprs == nullptr ? 0 : f.Exprs->size();
  // COUNT(DISTINCT a, b, ...) counts the distinct tuples without a NULL, as in MySQL.
  if (n != 1 && name != "group_concat" && !(name == "count" && f.Distinct)) {
    return IncorrectArguments(name);
  }
  std::vector<ExprPtr> args;
  for (size_t i = 0; i < n; ++i) {
    const p::SelectExpr& arg = (*f.Exprs)[i];
    if (auto ns = arg.As<p::NonStarExpr>()) {
      DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(ns->Expr));
      args.push_back(std::move(x));
    } else if (arg.Is<p::StarExpr>()) {
      if (name != "count" || f.Distinct) return IncorrectArguments(name);
      args.push_back(Literal(values::NewSQLVarchar(cfg_->sqlValueKind, "*")));
    } else {
      return me::Defaultf(me::ErNotSupportedYet, p::String(*arg));
    }
  }
  if (args.empty()) return IncorrectArguments(name);
  // SUM(0x10) adds the integer 16, a decimal sum as of any integer.
  if (name == "sum") args[0] = NumberOperand(std::move(args[0]), cfg_->sqlValueKind);
  // GROUP_CONCAT's ORDER BY keys follow the arguments; a number names an argument.
  std::vector<bool> ascending;
  if (name == "group_concat" && f.OrderBy != nullptr) {
    const size_t n_args = args.size();
    for (const std::shared_ptr<p::Order>& item : f.OrderBy->Items) {
      ascending.push_back(!strutil::CaseInsensitiveEquals(item->Direction, "desc"));
      p::Expr written = item->Expr;
      if (auto num = written.As<p::NumVal>()) {
        int64_t k = 0;
        const std::string& text = num->Text;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
        if (ec == std::errc() && end == text.data() + text.size()) {
          if (k < 1 || static_cast<size_t>(k) > n_args) {
            return me::Defaultf(me::ErBadFieldError, text, "order clause");
          }
          written = (*f.Exprs)[static_cast<size_t>(k - 1)].As<p::NonStarExpr>()->Expr;
        }
      }
      DRAVO_ASSIGN_OR_RETURN(ExprPtr key, TranslateExpr(written));
      args.push_back(std::move(key));
    }
  }
  if (f.Distinct) {
    for (ExprPtr& a : args) a = AtShownPlaces(a, cfg_->sqlValueKind);
  }
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<SQLAggFunctionExpr> agg,
                         NewSQLAggregationFunctionExpr(name, f.Distinct, std::move(args)));
  if (agg->function() == AggFunction::kGroupConcat) {
    agg->Separator = f.Separator.Else(",");
    agg->GroupConcatMaxLen = cfg_->groupConcatMaxLen;
    agg->OrderAscending = std::move(ascending);
  }

  Algebrizer* owner = this;
  std::vector<int64_t> ids = GatherSelectIDs(agg);
  // The columns of a subquery in the argument (MIN((SELECT MIN(x) FROM t))) belong to
  // that subquery, which no enclosing SELECT holds: they tie the aggregate to none.
  std::erase_if(ids, [&](int64_t id) {
    for (Algebrizer* s = this; s != nullptr; s = s->parent.get()) {
      const std::vector<int64_t>& known = s->currentSelectIDs;
      if (std::find(known.begin(), known.end(), id) != known.end()) return false;
    }
    return true;
  });
  // An aggregate of no column (COUNT(*), SUM(1)) belongs to the SELECT it is written
  // in: when that operand was wrapped into a subquery by the desugarer, the wrapper's
  // single row must not become its group (COUNT(*) > (SELECT ...) would count 1).
  while (ids.empty() && owner->isOperandWrapper && owner->parent != nullptr) {
    owner = owner->parent.get();
  }
  if (!ids.empty()) {
    owner = nullptr;
    for (Algebrizer* s = this; s != nullptr; s = s->parent.get()) {
      if (ContainsAnyInt(s->currentSelectIDs, ids)) {
        owner = s;
        break;
      }
    }
    if (owner == nullptr) return me::Unknownf("Aggregate doesn't include any relevant columns");
  }
  if (owner->currentClause == kWhereClause) return me::Defaultf(me::ErInvalidGroupFuncUse);
  if (owner->currentClause == kGroupClause) {
    return me::Defaultf(me::ErWrongGroupField, agg->String());
  }
  // The aggregate's decimal shape goes with the column that stands for its value.
  ColumnType type{agg->EvalType(), "", types::EvalBinary, DecimalShapeOf(*agg),
                  IsWholeSecondsDatetime(*agg), FixedDoubleDecimals(*agg)};
  type.Single = IsSingleFloat(*agg);
  type.Binary = IsBinaryString(*agg);
  type.Long = IsLongText(*agg);
  // MIN and MAX of TIMEs choose one of them (by span): the column is MySQL's TIME of
  // their digits, as the argument's would be.
  if ((agg->function() == AggFunction::kMin || agg->function() == AggFunction::kMax) &&
      agg->ArgCount() == 1 && IsTimeValued(agg->Child(0))) {
    type.Time = true;
    type.TimeDigits = TimeFractionDigits(agg->Child(0));
  }
  ExprPtr column =
      std::make_shared<SQLColumnExpr>(owner->selectID, GetDatabaseName(agg), "", agg->String(),
                                      std::move(type), owner != this, false);
  if (owner != this) {
    correlated = true;
    DRAVO_ASSIGN_OR_RETURN(agg, DecorrelateAggFunctionExpr(agg));
  }
  owner->aggregates.push_back(std::move(agg));
  return column;
}

Result<std::vector<ExprPtr>> Algebrizer::TranslateFuncArgs(const p::FuncExpr& f) {
  std::vector<ExprPtr> args;
  if (f.Exprs == nullptr) return args;
  for (const p::SelectExpr& arg : f.Exprs->Items) {
    if (auto ns = arg.As<p::NonStarExpr>()) {
      DRAVO_ASSIGN_OR_RETURN(ExprPtr x, TranslateExpr(ns->Expr));
      args.push_back(std::move(x));
      if (ns->As.IsSome()) {
        if (!strutil::CaseInsensitiveEquals(ns->As.Unwrap(), "cast")) {
          return me::Defaultf(me::ErNotSupportedYet, p::String(*arg));
        }
        args.push_back(Literal(values::NewSQLVarchar(cfg_->sqlValueKind, ns->As.Unwrap())));
      }
    } else if (arg.Is<p::StarExpr>()) {
      return IncorrectArguments(f.Name);
    } else {
      return me::Defaultf(me::ErNotSupportedYet, p::String(f));
    }
  }
  return args;
}

namespace {

// FIELD(x, ...)'s CASE, with a long list's elements lending their collation to each of
// its equalities at once (WithListPeers): each element is the one its equality holds.
ExprPtr WithFieldPeers(ExprPtr out, const p::FuncExpr& f) {
  if (f.Exprs == nullptr || f.Exprs->size() < 3) return out;
  std::vector<p::Expr> a;
  for (const p::SelectExpr& arg : f.Exprs->Items) {
    auto ns = arg.As<p::NonStarExpr>();
    if (ns == nullptr || !ns->Expr) return out;
    a.push_back(ns->Expr);
  }
  if (!p::LongListAggregates(a[0], std::vector<p::Expr>(a.begin() + 1, a.end()))) return out;
  const SQLExpr* x = out.get();
  while (x->is<SQLLetExpr>()) x = &x->as<SQLLetExpr>().body();
  if (!x->is<SQLCaseExpr>()) return out;
  const auto& c = x->as<SQLCaseExpr>();
  std::vector<ExprPtr> elements;
  for (size_t b = 0; b < c.BranchCount(); ++b) {
    const ExprPtr m = c.ChildExpr(2 * b);
    if (m->is<SQLComparisonExpr>() && m->ChildExpr(0)->EvalType() == types::EvalString) {
      elements.push_back(m->ChildExpr(1));
    }
  }
  return WithListPeers(std::move(out), elements);
}

}  // namespace

Result<ExprPtr> Algebrizer::TranslateFuncExpr(const p::FuncExpr& f) {
  const std::string lower = strutil::ToLower(f.Name);
  if (p::IsAggregationFunction(lower)) return TranslateAggregate(f, lower);
  if (p::CaseForm form = p::CaseFormOf(f); form.expr) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr out, TranslateRepeatedOperands(form));
    return lower == "field" ? WithFieldPeers(std::move(out), f) : out;
  }

  DRAVO_ASSIGN_OR_RETURN(std::vector<ExprPtr> args, TranslateFuncArgs(f));
  const std::string& name = f.Name;
  const values::SQLValueKind kind = cfg_->sqlValueKind;
  const size_t n = args.size();
  if (name == "date") {
    if (n < 1) return WrongParamCount(name);
    return ExprPtr(NewSQLConvertExpr(args[0], types::EvalDate));
  }
  if (name == "timestamp" && n == 1)
    return ExprPtr(NewSQLConvertExpr(args[0], types::EvalDatetime));
  if (name == "isnull") {
    if (n < 1) return WrongParamCount(name);
    return NewSQLIsExpr(args[0], Literal(values::NewSQLNull(kind)));
  }
  if (name == "rand") {
    args.insert(args.begin(), Literal(values::NewSQLUint64(kind, NextUniqueID())));
    return Factory(name, std::move(args));
  }
  if (name == "week" || name == "weekofyear" || name == "yearweek") {
    const std::string_view target = name == "yearweek" ? "yearweek" : "week";
    if (n == 2) return Factory(target, std::move(args));
    if (n < 1) return WrongParamCount(name);
    const int64_t mode = name == "weekofyear" ? 3 : 0;
    return Factory(target, {args[0], Literal(values::NewSQLInt64(kind, mode))});
  }
  if (name == "adddate" || name == "subdate" || name == "date_add" || name == "date_sub") {
    if (n < 2) return WrongParamCount(name);
    if (n == 2) args.push_back(Literal(values::NewSQLVarchar(kind, "day")));
    args.resize(3);
    // MySQL reads a text amount of a unit other than seconds as an integer, its
    // fraction dropped ('1.5' days are one); a number's it rounds.
    const values::SQLValue* unit = LiteralValue(*args[2]);
    if (kind == values::MySQLValueKind && args[1]->EvalType() == types::EvalString &&
        unit != nullptr && unit->Type() == values::ValueType::kVarchar &&
        unit->String() != "second") {
      args[1] = NewSQLConvertExpr(args[1], types::EvalInt64);
    }
    return Factory(name, std::move(args));
  }
  if (name == "convert" && n == 2) {
    DRAVO_RETURN_IF_ERROR(CheckDecimalTarget(*args[1], *args[0]));
    // A date step of a text gives the text of a date or datetime, yet MySQL casts it to
    // a TIME by the datetime it holds: CAST(ADDDATE('20240102', -2) AS TIME) is
    // 00:00:00, where the text '2023-12-31' alone reads as 00:20:23. The step is made
    // that datetime first, before folding turns it into a text.
    if (evalTypeFromSQLTypeExpr(*args[1]).form == ConvertForm::kTime &&
        args[0]->is<SQLScalarFunctionExpr>() &&
        IsTextDateStep(args[0]->as<SQLScalarFunctionExpr>())) {
      args[0] = NewSQLConvertExpr(args[0], types::EvalDatetime);
    }
    // A CASE of hexadecimal or bit literals and NULLs alone is cast as its choice is
    // (CAST(IF(c, 0x41, NULL) AS SIGNED) is 65): each literal is.
    if (args[0]->is<SQLCaseExpr>() && CaseOfBinaryLiterals(args[0]->as<SQLCaseExpr>()) &&
        types::IsNumeric(evalTypeFromSQLTypeExpr(*args[1]).type)) {
      Status failed;
      ExprPtr cast = WithResults(args[0]->as<SQLCaseExpr>(), [&](ExprPtr r) {
        if (IsNullLiteral(*r)) return r;
        Result<ExprPtr> c = Factory(name, {r, args[1]});
        if (!c.ok()) {
          failed = c.status();
          return r;
        }
        return *std::move(c);
      });
      DRAVO_RETURN_IF_ERROR(failed);
      return cast;
    }
  }
  // The numeric functions that keep their argument's type read a hexadecimal or bit
  // literal or a TIME as the integer (or decimal) arithmetic reads it: ABS(0x41) is the
  // BIGINT 65, not the double a text makes.
  if (n >= 1 && (name == "abs" || name == "round" || name == "truncate" || name == "floor" ||
                 name == "ceil" || name == "ceiling" || name == "mod")) {
    args[0] = NumberOperand(std::move(args[0]), kind);
    if (name == "mod" && n == 2) args[1] = NumberOperand(std::move(args[1]), kind);
  }
  if (name == "benchmark") {
    if (n != 2) return IncorrectArguments(name);
    return NewSQLBenchmarkExpr(args[0], args[1]);
  }
  // MySQL's FROM_UNIXTIME takes a decimal quotient's seconds at the places its type
  // shows: of 0.5 / 4231 (0.000118...) the datetime is 00:00:00.00012.
  if (name == "from_unixtime" && n >= 1) args[0] = AtShownPlaces(args[0], kind);
  return Factory(name, std::move(args));
}

Result<std::shared_ptr<const PipelineExpr>> ParseDravoFilter(const SQLExpr& left,
                                                             const SQLExpr& right) {
  const values::SQLValue* v = LiteralValue(right);
  if (v == nullptr || v->Type() != values::ValueType::kVarchar) {
    return me::Defaultf(me::ErCantUseOptionHere, left.String());
  }
  DRAVO_RETURN_IF_ERROR(dravoast::parser::ParseMatchExprJSON(v->TextVal()).status());
  return DefaultDravoFilterParser(left, right);
}

}  // namespace dravo::evaluator
