// The items of projection stages ($project and $addFields) as the projection
// compression sees them, and the rules that reconcile the items of a later
// stage with those of an earlier one. Private to the optimizer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dravoast/ast/ast.h"

namespace dravo::dravoast::optimizer::internal {

// A $project item or an $addFields item.
using Item = ast::NodePtr;
using ItemMap = std::map<std::string, Item>;

enum class ItemKind { kInclude, kExclude, kAssign, kAddFields };

ItemKind KindOf(const Item& item);
std::string ItemName(const Item& item);
// The expression of an assignment or $addFields item; null for the others.
const ast::ExprPtr& ItemExpr(const Item& item);

// Returns true iff the stage is a $project or an $addFields.
bool IsProjectionStage(const ast::StagePtr& stage);
// Returns true iff the stage is a $project that is not an exclusion.
bool IsInclusionProjection(const ast::StagePtr& stage);

// Name to item, a later item of a name replacing an earlier one.
ItemMap getItems(const ast::StagePtr& stage);
std::vector<std::string> getOrderedItemNames(const ast::StagePtr& stage);
bool areSiblingFields(const std::string& first, const std::string& second);
// The items of `items` that bear on the path `field_name`: the item of that
// name, else its shortest ancestor present, else its descendants in
// the order of `ordered`; false on a sibling conflict.
bool getRelatedItems(const std::string& field_name, const ItemMap& items,
                     const std::vector<std::string>& ordered, std::vector<Item>* out);

// The reconcilers of one later-stage item with its related earlier items;
// false refuses the merge. They change bottom_items.
bool handleBottomExclude(const Item& bottom, const std::vector<Item>& related,
                         ItemMap& bottom_items, bool top_is_inclusion);
bool handleBottomInclude(const Item& bottom, const std::vector<Item>& related,
                         ItemMap& bottom_items, bool top_is_inclusion, bool bottom_is_inclusion);
bool handleBottomAddFields(const Item& bottom, const std::vector<Item>& related,
                           ItemMap& bottom_items, bool top_is_inclusion);

}  // namespace dravo::dravoast::optimizer::internal
