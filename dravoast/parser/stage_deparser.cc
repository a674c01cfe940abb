// The stage and pipeline deparser: each stage node into its one canonical stage
// document, a pipeline into the array of them, written element by element into
// one buffer. Every document written here reads back through the stage parser
// to an equivalent stage.

#include <array>
#include <string>
#include <vector>

#include "dravoast/parser/parser_internal.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using ast::Stage;

// The error for a node that no writer here accepts. Callers also pass null, for a missing pipeline
// or stage.
Status UnsupportedNode(const ast::Node* n) {
  return NewError("unsupported node " + ast::TypeName(n));
}

// A null item is a fault of whoever built the stage.
template <typename T>
const T& Item(const Ptr<T>& item, const Stage* stage) {
  // This throws instead of returning a status, so it leaves even the Err entry points as an
  // exception. The message names the stage, since a null item has no type to report.
  if (item == nullptr) throw InternalFault("null item in " + ast::TypeName(stage));
  return *item;
}

// The errors of nested writers end the stage unchanged.
Status Expr(ElementWriter& w, std::string_view key, const ExprPtr& e, bool literal = false) {
  return WriteExprElement(w, key, e.get(), literal);
}

Status Pipeline(ElementWriter& w, std::string_view key, const PipelinePtr& p) {
  // A null pipeline is a returned error, unlike a null item. Callers for which a pipeline is
  // optional test for null before they come here.
  if (p == nullptr) return UnsupportedNode(nullptr);
  return WritePipelineElement(w, key, *p);
}

// The one-element stage document {name: ...} around what `body` writes under
// the stage name; and the documents a stage opens inside it.
class StageDoc {
 public:
  // Nothing is written yet. The key is kept as a view, so its text must live until Open has run.
  StageDoc(ElementWriter& w, std::string_view key) : w_(w), key_(key) {}
  // Opens the outer stage document under the caller's key. It has to come before any Open with a
  // name, which would otherwise write its element beside the stage instead of inside it.
  Status Open() {
    DRAVO_ASSIGN_OR_RETURN(int32_t start, w_.StartDocument(key_));
    starts_.push_back(start);
    return Status::OK();
  }
  // The new document becomes the innermost one, and whatever is written to the writer next lands
  // in it until Close.
  Status Open(std::string_view key) {
    DRAVO_ASSIGN_OR_RETURN(int32_t start, w_.StartDocument(key));
    starts_.push_back(start);
    return Status::OK();
  }
  void Close() {
    // Documents end innermost first: an outer BSON document's length covers the inner ones, so it
    // is not known until they are complete.
    w_.End(starts_.back());
    starts_.pop_back();
  }
  // No destructor does this, so each writer must call it before it returns OK. On an early error
  // return the documents stay open, which does no harm because WrittenValue then gives up the
  // whole buffer.
  void CloseAll() {
    while (!starts_.empty()) Close();
  }

 private:
  ElementWriter& w_;
  std::string_view key_;
  // Start positions of the open documents, outermost first, as the writer's End wants them back.
  std::vector<int32_t> starts_;
};

using Writer = Status (*)(ElementWriter& w, std::string_view key, const Stage* s);

// {name: value} with a value written by `write(w, name)`.
template <typename F>
Status OneElement(ElementWriter& w, std::string_view key, F&& write) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  // The callback takes no arguments: it captures the writer and gives the stage name as its own
  // key. It must write exactly one element, or the stage document would not have the one name it
  // needs.
  DRAVO_RETURN_IF_ERROR(write());
  doc.CloseAll();
  return Status::OK();
}

Status WriteLimit(ElementWriter& w, std::string_view key, const Stage* s) {
  // The count is written as a 64-bit integer whatever its size, so a limit of 5 comes out as a
  // long, not as a 32-bit 5.
  return OneElement(w, key, [&] { return w.Int64("$limit", s->As<ast::LimitStage>()->Count); });
}

