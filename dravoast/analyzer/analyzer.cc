/*
 * Answers questions about aggregation syntax trees: which fields a stage defines, which input
 * fields a node reads, which variables are free in it, and how a path breaks into parts. Most
 * field answers are a pair of a list and a flag, and the list must not be taken as the full answer
 * when the flag is false. ReferencedFields carries the main logic: it walks stages in order, uses
 * DefinedFields to hide names computed earlier, and uses IsFieldKiller to see where the input's
 * other fields end. Nothing is kept between calls but one constant set of names.
 */
#include "dravoast/analyzer/analyzer.h"

#include <array>
#include <functional>

#include "internal/bsonutil/bsonutil.h"
#include "internal/status/status.h"

namespace dravo::dravoast::analyzer {
namespace {

using ast::NodeKind;

std::vector<std::string> Names(const std::vector<ast::Ptr<ast::GroupItem>>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->Name);
  return out;
}

// "_id" and the output items; a bucket stage without output items counts.
std::vector<std::string> BucketNames(
    const std::optional<std::vector<ast::Ptr<ast::GroupItem>>>& output) {
  std::vector<std::string> out = {"_id"};
  if (!output || output->empty()) {
    out.push_back("count");
    return out;
  }
  for (const std::string& n : Names(*output)) out.push_back(n);
  return out;
}

// False means the fields are not known, which differs from an empty list with true: a $project
// made only of exclusions gives the latter. Names are full dotted paths here; DefinedFields cuts
// them to their roots.
std::pair<std::vector<std::string>, bool> definedFieldsHelper(const ast::Stage* stage) {
  const std::pair<std::vector<std::string>, bool> unknown = {{}, false};
  if (stage == nullptr) return unknown;
  switch (stage->kind()) {
    case NodeKind::kAddFieldsStage: {
      std::vector<std::string> out;
      for (const auto& item : stage->As<ast::AddFieldsStage>()->Items) out.push_back(item->Name);
      return {out, true};
    }
    case NodeKind::kBucketStage:
      return {BucketNames(stage->As<ast::BucketStage>()->Output), true};
    case NodeKind::kBucketAutoStage:
      return {BucketNames(stage->As<ast::BucketAutoStage>()->Output), true};
    case NodeKind::kCollStatsStage:
      return {{"ns", "shard", "host", "localTime", "latencyStats", "storageStats", "count"}, true};
    case NodeKind::kCountStage:
      return {{stage->As<ast::CountStage>()->FieldName}, true};
    case NodeKind::kFacetStage: {
      std::vector<std::string> out;
      for (const auto& item : stage->As<ast::FacetStage>()->Items) out.push_back(item->Name);
      return {out, true};
    }
    case NodeKind::kGroupStage: {
      std::vector<std::string> out = {"_id"};
      for (const std::string& n : Names(stage->As<ast::GroupStage>()->Items)) out.push_back(n);
      return {out, true};
    }
    case NodeKind::kLookupStage:
      return {{stage->As<ast::LookupStage>()->As}, true};
    case NodeKind::kProjectStage: {
      std::vector<std::string> out;
      for (const auto& item : stage->As<ast::ProjectStage>()->Items) {
        // A computed item and an included one both appear in the output, so both count as defined.
        // Any other item kind, such as an exclusion, adds nothing.
        if (const auto* assign = item->As<ast::AssignProjectItem>()) {
          out.push_back(assign->Name);
        } else if (const auto* include = item->As<ast::IncludeProjectItem>()) {
          out.push_back(ast::GetDottedFieldName(include->Ref.get()));
        }
      }
      return {out, true};
    }
    case NodeKind::kReplaceRootStage: {
      // Only a document literal says which fields the new root has; for any other
      // root (a path, a variable, an operator) they are not known.
      const auto* doc = stage->As<ast::ReplaceRootStage>()->NewRoot->As<ast::Document>();
      if (doc == nullptr) return unknown;
      std::vector<std::string> out;
      for (const ast::DocumentElement& e : doc->Elements) out.push_back(e.Name);
      return {out, true};
    }
    case NodeKind::kUnwindStage: {
      const auto* unwind = stage->As<ast::UnwindStage>();
      // GetDottedFieldName needs a reference, so a missing path is raised as an internal fault and
      // not reported as unknown.
      if (unwind->Path == nullptr) {
        throw InternalFault("$unwind stage has path that is not a reference, got " +
                            ast::TypeName(static_cast<const ast::Node*>(nullptr)));
      }
      std::vector<std::string> out = {ast::GetDottedFieldName(unwind->Path.get())};
      // The index field is optional, and an empty name means there is none.
      if (!unwind->IncludeArrayIndex.empty()) out.push_back(unwind->IncludeArrayIndex);
      return {out, true};
    }
    default:
      return unknown;
  }
}

bool IsName(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Visits each direct child of node with fn, changing nothing.
void ForEachChild(const ast::NodePtr& node, const std::function<void(const ast::NodePtr&)>& fn) {
  // Returning each child as it came leaves the tree alone. The visitor does not descend by itself,
  // so a caller that wants the whole subtree has to recurse from fn, as CollectFree does.
  ast::VisitFunc visitor([&](ast::Visitor&, const ast::NodePtr& child) {
    fn(child);
    return child;
  });
  ast::Walk(node, visitor);
}

void CollectFree(const ast::NodePtr& node, const StringSet& bound, StringSet& out);

void CollectFreeIn(const ast::NodePtr& node, const StringSet& bound,
                   std::initializer_list<std::string_view> names, StringSet& out) {
  if (node == nullptr) return;
  // Works on a copy, so the added names are visible in this subtree only and vanish for its
  // siblings.
  StringSet inner = bound;
  for (std::string_view n : names) inner.Add(n);
  CollectFree(node, inner, out);
}

// Adds to out each variable name used under node that is not in bound. Nodes that introduce
// variables are handled one by one so that the new names cover only their body. For a map over
// $$items as x whose body uses $$x and $$y, the result is items and y.
void CollectFree(const ast::NodePtr& node, const StringSet& bound, StringSet& out) {
  if (node == nullptr) return;
  switch (node->kind()) {
    case NodeKind::kVariableRef: {
      const std::string& name = node->As<ast::VariableRef>()->Name;
      if (!bound.Contains(name)) out.Add(name);
      return;
    }
    case NodeKind::kMap: {
      const auto* m = node->As<ast::Map>();
      // The input is evaluated outside the new scope, so it gets the outer bound set: a use of the
      // element's name there is still free.
      CollectFree(m->Input, bound, out);
      CollectFreeIn(m->In, bound, {m->As.empty() ? "this" : std::string_view(m->As)}, out);
      return;
    }
    case NodeKind::kFilter: {
      const auto* f = node->As<ast::Filter>();
      CollectFree(f->Input, bound, out);
      CollectFreeIn(f->Cond, bound, {f->As.empty() ? "this" : std::string_view(f->As)}, out);
      return;
    }
    case NodeKind::kReduce: {
      const auto* r = node->As<ast::Reduce>();
      CollectFree(r->Input, bound, out);
      CollectFree(r->InitialValue, bound, out);
      // The two names are fixed for this node and hold in its body only, not in the input or the
      // initial value.
      CollectFreeIn(r->In, bound, {"this", "value"}, out);
      return;
    }
    case NodeKind::kLet: {
      const auto* let = node->As<ast::Let>();
      StringSet inner = bound;
      for (const auto& v : let->Variables) {
        // Each variable's expression is read against the outer set, not inner, so variables of one
        // $let do not see each other. With a = 1 and b = $$a, the $$a is free.
        CollectFree(v->Expr, bound, out);
        inner.Add(v->Name);
        // Every path of the body reads the new CURRENT, which no analysis of paths
        // follows: the node counts as reading the whole current document.
        if (v->Name == "CURRENT") out.Add("CURRENT");
      }
      CollectFree(let->Expr, inner, out);
      return;
    }
    default:
      ForEachChild(node, [&](const ast::NodePtr& child) { CollectFree(child, bound, out); });
  }
}

}  // namespace

bool IsCardinalityAlteringStage(const ast::Stage* stage) {
  // Null and unlisted kinds both answer true, so a new stage kind counts as altering until it is
  // added to the list.
  if (stage == nullptr) return true;
  switch (stage->kind()) {
    case NodeKind::kAddFieldsStage:
    case NodeKind::kLookupStage:
    case NodeKind::kProjectStage:
    case NodeKind::kRedactStage:
    case NodeKind::kReplaceRootStage:
    case NodeKind::kSortStage:
    case NodeKind::kSortByCountStage:
    case NodeKind::kSortByExprStage:
      return false;
    default:
      return true;
  }
}

// True where input fields the stage does not mention are gone from its output. ReferencedFields
// relies on this to stop reading, so a wrong true would lose references in later stages, while a
// wrong false merely leaves the result marked incomplete.
bool IsFieldKiller(const ast::Stage* stage) {
  if (stage == nullptr) return false;
  switch (stage->kind()) {
    case NodeKind::kBucketStage:
    case NodeKind::kBucketAutoStage:
    case NodeKind::kCollStatsStage:
    case NodeKind::kCountStage:
    case NodeKind::kFacetStage:
    case NodeKind::kGroupStage:
    case NodeKind::kReplaceRootStage:
      return true;
    case NodeKind::kProjectStage:
      // An exclusion drops the named fields and passes on the rest, so unlike an inclusion it does
      // not end the input's fields.
      return !stage->As<ast::ProjectStage>()->IsExclusion();
    default:
      return false;
  }
}

bool AggregatesWholeInput(const ast::Stage* stage) {
  if (stage == nullptr) return false;
  switch (stage->kind()) {
    case NodeKind::kBucketStage:
    case NodeKind::kBucketAutoStage:
    case NodeKind::kCountStage:
    case NodeKind::kFacetStage:
    case NodeKind::kGroupStage:
    case NodeKind::kLookupStage:
    case NodeKind::kSortByCountStage:
    case NodeKind::kUnionWithStage:
      return true;
    default:
      return false;
  }
}

bool IsSortStage(const ast::Stage* stage) {
  if (stage == nullptr) return false;
  NodeKind k = stage->kind();
  return k == NodeKind::kSortStage || k == NodeKind::kSortByCountStage ||
         k == NodeKind::kSortByExprStage;
}

std::pair<std::vector<std::string>, bool> DefinedFieldsFullPath(const ast::Stage* stage) {
  return definedFieldsHelper(stage);
}

std::pair<std::vector<std::string>, bool> DefinedFields(const ast::Stage* stage) {
  auto [names, known] = definedFieldsHelper(stage);
  // Order and repeats are kept: "a.b" and "a.c" come out as "a" twice.
  for (std::string& n : names) n = GetPathRootString(n);
  return {names, known};
}

// Lists the references in node that read the input document, repeats included, and tells whether
// the list is complete. Take a pipeline that sets a from $b and then matches on a and c: the
// result is b and c, since a is computed by then, and the flag is false because the whole document
// still flows out. With a $group at the end the flag becomes true.
std::pair<std::vector<ast::ExprPtr>, bool> ReferencedFields(const ast::NodePtr& node,
                                                            bool count_includes) {
  // Roots defined by stages already walked. A later reference to one reads the computed value, not
  // the input.
  StringSet closed_roots;
  std::vector<ast::ExprPtr> result;
  bool has_unknown = false;
  bool reads_all = false;
  bool complete = false;
  ast::VisitFunc visitor([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    // Once a stage has dropped the input's remaining fields, nothing after it can read the input,
    // so all further nodes are passed over.
    if (complete || n == nullptr) return n;
    if (const auto* pipeline = n->As<ast::Pipeline>()) {
      for (size_t i = 0; i < pipeline->Stages.size(); ++i) {
        // The prefix includes the new-root stage itself, because its expression still reads the
        // input: for three stages with the new root at i = 1, the first two are walked. When it is
        // the last stage there is nothing to cut and the normal walk below handles it.
        if (pipeline->Stages[i] != nullptr &&
            pipeline->Stages[i]->kind() == NodeKind::kReplaceRootStage &&
            i + 1 < pipeline->Stages.size()) {
          // Stages after the new root read the new documents, not the input.
          std::vector<ast::StagePtr> prefix(pipeline->Stages.begin(),
                                            pipeline->Stages.begin() + static_cast<long>(i) + 1);
          ast::Walk(ast::NodePtr(ast::NewPipeline(std::move(prefix))), self);
          return n;
        }
      }
    }
    switch (n->kind()) {
      case NodeKind::kExcludeProjectItem:
        // Naming a field to drop it does not read it.
        return n;
      case NodeKind::kIncludeProjectItem:
        // Whether a plain inclusion counts as a read is the caller's choice; when it does, the
        // walk below reaches its reference.
        if (!count_includes) return n;
        break;
      case NodeKind::kFieldRef:
      case NodeKind::kFieldOrArrayIndexRef: {
        const auto* e = n->As<ast::Expr>();
        auto [root, ok] = GetPathRootFromRef(e);
        // The reference is taken as a whole and its parents are not walked, so a.b.c yields one
        // entry, not three. Only its root is looked up among the closed ones.
        if (ok && !closed_roots.Contains(root)) result.push_back(ast::PtrAs<ast::Expr>(n));
        return n;
      }
      case NodeKind::kUnknown:
        // What such a node reads cannot be told, so a bare node containing one is not reported as
        // complete.
        has_unknown = true;
        return n;
      case NodeKind::kLookupStage: {
        // Its sub-pipeline reads the documents of the collection it names (a stage
        // there that keeps only some fields says nothing of the input's); of the input
        // document it reads its let and its local field.
        const auto* lookup = n->As<ast::LookupStage>();
        // These reads come before the stage's own output name is closed: a local field with the
        // same name as the output still refers to the input.
        for (const auto& item : lookup->Let) self.Visit(item);
        if (lookup->LocalField != nullptr) self.Visit(lookup->LocalField);
        closed_roots.Add(GetPathRootString(lookup->As));
        return n;
      }
      case NodeKind::kFacetStage: {
        // Each facet reads the input on its own: what one of them defines or drops
        // says nothing of what another reads. A facet that hands out whole input
        // documents reads every field.
        for (const auto& item : n->As<ast::FacetStage>()->Items) {
          // The nested call starts with its own empty set of closed roots, so facets do not affect
          // each other. The roots closed before this stage are applied to its results afterwards.
          auto [refs, facet_complete] = ReferencedFields(item->Pipeline, count_includes);
          for (ast::ExprPtr& r : refs) {
            auto [root, ok] = GetPathRootFromRef(r.get());
            if (ok && !closed_roots.Contains(root)) result.push_back(std::move(r));
          }
          // For example, a facet holding only a match passes on whole documents, and then no list
          // of fields is enough.
          if (!facet_complete) reads_all = true;
        }
        for (const std::string& root : DefinedFields(n->As<ast::Stage>()).first) {
          closed_roots.Add(root);
        }
        // The output holds the facet names and nothing else, so later stages cannot reach the
        // input.
        complete = true;
        return n;
      }
      case NodeKind::kUnionWithStage:
        // Its pipeline reads another collection's documents.
        return n;
      case NodeKind::kLet:
        // Paths under a new CURRENT are not fields of the input document.
        if (BindsCurrent(*n->As<ast::Let>())) reads_all = true;
        break;
      default:
        break;
    }
    // Children are walked before the stage's names are closed, because a stage reads its input
    // before it writes: setting a from an expression on $a does read the input's a. Closing first
    // would lose that reference.
    ast::Walk(n, self);
    if (const auto* stage = n->As<ast::Stage>()) {
      for (const std::string& root : DefinedFields(stage).first) closed_roots.Add(root);
      complete = IsFieldKiller(stage);
    }
    return n;
  });
  visitor.Visit(node);
  // For a single expression or stage the question is just what it reads itself, so a finished walk
  // is complete even if the stage passes other fields on.
  if (node != nullptr && node->kind() != NodeKind::kPipeline && !has_unknown) complete = true;
  // Comes last so that it overrides a true set by a later field-dropping stage or by the line
  // above.
  if (reads_all) complete = false;
  return {result, complete};
}

namespace {

std::pair<std::vector<std::string>, bool> DistinctTexts(
    const ast::NodePtr& node, const std::function<std::string(const ast::Expr*)>& text) {
  // Plain inclusions count as reads here. Results keep the order of first appearance: references
  // a.b, a.c and a.b give the single root a, or the names a.b and a.c.
  auto [refs, complete] = ReferencedFields(node, true);
  std::vector<std::string> out;
  StringSet seen;
  for (const ast::ExprPtr& r : refs) {
    std::string t = text(r.get());
    if (seen.Contains(t)) continue;
    seen.Add(t);
    out.push_back(t);
  }
  return {out, complete};
}

}  // namespace

std::pair<std::vector<std::string>, bool> ReferencedFieldRoots(const ast::NodePtr& node) {
  // The flag can be ignored because ReferencedFields returns only references that have a root.
  return DistinctTexts(node, [](const ast::Expr* e) { return GetPathRootFromRef(e).first; });
}

std::pair<std::vector<std::string>, bool> ReferencedFieldNames(const ast::NodePtr& node) {
  return DistinctTexts(node, [](const ast::Expr* e) { return ast::GetDottedFieldName(e); });
}

bool BindsCurrent(const ast::Let& let) {
  for (const auto& v : let.Variables) {
    if (v != nullptr && v->Name == "CURRENT") return true;
  }
  return false;
}

StringSet FreeVariables(const ast::NodePtr& node) {
  StringSet out;
  // Starts with nothing bound, so system names such as ROOT are reported too; StageHasFreeVars is
  // the variant that leaves them out.
  CollectFree(node, StringSet(), out);
  return out;
}

bool HasFreeVars(const ast::NodePtr& node, const StringSet& bound) {
  StringSet free;
  // CollectFree reports CURRENT for a $let that rebinds it even when bound contains that name, so
  // such a node has free variables whatever set is passed.
  CollectFree(node, bound, free);
  return free.Len() != 0;
}

const StringSet& GlobalSystemVariables() {
  static const StringSet kNames = stringutil::NewStringSet(
      {"CLUSTER_TIME", "CURRENT", "DESCEND", "KEEP", "NOW", "PRUNE", "REMOVE", "ROOT"});
  return kNames;
}

bool StageHasFreeVars(const ast::StagePtr& stage) {
  return HasFreeVars(stage, GlobalSystemVariables());
}

bool HasLazyArgumentSemantics(const ast::Expr* expr) {
  if (expr == nullptr) return false;
  if (expr->kind() == NodeKind::kConditional) return true;
  // An operator can appear as a binary node or as a function node, which is why "$and" and "$or"
  // stand in both lists.
  if (const auto* b = expr->As<ast::Binary>()) return IsName(b->Op, {"$and", "$or", "$nor"});
  if (const auto* f = expr->As<ast::Function>()) {
    return IsName(f->Name, {"$or", "$and", "$zip", "$cond", "$ifNull", "$switch", "$convert",
                            "$anyElementTrue", "$dateFromString", "$allElementsTrue"});
  }
  return false;
}

bool IsVariableDefiningFunction(std::string_view name) {
  return IsName(name, {"$map", "$filter", "$reduce"});
}

bool IsAccumulatorFunction(std::string_view name) {
  return IsName(name, {"$avg", "$max", "$min", "$sum", "$last", "$push", "$first", "$addToSet",
                       "$stdDevPop", "$stdDevSamp", "$mergeObjects"});
}

// Pushes a $not down through $and and $or: not (a and (b or c)) first becomes (not a) or not (b or
// c), and the recursion turns the right side into (not b) and (not c). It stops at any other node,
// so a double $not stays as it is. The expression must not be null.
ast::ExprPtr DeMorganize(const ast::ExprPtr& expr) {
  ast::ExprPtr e = expr;
  if (const auto* u = e->As<ast::Unary>(); u != nullptr && u->Op == "$not") {
    if (const auto* b = u->Expr->As<ast::Binary>();
        b != nullptr && (b->Op == "$and" || b->Op == "$or")) {
      e = ast::NewBinary(b->Op == "$and" ? "$or" : "$and", ast::NewUnary("$not", b->Left),
                         ast::NewUnary("$not", b->Right));
    }
  }
  if (const auto* b = e->As<ast::Binary>(); b != nullptr && (b->Op == "$and" || b->Op == "$or")) {
    ast::ExprPtr left = DeMorganize(b->Left);
    ast::ExprPtr right = DeMorganize(b->Right);
    // Operands are compared by pointer: if neither changed, the existing node is returned and no
    // new one is built. The input tree itself is not modified.
    if (left != b->Left || right != b->Right) return ast::NewBinary(b->Op, left, right);
  }
  return e;
}

bool IsDotPrefixOfString(std::string_view possible_prefix, std::string_view total_path) {
  // A path counts as its own prefix. The helper takes the whole path first, the reverse of the
  // order here.
  return possible_prefix == total_path || ::dravo::bsonutil::IsPrefix(total_path, possible_prefix);
}

// Shortest first, with the path itself last: "a.b.c" gives "a", "a.b" and "a.b.c". A path without
// a dot gives just itself, and an empty one gives a single empty string.
std::vector<std::string> GetDotPrefixesOfString(std::string_view path) {
  std::vector<std::string> out;
  size_t dot = path.find('.');
  while (dot != std::string_view::npos) {
    out.emplace_back(path.substr(0, dot));
    dot = path.find('.', dot + 1);
  }
  out.emplace_back(path);
  return out;
}

std::string GetPathRootString(std::string_view path) {
  // Without a dot, find returns npos and substr then takes the whole path.
  return std::string(path.substr(0, path.find('.')));
}

// Climbs from the last part of a reference to its first: for a.b.c it passes c and b and returns
// "a". Index steps are skipped on the way, since they cannot be a root. Null, or a chain that
// starts from anything but a field, such as a variable, gives an empty name and false.
std::pair<std::string, bool> GetPathRootFromRef(const ast::Expr* expr) {
  while (expr != nullptr) {
    if (const auto* f = expr->As<ast::FieldRef>()) {
      if (f->Parent == nullptr) return {f->Name, true};
      expr = f->Parent.get();
    } else if (const auto* n = expr->As<ast::FieldOrArrayIndexRef>()) {
      expr = n->Parent.get();
    } else if (const auto* a = expr->As<ast::ArrayIndexRef>()) {
      expr = a->Parent.get();
    } else {
      break;
    }
  }
  return {"", false};
}

}  // namespace dravo::dravoast::analyzer
