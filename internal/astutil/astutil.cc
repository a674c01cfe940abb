/*
 * Builds MongoDB aggregation expressions as syntax tree nodes; nothing is evaluated here. Values
 * are first encoded to BSON bytes and wrapped as constants, dotted names become chains of field
 * references, and the wrapping functions combine such nodes into operators, the larger ones being
 * assembled from the smaller. A few wrappers settle the outcome at once when an operand is a
 * suitable constant, and the rest leave null handling to the server's operators. The literal
 * accessors hand out shared nodes, and one shortcut recognises them by address, so it matters
 * whether a caller passes the shared node or an equal one.
 */
#include "internal/astutil/astutil.h"

#include <charconv>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::astutil {

namespace {

using bsontype::Type;

// The bytes must already be the BSON encoding of t, as nothing checks that here. The buffer is
// moved into the raw value, which then owns it.
Ptr<ast::Constant> Make(Type t, bsoncore::Buffer bytes) {
  return ast::NewConstant(ast::RawValue::Own(t, std::move(bytes)));
}

// A constant of type t whose bytes `append` writes.
template <typename F>
Ptr<ast::Constant> Encode(Type t, F append) {
  bsoncore::Buffer buf;
  append(buf);
  return Make(t, std::move(buf));
}

// Looks only at the type tag, and accepts a null held as an unparsed Unknown as well as a
// Constant. An expression that merely evaluates to null on the server gives false. The pointer
// must not be null.
bool IsNullConstant(const ExprPtr& e) {
  if (const auto* c = e->As<ast::Constant>()) return c->Value.Type == Type::Null;
  if (const auto* u = e->As<ast::Unknown>()) return u->Value.Type == Type::Null;
  return false;
}

bool IsConstantLike(const ExprPtr& e) { return e->Is<ast::Constant>() || e->Is<ast::Unknown>(); }

// A variable name carried as a plain string (the "as" of $filter and $map).
ExprPtr PlainString(std::string_view s) {
  bsoncore::Buffer b;
  bsoncore::AppendString(b, s);
  return ast::NewUnknown(ast::RawValue::Own(Type::String, std::move(b)));
}

ExprPtr Doc(std::initializer_list<std::pair<std::string_view, ExprPtr>> elems) {
  std::vector<ast::DocumentElement> out;
  out.reserve(elems.size());
  for (const auto& [k, v] : elems) out.push_back(ast::NewDocumentElement(std::string(k), v));
  return ast::NewDocument(std::move(out));
}

ExprPtr Fn(std::string name, ExprPtr arg) { return ast::NewFunction(std::move(name), arg); }

}  // namespace

const Ptr<ast::Constant>& NullLiteral() { return ast::ConstantNull(); }
const Ptr<ast::Constant>& TrueLiteral() { return ast::ConstantTrue(); }
const Ptr<ast::Constant>& FalseLiteral() { return ast::ConstantFalse(); }
const Ptr<ast::Constant>& ZeroInt32Literal() { return ast::ConstantInt32Zero(); }
const Ptr<ast::Constant>& OneInt32Literal() { return ast::ConstantInt32One(); }
// Built on the first call and deliberately never destroyed, so the returned reference stays valid
// even while other statics are being torn down at exit.
const Ptr<ast::Constant>& PiLiteral() {
  static const auto* const n = new Ptr<ast::Constant>(FloatValue(3.141592653589793));
  return *n;
}
const Ptr<ast::Constant>& PiOverTwoLiteral() {
  static const auto* const n = new Ptr<ast::Constant>(FloatValue(1.5707963267948966));
  return *n;
}
const Ptr<ast::Constant>& EmptyStringLiteral() { return ast::ConstantEmptyString(); }
// $reduce binds "this" to the current element and "value" to the accumulated result; this node and
// the next one refer to them.
const Ptr<ast::VariableRef>& ThisVarRef() {
  static const auto* const n = new Ptr<ast::VariableRef>(ast::NewVariableRef("this"));
  return *n;
}
const Ptr<ast::VariableRef>& ValueVarRef() {
  static const auto* const n = new Ptr<ast::VariableRef>(ast::NewVariableRef("value"));
  return *n;
}

