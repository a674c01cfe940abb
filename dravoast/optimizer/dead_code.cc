// Dead code elimination: before the last stage that builds its documents from
// scratch, computed fields, accumulators, facets and whole stages whose results
// no later stage reads are removed, working backwards with the set of live root
// field names.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"

namespace dravo::dravoast::optimizer {
namespace {

using analyzer::StringSet;
using ast::StagePtr;

// Shared by every exclusion of _id the pass adds.
const ast::Ptr<ast::FieldLikeRef>& idRef() {
  static const ast::Ptr<ast::FieldLikeRef> kRef = ast::NewFieldRef("_id", nullptr);
  return kRef;
}

// Each facet reads the stage's input on its own, so the roots of every facet
// count; a facet without a stage that drops the other fields hands out whole input
// documents, and so reads every field (`every`).
std::vector<std::string> facetRoots(const ast::FacetStage& facet, bool* every) {
  std::vector<std::string> roots;
  *every = false;
  for (const auto& item : facet.Items) {
    auto [read, complete] = analyzer::ReferencedFieldRoots(item->Pipeline);
    *every = *every || !complete;
    roots.insert(roots.end(), read.begin(), read.end());
  }
  return roots;
}

// A stage that reads $$ROOT or $$CURRENT, or keeps whole documents in a facet.
bool readsEveryField(const StagePtr& stage) {
  if (internal::ReadsWholeDocument(stage)) return true;
  const auto* facet = stage->As<ast::FacetStage>();
  bool every = false;
  if (facet != nullptr) facetRoots(*facet, &every);
  return every;
}

// The roots a stage reads; an inclusion $project that does not name _id
// passes it on, so it reads _id as well.
std::vector<std::string> readRoots(const StagePtr& stage) {
  if (const auto* facet = stage->As<ast::FacetStage>()) {
    bool every = false;
    return facetRoots(*facet, &every);
  }
  std::vector<std::string> roots = analyzer::ReferencedFieldRoots(stage).first;
  if (const auto* p = stage->As<ast::ProjectStage>(); p != nullptr && !p->IsExclusion()) {
    bool named = false;
    for (const auto& item : p->Items) named = named || item->GetName() == "_id";
    if (!named) roots.push_back("_id");
  }
  return roots;
}

void updateLiveFields(const StagePtr& stage, StringSet& live) {
  std::vector<std::string> roots = readRoots(stage);
  if (analyzer::IsFieldKiller(stage.get())) live.RemoveAll();
  live.AddSlice(roots);
}

// One flag per defined field (in the order DefinedFields lists them).
std::vector<bool> liveDefinitions(const StagePtr& stage, const StringSet& live, bool* all_live) {
  std::vector<std::string> defs = analyzer::DefinedFields(stage.get()).first;
  std::vector<bool> out;
  *all_live = true;
  for (const std::string& d : defs) {
    out.push_back(live.Contains(d));
    *all_live = *all_live && out.back();
  }
  return out;
}

template <typename Item>
std::vector<Item> keepLive(const std::vector<Item>& items, const std::vector<bool>& flags,
                           size_t offset) {
  std::vector<Item> out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (flags[i + offset]) out.push_back(items[i]);
  }
  return out;
}

bool anyOf(const std::vector<bool>& flags) {
  for (bool f : flags) {
    if (f) return true;
  }
  return false;
}

// Returns true iff an inclusion projection keeps _id without naming it, and
// _id is read later: _id is then a live definition of the stage.
bool keepsLiveId(const ast::ProjectStage& project, const StringSet& live) {
  if (project.IsExclusion() || !live.Contains("_id")) return false;
  for (const auto& item : project.Items) {
    if (item->GetName() == "_id") return false;
  }
  return true;
}

StagePtr trimProject(const StagePtr& stage, const std::vector<bool>& flags, StringSet& live,
                     bool* keep) {
  const auto& project = *stage->As<ast::ProjectStage>();
  const bool id_live = keepsLiveId(project, live);
  if (!anyOf(flags) && !id_live) {
    if (project.IsExclusion()) return stage;
    if (live.Len() == 0) {
      *keep = false;
      return stage;
    }
    // Nothing the projection keeps is read; what still matters is that the
    // live fields are gone after it.
    std::vector<ast::Ptr<ast::ProjectItem>> items;
    for (const std::string& name : live.SortedSlice()) {
      items.push_back(ast::NewExcludeProjectItem(ast::NewFieldRef(name, nullptr)));
    }
    live.RemoveAll();
    return ast::NewProjectStage(std::move(items));
  }
  std::vector<ast::Ptr<ast::ProjectItem>> items;
  size_t def = 0;
  size_t exclusions = 0;
  for (const auto& item : project.Items) {
    if (item->Is<ast::ExcludeProjectItem>()) {
      ++exclusions;
      continue;
    }
    if (flags[def++]) items.push_back(item);
  }
  if (exclusions == 1) items.push_back(ast::NewExcludeProjectItem(idRef()));
  // Only the _id the projection keeps by itself is read.
  if (items.empty()) items.push_back(ast::NewIncludeProjectItem(idRef()));
  StagePtr out = ast::NewProjectStage(std::move(items));
  updateLiveFields(out, live);
  return out;
}

// For a stage that neither sorts nor changes the number of documents: the
// trimmed stage, with *keep false when it is dropped.
StagePtr removeDeadDefinitionsAndUpdateLiveFields(const StagePtr& stage, StringSet& live,
                                                  bool* keep) {
  *keep = true;
  bool all_live = true;
  std::vector<bool> flags = liveDefinitions(stage, live, &all_live);
  if (all_live) {
    updateLiveFields(stage, live);
    return stage;
  }
  switch (stage->kind()) {
    case ast::NodeKind::kLookupStage:
      *keep = false;
      return stage;
    case ast::NodeKind::kProjectStage:
      return trimProject(stage, flags, live, keep);
    case ast::NodeKind::kReplaceRootStage: {
      const auto& doc = *stage->As<ast::ReplaceRootStage>()->NewRoot->As<ast::Document>();
      if (!anyOf(flags)) {
        live.RemoveAll();
        return ast::NewReplaceRootStage(ast::NewDocument({}));
      }
      StagePtr out = ast::NewReplaceRootStage(ast::NewDocument(keepLive(doc.Elements, flags, 0)));
      updateLiveFields(out, live);
      return out;
    }
    case ast::NodeKind::kAddFieldsStage: {
      if (!anyOf(flags)) {
        *keep = false;
        return stage;
      }
      StagePtr out =
          ast::NewAddFieldsStage(keepLive(stage->As<ast::AddFieldsStage>()->Items, flags, 0));
      updateLiveFields(out, live);
      return out;
    }
    default:
      updateLiveFields(stage, live);
      return stage;
  }
}

StagePtr removeDeadDefinitionsFromCardinalityAlteringStagesAndUpdateLiveFields(
    const StagePtr& stage, StringSet& live) {
  bool all_live = true;
  std::vector<bool> flags = liveDefinitions(stage, live, &all_live);
  StagePtr out = stage;
  if (!all_live) {
    switch (stage->kind()) {
      case ast::NodeKind::kGroupStage: {
        const auto& group = *stage->As<ast::GroupStage>();
        out = ast::NewGroupStage(group.By, keepLive(group.Items, flags, 1));
        break;
      }
      case ast::NodeKind::kBucketStage: {
        const auto& bucket = *stage->As<ast::BucketStage>();
        if (bucket.Output && !bucket.Output->empty()) {
          auto copy = std::make_shared<ast::BucketStage>(bucket);
          copy->Output = keepLive(*bucket.Output, flags, 1);
          out = copy;
        }
        break;
      }
      case ast::NodeKind::kBucketAutoStage: {
        const auto& bucket = *stage->As<ast::BucketAutoStage>();
        if (bucket.Output && !bucket.Output->empty()) {
          auto copy = std::make_shared<ast::BucketAutoStage>(bucket);
          copy->Output = keepLive(*bucket.Output, flags, 1);
          out = copy;
        }
        break;
      }
      case ast::NodeKind::kFacetStage: {
        if (anyOf(flags)) {
          out = ast::NewFacetStage(keepLive(stage->As<ast::FacetStage>()->Items, flags, 0));
        }
        break;
      }
      case ast::NodeKind::kUnwindStage: {
        const auto& unwind = *stage->As<ast::UnwindStage>();
        if (!unwind.IncludeArrayIndex.empty() &&
            !live.Contains(analyzer::GetPathRootString(unwind.IncludeArrayIndex))) {
          out = ast::NewUnwindStage(unwind.Path, "", unwind.PreserveNullAndEmptyArrays);
        }
        break;
      }
      default:
        break;
    }
  }
  updateLiveFields(out, live);
  return out;
}

}  // namespace

