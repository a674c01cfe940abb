#include "evaluator/expr/compiled.h"

#include <cmath>

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/values/compare.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator {

using values::SQLValue;

namespace {

// Puts the thread at a tree level for the span of a call: the level a node of the
// program would be evaluated at by the tree walk.
class AtLevel {
 public:
  explicit AtLevel(int level) : saved_(concurrency_internal::tree_depth) {
    concurrency_internal::tree_depth = level;
  }
  ~AtLevel() { concurrency_internal::tree_depth = saved_; }
  AtLevel(const AtLevel&) = delete;
  AtLevel& operator=(const AtLevel&) = delete;

 private:
  int saved_;
};

// The kinds the compiler makes steps of; for each, the argument check is pure (it
// reads the children's types and never reconciles a node).
bool Covered(ExprKind k) {
  switch (k) {
    case ExprKind::kValue:
    case ExprKind::kColumn:
    case ExprKind::kConvert:
    case ExprKind::kComparison:
    case ExprKind::kNullSafeEquals:
    case ExprKind::kIs:
    case ExprKind::kNot:
    case ExprKind::kAnd:
    case ExprKind::kOr:
    case ExprKind::kXor:
    case ExprKind::kAdd:
    case ExprKind::kMultiply:
    case ExprKind::kSubtract:
    case ExprKind::kDivide:
    case ExprKind::kCase:
    case ExprKind::kLike:
      return true;
    default:
      return false;
  }
}

// The order of two numbers of one kind that are both integers or both doubles (neither
// NaN), as CompareTo gives it; false for any other pair, which CompareTo orders.
inline bool CompareNumbers(const SQLValue& l, const SQLValue& r, int* c) {
  if (l.Kind() != r.Kind() || l.Type() != r.Type()) return false;
  if (l.Type() == values::ValueType::kInt64) {
    const int64_t a = l.Int64Val(), b = r.Int64Val();
    *c = a < b ? -1 : (a > b ? 1 : 0);
    return true;
  }
  if (l.Type() != values::ValueType::kFloat) return false;
  // The infinities order as the numbers do; NaN orders as CompareTo says.
  const double a = l.FloatVal(), b = r.FloatVal();
  if (a < b) {
    *c = -1;
  } else if (a > b) {
    *c = 1;
  } else if (a == b) {
    *c = 0;
  } else {
    return false;
  }
  return true;
}

// l op r (ADD, MULT or SUB) for two values of `kind` that are integers or doubles, as
// DoArithmetic computes it: two integers combine exactly as integers; a double on
// either side makes a double. False for every other pair (NULLs, other types, a result
// past the integer range, which is an error), which DoArithmetic computes.
inline bool NumberArithmetic(ArithmeticOperator op, const SQLValue& l, const SQLValue& r,
                             values::SQLValueKind kind, SQLValue* out) {
  using values::ValueType;
  if (l.Kind() != kind || r.Kind() != kind) return false;
  const ValueType lt = l.Type(), rt = r.Type();
  if (lt == ValueType::kInt64 && rt == ValueType::kInt64) {
    const int64_t a = l.Int64Val(), b = r.Int64Val();
    const std::optional<int64_t> d = op == SUB   ? numutil::CheckedSub(a, b)
                                     : op == ADD ? numutil::CheckedAdd(a, b)
                                                 : numutil::CheckedMul(a, b);
    if (!d) return false;
    *out = values::NewSQLInt64(kind, *d);
    return true;
  }
  auto number = [](const SQLValue& v, ValueType t, double* x) {
    if (t == ValueType::kFloat) {
      *x = v.FloatVal();
    } else if (t == ValueType::kInt64) {
      *x = static_cast<double>(v.Int64Val());
    } else {
      return false;
    }
    return true;
  };
  double x, y;
  if ((lt != ValueType::kFloat && rt != ValueType::kFloat) || !number(l, lt, &x) ||
      !number(r, rt, &y)) {
    return false;
  }
  const double d = op == ADD ? x + y : (op == MULT ? x * y : x - y);
  // Past the double range DoArithmetic makes MySQL's error.
  if (!std::isfinite(d) && std::isfinite(x) && std::isfinite(y)) return false;
  *out = values::NewSQLFloat(kind, d);
  return true;
}

// ArithmeticVarargValue or ArithmeticBinaryValue of n operands where every step is one that
// NumberArithmetic computes, or a quotient typed double of integers and doubles;
// false when a step is not, and the value routines compute the whole.
template <typename At>
bool NumberArithmetic(ArithmeticOperator op, types::EvalType quotient_type, size_t n, At at,
                      values::SQLValueKind kind, SQLValue* out) {
  if (n < 2) return false;
  if (op == DIV) {
    const SQLValue &l = at(0), &r = at(1);
    const auto lt = l.Type(), rt = r.Type();
    auto number = [](values::ValueType t) {
      return t == values::ValueType::kInt64 || t == values::ValueType::kFloat;
    };
    if (quotient_type == types::EvalDecimal128 || l.Kind() != kind || r.Kind() != kind ||
        !number(lt) || !number(rt)) {
      return false;
    }
    auto as_double = [](const SQLValue& v) {
      return v.Type() == values::ValueType::kFloat ? v.FloatVal()
                                                   : static_cast<double>(v.Int64Val());
    };
    const double x = as_double(l), y = as_double(r);
    // Division by zero gives NULL.
    if (y == 0) {
      *out = values::NewSQLNull(kind);
      return true;
    }
    const double d = x / y;
    // Past the double range the value routines make MySQL's error.
    if (!std::isfinite(d) && std::isfinite(x) && std::isfinite(y)) return false;
    *out = values::NewSQLFloat(kind, d);
    return true;
  }
  SQLValue acc;
  if (!NumberArithmetic(op, at(0), at(1), kind, &acc)) return false;
  for (size_t i = 2; i < n; ++i) {
    SQLValue next;
    if (!NumberArithmetic(op, acc, at(i), kind, &next)) return false;
    acc = std::move(next);
  }
  *out = std::move(acc);
  return true;
}

bool AllChildrenExprs(const SQLExpr& e) {
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    if (e.ChildAt(i) == nullptr || e.ChildAt(i)->AsExpr() == nullptr) return false;
  }
  return true;
}

}  // namespace

