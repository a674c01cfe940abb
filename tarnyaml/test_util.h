// Helpers shared by the module's tests: run the reader, scanner or parser over
// a text and describe what came out in one compact line per item.
#pragma once

#include <string>
#include <vector>

#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml::testing {

// A short name for a token kind ("BLOCK-MAPPING-START") and an event kind.
std::string TokenName(yaml_token_type_t t);
std::string EventName(yaml_event_type_t t);

// All tokens of `input` as names (scalars as "SCALAR:value"); the last entry
// is "ERROR: <problem>" when the scanner fails.
std::vector<std::string> ScanTokens(const std::string& input);

// All events of `input`, one line each:
//   "+DOC", "+DOC ---", "-DOC", "-DOC ...", "+SEQ", "+SEQ []", "-SEQ", "+MAP", "+MAP {}", "-MAP",
//   "=VAL <anchor> <tag> :plain|'single|\"double||literal|>folded value", "=ALI *name",
//   "+STR", "-STR". The last entry is "ERROR: <ParserError text>" when parsing fails.
std::vector<std::string> ParseEvents(const std::string& input);

// The event records themselves; stops at the stream end or an error.
struct ParseResult {
  std::vector<yaml_event_t> events;
  bool ok = true;
  yaml_parser_t parser;  // the state after the last call, for its error fields
};
ParseResult ParseAll(const std::string& input);

}  // namespace dravo::tarnyaml::testing
