// The stage and pipeline deparser: each stage node into its one canonical stage
// document, a pipeline into the array of them. Every document written here
// reads back through the stage parser to an equivalent stage.

#include <array>
#include <string>
#include <vector>

#include "dravoast/parser/parser_internal.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using ast::Stage;

Status UnsupportedNode(const ast::Node* n) {
  return NewError("unsupported node " + ast::TypeName(n));
}

// A nested writer's error ends the stage unchanged; a null item is a fault of
// whoever built the stage.
template <typename T>
const T& Item(const Ptr<T>& item, const Stage* stage) {
  if (item == nullptr) throw InternalFault("null item in " + ast::TypeName(stage));
  return *item;
}

struct Ctx {
  int depth;
  Result<RawValue> Expr(const ExprPtr& e, bool literal = false) const {
    return DeparseExprAt(e.get(), literal, depth);
  }
  Result<RawValue> Pipeline(const PipelinePtr& p) const {
    if (p == nullptr) return UnsupportedNode(nullptr);
    return DeparsePipelineAt(*p, depth);
  }
};

using Writer = Result<RawValue> (*)(const Stage* s, const Ctx& ctx);

Result<RawValue> WriteLimit(const Stage* s, const Ctx&) {
  return DocBuilder().Int64("$limit", s->As<ast::LimitStage>()->Count).Finish();
}

Result<RawValue> WriteSkip(const Stage* s, const Ctx&) {
  return DocBuilder().Int64("$skip", s->As<ast::SkipStage>()->Count).Finish();
}

Result<RawValue> WriteSample(const Stage* s, const Ctx&) {
  return DocOf("$sample", DocBuilder().Int64("size", s->As<ast::SampleStage>()->Count).Finish());
}

Result<RawValue> WriteCount(const Stage* s, const Ctx&) {
  return DocBuilder().String("$count", s->As<ast::CountStage>()->FieldName).Finish();
}

Result<RawValue> WriteMatch(const Stage* s, const Ctx& ctx) {
  return DocOf("$match", DeparseFilterAt(s->As<ast::MatchStage>()->Expr.get(), ctx.depth));
}

Result<RawValue> WriteRedact(const Stage* s, const Ctx& ctx) {
  return DocOf("$redact", ctx.Expr(s->As<ast::RedactStage>()->Expr));
}

Result<RawValue> WriteSortByCount(const Stage* s, const Ctx& ctx) {
  return DocOf("$sortByCount", ctx.Expr(s->As<ast::SortByCountStage>()->Expr));
}

Result<RawValue> WriteReplaceRoot(const Stage* s, const Ctx& ctx) {
  return DocOf("$replaceRoot", DocOf("newRoot", ctx.Expr(s->As<ast::ReplaceRootStage>()->NewRoot)));
}

Result<RawValue> WriteIndexStats(const Stage*, const Ctx&) {
  return DocOf("$indexStats", DocBuilder().Finish());
}

Result<RawValue> WriteAddFields(const Stage* s, const Ctx& ctx) {
  DocBuilder doc;
  for (const auto& item : s->As<ast::AddFieldsStage>()->Items) {
    const ast::AddFieldsItem& i = Item(item, s);
    DRAVO_ASSIGN_OR_RETURN(RawValue v, ctx.Expr(i.Expr));
    doc.Value(i.Name, v);
  }
  return DocOf("$addFields", doc.Finish());
}

// The accumulators of $group, $bucket and $bucketAuto.
Status AppendGroupItems(DocBuilder& doc, const std::vector<Ptr<ast::GroupItem>>& items,
                        const Stage* s, const Ctx& ctx) {
  for (const auto& item : items) {
    const ast::GroupItem& i = Item(item, s);
    DRAVO_ASSIGN_OR_RETURN(RawValue v, ctx.Expr(i.Expr));
    doc.Value(i.Name, v);
  }
  return Status::OK();
}

Result<RawValue> WriteGroup(const Stage* s, const Ctx& ctx) {
  const auto* g = s->As<ast::GroupStage>();
  DocBuilder doc;
  DRAVO_ASSIGN_OR_RETURN(RawValue id, ctx.Expr(g->By, true));
  doc.Value("_id", id);
  DRAVO_RETURN_IF_ERROR(AppendGroupItems(doc, g->Items, s, ctx));
  return DocOf("$group", doc.Finish());
}

