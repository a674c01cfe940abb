// The stages that carry sub-pipelines, joined collections or output targets:
// $lookup, $facet, $unionWith and $out.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bytesize/bytesize.h"
#include "dravoast/parser/parser_internal.h"
#include "dravoast/parser/stage_forms.h"
#include "fmt/format.h"

namespace dravo::dravoast::parser::parser_internal {

namespace {

using bsontype::Type;

// "$lookup argument 'as: "x"' must be a string, is type 32-bit integer"
Status LookupTypeError(std::string_view key, const bsoncore::Value& v, std::string_view what) {
  return NewError(fmt::format("$lookup argument '{}: {}' must be {}, is type {}", key, ValueText(v),
                              what, TypeText(v.Type)));
}

// The namespace that a 'from' document points to. An empty db means that none was given; coll is
// non-empty in any value that ParseLookupFrom returns.
struct LookupFrom {
  std::string db, coll;
};

// Reads the document form of 'from', such as {db: "d", coll: "c"}. db may be left out, coll may
// not.
Result<LookupFrom> ParseLookupFrom(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
  LookupFrom from;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    bsoncore::Value value = e.Value();
    // Unknown keys are refused before the value's type is looked at. The assignment at the end of
    // the loop relies on this: it treats a key other than "db" as "coll".
    if (key != "db" && key != "coll") {
      return NewError("invalid field in $lookup 'from' document: " + key);
    }
    if (value.Type != Type::String) {
      return NewError(fmt::format("$lookup argument 'from.{} : {}' must be a string, is type {}",
                                  key, ValueText(value), TypeText(value.Type)));
    }
    (key == "db" ? from.db : from.coll) = value.StringValue();
  }
  // An explicit empty string counts as missing, like an absent coll.
  if (from.coll.empty()) return NewError("$lookup 'from' document must have a 'coll' field");
  return from;
}

// A sub-pipeline of a stage's option: an array, read as a pipeline.
Result<PipelinePtr> SubPipeline(const RawValue& v) {
  // Checked here so that a wrong type is reported in terms of the 'pipeline' option. An empty
  // array is not refused at this point. $facet has its own array check, because its error names
  // the facet.
  if (v.Type != Type::Array) return NewError("'pipeline' option must be specified as an array");
  return ParsePipelineAt(v);
}

// Adds a fixed context to a failed expression. The texts used in this file are known up front, so
// a plain string is enough and no callable is needed.
Result<ExprPtr> Wrapped(const RawValue& v, const char* context) {
  Result<ExprPtr> e = ParseExprAt(v);
  if (!e.ok()) return Wrap(e.status(), context);
  return e;
}

// The option name is the dotted path below $out, such as "s3.region", so that the error points at
// the nested key.
Result<std::string> OutString(const bsoncore::Value& v, std::string_view option) {
  if (v.Type != Type::String) {
    return NewError(fmt::format("$out option '{}' must be a string", option));
  }
  return v.StringValue();
}

// The caller has already made sure that the value is a document. Errors return at once, so a
// partly filled target does not leave this function.
Result<ast::OutToNimbarFields> ParseNimbarTarget(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
  ast::OutToNimbarFields target;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    // Maps the key to the member it fills, so one type check and one assignment serve all four
    // options: "db" selects DatabaseName and "coll" selects CollectionName. A null pointer marks
    // an unknown key and must be tested before the write below.
    std::string* field = key == "projectId"     ? &target.ProjectID
                         : key == "clusterName" ? &target.ClusterName
                         : key == "db"          ? &target.DatabaseName
                         : key == "coll"        ? &target.CollectionName
                                                : nullptr;
    if (field == nullptr) return NewError("unrecognized option to $out stage: nimbar." + key);
    DRAVO_ASSIGN_OR_RETURN(*field, OutString(e.Value(), "nimbar." + key));
  }
  // projectId is the one option that may be left out. The other three are required, and an empty
  // string counts as not given.
  if (target.ClusterName.empty())
    return NewError("$out option 'nimbar.clusterName' must be specified");
  if (target.DatabaseName.empty()) return NewError("$out option 'nimbar.db' must be specified");
  if (target.CollectionName.empty()) return NewError("$out option 'nimbar.coll' must be specified");
  return target;
}

