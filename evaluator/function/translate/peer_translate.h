// Test support: a call translated as a pushdown run for a given server version
// would translate it, with every column c of table t in database d read from the
// field c, and printed as canonical Extended JSON, adapted where the peer's engine
// reads a form otherwise than the database (see Adapted in the source).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluator/expr/expr.h"
#include "evaluator/function/translate/peer_check.h"

namespace dravo::evaluator::peercheck {

// Writes the translation's text into `text` and returns the empty text, or returns
// the failure as "<name>: <reason>" followed by " key=value" per metadata pair.
std::string TranslateToText(const SQLExpr& call, const Fixture& fixture,
                            const std::vector<uint8_t>& version, std::string& text);
// The same in the compact text of the pipeline printer, for reading forms in tests.
std::string TranslateToCompactText(const SQLExpr& call, const std::vector<uint8_t>& version,
                                   std::string& text);

}  // namespace dravo::evaluator::peercheck
