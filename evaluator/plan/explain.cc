// Plan statistics, the EXPLAIN records and the explain stage.
#include "evaluator/plan/explain.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "dravo-driver/x/bsonx/bsoncore/text_forms.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/plan/union_stage.h"
#include "internal/textfmt/quote.h"

namespace dravo::evaluator {

namespace {

// Joins the names as they stand, with no quoting. An empty list gives "[]", which stays distinct
// from the NULL of a field that was not set.
std::string ListForm(const std::vector<std::string>& names) {
  return fmt::format("[{}]", fmt::join(names, ", "));
}

std::string StageTypeOf(const PlanStage& stage) {
  if (stage.is<UnionStage>()) {
    return stage.as<UnionStage>().unionKind() == UnionAll ? "UnionAll" : "UnionDistinct";
  }
  if (stage.is<JoinStage>()) return "JoinStage (" + stage.as<JoinStage>().joinKind() + ")";
  return std::string(StageKindName(stage.kind()));
}

// Numbers the stages in pre-order and makes each record once its children's exist.
class ExplainVisitor final : public NodeVisitor {
 public:
  // The id is taken on the way down and the record is made on the way up, because Sources needs
  // the children's ids. For a join over two source stages the join takes 1 and the sources 2 and
  // 3; their records are stored first, and the join's Sources becomes [2, 3]. The node is returned
  // unchanged, so the plan is not rewritten.
  Result<NodePtr> Visit(const NodePtr& node) override {
    // A subquery's plan inside an expression therefore gets neither an id nor a record.
    if (node == nullptr || !node->IsPlanStage()) return node;  // expressions: not entered
    const auto& stage = static_cast<const PlanStage&>(*node);
    const int64_t id = ++counter_;
    if (!stage.is<DravoSourceStage>()) DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
    auto rec = std::make_shared<ExplainRecord>();
    rec->ID = id;
    rec->StageType = StageTypeOf(stage);
    rec->Columns = getPlanColumns(stage.Columns());
    if (stage.is<DravoSourceStage>()) {
      const auto& s = stage.as<DravoSourceStage>();
      rec->Database = s.dbName_;
      rec->Tables = ListForm(s.tableNames_);
      rec->Aliases = ListForm(s.aliasNames_);
      rec->Collections = ListForm(s.collectionNames_);
      rec->Pipeline = s.PipelineString();
    } else {
      for (size_t i = 0; i < stage.ChildCount(); ++i) {
        const NodePtr& c = stage.ChildAt(i);
        if (c == nullptr || !c->IsPlanStage()) continue;
        // Uses find because operator[] would insert a null record on a miss, which explainQuery
        // would later dereference.
        auto it = records_.find(static_cast<const PlanStage*>(c.get()));
        if (it != records_.end()) rec->Sources.push_back(it->second->ID);
      }
    }
    // Keyed by stage address, like PushdownFailures, so explainQuery can match the two. The keys
    // are valid only while the plan is alive.
    records_[&stage] = rec;
    return node;
  }

  std::unordered_map<const PlanStage*, std::shared_ptr<ExplainRecord>> records_;

 private:
  int64_t counter_ = 0;
};

// One failure named x with reason y gives {"pushdown_errors":[{"Name":"x","Reason":"y"}]}. Both
// texts go through the escaping writer so that a quote inside a reason does not break the JSON.
std::string FailuresJSON(const std::vector<PushdownFailurePtr>& failures) {
  std::string out = "{\"pushdown_errors\":[";
  for (size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) out += ",";
    out += "{\"Name\":";
    bsoncore::writeStringWithEscapes(failures[i]->name, &out, true);
    out += ",\"Reason\":";
    bsoncore::writeStringWithEscapes(failures[i]->reason, &out, true);
    out += "}";
  }
  out += "]}";
  return out;
}

}  // namespace

std::string getPlanColumns(const evaluator::Columns& columns) {
  std::vector<std::string> items;
  for (const ColumnPtr& c : columns) {
    const types::EvalType t = c->ColumnType ? c->ColumnType->EvalType : types::EvalPolymorphic;
    const std::string_view sql_type = types::EvalTypeToSQLType(t);
    // The qualified form needs both parts; with a table but no database, the column is printed by
    // name alone. Doubled braces are fmt's escape for a literal brace.
    if (!c->Database.empty() && !c->Table.empty()) {
      items.push_back(fmt::format("{{name: {}.{}.'{}', type: '{}'}}", c->Database, c->Table,
                                  c->Name, sql_type));
    } else {
      items.push_back(fmt::format("{{name: '{}', type: '{}'}}", c->Name, sql_type));
    }
  }
  return ListForm(items);
}

