// The pipeline and stage parser: entry points, the dispatch on the stage name
// and the stages whose specification is one value or a few options. A stage
// with any other name is kept verbatim, so pipelines with stages the system
// does not model pass through unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bsonutil/values.h"
#include "dravoast/parser/parser_internal.h"
#include "dravoast/parser/stage_forms.h"
#include "fmt/format.h"

namespace dravo::dravoast::parser {

namespace {

using namespace parser_internal;
using bsontype::Type;

// What the dispatch asks of a stage's specification before its parser runs.
enum class Form { kAny, kDocument, kString, kEmptyDocument, kInteger, kStringOrDocument };

// One row of the dispatch table. ParseStageAt compares name with the first key of the stage
// document, runs CheckForm on form, and calls parse only if that check passes. A parser may
// therefore rely on its row's form, and loosening a form here takes away a check that the parser's
// body leaves out.
struct StageEntry {
  std::string_view name;
  Form form;
  StageParser parse;
};

// Gives a value for a number that is integral, held as a double or not: 2.0 gives 2, while 2.5 and
// the string "1" give nullopt. The form check and the $skip, $limit and $sample parsers share it,
// so they agree on what an integer is.
std::optional<int64_t> Integer(const RawValue& v) {
  auto [n, ok] = bsonutil::AsInt64OK(v.Core());
  return ok ? std::optional<int64_t>(n) : std::nullopt;
}

Result<StagePtr> parseSkipStage(const RawValue& spec) {
  // The optional is dereferenced without a test because the $skip row has Form::kInteger, so
  // CheckForm has already seen this same value convert.
  int64_t n = *Integer(spec);
  if (n < 0) return NewError("argument to $skip cannot be negative");
  return StagePtr(ast::NewSkipStage(n));
}

Result<StagePtr> parseLimitStage(const RawValue& spec) {
  int64_t n = *Integer(spec);
  // A limit starts at 1, so 0 is refused here, although $skip accepts it.
  if (n < 1) return NewError("argument to $limit stage must be positive");
  return StagePtr(ast::NewLimitStage(n));
}

Result<StagePtr> parseCountStage(const RawValue& spec) {
  // StringValue is read with no type test, since Form::kString has already turned away everything
  // but a string.
  return StagePtr(ast::NewCountStage(spec.Core().StringValue()));
}

Result<StagePtr> parseMatchStage(const RawValue& spec) {
  Result<ExprPtr> e = ParseMatchExprAt(spec);
  // Wrap puts the context in front of the inner message, so {"": 1} ends as "failed parsing $match
  // stage: invalid match expression key".
  if (!e.ok()) return Wrap(e.status(), "failed parsing $match stage");
  return StagePtr(ast::NewMatchStage(*e));
}

// Parses an expression and, on failure, puts context in front of the cause: "$a." under $redact
// gives the $redact text followed by ": invalid field ref". Returning a Result lets callers hand
// it straight to DRAVO_ASSIGN_OR_RETURN.
Result<ExprPtr> WrappedExpr(const RawValue& spec, const char* context) {
  Result<ExprPtr> e = ParseExprAt(spec);
  if (!e.ok()) return Wrap(e.status(), context);
  return e;
}

Result<StagePtr> parseRedactStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(
      ExprPtr e, WrappedExpr(spec, "$redact stage must have an expression as its only argument"));
  return StagePtr(ast::NewRedactStage(e));
}

Result<StagePtr> parseSortByCountStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(ExprPtr e, WrappedExpr(spec, "failed parsing $sortByCount stage"));
  return StagePtr(ast::NewSortByCountStage(e));
}

// Only an expression that can yield a document may become the root.
Result<StagePtr> ReplaceRoot(ExprPtr root) {
  // The decision rests on the kind of node, not on data. A field reference passes even though its
  // value is unknown until the pipeline runs, and a plain string such as "x" fails.
  bool ok =
      root->Is<ast::Document>() || root->Is<ast::VariableRef>() || root->Is<ast::FieldLikeRef>();
  // A function is judged by its name alone: {"$mergeObjects": ["$a", "$b"]} passes and {"$size":
  // "$a"} is refused.
  if (const auto* f = root->As<ast::Function>()) ok = f->Name == "$mergeObjects";
  if (!ok) return NewError("'newRoot' expression must evaluate to an object");
  return StagePtr(ast::NewReplaceRootStage(std::move(root)));
}

// Ends in the same ReplaceRoot call as $replaceRoot and so builds the same node; {"$replaceWith":
// "$a"} is written back as {"$replaceRoot": {"newRoot": "$a"}}.
Result<StagePtr> parseReplaceWithStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(
      ExprPtr e,
      WrappedExpr(spec, "$replaceWith stage must have an expression as its only argument"));
  return ReplaceRoot(std::move(e));
}

