// Pipelines as Extended JSON text for the tests of the optimizer.
#pragma once

#include <string>
#include <string_view>

#include "dravoast/astprint/astprint.h"
#include "dravoast/optimizer/optimizer.h"
#include "dravoast/parser/parser.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::optimizer::testing {

inline PipelinePtr Parse(std::string_view json) {
  Result<PipelinePtr> p = parser::ParsePipelineJSON(json);
  if (!p.ok()) {
    throw InternalFault("bad test pipeline " + std::string(json) + ": " + p.status().ToString());
  }
  return *p;
}

// The canonical Extended JSON text of a pipeline.
inline std::string Text(const PipelinePtr& p) {
  return parser::DeparsePipeline(*p).Core().String();
}

// The text of a pipeline written in the test's own notation, as the optimizer
// writes it.
inline std::string Canon(std::string_view json) { return Text(NormalizePipeline(Parse(json))); }

// One pass over the normalised pipeline, written out normalised.
inline std::string RunPass(const Pass& pass, std::string_view json) {
  return Text(NormalizePipeline(pass(NormalizePipeline(Parse(json)), 0)));
}

}  // namespace dravo::dravoast::optimizer::testing