// A null plan gives an empty list here, while getPlanStats dereferences plan first and so needs a
// real one. Failures recorded for a stage outside this plan are ignored, and a null failures
// leaves the records' lists empty.
Result<std::vector<std::shared_ptr<ExplainRecord>>> explainQuery(const PlanStagePtr& plan,
                                                                 const PushdownFailures* failures) {
  ExplainVisitor v;
  DRAVO_RETURN_IF_ERROR(v.Visit(plan).status());
  std::vector<std::shared_ptr<ExplainRecord>> out;
  out.reserve(v.records_.size());
  for (auto& [stage, rec] : v.records_) {
    if (failures != nullptr) {
      auto it = failures->find(stage);
      if (it != failures->end()) rec->PushdownFailures = it->second;
    }
    out.push_back(rec);
  }
  // The map is unordered, so the sort restores pre-order; ids are unique, which makes the result
  // deterministic.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->ID < b->ID; });
  return out;
}

namespace {

// True when a stage reads a collection in memory somewhere below n, its expressions'
// subquery plans included; `skip` (a child of n) is not looked into.
bool ReadsInMemory(const Node& n, const Node* skip) {
  std::vector<const Node*> stack{&n};
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    if (at->IsPlanStage()) {
      const auto& s = static_cast<const PlanStage&>(*at);
      if (s.is<DravoSourceStage>() || s.is<CountStage>()) return true;
    }
    for (size_t i = 0; i < at->ChildCount(); ++i) {
      const Node* c = at->ChildAt(i).get();
      if (c != nullptr && c != skip) stack.push_back(c);
    }
  }
  return false;
}

}  // namespace

// A lone source must be accepted first, as ReadsInMemory would count it as a hit. A filter over a
// source is then false, and a projection over constant rows true. For a projection over a row
// generator over a source, the generator's branch is skipped, so a subquery on a collection in the
// select list still makes it false.
bool IsFullyPushedDown(const PlanStage& plan) {
  if (plan.is<DravoSourceStage>()) return true;
  if (plan.is<ProjectStage>()) {
    PlanStagePtr src = plan.as<ProjectStage>().source();
    // Constant rows for each row the database counts, unless a select expression reads
    // a collection itself.
    if (src->is<RowGeneratorStage>() &&
        src->as<RowGeneratorStage>().source()->is<DravoSourceStage>()) {
      return !ReadsInMemory(plan, src.get());
    }
  }
  // A plan whose stages and expressions read no collection reads nothing from the
  // database.
  return !ReadsInMemory(plan, nullptr);
}

Status ErrNotFullyPushedDown() {
  // Built once, on first use, and never destroyed, so it remains usable during static destruction;
  // callers get a copy.
  static const Status* const kErr = new Status(NewError("query not fully pushed down"));
  return *kErr;
}

Result<std::shared_ptr<PlanStats>> getPlanStats(const PlanStagePtr& plan,
                                                const PushdownFailures* failures) {
  auto stats = std::make_shared<PlanStats>();
  stats->FullyPushedDown = IsFullyPushedDown(*plan);
  DRAVO_ASSIGN_OR_RETURN(stats->Explain, explainQuery(plan, failures));
  return stats;
}

// Ids run from 0 to 10 in result order. generateExplainRow picks values by these names, so a new
// or renamed column needs a matching branch there, or building a row throws. The final true makes
// the columns nullable, which sources, comment and the optional fields rely on.
evaluator::Columns generateExplainColumns(const std::string& database) {
  struct Spec {
    const char* name;
    types::EvalType type;
    const char* dravo_type;
  };
  static constexpr Spec kColumns[] = {
      {"stage_id", types::EvalInt64, "int64"},
      {"plan_stage", types::EvalString, "string"},
      {"plan_columns", types::EvalString, "string"},
      {"sources", types::EvalString, "string"},
      {"database", types::EvalString, "string"},
      {"tables", types::EvalString, "string"},
      {"aliases", types::EvalString, "string"},
      {"collections", types::EvalString, "string"},
      {"pipeline", types::EvalString, "string"},
      {"pipeline_explain", types::EvalString, "string"},
      {"comment", types::EvalString, "string"},
  };
  static_assert(std::size(kColumns) == 11);
  evaluator::Columns out;
  int64_t id = 0;
  for (const Spec& s : kColumns) {
    out.push_back(NewColumn(id++, "explain", "explain", database, s.name, s.name, "", s.type,
                            s.dravo_type, false, true));
  }
  return out;
}

