// The desugaring passes that rewrite expressions (passes 4 to 13 and 15). Each
// removes one construct of MySQL's expression syntax by expressing it with the
// comparisons, AND, OR, NOT, CASE and ANY/ALL subquery comparisons the later
// layers implement. Several rewrites place one operand subtree in more than one
// position; later passes then meet it once per position and must give every
// position the same result, so a pass that replaces a node builds a new one and
// leaves the old node as it was.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/numutil/ascii.h"
#include "parser/desugar.h"
#include "parser/desugar_internal.h"
#include "parser/keywords.h"
#include "parser/rewrite_budget.h"
#include "parser/rewrite_errors.h"

namespace dravo::parser::desugar_internal {

namespace {

std::shared_ptr<ComparisonExpr> Compare(std::string op, Expr left, Expr right) {
  return std::make_shared<ComparisonExpr>(std::move(op), std::move(left), std::move(right), "");
}

std::shared_ptr<NumVal> Number(int64_t n) { return std::make_shared<NumVal>(std::to_string(n)); }

// Joins `terms` (at least one) with AND or OR as a balanced tree: the printed
// text is that of the right-nested chain, and the depth stays logarithmic so a
// long list cannot reach the depth limit.
template <typename Op>
Expr JoinBalanced(const std::vector<Expr>& terms, size_t lo, size_t hi) {
  if (hi - lo == 1) return terms[lo];
  const size_t mid = lo + (hi - lo + 1) / 2;
  return std::make_shared<Op>(JoinBalanced<Op>(terms, lo, mid), JoinBalanced<Op>(terms, mid, hi));
}

// Pass 4: date arithmetic with a compound interval unit gets the name of its
// compound form; the arguments stay.
class DateArithmeticDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto f = node.As<FuncExpr>();
    if (f == nullptr) return node;
    std::string new_name;
    if (f->Name == "date_sub" || f->Name == "subdate") {
      new_name = "date_sub_complex";
    } else if (f->Name == "date_add" || f->Name == "adddate") {
      new_name = "date_add_complex";
    } else {
      return node;
    }
    // A call of one of these names with fewer than three arguments (a quoted
    // function name) has no unit to look at and is left for later layers.
    if (f->Exprs == nullptr || f->Exprs->size() < 3) return node;
    auto arg = (*f->Exprs)[2].As<NonStarExpr>();
    if (arg == nullptr) return node;
    auto unit = arg->Expr.As<KeywordVal>();
    if (unit == nullptr || !IsComplexInterval(unit->Text)) return node;
    f->Name = std::move(new_name);
    return node;
  }
};

// Pass 5: x IS NOT y becomes NOT (x IS y).
class IsNotDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || c->Operator != "is not") return node;
    return Entry(std::make_shared<NotExpr>(Compare("is", c->Left, c->Right)));
  }
};

// Pass 6: a one-element tuple becomes its element, except the list of IN: there the
// parentheses are the list's own, so (a, b) IN ((1, 2)) keeps a list of one row.
class UnwrapSingleTuples final : public PassThroughWalker {
 public:
  Result<Entry> PreVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c != nullptr && (c->Operator == "in" || c->Operator == "not in")) {
      if (auto list = c->Right.As<ValTuple>(); list != nullptr) lists_.insert(list.get());
    }
    return node;
  }
  Result<Entry> PostVisit(const Entry& node) override {
    auto t = node.As<ValTuple>();
    if (t == nullptr || t->size() != 1 || lists_.contains(t.get())) return node;
    return Entry((*t)[0]);
  }

 private:
  std::set<const ValTuple*> lists_;
};

// Pass 7: the subquery operator SOME becomes ANY.
class SomeToAnyDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || c->SubqueryOperator != "some") return node;
    return Entry(std::make_shared<ComparisonExpr>(c->Operator, c->Left, c->Right, "any"));
  }
};

