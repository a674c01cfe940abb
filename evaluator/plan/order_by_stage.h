// ORDER BY in memory: the whole input read and stably sorted on the first Next; under a
// LIMIT only the rows that can reach the result are kept.
// Children: the source, then each term's expression.
// Thread-safety: as every plan stage; see plan_stage.h.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

struct OrderByTerm {
  ExprPtr expr;
  bool ascending = true;
};
std::shared_ptr<OrderByTerm> NewOrderByTerm(ExprPtr expr, bool ascending);

class OrderByStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kOrderBy;
  // `text_collation`: the collation the terms compare texts under (the connection's when
  // they are all texts made only of constants); nullptr: the source's. `term_collations`
  // (empty, or one per term): a term's own collation where it is not nullptr, as for
  // the terms of constant texts among others (the ordering then stays in memory).
  OrderByStage(PlanStagePtr source, std::vector<std::shared_ptr<OrderByTerm>> terms,
               const collation::Collation* text_collation = nullptr,
               std::vector<const collation::Collation*> term_collations = {});
  const collation::Collation& Collation() const override { return source()->Collation(); }
  const collation::Collation* textCollation() const { return textCollation_; }
  const std::vector<const collation::Collation*>& termCollations() const { return termCollations_; }
  evaluator::Columns Columns() const override { return source()->Columns(); }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  // Open for a consumer that reads at most `bound` rows (a LIMIT's offset plus count):
  // the iterator hands out the first `bound` rows of the order and keeps no others. A
  // bound above kMaxHeapBound, or none, sorts the whole input.
  Result<RowIterPtr> OpenBounded(const Context& ctx, const ExecutionConfig& cfg,
                                 const ExecutionState& st, std::optional<uint64_t> bound) const;
  static constexpr uint64_t kMaxHeapBound = uint64_t{1} << 20;
  PlanStagePtr clone() const override;
  void ReplaceChild(int64_t i, NodePtr n) override;

  PlanStagePtr source() const { return StageAt(0); }
  // The terms in ORDER BY order, with their current expressions.
  const std::vector<std::shared_ptr<OrderByTerm>>& terms() const { return terms_; }

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  std::vector<std::shared_ptr<OrderByTerm>> terms_;
  const collation::Collation* textCollation_;
  std::vector<const collation::Collation*> termCollations_;
};
std::shared_ptr<OrderByStage> NewOrderByStage(
    PlanStagePtr source, std::vector<std::shared_ptr<OrderByTerm>> terms,
    const collation::Collation* text_collation = nullptr,
    std::vector<const collation::Collation*> term_collations = {});

}  // namespace dravo::evaluator