Status WriteSkip(ElementWriter& w, std::string_view key, const Stage* s) {
  return OneElement(w, key, [&] { return w.Int64("$skip", s->As<ast::SkipStage>()->Count); });
}

Status WriteSample(ElementWriter& w, std::string_view key, const Stage* s) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$sample"));
  // $sample takes a document, so the count goes one level deeper than in $limit and $skip:
  // {"$sample": {"size": 5}}.
  DRAVO_RETURN_IF_ERROR(w.Int64("size", s->As<ast::SampleStage>()->Count));
  doc.CloseAll();
  return Status::OK();
}

Status WriteCount(ElementWriter& w, std::string_view key, const Stage* s) {
  return OneElement(w, key,
                    [&] { return w.String("$count", s->As<ast::CountStage>()->FieldName); });
}

Status WriteMatch(ElementWriter& w, std::string_view key, const Stage* s) {
  return OneElement(w, key, [&] {
    // The whole-filter writer is needed here, not the one for a single filter node: it turns the
    // constant true into the empty document, giving {"$match": {}}.
    return WriteFilterElement(w, "$match", s->As<ast::MatchStage>()->Expr.get());
  });
}

Status WriteRedact(ElementWriter& w, std::string_view key, const Stage* s) {
  return OneElement(w, key, [&] { return Expr(w, "$redact", s->As<ast::RedactStage>()->Expr); });
}

Status WriteSortByCount(ElementWriter& w, std::string_view key, const Stage* s) {
  return OneElement(w, key,
                    [&] { return Expr(w, "$sortByCount", s->As<ast::SortByCountStage>()->Expr); });
}

Status WriteReplaceRoot(ElementWriter& w, std::string_view key, const Stage* s) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$replaceRoot"));
  // newRoot is written without literals, so a constant in it comes out bare.
  DRAVO_RETURN_IF_ERROR(Expr(w, "newRoot", s->As<ast::ReplaceRootStage>()->NewRoot));
  doc.CloseAll();
  return Status::OK();
}

Status WriteIndexStats(ElementWriter& w, std::string_view key, const Stage*) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  // The stage has no arguments, but its value must still be a document, so an empty one is opened
  // and closed: {"$indexStats": {}}.
  DRAVO_RETURN_IF_ERROR(doc.Open("$indexStats"));
  doc.CloseAll();
  return Status::OK();
}

Status WriteAddFields(ElementWriter& w, std::string_view key, const Stage* s) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$addFields"));
  // Fields are written in the order of the items, and a repeated name is not merged.
  for (const auto& item : s->As<ast::AddFieldsStage>()->Items) {
    const ast::AddFieldsItem& i = Item(item, s);
    DRAVO_RETURN_IF_ERROR(Expr(w, i.Name, i.Expr));
  }
  doc.CloseAll();
  return Status::OK();
}

// An accumulator whose operand is the constant null: an engine may read a bare
// null there as no operand and accumulate whole documents; inside $literal it is
// the value null everywhere.
const ast::Function* AccumulatorOfNull(const ExprPtr& e) {
  // Each step tolerates a null, so a missing expression, another node kind or a function without
  // an argument all give null, and the caller then writes the item in the ordinary way.
  const auto* f = e == nullptr ? nullptr : e->As<ast::Function>();
  const auto* c = f == nullptr || f->Arg == nullptr ? nullptr : f->Arg->As<ast::Constant>();
  // Returns the function rather than a flag because the caller needs its name and argument to
  // write the operand itself.
  return c != nullptr && c->Value.Type == bsontype::Type::Null ? f : nullptr;
}

// The accumulators of $group, $bucket and $bucketAuto.
Status GroupItems(ElementWriter& w, const std::vector<Ptr<ast::GroupItem>>& items, const Stage* s) {
  for (const auto& item : items) {
    const ast::GroupItem& i = Item(item, s);
    if (const ast::Function* f = AccumulatorOfNull(i.Expr)) {
      // Writes by hand the document the expression writer would have made, in order to ask for a
      // literal operand: {"n": {"$push": null}} becomes {"n": {"$push": {"$literal": null}}}.
      DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(i.Name));
      DRAVO_RETURN_IF_ERROR(Expr(w, f->Name, f->Arg, true));
      w.End(doc);
      continue;
    }
    // Other accumulators go without literals, so {"$sum": 1} keeps its bare 1.
    DRAVO_RETURN_IF_ERROR(Expr(w, i.Name, i.Expr));
  }
  return Status::OK();
}