Result<StagePtr> parseReplaceRootStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  ExprPtr root;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    if (key != "newRoot") {
      return NewError("unrecognized option to $replaceRoot stage: " + key +
                      ", only valid option is 'newRoot'");
    }
    // A repeated newRoot overwrites the one before it, so the last wins, but each has to parse.
    // The error goes out without a $replaceRoot prefix.
    DRAVO_ASSIGN_OR_RETURN(root, ParseExprAt(Inner(spec, e.Value())));
  }
  if (root == nullptr) return NewError("no newRoot specified for the $replaceRoot stage");
  return ReplaceRoot(std::move(root));
}

Result<StagePtr> parseSampleStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  std::optional<int64_t> size;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    if (key != "size") return NewError("unrecognized option to $sample: " + key);
    // Every size is checked as it is read, so a bad one fails the stage even if a good one
    // follows; among good ones the last wins. 0 is accepted.
    size = Integer(Inner(spec, e.Value()));
    if (!size.has_value()) return NewError("size argument to $sample must be a number");
    if (*size < 0) return NewError("size argument to $sample must not be negative");
  }
  if (!size.has_value()) return NewError("$sample stage must specify a size");
  return StagePtr(ast::NewSampleStage(*size));
}

// The specification needs no look here, because Form::kEmptyDocument has already required a
// document with no elements.
Result<StagePtr> parseIndexStatsStage(const RawValue&) {
  return StagePtr(ast::NewIndexStatsStage());
}

// Every node of an $unwind path must be a part of a document path.
bool IsFieldPath(const ExprPtr& path) {
  // The callback has to return a node, so the verdict leaves it through this captured variable.
  bool ok = true;
  ast::VisitFunc check([&](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    // One node of another kind settles the answer, so its children are not walked. "$$v.a" fails
    // this way: a is a field, but the variable v under it is not.
    if (!n->Is<ast::FieldLikeRef>()) {
      ok = false;
      return n;
    }
    // Walk applies the same visitor to the children, which carries the check from the outermost
    // part of the path down to its base.
    return ast::Walk(n, self);
  });
  ast::Visit(path, check);
  return ok;
}

// The $unwind row has Form::kAny, so the type is sorted out here and the last branch can name the
// type it found. The string form sets only path and leaves the two options at their defaults; both
// forms then go through the same path checks at the end.
Result<StagePtr> parseUnwindStage(const RawValue& spec) {
  static constexpr const char* kPathContext = "failed parsing unwind field path";
  ExprPtr path;
  std::string index;
  bool preserve = false;
  if (spec.Type == Type::String) {
    DRAVO_ASSIGN_OR_RETURN(path, WrappedExpr(spec, kPathContext));
  } else if (spec.Type == Type::EmbeddedDocument) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
    for (const bsoncore::Element& e : elems) {
      std::string key = e.Key();
      RawValue v = Inner(spec, e.Value());
      if (key == "path") {
        DRAVO_ASSIGN_OR_RETURN(path, WrappedExpr(v, kPathContext));
      } else if (key == "includeArrayIndex") {
        if (v.Type != Type::String) return NewError("includeArrayIndex must be a string");
        index = v.Core().StringValue();
      } else if (key == "preserveNullAndEmptyArrays") {
        if (v.Type != Type::Boolean)
          return NewError("preserveNullAndEmptyArrays must be a boolean");
        preserve = v.Core().Boolean();
      } else {
        return NewError("unrecognized option to $unwind stage: " + key);
      }
    }
  } else {
    return NewError(fmt::format(
        "expected either a string or an object as specification for $unwind stage, got {}",
        TypeText(spec.Type)));
  }
  // A document without a path option, such as {"includeArrayIndex": "i"}, ends here. The test has
  // to come before IsFieldPath, which visits the path.
  if (path == nullptr) return NewError("no path specified to $unwind stage");
  if (!IsFieldPath(path)) return NewError("unwind field path must be a field reference");
  // The cast relies on IsFieldPath having just established that the outermost node is a
  // FieldLikeRef.
  return StagePtr(ast::NewUnwindStage(ast::PtrAs<ast::Ref>(path), std::move(index), preserve));
}