Result<RawValue> WriteProject(const Stage* s, const Ctx& ctx) {
  DocBuilder doc;
  for (const auto& item : s->As<ast::ProjectStage>()->Items) {
    if (const auto* a = item != nullptr ? item->As<ast::AssignProjectItem>() : nullptr) {
      DRAVO_ASSIGN_OR_RETURN(RawValue v, ctx.Expr(a->Expr, true));
      doc.Value(a->Name, v);
    } else if (const auto* in = item != nullptr ? item->As<ast::IncludeProjectItem>() : nullptr) {
      doc.Int32(ast::GetDottedFieldName(in->Ref), 1);
    } else if (const auto* ex = item != nullptr ? item->As<ast::ExcludeProjectItem>() : nullptr) {
      doc.Int32(ast::GetDottedFieldName(ex->Ref), 0);
    } else {
      return NewError("unsupported project item " + ast::TypeName(item.get()));
    }
  }
  return DocOf("$project", doc.Finish());
}

Result<RawValue> WriteSort(const Stage* s, const Ctx&) {
  DocBuilder doc;
  for (const ast::SortItem& item : s->As<ast::SortStage>()->Items) {
    DRAVO_ASSIGN_OR_RETURN(std::string key, deparseMatchFieldName(item.Expr.get()));
    doc.Int32(key, item.Descending ? -1 : 1);
  }
  return DocOf("$sort", doc.Finish());
}

// Keys are the Extended JSON text of the expressions, read back as such.
Result<RawValue> SortByExprItems(const std::vector<ast::SortItem>& items, const Ctx& ctx) {
  DocBuilder doc;
  for (const ast::SortItem& item : items) {
    DRAVO_ASSIGN_OR_RETURN(RawValue key, ctx.Expr(item.Expr));
    doc.Int32(ValueText(key.Core()), item.Descending ? -1 : 1);
  }
  return doc.Finish();
}

Result<RawValue> WriteSortByExpr(const Stage* s, const Ctx& ctx) {
  return DocOf("$sortByExpr", SortByExprItems(s->As<ast::SortByExprStage>()->Items, ctx));
}

Result<RawValue> WriteSortedMerge(const Stage* s, const Ctx& ctx) {
  return DocOf("$sortedMerge", SortByExprItems(s->As<ast::SortedMergeStage>()->Items, ctx));
}

Result<RawValue> WriteFacet(const Stage* s, const Ctx& ctx) {
  DocBuilder doc;
  for (const auto& item : s->As<ast::FacetStage>()->Items) {
    const ast::FacetItem& i = Item(item, s);
    DRAVO_ASSIGN_OR_RETURN(RawValue p, ctx.Pipeline(i.Pipeline));
    doc.Value(i.Name, p);
  }
  return DocOf("$facet", doc.Finish());
}

Result<RawValue> WriteUnionWith(const Stage* s, const Ctx& ctx) {
  const auto* u = s->As<ast::UnionWithStage>();
  if (u->Pipeline == nullptr) return DocBuilder().String("$unionWith", u->Coll).Finish();
  DRAVO_ASSIGN_OR_RETURN(RawValue p, ctx.Pipeline(u->Pipeline));
  return DocOf("$unionWith", DocBuilder().String("coll", u->Coll).Value("pipeline", p).Finish());
}

Result<RawValue> LetItems(const std::vector<Ptr<ast::LookupLetItem>>& items, int depth) {
  DocBuilder doc;
  for (const auto& item : items) {
    if (item == nullptr) throw InternalFault("null item in the let of a $lookup");
    DRAVO_ASSIGN_OR_RETURN(RawValue v, DeparseExprAt(item->Expr.get(), false, depth));
    doc.Value(item->Name, v);
  }
  return doc.Finish();
}

Result<RawValue> WriteLookup(const Stage* s, const Ctx& ctx) {
  const auto* l = s->As<ast::LookupStage>();
  DocBuilder doc;
  if (!l->FromDB.empty()) {
    doc.Value("from", DocBuilder().String("db", l->FromDB).String("coll", l->From).Finish());
  } else {
    doc.String("from", l->From);
  }
  if (l->LocalField != nullptr) doc.String("localField", ast::GetDottedFieldName(l->LocalField));
  if (!l->ForeignField.empty()) doc.String("foreignField", l->ForeignField);
  // An empty let binds nothing, like none.
  if (!l->Let.empty()) {
    DRAVO_ASSIGN_OR_RETURN(RawValue let, LetItems(l->Let, ctx.depth));
    doc.Value("let", let);
  }
  if (l->Pipeline != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(RawValue p, ctx.Pipeline(l->Pipeline));
    doc.Value("pipeline", p);
  }
  doc.String("as", l->As);
  return DocOf("$lookup", doc.Finish());
}