Status WriteGroup(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* g = s->As<ast::GroupStage>();
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$group"));
  // Constants in the group key are wrapped, so grouping by the constant 1 gives {"_id":
  // {"$literal": 1}}. The items that follow are not wrapped, apart from a null operand.
  DRAVO_RETURN_IF_ERROR(Expr(w, "_id", g->By, true));
  DRAVO_RETURN_IF_ERROR(GroupItems(w, g->Items, s));
  doc.CloseAll();
  return Status::OK();
}

Status WriteProject(ElementWriter& w, std::string_view key, const Stage* s) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$project"));
  for (const auto& item : s->As<ast::ProjectStage>()->Items) {
    // Null is tested in each branch, so a null item falls through to the error at the end instead
    // of throwing as in the other stages.
    if (const auto* a = item != nullptr ? item->As<ast::AssignProjectItem>() : nullptr) {
      // The literal is essential: a field set to the constant 1 must be written {"x": {"$literal":
      // 1}}, because {"x": 1} means that x is included.
      DRAVO_RETURN_IF_ERROR(Expr(w, a->Name, a->Expr, true));
    } else if (const auto* in = item != nullptr ? item->As<ast::IncludeProjectItem>() : nullptr) {
      DRAVO_RETURN_IF_ERROR(w.Int32(ast::GetDottedFieldName(in->Ref), 1));
    } else if (const auto* ex = item != nullptr ? item->As<ast::ExcludeProjectItem>() : nullptr) {
      // Exclusion differs from inclusion by the number alone, 0 against 1.
      DRAVO_RETURN_IF_ERROR(w.Int32(ast::GetDottedFieldName(ex->Ref), 0));
    } else {
      return NewError("unsupported project item " + ast::TypeName(item.get()));
    }
  }
  doc.CloseAll();
  return Status::OK();
}

Status WriteSort(ElementWriter& w, std::string_view key, const Stage* s) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$sort"));
  for (const ast::SortItem& item : s->As<ast::SortStage>()->Items) {
    // A sort key must be a plain path. Any other expression, or none, ends the stage with the
    // error of deparseMatchFieldName, before its element is begun.
    DRAVO_ASSIGN_OR_RETURN(std::string path, deparseMatchFieldName(item.Expr.get()));
    // The order of the elements is the sort priority, so it follows the items exactly. Direction
    // is 1 for ascending and -1 for descending.
    DRAVO_RETURN_IF_ERROR(w.Int32(path, item.Descending ? -1 : 1));
  }
  doc.CloseAll();
  return Status::OK();
}

// Keys are the Extended JSON text of the expressions, read back as such.
Status SortByExpr(ElementWriter& w, std::string_view key, std::string_view name,
                  const std::vector<ast::SortItem>& items) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open(name));
  for (const ast::SortItem& item : items) {
    // The expression is written to a value of its own first, because a BSON key can hold nothing
    // but text.
    DRAVO_ASSIGN_OR_RETURN(RawValue expr, DeparseExprErr(item.Expr));
    // A string keeps its quotes in this text: the field a sorted downwards gives the key "$a",
    // quotes included, with the value -1.
    DRAVO_RETURN_IF_ERROR(w.Int32(ValueText(expr.Core()), item.Descending ? -1 : 1));
  }
  doc.CloseAll();
  return Status::OK();
}

Status WriteSortByExpr(ElementWriter& w, std::string_view key, const Stage* s) {
  // The two stages share one layout and differ in their name.
  return SortByExpr(w, key, "$sortByExpr", s->As<ast::SortByExprStage>()->Items);
}

