// How each item of the later of two projection stages is reconciled with the
// items of the earlier one whose paths are related to it.

#include "dravoast/optimizer/projection_items.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dravoast/analyzer/analyzer.h"
#include "dravoast/optimizer/optimizer_internal.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer::internal {

// Merges the items of two projection stages by comparing their paths. The caller turns each stage
// into a map with getItems, asks getRelatedItems which earlier items bear on each later item, and
// passes both to the handleBottom function for that item's KindOf. Those functions edit the later
// stage's map in place until it holds the merged stage's items. A false return means one stage
// cannot express the pair; the map may be half edited by then, so the caller must discard it.
ItemKind KindOf(const Item& item) {
  switch (item->kind()) {
    case ast::NodeKind::kIncludeProjectItem:
      return ItemKind::kInclude;
    case ast::NodeKind::kExcludeProjectItem:
      return ItemKind::kExclude;
    case ast::NodeKind::kAssignProjectItem:
      return ItemKind::kAssign;
    case ast::NodeKind::kAddFieldsItem:
      return ItemKind::kAddFields;
    default:
      throw InternalFault("not a projection item: " + ast::TypeName(item));
  }
}

std::string ItemName(const Item& item) {
  if (const auto* add = item->As<ast::AddFieldsItem>()) return add->Name;
  return item->As<ast::ProjectItem>()->GetName();
}

// Returns a reference, so inclusions and exclusions, which have no expression, share one static
// null pointer. Callers must test for null unless the kind is already known to be kAssign or
// kAddFields.
const ast::ExprPtr& ItemExpr(const Item& item) {
  static const ast::ExprPtr kNone;
  if (const auto* add = item->As<ast::AddFieldsItem>()) return add->Expr;
  if (const auto* assign = item->As<ast::AssignProjectItem>()) return assign->Expr;
  return kNone;
}

bool IsProjectionStage(const ast::StagePtr& stage) {
  return stage->Is<ast::ProjectStage>() || stage->Is<ast::AddFieldsStage>();
}

// False for $addFields as well as for an exclusion $project: both let unnamed fields through,
// which is the difference the merge rules depend on.
bool IsInclusionProjection(const ast::StagePtr& stage) {
  const auto* p = stage->As<ast::ProjectStage>();
  return p != nullptr && !p->IsExclusion();
}

// Keyed by full dotted path; if a path occurs twice, the later item wins. The stage's own order is
// not kept here, which is why getOrderedItemNames exists.
ItemMap getItems(const ast::StagePtr& stage) {
  ItemMap out;
  if (const auto* p = stage->As<ast::ProjectStage>()) {
    for (const auto& item : p->Items) out[item->GetName()] = item;
  } else if (const auto* a = stage->As<ast::AddFieldsStage>()) {
    for (const auto& item : a->Items) out[item->Name] = item;
  } else {
    throw InternalFault("Expected $project or $addFields");
  }
  return out;
}

std::vector<std::string> getOrderedItemNames(const ast::StagePtr& stage) {
  std::vector<std::string> out;
  if (const auto* p = stage->As<ast::ProjectStage>()) {
    for (const auto& item : p->Items) out.push_back(item->GetName());
  } else if (const auto* a = stage->As<ast::AddFieldsStage>()) {
    for (const auto& item : a->Items) out.push_back(item->Name);
  } else {
    throw InternalFault("Not a project or addFields stage");
  }
  return out;
}

// Same parent path, different or equal last part: "a.b" and "a.c" are siblings, "a.b" and "d.c"
// are not. Top-level names have no dot and never count as siblings.
bool areSiblingFields(const std::string& first, const std::string& second) {
  size_t a = first.rfind('.');
  size_t b = second.rfind('.');
  if (a == std::string::npos || b == std::string::npos) return false;
  return first.compare(0, a, second, 0, b) == 0 && a == b;
}

