/*
 * Builds the tree nodes that grammar actions put together from parsed pieces, keeping no state
 * between calls. The function-call builders all end in Call, and arguments the grammar makes
 * itself are wrapped by Arg. SetOperation relies on a shape SelectAllFrom can give: a
 * parenthesised query becomes a Select whose own ORDER BY and LIMIT are null, so clauses found on
 * a right operand belong to the whole set operation.
 */
#include "parser/grammar_support.h"

#include <charconv>

namespace dravo::parser::grammar {

std::shared_ptr<FuncExpr> Call(std::string name, std::shared_ptr<SelectExprs> args, bool distinct) {
  // A call without arguments holds an empty list, not a null one, so readers of the node see one
  // shape.
  if (args == nullptr) args = std::make_shared<SelectExprs>();
  return std::make_shared<FuncExpr>(std::move(name), distinct, std::move(args), nullptr,
                                    option::String());
}

// For "a LEFT JOIN b JOIN c ON p ON q", joined is (a LEFT JOIN b) JOIN c ON p and the result is a
// LEFT JOIN (b JOIN c ON p) ON q: each join word stays between the operands it was written
// between. The parts are copied out of joined, which is itself left unchanged.
TableExpr NestedJoin(TableExpr joined, Expr on) {
  auto j = joined.As<JoinTableExpr>();
  auto left = j == nullptr ? nullptr : j->LeftExpr.As<JoinTableExpr>();
  // A left join with ON or USING is already complete and can't take the second condition. The join
  // words are compared exactly, in lower case.
  if (left == nullptr || left->On || left->Using != nullptr ||
      (left->Join != "join" && left->Join != "cross join" && left->Join != "left join" &&
       left->Join != "right join")) {
    return TableExpr();
  }
  // The inner join keeps its parentheses, so the text shows its scope.
  TableExpr inner = std::make_shared<ParenTableExpr>(std::make_shared<JoinTableExpr>(
      left->RightExpr, j->Join, j->RightExpr, j->On, j->Using));
  return std::make_shared<JoinTableExpr>(left->LeftExpr, left->Join, std::move(inner),
                                         std::move(on), nullptr);
}

std::shared_ptr<FuncExpr> CallWith(std::string name, std::vector<Expr> args) {
  auto list = std::make_shared<SelectExprs>();
  list->Items.reserve(args.size());
  for (Expr& e : args) list->push_back(Arg(std::move(e)));
  return Call(std::move(name), std::move(list));
}

Expr OnlyExpr(const SelectExpr& item) {
  auto e = item.As<NonStarExpr>();
  if (e == nullptr || e->As.IsSome()) return Expr();
  return e->Expr;
}

std::shared_ptr<Select> SelectAllFrom(std::shared_ptr<Subquery> subquery,
                                      std::shared_ptr<OrderBy> order_by,
                                      std::shared_ptr<Limit> limit) {
  auto star = std::make_shared<SelectExprs>();
  star->push_back(std::make_shared<StarExpr>(option::String(), option::String()));
  auto from = std::make_shared<TableExprs>();
  from->push_back(
      std::make_shared<AliasedTableExpr>(std::move(subquery), option::String(), nullptr));
  return std::make_shared<Select>(nullptr, nullptr, std::make_shared<QueryGlobals>(false, false),
                                  std::move(star), std::move(from), nullptr, nullptr, nullptr,
                                  std::move(order_by), std::move(limit), std::string());
}

std::shared_ptr<Union> SetOperation(std::shared_ptr<With> with, std::string type,
                                    SelectStatement left, SelectStatement right,
                                    std::shared_ptr<OrderBy> order_by,
                                    std::shared_ptr<Limit> limit) {
  // In "select a from t union select b from u limit 5" the LIMIT arrives on the right Select and
  // moves to the union, so it bounds the combined rows. With "(select b from u limit 5)" on the
  // right it stays inside the subquery. When either clause is passed in, nothing moves.
  if (order_by == nullptr && limit == nullptr) {
    // A parenthesised right operand is a Select over the subquery without clauses
    // of its own, so clauses on a right Select were written after it.
    if (auto last = right.As<Select>()) {
      order_by = std::move(last->OrderBy);
      limit = std::move(last->Limit);
      last->OrderBy = nullptr;
      last->Limit = nullptr;
    }
  }
  auto u =
      std::make_shared<Union>(std::move(with), std::move(type), std::move(left), std::move(right));
  u->OrderBy = std::move(order_by);
  u->Limit = std::move(limit);
  return u;
}

std::shared_ptr<Select> SelectBlock(std::shared_ptr<With> with, std::shared_ptr<Comments> comments,
                                    std::shared_ptr<QueryGlobals> globals,
                                    std::shared_ptr<SelectExprs> exprs,
                                    std::shared_ptr<TableExprs> from, Expr where,
                                    std::shared_ptr<GroupBy> group_by, Expr having,
                                    std::shared_ptr<OrderBy> order_by, std::shared_ptr<Limit> limit,
                                    std::string lock) {
  return std::make_shared<Select>(std::move(with), std::move(comments), std::move(globals),
                                  std::move(exprs), std::move(from),
                                  NewWhere("where", std::move(where)), std::move(group_by),
                                  NewWhere("having", std::move(having)), std::move(order_by),
                                  std::move(limit), std::move(lock));
}

std::shared_ptr<Comments> CommentsOf(std::vector<std::string> texts) {
  if (texts.empty()) return nullptr;
  return std::make_shared<Comments>(std::move(texts));
}

namespace {

std::shared_ptr<UpdateExpr> Assign(const char* variable, Expr value) {
  return std::make_shared<UpdateExpr>(std::make_shared<ColName>(variable), std::move(value));
}

}  // namespace

std::shared_ptr<UpdateExprs> SetNames(const std::string& charset, const option::String& collation) {
  auto exprs = std::make_shared<UpdateExprs>();
  exprs->push_back(Assign("@@character_set_client", std::make_shared<StrVal>(charset)));
  exprs->push_back(Assign("@@character_set_results", std::make_shared<StrVal>(charset)));
  exprs->push_back(Assign("@@character_set_connection", std::make_shared<StrVal>(charset)));
  // Comes last because in MySQL setting character_set_connection also sets collation_connection to
  // that character set's default, which would undo an earlier assignment.
  if (collation.IsSome()) {
    exprs->push_back(
        Assign("@@collation_connection", std::make_shared<StrVal>(collation.Unwrap())));
  }
  return exprs;
}

std::shared_ptr<UpdateExprs> SetCharacterSet(const std::string& charset) {
  auto exprs = std::make_shared<UpdateExprs>();
  exprs->push_back(Assign("@@character_set_client", std::make_shared<StrVal>(charset)));
  exprs->push_back(Assign("@@character_set_results", std::make_shared<StrVal>(charset)));
  // The value is a name, not a string, so it refers to the other variable instead of being its
  // literal text.
  exprs->push_back(
      Assign("@@collation_connection", std::make_shared<ColName>("@@collation_database")));
  return exprs;
}

Expr ApplyUnary(char op, Expr operand) {
  if (op == '!') return std::make_shared<NotExpr>(std::move(operand));
  // After the '+' case below, op is taken to be '-' without a check, so any further operator
  // character must be kept out here as '~' is.
  if (op != '~') {
    if (const std::shared_ptr<NumVal> num = operand.As<NumVal>()) {
      if (op == '+') return operand;
      // A negative number negated again stays an operator: "--1" is no number's text,
      // and the negation of the smallest BIGINT needs the decimal the operator gives.
      // So does a hexadecimal or bit literal's: it negates the number its bytes spell.
      if (!num->Text.starts_with('-') && !IsBitsLiteral(num->Text)) {
        // "5" becomes a new literal "-5"; negating that again gives an operator node over "-5".
        return std::make_shared<NumVal>("-" + num->Text);
      }
    }
  }
  return std::make_shared<UnaryExpr>(op, std::move(operand));
}

std::shared_ptr<FuncExpr> DateCall(std::string name, SelectExpr date, SelectExpr amount,
                                   std::string unit) {
  auto args = std::make_shared<SelectExprs>();
  args->push_back(std::move(date));
  args->push_back(std::move(amount));
  // As a KeywordVal the unit is distinct from a column or string of the same spelling.
  args->push_back(Arg(std::make_shared<KeywordVal>(std::move(unit))));
  return Call(std::move(name), std::move(args));
}

std::shared_ptr<FuncExpr> UnitCall(std::string name, std::string unit,
                                   std::shared_ptr<SelectExprs> args) {
  auto all = std::make_shared<SelectExprs>();
  // Unlike in Call, args must not be null. Its elements are moved out below, so the caller's list
  // must not be read afterwards.
  all->Items.reserve(args->size() + 1);
  all->push_back(Arg(std::make_shared<KeywordVal>(std::move(unit))));
  for (SelectExpr& e : args->Items) all->push_back(std::move(e));
  return Call(std::move(name), std::move(all));
}

// The string goes first although SQL writes it last: TRIM(LEADING 'x' FROM s) is stored as s, the
// direction, 'x'.
std::shared_ptr<FuncExpr> TrimCall(SelectExpr str, std::string direction, SelectExpr remove) {
  auto args = std::make_shared<SelectExprs>();
  args->push_back(std::move(str));
  args->push_back(Arg(std::make_shared<StrVal>(std::move(direction))));
  args->push_back(std::move(remove));
  return Call("trim", std::move(args));
}

std::optional<int64_t> ParseWidth(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // Parsing stops at the first character that is no digit, so "12.5" and "0x10" leave ptr before
  // end, while 9223372036854775808 sets an out-of-range error. A leading minus is accepted; a plus
  // or a blank is not.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace dravo::parser::grammar