Result<StagePtr> parseCollStatsStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  // Optionals keep an absent part apart from an empty one: {"count": {}} sets count, while {}
  // leaves all three unset and is still a valid stage.
  std::optional<ast::CollStatsLatencyStats> latency;
  std::optional<ast::CollStatsStorageStats> storage;
  std::optional<ast::CollStatsCount> count;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    bsoncore::Value v = e.Value();
    // Names are tested before types, so {"other": 1} is reported as an unknown option and not as a
    // bad argument. It also lets the last branch below take whatever is left as latencyStats.
    if (key != "count" && key != "latencyStats" && key != "storageStats") {
      return NewError("unrecognized option to $collStats: " + key);
    }
    if (v.Type != Type::EmbeddedDocument) {
      return NewError(fmt::format("{0} argument must be an object, but got {0}: {1} of type {2}",
                                  key, ValueText(v), TypeText(v.Type)));
    }
    if (key == "count") {
      count = ast::CollStatsCount{};
    } else if (key == "storageStats") {
      storage = ast::CollStatsStorageStats{};
    } else {
      ast::CollStatsLatencyStats stats;
      // A failed lookup is no error: Histograms keeps its default, which is written as false.
      // Other fields are passed over, so {"other": 1} reads as latencyStats with histograms false.
      Result<bsoncore::Value> histograms = bsoncore::Document(v.Data).LookupErr("histograms");
      if (histograms.ok()) {
        if (histograms->Type != Type::Boolean) {
          return NewError("histograms option to latencyStats must be bool");
        }
        stats.Histograms = histograms->Boolean();
      }
      latency = stats;
    }
  }
  return StagePtr(ast::NewCollStatsStage(latency, storage, count));
}

Result<StagePtr> parseCurrentOpStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  // flags runs in step with kNames, and both follow the argument order of the call at the end;
  // moving a name means moving its argument too. An option left out stays false and so cannot be
  // told from one given as false.
  bool flags[6] = {};
  static constexpr std::string_view kNames[6] = {"allUsers",     "idleConnections", "idleCursors",
                                                 "idleSessions", "localOps",        "debug"};
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    bsoncore::Value v = e.Value();
    size_t i = 0;
    while (i < 6 && kNames[i] != key) ++i;
    // The search stops at 6 when no name matched, which must be caught before i is used as an
    // index.
    if (i == 6) return NewError("unrecognized option '" + key + "' in $currentOp stage");
    if (v.Type != Type::Boolean) {
      return NewError(fmt::format(
          "the '{}' parameter of the $currentOp stage must be a boolean value but found: {}", key,
          bsonutil::TypeToString(v.Type)));
    }
    flags[i] = v.Boolean();
  }
  return StagePtr(
      ast::NewCurrentOpStage(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]));
}

// Names must be unique, as the first match ends the search. Rows with Form::kAny leave the type
// check to their own parser. $merge has no row, so it is kept as an unknown stage.
constexpr StageEntry kStages[] = {
    {"$addFields", Form::kDocument, parseAddFieldsStage},
    {"$bucket", Form::kDocument, parseBucketStage},
    {"$bucketAuto", Form::kDocument, parseBucketAutoStage},
    {"$collStats", Form::kDocument, parseCollStatsStage},
    {"$count", Form::kString, parseCountStage},
    {"$currentOp", Form::kDocument, parseCurrentOpStage},
    {"$facet", Form::kDocument, parseFacetStage},
    {"$group", Form::kDocument, parseGroupStage},
    {"$indexStats", Form::kEmptyDocument, parseIndexStatsStage},
    {"$limit", Form::kInteger, parseLimitStage},
    {"$lookup", Form::kDocument, parseLookupStage},
    {"$match", Form::kDocument, parseMatchStage},
    {"$out", Form::kStringOrDocument, parseOutStage},
    {"$project", Form::kDocument, parseProjectStage},
    {"$redact", Form::kAny, parseRedactStage},
    {"$replaceRoot", Form::kDocument, parseReplaceRootStage},
    {"$replaceWith", Form::kAny, parseReplaceWithStage},
    {"$sample", Form::kDocument, parseSampleStage},
    {"$skip", Form::kInteger, parseSkipStage},
    {"$sort", Form::kDocument, parseSortStage},
    {"$sortByCount", Form::kAny, parseSortByCountStage},
    {"$sortByExpr", Form::kDocument, parseSortByExprStage},
    {"$sortedMerge", Form::kDocument, parseSortedMergeStage},
    {"$unionWith", Form::kAny, parseUnionWithStage},
    {"$unset", Form::kAny, parseUnsetStage},
    {"$unwind", Form::kAny, parseUnwindStage},
};
// Adding or dropping a row fails to compile until this count is changed.
// EveryStageReadsWritesAndReadsBack counts the names as well and needs a sample for each new one.
static_assert(std::size(kStages) == 26, "the stages the system models");

