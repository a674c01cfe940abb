// The constructors of the tree: each makes a new node, sets the fields from
// its arguments and checks nothing.

#include <memory>
#include <utility>

#include "dravoast/ast/expr.h"
#include "dravoast/ast/item.h"
#include "dravoast/ast/stage.h"

namespace dravo::dravoast::ast {

namespace {
// The new node is held through a pointer to non-const, so a constructor can still write its
// fields; returning it as Ptr<T> ends that, and changing the node later takes a
// const_pointer_cast. A field that a constructor leaves out keeps the default of its class, as
// FromDB does in NewLookupStage.
template <typename T>
std::shared_ptr<T> Make() {
  return std::make_shared<T>();
}
}  // namespace

Ptr<AggExpr> NewAggExpr(ExprPtr expr) {
  auto n = Make<AggExpr>();
  n->Expr = std::move(expr);
  return n;
}

Ptr<Array> NewArray(std::vector<ExprPtr> elements) {
  auto n = Make<Array>();
  n->Elements = std::move(elements);
  return n;
}

// The index comes before the parent here. Both are ExprPtr, so swapped arguments still compile and
// would make ParentExpr() return the index.
Ptr<ArrayIndexRef> NewArrayIndexRef(ExprPtr index, ExprPtr parent) {
  auto n = Make<ArrayIndexRef>();
  n->Index = std::move(index);
  n->Parent = std::move(parent);
  return n;
}

// The operator text keeps its "$", as in NewBinary("$add", a, one). More than two operands nest on
// the left: "$and" over a, b and c is NewBinary("$and", NewBinary("$and", a, b), c).
Ptr<Binary> NewBinary(BinaryOp op, ExprPtr left, ExprPtr right) {
  auto n = Make<Binary>();
  n->Op = std::move(op);
  n->Left = std::move(left);
  n->Right = std::move(right);
  return n;
}

Ptr<Conditional> NewConditional(ExprPtr if_clause, ExprPtr then_clause, ExprPtr else_clause) {
  auto n = Make<Conditional>();
  n->If = std::move(if_clause);
  n->Then = std::move(then_clause);
  n->Else = std::move(else_clause);
  return n;
}

Ptr<Constant> NewConstant(RawValue value) {
  auto n = Make<Constant>();
  n->Value = std::move(value);
  return n;
}

// Pass null for on_error or on_null when the option is absent; the null is stored, and copying and
// measuring skip it. The four arguments share one type, so only their order tells them apart.
Ptr<Convert> NewConvert(ExprPtr input, ExprPtr to, ExprPtr on_error, ExprPtr on_null) {
  auto n = Make<Convert>();
  n->Input = std::move(input);
  n->To = std::move(to);
  n->OnError = std::move(on_error);
  n->OnNull = std::move(on_null);
  return n;
}

// Order and repeated names are kept as given; duplicates are resolved only when FieldsMap is asked
// for.
Ptr<Document> NewDocument(std::vector<DocumentElement> elems) {
  auto n = Make<Document>();
  n->Elements = std::move(elems);
  return n;
}

// This returns a plain value and not a node: an element lives inside the vector of its Document,
// and only its expression is shared through a pointer.
DocumentElement NewDocumentElement(std::string name, ExprPtr expr) {
  return {std::move(name), std::move(expr)};
}

// The reference must already be typed as FieldLikeRef, so a caller that holds an ExprPtr converts
// it first, for example with PtrAs<FieldLikeRef>.
Ptr<Exists> NewExists(Ptr<FieldLikeRef> ref, bool exists) {
  auto n = Make<Exists>();
  n->Ref = std::move(ref);
  n->ShouldExist = exists;
  return n;
}

Ptr<FieldOrArrayIndexRef> NewFieldOrArrayIndexRef(int32_t number, ExprPtr parent) {
  auto n = Make<FieldOrArrayIndexRef>();
  n->Number = number;
  n->Parent = std::move(parent);
  return n;
}

// A path is built from its first part outwards: a.b is NewFieldRef("b", NewFieldRef("a",
// nullptr)), and GetDottedFields then gives "a", "b". The null parent marks the start of the path.
Ptr<FieldRef> NewFieldRef(std::string name, ExprPtr parent) {
  auto n = Make<FieldRef>();
  n->Name = std::move(name);
  n->Parent = std::move(parent);
  return n;
}

Ptr<Filter> NewFilter(ExprPtr input, std::string as, ExprPtr cond) {
  auto n = Make<Filter>();
  n->Input = std::move(input);
  n->As = std::move(as);
  n->Cond = std::move(cond);
  return n;
}

// The name keeps its "$", as in "$size". There is a single argument slot, so an operator that
// takes a list gets one Array node.
Ptr<Function> NewFunction(std::string name, ExprPtr arg) {
  auto n = Make<Function>();
  n->Name = std::move(name);
  n->Arg = std::move(arg);
  return n;
}

Ptr<Let> NewLet(std::vector<Ptr<LetVariable>> variables, ExprPtr expr) {
  auto n = Make<Let>();
  n->Variables = std::move(variables);
  n->Expr = std::move(expr);
  return n;
}

Ptr<Map> NewMap(ExprPtr input, std::string as, ExprPtr in) {
  auto n = Make<Map>();
  n->Input = std::move(input);
  n->As = std::move(as);
  n->In = std::move(in);
  return n;
}

// Pattern and options are neighbouring strings, so a swap compiles and is not noticed here.
Ptr<MatchRegex> NewMatchRegex(ExprPtr expr, std::string pattern, std::string options) {
  auto n = Make<MatchRegex>();
  n->Expr = std::move(expr);
  n->Pattern = std::move(pattern);
  n->Options = std::move(options);
  return n;
}

Ptr<Reduce> NewReduce(ExprPtr input, ExprPtr initial_value, ExprPtr in) {
  auto n = Make<Reduce>();
  n->Input = std::move(input);
  n->InitialValue = std::move(initial_value);
  n->In = std::move(in);
  return n;
}

// Precision has to be non-null by the contract of Trunc, and no default is filled in here, so the
// caller must supply one even when the source text had none.
Ptr<Trunc> NewTrunc(ExprPtr number, ExprPtr precision) {
  auto n = Make<Trunc>();
  n->Number = std::move(number);
  n->Precision = std::move(precision);
  return n;
}

Ptr<Unary> NewUnary(UnaryOp op, ExprPtr expr) {
  auto n = Make<Unary>();
  n->Op = std::move(op);
  n->Expr = std::move(expr);
  return n;
}

// The name is passed without its "$$": $$ROOT is NewVariableRef("ROOT").
Ptr<VariableRef> NewVariableRef(std::string name) {
  auto n = Make<VariableRef>();
  n->Name = std::move(name);
  return n;
}

// Unknown derives from both Expr and Stage, so the node made here fits an operand slot as well as
// the stage list of a pipeline.
Ptr<Unknown> NewUnknown(RawValue value) {
  auto n = Make<Unknown>();
  n->Value = std::move(value);
  return n;
}

namespace {
// Works for node types that have a Name and an Expr field; another type fails to compile. The node
// type is the only difference between the five constructors below, so each must name its own type
// as the template argument.
template <typename T>
Ptr<T> NamedItem(std::string name, ExprPtr expr) {
  auto n = Make<T>();
  n->Name = std::move(name);
  n->Expr = std::move(expr);
  return n;
}
}  // namespace

Ptr<AddFieldsItem> NewAddFieldsItem(std::string name, ExprPtr expr) {
  return NamedItem<AddFieldsItem>(std::move(name), std::move(expr));
}
Ptr<AssignProjectItem> NewAssignProjectItem(std::string name, ExprPtr expr) {
  return NamedItem<AssignProjectItem>(std::move(name), std::move(expr));
}
Ptr<GroupItem> NewGroupItem(std::string name, ExprPtr expr) {
  return NamedItem<GroupItem>(std::move(name), std::move(expr));
}
Ptr<LetVariable> NewLetVariable(std::string name, ExprPtr expr) {
  return NamedItem<LetVariable>(std::move(name), std::move(expr));
}
Ptr<LookupLetItem> NewLookupLetItem(std::string name, ExprPtr expr) {
  return NamedItem<LookupLetItem>(std::move(name), std::move(expr));
}

// Excluding and including store the same single reference; only the node type tells the two apart,
// so there is no flag to read.
Ptr<ExcludeProjectItem> NewExcludeProjectItem(Ptr<FieldLikeRef> ref) {
  auto n = Make<ExcludeProjectItem>();
  n->Ref = std::move(ref);
  return n;
}

Ptr<IncludeProjectItem> NewIncludeProjectItem(Ptr<FieldLikeRef> ref) {
  auto n = Make<IncludeProjectItem>();
  n->Ref = std::move(ref);
  return n;
}

Ptr<FacetItem> NewFacetItem(std::string name, Ptr<Pipeline> pipeline) {
  auto n = Make<FacetItem>();
  n->Name = std::move(name);
  n->Pipeline = std::move(pipeline);
  return n;
}

// Like a document element, a sort key is a value stored directly in the vector of its stage, which
// is why DeepCopy has an overload of its own for it.
SortItem NewSortItem(ExprPtr expr, bool descending) { return {std::move(expr), descending}; }

// An empty list is accepted and gives a pipeline without stages, which is different from a null
// PipelinePtr.
PipelinePtr NewPipeline(std::vector<StagePtr> stages) {
  auto n = Make<Pipeline>();
  n->Stages = std::move(stages);
  return n;
}

Ptr<AddFieldsStage> NewAddFieldsStage(std::vector<Ptr<AddFieldsItem>> items) {
  auto n = Make<AddFieldsStage>();
  n->Items = std::move(items);
  return n;
}

// An output of nullopt means that none was given, while an engaged empty vector means a list
// without items; both are stored as they come and must not be merged. Boundaries and the default
// are raw values, not expression nodes.
Ptr<BucketStage> NewBucketStage(ExprPtr group_by, std::vector<RawValue> boundaries,
                                std::optional<RawValue> default_id,
                                std::optional<std::vector<Ptr<GroupItem>>> output) {
  auto n = Make<BucketStage>();
  n->GroupBy = std::move(group_by);
  n->Boundaries = std::move(boundaries);
  n->Default = std::move(default_id);
  n->Output = std::move(output);
  return n;
}

Ptr<BucketAutoStage> NewBucketAutoStage(ExprPtr group_by, int64_t buckets,
                                        std::optional<std::vector<Ptr<GroupItem>>> output,
                                        std::string granularity) {
  auto n = Make<BucketAutoStage>();
  n->GroupBy = std::move(group_by);
  n->Buckets = buckets;
  n->Output = std::move(output);
  n->Granularity = std::move(granularity);
  return n;
}

// Each option is present or absent on its own. An engaged but default-built record, such as
// CollStatsStorageStats{}, still counts as asked for.
Ptr<CollStatsStage> NewCollStatsStage(std::optional<CollStatsLatencyStats> latency_stats,
                                      std::optional<CollStatsStorageStats> storage_stats,
                                      std::optional<CollStatsCount> count) {
  auto n = Make<CollStatsStage>();
  n->LatencyStats = latency_stats;
  n->StorageStats = storage_stats;
  n->Count = count;
  return n;
}

Ptr<CountStage> NewCountStage(std::string field_name) {
  auto n = Make<CountStage>();
  n->FieldName = std::move(field_name);
  return n;
}

// Six flags of the same type follow one another, so a call that mixes up their order compiles and
// quietly sets the wrong ones. Keep the declaration and this definition in the same order.
Ptr<CurrentOpStage> NewCurrentOpStage(bool all_users, bool idle_connections, bool idle_cursors,
                                      bool idle_sessions, bool local_ops, bool debug) {
  auto n = Make<CurrentOpStage>();
  n->AllUsers = all_users;
  n->IdleConnections = idle_connections;
  n->IdleCursors = idle_cursors;
  n->IdleSessions = idle_sessions;
  n->LocalOps = local_ops;
  n->Debug = debug;
  return n;
}

Ptr<FacetStage> NewFacetStage(std::vector<Ptr<FacetItem>> items) {
  auto n = Make<FacetStage>();
  n->Items = std::move(items);
  return n;
}

Ptr<GroupStage> NewGroupStage(ExprPtr by, std::vector<Ptr<GroupItem>> items) {
  auto n = Make<GroupStage>();
  n->By = std::move(by);
  n->Items = std::move(items);
  return n;
}

// There are no fields to set, yet each call makes a separate node.
Ptr<IndexStatsStage> NewIndexStatsStage() { return Make<IndexStatsStage>(); }

namespace {
// The count is stored as given, zero and negative values included, so a caller that needs a range
// must check it first. CountStage does not belong here: it holds a field name and no number.
template <typename T>
Ptr<T> CountedStage(int64_t count) {
  auto n = Make<T>();
  n->Count = count;
  return n;
}
}  // namespace

Ptr<LimitStage> NewLimitStage(int64_t count) { return CountedStage<LimitStage>(count); }
Ptr<SampleStage> NewSampleStage(int64_t count) { return CountedStage<SampleStage>(count); }
Ptr<SkipStage> NewSkipStage(int64_t count) { return CountedStage<SkipStage>(count); }

// A null local_field is allowed and stands for a lookup without one. The local side is a FieldRef
// node while the foreign side is plain text, so only the local side is a child that tree walks and
// copies have to follow.
Ptr<LookupStage> NewLookupStage(std::string from, Ptr<FieldRef> local_field,
                                std::string foreign_field, std::string as,
                                std::vector<Ptr<LookupLetItem>> let, PipelinePtr pipeline) {
  auto n = Make<LookupStage>();
  n->From = std::move(from);
  n->LocalField = std::move(local_field);
  n->ForeignField = std::move(foreign_field);
  n->As = std::move(as);
  n->Let = std::move(let);
  n->Pipeline = std::move(pipeline);
  return n;
}

// The collection passed here ends up in From, and only the database is added on top, so a new
// lookup field needs setting in NewLookupStage alone.
Ptr<LookupStage> NewLookupStageWithDB(std::string db, std::string coll, Ptr<FieldRef> local_field,
                                      std::string foreign_field, std::string as,
                                      std::vector<Ptr<LookupLetItem>> let, PipelinePtr pipeline) {
  // NewLookupStage hands back a pointer to const, and the cast lifts that for one more write. It
  // is well defined because Make created the object as non-const, and no other owner has seen the
  // node yet.
  auto n = std::const_pointer_cast<LookupStage>(
      NewLookupStage(std::move(coll), std::move(local_field), std::move(foreign_field),
                     std::move(as), std::move(let), std::move(pipeline)));
  n->FromDB = std::move(db);
  return n;
}

namespace {
// For stages whose only field set here is Expr. The wrapper chooses the node type, and the
// expression may be null as far as this code is concerned.
template <typename T>
Ptr<T> ExprStage(ExprPtr expr) {
  auto n = Make<T>();
  n->Expr = std::move(expr);
  return n;
}
// Keys keep their order, which matters because earlier keys take precedence in a sort.
template <typename T>
Ptr<T> SortItemsStage(std::vector<SortItem> items) {
  auto n = Make<T>();
  n->Items = std::move(items);
  return n;
}
}  // namespace

Ptr<MatchStage> NewMatchStage(ExprPtr expr) { return ExprStage<MatchStage>(std::move(expr)); }
Ptr<RedactStage> NewRedactStage(ExprPtr expr) { return ExprStage<RedactStage>(std::move(expr)); }
Ptr<SortByCountStage> NewSortByCountStage(ExprPtr expr) {
  return ExprStage<SortByCountStage>(std::move(expr));
}

// OutStage has four constructors, one for each kind of destination. Each fills only its own fields
// and leaves the others at their defaults, so a reader finds the destination by looking at which
// one is set.
Ptr<OutStage> NewOutStage(std::string collection_name) {
  auto n = Make<OutStage>();
  n->CollectionName = std::move(collection_name);
  return n;
}

// Four strings fill the record by position, so their order must match that of OutToNimbarFields;
// the compiler cannot tell a cluster name from a database name.
Ptr<OutStage> NewOutToNimbarStage(std::string project_id, std::string cluster_name,
                                  std::string database_name, std::string collection_name) {
  auto n = Make<OutStage>();
  n->Nimbar = OutToNimbarFields{std::move(project_id), std::move(cluster_name),
                                std::move(database_name), std::move(collection_name)};
  return n;
}

// Bucket and filename are expressions stored inside the S3 record, one level below the stage
// itself. Code that walks children must look into the record to reach them, as the InRecord slots
// do in copying and measuring.
Ptr<OutStage> NewOutToS3Stage(ExprPtr bucket, ExprPtr filename, std::string region,
                              std::string format, int64_t max_file_size_bytes) {
  auto n = Make<OutStage>();
  n->S3 = OutToS3Fields{std::move(bucket), std::move(filename), std::move(region),
                        std::move(format), max_file_size_bytes};
  return n;
}

// The URL is kept whole and not split into a bucket and a file name, so S3 stays unset.
Ptr<OutStage> NewOutToS3URLStage(std::string url) {
  auto n = Make<OutStage>();
  n->S3URL = std::move(url);
  return n;
}

// The list holds the base type ProjectItem, so assigned, included and excluded fields can be mixed
// in one stage, in the order written.
Ptr<ProjectStage> NewProjectStage(std::vector<Ptr<ProjectItem>> items) {
  auto n = Make<ProjectStage>();
  n->Items = std::move(items);
  return n;
}

Ptr<ReplaceRootStage> NewReplaceRootStage(ExprPtr new_root) {
  auto n = Make<ReplaceRootStage>();
  n->NewRoot = std::move(new_root);
  return n;
}

// The three sort-like stages below take identical arguments and differ only in node type.
Ptr<SortStage> NewSortStage(std::vector<SortItem> items) {
  return SortItemsStage<SortStage>(std::move(items));
}
Ptr<SortByExprStage> NewSortByExprStage(std::vector<SortItem> items) {
  return SortItemsStage<SortByExprStage>(std::move(items));
}
Ptr<SortedMergeStage> NewSortedMergeStage(std::vector<SortItem> items) {
  return SortItemsStage<SortedMergeStage>(std::move(items));
}

// The path is a Ref, which is wider than FieldLikeRef: a VariableRef is accepted too. It is stored
// as Path although the parameter is called field.
Ptr<UnwindStage> NewUnwindStage(Ptr<Ref> field, std::string array_index_field,
                                bool preserve_null_and_empty_arrays) {
  auto n = Make<UnwindStage>();
  n->Path = std::move(field);
  n->IncludeArrayIndex = std::move(array_index_field);
  n->PreserveNullAndEmptyArrays = preserve_null_and_empty_arrays;
  return n;
}

Ptr<UnionWithStage> NewUnionWithStage(std::string coll, PipelinePtr pipeline) {
  auto n = Make<UnionWithStage>();
  n->Coll = std::move(coll);
  n->Pipeline = std::move(pipeline);
  return n;
}

}  // namespace dravo::dravoast::ast