// BSON null has a type but no value bytes, hence the empty buffer.
Ptr<ast::Constant> NullValue() { return Make(Type::Null, {}); }

Ptr<ast::Constant> BooleanValue(bool b) {
  return Encode(Type::Boolean, [&](bsoncore::Buffer& buf) { bsoncore::AppendBoolean(buf, b); });
}

Ptr<ast::Constant> Int32Value(int32_t v) {
  return Encode(Type::Int32, [&](bsoncore::Buffer& buf) { bsoncore::AppendInt32(buf, v); });
}

Ptr<ast::Constant> Int64Value(int64_t v) {
  return Encode(Type::Int64, [&](bsoncore::Buffer& buf) { bsoncore::AppendInt64(buf, v); });
}

Ptr<ast::Constant> FloatValue(double v) {
  return Encode(Type::Double, [&](bsoncore::Buffer& buf) { bsoncore::AppendDouble(buf, v); });
}

Ptr<ast::Constant> StringValue(std::string_view s) {
  return Encode(Type::String, [&](bsoncore::Buffer& buf) { bsoncore::AppendString(buf, s); });
}

Ptr<ast::Constant> DateConstant(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so the nanosecond part is never negative. One nanosecond before
  // 1970 gives secs = -1 and nanos = 999,999,999, so ms = -1000 + 999 = -1; truncation would give
  // 0.
  const auto secs = floor<seconds>(t);
  const int64_t nanos = (t - secs).count();
  const int64_t ms = secs.time_since_epoch().count() * 1000 + nanos / 1'000'000;
  bsoncore::Buffer buf;
  bsoncore::AppendDateTime(buf, ms);
  return Make(Type::DateTime, std::move(buf));
}

Ptr<ast::Constant> ObjectIDConstant(const primitive::ObjectID& oid) {
  return Encode(Type::ObjectID, [&](bsoncore::Buffer& buf) { bsoncore::AppendObjectID(buf, oid); });
}

Ptr<ast::Constant> BinaryConstant(uint8_t subtype, std::span<const uint8_t> bytes) {
  return Encode(Type::Binary, [&](bsoncore::Buffer& buf) {
    bsoncore::AppendBinary(buf, subtype, bsoncore::ByteView(bytes.data(), bytes.size()));
  });
}

Ptr<ast::Constant> Decimal128Constant(const primitive::Decimal128& d) {
  return Encode(Type::Decimal128,
                [&](bsoncore::Buffer& buf) { bsoncore::AppendDecimal128(buf, d); });
}

// Returns the innermost reference: "a.b.c" yields c, whose parent is b, whose parent is a, whose
// parent is the given one. The body runs at least once, so the result is never null; an empty name
// gives one reference with an empty name.
Ptr<ast::FieldRef> FieldRefFromFieldNameWithParent(std::string_view field_name, ExprPtr parent) {
  Ptr<ast::FieldRef> out;
  size_t start = 0;
  while (true) {
    const size_t dot = field_name.find('.', start);
    const std::string_view part = field_name.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    out = ast::NewFieldRef(std::string(part), parent);
    parent = out;
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// A last part that is a whole integer becomes an array index: "a.b.2" turns into $arrayElemAt of
// a.b and 2. A name without a dot stays a field even if it is numeric. Negative indexes are
// accepted, and $arrayElemAt counts those from the end.
ExprPtr ArrayElementOrFieldRef(std::string_view field_name) {
  const size_t dot = field_name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view last = field_name.substr(dot + 1);
    // from_chars refuses a leading plus, so it is removed by hand: "+3" reads as 3. "+-3" is left
    // alone, since stripping it would turn a field name into the index -3.
    if (last.size() > 1 && last[0] == '+' && last[1] != '-') last.remove_prefix(1);
    int64_t index = 0;
    const auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), index);
    // The number must use up the whole part and fit in 64 bits; "2x" or an overflowing run of
    // digits falls through to a plain field reference.
    if (ec == std::errc() && end == last.data() + last.size() && !last.empty()) {
      return WrapInOp("$arrayElemAt",
                      {FieldRefFromFieldName(field_name.substr(0, dot)), Int64Value(index)});
    }
  }
  return FieldRefFromFieldName(field_name);
}

