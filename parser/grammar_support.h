// What the generated SQL grammar needs beside the syntax tree: the per-parse
// context (the tokenizer, the statement built, the nesting accounting), the
// height the parser keeps for every stack entry, and small builders the grammar
// actions share. Internal to the parser; one context belongs to one parse.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/numutil/ascii.h"
#include "internal/option/option.h"
#include "parser/ast.h"
#include "parser/tokenizer.h"

namespace dravo::parser::grammar {

// The deepest derivation the parser builds, counted in reductions from a token
// up to the symbol reduced (an element of a list adds one level to its list,
// not one per element before it). Every tree node is built by a reduction over
// its children, so a parsed tree is never deeper than this, which keeps it
// within what the recursive passes over trees accept.
inline constexpr int32_t kMaxNestingDepth = kMaxTreeDepth;

// The most entries the parser's stack may hold. Prefix operators and
// parentheses are pushed before anything is reduced, and each entry left on the
// stack becomes a level of the tree once reduced, so this bounds the memory of
// a parse of text like "NOT NOT NOT ..." long before its end is reached.
inline constexpr int64_t kMaxStackEntries = kMaxTreeDepth;

// Thrown by the parser's lexer hook or reduction hook when a limit is passed;
// caught by Parse, which reports the depth error's text (TreeTooDeepMessage) with
// the position. The parser releases its stack on the way out.
struct NestingLimitExceeded {};

// The location the parser keeps for every stack entry: the height of the
// derivation below it (0 for a token).
struct Height {
  int32_t value = 0;
};

// The state of one parse.
class ParseContext {
 public:
  explicit ParseContext(Tokenizer& tokenizer) : tokenizer(tokenizer) {}

  // Called by the lexer hook before each token is read. Every token but the
  // first is read right after the previous one was shifted.
  void BeforeLex() {
    if (tokens_read_++ > 0) ++stack_entries_;
    if (stack_entries_ + 1 > kMaxStackEntries) throw NestingLimitExceeded{};
  }

  // Called for every reduction of a rule with `length` right-side symbols; the
  // rule's result replaces them on the stack.
  void NoteReduction(int length) { stack_entries_ += 1 - length; }

  // Height of a rule's result from its right side's heights; `rhs[1]` to
  // `rhs[length]` are the right side's stack entries.
  template <typename Rhs>
  static int32_t RuleHeight(const Rhs& rhs, int length) {
    int32_t h = 0;
    for (int i = 1; i <= length; ++i) h = std::max(h, rhs[i].location.value);
    if (h >= kMaxNestingDepth) throw NestingLimitExceeded{};
    return h + 1;
  }

  Tokenizer& tokenizer;
  Statement parse_tree;

 private:
  int64_t tokens_read_ = 0;
  int64_t stack_entries_ = 1;  // the start state's entry
};

// Value types of grammar symbols that are plain lists.
using ColumnList = std::vector<std::shared_ptr<ColName>>;
using KeyPartList = std::vector<KeyPart>;
using TableLockList = std::vector<TableLock>;
using DefinitionList = std::vector<ColumnOrIndexDefinition>;
using TableOptionList = std::vector<TableOption>;
using TextList = std::vector<std::string>;

// Builders shared by the grammar actions.

// A select expression of `e` without alias (an argument the grammar makes itself).
inline SelectExpr Arg(Expr e) {
  return std::make_shared<NonStarExpr>(std::move(e), option::String());
}

// A call of `name` with `args` (an empty list when null) and no DISTINCT.
std::shared_ptr<FuncExpr> Call(std::string name, std::shared_ptr<SelectExprs> args = nullptr,
                               bool distinct = false);

// MySQL's nested join, a JOIN b JOIN c ON c.x = b.x ON b.y = a.y: `on` is the condition
// of a's join with the join of b and c, which `joined` (the next join word closed a JOIN b
// without a condition) read as (a JOIN b) JOIN c ON c.x = b.x. Empty when joined's left
// operand is no such join (a parenthesised one, a NATURAL or STRAIGHT_JOIN, one with a
// condition), where the second ON stands after a whole join.
TableExpr NestedJoin(TableExpr joined, Expr on);

// A call of `name` with arguments the grammar made itself.
std::shared_ptr<FuncExpr> CallWith(std::string name, std::vector<Expr> args);

// The unaliased expression of `item`, or an empty Expr when it is a star or carries
// an alias: INTERVAL (n) DAY reads its amount so.
Expr OnlyExpr(const SelectExpr& item);

// The Select of all columns over a parenthesised query, as a query standing
// where a query is expected reads.
std::shared_ptr<Select> SelectAllFrom(std::shared_ptr<Subquery> subquery,
                                      std::shared_ptr<OrderBy> order_by = nullptr,
                                      std::shared_ptr<Limit> limit = nullptr);

// A set operation of `left` and `right`. The ORDER BY and LIMIT of the whole result
// are `order_by` and `limit` when given; otherwise they are the ones written after
// the last operand, which a plain (unparenthesised) right SELECT holds as it is
// parsed and which are moved from it to the set operation here.
std::shared_ptr<Union> SetOperation(std::shared_ptr<With> with, std::string type,
                                    SelectStatement left, SelectStatement right,
                                    std::shared_ptr<OrderBy> order_by = nullptr,
                                    std::shared_ptr<Limit> limit = nullptr);

// One SELECT block with FROM.
std::shared_ptr<Select> SelectBlock(std::shared_ptr<With> with, std::shared_ptr<Comments> comments,
                                    std::shared_ptr<QueryGlobals> globals,
                                    std::shared_ptr<SelectExprs> exprs,
                                    std::shared_ptr<TableExprs> from, Expr where,
                                    std::shared_ptr<GroupBy> group_by, Expr having,
                                    std::shared_ptr<OrderBy> order_by, std::shared_ptr<Limit> limit,
                                    std::string lock);

// The comment texts of a SELECT or SET; null when there are none.
std::shared_ptr<Comments> CommentsOf(std::vector<std::string> texts);

// The assignments of SET NAMES: the client, results and connection character
// sets, then the connection collation when one is given.
std::shared_ptr<UpdateExprs> SetNames(const std::string& charset, const option::String& collation);

// The assignments of SET CHARACTER SET: the client and results character sets,
// and the connection collation from the database's.
std::shared_ptr<UpdateExprs> SetCharacterSet(const std::string& charset);

// A unary operator over `operand`; a sign before a number literal folds into it.
Expr ApplyUnary(char op, Expr operand);

// A date-arithmetic call: date, amount and the unit as a keyword.
std::shared_ptr<FuncExpr> DateCall(std::string name, SelectExpr date, SelectExpr amount,
                                   std::string unit);

// A call whose first argument is a unit keyword, followed by `args`.
std::shared_ptr<FuncExpr> UnitCall(std::string name, std::string unit,
                                   std::shared_ptr<SelectExprs> args);

// TRIM: the string, the direction text and the text to remove.
std::shared_ptr<FuncExpr> TrimCall(SelectExpr str, std::string direction, SelectExpr remove);

// `ref` as a member of family To. REQUIRES: every member of From is one of To.
template <Family To, Family From>
FamilyRef<To> Recast(const FamilyRef<From>& ref) {
  return FamilyRef<To>::Checked(ref.node());
}

// The value of a column width: the text of a decimal integer within the signed
// 64-bit range, or nullopt (a fraction, an exponent, a hexadecimal form, too big).
std::optional<int64_t> ParseWidth(const std::string& text);

}  // namespace dravo::parser::grammar