// The form check of the dispatch; an error names what the stage takes.
Status CheckForm(const StageEntry& s, const RawValue& spec) {
  bool is_doc = spec.Type == Type::EmbeddedDocument;
  switch (s.form) {
    case Form::kAny:
      return Status::OK();
    case Form::kDocument:
      if (is_doc) return Status::OK();
      return NewError(fmt::format("{} stage must have a document as its only argument", s.name));
    case Form::kString:
      if (spec.Type == Type::String) return Status::OK();
      return NewError(fmt::format("{} stage must have a string as its only argument", s.name));
    case Form::kStringOrDocument:
      if (is_doc || spec.Type == Type::String) return Status::OK();
      return NewError(
          fmt::format("{} stage must have a string or a document as its only argument", s.name));
    case Form::kEmptyDocument:
      // A failing IndexErr(0) is the sign of an empty document: there is no first element. The
      // type test stands first because Data is then read as a document.
      if (is_doc && !bsoncore::Document(spec.Data).IndexErr(0).ok()) return Status::OK();
      return NewError("the $indexStats stage specification must be an empty object");
    case Form::kInteger:
      // This is the conversion that the $skip and $limit parsers repeat, which is why they can
      // dereference its result.
      if (Integer(spec).has_value()) return Status::OK();
      return NewError(fmt::format("{} stage must have an integer as its only argument", s.name));
  }
  return Status::OK();
}

}  // namespace

namespace parser_internal {

// Reads one stage. The value must already be a document, since its bytes are read as one with no
// look at its type; ParsePipelineAt and ParseStageJSON check that before they call.
Result<StagePtr> ParseStageAt(const RawValue& document) {
  // A named local lives until the function returns, so the levels are held while s.parse runs,
  // stages nested in this one included.
  const NodeLevels<3> levels;
  if (!levels.ok()) return TreeTooDeep();
  // Only the first element counts. {"$limit": 1, "$skip": 5} reads as a $limit and the rest is
  // dropped, and {} fails with "out of bounds" behind this prefix.
  Result<bsoncore::Element> first = bsoncore::Document(document.Data).IndexErr(0);
  if (!first.ok()) return Wrap(first.status(), "failed acquiring stage name");
  DRAVO_ASSIGN_OR_RETURN(bsoncore::Value spec_value, first->ValueErr());
  std::string name = first->Key();
  for (const StageEntry& s : kStages) {
    if (s.name != name) continue;
    RawValue spec = Inner(document, spec_value);
    DRAVO_RETURN_IF_ERROR(CheckForm(s, spec));
    return s.parse(spec);
  }
  // The node takes the whole document and not just its first element, so further fields of an
  // unmodelled stage survive.
  return StagePtr(ast::NewUnknown(document));
}

Result<PipelinePtr> ParsePipelineAt(const RawValue& array) {
  const TreeLevel level;
  if (!level.ok()) return TreeTooDeep();
  if (array.Type != Type::Array) return NewError("a pipeline must be an array of stage documents");
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Value> values, ValuesOf(array));
  std::vector<StagePtr> stages;
  stages.reserve(values.size());
  for (const bsoncore::Value& v : values) {
    if (v.Type != Type::EmbeddedDocument) return NewError("stages can only be documents");
    Result<StagePtr> stage = ParseStageAt(Inner(array, v));
    // Parsing stops at the first stage that fails. The prefix is added once for each pipeline
    // level, so an error in a $facet sub-pipeline carries it once more for the outer pipeline.
    if (!stage.ok()) return Wrap(stage.status(), "failed parsing stage");
    stages.push_back(*stage);
  }
  return ast::NewPipeline(std::move(stages));
}

}  // namespace parser_internal

Result<PipelinePtr> ParsePipeline(const RawValue& array) { return ParsePipelineAt(array); }

Result<PipelinePtr> ParsePipelineJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, parseJSON(text));
  if (v.Type == Type::Array) return ParsePipeline(v);
  // A lone stage document is accepted as a pipeline of one stage by wrapping it in an array, so
  // {"$limit": 1} and [{"$limit": 1}] give the same result.
  if (v.Type == Type::EmbeddedDocument) return ParsePipeline(ArrayOf({&v, 1}));
  return NewError("Each element of the 'pipeline' array must be an object");
}

Result<StagePtr> ParseStage(const RawValue& document) { return ParseStageAt(document); }

Result<StagePtr> ParseStageJSON(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(RawValue v, parseJSON(text));
  // ParseStage does not test the type, so an input such as [] has to be turned away here.
  if (v.Type != Type::EmbeddedDocument) return NewError("stages must be documents");
  return ParseStage(v);
}

Result<std::vector<Ptr<ast::LookupLetItem>>> ParseLookupLetItems(const RawValue& document) {
  return parseLookupLetItems(document);
}

}  // namespace dravo::dravoast::parser