ExprRunner::ExprRunner(ExprPtr root, const ExecutionState& st) : root_(std::move(root)), st_(st) {}

size_t ExprRunner::TreeWalkSteps() const {
  size_t n = 0;
  for (const Step& s : steps_) n += s.op == Op::kTreeWalk ? 1 : 0;
  return n;
}

uint32_t ExprRunner::NewReg() {
  regs_.emplace_back();
  return static_cast<uint32_t>(regs_.size() - 1);
}

size_t ExprRunner::Emit(const Step& s) {
  steps_.push_back(s);
  return steps_.size() - 1;
}

void ExprRunner::Compile() {
  base_ = concurrency_internal::tree_depth;
  // Every level the program stands for stays within what a plain stack holds, so no
  // level it skips would have stopped or faulted the tree walk.
  if (base_ + kMaxCompiledDepth + 1 > kPlainStackTreeDepth) {
    state_ = State::kTreeWalk;
    return;
  }
  result_ = CompileNode(*root_, 1);
  collation_ = &st_.Collation();
  state_ = State::kCompiled;
}

ExprRunner::Operand ExprRunner::CompileOpaque(const SQLExpr& e, int level) {
  Step s{Op::kTreeWalk};
  s.dst = NewReg();
  s.node = &e;
  s.level = level;
  Emit(s);
  return {s.dst, false};
}

ExprRunner::Operand ExprRunner::AsValue(Operand o) {
  if (!o.truth) return o;
  Step s{Op::kToValue};
  s.dst = NewReg();
  s.a = o.reg;
  Emit(s);
  return {s.dst, false};
}