Result<RawValue> WriteUnwind(const Stage* s, const Ctx& ctx) {
  const auto* u = s->As<ast::UnwindStage>();
  DRAVO_ASSIGN_OR_RETURN(RawValue path, ctx.Expr(u->Path));
  if (u->IncludeArrayIndex.empty() && !u->PreserveNullAndEmptyArrays) return DocOf("$unwind", path);
  DocBuilder doc;
  doc.Value("path", path);
  if (!u->IncludeArrayIndex.empty()) doc.String("includeArrayIndex", u->IncludeArrayIndex);
  if (u->PreserveNullAndEmptyArrays) doc.Boolean("preserveNullAndEmptyArrays", true);
  return DocOf("$unwind", doc.Finish());
}

Result<RawValue> WriteOut(const Stage* s, const Ctx& ctx) {
  const auto* o = s->As<ast::OutStage>();
  if (o->Nimbar.has_value()) {
    const ast::OutToNimbarFields& n = *o->Nimbar;
    DocBuilder target;
    if (!n.ProjectID.empty()) target.String("projectId", n.ProjectID);
    target.String("clusterName", n.ClusterName)
        .String("db", n.DatabaseName)
        .String("coll", n.CollectionName);
    return DocOf("$out", DocOf("nimbar", target.Finish()));
  }
  if (o->S3.has_value()) {
    const ast::OutToS3Fields& f = *o->S3;
    DocBuilder target;
    DRAVO_ASSIGN_OR_RETURN(RawValue bucket, ctx.Expr(f.Bucket));
    DRAVO_ASSIGN_OR_RETURN(RawValue filename, ctx.Expr(f.Filename));
    target.Value("bucket", bucket).Value("filename", filename);
    if (!f.Region.empty()) target.String("region", f.Region);
    if (!f.Format.empty() || f.MaxFileSizeBytes != 0) {
      DocBuilder format;
      if (!f.Format.empty()) format.String("name", f.Format);
      if (f.MaxFileSizeBytes != 0) format.Int64("maxFileSize", f.MaxFileSizeBytes);
      target.Value("format", format.Finish());
    }
    return DocOf("$out", DocOf("s3", target.Finish()));
  }
  if (!o->S3URL.empty()) return DocOf("$out", DocBuilder().String("s3", o->S3URL).Finish());
  return DocBuilder().String("$out", o->CollectionName).Finish();
}

Result<RawValue> WriteBucket(const Stage* s, const Ctx& ctx) {
  const auto* b = s->As<ast::BucketStage>();
  DocBuilder doc;
  DRAVO_ASSIGN_OR_RETURN(RawValue group_by, ctx.Expr(b->GroupBy));
  doc.Value("groupBy", group_by).Value("boundaries", ArrayOf(b->Boundaries));
  if (b->Default.has_value()) doc.Value("default", *b->Default);
  if (b->Output.has_value()) {
    DocBuilder output;
    DRAVO_RETURN_IF_ERROR(AppendGroupItems(output, *b->Output, s, ctx));
    doc.Value("output", output.Finish());
  }
  return DocOf("$bucket", doc.Finish());
}

Result<RawValue> WriteBucketAuto(const Stage* s, const Ctx& ctx) {
  const auto* b = s->As<ast::BucketAutoStage>();
  DocBuilder doc;
  DRAVO_ASSIGN_OR_RETURN(RawValue group_by, ctx.Expr(b->GroupBy));
  doc.Value("groupBy", group_by).Int64("buckets", b->Buckets);
  if (b->Output.has_value()) {
    DocBuilder output;
    DRAVO_RETURN_IF_ERROR(AppendGroupItems(output, *b->Output, s, ctx));
    doc.Value("output", output.Finish());
  }
  if (!b->Granularity.empty()) doc.String("granularity", b->Granularity);
  return DocOf("$bucketAuto", doc.Finish());
}

Result<RawValue> WriteCollStats(const Stage* s, const Ctx&) {
  const auto* c = s->As<ast::CollStatsStage>();
  DocBuilder doc;
  if (c->LatencyStats.has_value()) {
    doc.Value("latencyStats",
              DocBuilder().Boolean("histograms", c->LatencyStats->Histograms).Finish());
  }
  if (c->StorageStats.has_value()) doc.Value("storageStats", DocBuilder().Finish());
  if (c->Count.has_value()) doc.Value("count", DocBuilder().Finish());
  return DocOf("$collStats", doc.Finish());
}

Result<RawValue> WriteCurrentOp(const Stage* s, const Ctx&) {
  const auto* c = s->As<ast::CurrentOpStage>();
  DocBuilder doc;
  const std::pair<const char*, bool> flags[] = {
      {"allUsers", c->AllUsers},       {"idleConnections", c->IdleConnections},
      {"idleCursors", c->IdleCursors}, {"idleSessions", c->IdleSessions},
      {"localOps", c->LocalOps},       {"debug", c->Debug},
  };
  for (const auto& [name, set] : flags) {
    if (set) doc.Boolean(name, true);
  }
  return DocOf("$currentOp", doc.Finish());
}