bool getRelatedItems(const std::string& field_name, const ItemMap& items,
                     const std::vector<std::string>& ordered, std::vector<Item>* out) {
  out->clear();
  // An exact match ends the search, so the sibling check below cannot refuse a path that has its
  // own item.
  if (auto it = items.find(field_name); it != items.end()) {
    out->push_back(it->second);
    return true;
  }
  std::vector<std::string> prefixes = analyzer::GetDotPrefixesOfString(field_name);
  prefixes.pop_back();  // the path itself
  // An item on an ancestor path covers the whole field, so it is the single related item: "a.b.c"
  // looked up among {"a"} gives "a".
  for (const std::string& p : prefixes) {
    if (auto it = items.find(p); it != items.end()) {
      out->push_back(it->second);
      return true;
    }
  }
  // With neither the path nor an ancestor present, a sibling makes the answer unclear: "a.c"
  // looked up among {"a.b"} returns false and the merge is given up. This differs from true with
  // an empty list, which means that nothing bears on the path.
  for (const std::string& name : ordered) {
    if (items.count(name) != 0 && areSiblingFields(name, field_name)) {
      out->clear();
      return false;
    }
  }
  // What remains are items below the path, collected in the order of `ordered`: "a" looked up
  // among {"a.b", "a.c"} gives both.
  for (const std::string& name : ordered) {
    auto it = items.find(name);
    if (it == items.end() || name == field_name) continue;
    if (analyzer::IsDotPrefixOfString(field_name, name)) out->push_back(it->second);
  }
  return true;
}

namespace {

enum class Relation { kSame, kAncestor, kDescendant };

// How the related top item's path stands to the bottom path.
Relation relationOf(const Item& top, const std::string& bottom) {
  std::string t = ItemName(top);
  if (t == bottom) return Relation::kSame;
  if (analyzer::IsDotPrefixOfString(t, bottom)) return Relation::kAncestor;
  // Needs no test of its own because getRelatedItems yields just these three relations. For bottom
  // path "a.b", top "a" is kAncestor and top "a.b.c" is kDescendant.
  return Relation::kDescendant;
}

bool hasParent(const Item& item) {
  if (const auto* inc = item->As<ast::IncludeProjectItem>())
    return inc->Ref->ParentExpr() != nullptr;
  if (const auto* exc = item->As<ast::ExcludeProjectItem>())
    return exc->Ref->ParentExpr() != nullptr;
  return ItemName(item).find('.') != std::string::npos;
}

// Files the item under its own path, which for a top item may differ from the bottom path being
// handled; callers erase the bottom path separately.
void put(ItemMap& items, const Item& item) { items[ItemName(item)] = item; }
// Produces a $project assignment even when the expression came from $addFields.
// constructCompressedStage refuses a map that mixes $addFields items with other kinds, so the kind
// chosen here decides whether the merge succeeds.
void assign(ItemMap& items, const std::string& name, const ast::ExprPtr& expr) {
  items[name] = ast::NewAssignProjectItem(name, expr);
}

const ast::Array* arrayLiteral(const Item& item) {
  const ast::ExprPtr& e = ItemExpr(item);
  return e == nullptr ? nullptr : e->As<ast::Array>();
}

// The rewrites of an array literal of documents under a path of exactly two
// parts: the array's own field and a field of its documents. Other shapes
// (a dotted array field, deeper paths) refuse the merge.
bool twoPartPath(const Item& top, const std::vector<std::string>& pieces) {
  return pieces.size() == 2 && pieces[0] == ItemName(top);
}

// Drops one field from every document of the literal: a = [{b: 1, c: 2}, {b: 3}] with "a.b"
// excluded becomes [{c: 2}, {}]. Emptied documents stay, so the array keeps its length. The caller
// must have checked that `top` holds an array literal.
bool arrayRewriteForExclusion(const Item& top, const std::string& bottom, ItemMap& items) {
  std::vector<std::string> pieces = SplitPath(bottom);
  if (!twoPartPath(top, pieces)) return false;
  items.erase(bottom);
  const std::string name = ItemName(top);
  const ast::Array* source = arrayLiteral(top);
  // An earlier exclusion under the same array may already have stored a rewritten literal.
  // Starting from that one lets removals add up: excluding "a.c" next turns [{c: 2}, {}] into [{},
  // {}].
  if (auto it = items.find(name); it != items.end()) {
    ItemKind k = KindOf(it->second);
    source =
        (k == ItemKind::kAssign || k == ItemKind::kAddFields) ? arrayLiteral(it->second) : nullptr;
    if (source == nullptr) return false;
  }
  std::vector<ast::ExprPtr> docs;
  for (const ast::ExprPtr& e : source->Elements) {
    const auto* doc = e->As<ast::Document>();
    if (doc == nullptr) return false;
    std::vector<ast::DocumentElement> kept;
    for (const ast::DocumentElement& el : doc->Elements) {
      if (el.Name != pieces[1]) kept.push_back(ast::NewDocumentElement(el.Name, el.Expr));
    }
    docs.push_back(ast::NewDocument(std::move(kept)));
  }
  ast::ExprPtr array = ast::NewArray(std::move(docs));
  // Keeps the top item's kind, so the result can still stand beside the other items taken over
  // from the same stage.
  if (KindOf(top) == ItemKind::kAddFields) {
    items[name] = ast::NewAddFieldsItem(name, array);
  } else {
    assign(items, name, array);
  }
  return true;
}

// Builds the array up one included field at a time, reading values from the top literal and adding
// them to what earlier inclusions stored. For a = [{b: 1, c: 2}, {c: 3}], including "a.b" gives
// [{b: 1}, {}], and then "a.c" gives [{b: 1, c: 2}, {c: 3}].
bool arrayRewriteForInclusion(const Item& top, const std::string& bottom, ItemMap& items) {
  std::vector<std::string> pieces = SplitPath(bottom);
  if (!twoPartPath(top, pieces)) return false;
  items.erase(bottom);
  const std::string name = ItemName(top);
  const ast::Array* own = arrayLiteral(top);
  const ast::Array* last = nullptr;
  if (auto it = items.find(name); it != items.end()) {
    last = KindOf(it->second) == ItemKind::kAssign ? arrayLiteral(it->second) : nullptr;
    // The loop below indexes `last` by positions of `own` and reads each element as a document, so
    // a shorter array or an element of another kind has to be refused first.
    if (last == nullptr || last->Elements.size() < own->Elements.size()) return false;
    for (const ast::ExprPtr& e : last->Elements) {
      if (!e->Is<ast::Document>()) return false;
    }
  }
  std::vector<ast::ExprPtr> docs;
  for (size_t i = 0; i < own->Elements.size(); ++i) {
    const auto* doc = own->Elements[i]->As<ast::Document>();
    if (doc == nullptr) return false;
    const ast::DocumentElement* found = nullptr;
    for (const ast::DocumentElement& el : doc->Elements) {
      // No break: if a document literal repeats a name, the last occurrence is taken.
      if (el.Name == pieces[1]) found = &el;
    }
    std::vector<ast::DocumentElement> elems;
    if (last != nullptr) elems = last->Elements[i]->As<ast::Document>()->Elements;
    if (found != nullptr) elems.push_back(ast::NewDocumentElement(found->Name, found->Expr));
    docs.push_back(found == nullptr && last != nullptr ? last->Elements[i]
                                                       : ast::ExprPtr(ast::NewDocument(elems)));
  }
  assign(items, name, ast::NewArray(std::move(docs)));
  return true;
}

// The path of a bottom inclusion or exclusion. A path that no top item
// bears on does not exist after a top inclusion (except _id), so the bottom
// item is dropped at once.
struct BottomPath {
  // Building this object can change `items`, so the handlers create it before looking at the
  // related items.
  BottomPath(const Item& item, const std::vector<Item>& related, ItemMap& items,
             bool top_is_inclusion)
      : name(ItemName(item)), is_id(name == "_id"), parent(hasParent(item)) {
    if (related.empty() && top_is_inclusion && !is_id) items.erase(name);
  }
  // Must stay declared before is_id, whose initializer reads it; members are initialized in
  // declaration order.
  std::string name;
  bool is_id;
  bool parent;
};

}  // namespace

