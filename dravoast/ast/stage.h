// Pipelines and the stage nodes of the pipeline syntax tree, with the plain
// records some stages hold. Immutable once built; see node.h.
//
// A list field may be empty; an empty list and an absent one mean the same,
// except for the Output of the two bucket stages, where the database tells an
// empty output document (no fields besides _id) from none (a count field).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravoast/ast/expr.h"
#include "dravoast/ast/item.h"
#include "dravoast/ast/node.h"
#include "dravoast/ast/raw_value.h"

namespace dravo::dravoast::ast {

// An ordered list of stages, in execution order.
class Pipeline final : public Node {
  DRAVO_AST_NODE_TYPE(Pipeline);
  std::vector<StagePtr> Stages;
};

using PipelinePtr = Ptr<Pipeline>;

struct CollStatsLatencyStats {
  bool Histograms = false;
};
struct CollStatsStorageStats {};
struct CollStatsCount {};

// The target of an $out to a cluster of the Nimbar cloud database service.
struct OutToNimbarFields {
  std::string ProjectID;
  std::string ClusterName;
  std::string DatabaseName;
  std::string CollectionName;
};

// The target of an $out to Amazon S3; Bucket and Filename are expressions.
struct OutToS3Fields {
  ExprPtr Bucket;
  ExprPtr Filename;
  std::string Region;
  std::string Format;
  int64_t MaxFileSizeBytes = 0;
};

class AddFieldsStage final : public Stage {
  DRAVO_AST_NODE_TYPE(AddFieldsStage);
  std::vector<Ptr<AddFieldsItem>> Items;
  std::string StageName() const override { return "$addFields"; }
};

class BucketStage final : public Stage {
  DRAVO_AST_NODE_TYPE(BucketStage);
  ExprPtr GroupBy;
  std::vector<RawValue> Boundaries;
  std::optional<RawValue> Default;
  std::optional<std::vector<Ptr<GroupItem>>> Output;
  std::string StageName() const override { return "$bucket"; }
};

class BucketAutoStage final : public Stage {
  DRAVO_AST_NODE_TYPE(BucketAutoStage);
  ExprPtr GroupBy;
  int64_t Buckets = 0;
  std::optional<std::vector<Ptr<GroupItem>>> Output;
  std::string Granularity;
  std::string StageName() const override { return "$bucketAuto"; }
};

class CollStatsStage final : public Stage {
  DRAVO_AST_NODE_TYPE(CollStatsStage);
  std::optional<CollStatsLatencyStats> LatencyStats;
  std::optional<CollStatsStorageStats> StorageStats;
  std::optional<CollStatsCount> Count;
  std::string StageName() const override { return "$collStats"; }
};

class CountStage final : public Stage {
  DRAVO_AST_NODE_TYPE(CountStage);
  std::string FieldName;
  std::string StageName() const override { return "$count"; }
};

class CurrentOpStage final : public Stage {
  DRAVO_AST_NODE_TYPE(CurrentOpStage);
  bool AllUsers = false;
  bool IdleConnections = false;
  bool IdleCursors = false;
  bool IdleSessions = false;
  bool LocalOps = false;
  bool Debug = false;
  std::string StageName() const override { return "$currentOp"; }
};

class FacetStage final : public Stage {
  DRAVO_AST_NODE_TYPE(FacetStage);
  std::vector<Ptr<FacetItem>> Items;
  std::string StageName() const override { return "$facet"; }
};

class GroupStage final : public Stage {
  DRAVO_AST_NODE_TYPE(GroupStage);
  ExprPtr By;
  std::vector<Ptr<GroupItem>> Items;
  std::string StageName() const override { return "$group"; }
};

class IndexStatsStage final : public Stage {
  DRAVO_AST_NODE_TYPE(IndexStatsStage);
  std::string StageName() const override { return "$indexStats"; }
};

class LimitStage final : public Stage {
  DRAVO_AST_NODE_TYPE(LimitStage);
  int64_t Count = 0;
  std::string StageName() const override { return "$limit"; }
};

// $lookup: the equality form (LocalField and ForeignField) or the pipeline
// form (Pipeline); FromDB is empty for the current database.
class LookupStage final : public Stage {
  DRAVO_AST_NODE_TYPE(LookupStage);
  std::string From;
  Ptr<FieldRef> LocalField;
  std::string ForeignField;
  std::string As;
  std::vector<Ptr<LookupLetItem>> Let;
  Ptr<ast::Pipeline> Pipeline;
  std::string FromDB;
  std::string StageName() const override { return "$lookup"; }
};

// Expr is a match-language tree.
class MatchStage final : public Stage {
  DRAVO_AST_NODE_TYPE(MatchStage);
  ExprPtr Expr;
  std::string StageName() const override { return "$match"; }
};

// Exactly one of the four targets is set.
class OutStage final : public Stage {
  DRAVO_AST_NODE_TYPE(OutStage);
  std::string CollectionName;
  std::optional<OutToNimbarFields> Nimbar;
  std::optional<OutToS3Fields> S3;
  std::string S3URL;
  std::string StageName() const override { return "$out"; }
};

class ProjectStage final : public Stage {
  DRAVO_AST_NODE_TYPE(ProjectStage);
  std::vector<Ptr<ProjectItem>> Items;
  std::string StageName() const override { return "$project"; }

