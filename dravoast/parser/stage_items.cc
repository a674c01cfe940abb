// The stages whose nodes hold item lists: $addFields, $group, $project,
// $unset, the three sorting stages and the two bucket stages.

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/decimalutil/decimalutil.h"
#include "dravoast/parser/parser_internal.h"
#include "dravoast/parser/stage_forms.h"
#include "fmt/format.h"
#include "internal/textfmt/quote.h"

namespace dravo::dravoast::parser::parser_internal {

namespace {

using bsontype::Type;

// The context is a callable handed on to ParseExprWrapped, so call sites need not build the error
// text before parsing. The lambdas passed here hold the caller's key or path by reference, which
// is why the callers move that string into a node only after this call has returned.
template <typename C>
Result<ExprPtr> Wrapped(const RawValue& v, C&& context) {
  return ParseExprWrapped(v, std::forward<C>(context));
}

// Shared by $project and $unset, so that a malformed path reads the same in both errors and names
// the full dotted path, not just the innermost key.
Result<Ptr<ast::FieldLikeRef>> ProjectRef(const std::string& path) {
  Result<Ptr<ast::FieldLikeRef>> ref = ParseFieldRef(path);
  if (!ref.ok()) return Wrap(ref.status(), "failed parsing project field ref " + path);
  return ref;
}

// Tells exclusion from inclusion. The value must have passed IsFlagType first, because the default
// branch reads whatever is left as a Decimal128. A type added to IsFlagType therefore needs its
// own case here. Examples: 0 and false exclude, while 0.5, -1 and true include.
bool IsZeroFlag(const bsoncore::Value& v) {
  switch (v.Type) {
    case Type::Double:
      return v.Double() == 0;  // -0.0 excludes, NaN includes
    case Type::Boolean:
      return !v.Boolean();
    case Type::Int32:
      return v.Int32() == 0;
    case Type::Int64:
      return v.Int64() == 0;
    default:
      return decimalutil::IsZero(decimalutil::FromPrimitive(v.Decimal128()));
  }
}

// The value types that act as include or exclude flags in a projection. Values of other types are
// a nested projection or an expression to assign, so {a: 5} includes a and does not set it to 5.
bool IsFlagType(Type t) {
  return t == Type::Double || t == Type::Boolean || t == Type::Int32 || t == Type::Int64 ||
         t == Type::Decimal128;
}

// The items of a projection document whose paths start with `prefix`.
Status ProjectionItems(const RawValue& doc, const std::string& prefix,
                       std::vector<Ptr<ast::ProjectItem>>* items) {
  // This function calls itself for nested documents. The guard is taken anew in each call and
  // checked before any element is read, so that deeply nested input ends in an error status and
  // not in unbounded recursion.
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(doc));
  for (const bsoncore::Element& e : elems) {
    // Nested keys are flattened into dotted paths: for {a: {b: 1}} the inner call gets the prefix
    // "a." and yields an include item for "a.b".
    std::string path = prefix + e.Key();
    RawValue v = Inner(doc, e.Value());
    if (IsFlagType(v.Type)) {
      DRAVO_ASSIGN_OR_RETURN(Ptr<ast::FieldLikeRef> ref, ProjectRef(path));
      if (IsZeroFlag(v.Core())) {
        items->push_back(ast::NewExcludeProjectItem(std::move(ref)));
      } else {
        items->push_back(ast::NewIncludeProjectItem(std::move(ref)));
      }
      continue;
    }
    if (v.Type == Type::EmbeddedDocument) {
      // A nested document whose first key is no operator is a nested projection,
      // also when that key is empty (its path then fails as a field reference).
      Result<bsoncore::Element> first = bsoncore::Document(v.Data).IndexErr(0);
      // Only the first key decides. {a: {$add: [1, 2]}} goes on to the expression parser, as does
      // an empty document, for which IndexErr(0) fails. With {b: 1, $x: 1} the whole document
      // counts as a projection, and "$x" is then read as part of a path.
      if (first.ok() && !first->Key().starts_with("$")) {
        // The inner call appends to the same list, so the items stay in document order across all
        // nesting levels.
        DRAVO_RETURN_IF_ERROR(ProjectionItems(v, path + ".", items));
        continue;
      }
    }
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr,
                           Wrapped(v, [&] { return "failed parsing expression of key " + textfmt::Quote(path); }));
    items->push_back(ast::NewAssignProjectItem(std::move(path), std::move(expr)));
  }
  return Status::OK();
}