// Pass 8: BETWEEN and NOT BETWEEN over a row or a subquery become two comparisons
// sharing the operand, which the row and subquery rewrites take on. Any other stays one
// operation of three operands, its operand in one place: the algebrizer makes its
// comparisons, which read the operand computed once and compare texts in the collation
// all three aggregate to.
class BetweenDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto r = node.As<RangeCond>();
    if (r == nullptr) return node;
    const auto plain = [](const Expr& e) { return !e.Is<ValTuple>() && !e.Is<Subquery>(); };
    if (plain(r->Left) && plain(r->From) && plain(r->To)) return node;
    if (r->Operator == "between") {
      return Entry(std::make_shared<AndExpr>(Compare(">=", r->Left, r->From),
                                             Compare("<=", r->Left, r->To)));
    }
    if (r->Operator == "not between") {
      return Entry(
          std::make_shared<OrExpr>(Compare("<", r->Left, r->From), Compare(">", r->Left, r->To)));
    }
    return node;
  }
};

// The expression of every argument; false for a call with a star argument (or an
// absent one), which has none and is left for later layers.
bool Arguments(const FuncExpr& f, std::vector<Expr>& a) {
  if (f.Exprs == nullptr) return true;
  for (const SelectExpr& s : *f.Exprs) {
    auto arg = s.As<NonStarExpr>();
    if (arg == nullptr || !arg->Expr) return false;
    a.push_back(arg->Expr);
  }
  return true;
}

std::shared_ptr<CaseExpr> NewCase(std::vector<std::shared_ptr<When>> whens, Expr else_expr) {
  return std::make_shared<CaseExpr>(nullptr, std::make_shared<Whens>(std::move(whens)),
                                    std::move(else_expr));
}

std::shared_ptr<When> NewWhen(Expr cond, Expr val) {
  return std::make_shared<When>(std::move(cond), std::move(val));
}

// The elements of a list compared with one operand (IN, FIELD) each of its equalities
// takes as collation peers: those that are no literals (or are binary strings), in a
// short list of single values. A long one's equalities take none (the list would repeat itself in each):
// the algebrizer makes the list whole and gives it its elements once
// (`LongListAggregates`).
std::vector<size_t> CollationPeersOf(const Expr& left, const std::vector<Expr>& elems) {
  constexpr size_t kMostElements = 64, kMostPeers = 16;
  const auto single = [](const Expr& e) { return !e.Is<ValTuple>() && !e.Is<Subquery>(); };
  std::vector<size_t> out;
  if (elems.size() < 2 || !single(left)) return {};
  for (size_t i = 0; i < elems.size(); ++i) {
    const Expr& e = elems[i];
    if (!single(e)) return {};
    // A hexadecimal or bit literal is a binary string, which lends its collation.
    const auto num = e.As<NumVal>();
    const bool bits = num != nullptr && IsBitsLiteral(num->Text);
    if (bits || (!e.Is<StrVal>() && !e.Is<NumVal>() && !e.Is<NullVal>())) out.push_back(i);
  }
  if (elems.size() > kMostElements || out.size() > kMostPeers) return {};
  return out;
}

// left = elems[i], with the other elements of `peers` as its collation peers.
std::shared_ptr<ComparisonExpr> EqualityWithPeers(Expr left, const std::vector<Expr>& elems,
                                                  const std::vector<size_t>& peers, size_t i) {
  auto term = Compare("=", std::move(left), elems[i]);
  std::vector<Expr> others;
  for (size_t j : peers) {
    if (j != i) others.push_back(elems[j]);
  }
  // Present (perhaps empty) for every equality of a list of several: it compares the
  // values themselves, where a plain equality compares them at their types' places.
  if (elems.size() > 1) term->Peers = std::make_shared<ValTuple>(std::move(others));
  return term;
}

// Pass 9: IF becomes CASE. The calls that place an operand more than once (IFNULL,
// NULLIF, COALESCE, ELT, FIELD, INTERVAL) stay calls: the algebrizer builds their CASE
// (CaseFormOf) and binds such an operand once where a copy per place would be
// evaluated per place or grow with the nesting.
class IfToCaseDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto f = node.As<FuncExpr>();
    if (f == nullptr || numutil::AsciiLower(f->Name) != "if") return node;
    std::vector<Expr> a;
    if (!Arguments(*f, a) || a.size() != 3) return node;
    std::vector<std::shared_ptr<When>> whens;
    whens.push_back(NewWhen(a[0], a[1]));
    return Entry(NewCase(std::move(whens), a[2]));
  }
};