ExprRunner::Operand ExprRunner::CompileNode(const SQLExpr& e, int level) {
  if (level > kMaxCompiledDepth || !Covered(e.kind()) || !AllChildrenExprs(e)) {
    return CompileOpaque(e, level);
  }
  // What the node works out from the tree alone is worked out at its own level, as
  // its Evaluate would.
  const AtLevel at(base_ + level);
  if (e.ChildCount() > 0 && !ValidateArgs(e).ok()) return CompileOpaque(e, level);
  auto value = [&](size_t i) { return AsValue(CompileNode(e.Child(i), level + 1)); };
  switch (e.kind()) {
    case ExprKind::kValue: {
      const uint32_t r = NewReg();
      regs_[r].p = LiteralValue(e);
      return {r, false};
    }
    case ExprKind::kColumn: {
      const auto& c = e.as<SQLColumnExpr>();
      if (c.correlated) return CompileOpaque(e, level);
      Step s{Op::kColumn};
      s.dst = NewReg();
      s.a = static_cast<uint32_t>(columns_.size());
      s.level = level;
      s.node = &e;
      columns_.push_back({&c, ~size_t{0}, nullptr, values::ValueType::kNull});
      Emit(s);
      return {s.dst, false};
    }
    case ExprKind::kConvert: {
      Step s{Op::kConvert};
      s.a = value(0).reg;
      s.type = e.as<SQLConvertExpr>().targetType;
      // b: the places a decimal made a text is written with, plus one; 0: its own.
      if (std::optional<int32_t> places = ConvertedPlaces(e.Child(0), s.type)) {
        s.b = static_cast<uint32_t>(*places) + 1;
      }
      s.dst = NewReg();
      Emit(s);
      return {s.dst, false};
    }
    case ExprKind::kComparison:
    case ExprKind::kNullSafeEquals:
    case ExprKind::kIs: {
      Step s{e.kind() == ExprKind::kComparison
                 ? Op::kCompare
                 : (e.kind() == ExprKind::kIs ? Op::kIs : Op::kNullSafeEq)};
      if (e.kind() == ExprKind::kComparison) {
        s.sub = e.as<SQLComparisonExpr>().op;
        s.collation = e.as<SQLComparisonExpr>().textCollation;
      } else if (e.kind() == ExprKind::kNullSafeEquals) {
        s.collation = e.as<SQLNullSafeEqualsExpr>().textCollation;
      }
      s.a = value(0).reg;
      s.b = value(1).reg;
      s.dst = NewReg();
      Emit(s);
      return {s.dst, true};
    }
    case ExprKind::kLike: {
      Step s{Op::kLike};
      s.a = value(0).reg;
      s.b = value(1).reg;
      s.x = {value(2).reg, false};
      s.sub = e.as<SQLLikeExpr>().caseSensitive ? 1 : 0;
      s.c = static_cast<uint32_t>(likes_.size());
      likes_.emplace_back();
      s.dst = NewReg();
      Emit(s);
      return {s.dst, false};
    }
    case ExprKind::kNot: {
      Step s{Op::kNot};
      s.x = CompileNode(e.Child(0), level + 1);
      s.dst = NewReg();
      Emit(s);
      return {s.dst, true};
    }
    case ExprKind::kAnd:
    case ExprKind::kOr:
    case ExprKind::kXor:
    case ExprKind::kAdd:
    case ExprKind::kMultiply: {
      const bool logic =
          e.kind() == ExprKind::kAnd || e.kind() == ExprKind::kOr || e.kind() == ExprKind::kXor;
      // An arithmetic without operands is a fault the node itself reports.
      if (!logic && e.ChildCount() == 0) return CompileOpaque(e, level);
      std::vector<Operand> operands;
      operands.reserve(e.ChildCount());
      for (size_t i = 0; i < e.ChildCount(); ++i) {
        operands.push_back(logic ? CompileNode(e.Child(i), level + 1) : value(i));
      }
      Step s{logic ? Op::kLogic : Op::kArithVararg};
      s.sub = logic ? static_cast<uint8_t>(e.kind())
                    : static_cast<uint8_t>(static_cast<const SQLArithmeticVarargExpr&>(e).op());
      if (!logic && TypeArithmetic(e, operands, s)) return {s.dst, false};
      s.a = static_cast<uint32_t>(args_.size());
      s.b = static_cast<uint32_t>(operands.size());
      args_.insert(args_.end(), operands.begin(), operands.end());
      s.dst = NewReg();
      Emit(s);
      return {s.dst, logic};
    }
    case ExprKind::kSubtract:
    case ExprKind::kDivide: {
      const auto& n = static_cast<const SQLArithmeticBinaryExpr&>(e);
      Step s{Op::kArithBinary};
      s.sub = n.op();
      s.type = n.op() == DIV ? n.EvalType() : types::EvalNull;
      s.a = value(0).reg;
      s.b = value(1).reg;
      if (n.op() == SUB && TypeArithmetic(e, {{s.a, false}, {s.b, false}}, s)) {
        return {s.dst, false};
      }
      s.dst = NewReg();
      Emit(s);
      return {s.dst, false};
    }
    case ExprKind::kCase: {
      const auto& n = e.as<SQLCaseExpr>();
      const types::EvalType type = n.EvalType();
      const uint32_t dst = NewReg();
      auto move_to_result = [&](Operand from) {
        Step m{Op::kMove};
        m.dst = dst;
        m.a = AsValue(from).reg;
        Emit(m);
      };
      std::vector<size_t> to_end;
      for (size_t b = 0; b < n.BranchCount(); ++b) {
        Step test{Op::kJumpUnless};
        test.x = CompileNode(n.Child(2 * b), level + 1);
        const size_t at_test = Emit(test);
        move_to_result(CompileNode(n.Child(2 * b + 1), level + 1));
        to_end.push_back(Emit(Step{Op::kJump}));
        steps_[at_test].b = static_cast<uint32_t>(steps_.size());
      }
      move_to_result(CompileNode(n.Child(n.ChildCount() - 1), level + 1));
      for (size_t j : to_end) steps_[j].b = static_cast<uint32_t>(steps_.size());
      Step t{Op::kCaseResult};
      t.dst = dst;
      t.type = type;
      // 1: a datetime of the chosen branch without fractional digits gains them; 2: a
      // FLOAT chosen is a plain double.
      t.sub = CaseHasFractionalDigits(n) ? 1 : CaseMakesFloatDouble(n) ? 2 : 0;
      // With 1, the digits a DATETIME(n) type of the CASE fixes, -1 for none.
      t.c = static_cast<uint32_t>(CaseDatetimeDigits(n));
      Emit(t);
      return {dst, false};
    }
    default:
      return CompileOpaque(e, level);
  }
}