Status WriteSortedMerge(ElementWriter& w, std::string_view key, const Stage* s) {
  return SortByExpr(w, key, "$sortedMerge", s->As<ast::SortedMergeStage>()->Items);
}

Status WriteFacet(ElementWriter& w, std::string_view key, const Stage* s) {
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$facet"));
  for (const auto& item : s->As<ast::FacetStage>()->Items) {
    const ast::FacetItem& i = Item(item, s);
    // The facet's name is the key and its pipeline the value. An empty pipeline is written as [],
    // while a null one is an error.
    DRAVO_RETURN_IF_ERROR(Pipeline(w, i.Name, i.Pipeline));
  }
  doc.CloseAll();
  return Status::OK();
}

Status WriteUnionWith(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* u = s->As<ast::UnionWithStage>();
  // Without a pipeline the short form is enough: {"$unionWith": "c"}. An empty but present
  // pipeline still takes the long form below.
  if (u->Pipeline == nullptr)
    return OneElement(w, key, [&] { return w.String("$unionWith", u->Coll); });
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$unionWith"));
  DRAVO_RETURN_IF_ERROR(w.String("coll", u->Coll));
  DRAVO_RETURN_IF_ERROR(Pipeline(w, "pipeline", u->Pipeline));
  doc.CloseAll();
  return Status::OK();
}

Status LetItems(ElementWriter& w, std::string_view key,
                const std::vector<Ptr<ast::LookupLetItem>>& items) {
  // The document is opened even for no items, so DeparseLookupLetItemsErr gives {} for an empty
  // list; the $lookup writer leaves the key out before it gets here.
  DRAVO_ASSIGN_OR_RETURN(int32_t doc, w.StartDocument(key));
  for (const auto& item : items) {
    if (item == nullptr) throw InternalFault("null item in the let of a $lookup");
    DRAVO_RETURN_IF_ERROR(WriteExprElement(w, item->Name, item->Expr.get(), false));
  }
  w.End(doc);
  return Status::OK();
}

Status WriteLookup(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* l = s->As<ast::LookupStage>();
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$lookup"));
  // A database name changes the type of "from": {"db": "d", "coll": "c"} with one, the plain
  // string "c" without.
  if (!l->FromDB.empty()) {
    DRAVO_RETURN_IF_ERROR(doc.Open("from"));
    DRAVO_RETURN_IF_ERROR(w.String("db", l->FromDB));
    DRAVO_RETURN_IF_ERROR(w.String("coll", l->From));
    // Closes "from" alone, so that the elements after it land in $lookup again.
    doc.Close();
  } else {
    DRAVO_RETURN_IF_ERROR(w.String("from", l->From));
  }
  // The fields of an equality join and the pipeline are tested one by one, so a stage that has
  // both is written with both.
  if (l->LocalField != nullptr) {
    DRAVO_RETURN_IF_ERROR(w.String("localField", ast::GetDottedFieldName(l->LocalField)));
  }
  if (!l->ForeignField.empty()) DRAVO_RETURN_IF_ERROR(w.String("foreignField", l->ForeignField));
  // An empty let binds nothing, like none.
  if (!l->Let.empty()) DRAVO_RETURN_IF_ERROR(LetItems(w, "let", l->Let));
  if (l->Pipeline != nullptr) DRAVO_RETURN_IF_ERROR(Pipeline(w, "pipeline", l->Pipeline));
  // The output field is written even when its name is empty, unlike the optional parts above.
  DRAVO_RETURN_IF_ERROR(w.String("as", l->As));
  doc.CloseAll();
  return Status::OK();
}