PipelinePtr DeadCodeElimination(const PipelinePtr& pipeline, uint64_t) {
  const std::vector<StagePtr>& stages = pipeline->Stages;
  size_t killer = stages.size();
  for (size_t i = stages.size(); i-- > 0;) {
    if (analyzer::IsFieldKiller(stages[i].get())) {
      killer = i;
      break;
    }
  }
  if (killer == stages.size() || readsEveryField(stages[killer])) return pipeline;
  StringSet live = analyzer::NewStringSet(readRoots(stages[killer]));
  std::vector<StagePtr> kept(stages.begin() + static_cast<long>(killer), stages.end());
  std::vector<StagePtr> before;  // in reverse order
  size_t i = killer;
  while (i-- > 0) {
    const StagePtr& stage = stages[i];
    if (stage->Is<ast::Unknown>()) {
      // A stage kept verbatim may read any field: it and everything before it
      // stay as they are.
      for (size_t k = i + 1; k-- > 0;) before.push_back(stages[k]);
      break;
    }
    if (analyzer::IsSortStage(stage.get())) {
      live.AddSlice(analyzer::ReferencedFieldRoots(stage).first);
      before.push_back(stage);
    } else if (analyzer::IsCardinalityAlteringStage(stage.get())) {
      before.push_back(
          removeDeadDefinitionsFromCardinalityAlteringStagesAndUpdateLiveFields(stage, live));
    } else {
      bool keep = true;
      StagePtr out = removeDeadDefinitionsAndUpdateLiveFields(stage, live, &keep);
      if (!keep) continue;
      before.push_back(std::move(out));
    }
    if (readsEveryField(before.back())) {
      // Every field is read here: everything before this stage stays as it is.
      for (size_t k = i; k-- > 0;) before.push_back(stages[k]);
      break;
    }
  }
  std::vector<StagePtr> out(before.rbegin(), before.rend());
  out.insert(out.end(), kept.begin(), kept.end());
  return ast::NewPipeline(std::move(out));
}

}  // namespace dravo::dravoast::optimizer