// Removes a single leading dollar sign, so "$a.b" becomes "a.b" while a name starting with two
// keeps one. A null reference gives an empty string.
std::string RefString(const ExprPtr& ref) {
  if (ref == nullptr) return "";
  std::string s = ast::GetDottedFieldName(ref);
  if (!s.empty() && s[0] == '$') s.erase(0, 1);
  return s;
}

// The flag says whether the expression has a name at all. It does not tell a variable from a
// field, as both return true.
std::pair<std::string, bool> GetRefName(const ExprPtr& ref) {
  if (ref == nullptr) return {"", false};
  if (const auto* v = ref->As<ast::VariableRef>()) return {v->Name, true};
  if (ref->Is<ast::FieldRef>()) return {RefString(ref), true};
  return {"", false};
}

// Checks fr itself as well as its ancestors, up to the null parent that ends the chain. A path
// rooted in a variable, such as a field of "this", therefore gives false.
bool AllParentsAreFieldRefs(const ExprPtr& fr) {
  if (fr == nullptr) return false;
  const ast::Expr* e = fr.get();
  while (e != nullptr) {
    const auto* f = e->As<ast::FieldRef>();
    if (f == nullptr) return false;
    e = f->Parent.get();
  }
  return true;
}

// Yields true_part when at least one condition holds, and false_part when the list is empty.
ExprPtr WrapInCond(ExprPtr true_part, ExprPtr false_part, const std::vector<ExprPtr>& conds) {
  if (conds.empty()) return false_part;
  ExprPtr cond;
  if (conds.size() == 1) {
    cond = conds[0];
    // Compares addresses, not values: only the shared literal node folds here. An equal boolean
    // held in another node still produces a $cond with the same outcome.
    if (cond.get() == TrueLiteral().get()) return true_part;
    if (cond.get() == FalseLiteral().get()) return false_part;
  } else {
    cond = Fn("$or", ast::NewArray(conds));
  }
  return Fn("$cond", ast::NewArray({cond, std::move(true_part), std::move(false_part)}));
}

// Uses $lte because null and missing values sort at the bottom of the BSON order, so both pass;
// $eq against null would not match a missing field. Constants are decided here without a
// server-side test.
ExprPtr WrapInNullCheck(const ExprPtr& v) {
  if (IsConstantLike(v))
    return IsNullConstant(v) ? ExprPtr(TrueLiteral()) : ExprPtr(FalseLiteral());
  return ast::NewBinary("$lte", v, NullLiteral());
}

ExprPtr WrapInNullCheckedCond(ExprPtr true_part, ExprPtr false_part,
                              const std::vector<ExprPtr>& conds) {
  std::vector<ExprPtr> checks;
  checks.reserve(conds.size());
  for (const ExprPtr& c : conds) {
    // One constant null settles the whole result, whatever the other conditions are. A non-null
    // constant is not dropped but enters the check as a false literal: for 5 and x the test is
    // false $or (x $lte null).
    if (IsNullConstant(c)) return true_part;
    checks.push_back(WrapInNullCheck(c));
  }
  if (checks.empty()) return false_part;
  ExprPtr check = checks.size() == 1 ? checks[0] : WrapInBinOp("$or", checks);
  return ast::NewConditional(std::move(check), std::move(true_part), std::move(false_part));
}

// The argument appears both in the null test and in the call. For a constant null the call is
// discarded and the null literal is returned.
ExprPtr WrapSingleArgFuncWithNullCheck(const std::string& name, const ExprPtr& arg) {
  return WrapInNullCheckedCond(NullLiteral(), Fn(name, arg), {arg});
}