// Pass 10: IN and NOT IN with a subquery become = ANY and != ALL.
class InSubqueryDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr) return node;
    if (c->SubqueryOperator == "in") {
      return Entry(std::make_shared<ComparisonExpr>("=", c->Left, c->Right, "any"));
    }
    if (c->SubqueryOperator == "not in") {
      return Entry(std::make_shared<ComparisonExpr>("!=", c->Left, c->Right, "all"));
    }
    return node;
  }
};

// left = e1 OR left' = e2 OR ...: the first comparison holds `left` itself,
// every further one a deep copy of it.
Result<Expr> InListToDisjunction(const Expr& left, const std::vector<Expr>& elems, int64_t budget) {
  if (elems.size() > 1) {
    // The copies are made before any later walk could count them.
    DRAVO_ASSIGN_OR_RETURN(int64_t left_size, CountNodes(Entry(left), budget));
    if (left_size > 0 && static_cast<int64_t>(elems.size() - 1) > budget / left_size) {
      return RewriteTooLargeError(budget);
    }
  }
  const std::vector<size_t> peers = CollationPeersOf(left, elems);
  std::vector<Expr> terms;
  terms.reserve(elems.size());
  for (size_t i = 0; i < elems.size(); ++i) {
    Expr l = left;
    if (i > 0) {
      DRAVO_ASSIGN_OR_RETURN(l, Copy(left));
    }
    terms.push_back(EqualityWithPeers(std::move(l), elems, peers, i));
  }
  return JoinBalanced<OrExpr>(terms, 0, terms.size());
}

// Whether e calls a function whose value changes from one evaluation to the next or
// that acts (RAND, SLEEP, BENCHMARK): copies of it would not be one value. A tree too
// large to look through counts as none.
bool HoldsVolatileCall(const Entry& e) {
  constexpr int64_t kMaxLooked = 10000;
  int64_t looked = 0;
  std::vector<Entry> todo = {e};
  std::vector<Entry> children;
  while (!todo.empty() && ++looked <= kMaxLooked) {
    Entry x = std::move(todo.back());
    todo.pop_back();
    if (x.empty()) continue;
    if (auto f = x.As<FuncExpr>(); f != nullptr) {
      const std::string name = numutil::AsciiLower(f->Name);
      if (name == "rand" || name == "sleep" || name == "benchmark") return true;
    }
    children.clear();
    x->AppendChildren(children);
    for (Entry& c : children) todo.push_back(std::move(c));
  }
  return false;
}

// Pass 11: IN and NOT IN with a list become OR chains of equalities. A volatile
// operand stays an IN of a list, which the algebrizer compares once with each element
// (FLOOR(RAND() * 3) IN (0, 1, 2) always holds, as in MySQL).
class InListConverter final : public Walker {
 public:
  explicit InListConverter(int64_t budget) : budget_(budget) {}

  Result<Entry> PreVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || c->Operator != "not in" || c->Right.Is<Subquery>()) return node;
    // A new comparison under the NOT: the visited one may stand elsewhere too.
    return Entry(std::make_shared<NotExpr>(
        std::make_shared<ComparisonExpr>("in", c->Left, c->Right, c->SubqueryOperator)));
  }

  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || c->Operator != "in" || c->Right.Is<Subquery>() || !c->Right) return node;
    std::vector<Expr> elems;
    if (auto t = c->Right.As<ValTuple>(); t != nullptr) {
      if (t->empty()) return node;
      elems.assign(t->begin(), t->end());
    } else {
      elems.push_back(c->Right);
    }
    if (!c->Left.Is<ValTuple>() && HoldsVolatileCall(Entry(c->Left)) &&
        std::none_of(elems.begin(), elems.end(),
                     [](const Expr& x) { return x.Is<Subquery>() || x.Is<ValTuple>(); })) {
      return node;
    }
    // So does a long list whose texts aggregate their collations: the algebrizer gives
    // the whole list its elements once.
    if (LongListAggregates(c->Left, elems)) return node;
    DRAVO_ASSIGN_OR_RETURN(Expr disjunction, InListToDisjunction(c->Left, elems, budget_));
    return Entry(disjunction);
  }

 private:
  int64_t budget_;
};