Status WriteUnwind(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* u = s->As<ast::UnwindStage>();
  // With both options at their defaults the path is the whole argument: {"$unwind": "$a"}. Either
  // option forces the document form.
  if (u->IncludeArrayIndex.empty() && !u->PreserveNullAndEmptyArrays) {
    return OneElement(w, key, [&] { return Expr(w, "$unwind", u->Path); });
  }
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$unwind"));
  DRAVO_RETURN_IF_ERROR(Expr(w, "path", u->Path));
  if (!u->IncludeArrayIndex.empty()) {
    DRAVO_RETURN_IF_ERROR(w.String("includeArrayIndex", u->IncludeArrayIndex));
  }
  // False is the default and is left out, also when the index option alone brought the stage here.
  if (u->PreserveNullAndEmptyArrays) {
    DRAVO_RETURN_IF_ERROR(w.Boolean("preserveNullAndEmptyArrays", true));
  }
  doc.CloseAll();
  return Status::OK();
}

Status WriteOut(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* o = s->As<ast::OutStage>();
  // The target is chosen by a fixed precedence: nimbar, then the s3 document, then the s3 URL, and
  // last the plain collection name. A stage that holds several is written with the first of these,
  // and the others are dropped.
  if (!o->Nimbar.has_value() && !o->S3.has_value()) {
    if (o->S3URL.empty())
      return OneElement(w, key, [&] { return w.String("$out", o->CollectionName); });
  }
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$out"));
  if (o->Nimbar.has_value()) {
    const ast::OutToNimbarFields& n = *o->Nimbar;
    DRAVO_RETURN_IF_ERROR(doc.Open("nimbar"));
    // The project is optional, whereas the three names after it are written even when empty.
    if (!n.ProjectID.empty()) DRAVO_RETURN_IF_ERROR(w.String("projectId", n.ProjectID));
    DRAVO_RETURN_IF_ERROR(w.String("clusterName", n.ClusterName));
    DRAVO_RETURN_IF_ERROR(w.String("db", n.DatabaseName));
    DRAVO_RETURN_IF_ERROR(w.String("coll", n.CollectionName));
  } else if (o->S3.has_value()) {
    const ast::OutToS3Fields& f = *o->S3;
    DRAVO_RETURN_IF_ERROR(doc.Open("s3"));
    // Bucket and filename are expressions, unlike the region and format, which are plain strings.
    DRAVO_RETURN_IF_ERROR(Expr(w, "bucket", f.Bucket));
    DRAVO_RETURN_IF_ERROR(Expr(w, "filename", f.Filename));
    if (!f.Region.empty()) DRAVO_RETURN_IF_ERROR(w.String("region", f.Region));
    // "format" is opened if either of its parts is present, so it is never written empty. A size
    // of 0 stands for no limit given and is left out: a format "json" with size 0 gives {"name":
    // "json"}.
    if (!f.Format.empty() || f.MaxFileSizeBytes != 0) {
      DRAVO_RETURN_IF_ERROR(doc.Open("format"));
      if (!f.Format.empty()) DRAVO_RETURN_IF_ERROR(w.String("name", f.Format));
      if (f.MaxFileSizeBytes != 0)
        DRAVO_RETURN_IF_ERROR(w.Int64("maxFileSize", f.MaxFileSizeBytes));
    }
  } else {
    // Reached when neither structured target is set and the URL is not empty, since the short form
    // above has taken the empty case.
    DRAVO_RETURN_IF_ERROR(w.String("s3", o->S3URL));
  }
  doc.CloseAll();
  return Status::OK();
}

// "output" only when the stage has one; an empty one is written as {}.
Status Output(ElementWriter& w, StageDoc& doc,
              const std::optional<std::vector<Ptr<ast::GroupItem>>>& out, const Stage* s) {
  // An absent output and an empty one are kept apart, so that the written stage reads back with
  // the same distinction.
  if (!out.has_value()) return Status::OK();
  DRAVO_RETURN_IF_ERROR(doc.Open("output"));
  DRAVO_RETURN_IF_ERROR(GroupItems(w, *out, s));
  doc.Close();
  return Status::OK();
}

