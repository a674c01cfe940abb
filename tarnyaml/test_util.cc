/*
 * Turns scanner and parser output into lists of short strings that a test can compare whole.
 * ScanTokens drives the scanner directly through peek_token and skip_token, while ParseEvents
 * renders the records that ParseAll collects. Both loops stop at the stream end or at the first
 * failure and keep what came before it. Each call sets up its own parser and source, so no state
 * passes from one call to the next.
 */
#include "tarnyaml/test_util.h"

#include "tarnyaml/errors.h"

namespace dravo::tarnyaml::testing {

// The enum's numeric value is the index, so the table must keep the order of yaml_token_type_t; a
// new kind needs its name at the same position.
std::string TokenName(yaml_token_type_t t) {
  static const char* const kNames[] = {"NO-TOKEN",
                                       "STREAM-START",
                                       "STREAM-END",
                                       "VERSION-DIRECTIVE",
                                       "TAG-DIRECTIVE",
                                       "DOCUMENT-START",
                                       "DOCUMENT-END",
                                       "BLOCK-SEQUENCE-START",
                                       "BLOCK-MAPPING-START",
                                       "BLOCK-END",
                                       "FLOW-SEQUENCE-START",
                                       "FLOW-SEQUENCE-END",
                                       "FLOW-MAPPING-START",
                                       "FLOW-MAPPING-END",
                                       "BLOCK-ENTRY",
                                       "FLOW-ENTRY",
                                       "KEY",
                                       "VALUE",
                                       "ALIAS",
                                       "ANCHOR",
                                       "TAG",
                                       "SCALAR"};
  return kNames[t];
}

// Indexed like the table in TokenName, here in the order of yaml_event_type_t.
std::string EventName(yaml_event_type_t t) {
  static const char* const kNames[] = {
      "NO",     "STREAM-START",   "STREAM-END",   "DOC-START",     "DOC-END",    "ALIAS",
      "SCALAR", "SEQUENCE-START", "SEQUENCE-END", "MAPPING-START", "MAPPING-END"};
  return kNames[t];
}

std::vector<std::string> ScanTokens(const std::string& input) {
  BytesSource source(input);
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_reader(&parser, &source);
  std::vector<std::string> out;
  for (;;) {
    yaml_token_t* token = peek_token(&parser);
    // A null token means the scanner failed; the tokens already listed stay in front of the error
    // line.
    if (token == nullptr) {
      out.push_back("ERROR: " + parser.problem);
      break;
    }
    std::string s = TokenName(token->token_type);
    if (token->token_type == yaml_SCALAR_TOKEN || token->token_type == yaml_ALIAS_TOKEN ||
        token->token_type == yaml_ANCHOR_TOKEN) {
      s += ":" + token->value;
    } else if (token->token_type == yaml_TAG_TOKEN) {
      // A tag token has two parts, joined by a bar so that a test can see where the split fell.
      s += ":" + token->value + "|" + token->suffix;
    }
    out.push_back(s);
    // Read before skip_token consumes the token that this pointer refers to. The stream end is
    // thus listed first and ends the loop afterwards.
    bool end = token->token_type == yaml_STREAM_END_TOKEN;
    skip_token(&parser);
    if (end) break;
  }
  return out;
}

// The parser is initialized inside the result, so its error fields reach the caller together with
// the events.
ParseResult ParseAll(const std::string& input) {
  ParseResult r;
  BytesSource source(input);
  yaml_parser_initialize(&r.parser);
  yaml_parser_set_input_reader(&r.parser, &source);
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&r.parser, &event)) {
      r.ok = false;
      break;
    }
    // An empty event ends the loop without being recorded, and ok stays true.
    if (event.event_type == yaml_NO_EVENT) break;
    // Taken before the event is moved into the list.
    bool end = event.event_type == yaml_STREAM_END_EVENT;
    r.events.push_back(std::move(event));
    if (end) break;
  }
  // The source is a local that dies on return, so the parser handed back must not keep a pointer
  // to it.
  r.parser.input_reader = nullptr;
  return r;
}

std::vector<std::string> ParseEvents(const std::string& input) {
  ParseResult r = ParseAll(input);
  std::vector<std::string> out;
  for (const auto& e : r.events) {
    std::string props;
    // An alias keeps the name it refers to in anchor. That name is printed on the =ALI line and
    // must not show up as an anchor definition.
    if (!e.anchor.empty() && e.event_type != yaml_ALIAS_EVENT) props += " &" + e.anchor;
    if (!e.tag.empty()) props += " <" + e.tag + ">";
    switch (e.event_type) {
      case yaml_STREAM_START_EVENT:
        out.push_back("+STR");
        break;
      case yaml_STREAM_END_EVENT:
        out.push_back("-STR");
        break;
      case yaml_DOCUMENT_START_EVENT:
        out.push_back(e.implicit ? "+DOC" : "+DOC ---");
        break;
      case yaml_DOCUMENT_END_EVENT:
        out.push_back(e.implicit ? "-DOC" : "-DOC ...");
        break;
      case yaml_SEQUENCE_START_EVENT:
        // The std::string wrapper is needed because two character pointers cannot be added.
        out.push_back("+SEQ" + std::string(e.style == yaml_FLOW_SEQUENCE_STYLE ? " []" : "") +
                      props);
        break;
      case yaml_SEQUENCE_END_EVENT:
        out.push_back("-SEQ");
        break;
      case yaml_MAPPING_START_EVENT:
        out.push_back("+MAP" + std::string(e.style == yaml_FLOW_MAPPING_STYLE ? " {}" : "") +
                      props);
        break;
      case yaml_MAPPING_END_EVENT:
        out.push_back("-MAP");
        break;
      case yaml_ALIAS_EVENT:
        out.push_back("=ALI *" + e.anchor);
        break;
      case yaml_SCALAR_EVENT: {
        // Indexed by the scalar's style value, so the characters must follow the order of the
        // style enum. A plain x with anchor a and tag t gives "=VAL &a <t> :x".
        static const char kStyle[] = "?:'\"|>";
        out.push_back("=VAL" + props + " " + kStyle[e.style] + e.value);
        break;
      }
      default:
        out.push_back("?");
        break;
    }
  }
  // Events parsed before the failure remain in the list, so a test can check how far the parser
  // got.
  if (!r.ok) {
    out.push_back("ERROR: " + ParserError(r.parser.error, r.parser.context, r.parser.context_mark,
                                          r.parser.problem, r.parser.problem_mark)
                                  .Message());
  }
  return out;
}

}  // namespace dravo::tarnyaml::testing
