/*
 * Folds operator nodes: operands are evaluated through eval, and once they are constant the
 * operator's function computes the result; otherwise the node is kept, rebuilt around its folded
 * operands where needed. A missing operand under a real document is settled by rules for each
 * operator, while without a document its error goes up to the caller. The operator tables are
 * built once and then only read, so threads can share them.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/eval/bsoncompare/bsoncompare.h"
#include "dravoast/eval/eval.h"
#include "dravoast/eval/evaluator_internal.h"
#include "dravoast/internal/bsonutil/arith.h"
#include "dravoast/internal/bsonutil/mathfuncs.h"
#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::eval {
namespace {

using bsoncore::OwnedValue;
using bsoncore::Value;
using UnaryFn = Result<OwnedValue> (*)(const Value&);
using BinaryFn = Result<OwnedValue> (*)(const Value&, const Value&);

// Gives Compare the signature the table of binary functions needs; its int becomes the result
// unchanged.
Result<OwnedValue> Cmp(const Value& a, const Value& b) {
  DRAVO_ASSIGN_OR_RETURN(int c, bsoncompare::Compare(a, b));
  return bsonutil::Int32(c);
}

// An operator that is not listed is left for the database, with its operand folded. std::less<>
// permits lookups by string_view without building a string.
const std::map<std::string, UnaryFn, std::less<>>& unaryFunctions() {
  static const std::map<std::string, UnaryFn, std::less<>> kTable = {
      {"$abs", bsonutil::Abs},     {"$ceil", bsonutil::Ceil}, {"$exp", bsonutil::Exp},
      {"$floor", bsonutil::Floor}, {"$ln", bsonutil::Ln},     {"$log10", bsonutil::Log10},
      {"$not", bsonutil::Not},     {"$sqrt", bsonutil::Sqrt}, {"$toString", bsonutil::ToString},
  };
  return kTable;
}

// The six comparison operators are not here, because evalBinary tries them first through compare;
// only $cmp, which returns a number, is.
const std::map<std::string, BinaryFn, std::less<>>& binaryFunctions() {
  static const std::map<std::string, BinaryFn, std::less<>> kTable = {
      {"$add", bsonutil::Add},       {"$and", bsonutil::And},      {"$cmp", Cmp},
      {"$concat", bsonutil::Concat}, {"$divide", bsonutil::Div},   {"$log", bsonutil::Log},
      {"$mod", bsonutil::Mod},       {"$multiply", bsonutil::Mul}, {"$nor", bsonutil::Nor},
      {"$or", bsonutil::Or},         {"$pow", bsonutil::Pow},      {"$subtract", bsonutil::Sub},
  };
  return kTable;
}

// Must stay in step with compare, which treats a name it does not test for as $gte.
const std::set<std::string, std::less<>>& evaluableBinaryComparisonOperators() {
  static const std::set<std::string, std::less<>> kOps = {"$eq", "$gt",  "$gte",
                                                          "$lt", "$lte", "$ne"};
  return kOps;
}

// Operators whose result for a missing operand is null.
bool IsNullOnMissing(std::string_view op) {
  static const std::set<std::string, std::less<>> kOps = {
      "$add", "$divide", "$log", "$mod", "$multiply", "$pow", "$subtract"};
  return kOps.count(op) != 0;
}

Evaluated BoolResult(bool b) {
  return ConstantResult(MakeConstant(b ? bsonutil::True() : bsonutil::False()));
}

Evaluated Int32Result(int32_t i) { return ConstantResult(MakeConstant(bsonutil::Int32(i))); }

// Null has no payload bytes, so its estimate is 0.
Evaluated NullResult() { return Evaluated{NullConstant(), 0}; }

// An error from an operator's function fails the evaluation; the node is not quietly kept.
Result<Evaluated> ValueResult(Result<OwnedValue> v) {
  if (!v.ok()) return v.status();
  return ConstantResult(MakeConstant(std::move(v).value()));
}

// The BSON value of a fully constant expression: a constant, or a document or
// array literal made only of constants.
Result<ast::RawValue> extractConstant(const ast::ExprPtr& e) {
  // Needed because eval returns literals as Document and Array nodes even when all their parts are
  // constant. Building the BSON value here lets $eq compare [1, 2] with [1, 1 + 1] after the inner
  // sum has folded.
  switch (e->kind()) {
    case ast::NodeKind::kConstant:
      return e->As<ast::Constant>()->Value;
    case ast::NodeKind::kDocument: {
      std::vector<uint8_t> buf;
      // start marks the place of the length, which AppendDocumentEnd fills in once the size is
      // known; the two calls must be paired.
      int32_t start = bsoncore::AppendDocumentStart(buf);
      for (const ast::DocumentElement& el : e->As<ast::Document>()->Elements) {
        // The first part that is not constant ends the attempt, and the half-built buffer is
        // dropped.
        DRAVO_ASSIGN_OR_RETURN(ast::RawValue v, extractConstant(el.Expr));
        bsoncore::AppendValueElement(buf, el.Name, v.Core());
      }
      DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(buf, start));
      return ast::RawValue::Own(bsontype::Type::EmbeddedDocument, std::move(buf));
    }
    case ast::NodeKind::kArray: {
      std::vector<uint8_t> buf;
      int32_t start = bsoncore::AppendArrayStart(buf);
      size_t i = 0;
      for (const ast::ExprPtr& el : e->As<ast::Array>()->Elements) {
        DRAVO_ASSIGN_OR_RETURN(ast::RawValue v, extractConstant(el));
        // BSON arrays are documents keyed by position, so the elements are named "0", "1" and so
        // on.
        bsoncore::AppendValueElement(buf, std::to_string(i++), v.Core());
      }
      DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(buf, start));
      return ast::RawValue::Own(bsontype::Type::Array, std::move(buf));
    }
    case ast::NodeKind::kAggExpr:
      return extractConstant(e->As<ast::AggExpr>()->Expr);
    case ast::NodeKind::kVariableRef:
      return NewError("use of undefined variable: " + e->As<ast::VariableRef>()->Name);
    default:
      return ErrCouldNotBeFullyEvaluated();
  }
}

Result<bool> compare(std::string_view op, const Value& left, const Value& right) {
  DRAVO_ASSIGN_OR_RETURN(int c, bsoncompare::Compare(left, right));
  if (op == "$eq") return c == 0;
  if (op == "$ne") return c != 0;
  if (op == "$lt") return c < 0;
  if (op == "$lte") return c <= 0;
  if (op == "$gt") return c > 0;
  // What remains is $gte.
  return c >= 0;
}

// Two missing operands compare as equal: $eq, $gte and $lte are true, $cmp is 0, $ne, $lt and $gt
// are false, and arithmetic gives null.
Evaluated evalBinaryMissingBothFields(std::string_view op) {
  if (op == "$eq" || op == "$gte" || op == "$lte") return BoolResult(true);
  if (op == "$cmp") return Int32Result(0);
  if (IsNullOnMissing(op)) return NullResult();
  return BoolResult(false);
}

Result<bsontype::Type> convertToTypeFromConstant(const ast::RawValue& to) {
  Value v = to.Core();
  if (v.IsNumber()) {
    std::pair<int64_t, bool> n = bsonutil::AsInt64OK(v);
    if (!n.second) return NewError("in $convert, numeric 'to' argument is not an integer");
    std::pair<bsontype::Type, bool> t = bsonutil::Int64ToTypeOK(n.first);
    if (!t.second) {
      return NewError("in $convert, numeric value for 'to' does not correspond to a BSON type: " +
                      std::to_string(n.first));
    }
    return t.first;
  }
  if (v.Type == bsontype::Type::String) {
    std::string name = v.StringValue();
    std::pair<bsontype::Type, bool> t = bsonutil::StringToTypeOK(name);
    if (!t.second) return NewError("unknown type name: " + name);
    return t.first;
  }
  return NewError("$convert's 'to' argument must be a string or number, but is " +
                  std::string(bsonutil::TypeToString(v.Type)));
}

}  // namespace

// self is the pointer to n's own node, passed along so that an unchanged node can be returned
// without a copy.
Result<Evaluated> exprEvaluator::evalUnary(const ast::Unary& n, const ast::ExprPtr& self,
                                           const Held& current) const {
  Result<Evaluated> operand = eval(n.Expr, current);
  if (!operand.ok()) {
    if (MissingInDocument(operand.status(), current)) {
      // A missing value is falsy, so $not gives true; the other unary operators give null.
      return n.Op == "$not" ? BoolResult(true) : NullResult();
    }
    return operand.status();
  }
  if (const auto* c = operand->expr->As<ast::Constant>()) {
    auto fn = unaryFunctions().find(n.Op);
    if (fn != unaryFunctions().end()) return ValueResult(fn->second(c->Value.Core()));
  }
  if (operand->expr == n.Expr) return Evaluated{self, operand->memory};
  return Evaluated{ast::NewUnary(n.Op, operand->expr), operand->memory};
}

// One operand is missing and other is the one still to be looked at. The rules below are written
// for a missing left side, so flip turns the operator round when the right side is missing: $lt(3,
// $m) is handled as a missing value compared with 3 from the other direction.
Result<Evaluated> exprEvaluator::evalBinaryMissingField(const std::string& given_op,
                                                        const ast::ExprPtr& other,
                                                        const Held& current, bool flip) const {
  std::string op = flip ? ast::Flip(given_op) : given_op;
  Result<Evaluated> r = eval(other, current);
  if (!r.ok()) {
    // Reached only when the left operand was missing first; evalBinary evaluates left successfully
    // before it calls here with flip set.
    if (MissingInDocument(r.status(), current)) return evalBinaryMissingBothFields(op);
    return r.status();
  }
  // Missing sorts below anything present, null included, so these hold whatever the other side
  // turns out to be, even if it is not constant.
  if (op == "$lt" || op == "$lte" || op == "$ne") return BoolResult(true);
  // The sign follows the original operand order: $cmp($m, 3) is -1 and $cmp(3, $m) is 1.
  if (op == "$cmp") return Int32Result(flip ? 1 : -1);
  if (op == "$or") {
    if (const auto* c = r->expr->As<ast::Constant>()) {
      return BoolResult(bsonutil::CoerceToBoolean(c->Value.Core()));
    }
    // The missing side counts as false, so the result depends on the other one. The $or with false
    // is kept because the result must be a boolean, not the raw value of the other side.
    return Evaluated{ast::NewBinary("$or", r->expr, MakeConstant(bsonutil::False())), r->memory};
  }
  if (IsNullOnMissing(op)) return NullResult();
  // $eq, $gt and $gte end here among others: a missing value equals nothing present, null
  // included, and is above nothing.
  return BoolResult(false);
}

Result<Evaluated> exprEvaluator::evalBinary(const ast::Binary& n, const ast::ExprPtr& self,
                                            const Held& current) const {
  Result<Evaluated> left = eval(n.Left, current);
  // An error on the left other than a missing field is returned before the right side is
  // evaluated.
  if (!left.ok()) {
    if (MissingInDocument(left.status(), current)) {
      return evalBinaryMissingField(n.Op, n.Right, current, false);
    }
    return left.status();
  }
  Result<Evaluated> right = eval(n.Right, current);
  if (!right.ok()) {
    if (MissingInDocument(right.status(), current)) {
      return evalBinaryMissingField(n.Op, n.Left, current, true);
    }
    return right.status();
  }
  Result<ast::RawValue> lv = extractConstant(left->expr);
  // If the left side is not constant, the right one is not serialized at all.
  Result<ast::RawValue> rv = lv.ok() ? extractConstant(right->expr) : lv.status();
  // Both sides are needed: $and(false, $$v) is not shortened to false but kept with its folded
  // operands.
  if (lv.ok() && rv.ok()) {
    if (evaluableBinaryComparisonOperators().count(n.Op) != 0) {
      DRAVO_ASSIGN_OR_RETURN(bool b, compare(n.Op, lv->Core(), rv->Core()));
      return BoolResult(b);
    }
    auto fn = binaryFunctions().find(n.Op);
    if (fn != binaryFunctions().end()) return ValueResult(fn->second(lv->Core(), rv->Core()));
  }
  uint64_t memory = left->memory + right->memory;
  if (left->expr == n.Left && right->expr == n.Right) return Evaluated{self, memory};
  return Evaluated{ast::NewBinary(n.Op, left->expr, right->expr), memory};
}

Result<Evaluated> exprEvaluator::evalTrunc(const ast::Trunc& n, const ast::ExprPtr& self,
                                           const Held& current) const {
  // Both operands must be set, since eval dereferences them. The number goes first, so when it is
  // missing the result is null whatever the precision is.
  Result<Evaluated> number = eval(n.Number, current);
  if (!number.ok()) {
    if (MissingInDocument(number.status(), current)) return NullResult();
    return number.status();
  }
  Result<Evaluated> precision = eval(n.Precision, current);
  if (!precision.ok()) {
    if (MissingInDocument(precision.status(), current)) return NullResult();
    return precision.status();
  }
  const auto* nc = number->expr->As<ast::Constant>();
  const auto* pc = precision->expr->As<ast::Constant>();
  if (nc != nullptr && pc != nullptr) {
    // Errors in the arguments are reported by bsonutil::Trunc and passed on by ValueResult.
    return ValueResult(bsonutil::Trunc(nc->Value.Core(), pc->Value.Core()));
  }
  uint64_t memory = number->memory + precision->memory;
  if (number->expr == n.Number && precision->expr == n.Precision) return Evaluated{self, memory};
  return Evaluated{ast::NewTrunc(number->expr, precision->expr), memory};
}

Result<Evaluated> exprEvaluator::evalConvert(const ast::Convert& n, const ast::ExprPtr& self,
                                             const Held& current) const {
  // A lambda, so that OnNull is evaluated only when the input really is missing or null.
  auto on_null = [&]() -> Result<Evaluated> {
    if (n.OnNull != nullptr) return eval(n.OnNull, current);
    return NullResult();
  };
  Result<Evaluated> input = eval(n.Input, current);
  if (!input.ok()) {
    // Returns before the target is evaluated, so a missing input hides a bad type name; a constant
    // null input does not, as the target is checked first below.
    if (MissingInDocument(input.status(), current)) return on_null();
    return input.status();
  }
  Result<Evaluated> to = eval(n.To, current);
  if (!to.ok()) {
    // A missing target gives null and ignores OnNull, which concerns the input alone.
    if (MissingInDocument(to.status(), current)) return NullResult();
    return to.status();
  }
  // OnError and OnNull stay as written, since it is not known yet whether they will be needed;
  // their bytes still count.
  auto partial = [&]() -> Evaluated {
    uint64_t memory = input->memory + to->memory;
    if (n.OnError != nullptr) memory += n.OnError->MemoryUsage();
    if (n.OnNull != nullptr) memory += n.OnNull->MemoryUsage();
    // Rebuilt only when both operands changed; otherwise kept as written.
    if (input->expr != n.Input && to->expr != n.To) {
      return Evaluated{ast::NewConvert(input->expr, to->expr, n.OnError, n.OnNull), memory};
    }
    return Evaluated{self, memory};
  };
  const auto* ic = input->expr->As<ast::Constant>();
  const auto* tc = to->expr->As<ast::Constant>();
  if (ic == nullptr || tc == nullptr) return partial();
  // An invalid target type is an error in the expression itself, so OnError does not catch it.
  DRAVO_ASSIGN_OR_RETURN(bsontype::Type target, convertToTypeFromConstant(tc->Value));
  if (ic->Value.Type == bsontype::Type::Null) return on_null();
  // The type is valid but conversion to it is not implemented here, so the node is left for the
  // database.
  if (!bsonutil::IsImplementedConvertToType(target)) return partial();
  Result<OwnedValue> converted = bsonutil::Convert(ic->Value.Core(), target);
  if (converted.ok()) return ConstantResult(MakeConstant(std::move(converted).value()));
  // OnError covers only a failed conversion. Without it, the conversion's own error fails the
  // evaluation.
  if (n.OnError != nullptr) return eval(n.OnError, current);
  return converted.status();
}

}  // namespace dravo::dravoast::eval