bool ExprRunner::TypeArithmetic(const SQLExpr& e, const std::vector<Operand>& operands, Step& s) {
  const types::EvalType type = e.EvalType();
  bool decimal = type == types::EvalDecimal128, dbl = type == types::EvalDouble;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const types::EvalType t = e.Child(i).EvalType();
    decimal = decimal && (t == types::EvalInt64 || t == types::EvalDecimal128);
    dbl = dbl && t == types::EvalDouble;
  }
  if (!decimal && !dbl) return false;
  s.op = decimal ? Op::kDecimalArith : Op::kDoubleArith;
  s.a = static_cast<uint32_t>(args_.size());
  s.b = static_cast<uint32_t>(operands.size());
  args_.insert(args_.end(), operands.begin(), operands.end());
  s.dst = NewReg();
  Emit(s);
  return true;
}

bool ExprRunner::RunDecimalArith(const Step& s, SQLValue* out, Status* error) const {
  auto at = [&](uint32_t i) -> const SQLValue& { return *regs_[args_[s.a + i].reg].p; };
  const values::SQLValueKind kind = at(0).Kind();
  for (uint32_t i = 0; i < s.b; ++i) {
    const SQLValue& v = at(i);
    if ((v.Type() != values::ValueType::kInt64 && v.Type() != values::ValueType::kDecimal128) ||
        v.Kind() != kind) {
      return false;
    }
  }
  // Two integers first combine as integers; from a decimal on, the running value is a
  // decimal and so is every step after it.
  if (at(0).Type() != values::ValueType::kDecimal128 &&
      at(1).Type() != values::ValueType::kDecimal128) {
    return false;
  }
  mathutil::Decimal acc = values::Decimal(at(0));
  const auto op = static_cast<ArithmeticOperator>(s.sub);
  for (uint32_t i = 1; i < s.b; ++i) {
    const mathutil::Decimal x = values::Decimal(at(i));
    Result<mathutil::Decimal> r = op == ADD ? acc.Add(x) : (op == MULT ? acc.Mul(x) : acc.Sub(x));
    if (!r.ok()) {
      *error = r.status();
      return true;
    }
    acc = *std::move(r);
  }
  *out = values::NewSQLDecimal128(kind, std::move(acc));
  return true;
}

