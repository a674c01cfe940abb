#include "parser/rewrite_budget.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/mysqlerrors/mysql_error.h"

namespace dravo::parser {

namespace {

// Counts the nodes a walk enters on the way to the wrapped walker.
class CountingWalker final : public Walker {
 public:
  CountingWalker(Walker& inner, int64_t limit) : inner_(inner), limit_(limit) {}

  Result<Entry> PreVisit(const Entry& node) override {
    if (!node.empty() && ++count_ > limit_) return RewriteTooLargeError(limit_);
    return inner_.PreVisit(node);
  }
  Result<Entry> PostVisit(const Entry& node) override { return inner_.PostVisit(node); }

 private:
  Walker& inner_;
  int64_t limit_;
  int64_t count_ = 0;
};

}  // namespace

Status RewriteTooLargeError(int64_t limit) {
  return mysqlerrors::Unknownf("statement is too large to rewrite: more than %d syntax tree nodes",
                               limit);
}

namespace {

// Calls `visit` on every entry of the tree at `root` that a walk or a copy
// meets, without recursing. `enter`
// decides for each entry whether it counts and its children are visited.
template <typename Enter>
void VisitNodes(const Entry& root, Enter&& enter) {
  std::vector<Entry> pending;
  if (!root.empty()) pending.push_back(root);
  while (!pending.empty()) {
    Entry e = std::move(pending.back());
    pending.pop_back();
    if (e.empty() || !enter(e)) continue;
    e->AppendChildren(pending);
  }
}

}  // namespace

int64_t RewriteBudget(const Entry& root) {
  // A node that only its parent holds (besides the entry being visited) stands
  // in one place, so only nodes held more often need remembering.
  std::unordered_set<const Node*> shared;
  int64_t distinct = 0;
  VisitNodes(root, [&](const Entry& e) {
    if (e.node().use_count() > 2 && !shared.insert(e.get()).second) return false;
    ++distinct;
    return true;
  });
  return std::max(kMaxRewriteNodes, kRewriteGrowth * distinct);
}

Result<Entry> BudgetedWalk(Walker& w, const Entry& root) {
  return BudgetedWalk(w, root, RewriteBudget(root));
}

Result<Entry> BudgetedWalk(Walker& w, const Entry& root, int64_t limit) {
  CountingWalker counting(w, limit);
  return Walk(counting, root);
}

Result<int64_t> CountNodes(const Entry& root) { return CountNodes(root, RewriteBudget(root)); }

Result<int64_t> CountNodes(const Entry& root, int64_t limit) {
  int64_t count = 0;
  VisitNodes(root, [&](const Entry&) { return ++count <= limit; });
  if (count > limit) return RewriteTooLargeError(limit);
  return count;
}

}  // namespace dravo::parser