// (SELECT e1, ..., en) FROM-less; pass 14 adds FROM DUAL.
std::shared_ptr<Subquery> DetupleToSubquery(const std::vector<Expr>& exprs) {
  auto items = std::make_shared<SelectExprs>();
  for (const Expr& e : exprs) items->push_back(std::make_shared<NonStarExpr>(e, option::String()));
  auto select = std::make_shared<Select>();
  select->QueryGlobals = std::make_shared<QueryGlobals>(false, false);
  select->SelectExprs = std::move(items);
  return std::make_shared<Subquery>(select, false);
}

std::shared_ptr<Subquery> WrapInSubquery(const Expr& e) {
  if (auto t = e.As<ValTuple>(); t != nullptr) {
    return DetupleToSubquery(std::vector<Expr>(t->begin(), t->end()));
  }
  return DetupleToSubquery({e});
}

// Pass 12: the plain operand of a comparison with a subquery becomes a subquery.
// IS is left alone: its right side is NULL, TRUE, FALSE or UNKNOWN, and a subquery
// comparison with a NULL row is NULL, where x IS NULL is never NULL.
class SubqueryComparisonConverter final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || c->Operator == "is") return node;
    const bool left_sub = c->Left.Is<Subquery>();
    const bool right_sub = c->Right.Is<Subquery>();
    if (right_sub && !left_sub) {
      c->Left = WrapInSubquery(c->Left);
    } else if (left_sub && !right_sub) {
      c->Right = WrapInSubquery(c->Right);
    }
    return node;
  }
};

// Pairs the scalar elements of two rows, left to right, checking their shapes.
Status FlattenPairs(const Expr& left, const Expr& right, std::vector<Expr>& ls,
                    std::vector<Expr>& rs) {
  // Rows nest as deeply as the statement does.
  const TreeLevel level;
  if (!level.ok()) return TreeTooDeepError();
  auto lt = left.As<ValTuple>();
  if (lt == nullptr) return OperandColumnsError(1);
  auto rt = right.As<ValTuple>();
  if (rt == nullptr || rt->size() != lt->size()) {
    return OperandColumnsError(static_cast<int64_t>(lt->size()));
  }
  for (size_t i = 0; i < lt->size(); ++i) {
    const Expr& l = (*lt)[i];
    const Expr& r = (*rt)[i];
    if (l.Is<ValTuple>()) {
      DRAVO_RETURN_IF_ERROR(FlattenPairs(l, r, ls, rs));
    } else if (r.Is<ValTuple>()) {
      return OperandColumnsError(1);
    } else if (l.Is<Subquery>() != r.Is<Subquery>()) {
      // The pair is a subquery comparison, whose plain operand becomes a subquery as
      // the converter before this pass makes it of a whole comparison.
      ls.push_back(l.Is<Subquery>() ? l : Expr(WrapInSubquery(l)));
      rs.push_back(r.Is<Subquery>() ? r : Expr(WrapInSubquery(r)));
    } else {
      ls.push_back(l);
      rs.push_back(r);
    }
  }
  return Status();
}

Result<Entry> DetupleToBooleanCompare(const ComparisonExpr& c) {
  std::vector<Expr> ls;
  std::vector<Expr> rs;
  DRAVO_RETURN_IF_ERROR(FlattenPairs(c.Left, c.Right, ls, rs));
  const size_t n = ls.size();
  if (n == 0) return OperandColumnsError(1);
  const std::string& op = c.Operator;
  if (op == "=" || op == "<=>" || op == "!=") {
    const std::string eq = op == "!=" ? "=" : op;
    std::vector<Expr> terms;
    for (size_t i = 0; i < n; ++i) terms.push_back(Compare(eq, ls[i], rs[i]));
    Expr conjunction = JoinBalanced<AndExpr>(terms, 0, n);
    if (op == "!=") return Entry(std::make_shared<NotExpr>(conjunction));
    return Entry(conjunction);
  }
  std::string strict;
  if (op == "<" || op == "<=") {
    strict = "<";
  } else if (op == ">" || op == ">=") {
    strict = ">";
  } else {
    // No row form exists for this operator; the later layers refuse it.
    return Entry(Expr());
  }
  // Built from the last pair outwards: only the last pair uses the operator itself.
  Expr chain = Compare(op, ls[n - 1], rs[n - 1]);
  for (size_t i = n - 1; i-- > 0;) {
    chain = std::make_shared<OrExpr>(
        Compare(strict, ls[i], rs[i]),
        std::make_shared<AndExpr>(Compare("=", ls[i], rs[i]), std::move(chain)));
  }
  return Entry(chain);
}