bool ExprRunner::RunDoubleArith(const Step& s, SQLValue* out) const {
  auto at = [&](uint32_t i) -> const SQLValue& { return *regs_[args_[s.a + i].reg].p; };
  const values::SQLValueKind kind = at(0).Kind();
  for (uint32_t i = 0; i < s.b; ++i) {
    if (at(i).Type() != values::ValueType::kFloat || at(i).Kind() != kind) return false;
  }
  const auto op = static_cast<ArithmeticOperator>(s.sub);
  double acc = at(0).FloatVal();
  for (uint32_t i = 1; i < s.b; ++i) {
    const double x = at(i).FloatVal();
    const double d = op == ADD ? acc + x : (op == MULT ? acc * x : acc - x);
    // Past the double range the walk makes MySQL's error.
    if (!std::isfinite(d) && std::isfinite(acc) && std::isfinite(x)) return false;
    acc = d;
  }
  *out = values::NewSQLFloat(kind, acc);
  return true;
}

bool ExprRunner::Ready() {
  if (state_ == State::kNotYet) Compile();
  return state_ == State::kCompiled && concurrency_internal::tree_depth == base_;
}

Result<SQLValue> ExprRunner::WalkTree(const Context& ctx, const ExecutionConfig& cfg,
                                      const Row& row) {
  st_.rows = std::span<const Row>(&row, 1);
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  return root_->Evaluate(ctx, cfg, st_);
}

