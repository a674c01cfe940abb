// Projection stage compression: two $project or $addFields stages, adjacent or
// separated only by stages a projection may cross, become one stage when one
// stage can produce the same documents. Up carries a projection towards the
// start of the pipeline, Down towards its end.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "dravoast/optimizer/projection_items.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer {
namespace {

using analyzer::StringSet;
using ast::ExprPtr;
using ast::NodePtr;
using ast::StagePtr;
using internal::Item;
using internal::ItemKind;
using internal::ItemMap;
using internal::KindOf;

// The root names a stage sets, the paths an exclusion $project removes
// included: removing a field changes it as much as setting it does.
std::pair<StringSet, bool> changedRoots(const StagePtr& stage) {
  auto [defs, ok] = analyzer::DefinedFields(stage.get());
  if (!ok) return {{}, false};
  StringSet out = analyzer::NewStringSet(defs);
  if (const auto* p = stage->As<ast::ProjectStage>()) {
    for (const auto& item : p->Items) {
      if (item->Is<ast::ExcludeProjectItem>())
        out.Add(analyzer::GetPathRootString(item->GetName()));
    }
  }
  return {out, true};
}

// True when the two stages must keep their order: `bottom`, running after
// `top`, reads or sets what `top` sets, or sets what `top` reads (once the two
// change places, `top` would read the value `bottom` made).
bool definesFieldsUsedOrRedefinesFields(const StagePtr& top, const StagePtr& bottom) {
  auto [top_defs, top_ok] = changedRoots(top);
  if (!top_ok) return true;
  auto [bottom_defs, bottom_ok] = changedRoots(bottom);
  if (!bottom_ok) return true;
  if (internal::ReadsWholeDocument(top) || internal::ReadsWholeDocument(bottom)) return true;
  StringSet bottom_uses = analyzer::NewStringSet(analyzer::ReferencedFieldRoots(bottom).first);
  StringSet top_uses = analyzer::NewStringSet(analyzer::ReferencedFieldRoots(top).first);
  return top_defs.HasIntersection(bottom_uses) || top_defs.HasIntersection(bottom_defs) ||
         bottom_defs.HasIntersection(top_uses);
}

// References replaced by the expressions theta gives for their paths; false in
// *fully when some could not be (an array literal would become an argument
// list, or a binder around the reference would capture a variable the
// replacement reads).
NodePtr ReplaceRef(const NodePtr& root, const std::map<std::string, ExprPtr>& theta, bool* fully) {
  *fully = true;
  StringSet binders;
  auto captured = [&](const ExprPtr& e) { return internal::CapturedUnder(e, binders); };
  ast::VisitFunc visitor([&](ast::Visitor& self, const NodePtr& n) -> NodePtr {
    switch (n->kind()) {
      case ast::NodeKind::kIncludeProjectItem:
      case ast::NodeKind::kExcludeProjectItem:
        return n;
      case ast::NodeKind::kFieldRef: {
        auto it = theta.find(ast::GetDottedFieldName(n->As<ast::FieldRef>()));
        if (it == theta.end()) return n;
        if (captured(it->second)) {
          *fully = false;
          return n;
        }
        return it->second;
      }
      case ast::NodeKind::kFunction: {
        const auto* f = n->As<ast::Function>();
        if (f->Arg != nullptr && f->Arg->Is<ast::FieldRef>()) {
          auto it = theta.find(ast::GetDottedFieldName(f->Arg));
          if (it != theta.end()) {
            if (it->second->Is<ast::Array>() || captured(it->second)) {
              *fully = false;
              return n;
            }
            return ast::NewFunction(f->Name, it->second);
          }
        }
        return ast::Walk(n, self);
      }
      case ast::NodeKind::kMap:
      case ast::NodeKind::kFilter:
      case ast::NodeKind::kReduce:
      case ast::NodeKind::kLet: {
        StringSet saved = binders;
        binders.AddSlice(internal::BoundNames(*n));
        NodePtr out = ast::Walk(n, self);
        binders = std::move(saved);
        return out;
      }
      default:
        return ast::Walk(n, self);
    }
  });
  return visitor.Visit(root);
}

// The bottom stage with its references to what the top stage computes replaced
// by the computations; null when that cannot be done.
StagePtr handleReferences(const ItemMap& top_items, const std::vector<std::string>& ordered,
                          const StagePtr& bottom, bool top_is_inclusion) {
  std::vector<ExprPtr> refs = analyzer::ReferencedFields(bottom, false).first;
  std::set<std::string> done;
  std::map<std::string, ExprPtr> theta;
  for (const ExprPtr& ref : refs) {
    std::string path = ast::GetDottedFieldName(ref);
    if (!done.insert(path).second) continue;
    std::vector<Item> related;
    if (!internal::getRelatedItems(path, top_items, ordered, &related)) return nullptr;
    if (related.empty() && top_is_inclusion && path != "_id") return nullptr;
    ExprPtr substitute;
    std::vector<ast::DocumentElement> elements;
    for (const Item& t : related) {
      const std::string name = internal::ItemName(t);
      const bool same = name == path;
      const bool ancestor = !same && analyzer::IsDotPrefixOfString(name, path);
      switch (KindOf(t)) {
        case ItemKind::kAssign:
          if (same) {
            substitute = internal::ItemExpr(t);
          } else if (ancestor) {
            return nullptr;
          } else {
            std::string rest = name.substr(path.size() + 1);
            // A document literal cannot spell a dotted key.
            if (rest.find('.') != std::string::npos) return nullptr;
            elements.push_back(ast::NewDocumentElement(rest, internal::ItemExpr(t)));
          }
          break;
        case ItemKind::kAddFields:
          if (!same) return nullptr;
          substitute = internal::ItemExpr(t);
          break;
        case ItemKind::kExclude:
          return nullptr;
        case ItemKind::kInclude:
          if (!same && !ancestor) return nullptr;
          break;
      }
    }
    if (!elements.empty()) substitute = ast::NewDocument(std::move(elements));
    if (substitute != nullptr) theta[path] = substitute;
  }
  bool fully = true;
  NodePtr out = ReplaceRef(bottom, theta, &fully);
  if (!fully) return nullptr;
  StagePtr stage = ast::PtrAs<ast::Stage>(out);
  if (stage == nullptr) {
    throw InternalFault("Expected ReplaceRef to return an ast.Stage, but instead it returned " +
                        ast::TypeName(out) + " of type " + ast::TypeName(out));
  }
  return stage;
}

StagePtr constructCompressedStage(ItemMap items, const std::vector<std::string>& ordered,
                                  bool top_is_inclusion, bool bottom_is_inclusion) {
  if (items.empty()) {
    return ast::NewProjectStage({ast::NewIncludeProjectItem(ast::NewFieldRef("_id", nullptr))});
  }
  if (items.size() == 1 && items.begin()->first == "_id" &&
      KindOf(items.begin()->second) == ItemKind::kExclude &&
      (top_is_inclusion || bottom_is_inclusion)) {
    return nullptr;
  }
  bool add_fields = false;
  for (const auto& [name, item] : items)
    add_fields = add_fields || KindOf(item) == ItemKind::kAddFields;
  for (const auto& [name, item] : items) {
    if ((KindOf(item) == ItemKind::kAddFields) != add_fields) return nullptr;
  }
  std::vector<Item> placed;
  std::set<const ast::Node*> seen;
  for (const std::string& name : ordered) {
    std::vector<Item> related;
    if (!internal::getRelatedItems(name, items, ordered, &related)) continue;
    for (const Item& item : related) {
      if (!seen.insert(item.get()).second) continue;
      placed.push_back(item);
      items.erase(internal::ItemName(item));
    }
  }
  if (!items.empty()) return nullptr;
  if (add_fields) {
    std::vector<ast::Ptr<ast::AddFieldsItem>> out;
    for (const Item& i : placed) out.push_back(ast::PtrAs<ast::AddFieldsItem>(i));
    return ast::NewAddFieldsStage(std::move(out));
  }
  std::vector<ast::Ptr<ast::ProjectItem>> out;
  for (const Item& i : placed) out.push_back(ast::PtrAs<ast::ProjectItem>(i));
  return ast::NewProjectStage(std::move(out));
}

// One stage equal to `top` followed by `bottom`, or null.
StagePtr compressProjectionStages(const StagePtr& top, const StagePtr& bottom) {
  // A stage reading the whole document would see the top stage's input.
  if (internal::ReadsWholeDocument(bottom)) return nullptr;
  const bool top_inclusion = internal::IsInclusionProjection(top);
  const bool bottom_inclusion = internal::IsInclusionProjection(bottom);
  std::vector<std::string> ordered = internal::getOrderedItemNames(bottom_inclusion ? bottom : top);
  for (const std::string& n : internal::getOrderedItemNames(bottom_inclusion ? top : bottom)) {
    ordered.push_back(n);
  }
  ItemMap top_items = internal::getItems(top);
  StagePtr rewritten = handleReferences(top_items, ordered, bottom, top_inclusion);
  if (rewritten == nullptr) return nullptr;
  ItemMap bottom_items = internal::getItems(rewritten);
  std::vector<Item> seen;
  std::vector<Item> bottom_list;
  if (const auto* p = rewritten->As<ast::ProjectStage>()) {
    bottom_list.assign(p->Items.begin(), p->Items.end());
  } else {
    const auto& items = rewritten->As<ast::AddFieldsStage>()->Items;
    bottom_list.assign(items.begin(), items.end());
  }
  for (const Item& item : bottom_list) {
    std::vector<Item> related;
    if (!internal::getRelatedItems(internal::ItemName(item), top_items, ordered, &related)) {
      return nullptr;
    }
    bool ok = true;
    switch (KindOf(item)) {
      case ItemKind::kExclude:
        ok = internal::handleBottomExclude(item, related, bottom_items, top_inclusion);
        break;
      case ItemKind::kInclude:
        ok = internal::handleBottomInclude(item, related, bottom_items, top_inclusion,
                                           bottom_inclusion);
        break;
      case ItemKind::kAddFields:
        ok = internal::handleBottomAddFields(item, related, bottom_items, top_inclusion);
        break;
      case ItemKind::kAssign:
        break;
    }
    if (!ok) return nullptr;
    seen.insert(seen.end(), related.begin(), related.end());
  }
  if (!bottom_inclusion) {
    for (const Item& s : seen) top_items.erase(internal::ItemName(s));
    for (const auto& [name, item] : top_items) bottom_items[name] = item;
  } else if (bottom_items.count("_id") == 0 && top_items.count("_id") != 0) {
    bottom_items["_id"] = top_items["_id"];
  }
  return constructCompressedStage(std::move(bottom_items), ordered, top_inclusion,
                                  bottom_inclusion);
}

bool blocks(const StagePtr& other, const StagePtr& carried, bool carried_is_top) {
  if (analyzer::IsFieldKiller(other.get()) || analyzer::IsFieldKiller(carried.get())) return true;
  return carried_is_top ? definesFieldsUsedOrRedefinesFields(carried, other)
                        : definesFieldsUsedOrRedefinesFields(other, carried);
}

// One sweep over `stages` in walking order; `forward` is the Down pass (the
// carried stage is the top of each merge), otherwise the list is walked from
// the end and the carried stage is the bottom.
std::vector<StagePtr> compress(const std::vector<StagePtr>& stages, bool forward) {
  std::vector<StagePtr> order = stages;
  if (!forward) std::reverse(order.begin(), order.end());
  std::vector<StagePtr> out;
  size_t i = 0;
  while (i < order.size()) {
    if (!internal::IsProjectionStage(order[i])) {
      out.push_back(order[i++]);
      continue;
    }
    StagePtr carried = order[i++];
    while (i < order.size()) {
      const StagePtr& s = order[i];
      if (internal::IsProjectionStage(s)) {
        StagePtr merged =
            forward ? compressProjectionStages(carried, s) : compressProjectionStages(s, carried);
        if (merged != nullptr) {
          carried = std::move(merged);
        } else {
          out.push_back(carried);
          carried = s;
        }
        ++i;
        continue;
      }
      if (blocks(s, carried, forward)) {
        out.push_back(std::move(carried));
        out.push_back(s);
        ++i;
        break;
      }
      out.push_back(s);
      ++i;
    }
    if (carried != nullptr) out.push_back(std::move(carried));
  }
  if (!forward) std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

PipelinePtr ProjectionStageCompressionUp(const PipelinePtr& pipeline, uint64_t) {
  return ast::NewPipeline(compress(pipeline->Stages, false));
}

PipelinePtr ProjectionStageCompressionDown(const PipelinePtr& pipeline, uint64_t) {
  return ast::NewPipeline(compress(pipeline->Stages, true));
}

}  // namespace dravo::dravoast::optimizer