// Goes by column name, not position, so Data follows whatever order columns has.
std::shared_ptr<Row> generateExplainRow(values::SQLValueKind kind,
                                        const evaluator::Columns& columns, const ExplainRecord& r) {
  auto text = [kind](const std::optional<std::string>& s) {
    return s ? values::NewSQLVarchar(kind, *s) : values::NewSQLNull(kind);
  };
  auto row = std::make_shared<Row>();
  row->Layout = NewRowLayout(columns);
  for (const ColumnPtr& c : columns) {
    values::SQLValue v;
    const std::string& n = c->Name;
    if (n == "stage_id") {
      v = values::NewSQLInt64(kind, r.ID);
    } else if (n == "plan_stage") {
      v = values::NewSQLVarchar(kind, r.StageType);
    } else if (n == "plan_columns") {
      v = values::NewSQLVarchar(kind, r.Columns);
    } else if (n == "sources") {
      // No child stages gives NULL, not "[]"; children 2 and 3 give "[2, 3]".
      v = r.Sources.empty()
              ? values::NewSQLNull(kind)
              : values::NewSQLVarchar(kind, fmt::format("[{}]", fmt::join(r.Sources, ", ")));
    } else if (n == "database") {
      v = text(r.Database);
    } else if (n == "tables") {
      v = text(r.Tables);
    } else if (n == "aliases") {
      v = text(r.Aliases);
    } else if (n == "collections") {
      v = text(r.Collections);
    } else if (n == "pipeline") {
      v = text(r.Pipeline);
    } else if (n == "pipeline_explain") {
      // explainQuery leaves this field unset, so the value is NULL unless a caller fills it in.
      v = text(r.PipelineExplain);
    } else if (n == "comment") {
      v = r.PushdownFailures.empty()
              ? values::NewSQLNull(kind)
              : values::NewSQLVarchar(kind, FailuresJSON(r.PushdownFailures));
    } else {
      throw InternalFault(fmt::format("unexpected explain column {}", textfmt::Quote(n)));
    }
    row->Data.push_back(std::move(v));
  }
  return row;
}

namespace {

// Each row is charged when it is handed out, like every other row a plan produces, so
// that the host's release of a delivered row balances.
class ExplainIter final : public RowIter {
 public:
  // Holds cfg by reference: the config must outlive the iterator.
  ExplainIter(const ExecutionConfig& cfg, std::vector<std::shared_ptr<Row>> rows)
      : cfg_(cfg), rows_(std::move(rows)) {}
  bool Next(const Context&, Row& row) override {
    if (!err_.ok() || currentRow_ >= rows_.size()) return false;
    row = *rows_[currentRow_++];
    // A failed charge returns false although row is already filled, and the kept error stops later
    // calls too. The caller must read Err to tell this from the end of the rows.
    err_ = AcquireRow(cfg_, row.Data);
    return err_.ok();
  }
  Status Err() const override { return err_; }
  // Has nothing to release: rows not handed out were not charged.
  Status Close() override { return Status(); }

 private:
  const ExecutionConfig& cfg_;
  std::vector<std::shared_ptr<Row>> rows_;
  size_t currentRow_ = 0;
  Status err_;
};

}  // namespace

Result<RowIterPtr> ExplainStage::Open(const Context&, const ExecutionConfig& cfg,
                                      const ExecutionState&) const {
  // The explained plan is inspected but not opened. Its rows are built in full here, before the
  // first Next.
  DRAVO_ASSIGN_OR_RETURN(auto records,
                         explainQuery(plan(), pushdownFailures_ ? &*pushdownFailures_ : nullptr));
  std::vector<std::shared_ptr<Row>> rows;
  for (const auto& r : records) rows.push_back(generateExplainRow(cfg.sqlValueKind, columns_, *r));
  return RowIterPtr(std::make_unique<ExplainIter>(cfg, std::move(rows)));
}

}  // namespace dravo::evaluator
