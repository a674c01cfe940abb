#include "parser/rewrite_budget.h"

#include <string>
#include <vector>

#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::parser {

namespace {

// Counts the nodes a walk enters on the way to the wrapped walker.
class CountingWalker final : public Walker {
 public:
  CountingWalker(Walker& inner, int64_t limit) : inner_(inner), limit_(limit) {}

  Result<Entry> PreVisit(const Entry& node) override {
    if (!node.empty() && ++count_ > limit_) return RewriteTooLargeError();
    return inner_.PreVisit(node);
  }
  Result<Entry> PostVisit(const Entry& node) override { return inner_.PostVisit(node); }

 private:
  Walker& inner_;
  int64_t limit_;
  int64_t count_ = 0;
};

}  // namespace

Status RewriteTooLargeError() {
  return mysqlerrors::Unknownf("statement is too large to rewrite: more than %d syntax tree nodes",
                               kMaxRewriteNodes);
}

Result<Entry> BudgetedWalk(Walker& w, const Entry& root, int64_t limit) {
  CountingWalker counting(w, limit);
  return Walk(counting, root);
}

Result<int64_t> CountNodes(const Entry& root, int64_t limit) {
  int64_t count = 0;
  std::vector<Entry> pending;
  if (!root.empty()) pending.push_back(root);
  while (!pending.empty()) {
    Entry e = std::move(pending.back());
    pending.pop_back();
    if (++count > limit) return RewriteTooLargeError();
    for (Entry& child : e->Children()) {
      if (!child.empty()) pending.push_back(std::move(child));
    }
    // Copy copies the ORDER BY of group_concat although no walk visits it.
    if (auto f = e.As<FuncExpr>(); f != nullptr && f->OrderBy != nullptr) {
      pending.push_back(Entry(f->OrderBy));
    }
  }
  return count;
}

}  // namespace dravo::parser