Status ExprRunner::Run(const Context& ctx, const ExecutionConfig& cfg, const Row& row) {
  st_.rows = std::span<const Row>(&row, 1);
  const collation::Collation& collation = *collation_;
  const values::SQLValueKind kind = cfg.sqlValueKind;
  const size_t n = steps_.size();
  for (size_t pc = 0; pc < n; ++pc) {
    const Step& s = steps_[pc];
    Reg& d = regs_[s.dst];
    switch (s.op) {
      case Op::kColumn: {
        ColumnSlot& c = columns_[s.a];
        const RowValues& cells = row.Data;
        if (row.Layout != c.layout || c.at >= cells.size()) {
          if (c.at >= cells.size() || !c.column->IsAt(row.NameAt(c.at))) {
            c.at = row.FieldIndex(c.column->selectID, c.column->databaseName, c.column->tableName,
                                  c.column->columnName);
          }
          // A layout that lacks the column is looked at again every row: such rows are
          // an error's.
          c.layout = c.at != Row::kNoField ? row.Layout : nullptr;
          if (c.at == Row::kNoField) {
            // Not in the row: the node reports it as it does.
            const AtLevel at(base_ + s.level);
            DRAVO_ASSIGN_OR_RETURN(d.own, s.node->Evaluate(ctx, cfg, st_));
            d.p = &d.own;
            break;
          }
        }
        const SQLValue& v = cells[c.at];
        const types::EvalType declared = c.column->columnType.EvalType;
        if ((v.Type() == c.kept && !v.IsBinaryText()) || KeepsDeclaredValue(v, declared)) {
          c.kept = v.Type();
          d.p = &v;
        } else {
          DRAVO_ASSIGN_OR_RETURN(d.own, StoredAsDeclared(v, declared));
          d.p = &d.own;
        }
        break;
      }
      case Op::kConvert: {
        DRAVO_ASSIGN_OR_RETURN(
            SQLValue v,
            ConvertShownTo(
                *regs_[s.a].p, s.type,
                s.b == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(s.b) - 1)));
        d.own = std::move(v);
        d.p = &d.own;
        break;
      }
      case Op::kCompare: {
        const SQLValue& l = *regs_[s.a].p;
        const SQLValue& r = *regs_[s.b].p;
        if (l.IsNull() || r.IsNull()) {
          d.truth = Truth::kUnknown;
          break;
        }
        int c;
        if (!CompareNumbers(l, r, &c)) {
          DRAVO_ASSIGN_OR_RETURN(
              c, values::CompareTo(l, r, s.collation != nullptr ? *s.collation : collation));
        }
        d.truth =
            ComparisonHolds(static_cast<ComparisonOp>(s.sub), c) ? Truth::kTrue : Truth::kFalse;
        break;
      }
      case Op::kNullSafeEq: {
        DRAVO_ASSIGN_OR_RETURN(
            int c, values::CompareTo(*regs_[s.a].p, *regs_[s.b].p,
                                     s.collation != nullptr ? *s.collation : collation));
        d.truth = c == 0 ? Truth::kTrue : Truth::kFalse;
        break;
      }
      case Op::kIs:
        d.truth = IsTestHolds(*regs_[s.a].p, *regs_[s.b].p) ? Truth::kTrue : Truth::kFalse;
        break;
      case Op::kLike: {
        DRAVO_ASSIGN_OR_RETURN(SQLValue v, likes_[s.c].Evaluate(kind, *regs_[s.a].p, *regs_[s.b].p,
                                                                *regs_[s.x.reg].p, s.sub == 1));
        d.own = std::move(v);
        d.p = &d.own;
        break;
      }
      case Op::kNot:
        d.truth = NotTruth(TruthAt(s.x));
        break;
      case Op::kLogic: {
        bool any_false = false, any_null = false;
        size_t trues = 0;
        for (uint32_t i = 0; i < s.b; ++i) {
          const Truth t = TruthAt(args_[s.a + i]);
          any_null = any_null || t == Truth::kUnknown;
          any_false = any_false || t == Truth::kFalse;
          trues += t == Truth::kTrue ? 1 : 0;
        }
        d.truth = CombineTruths(static_cast<ExprKind>(s.sub), any_false, any_null, trues);
        break;
      }
      case Op::kArithVararg: {
        const auto op = static_cast<ArithmeticOperator>(s.sub);
        auto at = [&](size_t i) -> const SQLValue& { return *regs_[args_[s.a + i].reg].p; };
        d.p = &d.own;
        if (NumberArithmetic(op, types::EvalNull, s.b, at, kind, &d.own)) break;
        DRAVO_ASSIGN_OR_RETURN(SQLValue v, ArithmeticVarargValue(op, s.b, at, kind));
        d.own = std::move(v);
        break;
      }
      case Op::kArithBinary: {
        const auto op = static_cast<ArithmeticOperator>(s.sub);
        auto at = [&](size_t i) -> const SQLValue& { return *regs_[i == 0 ? s.a : s.b].p; };
        d.p = &d.own;
        if (NumberArithmetic(op, s.type, 2, at, kind, &d.own)) break;
        DRAVO_ASSIGN_OR_RETURN(SQLValue v, ArithmeticBinaryValue(op, s.type, at(0), at(1), kind));
        d.own = std::move(v);
        break;
      }
      case Op::kDecimalArith:
      case Op::kDoubleArith: {
        Status error;
        const bool typed = s.op == Op::kDecimalArith ? RunDecimalArith(s, &d.own, &error)
                                                     : RunDoubleArith(s, &d.own);
        DRAVO_RETURN_IF_ERROR(error);
        const auto op = static_cast<ArithmeticOperator>(s.sub);
        auto at = [&](size_t i) -> const SQLValue& { return *regs_[args_[s.a + i].reg].p; };
        if (!typed && !NumberArithmetic(op, types::EvalNull, s.b, at, kind, &d.own)) {
          DRAVO_ASSIGN_OR_RETURN(
              SQLValue v, op == SUB ? ArithmeticBinaryValue(op, types::EvalNull, at(0), at(1), kind)
                                    : ArithmeticVarargValue(op, s.b, at, kind));
          d.own = std::move(v);
        }
        d.p = &d.own;
        break;
      }
      case Op::kToValue:
        d.own = TruthValue(regs_[s.a].truth, kind);
        d.p = &d.own;
        break;
      case Op::kJumpUnless: {
        // CASE reads its matcher as a boolean: NULL is not true.
        const bool taken =
            s.x.truth ? regs_[s.x.reg].truth == Truth::kTrue : values::Bool(*regs_[s.x.reg].p);
        if (!taken) pc = s.b - 1;
        break;
      }
      case Op::kJump:
        pc = s.b - 1;
        break;
      case Op::kMove:
        d.p = regs_[s.a].p;
        break;
      case Op::kCaseResult:
        if (!d.p->IsNull() && d.p->EvalType() != s.type) {
          DRAVO_ASSIGN_OR_RETURN(SQLValue v, AsResultValue(s.type, *d.p));
          d.own = std::move(v);
          d.p = &d.own;
        }
        // As SQLCaseExpr::Evaluate gives it: a CASE's binary string is no literal.
        if (d.p->IsBinaryText()) {
          d.own = d.p->SQLVarchar();
          d.p = &d.own;
        }
        if (s.sub == 1 && d.p->Type() == values::ValueType::kTimestamp) {
          d.own = CaseDatetimeValue(*d.p, true, static_cast<int32_t>(s.c));
          d.p = &d.own;
        }
        if (s.sub == 2 && d.p->IsSingle()) {
          d.own = d.p->SQLFloat();
          d.p = &d.own;
        }
        break;
      case Op::kTreeWalk: {
        const AtLevel at(base_ + s.level);
        DRAVO_ASSIGN_OR_RETURN(SQLValue v, s.node->Evaluate(ctx, cfg, st_));
        d.own = std::move(v);
        d.p = &d.own;
        break;
      }
    }
  }
  return Status::OK();
}