// Only a Constant is decided here; an Unknown goes to $ifNull even when it holds a null.
ExprPtr WrapInIfNull(const ExprPtr& v, const ExprPtr& if_null) {
  if (const auto* c = v->As<ast::Constant>()) return c->Value.Type == Type::Null ? if_null : v;
  return Fn("$ifNull", ast::NewArray({v, if_null}));
}

ExprPtr WrapInCase(ExprPtr case_expr, ExprPtr then_expr) {
  return Doc({{"case", std::move(case_expr)}, {"then", std::move(then_expr)}});
}

ExprPtr WrapInEqCase(ExprPtr expr1, ExprPtr expr2, ExprPtr then_expr) {
  return WrapInCase(ast::NewBinary("$eq", std::move(expr1), std::move(expr2)),
                    std::move(then_expr));
}

// Branches are expected in the shape WrapInCase builds, and their order matters because $switch
// takes the first match. The default is required here since $switch fails when nothing matches,
// and it also refuses an empty branch list.
ExprPtr WrapInSwitch(ExprPtr default_expr, std::vector<ExprPtr> branches) {
  return Fn("$switch", Doc({{"branches", ast::NewArray(std::move(branches))},
                            {"default", std::move(default_expr)}}));
}

ExprPtr WrapInOp(std::string op, std::vector<ExprPtr> args) {
  return Fn(std::move(op), ast::NewArray(std::move(args)));
}

// Nests to the left: a, b, c under "$or" becomes (a $or b) $or c. With fewer than two arguments
// there is no pair to build, so the operator gets the plain argument array.
ExprPtr WrapInBinOp(const std::string& op, const std::vector<ExprPtr>& args) {
  if (args.size() < 2) return WrapInOp(op, args);
  ExprPtr out = args[0];
  for (size_t i = 1; i < args.size(); ++i) out = ast::NewBinary(op, out, args[i]);
  return out;
}

ExprPtr WrapInConcat(std::vector<ExprPtr> exprs) { return WrapInOp("$concat", std::move(exprs)); }

// $mod takes the sign of the dividend, so the divisor is added and the remainder taken again. For
// -7 and 3: -1, then 2, then 2; for 7 and 3: 1, then 4, then 1. With a positive b the result lies
// from 0 up to but excluding b. b is placed in the tree three times, so an expensive divisor is
// better bound with a $let first.
ExprPtr WrapInMod(const ExprPtr& a, const ExprPtr& b) {
  return ast::NewBinary("$mod", ast::NewBinary("$add", ast::NewBinary("$mod", a, b), b), b);
}

// Keeps the sign of the dividend, unlike WrapInMod: -7 and 3 give -1.
ExprPtr WrapInRemainder(const ExprPtr& a, const ExprPtr& b) { return ast::NewBinary("$mod", a, b); }

ExprPtr WrapInDecimalRemainder(const ExprPtr& a, const ExprPtr& b) {
  return WrapInZeroOfZeroDividend(a, b, WrapInRemainder(a, b));
}

// $eq compares numbers across types and exponents, so 0, 0.0 and 0.00 all match the int32 zero and
// give the one decimal zero without fractional digits. The $gt test sends a null or missing
// divisor on to result, whose own null handling then applies.
ExprPtr WrapInZeroOfZeroDividend(const ExprPtr& dividend, const ExprPtr& divisor, ExprPtr result) {
  // The zero of exponent 0.
  constexpr primitive::Decimal128 kZero(uint64_t{0x3040} << 48, 0);
  return WrapInCond(Decimal128Constant(kZero), std::move(result),
                    {Fn("$and", ast::NewArray({ast::NewBinary("$eq", dividend, ZeroInt32Literal()),
                                               ast::NewBinary("$gt", divisor, NullLiteral())}))});
}

// $trunc rounds toward zero: -7 by 2 gives -3.5 and then -3.
ExprPtr WrapInIntDiv(const ExprPtr& numerator, const ExprPtr& denominator) {
  return Fn("$trunc", ast::NewBinary("$divide", numerator, denominator));
}

