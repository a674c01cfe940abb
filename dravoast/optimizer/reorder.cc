// Stage reordering: $match, sorting stages, $limit, $skip and $sample move
// towards the start of the pipeline one swap at a time, as long as each swap
// keeps the result; a $match crossing a stage that computes the fields it tests
// is rewritten in terms of that stage's input.

#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/eval/eval.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "dravoast/parser/parser.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::dravoast::optimizer {
namespace {

using ast::ExprPtr;
using ast::StagePtr;
using internal::LikeComponentsMatch;
using internal::SplitPath;
using Fields = std::vector<std::vector<std::string>>;

struct SwapResult {
  StagePtr first;   // now the later stage
  StagePtr second;  // now the earlier stage
  bool ok = false;
};

SwapResult refused() { return {}; }
SwapResult allowed(StagePtr first, StagePtr second) {
  return {std::move(first), std::move(second), true};
}

Fields getReferencedMatchFields(const StagePtr& match) {
  Fields out;
  for (const ExprPtr& ref : analyzer::ReferencedFields(match, false).first) {
    out.push_back(SplitPath(ast::GetDottedFieldName(ref)));
  }
  return out;
}

bool anyRelated(const Fields& fields, const std::vector<std::string>& path) {
  for (const auto& f : fields) {
    if (LikeComponentsMatch(f, path)) return true;
  }
  return false;
}

// Returns true iff the aggregation expression gives one answer whether a field
// it reads holds null or is missing: comparisons of one path with a constant that
// is neither null nor undefined (both sort below it alike), and $and, $or and $not
// of such. Anything else may tell them apart ($eq with null, $ifNull, $type, a
// path against a path) and is taken to.
bool nullAndMissingAlike(const ExprPtr& e) {
  const TreeLevel level;
  if (!level.ok() || e == nullptr) return false;
  if (const auto* c = e->As<ast::Constant>()) return c->Value.Type == bsontype::Type::Boolean;
  if (const auto* u = e->As<ast::Unary>()) return u->Op == "$not" && nullAndMissingAlike(u->Expr);
  const auto* b = e->As<ast::Binary>();
  if (b == nullptr) return false;
  if (b->Op == "$and" || b->Op == "$or") {
    return nullAndMissingAlike(b->Left) && nullAndMissingAlike(b->Right);
  }
  if (b->Op != "$eq" && b->Op != "$ne" && b->Op != "$gt" && b->Op != "$gte" && b->Op != "$lt" &&
      b->Op != "$lte") {
    return false;
  }
  auto path = [](const ExprPtr& x) {
    return (x->Is<ast::FieldRef>() || x->Is<ast::FieldOrArrayIndexRef>()) &&
           analyzer::GetPathRootFromRef(x.get()).second;
  };
  auto plainConstant = [](const ExprPtr& x) {
    const auto* c = x->As<ast::Constant>();
    if (c == nullptr) return false;
    const bsontype::Type t = c->Value.Type;
    return t != bsontype::Type::Null && t != bsontype::Type::Undefined &&
           t != bsontype::Type::MinKey;
  };
  if (b->Left == nullptr || b->Right == nullptr) return false;
  return (path(b->Left) && plainConstant(b->Right)) || (plainConstant(b->Left) && path(b->Right));
}

// Returns true iff the filter may tell a missing field from a null one, which
// grouping does not (both make the key null): a test of whether a field exists or
// of its type, or an $expr that may answer differently for the two.
bool tellsNullFromMissing(const ExprPtr& expr) {
  bool found = false;
  ast::VisitFunc visitor([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    if (found) return n;
    if (n->Is<ast::Exists>()) {
      found = true;
      return n;
    }
    if (const auto* f = n->As<ast::Function>(); f != nullptr && f->Name == "$type") {
      found = true;
      return n;
    }
    if (const auto* agg = n->As<ast::AggExpr>()) {
      found = !nullAndMissingAlike(agg->Expr);
      return n;
    }
    return ast::Walk(n, self);
  });
  visitor.Visit(expr);
  return found;
}

bool canSwapProjectAsIs(const ast::ProjectStage& project, const Fields& fields) {
  if (project.IsExclusion()) {
    for (const auto& item : project.Items) {
      if (anyRelated(fields, SplitPath(item->GetName()))) return false;
    }
    return true;
  }
  for (const auto& field : fields) {
    if (field.size() == 1 && field[0] == "_id") {
      for (const auto& item : project.Items) {
        if (item->GetName() != "_id") continue;
        if (item->Is<ast::ExcludeProjectItem>() || item->Is<ast::AssignProjectItem>()) {
          return false;
        }
      }
      continue;
    }
    bool fine = false;
    for (const auto& item : project.Items) {
      if (!item->Is<ast::IncludeProjectItem>()) continue;
      std::vector<std::string> path = SplitPath(item->GetName());
      if (path.size() <= field.size() && LikeComponentsMatch(path, field)) {
        fine = true;
        break;
      }
    }
    if (!fine) return false;
  }
  return true;
}

bool canSwapAddFieldsAsIs(const ast::AddFieldsStage& add, const Fields& fields) {
  for (const auto& item : add.Items) {
    if (anyRelated(fields, SplitPath(item->Name))) return false;
  }
  return true;
}

// Returns true iff the path `parts` (root first) of a filter, rewritten with
// `v` for its root, reads what it read: only when what stands for the root is
// a top-level field (also when it is picked out of a document literal). A
// longer path would put the filter's element-wise reading of arrays where
// the stage read whole values: {b: null} after {$addFields: {b: "$a.x"}} is
// not {"a.x": null} when a holds documents without x.
bool plainTarget(const ast::ExprPtr& v, const std::vector<std::string>& parts, size_t i) {
  if (const auto* f = v->As<ast::FieldRef>()) return f->Parent == nullptr;
  if (const auto* doc = v->As<ast::Document>(); doc != nullptr && i < parts.size()) {
    ast::ExprPtr found;
    for (const ast::DocumentElement& e : doc->Elements) {
      if (e.Name == parts[i]) found = e.Expr;
    }
    return found == nullptr || plainTarget(found, parts, i + 1);
  }
  return false;
}

// Returns true iff substituting `map` keeps the meaning of every path the
// filter tests outside $expr (inside it both sides read whole values). The
// operand of $exists must also stay a path.
bool filterPathsStayPlain(const StagePtr& match, const eval::ExprMap& map) {
  bool ok = true;
  ast::VisitFunc visitor([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    if (!ok || n->Is<ast::AggExpr>()) return n;
    if (n->Is<ast::FieldRef>() || n->Is<ast::FieldOrArrayIndexRef>()) {
      const auto* e = n->As<ast::Expr>();
      auto [root, found] = analyzer::GetPathRootFromRef(e);
      auto it = found ? map.find(root) : map.end();
      if (it != map.end() && !plainTarget(it->second, ast::GetDottedFields(e), 1)) ok = false;
      return n;
    }
    return ast::Walk(n, self);
  });
  visitor.Visit(match);
  return ok;
}

SwapResult substituted(const StagePtr& first, const StagePtr& match, const eval::ExprMap& map) {
  if (!filterPathsStayPlain(match, map)) return refused();
  auto [out, ok] = eval::SubstituteFields(match, map);
  if (!ok) return refused();
  return allowed(first, ast::PtrAs<ast::Stage>(out));
}

SwapResult swapMatchWithProject(const StagePtr& first, const StagePtr& match,
                                const Fields& fields) {
  const auto& project = *first->As<ast::ProjectStage>();
  if (canSwapProjectAsIs(project, fields)) return allowed(first, match);
  if (project.IsExclusion()) return refused();
  eval::ExprMap map;
  bool id_excluded = false;
  bool id_assigned = false;
  for (const auto& item : project.Items) {
    if (const auto* inc = item->As<ast::IncludeProjectItem>()) {
      if (inc->Ref->ParentExpr() != nullptr) return refused();
      map[inc->GetName()] = inc->Ref;
    } else if (const auto* assign = item->As<ast::AssignProjectItem>()) {
      if (assign->Name.find('.') != std::string::npos) return refused();
      map[assign->Name] = assign->Expr;
      id_assigned = id_assigned || assign->Name == "_id";
    } else if (const auto* exc = item->As<ast::ExcludeProjectItem>()) {
      if (exc->GetName() == "_id" && exc->Ref->ParentExpr() == nullptr) id_excluded = true;
    }
  }
  if (!id_excluded && !id_assigned) map["_id"] = ast::NewFieldRef("_id", nullptr);
  return substituted(first, match, map);
}

SwapResult swapMatchWithAddFields(const StagePtr& first, const StagePtr& match,
                                  const Fields& fields) {
  const auto& add = *first->As<ast::AddFieldsStage>();
  if (canSwapAddFieldsAsIs(add, fields)) return allowed(first, match);
  eval::ExprMap map;
  for (const auto& item : add.Items) {
    if (item->Name.find('.') != std::string::npos) return refused();
  }
  // Fields the stage does not set pass through it as they are, so they map to
  // themselves; the substitution then fails only when a definition would be
  // captured by a binder of the filter.
  for (const auto& field : fields) map[field[0]] = ast::NewFieldRef(field[0], nullptr);
  for (const auto& item : add.Items) map[item->Name] = item->Expr;
  return substituted(first, match, map);
}

SwapResult trySwapMatch(const StagePtr& first, const StagePtr& match, const Fields& fields) {
  // A filter that reads the whole document only crosses stages that change no
  // document.
  const bool whole = internal::ReadsWholeDocument(match);
  if (first->Is<ast::MatchStage>()) {
    for (const auto& path : getReferencedMatchFields(first)) {
      if (!path.empty() && path.back() == kExcludedRowMarker) return refused();
    }
  }
  switch (first->kind()) {
    case ast::NodeKind::kSortStage:
    case ast::NodeKind::kSortByExprStage:
    case ast::NodeKind::kMatchStage:
      return allowed(first, match);
    default:
      break;
  }
  if (whole) return refused();
  switch (first->kind()) {
    case ast::NodeKind::kLookupStage: {
      if (anyRelated(fields, SplitPath(first->As<ast::LookupStage>()->As))) return refused();
      return allowed(first, match);
    }
    case ast::NodeKind::kUnwindStage: {
      const auto& unwind = *first->As<ast::UnwindStage>();
      if (anyRelated(fields, ast::GetDottedFields(unwind.Path.get()))) return refused();
      if (!unwind.IncludeArrayIndex.empty() &&
          anyRelated(fields, SplitPath(unwind.IncludeArrayIndex))) {
        return refused();
      }
      return allowed(first, match);
    }
    case ast::NodeKind::kProjectStage:
      return swapMatchWithProject(first, match, fields);
    case ast::NodeKind::kReplaceRootStage: {
      const ExprPtr& root = first->As<ast::ReplaceRootStage>()->NewRoot;
      const auto* doc = root->As<ast::Document>();
      if (doc == nullptr) {
        return allowed(first, ast::PtrAs<ast::Stage>(eval::SubstituteRoot(match, root)));
      }
      eval::ExprMap map;
      for (const ast::DocumentElement& e : doc->Elements) map[e.Name] = e.Expr;
      return substituted(first, match, map);
    }
    case ast::NodeKind::kAddFieldsStage:
      return swapMatchWithAddFields(first, match, fields);
    case ast::NodeKind::kGroupStage: {
      for (const auto& f : fields) {
        if (f.empty() || f[0] != "_id") return refused();
      }
      if (tellsNullFromMissing(match->As<ast::MatchStage>()->Expr)) return refused();
      eval::ExprMap map;
      map["_id"] = first->As<ast::GroupStage>()->By;
      return substituted(first, match, map);
    }
    default:
      return refused();
  }
}

// For each sort item, each referenced name's dot prefixes; false when some
// item's references cannot all be listed.
std::pair<std::vector<std::vector<std::string>>, bool> getSortedPrefixesByRef(
    const ast::SortingStage& sort) {
  std::vector<std::vector<std::string>> out;
  for (const ast::SortItem& item : sort.SortItems()) {
    auto [names, complete] = analyzer::ReferencedFieldNames(item.Expr);
    if (!complete) return {{}, false};
    for (const std::string& name : names) out.push_back(analyzer::GetDotPrefixesOfString(name));
  }
  return {out, true};
}

bool doesSortRef(const ast::SortingStage& sort, const analyzer::StringSet& refs) {
  if (refs.Len() == 0) return false;
  auto [prefixes, ok] = getSortedPrefixesByRef(sort);
  if (!ok) return true;
  for (const auto& list : prefixes) {
    for (const std::string& p : list) {
      if (refs.Contains(p)) return true;
    }
  }
  return false;
}

bool doesSortOtherRef(const ast::SortingStage& sort, const analyzer::StringSet& refs) {
  if (refs.Len() == 0) return false;
  auto [prefixes, ok] = getSortedPrefixesByRef(sort);
  if (!ok) return true;
  for (const auto& list : prefixes) {
    bool kept = false;
    for (const std::string& p : list) kept = kept || refs.Contains(p);
    if (!kept) return true;
  }
  return false;
}

SwapResult trySwapSort(const StagePtr& first, const StagePtr& sort_stage) {
  const auto& sort = *sort_stage->As<ast::SortingStage>();
  auto result = [&](bool ok) { return ok ? allowed(first, sort_stage) : refused(); };
  // A $sample is not crossed: it gives its documents in random order, so a sort
  // after it must stay after it.
  if (first->Is<ast::OutStage>() || first->Is<ast::CountStage>()) return result(true);
  if (internal::ReadsWholeDocument(sort_stage)) return refused();
  switch (first->kind()) {
    case ast::NodeKind::kLookupStage:
      return result(
          !doesSortRef(sort, analyzer::NewStringSet({first->As<ast::LookupStage>()->As})));
    case ast::NodeKind::kUnwindStage: {
      const auto& unwind = *first->As<ast::UnwindStage>();
      analyzer::StringSet refs = analyzer::NewStringSet({ast::GetDottedFieldName(unwind.Path)});
      if (!unwind.IncludeArrayIndex.empty()) refs.Add(unwind.IncludeArrayIndex);
      return result(!doesSortRef(sort, refs));
    }
    case ast::NodeKind::kAddFieldsStage: {
      analyzer::StringSet refs;
      for (const auto& item : first->As<ast::AddFieldsStage>()->Items) refs.Add(item->Name);
      return result(!doesSortRef(sort, refs));
    }
    case ast::NodeKind::kProjectStage: {
      analyzer::StringSet excluded, included;
      for (const auto& item : first->As<ast::ProjectStage>()->Items) {
        std::string name = item->GetName();
        if (item->Is<ast::ExcludeProjectItem>()) {
          included.Remove(name);
          excluded.Add(name);
        } else if (item->Is<ast::IncludeProjectItem>()) {
          excluded.Remove(name);
          included.Add(name);
        } else {
          return refused();
        }
      }
      if (included.Len() != 0 && !excluded.Contains("_id")) included.Add("_id");
      return result(!doesSortRef(sort, excluded) && !doesSortOtherRef(sort, included));
    }
    default:
      return refused();
  }
}

SwapResult trySwapStages(const StagePtr& first, const StagePtr& second, const Fields& fields,
                         const ReorderCfg& cfg) {
  if (!cfg.MoveCorrelatedStages && analyzer::StageHasFreeVars(first) &&
      !analyzer::StageHasFreeVars(second)) {
    return refused();
  }
  switch (second->kind()) {
    case ast::NodeKind::kMatchStage:
      return trySwapMatch(first, second, fields);
    case ast::NodeKind::kLimitStage:
    case ast::NodeKind::kSkipStage:
    case ast::NodeKind::kSampleStage:
      if (first->Is<ast::ProjectStage>() || first->Is<ast::ReplaceRootStage>() ||
          first->Is<ast::AddFieldsStage>()) {
        return allowed(first, second);
      }
      return refused();
    default:
      if (second->Is<ast::SortingStage>()) return trySwapSort(first, second);
      return refused();
  }
}

PipelinePtr reorder(const PipelinePtr& pipeline, const ReorderCfg& cfg) {
  if (pipeline->Stages.size() < 2) return pipeline;
  std::vector<StagePtr> stages = pipeline->Stages;
  std::vector<Fields> refs(stages.size());
  for (size_t i = 0; i < stages.size(); ++i) {
    if (stages[i]->Is<ast::MatchStage>()) refs[i] = getReferencedMatchFields(stages[i]);
  }
  for (size_t j = 1; j < stages.size(); ++j) {
    for (size_t k = j; k >= 1; --k) {
      SwapResult r = trySwapStages(stages[k - 1], stages[k], refs[k], cfg);
      if (!r.ok || !internal::WellFormedPaths(r.second) || !parser::DeparseStageErr(r.first).ok() ||
          !parser::DeparseStageErr(r.second).ok()) {
        break;
      }
      if (r.second->Is<ast::MatchStage>()) refs[k] = getReferencedMatchFields(r.second);
      stages[k - 1] = std::move(r.second);
      stages[k] = std::move(r.first);
      std::swap(refs[k - 1], refs[k]);
    }
  }
  return ast::NewPipeline(std::move(stages));
}

}  // namespace

Pass CreateReorderPass(ReorderCfg cfg) {
  return [cfg](const PipelinePtr& pipeline, uint64_t) { return reorder(pipeline, cfg); };
}

}  // namespace dravo::dravoast::optimizer
