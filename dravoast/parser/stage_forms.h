// The parsers of the single stages, which the stage dispatch hands each known
// stage name to after checking the form of its specification. Private to
// dravoast/parser.
#pragma once

#include "dravoast/parser/parser_internal.h"

namespace dravo::dravoast::parser::parser_internal {

// Each takes the stage's specification and the nesting depth of the stage.
using StageParser = Result<StagePtr> (*)(const RawValue& spec, int depth);

// Stages with item lists.
Result<StagePtr> parseAddFieldsStage(const RawValue& spec, int depth);
Result<StagePtr> parseGroupStage(const RawValue& spec, int depth);
Result<StagePtr> parseProjectStage(const RawValue& spec, int depth);
Result<StagePtr> parseUnsetStage(const RawValue& spec, int depth);
Result<StagePtr> parseSortStage(const RawValue& spec, int depth);
Result<StagePtr> parseSortByExprStage(const RawValue& spec, int depth);
Result<StagePtr> parseSortedMergeStage(const RawValue& spec, int depth);
Result<StagePtr> parseBucketStage(const RawValue& spec, int depth);
Result<StagePtr> parseBucketAutoStage(const RawValue& spec, int depth);

// Stages with sub-pipelines and output targets.
Result<StagePtr> parseLookupStage(const RawValue& spec, int depth);
Result<StagePtr> parseFacetStage(const RawValue& spec, int depth);
Result<StagePtr> parseUnionWithStage(const RawValue& spec, int depth);
Result<StagePtr> parseOutStage(const RawValue& spec, int depth);

// The items of a "let" document of $lookup.
Result<std::vector<Ptr<ast::LookupLetItem>>> parseLookupLetItems(const RawValue& doc, int depth);

}  // namespace dravo::dravoast::parser::parser_internal