// A null step selects the two-argument form, where $range counts up by 1. The stop value is
// excluded.
ExprPtr WrapInRange(ExprPtr start, ExprPtr stop, ExprPtr step) {
  if (step == nullptr) return WrapInOp("$range", {std::move(start), std::move(stop)});
  return WrapInOp("$range", {std::move(start), std::move(stop), std::move(step)});
}

ExprPtr WrapInType(ExprPtr v) { return Fn("$type", std::move(v)); }
ExprPtr WrapInYear(ExprPtr date) { return Fn("$year", std::move(date)); }
ExprPtr WrapInMonth(ExprPtr date) { return Fn("$month", std::move(date)); }
ExprPtr WrapInDayOfMonth(ExprPtr date) { return Fn("$dayOfMonth", std::move(date)); }
ExprPtr WrapInDayOfWeek(ExprPtr date) { return Fn("$dayOfWeek", std::move(date)); }
ExprPtr WrapInHour(ExprPtr date) { return Fn("$hour", std::move(date)); }

// Without onError a value that can't be converted would fail the whole aggregation, so callers
// must supply a result for that case and for null.
ExprPtr WrapInConvert(ExprPtr input, std::string_view to, ExprPtr on_error, ExprPtr on_null) {
  return Fn("$convert", Doc({{"input", std::move(input)},
                             {"to", StringValue(to)},
                             {"onError", std::move(on_error)},
                             {"onNull", std::move(on_null)}}));
}

ExprPtr WrapInDateToString(ExprPtr date, std::string_view format) {
  return Fn("$dateToString", Doc({{"date", std::move(date)}, {"format", StringValue(format)}}));
}

// cond must refer to the element through a variable reference with the same name as the one given
// here.
ExprPtr WrapInFilter(ExprPtr input, std::string_view as, ExprPtr cond) {
  return Fn("$filter",
            Doc({{"input", std::move(input)}, {"as", PlainString(as)}, {"cond", std::move(cond)}}));
}

ExprPtr WrapInMap(ExprPtr input, std::string_view as, ExprPtr in) {
  return Fn("$map",
            Doc({{"input", std::move(input)}, {"as", PlainString(as)}, {"in", std::move(in)}}));
}

// The in expression reads its operands through ThisVarRef and ValueVarRef, the two names $reduce
// binds.
ExprPtr WrapInReduce(ExprPtr input, ExprPtr initial_value, ExprPtr in) {
  return Fn("$reduce", Doc({{"input", std::move(input)},
                            {"initialValue", std::move(initial_value)},
                            {"in", std::move(in)}}));
}

ExprPtr WrapInRegex(std::string_view pattern, std::string_view options) {
  return Doc({{"$regex", StringValue(pattern)}, {"$options", StringValue(options)}});
}

// The date less its milliseconds into the day, by arithmetic: $dateFromParts refuses
// the year 0, which MySQL's dates reach (DATE_SUB(d, INTERVAL 2024 YEAR)).
ExprPtr StripTimeFromDate(const ExprPtr& expr) {
  constexpr int64_t kMillisPerDay = 86'400'000;
  const ExprPtr d = ast::NewVariableRef("dateOfDay");
  const ExprPtr epoch =
      Encode(Type::DateTime, [](bsoncore::Buffer& buf) { bsoncore::AppendDateTime(buf, 0); });
  // The non-negative modulo is needed for dates before 1970. At -1 ms it gives 86,399,999, and
  // subtracting that lands on -86,400,000, midnight of the same day; a plain $mod would give -1
  // and move the date forward to 1970-01-01.
  const ExprPtr into_day =
      WrapInMod(ast::NewBinary("$subtract", d, epoch), Int64Value(kMillisPerDay));
  return WrapInLet("dateOfDay", expr, ast::NewBinary("$subtract", d, into_day));
}