Result<RawValue> WriteUnknown(const Stage* s, const Ctx&) { return s->As<ast::Unknown>()->Value; }

// The writer of each stage kind; null for kinds that are no stage. A table, not
// a switch, so that the writers stay out of one another's frames.
constexpr std::array<Writer, ast::kNodeKindCount> MakeWriters() {
  std::array<Writer, ast::kNodeKindCount> w{};
  auto set = [&](ast::NodeKind k, Writer f) { w[static_cast<size_t>(k)] = f; };
  using K = ast::NodeKind;
  set(K::kLimitStage, WriteLimit);
  set(K::kSkipStage, WriteSkip);
  set(K::kSampleStage, WriteSample);
  set(K::kCountStage, WriteCount);
  set(K::kMatchStage, WriteMatch);
  set(K::kRedactStage, WriteRedact);
  set(K::kSortByCountStage, WriteSortByCount);
  set(K::kReplaceRootStage, WriteReplaceRoot);
  set(K::kIndexStatsStage, WriteIndexStats);
  set(K::kAddFieldsStage, WriteAddFields);
  set(K::kGroupStage, WriteGroup);
  set(K::kProjectStage, WriteProject);
  set(K::kSortStage, WriteSort);
  set(K::kSortByExprStage, WriteSortByExpr);
  set(K::kSortedMergeStage, WriteSortedMerge);
  set(K::kFacetStage, WriteFacet);
  set(K::kUnionWithStage, WriteUnionWith);
  set(K::kLookupStage, WriteLookup);
  set(K::kUnwindStage, WriteUnwind);
  set(K::kOutStage, WriteOut);
  set(K::kBucketStage, WriteBucket);
  set(K::kBucketAutoStage, WriteBucketAuto);
  set(K::kCollStatsStage, WriteCollStats);
  set(K::kCurrentOpStage, WriteCurrentOp);
  set(K::kUnknown, WriteUnknown);
  return w;
}
constexpr std::array<Writer, ast::kNodeKindCount> kWriters = MakeWriters();

Result<RawValue> DeparseStageAt(const Stage* stage, int depth) {
  if (stage == nullptr) return UnsupportedNode(nullptr);
  Writer w = kWriters[static_cast<size_t>(stage->kind())];
  if (w == nullptr) return UnsupportedNode(stage);
  return w(stage, Ctx{depth});
}

}  // namespace

namespace parser_internal {

Result<RawValue> DeparsePipelineAt(const ast::Pipeline& pipeline, int depth) {
  ++depth;
  DRAVO_RETURN_IF_ERROR(CheckDepth(depth));
  std::vector<RawValue> stages;
  stages.reserve(pipeline.Stages.size());
  for (const StagePtr& s : pipeline.Stages) {
    DRAVO_ASSIGN_OR_RETURN(RawValue v, DeparseStageAt(s.get(), depth));
    stages.push_back(std::move(v));
  }
  return ArrayOf(stages);
}

}  // namespace parser_internal

Result<RawValue> DeparsePipelineErr(const ast::Pipeline& pipeline) {
  return DeparsePipelineAt(pipeline, 0);
}

RawValue DeparsePipeline(const ast::Pipeline& pipeline) {
  Result<RawValue> v = DeparsePipelineErr(pipeline);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

Result<RawValue> DeparseStageErr(const ast::Stage* stage) { return DeparseStageAt(stage, 1); }

RawValue DeparseStage(const StagePtr& stage) {
  Result<RawValue> v = DeparseStageErr(stage);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

RawValue DeparseNode(const ast::Node* node) {
  if (node != nullptr) {
    if (const auto* p = node->As<ast::Pipeline>()) return DeparsePipeline(*p);
    if (const auto* s = node->As<ast::Stage>()) {
      Result<RawValue> v = DeparseStageErr(s);
      if (!v.ok()) throw InternalFault(v.status().ToString());
      return std::move(v).value();
    }
    if (const auto* e = node->As<ast::Expr>()) {
      Result<RawValue> v = DeparseExprErr(e);
      if (!v.ok()) throw InternalFault(v.status().ToString());
      return std::move(v).value();
    }
  }
  throw InternalFault("unreachable");
}

Result<RawValue> DeparseLookupLetItemsErr(const std::vector<Ptr<ast::LookupLetItem>>& items) {
  return LetItems(items, 0);
}

RawValue DeparseLookupLetItems(const std::vector<Ptr<ast::LookupLetItem>>& items) {
  Result<RawValue> v = DeparseLookupLetItemsErr(items);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

}  // namespace dravo::dravoast::parser