// Decides for each related top item whether the exclusion must remain. For a bottom stage that is
// no inclusion, the caller later removes related top items from the top map, so erasing the bottom
// item too makes the field vanish from the merged stage.
bool handleBottomExclude(const Item& bottom, const std::vector<Item>& related, ItemMap& items,
                         bool top_is_inclusion) {
  const BottomPath path(bottom, related, items, top_is_inclusion);
  const std::string& b = path.name;
  const bool is_id = path.is_id;
  const bool parent = path.parent;
  for (const Item& t : related) {
    Relation rel = relationOf(t, b);
    switch (KindOf(t)) {
      case ItemKind::kInclude:
        if (rel == Relation::kAncestor) {
          // Top {a: 1} with bottom {"a.b": 0} means "a without b", which a single inclusion
          // $project cannot say.
          if (top_is_inclusion) return false;
        } else {
          if (parent) return false;
          // After an inclusion, leaving a field out is enough to remove it. _id is the exception:
          // $project returns it by default, so its exclusion has to stay.
          if (!is_id) items.erase(b);
        }
        break;
      case ItemKind::kExclude:
        // The wider exclusion wins: {a: 0} then {"a.b": 0} keeps {a: 0}. For the same or a deeper
        // top path the bottom exclusion already covers it.
        if (rel == Relation::kAncestor) {
          items.erase(b);
          put(items, t);
        }
        break;
      case ItemKind::kAssign:
        if (rel == Relation::kSame) {
          if (is_id) break;
          items.erase(b);
          if (parent) return false;
        } else if (rel == Relation::kAncestor) {
          if (arrayLiteral(t) != nullptr) {
            if (!arrayRewriteForExclusion(t, b, items)) return false;
          } else {
            items.erase(b);
            put(items, t);
          }
        } else if (!is_id) {
          items.erase(b);
        }
        break;
      case ItemKind::kAddFields:
        // The exclusion stays although the definition goes, because the input document may carry a
        // field of that name itself.
        if (rel == Relation::kSame) {
          if (parent) return false;
        } else if (rel == Relation::kAncestor) {
          if (arrayLiteral(t) != nullptr) {
            if (!arrayRewriteForExclusion(t, b, items)) return false;
          } else {
            items.erase(b);
            put(items, t);
          }
        }
        break;
    }
  }
  return true;
}