// The "maxFileSize" of an S3 format: a byte size text or a count.
Result<int64_t> MaxFileSize(const bsoncore::Value& v) {
  // A string is parsed as a size text, and other types must convert to an integer. Both ways end
  // in a byte count held as int64_t.
  if (v.Type == Type::String) {
    Result<bytesize::ByteSize> size = bytesize::Parse(v.StringValue());
    if (!size.ok())
      return Wrap(size.status(), "failed parsing $out option 's3.format.maxFileSize'");
    // The count is signed; larger sizes are refused rather than wrapped.
    if (size->Bytes() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return NewError(
          "$out option 's3.format.maxFileSize' must not exceed 9223372036854775807 bytes");
    }
    // The cast cannot change the value, because sizes above the int64_t maximum have just been
    // refused.
    return static_cast<int64_t>(size->Bytes());
  }
  auto [n, ok] = bsonutil::AsInt64OK(v);
  if (!ok) return NewError("$out option 's3.format.maxFileSize' must be a string or an integer");
  // Zero is accepted here; only negative counts are refused.
  if (n < 0) return NewError("$out option 's3.format.maxFileSize' must not be negative");
  return n;
}

// Writes straight into the caller's target. Both keys are optional, so an empty format document
// succeeds and leaves the target's fields as they were. On an error the target may be partly
// filled, and the caller gives it up by returning the error.
Status ParseS3Format(const RawValue& v, ast::OutToS3Fields* target) {
  if (v.Type != Type::EmbeddedDocument)
    return NewError("$out option 's3.format' must be a document");
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    if (key == "name") {
      DRAVO_ASSIGN_OR_RETURN(target->Format, OutString(e.Value(), "s3.format.name"));
    } else if (key == "maxFileSize") {
      DRAVO_ASSIGN_OR_RETURN(target->MaxFileSizeBytes, MaxFileSize(e.Value()));
    } else {
      return NewError("unrecognized option to $out stage: s3.format." + key);
    }
  }
  return Status::OK();
}

// Bucket and filename are parsed as expressions, so they can be more than constant text, while
// region has to be a plain string.
Result<ast::OutToS3Fields> ParseS3Target(const RawValue& v) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(v));
  ast::OutToS3Fields target;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue value = Inner(v, e.Value());
    if (key == "bucket") {
      DRAVO_ASSIGN_OR_RETURN(target.Bucket,
                             Wrapped(value, "failed parsing $out option 's3.bucket'"));
    } else if (key == "filename") {
      DRAVO_ASSIGN_OR_RETURN(target.Filename,
                             Wrapped(value, "failed parsing $out option 's3.filename'"));
    } else if (key == "region") {
      DRAVO_ASSIGN_OR_RETURN(target.Region, OutString(value.Core(), "s3.region"));
    } else if (key == "format") {
      DRAVO_RETURN_IF_ERROR(ParseS3Format(value, &target));
    } else {
      return NewError("unrecognized option to $out stage: s3." + key);
    }
  }
  // A null pointer means that the option did not appear. Region and format have no such check and
  // may be left out.
  if (target.Bucket == nullptr) return NewError("$out option 's3.bucket' must be specified");
  if (target.Filename == nullptr) return NewError("$out option 's3.filename' must be specified");
  return target;
}

}  // namespace

Result<std::vector<Ptr<ast::LookupLetItem>>> parseLookupLetItems(const RawValue& doc) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(doc));
  std::vector<Ptr<ast::LookupLetItem>> items;
  items.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    std::string name = e.Key();
    // The name is validated before its expression is parsed, so a bad variable name is the error
    // reported when both are wrong. Items keep the order of the document.
    DRAVO_RETURN_IF_ERROR(validateVariableName(name));
    DRAVO_ASSIGN_OR_RETURN(ExprPtr expr, ParseExprAt(Inner(doc, e.Value())));
    items.push_back(ast::NewLookupLetItem(std::move(name), std::move(expr)));
  }
  return items;
}