// The direction of a sort value: true for descending.
Result<bool> SortDirection(const bsoncore::Value& v) {
  static constexpr const char* kRange =
      "sort key ordering must be 1 (for ascending) or -1 (for descending)";
  switch (v.Type) {
    case Type::Int32:
    case Type::Int64: {
      // Both integer widths are compared as int64_t and must match exactly: 1 and -1 pass, while
      // 0, 2 and -2 get the range error.
      int64_t n = v.Type == Type::Int32 ? v.Int32() : v.Int64();
      if (n == -1) return true;
      if (n == 1) return false;
      return NewError(kRange);
    }
    case Type::Double: {
      double d = v.Double();
      // Doubles are judged by their value cut toward zero: -1.5 sorts descending and 1.9
      // ascending, while -2, -0.5, 0.5 and 2 are refused.
      if (d > -2 && d <= -1) return true;
      // NaN needs its own test, since comparisons with it are false and it would otherwise end in
      // the range error. It counts as ascending.
      if (std::isnan(d) || (d >= 1 && d < 2)) return false;
      return NewError(kRange);
    }
    case Type::Decimal128: {
      decimalutil::Decimal128 d = decimalutil::FromPrimitive(v.Decimal128());
      // Compares the sort value with a whole number n; the sign of the result tells whether the
      // value lies below, at or above n. The two tests that follow use the same half-open ranges
      // as the double case.
      auto cmp = [&](int64_t n) { return decimalutil::Compare(d, decimalutil::FromInt64(n)); };
      if (cmp(-2) > 0 && cmp(-1) <= 0) return true;
      if (cmp(1) >= 0 && cmp(2) < 0) return false;
      return NewError(kRange);
    }
    default:
      return NewError("sort key ordering must be specified using a number");
  }
}

// The sort items of a specification; each key read by `key`.
template <typename KeyFn>
Result<std::vector<ast::SortItem>> SortItems(const RawValue& spec, const char* items_context,
                                             KeyFn key) {
  // The list keeps the order of the specification's keys, which is the order of sort precedence.
  // An empty specification gives an empty list and no error, so a caller that needs at least one
  // key must check for that itself.
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  std::vector<ast::SortItem> items;
  items.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    // The key is parsed before its direction, so when both are bad the key's error is the one
    // reported. Both get the same outer context.
    Result<ExprPtr> expr = key(e.Key());
    if (!expr.ok()) return Wrap(expr.status(), items_context);
    Result<bool> descending = SortDirection(e.Value());
    if (!descending.ok()) return Wrap(descending.status(), items_context);
    items.push_back(ast::NewSortItem(*expr, *descending));
  }
  return items;
}

// A $sortByExpr or $sortedMerge key: the Extended JSON text of an expression.
Result<ExprPtr> ExpressionKey(const std::string& key) {
  Result<RawValue> v = parseJSON(key);
  // A JSON failure is carried over into the expression result, so the single check below wraps
  // both kinds of failure with the key text. An example of a key is {"$add": ["$a", 1]}.
  Result<ExprPtr> e = v.ok() ? ParseExprAt(*v) : Result<ExprPtr>(v.status());
  if (!e.ok()) return Wrap(e.status(), "failed parsing sort expression " + key);
  return e;
}

// The output document of $bucket and $bucketAuto.
Result<std::vector<Ptr<ast::GroupItem>>> BucketOutput(std::string_view stage, const RawValue& v) {
  // The type is checked before the elements are read, and the stage name is a parameter so that
  // both bucket stages can share this function and still name themselves in the error. An empty
  // document is accepted and gives an empty list.
  if (v.Type != Type::EmbeddedDocument) {
    return NewError(fmt::format("{} 'output' field must be an object, but found type: {}", stage,
                                TypeText(v.Type)));
  }
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
  std::vector<Ptr<ast::GroupItem>> items;
  items.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr, ParseExprAt(Inner(v, e.Value())));
    items.push_back(ast::NewGroupItem(e.Key(), std::move(expr)));
  }
  return items;
}

}  // namespace

// Keys are taken over as they are written, without the field reference parsing that $project
// applies to its paths. Items keep document order, and a repeated key gives a further item.
Result<StagePtr> parseAddFieldsStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  if (elems.empty()) return NewError("$addFields specification must have at least one field");
  std::vector<Ptr<ast::AddFieldsItem>> items;
  items.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    DRAVO_ASSIGN_OR_RETURN(
        ExprPtr expr, Wrapped(Inner(spec, e.Value()), [&] { return "failed parsing " + key + " of $addFields"; }));
    items.push_back(ast::NewAddFieldsItem(std::move(key), std::move(expr)));
  }
  return StagePtr(ast::NewAddFieldsStage(std::move(items)));
}