// 2024 passes by 4 and is no century, 1900 fails both sides, and 2000 passes by 400. A null year
// gives false and not null, because $eq of null and 0 is false.
ExprPtr WrapInIsLeapYear(ExprPtr val) {
  const ExprPtr v = ast::NewVariableRef("val");
  auto divisible = [&](int32_t n) {
    return ast::NewBinary("$eq", ast::NewBinary("$mod", v, Int32Value(n)), ZeroInt32Literal());
  };
  const ExprPtr not_century =
      ast::NewBinary("$ne", ast::NewBinary("$mod", v, Int32Value(100)), ZeroInt32Literal());
  const ExprPtr rule =
      ast::NewBinary("$or", ast::NewBinary("$and", divisible(4), not_century), divisible(400));
  return WrapInLet("val", std::move(val), rule);
}

// Counts the spaces at one end through the pieces of a split: in "  ab" they are "", "", "ab", and
// the index of the first non-empty piece, 2, is the number of leading spaces. For the right side
// the pieces are reversed, so the same search counts trailing spaces. The argument is repeated in
// the tree, not bound once.
ExprPtr WrapInLRTrim(bool is_ltrim, const ExprPtr& args) {
  ExprPtr pieces = WrapInOp("$split", {args, StringValue(" ")});
  if (!is_ltrim) pieces = Fn("$reverseArray", pieces);
  const ExprPtr split = ast::NewVariableRef("splitArray");
  // Pairs each piece with its index, since $map alone gives no position.
  const ExprPtr numbered = WrapInLet(
      "splitArray", pieces,
      Fn("$zip",
         Doc({{"inputs", ast::NewArray({split, WrapInRange(ZeroInt32Literal(), Fn("$size", split),
                                                           nullptr)})}})));
  const ExprPtr zip = ast::NewVariableRef("zipArray");
  const ExprPtr str_len = Fn("$strLenCP", args);
  const ExprPtr piece = WrapInOp("$arrayElemAt", {zip, ZeroInt32Literal()});
  const ExprPtr position = WrapInOp("$arrayElemAt", {zip, OneInt32Literal()});
  // Empty pieces get the string's length, which is above the index of a non-empty piece, so $min
  // ignores them. A string of two spaces has only empty pieces; the count is then 2 and the result
  // is empty.
  const ExprPtr per_element =
      WrapInCond(str_len, position, {ast::NewBinary("$eq", piece, StringValue(""))});
  const ExprPtr count = Fn("$min", WrapInMap(numbered, "zipArray", per_element));
  // The length passed may reach past the end of the string, where $substrCP simply stops.
  if (is_ltrim) return WrapInOp("$substrCP", {args, count, str_len});
  return WrapInOp("$substrCP",
                  {args, ZeroInt32Literal(), ast::NewBinary("$subtract", str_len, count)});
}

// Gives null for a zero right operand; $cond evaluates only the branch it picks, so a division in
// body never sees the zero. The callback should build on the references it receives and not on l
// and r, so that each operand is computed once. A null right operand is not caught here and
// reaches body.
ExprPtr WrapInZeroGuard(
    ExprPtr l, ExprPtr r,
    const std::function<ExprPtr(const ExprPtr& left, const ExprPtr& right)>& body) {
  const ExprPtr left = ast::NewVariableRef("left"), right = ast::NewVariableRef("right");
  ExprPtr guarded = WrapInCond(NullLiteral(), body(left, right),
                               {ast::NewBinary("$eq", right, ZeroInt32Literal())});
  return ast::NewLet(
      {ast::NewLetVariable("left", std::move(l)), ast::NewLetVariable("right", std::move(r))},
      std::move(guarded));
}

// The name is given without dollar signs and must match the variable references used inside in.
// The value itself can't see the new variable, because $let evaluates it in the outer scope.
ExprPtr WrapInLet(std::string name, ExprPtr value, ExprPtr in) {
  return ast::NewLet({ast::NewLetVariable(std::move(name), std::move(value))}, std::move(in));
}

}  // namespace dravo::astutil