Result<SQLValue> ExprRunner::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                      const Row& row) {
  if (!Ready()) return WalkTree(ctx, cfg, row);
  DRAVO_RETURN_IF_ERROR(Run(ctx, cfg, row));
  Reg& r = regs_[result_.reg];
  if (result_.truth) return TruthValue(r.truth, cfg.sqlValueKind);
  if (r.p == &r.own) return std::move(r.own);
  return *r.p;
}

Result<const SQLValue*> ExprRunner::EvaluateInPlace(const Context& ctx, const ExecutionConfig& cfg,
                                                    const Row& row) {
  // A program of one column (a sort key's, a group key's) whose row has the layout it
  // was found in and a value of the type it was last given as it is: that value.
  if (state_ == State::kCompiled && steps_.size() == 1 && steps_[0].op == Op::kColumn &&
      concurrency_internal::tree_depth == base_) {
    const ColumnSlot& c = columns_[0];
    if (row.Layout == c.layout && c.at < row.Data.size() && row.Data[c.at].Type() == c.kept &&
        !row.Data[c.at].IsBinaryText()) {
      return &row.Data[c.at];
    }
  }
  if (!Ready()) {
    DRAVO_ASSIGN_OR_RETURN(walked_, WalkTree(ctx, cfg, row));
    return &walked_;
  }
  DRAVO_RETURN_IF_ERROR(Run(ctx, cfg, row));
  Reg& r = regs_[result_.reg];
  if (!result_.truth) return r.p;
  // A truth register holds no value of its own until asked for one.
  r.own = TruthValue(r.truth, cfg.sqlValueKind);
  return &r.own;
}

Result<bool> ExprRunner::IsTrue(const Context& ctx, const ExecutionConfig& cfg, const Row& row) {
  if (!Ready()) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, WalkTree(ctx, cfg, row));
    return !v.IsNull() && values::Bool(v);
  }
  DRAVO_RETURN_IF_ERROR(Run(ctx, cfg, row));
  const Reg& r = regs_[result_.reg];
  if (result_.truth) return r.truth == Truth::kTrue;
  return !r.p->IsNull() && values::Bool(*r.p);
}

}  // namespace dravo::evaluator
