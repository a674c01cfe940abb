// The plan subsystem's source stage read as a pushed-down source.

#include "evaluator/plan/source_stage.h"
#include "evaluator/translate/translator.h"

namespace dravo::evaluator {

namespace {

// Presents a DravoSourceStage through the PushedDownSource interface, each method reading the
// stage at the time of the call, so nothing is cached here. PushedDownSourceOf checks the plan's
// kind before it builds the view.
class DravoSourceView final : public PushedDownSource {
 public:
  explicit DravoSourceView(const DravoSourceStage& s) : s_(s) {}

  const std::string& CollectionName() const override { return s_.Collection(); }
  std::vector<int64_t> SelectIDs() const override { return s_.selectIDs_; }
  std::vector<Column> RegistryColumns() const override {
    std::vector<Column> out;
    // Copies the columns, so changes to the returned vector leave the stage's registry as it was.
    for (const auto& c : s_.mappingRegistry_.columns()) out.push_back(*c);
    return out;
  }
  std::optional<std::string> FieldName(std::string_view database, std::string_view table,
                                       std::string_view column) const override {
    return s_.mappingRegistry_.lookupFieldName(database, table, column);
  }
  ast::PipelinePtr Pipeline() const override { return s_.Pipeline(); }
  bool IsShardedCollection() const override {
    // A collection with no entry in the map counts as not sharded.
    const auto it = s_.isShardedCollection_.find(s_.Collection());
    return it != s_.isShardedCollection_.end() && it->second;
  }
  bool IsDual() const override { return s_.IsDual(); }
  int64_t LimitRowCount() const override { return s_.LimitRowCount; }

 private:
  // Not owned: the stage must outlive this view, which the shared_ptr handed out does not ensure.
  const DravoSourceStage& s_;
};

}  // namespace

std::shared_ptr<const PushedDownSource> PushedDownSourceOf(const PlanStage& plan) {
  // Any other kind of stage gives null, which callers must test for.
  if (!plan.is<DravoSourceStage>()) return nullptr;
  return std::make_shared<DravoSourceView>(plan.as<DravoSourceStage>());
}

}  // namespace dravo::evaluator