// The _id expression may stand anywhere in the document. The other keys become group items in the
// order they appear. If _id is repeated, the last one is kept.
Result<StagePtr> parseGroupStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  ExprPtr by;
  std::vector<Ptr<ast::GroupItem>> items;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr,
                           Wrapped(Inner(spec, e.Value()), [&] { return "failed parsing " + key + " of $group"; }));
    if (key == "_id") {
      by = std::move(expr);
    } else {
      items.push_back(ast::NewGroupItem(std::move(key), std::move(expr)));
    }
  }
  // The pointer is still null here if no key was _id. A document holding just _id passes and gives
  // a stage with an empty item list.
  if (by == nullptr) return NewError("$group stage must have document with _id field");
  return StagePtr(ast::NewGroupStage(std::move(by), std::move(items)));
}

Result<StagePtr> parseProjectStage(const RawValue& spec) {
  std::vector<Ptr<ast::ProjectItem>> items;
  DRAVO_RETURN_IF_ERROR(ProjectionItems(spec, "", &items));
  // The list is empty only for an empty specification, since each key adds an item or fails: even
  // {a: {}} goes through the expression parser and, if that succeeds, adds an assignment.
  if (items.empty()) return NewError("$project must have at least one field");
  // The node is built before the mix of items is checked, because IsExclusion and ExcludeItems are
  // asked of the finished stage. If the check fails, the node is dropped with the error.
  auto stage = ast::NewProjectStage(std::move(items));
  if (!stage->IsExclusion()) {
    std::set<std::string> excluded = stage->ExcludeItems();
    // For a projection that is not an exclusion, the excluded set may be empty or exactly {"_id"}.
    // A set such as {"b"} or {"_id", "b"} is refused.
    if (!excluded.empty() && excluded != std::set<std::string>{"_id"}) {
      return NewError("cannot exclude fields other than '_id' in an inclusion projection");
    }
  }
  return StagePtr(stage);
}

// There is no node type of its own for $unset: the result is a project stage made up of exclude
// items, so "a" and ["a"] build the same items as {$project: {a: 0}}.
Result<StagePtr> parseUnsetStage(const RawValue& spec) {
  std::vector<Ptr<ast::ProjectItem>> items;
  if (spec.Type == Type::String) {
    DRAVO_ASSIGN_OR_RETURN(Ptr<ast::FieldLikeRef> ref, ProjectRef(spec.Core().StringValue()));
    items.push_back(ast::NewExcludeProjectItem(std::move(ref)));
  } else if (spec.Type == Type::Array) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(spec));
    if (values.empty()) {
      return NewError("$unset specification must be a string or an array with at least one field");
    }
    for (const bsoncore::Value& v : values) {
      // One value that is not a string fails the whole stage; items collected before it are
      // discarded.
      if (v.Type != Type::String) {
        return NewError(
            "$unset specification must be a string or an array containing only string values");
      }
      DRAVO_ASSIGN_OR_RETURN(Ptr<ast::FieldLikeRef> ref, ProjectRef(v.StringValue()));
      items.push_back(ast::NewExcludeProjectItem(std::move(ref)));
    }
  } else {
    return NewError("$unset specification must be a string or an array");
  }
  return StagePtr(ast::NewProjectStage(std::move(items)));
}

// Keys are read as field paths here, whereas the two other sorting stages read them as expressions
// in JSON text.
Result<StagePtr> parseSortStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(
      std::vector<ast::SortItem> items,
      SortItems(spec, "failed parsing sort items", [](const std::string& key) {
        Result<Ptr<ast::FieldLikeRef>> ref = ParseFieldRef(key);
        if (!ref.ok()) {
          return Result<ExprPtr>(Wrap(ref.status(), "failed parsing sort field ref " + key));
        }
        // Both returns spell out Result<ExprPtr> because the lambda's return type is deduced and
        // has to agree. The inner ExprPtr turns the field reference into the general expression
        // pointer.
        return Result<ExprPtr>(ExprPtr(*ref));
      }));
  if (items.empty()) return NewError("$sort stage must have at least one sort key");
  return StagePtr(ast::NewSortStage(std::move(items)));
}