Status WriteBucket(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* b = s->As<ast::BucketStage>();
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$bucket"));
  DRAVO_RETURN_IF_ERROR(Expr(w, "groupBy", b->GroupBy));
  // The array is opened on the writer itself, so StageDoc does not know of it. It must be ended by
  // hand before another element of $bucket is written, or that element would land inside the
  // array.
  DRAVO_ASSIGN_OR_RETURN(int32_t arr, w.StartArray("boundaries"));
  for (size_t i = 0; i < b->Boundaries.size(); ++i) {
    // Boundaries are stored values, not expressions, so they are written as they are, under the
    // keys "0", "1" and so on, with no literal around them.
    DRAVO_RETURN_IF_ERROR(w.Value(IndexKey(i), b->Boundaries[i].Core()));
  }
  w.End(arr);
  // The default is held as an optional value, so a default of null is still written, while an
  // unset one is left out.
  if (b->Default.has_value()) DRAVO_RETURN_IF_ERROR(w.Value("default", b->Default->Core()));
  DRAVO_RETURN_IF_ERROR(Output(w, doc, b->Output, s));
  doc.CloseAll();
  return Status::OK();
}

Status WriteBucketAuto(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* b = s->As<ast::BucketAutoStage>();
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$bucketAuto"));
  DRAVO_RETURN_IF_ERROR(Expr(w, "groupBy", b->GroupBy));
  // The number of buckets is written as a 64-bit integer, like the counts of $limit and $skip.
  DRAVO_RETURN_IF_ERROR(w.Int64("buckets", b->Buckets));
  DRAVO_RETURN_IF_ERROR(Output(w, doc, b->Output, s));
  if (!b->Granularity.empty()) DRAVO_RETURN_IF_ERROR(w.String("granularity", b->Granularity));
  doc.CloseAll();
  return Status::OK();
}

Status WriteCollStats(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* c = s->As<ast::CollStatsStage>();
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$collStats"));
  // Three independent parts, each written if it is set. With none set the result is {"$collStats":
  // {}}.
  if (c->LatencyStats.has_value()) {
    DRAVO_RETURN_IF_ERROR(doc.Open("latencyStats"));
    DRAVO_RETURN_IF_ERROR(w.Boolean("histograms", c->LatencyStats->Histograms));
    doc.Close();
  }
  // This part and the count below carry nothing but their presence, so each is written as an empty
  // document.
  if (c->StorageStats.has_value()) {
    DRAVO_RETURN_IF_ERROR(doc.Open("storageStats"));
    doc.Close();
  }
  if (c->Count.has_value()) {
    DRAVO_RETURN_IF_ERROR(doc.Open("count"));
    doc.Close();
  }
  doc.CloseAll();
  return Status::OK();
}

Status WriteCurrentOp(ElementWriter& w, std::string_view key, const Stage* s) {
  const auto* c = s->As<ast::CurrentOpStage>();
  // The order here is the order of the written keys, so the same flags always give the same bytes.
  const std::pair<const char*, bool> flags[] = {
      {"allUsers", c->AllUsers},       {"idleConnections", c->IdleConnections},
      {"idleCursors", c->IdleCursors}, {"idleSessions", c->IdleSessions},
      {"localOps", c->LocalOps},       {"debug", c->Debug},
  };
  StageDoc doc(w, key);
  DRAVO_RETURN_IF_ERROR(doc.Open());
  DRAVO_RETURN_IF_ERROR(doc.Open("$currentOp"));
  for (const auto& [name, set] : flags) {
    // Flags that are false are left out, so a stage with none set gives {"$currentOp": {}}.
    if (set) DRAVO_RETURN_IF_ERROR(w.Boolean(name, true));
  }
  doc.CloseAll();
  return Status::OK();
}

Status WriteUnknown(ElementWriter& w, std::string_view key, const Stage* s) {
  // The kept value is already the whole stage document, name included, so no document is opened
  // around it.
  return w.Value(key, s->As<ast::Unknown>()->Value.Core());
}