  std::vector<Ptr<AssignProjectItem>> AssignItems() const;
  std::vector<Ptr<IncludeProjectItem>> IncludeItems() const;
  std::vector<Ptr<ProjectItem>> NonExcludeItems() const;
  // The dotted names of the excluded paths, "_id" included when excluded.
  std::set<std::string> ExcludeItems() const;
  // Every item excludes, except that items named "_id" pass when the stage has
  // more than one item; true for a stage without items.
  bool IsExclusion() const;
  bool IsInclusion() const { return !IsExclusion(); }
};

class RedactStage final : public Stage {
  DRAVO_AST_NODE_TYPE(RedactStage);
  ExprPtr Expr;
  std::string StageName() const override { return "$redact"; }
};

class ReplaceRootStage final : public Stage {
  DRAVO_AST_NODE_TYPE(ReplaceRootStage);
  ExprPtr NewRoot;
  std::string StageName() const override { return "$replaceRoot"; }
};

class SampleStage final : public Stage {
  DRAVO_AST_NODE_TYPE(SampleStage);
  int64_t Count = 0;
  std::string StageName() const override { return "$sample"; }
};

class SkipStage final : public Stage {
  DRAVO_AST_NODE_TYPE(SkipStage);
  int64_t Count = 0;
  std::string StageName() const override { return "$skip"; }
};

// Keys are document paths: FieldRef chains, ending in a FieldOrArrayIndexRef
// when the last part is a number.
class SortStage final : public SortingStage {
  DRAVO_AST_NODE_TYPE(SortStage);
  std::vector<SortItem> Items;
  std::string StageName() const override { return "$sort"; }
  const std::vector<SortItem>& SortItems() const override { return Items; }
};

class SortByCountStage final : public Stage {
  DRAVO_AST_NODE_TYPE(SortByCountStage);
  ExprPtr Expr;
  std::string StageName() const override { return "$sortByCount"; }
};

// Keys are expressions.
class SortByExprStage final : public SortingStage {
  DRAVO_AST_NODE_TYPE(SortByExprStage);
  std::vector<SortItem> Items;
  std::string StageName() const override { return "$sortByExpr"; }
  const std::vector<SortItem>& SortItems() const override { return Items; }
};

// Keys are expressions. Not a SortingStage.
class SortedMergeStage final : public Stage {
  DRAVO_AST_NODE_TYPE(SortedMergeStage);
  std::vector<SortItem> Items;
  std::string StageName() const override { return "$sortedMerge"; }
};

class UnwindStage final : public Stage {
  DRAVO_AST_NODE_TYPE(UnwindStage);
  Ptr<Ref> Path;
  std::string IncludeArrayIndex;
  bool PreserveNullAndEmptyArrays = false;
  std::string StageName() const override { return "$unwind"; }
};

// Pipeline is null when the stage has none.
class UnionWithStage final : public Stage {
  DRAVO_AST_NODE_TYPE(UnionWithStage);
  std::string Coll;
  Ptr<ast::Pipeline> Pipeline;
  std::string StageName() const override { return "$unionWith"; }
};

// ---- Constructors: set the fields from the arguments, check nothing ----

PipelinePtr NewPipeline(std::vector<StagePtr> stages);
Ptr<AddFieldsStage> NewAddFieldsStage(std::vector<Ptr<AddFieldsItem>> items);
Ptr<BucketStage> NewBucketStage(ExprPtr group_by, std::vector<RawValue> boundaries,
                                std::optional<RawValue> default_id,
                                std::optional<std::vector<Ptr<GroupItem>>> output);
Ptr<BucketAutoStage> NewBucketAutoStage(ExprPtr group_by, int64_t buckets,
                                        std::optional<std::vector<Ptr<GroupItem>>> output,
                                        std::string granularity);
Ptr<CollStatsStage> NewCollStatsStage(std::optional<CollStatsLatencyStats> latency_stats,
                                      std::optional<CollStatsStorageStats> storage_stats,
                                      std::optional<CollStatsCount> count);
Ptr<CountStage> NewCountStage(std::string field_name);
Ptr<CurrentOpStage> NewCurrentOpStage(bool all_users, bool idle_connections, bool idle_cursors,
                                      bool idle_sessions, bool local_ops, bool debug);
Ptr<FacetStage> NewFacetStage(std::vector<Ptr<FacetItem>> items);
Ptr<GroupStage> NewGroupStage(ExprPtr by, std::vector<Ptr<GroupItem>> items);
Ptr<IndexStatsStage> NewIndexStatsStage();
Ptr<LimitStage> NewLimitStage(int64_t count);
Ptr<LookupStage> NewLookupStage(std::string from, Ptr<FieldRef> local_field,
                                std::string foreign_field, std::string as,
                                std::vector<Ptr<LookupLetItem>> let, PipelinePtr pipeline);
Ptr<LookupStage> NewLookupStageWithDB(std::string db, std::string coll, Ptr<FieldRef> local_field,
                                      std::string foreign_field, std::string as,
                                      std::vector<Ptr<LookupLetItem>> let, PipelinePtr pipeline);
Ptr<MatchStage> NewMatchStage(ExprPtr expr);
Ptr<OutStage> NewOutStage(std::string collection_name);
Ptr<OutStage> NewOutToNimbarStage(std::string project_id, std::string cluster_name,
                                  std::string database_name, std::string collection_name);
Ptr<OutStage> NewOutToS3Stage(ExprPtr bucket, ExprPtr filename, std::string region,
                              std::string format, int64_t max_file_size_bytes);
Ptr<OutStage> NewOutToS3URLStage(std::string url);
Ptr<ProjectStage> NewProjectStage(std::vector<Ptr<ProjectItem>> items);
Ptr<RedactStage> NewRedactStage(ExprPtr expr);
Ptr<ReplaceRootStage> NewReplaceRootStage(ExprPtr new_root);
Ptr<SampleStage> NewSampleStage(int64_t count);
Ptr<SkipStage> NewSkipStage(int64_t count);
Ptr<SortStage> NewSortStage(std::vector<SortItem> items);
Ptr<SortByCountStage> NewSortByCountStage(ExprPtr expr);
Ptr<SortByExprStage> NewSortByExprStage(std::vector<SortItem> items);
Ptr<SortedMergeStage> NewSortedMergeStage(std::vector<SortItem> items);
Ptr<UnwindStage> NewUnwindStage(Ptr<Ref> field, std::string array_index_field,
                                bool preserve_null_and_empty_arrays);
Ptr<UnionWithStage> NewUnionWithStage(std::string coll, PipelinePtr pipeline);

}  // namespace dravo::dravoast::ast