Result<StagePtr> parseSortByExprStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<ast::SortItem> items,
                         SortItems(spec, "failed parsing $sortByExpr items",
                                   [](const std::string& key) { return ExpressionKey(key); }));
  if (items.empty()) return NewError("$sortByExpr stage must have at least one sort key");
  return StagePtr(ast::NewSortByExprStage(std::move(items)));
}

// Unlike the two other sorting stages, this one accepts an empty specification and then builds a
// stage without sort items.
Result<StagePtr> parseSortedMergeStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<ast::SortItem> items,
                         SortItems(spec, "failed parsing sort items",
                                   [](const std::string& key) { return ExpressionKey(key); }));
  return StagePtr(ast::NewSortedMergeStage(std::move(items)));
}

// Options are gathered in one pass, in any order, and the required ones are checked after the
// loop. A repeated option replaces its earlier value.
Result<StagePtr> parseBucketStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  ExprPtr group_by;
  std::vector<RawValue> boundaries;
  // Optional, because a default that is present but null differs from no default at all. In the
  // same way, an output given as {} stays distinct from an absent one.
  std::optional<RawValue> default_id;
  std::optional<std::vector<Ptr<ast::GroupItem>>> output;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue v = Inner(spec, e.Value());
    if (key == "groupBy") {
      DRAVO_ASSIGN_OR_RETURN(group_by, ParseExprAt(v));
    } else if (key == "boundaries") {
      if (v.Type != Type::Array) {
        return NewError("$bucket 'boundaries' field must be an array, but found type: " +
                        TypeText(v.Type));
      }
      DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(v));
      // Clearing first lets a repeated 'boundaries' replace the earlier list, as a plain
      // assignment does for the other options, and not append to it.
      boundaries.clear();
      for (const bsoncore::Value& b : values) boundaries.push_back(Inner(v, b));
    } else if (key == "default") {
      default_id = v;
    } else if (key == "output") {
      DRAVO_ASSIGN_OR_RETURN(output, BucketOutput("$bucket", v));
    } else {
      return NewError("unrecognized option to $bucket: " + key);
    }
  }
  // An empty 'boundaries' array gets the same error as a missing one, since both leave the vector
  // empty.
  if (group_by == nullptr || boundaries.empty()) {
    return NewError("$bucket requires 'groupBy' and 'boundaries' to be specified");
  }
  return StagePtr(ast::NewBucketStage(std::move(group_by), std::move(boundaries),
                                      std::move(default_id), std::move(output)));
}

Result<StagePtr> parseBucketAutoStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  ExprPtr group_by;
  // Unset until a valid count has been read, so the check after the loop can tell a missing
  // 'buckets' without reserving a special number for it.
  std::optional<int64_t> buckets;
  std::optional<std::vector<Ptr<ast::GroupItem>>> output;
  std::string granularity;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue v = Inner(spec, e.Value());
    if (key == "groupBy") {
      DRAVO_ASSIGN_OR_RETURN(group_by, ParseExprAt(v));
    } else if (key == "buckets") {
      // The type is tested before the range, so a string gets the type error, while 0 or -3 gets
      // the range error below.
      auto [n, ok] = bsonutil::AsInt64OK(v.Core());
      if (!ok) {
        return NewError("$bucketAuto 'buckets' field must be a numeric value, but found type: " +
                        TypeText(v.Type));
      }
      if (n < 1) {
        return NewError(
            fmt::format("$bucketAuto 'buckets' field must be greater than 0, but found: {}", n));
      }
      buckets = n;
    } else if (key == "output") {
      DRAVO_ASSIGN_OR_RETURN(output, BucketOutput("$bucketAuto", v));
    } else if (key == "granularity") {
      if (v.Type != Type::String) {
        return NewError("$bucketAuto 'granularity' field must be a string, but found type: " +
                        TypeText(v.Type));
      }
      // An absent granularity and an explicit empty string both reach the stage as "". The name
      // itself is not compared with any list of known ones here.
      granularity = v.Core().StringValue();
    } else {
      return NewError("unrecognized option to $bucketAuto: " + key);
    }
  }
  if (group_by == nullptr || !buckets.has_value()) {
    return NewError("$bucketAuto requires 'groupBy' and 'buckets' to be specified");
  }
  // The count can be dereferenced because the check above has returned if it was unset.
  return StagePtr(ast::NewBucketAutoStage(std::move(group_by), *buckets, std::move(output),
                                          std::move(granularity)));
}

}  // namespace dravo::dravoast::parser::parser_internal