// The writer of each stage kind; null for kinds that are no stage. A table, not
// a switch, so that the writers stay out of one another's frames.
constexpr std::array<Writer, ast::kNodeKindCount> MakeWriters() {
  // All entries start as null, so a kind without a line below is refused as unsupported. A new
  // stage kind needs its writer and its line here.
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

Status WriteStageElement(ElementWriter& w, std::string_view key, const Stage* stage) {
  // A stage enters two levels and the pipeline around it one, so each pipeline nested in a stage
  // costs three. The object must stay alive until the writer returns, for the stages inside to be
  // counted on top of it.
  const NodeLevels<2> levels;
  if (!levels.ok()) return TreeTooDeep();
  // Null must be refused before the kind is read for the table lookup.
  if (stage == nullptr) return UnsupportedNode(nullptr);
  Writer write = kWriters[static_cast<size_t>(stage->kind())];
  if (write == nullptr) return UnsupportedNode(stage);
  return write(w, key, stage);
}

}  // namespace

namespace parser_internal {

Status WritePipelineElement(ElementWriter& w, std::string_view key, const ast::Pipeline& p) {
  const TreeLevel level;
  if (!level.ok()) return TreeTooDeep();
  // An empty pipeline writes [] and is no error.
  DRAVO_ASSIGN_OR_RETURN(int32_t arr, w.StartArray(key));
  for (size_t i = 0; i < p.Stages.size(); ++i) {
    // The first failing stage ends the pipeline. The temporary index key lives until this call
    // returns, which is long enough for the view the stage writer holds.
    DRAVO_RETURN_IF_ERROR(WriteStageElement(w, IndexKey(i), p.Stages[i].get()));
  }
  w.End(arr);
  return Status::OK();
}

}  // namespace parser_internal

Result<RawValue> DeparsePipelineErr(const ast::Pipeline& pipeline) {
  // The key must be empty: WrittenValue removes exactly two bytes, the type and the end of the
  // key, to leave the bare value.
  return WrittenValue([&](ElementWriter& w) { return WritePipelineElement(w, "", pipeline); });
}

RawValue DeparsePipeline(const ast::Pipeline& pipeline) {
  Result<RawValue> v = DeparsePipelineErr(pipeline);
  // Here the depth limit and a refused key become faults as well, so callers with unchecked input
  // need the Err form.
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

Result<RawValue> DeparseStageErr(const ast::Stage* stage) {
  // A verbatim stage is its own value, bytes shared.
  if (const auto* u = stage != nullptr ? stage->As<ast::Unknown>() : nullptr) return u->Value;
  // A null stage also comes this way and ends as the unsupported-node error.
  return WrittenValue([&](ElementWriter& w) { return WriteStageElement(w, "", stage); });
}

RawValue DeparseStage(const StagePtr& stage) {
  Result<RawValue> v = DeparseStageErr(stage);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

RawValue DeparseNode(const ast::Node* node) {
  if (node != nullptr) {
    // The error set here stands for a node that is none of the three kinds below; a match replaces
    // it with that writer's result.
    Result<RawValue> v = NewError("unreachable");
    if (const auto* p = node->As<ast::Pipeline>()) {
      v = DeparsePipelineErr(*p);
    } else if (const auto* s = node->As<ast::Stage>()) {
      v = DeparseStageErr(s);
    } else if (const auto* e = node->As<ast::Expr>()) {
      v = DeparseExprErr(e);
    }
    // One throw serves both cases, a node of another kind and a writer that failed.
    if (!v.ok()) throw InternalFault(v.status().ToString());
    return std::move(v).value();
  }
  throw InternalFault("unreachable");
}

Result<RawValue> DeparseLookupLetItemsErr(const std::vector<Ptr<ast::LookupLetItem>>& items) {
  // A null item throws from here too, although this is the form that returns errors.
  return WrittenValue([&](ElementWriter& w) { return LetItems(w, "", items); });
}

RawValue DeparseLookupLetItems(const std::vector<Ptr<ast::LookupLetItem>>& items) {
  Result<RawValue> v = DeparseLookupLetItemsErr(items);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

}  // namespace dravo::dravoast::parser
