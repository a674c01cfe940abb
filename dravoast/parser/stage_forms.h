// The parsers of the single stages, which the stage dispatch hands each known
// stage name to after checking the form of its specification. Private to
// dravoast/parser.
#pragma once

#include "dravoast/parser/parser_internal.h"

namespace dravo::dravoast::parser::parser_internal {

// Each takes the stage's specification.
using StageParser = Result<StagePtr> (*)(const RawValue& spec);

// Stages with item lists.
Result<StagePtr> parseAddFieldsStage(const RawValue& spec);
Result<StagePtr> parseGroupStage(const RawValue& spec);
Result<StagePtr> parseProjectStage(const RawValue& spec);
Result<StagePtr> parseUnsetStage(const RawValue& spec);
Result<StagePtr> parseSortStage(const RawValue& spec);
Result<StagePtr> parseSortByExprStage(const RawValue& spec);
Result<StagePtr> parseSortedMergeStage(const RawValue& spec);
Result<StagePtr> parseBucketStage(const RawValue& spec);
Result<StagePtr> parseBucketAutoStage(const RawValue& spec);

// Stages with sub-pipelines and output targets.
Result<StagePtr> parseLookupStage(const RawValue& spec);
Result<StagePtr> parseFacetStage(const RawValue& spec);
Result<StagePtr> parseUnionWithStage(const RawValue& spec);
Result<StagePtr> parseOutStage(const RawValue& spec);

// The items of a "let" document of $lookup.
Result<std::vector<Ptr<ast::LookupLetItem>>> parseLookupLetItems(const RawValue& doc);

}  // namespace dravo::dravoast::parser::parser_internal
