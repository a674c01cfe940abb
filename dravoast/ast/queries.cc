// Queries on nodes: operator flips, document fields, stage names, reference
// paths and the classification of projections.

#include <algorithm>
#include <string>
#include <vector>

#include "dravoast/ast/expr.h"
#include "dravoast/ast/item.h"
#include "dravoast/ast/stage.h"
#include "dravoast/internal/bsonutil/values.h"
#include "internal/status/fault.h"
#include "parser/ast.h"

namespace dravo::dravoast::ast {

namespace {
const Ptr<Constant>& Leaked(bsoncore::OwnedValue v) {
  // Never destroyed: trees made by any thread may hold them until exit.
  auto* p = new Ptr<Constant>(NewConstant(RawValue::Own(std::move(v))));
  return *p;
}
}  // namespace

// The static is initialised once, even under concurrent first calls, so every caller gets the same
// node and no later call allocates. The other constants below work the same way.
const Ptr<Constant>& ConstantTrue() {
  static const Ptr<Constant>& c = Leaked(bsonutil::Boolean(true));
  return c;
}
const Ptr<Constant>& ConstantFalse() {
  static const Ptr<Constant>& c = Leaked(bsonutil::Boolean(false));
  return c;
}
const Ptr<Constant>& ConstantNull() {
  static const Ptr<Constant>& c = Leaked(bsonutil::Null());
  return c;
}
const Ptr<Constant>& ConstantInt32Zero() {
  static const Ptr<Constant>& c = Leaked(bsonutil::Int32(0));
  return c;
}
const Ptr<Constant>& ConstantInt32One() {
  static const Ptr<Constant>& c = Leaked(bsonutil::Int32(1));
  return c;
}
const Ptr<Constant>& ConstantEmptyString() {
  static const Ptr<Constant>& c = Leaked(bsonutil::String(""));
  return c;
}

const Status& TreeTooDeepError() {
  static const Status* s = new Status(::dravo::parser::TreeTooDeepError());
  return *s;
}

// Gives the operator that keeps a comparison true when its operands change sides: a $gt b becomes
// b $lt a. Any other operator, such as $eq, comes back unchanged.
std::string Flip(std::string_view op) {
  if (op == "$gt") return "$lt";
  if (op == "$lt") return "$gt";
  if (op == "$gte") return "$lte";
  if (op == "$lte") return "$gte";
  return std::string(op);
}

// A repeated name keeps its last expression, and the map orders by name, not by position: elements
// b:1, a:2, b:3 give a:2, b:3.
std::map<std::string, ExprPtr> Document::FieldsMap() const {
  std::map<std::string, ExprPtr> fields;
  for (const DocumentElement& e : Elements) fields[e.Name] = e.Expr;
  return fields;
}

// Empty when the value is not a document or its first element cannot be read.
std::string Unknown::StageName() const {
  std::optional<bsoncore::Document> doc = Value.Core().DocumentOK();
  if (!doc.has_value()) return "";
  Result<bsoncore::Element> first = doc->IndexErr(0);
  if (!first.ok()) return "";
  return first->Key();
}

// Climbs from the last part of the path to its root, then reverses. For a.0.b it collects "b",
// "0", "a" and returns "a", "0", "b". A null expression gives an empty list.
std::vector<std::string> GetDottedFields(const Expr* expr) {
  std::vector<std::string> parts;
  for (const Expr* cur = expr; cur != nullptr;) {
    if (const auto* v = cur->As<VariableRef>()) {
      // A variable has no parent, so it ends the climb; x taken from variable v yields "$v", "x".
      parts.push_back("$" + v->Name);
      break;
    }
    if (const auto* n = cur->As<FieldOrArrayIndexRef>()) {
      parts.push_back(std::to_string(n->Number));
      cur = n->Parent.get();
    } else if (const auto* f = cur->As<FieldRef>()) {
      parts.push_back(f->Name);
      cur = f->Parent.get();
    } else {
      // Reached by any other kind, ArrayIndexRef included, since its index is an expression and
      // not a fixed path part.
      throw InternalFault(
          "malformed manually created reference type containing a non reference parent with "
          "type " +
          TypeName(cur));
    }
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

std::string GetDottedFieldName(const Expr* expr) {
  std::vector<std::string> parts = GetDottedFields(expr);
  std::string name;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) name += ".";
    name += parts[i];
  }
  return name;
}

std::vector<Ptr<AssignProjectItem>> ProjectStage::AssignItems() const {
  std::vector<Ptr<AssignProjectItem>> out;
  for (const auto& item : Items) {
    // PtrAs gives null for a null item as well as for another kind, so both are skipped; a match
    // shares ownership with the stage.
    if (auto a = PtrAs<AssignProjectItem>(item)) out.push_back(std::move(a));
  }
  return out;
}

std::vector<Ptr<IncludeProjectItem>> ProjectStage::IncludeItems() const {
  std::vector<Ptr<IncludeProjectItem>> out;
  for (const auto& item : Items) {
    if (auto i = PtrAs<IncludeProjectItem>(item)) out.push_back(std::move(i));
  }
  return out;
}

std::vector<Ptr<ProjectItem>> ProjectStage::NonExcludeItems() const {
  std::vector<Ptr<ProjectItem>> out;
  for (const auto& item : Items) {
    // Null items are kept here, unlike in the typed lists above.
    if (item == nullptr || !item->Is<ExcludeProjectItem>()) out.push_back(item);
  }
  return out;
}

// Dotted paths in sorted order; a path excluded twice appears once.
std::set<std::string> ProjectStage::ExcludeItems() const {
  std::set<std::string> out;
  for (const auto& item : Items) {
    if (const auto* e = item != nullptr ? item->As<ExcludeProjectItem>() : nullptr) {
      out.insert(GetDottedFieldName(e->Ref));
    }
  }
  return out;
}

// True when the items only remove fields. An empty list counts as an exclusion, and a null item
// makes the answer false.
bool ProjectStage::IsExclusion() const {
  for (const auto& item : Items) {
    if (item != nullptr && item->Is<ExcludeProjectItem>()) continue;
    // A kept or computed _id does not decide the matter beside other items: _id kept with a
    // removed is an exclusion, while _id kept alone is not.
    if (Items.size() > 1 && item != nullptr && item->GetName() == "_id") continue;
    return false;
  }
  return true;
}

}  // namespace dravo::dravoast::ast