// Pass 13: row-value comparisons become combinations of scalar comparisons.
class TupleComparisonDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || (!c->Left.Is<ValTuple>() && !c->Right.Is<ValTuple>())) return node;
    // An IN list kept for a volatile operand (pass 11) compares scalars.
    if (c->Operator == "in" && !c->Left.Is<ValTuple>()) return node;
    DRAVO_ASSIGN_OR_RETURN(Entry replaced, DetupleToBooleanCompare(*c));
    if (replaced.empty()) return node;
    return replaced;
  }
};

// Pass 15: `>` and `>=` between plain expressions become `<` and `<=` with the
// operands swapped; with a subquery operand they stay (ANY and ALL).
class GtDesugarer final : public PassThroughWalker {
 public:
  Result<Entry> PostVisit(const Entry& node) override {
    auto c = node.As<ComparisonExpr>();
    if (c == nullptr || c->Left.Is<Subquery>() || c->Right.Is<Subquery>()) return node;
    if (c->Operator == ">") return Entry(Compare("<", c->Right, c->Left));
    if (c->Operator == ">=") return Entry(Compare("<=", c->Right, c->Left));
    return node;
  }
};

// A comparison as the passes after pass 9 leave it: the plain operand of a comparison
// with a subquery is a subquery (pass 12). Whether it was made so.
bool CompareAsRewritten(const std::string& op, Expr l, Expr r, Expr& out) {
  const bool l_sub = l.Is<Subquery>(), r_sub = r.Is<Subquery>();
  // The wrapper selects FROM DUAL, as pass 14 makes it.
  auto wrap = [](const Expr& e) {
    std::shared_ptr<Subquery> sub = WrapInSubquery(e);
    auto select = sub->Select.As<Select>();
    select->From = std::make_shared<TableExprs>(
        std::initializer_list<TableExpr>{std::make_shared<AliasedTableExpr>(
            std::make_shared<TableName>(option::String(), "DUAL"), option::String(), nullptr)});
    return Expr(sub);
  };
  if (r_sub && !l_sub) l = wrap(l);
  if (l_sub && !r_sub) r = wrap(r);
  out = Compare(op, std::move(l), std::move(r));
  return l_sub != r_sub;
}

}  // namespace

std::unique_ptr<Walker> NewDateArithmeticDesugarer() {
  return std::make_unique<DateArithmeticDesugarer>();
}
std::unique_ptr<Walker> NewIsNotDesugarer() { return std::make_unique<IsNotDesugarer>(); }
std::unique_ptr<Walker> NewUnwrapSingleTuples() { return std::make_unique<UnwrapSingleTuples>(); }
std::unique_ptr<Walker> NewSomeToAnyDesugarer() { return std::make_unique<SomeToAnyDesugarer>(); }
std::unique_ptr<Walker> NewBetweenDesugarer() { return std::make_unique<BetweenDesugarer>(); }
std::unique_ptr<Walker> NewIfToCaseDesugarer() { return std::make_unique<IfToCaseDesugarer>(); }
std::unique_ptr<Walker> NewInSubqueryDesugarer() { return std::make_unique<InSubqueryDesugarer>(); }
std::unique_ptr<Walker> NewInListConverter(int64_t budget) {
  return std::make_unique<InListConverter>(budget);
}
std::unique_ptr<Walker> NewSubqueryComparisonConverter() {
  return std::make_unique<SubqueryComparisonConverter>();
}
std::unique_ptr<Walker> NewTupleComparisonDesugarer() {
  return std::make_unique<TupleComparisonDesugarer>();
}
std::unique_ptr<Walker> NewGtDesugarer() { return std::make_unique<GtDesugarer>(); }

}  // namespace dravo::parser::desugar_internal