// The loop checks the type of single options, and the rules that span several options wait until
// it ends, because keys may come in any order. Three forms pass: localField with foreignField,
// pipeline alone, or all three together.
Result<StagePtr> parseLookupStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  std::string from, from_db, as, foreign_field;
  Ptr<ast::FieldRef> local_field;
  std::vector<Ptr<ast::LookupLetItem>> let;
  PipelinePtr pipeline;
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue v = Inner(spec, e.Value());
    if (key == "from") {
      if (v.Type == Type::String) {
        from = v.Core().StringValue();
        // Drops a database left by an earlier 'from'. Without this, {db: "d", coll: "c"} followed
        // by a repeated 'from' of "x" would look up x in d.
        from_db.clear();
      } else if (v.Type == Type::EmbeddedDocument) {
        DRAVO_ASSIGN_OR_RETURN(LookupFrom f, ParseLookupFrom(v));
        from = std::move(f.coll);
        from_db = std::move(f.db);
      } else {
        return LookupTypeError(key, v.Core(), "a string or document");
      }
    } else if (key == "as") {
      if (v.Type != Type::String) return LookupTypeError(key, v.Core(), "a string");
      as = v.Core().StringValue();
    } else if (key == "localField") {
      if (v.Type != Type::String) return LookupTypeError(key, v.Core(), "a string");
      std::string path = v.Core().StringValue();
      // Reset first, so that a repeated localField with an empty string also clears the earlier
      // reference. An empty path counts as not given and is not parsed.
      local_field = nullptr;
      if (!path.empty()) {
        DRAVO_ASSIGN_OR_RETURN(Ptr<ast::FieldLikeRef> ref, ParseFieldRef(path));
        // The equality form compares a field, not an array position.
        local_field = ast::PtrAs<ast::FieldRef>(ref);
        // PtrAs gives null when the parsed reference is not a FieldRef. That must be an error
        // here, since a null local_field would later be taken for an absent option.
        if (local_field == nullptr) {
          return NewError(
              fmt::format("$lookup argument 'localField: {}' must not end in an array position",
                          ValueText(v.Core())));
        }
      }
    } else if (key == "foreignField") {
      if (v.Type != Type::String) return LookupTypeError(key, v.Core(), "a string");
      // Kept as text, whereas localField is parsed into a reference. An empty string counts as
      // absent in the checks after the loop.
      foreign_field = v.Core().StringValue();
    } else if (key == "let") {
      if (v.Type != Type::EmbeddedDocument) return LookupTypeError(key, v.Core(), "an object");
      DRAVO_ASSIGN_OR_RETURN(let, parseLookupLetItems(v));
    } else if (key == "pipeline") {
      DRAVO_ASSIGN_OR_RETURN(pipeline, SubPipeline(v));
    } else {
      return NewError("unknown argument to $lookup: " + key);
    }
  }
  // Catches an absent 'from' as well as an empty string. The whole specification goes into the
  // message, since there is no single value to point at.
  if (from.empty()) {
    return NewError("missing 'from' option to $lookup stage specification: " +
                    ValueText(spec.Core()));
  }
  if (as.empty()) return NewError("must specify 'as' field for a $lookup");
  // Without a pipeline the equality needs both sides: localField "a" without foreignField is
  // refused, as is a specification that has none of the three.
  if (pipeline == nullptr && (local_field == nullptr || foreign_field.empty())) {
    return NewError(
        "$lookup requires either 'pipeline' or both 'localField' and 'foreignField' to be "
        "specified");
  }
  // The concise form: the equality first, then the pipeline over the documents it met.
  if (pipeline != nullptr && ((local_field == nullptr) != foreign_field.empty())) {
    // Reached when exactly one side of the equality is given. With localField "a" and no
    // foreignField the two tests are false and true, so they differ; with both or neither they
    // agree and the stage passes.
    return NewError("$lookup with 'pipeline' must specify both or neither of 'localField' and "
                    "'foreignField'");
  }
  // Omitted parts are passed on as empty values: an empty from_db, a null local_field, an empty
  // foreign_field or a null pipeline.
  return StagePtr(ast::NewLookupStageWithDB(std::move(from_db), std::move(from),
                                            std::move(local_field), std::move(foreign_field),
                                            std::move(as), std::move(let), std::move(pipeline)));
}

// Each key names one facet and its array holds that facet's sub-pipeline. The name is checked
// before the value, so a bad name is reported first.
Result<StagePtr> parseFacetStage(const RawValue& spec) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  if (elems.empty()) return NewError("the $facet specification must be a non-empty object");
  std::vector<Ptr<ast::FacetItem>> items;
  items.reserve(elems.size());
  for (const bsoncore::Element& e : elems) {
    std::string name = e.Key();
    RawValue v = Inner(spec, e.Value());
    if (name.empty()) return NewError("$facet field names may not be empty strings");
    if (name.find('.') != std::string::npos) {
      return NewError("$facet field names may not contain '.'");
    }
    if (v.Type != Type::Array) {
      return NewError(
          fmt::format("arguments to $facet must be arrays, {} is type {}", name, TypeText(v.Type)));
    }
    DRAVO_ASSIGN_OR_RETURN(PipelinePtr pipeline, ParsePipelineAt(v));
    // Tested on the parsed pipeline. Unlike $lookup and $unionWith, which let an empty
    // sub-pipeline through, $facet refuses one.
    if (pipeline->Stages.empty()) return NewError("sub-pipeline in $facet stage cannot be empty");
    items.push_back(ast::NewFacetItem(std::move(name), std::move(pipeline)));
  }
  return StagePtr(ast::NewFacetStage(std::move(items)));
}

