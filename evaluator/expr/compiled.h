// An expression tree compiled for the rows of one stage: a flat program of typed
// steps over registers, run once per row in place of the tree walk. It gives what
// evaluating the tree's root over the row gives (value, type and error): each step
// calls the routine the node's Evaluate calls, in the order the tree walk reaches it.
//
// What is compiled: literals, column references of the rows in scope, conversions,
// the comparisons (=, !=, <, <=, <=>, IS), AND, OR, XOR and NOT, LIKE, + - * /, and CASE
// (which IF, IFNULL and COALESCE become). A LIKE step keeps its pattern compiled from
// one row to the next while the pattern stays the same. + - and * of decimals and integers, and of
// doubles, are typed steps that compute on the numbers (a decimal of up to 38 digits
// in registers, no heap) rather than through the values' generic arithmetic. Any other node (a
// function call, a subquery, an aggregate, a correlated column, a node whose argument check fails,
// a node deeper than kMaxCompiledDepth) is one step that calls its Evaluate, at the tree level the
// walk would reach it at, so whatever it counts or refuses by depth stays the same.
//
// Registers: a literal's register points at the literal; a column's at the row's
// value when it has the declared type (no copy); a comparison or logical operator
// keeps its truth without making a value; every other step keeps its value in its
// own register. A column finds its value at the place it was found in the row
// before, after checking that the value there still names it (a row of another
// layout fails the check and is scanned, as the tree walk scans it).
//
// Thread-safety: a runner belongs to one iterator (one task); several runners may
// run one tree at once.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluator/expr/expr.h"
#include "evaluator/expr/logical.h"
#include "evaluator/expr/pattern.h"

namespace dravo::evaluator {

class SQLColumnExpr;

class ExprRunner {
 public:
  // The deepest tree level compiled; deeper nodes are evaluated by the tree walk.
  static constexpr int kMaxCompiledDepth = 64;

  // A runner of root over rows, each evaluated under st with its rows replaced by the
  // row. Compiles on the first row (so a stage that sees no row pays nothing).
  ExprRunner(ExprPtr root, const ExecutionState& st);
  ExprRunner(ExprRunner&&) = default;
  ExprRunner& operator=(ExprRunner&&) = default;

  // The root's value over the row: what Evaluate gives under a tree level of its own
  // (the level of a stage's call).
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg, const Row& row);
  // The same value in place: the runner's own or the row's, valid until the runner runs
  // again or the row changes. Saves a key maker the copy of a value it only reads.
  Result<const values::SQLValue*> EvaluateInPlace(const Context& ctx, const ExecutionConfig& cfg,
                                                  const Row& row);
  // True when that value is true (neither NULL nor false), or its error: a filter's test.
  Result<bool> IsTrue(const Context& ctx, const ExecutionConfig& cfg, const Row& row);

  // After the first row: the program's steps, and how many of them call a node's
  // Evaluate (tests look at them). 0 and 0 when the tree walk runs the whole tree.
  size_t StepCount() const { return steps_.size(); }
  size_t TreeWalkSteps() const;

 private:
  struct Operand {
    uint32_t reg = 0;
    bool truth = false;  // the register holds a truth, not a value
  };
  enum class Op : uint8_t {
    kColumn,       // dst <- the value of column slot a
    kConvert,      // dst <- reg a converted to `type`
    kCompare,      // dst truth <- reg a `sub` reg b
    kNullSafeEq,   // dst truth <- reg a <=> reg b
    kIs,           // dst truth <- reg a IS reg b
    kLike,         // dst <- reg a LIKE reg b ESCAPE reg x (`sub`: case-sensitive), matcher c
    kNot,          // dst truth <- NOT operand x
    kLogic,        // dst truth <- AND, OR or XOR (`sub`: the kind) of args [a, a + b)
    kArithVararg,  // dst <- + or * (`sub`) of the values of args [a, a + b)
    kArithBinary,  // dst <- reg a - or / (`sub`) reg b, a quotient as `type`
    // + * or - (`sub`) of args [a, a + b), typed: the decimal sum, product or
    // difference of integers and decimals, or that of doubles, computed on the
    // numbers themselves when the values have those types (as the node's operand
    // types say they do), else as kArithVararg or kArithBinary computes it.
    kDecimalArith,
    kDoubleArith,
    kToValue,     // dst <- the value of truth register a
    kJumpUnless,  // unless operand x is true (as CASE reads a matcher), go to step b
    kJump,        // go to step b
    kMove,        // dst <- reg a (the same value, not copied)
    kCaseResult,  // dst <- its value as a result of type `type` (AsResultValue)
    kTreeWalk,    // dst <- node's Evaluate at tree level `level`
  };

  struct Step {
    explicit Step(Op o) : op(o) {}
    Op op;
    uint8_t sub = 0;
    types::EvalType type = types::EvalNull;
    uint32_t dst = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    Operand x;
    int level = 0;
    const SQLExpr* node = nullptr;
    const collation::Collation* collation = nullptr;  // a comparison's own; nullptr: the stage's
  };
  struct Reg {
    const values::SQLValue* p = nullptr;
    values::SQLValue own;
    Truth truth = Truth::kUnknown;
  };
  struct ColumnSlot {
    const SQLColumnExpr* column;
    size_t at;  // where the value was found last; past the end: not yet
    // The layout it was found in: a row of that layout holds it there with no look at
    // the names. Held, so that no other layout can take its place in memory.
    RowLayoutPtr layout;
    // A type of value the column was last given as it is: whether a value of a type
    // is kept depends on the type alone.
    values::ValueType kept;
  };

  // Compiles at the current tree level, or decides for the tree walk.
  void Compile();
  Operand CompileNode(const SQLExpr& e, int level);
  Operand CompileOpaque(const SQLExpr& e, int level);
  // The typed step for an arithmetic node, when its operand types allow one: the
  // operands go to args_ and `s` becomes that step.
  bool TypeArithmetic(const SQLExpr& e, const std::vector<Operand>& operands, Step& s);
  // A typed step's value; false when the values' types call for the untyped one.
  bool RunDecimalArith(const Step& s, values::SQLValue* out, Status* error) const;
  bool RunDoubleArith(const Step& s, values::SQLValue* out) const;
  Operand AsValue(Operand o);
  uint32_t NewReg();
  size_t Emit(const Step& s);
  // True when the program runs this row; false for the tree walk.
  bool Ready();
  Status Run(const Context& ctx, const ExecutionConfig& cfg, const Row& row);
  Result<values::SQLValue> WalkTree(const Context& ctx, const ExecutionConfig& cfg, const Row& row);
  Truth TruthAt(Operand o) const {
    const Reg& r = regs_[o.reg];
    return o.truth ? r.truth : TruthOf(*r.p);
  }

  ExprPtr root_;
  ExecutionState st_;
  enum class State : uint8_t { kNotYet, kCompiled, kTreeWalk } state_ = State::kNotYet;
  int base_ = 0;  // the tree level of the caller the program was compiled under
  std::vector<Step> steps_;
  std::vector<Operand> args_;  // the operand lists of variadic steps
  std::vector<Reg> regs_;
  std::vector<ColumnSlot> columns_;
  std::vector<LikeMatcher> likes_;
  Operand result_;
  const collation::Collation* collation_ = nullptr;  // the stage's, looked up once
  values::SQLValue walked_;  // EvaluateInPlace's value when the tree walk runs
};

}  // namespace dravo::evaluator