namespace dravo::parser {

using desugar_internal::Arguments;
using desugar_internal::CollationPeersOf;
using desugar_internal::EqualityWithPeers;
using desugar_internal::Compare;
using desugar_internal::CompareAsRewritten;
using desugar_internal::NewCase;
using desugar_internal::NewWhen;
using desugar_internal::Number;

bool LongListAggregates(const Expr& left, const std::vector<Expr>& elems) {
  if (!CollationPeersOf(left, elems).empty()) return false;
  const auto single = [](const Expr& e) { return !e.Is<ValTuple>() && !e.Is<Subquery>(); };
  if (elems.size() < 2 || !single(left) || !std::all_of(elems.begin(), elems.end(), single)) {
    return false;
  }
  return std::any_of(elems.begin(), elems.end(), [](const Expr& e) {
    return !e.Is<StrVal>() && !e.Is<NumVal>() && !e.Is<NullVal>();
  });
}

CaseForm CaseFormOf(const FuncExpr& f) {
  const std::string name = numutil::AsciiLower(f.Name);
  CaseForm out;
  std::vector<Expr> a;
  if (!Arguments(f, a)) return out;
  const size_t n = a.size();
  std::vector<std::shared_ptr<When>> whens;
  // An operand compared with a subquery stands inside that subquery's wrapper, which
  // is evaluated apart: it is not bound.
  bool wrapped = false;
  auto compare = [&](const std::string& op, const Expr& l, const Expr& r) {
    Expr c;
    wrapped = CompareAsRewritten(op, l, r, c) || wrapped;
    return c;
  };
  auto is_null = [](const Expr& e) { return Compare("is", e, std::make_shared<NullVal>()); };
  if (name == "ifnull" && n == 2) {
    whens.push_back(NewWhen(is_null(a[0]), a[1]));
    out.expr = NewCase(std::move(whens), a[0]);
    out.repeated = {a[0]};
  } else if (name == "nullif" && n == 2) {
    whens.push_back(NewWhen(compare("=", a[0], a[1]), std::make_shared<NullVal>()));
    out.expr = NewCase(std::move(whens), a[0]);
    if (!wrapped) out.repeated = {a[0]};
  } else if (name == "coalesce" && n >= 1) {
    for (const Expr& e : a) whens.push_back(NewWhen(std::make_shared<NotExpr>(is_null(e)), e));
    out.expr = NewCase(std::move(whens), nullptr);
    out.repeated = a;
  } else if (name == "elt" && n >= 2) {
    // The index is an integer, as MySQL reads it: a number rounded (ELT(1.5, 'a', 'b') is
    // 'b'), a text read as an integer by the conversion mode's rules (ELT('1.5', 'a', 'b')
    // is 'a' as MySQL reads it, ELT('x', ...) NULL): a cast to SIGNED does both.
    auto args = std::make_shared<SelectExprs>(std::initializer_list<SelectExpr>{
        std::make_shared<NonStarExpr>(a[0], option::String()),
        std::make_shared<NonStarExpr>(std::make_shared<KeywordVal>("signed"), option::String())});
    const Expr index = std::make_shared<FuncExpr>("convert", false, args, nullptr, option::String());
    for (size_t i = 1; i < n; ++i) {
      whens.push_back(NewWhen(Compare("=", index, Number(static_cast<int64_t>(i))), a[i]));
    }
    out.expr = NewCase(std::move(whens), nullptr);
    out.repeated = {index};
  } else if (name == "field" && n >= 2) {
    const std::vector<Expr> elems(a.begin() + 1, a.end());
    const std::vector<size_t> peers = CollationPeersOf(a[0], elems);
    for (size_t i = 1; i < n; ++i) {
      const Expr eq =
          peers.empty() ? compare("=", a[0], a[i]) : Expr(EqualityWithPeers(a[0], elems, peers, i - 1));
      whens.push_back(NewWhen(eq, Number(static_cast<int64_t>(i))));
    }
    out.expr = NewCase(std::move(whens), Number(0));
    if (!wrapped) out.repeated = {a[0]};
  } else if (name == "interval" && n >= 2) {
    whens.push_back(NewWhen(is_null(a[0]), Number(-1)));
    for (size_t i = 1; i < n; ++i) {
      whens.push_back(NewWhen(compare("<", a[0], a[i]), Number(static_cast<int64_t>(i - 1))));
    }
    out.expr = NewCase(std::move(whens), Number(static_cast<int64_t>(n - 1)));
    if (!wrapped) out.repeated = {a[0]};
  }
  return out;
}

}  // namespace dravo::parser