bool handleBottomInclude(const Item& bottom, const std::vector<Item>& related, ItemMap& items,
                         bool top_is_inclusion, bool bottom_is_inclusion) {
  const BottomPath path(bottom, related, items, top_is_inclusion);
  const std::string& b = path.name;
  const bool is_id = path.is_id;
  const bool parent = path.parent;
  for (const Item& t : related) {
    Relation rel = relationOf(t, b);
    switch (KindOf(t)) {
      case ItemKind::kInclude:
        // The top stage left just these parts of the field, so {"a.b": 1, "a.c": 1} then {a: 1}
        // becomes the two narrower inclusions. For an equal or wider top path the bottom inclusion
        // stands as it is.
        if (rel == Relation::kDescendant) {
          items.erase(b);
          put(items, t);
        }
        break;
      case ItemKind::kExclude:
        if (rel == Relation::kSame) {
          if (parent) return false;
          // The top exclusion replaces the inclusion here; merely erasing the item would let _id
          // come back by default.
          if (is_id) {
            put(items, t);
          } else {
            items.erase(b);
          }
        } else if (rel == Relation::kAncestor) {
          items.erase(b);
        } else {
          // Top {"a.b": 0} with bottom {a: 1} would need an inclusion and a nested exclusion in
          // one $project.
          return false;
        }
        break;
      case ItemKind::kAssign:
      case ItemKind::kAddFields: {
        const bool add = KindOf(t) == ItemKind::kAddFields;
        if (rel == Relation::kSame) {
          if (add && is_id && !bottom_is_inclusion) return false;
          // Including a computed field means computing it in the merged stage: {a: "$x"} then {a:
          // 1} gives {a: "$x"}.
          assign(items, ItemName(t), ItemExpr(t));
        } else if (rel == Relation::kAncestor) {
          if (arrayLiteral(t) != nullptr) {
            if (!arrayRewriteForInclusion(t, b, items)) return false;
          } else if (ItemExpr(t)->Is<ast::Constant>()) {
            items.erase(b);
          } else {
            return false;
          }
        } else {
          // After $addFields the parent still has its other fields, so it cannot be narrowed to
          // the one that was set. After a $project assignment the computed part is taken in place
          // of the parent.
          if (add) return false;
          items.erase(b);
          put(items, t);
        }
        break;
      }
    }
  }
  return true;
}

bool handleBottomAddFields(const Item& bottom, const std::vector<Item>& related, ItemMap& items,
                           bool top_is_inclusion) {
  const std::string b = ItemName(bottom);
  // Refers into `bottom`, which the caller holds in a list apart from `items`, so it stays valid
  // when assign replaces the map's entry.
  const ast::ExprPtr& e = ItemExpr(bottom);
  // The new field becomes an assignment so that it can join the inclusions: {a: 1} then $addFields
  // {b: "$a"} gives {a: 1, b: "$a"}.
  if (related.empty() && top_is_inclusion) assign(items, b, e);
  for (const Item& t : related) {
    Relation rel = relationOf(t, b);
    switch (KindOf(t)) {
      case ItemKind::kInclude:
        if (rel == Relation::kAncestor) return false;
        assign(items, b, e);
        break;
      case ItemKind::kExclude:
        if (rel == Relation::kAncestor) {
          // Setting "a.b" after {a: 0} must not bring back the old contents of a, which a lone
          // $addFields would keep.
          if (!top_is_inclusion) return false;
          assign(items, b, e);
        }
        break;
      case ItemKind::kAssign:
        assign(items, b, e);
        break;
      case ItemKind::kAddFields:
        // For the same or a deeper top path the later definition simply replaces the earlier one,
        // and the bottom item is left as it is.
        if (rel == Relation::kAncestor) return false;
        break;
    }
  }
  return true;
}

}  // namespace dravo::dravoast::optimizer::internal