// Takes a collection name alone or a document with 'coll' and an optional 'pipeline'.
Result<StagePtr> parseUnionWithStage(const RawValue& spec) {
  if (spec.Type == Type::String) {
    // The short form stores a null pipeline, while the document form without 'pipeline' stores an
    // empty one. Code that reads the node has to cope with both.
    return StagePtr(ast::NewUnionWithStage(spec.Core().StringValue(), nullptr));
  }
  if (spec.Type != Type::EmbeddedDocument) return NewError("invalid $unionWith argument(s)");
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  if (elems.empty()) return NewError("the $unionWith document must have at least one argument");
  std::string coll;
  // Starts out as an empty pipeline, so the document form hands over a real object even when the
  // option is absent.
  PipelinePtr pipeline = ast::NewPipeline({});
  for (const bsoncore::Element& e : elems) {
    std::string key = e.Key();
    RawValue v = Inner(spec, e.Value());
    if (key == "coll") {
      if (v.Type != Type::String) {
        return NewError(
            fmt::format("$unionWith argument 'coll: {}' must be a string, it is type {}",
                        ValueText(v.Core()), TypeText(v.Type)));
      }
      coll = v.Core().StringValue();
    } else if (key == "pipeline") {
      DRAVO_ASSIGN_OR_RETURN(pipeline, SubPipeline(v));
      // The check runs on the parsed stages and goes by the name each reports. It covers the
      // stages directly in this sub-pipeline and does not descend into pipelines nested within
      // them.
      for (const StagePtr& s : pipeline->Stages) {
        std::string name = s->StageName();
        if (name == "$out" || name == "$merge") {
          return NewError("the pipeline inside $unionWith cannot include $out or $merge");
        }
      }
    } else {
      return NewError("unknown argument to $unionWith");
    }
  }
  // Runs after the loop because 'coll' may follow 'pipeline'. An empty name is treated like a
  // missing one.
  if (coll.empty()) {
    return NewError("missing 'coll' option to $unionWith stage specification: " +
                    ValueText(spec.Core()));
  }
  return StagePtr(ast::NewUnionWithStage(std::move(coll), std::move(pipeline)));
}

// A plain string names the target directly. Otherwise the single key of the document picks the
// kind of target, and its value is read by the parser for that kind.
Result<StagePtr> parseOutStage(const RawValue& spec) {
  if (spec.Type == Type::String) return StagePtr(ast::NewOutStage(spec.Core().StringValue()));
  DRAVO_ASSIGN_OR_RETURN(std::vector<bsoncore::Element> elems, ElementsOf(spec));
  // Two targets at once are refused, and so is an empty document. The accesses to elems[0] below
  // depend on this check.
  if (elems.size() != 1) return NewError("$out stage must be a document with a single element");
  std::string key = elems[0].Key();
  RawValue v = Inner(spec, elems[0].Value());
  if (key == "s3") {
    // The string form of s3 is stored unparsed in a stage type of its own; the document form is
    // taken apart by ParseS3Target.
    if (v.Type == Type::String) return StagePtr(ast::NewOutToS3URLStage(v.Core().StringValue()));
    if (v.Type != Type::EmbeddedDocument) {
      return NewError("$out option 's3' must be a string or a document");
    }
    DRAVO_ASSIGN_OR_RETURN(ast::OutToS3Fields target, ParseS3Target(v));
    return StagePtr(ast::NewOutToS3Stage(std::move(target.Bucket), std::move(target.Filename),
                                         std::move(target.Region), std::move(target.Format),
                                         target.MaxFileSizeBytes));
  }
  if (key == "nimbar") {
    // nimbar has no string form, so anything but a document is refused before ParseNimbarTarget
    // reads the elements.
    if (v.Type != Type::EmbeddedDocument)
      return NewError("$out option 'nimbar' must be a document");
    DRAVO_ASSIGN_OR_RETURN(ast::OutToNimbarFields target, ParseNimbarTarget(v));
    return StagePtr(
        ast::NewOutToNimbarStage(std::move(target.ProjectID), std::move(target.ClusterName),
                                 std::move(target.DatabaseName), std::move(target.CollectionName)));
  }
  return NewError("unrecognized option to $out stage: " + key +
                  ", valid options are 'nimbar' and 's3'");
}

}  // namespace dravo::dravoast::parser::parser_internal
