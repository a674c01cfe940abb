// The parser: a pushdown automaton over the token stream that yields the
// YAML 1.1 event stream, one event per call. It checks the %YAML version,
// collects %TAG directives, expands tag handles and decides the implicit
// flags of scalars.

#include "tarnyaml/yaml_privateh.h"

namespace dravo::tarnyaml {

namespace {

// Handles that work without a %TAG line. yaml_parser_process_directives adds them after the
// document's own directives, so a document that redefines "!!" keeps its own prefix: with "%TAG !!
// tag:mine:" the tag !!str becomes tag:mine:str, not the core one.
const yaml_tag_directive_t kDefaultTagDirectives[] = {
    {"!", "!"},
    {"!!", std::string(kCoreTagPrefix)},
};

// Records an error that has no context and returns false, so a caller can write "return
// yaml_parser_set_parser_error(...)". The stored error also makes later yaml_parser_parse calls
// stop before the state machine.
bool yaml_parser_set_parser_error(yaml_parser_t* parser, const char* problem,
                                  YAML_mark_t problem_mark) {
  parser->error = yaml_PARSER_ERROR;
  parser->problem = problem;
  parser->problem_mark = problem_mark;
  return false;
}

// Same contract as the function above, but it also records what was being parsed and where that
// construct began. For collections, the context mark comes from the marks stack.
bool yaml_parser_set_parser_error_context(yaml_parser_t* parser, const char* context,
                                          YAML_mark_t context_mark, const char* problem,
                                          YAML_mark_t problem_mark) {
  parser->error = yaml_PARSER_ERROR;
  parser->context = context;
  parser->context_mark = context_mark;
  parser->problem = problem;
  parser->problem_mark = problem_mark;
  return false;
}

// Saves the state to resume once a nested node is complete. A function pushes just before it hands
// over to yaml_parser_parse_node; where it emits an empty scalar itself, it sets parser->state
// directly, because nothing would pop the entry.
void PushState(yaml_parser_t* parser, yaml_parser_state_t state) {
  parser->states.push_back(state);
}

// Returns to the state saved for the construct that has just ended. Scalars and aliases pop at
// once; a collection leaves the entry in place at its start event and pops it at its end event.
void PopState(yaml_parser_t* parser) {
  // Every pop is matched by an earlier push of the grammar; an empty stack
  // would be a defect of this file, not of the input.
  if (parser->states.empty()) throw InternalFault("yaml parser: state stack underflow");
  parser->state = parser->states.back();
  parser->states.pop_back();
}

// The marks stack holds the start of each open collection that has an opening token, for use in
// error contexts. The first-entry call pushes, and either the end event or the error path pops.
// Indentless sequences and single-pair mappings inside flow sequences have no entry here.
YAML_mark_t PopMark(yaml_parser_t* parser) {
  if (parser->marks.empty()) throw InternalFault("yaml parser: mark stack underflow");
  YAML_mark_t m = parser->marks.back();
  parser->marks.pop_back();
  return m;
}

// Resets the whole event before filling it, so nothing from an earlier use survives. Other fields
// such as anchor, tag or implicit must therefore be set after this call, or they are lost.
void MakeEvent(yaml_event_t* event, yaml_event_type_t type, YAML_mark_t start, YAML_mark_t end) {
  *event = yaml_event_t();
  event->event_type = type;
  event->start_mark = start;
  event->end_mark = end;
}

// Stands in for a node that the input leaves out, such as the value in "a:". The event has zero
// width at the given mark and counts as an untagged plain scalar. Parser state is not touched, so
// the caller has to choose the next state.
bool yaml_parser_process_empty_scalar(yaml_event_t* event, YAML_mark_t mark) {
  MakeEvent(event, yaml_SCALAR_EVENT, mark, mark);
  event->implicit = true;
  event->quoted_implicit = false;
  event->style = yaml_PLAIN_SCALAR_STYLE;
  return true;
}

// The first definition of a handle stays. A repeat is either ignored, for the defaults, or
// reported as an error, for two %TAG lines of one document that name the same handle.
bool yaml_parser_append_tag_directive(yaml_parser_t* parser, const yaml_tag_directive_t& value,
                                      bool allow_duplicates, YAML_mark_t mark) {
  for (const auto& d : parser->tag_directives) {
    if (d.handle == value.handle) {
      if (allow_duplicates) return true;
      return yaml_parser_set_parser_error(parser, "found duplicate %TAG directive", mark);
    }
  }
  parser->tag_directives.push_back(value);
  return true;
}

// Consumes the directives in front of a document and leaves the first other token unread. The
// handle table in the parser receives both declared and default handles, while tags_out receives
// just the declared ones. Output pointers may be null and are written only on success.
bool yaml_parser_process_directives(yaml_parser_t* parser,
                                    std::optional<yaml_version_directive_t>* version_out,
                                    std::vector<yaml_tag_directive_t>* tags_out) {
  std::optional<yaml_version_directive_t> version;
  std::vector<yaml_tag_directive_t> tags;
  // A null token means that no token could be had; this is passed up as false without setting an
  // error here. The same convention holds throughout the parser.
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  while (token->token_type == yaml_VERSION_DIRECTIVE_TOKEN ||
         token->token_type == yaml_TAG_DIRECTIVE_TOKEN) {
    if (token->token_type == yaml_VERSION_DIRECTIVE_TOKEN) {
      if (version) {
        return yaml_parser_set_parser_error(parser, "found duplicate %YAML directive",
                                            token->start_mark);
      }
      // Version 1.1 is the one accepted version; "%YAML 1.0" and "%YAML 1.2" both fail here.
      if (token->major != 1 || token->minor != 1) {
        return yaml_parser_set_parser_error(parser, "found incompatible YAML document",
                                            token->start_mark);
      }
      version = yaml_version_directive_t{1, 1};
    } else {
      yaml_tag_directive_t value{token->value, token->prefix};
      // The parser takes its entry by const reference, so value is still intact when it is moved
      // into tags below. Reversing the two steps would register an empty handle.
      if (!yaml_parser_append_tag_directive(parser, value, false, token->start_mark)) {
        return false;
      }
      tags.push_back(std::move(value));
    }
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
  }
  // This runs even when there were no directives, which is why an implicit document calls the
  // function too: without it "!!str" would have no prefix to expand to. Duplicates are allowed so
  // that a declared handle overrides its default.
  for (const auto& d : kDefaultTagDirectives) {
    if (!yaml_parser_append_tag_directive(parser, d, true, token->start_mark)) return false;
  }
  if (version_out != nullptr) *version_out = version;
  if (tags_out != nullptr) *tags_out = std::move(tags);
  return true;
}

// The first step of the automaton. The next state is the implicit document start, which is entered
// only from here, so just the first document of a stream may omit "---".
bool yaml_parser_parse_stream_start(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type != yaml_STREAM_START_TOKEN) {
    return yaml_parser_set_parser_error(parser, "did not find expected <stream-start>",
                                        token->start_mark);
  }
  parser->state = yaml_PARSE_IMPLICIT_DOCUMENT_START_STATE;
  // Token fields are copied before skip_token, and after a skip the code peeks again rather than
  // using the old pointer. Keep this order when editing any of these functions.
  MakeEvent(event, yaml_STREAM_START_EVENT, token->start_mark, token->end_mark);
  event->encoding = token->encoding;
  skip_token(parser);
  return true;
}

// Emits either a document start or the stream end. With implicit true, a first token that is no
// directive, "---" or stream end opens a document without a marker. With implicit false, content
// without "---" is an error, as in "a\n...\nb".
bool yaml_parser_parse_document_start(yaml_parser_t* parser, yaml_event_t* event, bool implicit) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (!implicit) {
    // The document end state consumes at most one "...", so repeated markers are dropped here. In
    // "a\n...\n...\n--- b" the second one yields no event.
    while (token->token_type == yaml_DOCUMENT_END_TOKEN) {
      skip_token(parser);
      token = peek_token(parser);
      if (token == nullptr) return false;
    }
  }
  yaml_token_type_t t = token->token_type;
  if (implicit && t != yaml_VERSION_DIRECTIVE_TOKEN && t != yaml_TAG_DIRECTIVE_TOKEN &&
      t != yaml_DOCUMENT_START_TOKEN && t != yaml_STREAM_END_TOKEN) {
    YAML_mark_t start = token->start_mark;
    YAML_mark_t end = token->end_mark;
    // The current token is no directive, so this call just installs the default handles.
    if (!yaml_parser_process_directives(parser, nullptr, nullptr)) return false;
    // The pushed state is what the root node returns to when it is complete. The token itself
    // stays unread, as it is the beginning of that node.
    PushState(parser, yaml_PARSE_DOCUMENT_END_STATE);
    parser->state = yaml_PARSE_BLOCK_NODE_STATE;
    MakeEvent(event, yaml_DOCUMENT_START_EVENT, start, end);
    event->implicit = true;
    return true;
  }
  if (t == yaml_STREAM_END_TOKEN) {
    // The end state makes later calls return empty events. No document is open at this point, so
    // there is nothing to pop.
    parser->state = yaml_PARSE_END_STATE;
    MakeEvent(event, yaml_STREAM_END_EVENT, token->start_mark, token->end_mark);
    skip_token(parser);
    return true;
  }
  // Taken before the directives are consumed, so the event spans from the first directive to the
  // end of "---". For "%YAML 1.1\n--- x" that is index 0 to 13.
  YAML_mark_t start = token->start_mark;
  std::optional<yaml_version_directive_t> version;
  std::vector<yaml_tag_directive_t> tags;
  if (!yaml_parser_process_directives(parser, &version, &tags)) return false;
  token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type != yaml_DOCUMENT_START_TOKEN) {
    return yaml_parser_set_parser_error(parser, "did not find expected <document start>",
                                        token->start_mark);
  }
  PushState(parser, yaml_PARSE_DOCUMENT_END_STATE);
  // The content state differs from the block node state used above in that it accepts a missing
  // root node, as in a bare "---".
  parser->state = yaml_PARSE_DOCUMENT_CONTENT_STATE;
  MakeEvent(event, yaml_DOCUMENT_START_EVENT, start, token->end_mark);
  event->version_directive = version;
  event->tag_directives = std::move(tags);
  event->implicit = false;
  skip_token(parser);
  return true;
}

// Declared early because the document content function below calls it before its definition.
bool yaml_parser_parse_node(yaml_parser_t* parser, yaml_event_t* event, bool block,
                            bool indentless_sequence);

// Handles what follows "---". If the next token ends the document or begins another, the root is
// an empty scalar placed at that token, which stays unread; otherwise a block node is parsed.
bool yaml_parser_parse_document_content(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  yaml_token_type_t t = token->token_type;
  if (t == yaml_VERSION_DIRECTIVE_TOKEN || t == yaml_TAG_DIRECTIVE_TOKEN ||
      t == yaml_DOCUMENT_START_TOKEN || t == yaml_DOCUMENT_END_TOKEN ||
      t == yaml_STREAM_END_TOKEN) {
    // No node will be parsed to pop the document end state pushed at the document start, so it has
    // to be popped here.
    PopState(parser);
    return yaml_parser_process_empty_scalar(event, token->start_mark);
  }
  return yaml_parser_parse_node(parser, event, true, false);
}

// Closes the document whether or not "..." is present. Without it the event is implicit and has
// zero width at the next token, which stays unread for the document start.
bool yaml_parser_parse_document_end(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  YAML_mark_t start = token->start_mark;
  YAML_mark_t end = token->start_mark;
  bool implicit = true;
  if (token->token_type == yaml_DOCUMENT_END_TOKEN) {
    end = token->end_mark;
    skip_token(parser);
    implicit = false;
  }
  // Handles are valid for one document. Clearing them lets the next document declare the same
  // handle again, and makes a use of "!e!" fail there unless it is redeclared.
  parser->tag_directives.clear();
  parser->state = yaml_PARSE_DOCUMENT_START_STATE;
  MakeEvent(event, yaml_DOCUMENT_END_EVENT, start, end);
  event->implicit = implicit;
  return true;
}

// Parses one node: an alias, or optional anchor and tag in either order followed by content. The
// caller must have arranged a return state on the stack. Scalars and aliases pop it; collections
// emit their start event and switch to their first-entry state, leaving it for their end. block
// permits block collections, and indentless_sequence permits a sequence that starts directly with
// "-".
bool yaml_parser_parse_node(yaml_parser_t* parser, yaml_event_t* event, bool block,
                            bool indentless_sequence) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;

  // An alias is accepted only before any properties are read. In "&a *a" the anchor yields an
  // empty scalar first, and the left-over alias then fails as a missing document start. The alias
  // name travels in the event's anchor field.
  if (token->token_type == yaml_ALIAS_TOKEN) {
    PopState(parser);
    MakeEvent(event, yaml_ALIAS_EVENT, token->start_mark, token->end_mark);
    event->anchor = std::move(token->value);
    skip_token(parser);
    return true;
  }

  // Both marks begin at the token's start. Properties move end_mark forward, and so does content,
  // so the event runs from the first property to the end of the content token.
  YAML_mark_t start_mark = token->start_mark;
  YAML_mark_t end_mark = token->start_mark;
  YAML_mark_t tag_mark;
  std::string anchor, tag_handle, tag_suffix;
  bool have_tag = false;
  if (token->token_type == yaml_ANCHOR_TOKEN) {
    anchor = std::move(token->value);
    start_mark = token->start_mark;
    end_mark = token->end_mark;
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    if (token->token_type == yaml_TAG_TOKEN) {
      have_tag = true;
      tag_handle = std::move(token->value);
      tag_suffix = std::move(token->suffix);
      tag_mark = token->start_mark;
      end_mark = token->end_mark;
      skip_token(parser);
      token = peek_token(parser);
      if (token == nullptr) return false;
    }
  } else if (token->token_type == yaml_TAG_TOKEN) {
    have_tag = true;
    tag_handle = std::move(token->value);
    tag_suffix = std::move(token->suffix);
    start_mark = tag_mark = token->start_mark;
    end_mark = token->end_mark;
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    if (token->token_type == yaml_ANCHOR_TOKEN) {
      anchor = std::move(token->value);
      end_mark = token->end_mark;
      skip_token(parser);
      token = peek_token(parser);
      if (token == nullptr) return false;
    }
  }

  std::string tag;
  if (have_tag) {
    // An empty handle means that the suffix is already the complete tag, as with "!<tag:x>", and
    // no table lookup takes place.
    if (tag_handle.empty()) {
      tag = std::move(tag_suffix);
    } else {
      bool found = false;
      for (const auto& d : parser->tag_directives) {
        if (d.handle == tag_handle) {
          // Expansion is plain concatenation: "!foo" with the default "!" handle gives "!" +
          // "foo", and "!e!bar" with prefix "tag:e.com,2000:" gives "tag:e.com,2000:bar".
          tag = d.prefix + tag_suffix;
          found = true;
          break;
        }
      }
      if (!found) {
        return yaml_parser_set_parser_error_context(parser, "while parsing a node", start_mark,
                                                    "found undefined tag handle", tag_mark);
      }
    }
  }

  // Computed before fill_node moves the tag away. The lambda captures by reference, so it sees
  // updates to end_mark made before the call, but it empties anchor and tag: call it once per
  // node, and test the tag beforehand.
  bool implicit = tag.empty();
  auto fill_node = [&](yaml_event_type_t type, yaml_style_t style) {
    MakeEvent(event, type, start_mark, end_mark);
    event->anchor = std::move(anchor);
    event->tag = std::move(tag);
    event->implicit = implicit;
    event->style = style;
  };

  // Covers "k:\n- a", where the dashes are not indented below the key and no block sequence start
  // token precedes them. The "-" is left unread, because the entry state treats the first entry
  // like the later ones and needs no first-entry variant.
  if (indentless_sequence && token->token_type == yaml_BLOCK_ENTRY_TOKEN) {
    end_mark = token->end_mark;
    parser->state = yaml_PARSE_INDENTLESS_SEQUENCE_ENTRY_STATE;
    fill_node(yaml_SEQUENCE_START_EVENT, yaml_BLOCK_SEQUENCE_STYLE);
    return true;
  }
  if (token->token_type == yaml_SCALAR_TOKEN) {
    bool plain_implicit = false;
    bool quoted_implicit = false;
    end_mark = token->end_mark;
    // Sets how the tag may be resolved. Untagged plain "a" gives implicit; untagged 'a' gives
    // quoted_implicit; the tag "!" gives implicit even for quoted text; another tag such as !!str
    // gives neither.
    if ((token->style == yaml_PLAIN_SCALAR_STYLE && tag.empty()) || tag == "!") {
      plain_implicit = true;
    } else if (tag.empty()) {
      quoted_implicit = true;
    }
    PopState(parser);
    fill_node(yaml_SCALAR_EVENT, token->style);
    event->value = std::move(token->value);
    // Replaces the value from fill_node, which looks at the tag alone and would mark an untagged
    // quoted scalar as implicit.
    event->implicit = plain_implicit;
    event->quoted_implicit = quoted_implicit;
    skip_token(parser);
    return true;
  }
  // The opening bracket stays in the queue. The first-entry state consumes it and records its
  // position, so consuming it here as well would lose a token. The three collection branches below
  // work the same way.
  if (token->token_type == yaml_FLOW_SEQUENCE_START_TOKEN) {
    end_mark = token->end_mark;
    parser->state = yaml_PARSE_FLOW_SEQUENCE_FIRST_ENTRY_STATE;
    fill_node(yaml_SEQUENCE_START_EVENT, yaml_FLOW_SEQUENCE_STYLE);
    return true;
  }
  if (token->token_type == yaml_FLOW_MAPPING_START_TOKEN) {
    end_mark = token->end_mark;
    parser->state = yaml_PARSE_FLOW_MAPPING_FIRST_KEY_STATE;
    fill_node(yaml_MAPPING_START_EVENT, yaml_FLOW_MAPPING_STYLE);
    return true;
  }
  // Block collections are tried only in block context; inside brackets or braces such a token
  // falls through to the error at the end.
  if (block && token->token_type == yaml_BLOCK_SEQUENCE_START_TOKEN) {
    end_mark = token->end_mark;
    parser->state = yaml_PARSE_BLOCK_SEQUENCE_FIRST_ENTRY_STATE;
    fill_node(yaml_SEQUENCE_START_EVENT, yaml_BLOCK_SEQUENCE_STYLE);
    return true;
  }
  if (block && token->token_type == yaml_BLOCK_MAPPING_START_TOKEN) {
    end_mark = token->end_mark;
    parser->state = yaml_PARSE_BLOCK_MAPPING_FIRST_KEY_STATE;
    fill_node(yaml_MAPPING_START_EVENT, yaml_BLOCK_MAPPING_STYLE);
    return true;
  }
  // Properties without content stand for an empty scalar, as in "a: &x" or "[&a, *a]". The current
  // token belongs to whatever follows and is not skipped.
  if (!anchor.empty() || !tag.empty()) {
    PopState(parser);
    fill_node(yaml_SCALAR_EVENT, yaml_PLAIN_SCALAR_STYLE);
    event->quoted_implicit = false;
    return true;
  }
  return yaml_parser_set_parser_error_context(
      parser, block ? "while parsing a block node" : "while parsing a flow node", start_mark,
      "did not find expected node content", token->start_mark);
}

// One step of an indented "-" sequence. The first call also takes the start token and records its
// mark, then goes on to the first "-" in the same call, so each call still gives one event.
bool yaml_parser_parse_block_sequence_entry(yaml_parser_t* parser, yaml_event_t* event,
                                            bool first) {
  if (first) {
    yaml_token_t* token = peek_token(parser);
    if (token == nullptr) return false;
    parser->marks.push_back(token->start_mark);
    skip_token(parser);
  }
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type == yaml_BLOCK_ENTRY_TOKEN) {
    YAML_mark_t mark = token->end_mark;
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    // A second "-" or the block end straight after "-" means an empty entry. "-\n- a" thus gives
    // an empty scalar, placed just behind the first dash, and then a.
    if (token->token_type != yaml_BLOCK_ENTRY_TOKEN && token->token_type != yaml_BLOCK_END_TOKEN) {
      PushState(parser, yaml_PARSE_BLOCK_SEQUENCE_ENTRY_STATE);
      return yaml_parser_parse_node(parser, event, true, false);
    }
    parser->state = yaml_PARSE_BLOCK_SEQUENCE_ENTRY_STATE;
    return yaml_parser_process_empty_scalar(event, mark);
  }
  if (token->token_type == yaml_BLOCK_END_TOKEN) {
    // Returns to the state saved by whoever began this sequence; the state and mark stacks must
    // shrink together here.
    PopState(parser);
    PopMark(parser);
    MakeEvent(event, yaml_SEQUENCE_END_EVENT, token->start_mark, token->end_mark);
    skip_token(parser);
    return true;
  }
  // Reached for input such as "- a\nb: c". The popped mark lets the message point to where the
  // sequence began.
  YAML_mark_t context_mark = PopMark(parser);
  return yaml_parser_set_parser_error_context(parser, "while parsing a block collection",
                                              context_mark, "did not find expected '-' indicator",
                                              token->start_mark);
}

// Handles entries of a sequence level with its parent key. It has no end token of its own, so
// whatever is not a "-" ends it and is left for the enclosing mapping to judge; hence there is no
// error branch and no mark.
bool yaml_parser_parse_indentless_sequence_entry(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type == yaml_BLOCK_ENTRY_TOKEN) {
    YAML_mark_t mark = token->end_mark;
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    yaml_token_type_t t = token->token_type;
    // Besides the tokens that end an indented entry, a key or value token of the enclosing mapping
    // also shows that the entry is empty.
    if (t != yaml_BLOCK_ENTRY_TOKEN && t != yaml_KEY_TOKEN && t != yaml_VALUE_TOKEN &&
        t != yaml_BLOCK_END_TOKEN) {
      PushState(parser, yaml_PARSE_INDENTLESS_SEQUENCE_ENTRY_STATE);
      return yaml_parser_parse_node(parser, event, true, false);
    }
    parser->state = yaml_PARSE_INDENTLESS_SEQUENCE_ENTRY_STATE;
    return yaml_parser_process_empty_scalar(event, mark);
  }
  PopState(parser);
  // Zero width at the next token: in "a:\n- b\nc:\n" the sequence ends at index 7, where c begins.
  MakeEvent(event, yaml_SEQUENCE_END_EVENT, token->start_mark, token->start_mark);
  return true;
}

// One step of a block mapping at a key position: it emits a key and moves on to the value state,
// or ends the mapping. Key and value steps alternate, so events come in pairs even when one side
// is missing.
bool yaml_parser_parse_block_mapping_key(yaml_parser_t* parser, yaml_event_t* event, bool first) {
  if (first) {
    yaml_token_t* token = peek_token(parser);
    if (token == nullptr) return false;
    parser->marks.push_back(token->start_mark);
    skip_token(parser);
  }
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type == yaml_KEY_TOKEN) {
    YAML_mark_t mark = token->end_mark;
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    yaml_token_type_t t = token->token_type;
    // A key indicator with no node after it yields an empty key. The token just seen is kept for
    // the value step.
    if (t != yaml_KEY_TOKEN && t != yaml_VALUE_TOKEN && t != yaml_BLOCK_END_TOKEN) {
      PushState(parser, yaml_PARSE_BLOCK_MAPPING_VALUE_STATE);
      // The last argument lets a key or value be a sequence that is not indented; entries of
      // sequences pass false there.
      return yaml_parser_parse_node(parser, event, true, true);
    }
    parser->state = yaml_PARSE_BLOCK_MAPPING_VALUE_STATE;
    return yaml_parser_process_empty_scalar(event, mark);
  }
  if (token->token_type == yaml_BLOCK_END_TOKEN) {
    PopState(parser);
    PopMark(parser);
    MakeEvent(event, yaml_MAPPING_END_EVENT, token->start_mark, token->end_mark);
    skip_token(parser);
    return true;
  }
  YAML_mark_t context_mark = PopMark(parser);
  return yaml_parser_set_parser_error_context(parser, "while parsing a block mapping", context_mark,
                                              "did not find expected key", token->start_mark);
}

// Emits exactly one value event for the key before it. A missing ":" gives an empty value at the
// next token, as for a in "? a\n? b\n: c"; a ":" with nothing after it gives one directly behind
// the colon.
bool yaml_parser_parse_block_mapping_value(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type == yaml_VALUE_TOKEN) {
    YAML_mark_t mark = token->end_mark;
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    yaml_token_type_t t = token->token_type;
    if (t != yaml_KEY_TOKEN && t != yaml_VALUE_TOKEN && t != yaml_BLOCK_END_TOKEN) {
      PushState(parser, yaml_PARSE_BLOCK_MAPPING_KEY_STATE);
      return yaml_parser_parse_node(parser, event, true, true);
    }
    parser->state = yaml_PARSE_BLOCK_MAPPING_KEY_STATE;
    return yaml_parser_process_empty_scalar(event, mark);
  }
  // The token is not skipped: it is the next key or the block end, which the key state has to see.
  parser->state = yaml_PARSE_BLOCK_MAPPING_KEY_STATE;
  return yaml_parser_process_empty_scalar(event, token->start_mark);
}

// One step inside "[...]". After the first entry a "," is required, and a "]" right after the
// comma is accepted, so "[a,]" has one entry. In "[, a]" the comma reaches the node parser and
// fails there.
bool yaml_parser_parse_flow_sequence_entry(yaml_parser_t* parser, yaml_event_t* event, bool first) {
  if (first) {
    yaml_token_t* token = peek_token(parser);
    if (token == nullptr) return false;
    parser->marks.push_back(token->start_mark);
    skip_token(parser);
  }
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type != yaml_FLOW_SEQUENCE_END_TOKEN) {
    if (!first) {
      if (token->token_type == yaml_FLOW_ENTRY_TOKEN) {
        skip_token(parser);
        token = peek_token(parser);
        if (token == nullptr) return false;
      } else {
        YAML_mark_t context_mark = PopMark(parser);
        return yaml_parser_set_parser_error_context(
            parser, "while parsing a flow sequence", context_mark,
            "did not find expected ',' or ']'", token->start_mark);
      }
    }
    if (token->token_type == yaml_KEY_TOKEN) {
      // A "b: c" entry becomes a mapping of one pair with its own start and end events. Nothing is
      // pushed, since its end step returns to the sequence entry state by a fixed assignment; the
      // sequence's own return state stays on the stack.
      parser->state = yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_KEY_STATE;
      MakeEvent(event, yaml_MAPPING_START_EVENT, token->start_mark, token->end_mark);
      event->implicit = true;
      event->style = yaml_FLOW_MAPPING_STYLE;
      skip_token(parser);
      return true;
    }
    // Checked again because the token may have changed after the comma. A "]" here falls through
    // to the common end below.
    if (token->token_type != yaml_FLOW_SEQUENCE_END_TOKEN) {
      PushState(parser, yaml_PARSE_FLOW_SEQUENCE_ENTRY_STATE);
      return yaml_parser_parse_node(parser, event, false, false);
    }
  }
  PopState(parser);
  PopMark(parser);
  MakeEvent(event, yaml_SEQUENCE_END_EVENT, token->start_mark, token->end_mark);
  skip_token(parser);
  return true;
}

// Key step of the single-pair mapping. In "[? : b]" the value token follows directly, so the key
// is empty and that token stays for the value step.
bool yaml_parser_parse_flow_sequence_entry_mapping_key(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  yaml_token_type_t t = token->token_type;
  if (t == yaml_VALUE_TOKEN || t == yaml_FLOW_ENTRY_TOKEN || t == yaml_FLOW_SEQUENCE_END_TOKEN) {
    parser->state = yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_VALUE_STATE;
    return yaml_parser_process_empty_scalar(event, token->start_mark);
  }
  PushState(parser, yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_VALUE_STATE);
  return yaml_parser_parse_node(parser, event, false, false);
}

// Value step of the single-pair mapping. An absent ":" and a ":" followed by "," or "]" share the
// empty scalar at the bottom, placed at the token then current.
bool yaml_parser_parse_flow_sequence_entry_mapping_value(yaml_parser_t* parser,
                                                         yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type == yaml_VALUE_TOKEN) {
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    if (token->token_type != yaml_FLOW_ENTRY_TOKEN &&
        token->token_type != yaml_FLOW_SEQUENCE_END_TOKEN) {
      PushState(parser, yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_END_STATE);
      return yaml_parser_parse_node(parser, event, false, false);
    }
  }
  parser->state = yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_END_STATE;
  return yaml_parser_process_empty_scalar(event, token->start_mark);
}

// The pair has no closing token, so the end event has zero width and nothing is consumed. The
// sequence entry state then demands "," or "]".
bool yaml_parser_parse_flow_sequence_entry_mapping_end(yaml_parser_t* parser, yaml_event_t* event) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  parser->state = yaml_PARSE_FLOW_SEQUENCE_ENTRY_STATE;
  MakeEvent(event, yaml_MAPPING_END_EVENT, token->start_mark, token->start_mark);
  return true;
}

// One step inside "{...}" at a key position, with the same comma rules as flow sequences: "{a: 1,
// , b}" fails at the second comma.
bool yaml_parser_parse_flow_mapping_key(yaml_parser_t* parser, yaml_event_t* event, bool first) {
  if (first) {
    yaml_token_t* token = peek_token(parser);
    if (token == nullptr) return false;
    parser->marks.push_back(token->start_mark);
    skip_token(parser);
  }
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (token->token_type != yaml_FLOW_MAPPING_END_TOKEN) {
    if (!first) {
      if (token->token_type == yaml_FLOW_ENTRY_TOKEN) {
        skip_token(parser);
        token = peek_token(parser);
        if (token == nullptr) return false;
      } else {
        YAML_mark_t context_mark = PopMark(parser);
        return yaml_parser_set_parser_error_context(
            parser, "while parsing a flow mapping", context_mark,
            "did not find expected ',' or '}'", token->start_mark);
      }
    }
    // With a key token the value step looks for ":". Without one, as for a in "{a, b: c}", the
    // node is a lone key and the empty-value state supplies its value.
    if (token->token_type == yaml_KEY_TOKEN) {
      skip_token(parser);
      token = peek_token(parser);
      if (token == nullptr) return false;
      yaml_token_type_t t = token->token_type;
      if (t != yaml_VALUE_TOKEN && t != yaml_FLOW_ENTRY_TOKEN && t != yaml_FLOW_MAPPING_END_TOKEN) {
        PushState(parser, yaml_PARSE_FLOW_MAPPING_VALUE_STATE);
        return yaml_parser_parse_node(parser, event, false, false);
      }
      parser->state = yaml_PARSE_FLOW_MAPPING_VALUE_STATE;
      return yaml_parser_process_empty_scalar(event, token->start_mark);
    }
    if (token->token_type != yaml_FLOW_MAPPING_END_TOKEN) {
      PushState(parser, yaml_PARSE_FLOW_MAPPING_EMPTY_VALUE_STATE);
      return yaml_parser_parse_node(parser, event, false, false);
    }
  }
  PopState(parser);
  PopMark(parser);
  MakeEvent(event, yaml_MAPPING_END_EVENT, token->start_mark, token->end_mark);
  skip_token(parser);
  return true;
}

// With empty true the key had no key token, so an empty value is emitted without looking for ":".
// Otherwise the value is read if present. Both ways lead back to the key state, which checks for
// "," or "}".
bool yaml_parser_parse_flow_mapping_value(yaml_parser_t* parser, yaml_event_t* event, bool empty) {
  yaml_token_t* token = peek_token(parser);
  if (token == nullptr) return false;
  if (empty) {
    parser->state = yaml_PARSE_FLOW_MAPPING_KEY_STATE;
    return yaml_parser_process_empty_scalar(event, token->start_mark);
  }
  if (token->token_type == yaml_VALUE_TOKEN) {
    skip_token(parser);
    token = peek_token(parser);
    if (token == nullptr) return false;
    if (token->token_type != yaml_FLOW_ENTRY_TOKEN &&
        token->token_type != yaml_FLOW_MAPPING_END_TOKEN) {
      PushState(parser, yaml_PARSE_FLOW_MAPPING_KEY_STATE);
      return yaml_parser_parse_node(parser, event, false, false);
    }
  }
  parser->state = yaml_PARSE_FLOW_MAPPING_KEY_STATE;
  return yaml_parser_process_empty_scalar(event, token->start_mark);
}

// Maps the current state to the function that produces the next event; paired states differ only
// in the flag they pass. The end state has no case because yaml_parser_parse returns before
// reaching this switch, so a new state must be added here or it throws.
bool yaml_parser_state_machine(yaml_parser_t* parser, yaml_event_t* event) {
  switch (parser->state) {
    case yaml_PARSE_STREAM_START_STATE:
      return yaml_parser_parse_stream_start(parser, event);
    case yaml_PARSE_IMPLICIT_DOCUMENT_START_STATE:
      return yaml_parser_parse_document_start(parser, event, true);
    case yaml_PARSE_DOCUMENT_START_STATE:
      return yaml_parser_parse_document_start(parser, event, false);
    case yaml_PARSE_DOCUMENT_CONTENT_STATE:
      return yaml_parser_parse_document_content(parser, event);
    case yaml_PARSE_DOCUMENT_END_STATE:
      return yaml_parser_parse_document_end(parser, event);
    case yaml_PARSE_BLOCK_NODE_STATE:
      return yaml_parser_parse_node(parser, event, true, false);
    case yaml_PARSE_BLOCK_NODE_OR_INDENTLESS_SEQUENCE_STATE:
      return yaml_parser_parse_node(parser, event, true, true);
    case yaml_PARSE_FLOW_NODE_STATE:
      return yaml_parser_parse_node(parser, event, false, false);
    case yaml_PARSE_BLOCK_SEQUENCE_FIRST_ENTRY_STATE:
      return yaml_parser_parse_block_sequence_entry(parser, event, true);
    case yaml_PARSE_BLOCK_SEQUENCE_ENTRY_STATE:
      return yaml_parser_parse_block_sequence_entry(parser, event, false);
    case yaml_PARSE_INDENTLESS_SEQUENCE_ENTRY_STATE:
      return yaml_parser_parse_indentless_sequence_entry(parser, event);
    case yaml_PARSE_BLOCK_MAPPING_FIRST_KEY_STATE:
      return yaml_parser_parse_block_mapping_key(parser, event, true);
    case yaml_PARSE_BLOCK_MAPPING_KEY_STATE:
      return yaml_parser_parse_block_mapping_key(parser, event, false);
    case yaml_PARSE_BLOCK_MAPPING_VALUE_STATE:
      return yaml_parser_parse_block_mapping_value(parser, event);
    case yaml_PARSE_FLOW_SEQUENCE_FIRST_ENTRY_STATE:
      return yaml_parser_parse_flow_sequence_entry(parser, event, true);
    case yaml_PARSE_FLOW_SEQUENCE_ENTRY_STATE:
      return yaml_parser_parse_flow_sequence_entry(parser, event, false);
    case yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_KEY_STATE:
      return yaml_parser_parse_flow_sequence_entry_mapping_key(parser, event);
    case yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_VALUE_STATE:
      return yaml_parser_parse_flow_sequence_entry_mapping_value(parser, event);
    case yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_END_STATE:
      return yaml_parser_parse_flow_sequence_entry_mapping_end(parser, event);
    case yaml_PARSE_FLOW_MAPPING_FIRST_KEY_STATE:
      return yaml_parser_parse_flow_mapping_key(parser, event, true);
    case yaml_PARSE_FLOW_MAPPING_KEY_STATE:
      return yaml_parser_parse_flow_mapping_key(parser, event, false);
    case yaml_PARSE_FLOW_MAPPING_VALUE_STATE:
      return yaml_parser_parse_flow_mapping_value(parser, event, false);
    case yaml_PARSE_FLOW_MAPPING_EMPTY_VALUE_STATE:
      return yaml_parser_parse_flow_mapping_value(parser, event, true);
    default:
      throw Abort("invalid parser state");
  }
}

}  // namespace

// Gives one event per call, or false on failure. After an error or the stream end it returns true
// with an empty event, so a caller must watch for the first false or for the stream end event; a
// loop that waits for false alone would not finish after good input.
bool yaml_parser_parse(yaml_parser_t* parser, yaml_event_t* event) {
  *event = yaml_event_t();
  // Checked before dispatch so that a failed parser, whose stacks may be half unwound, is not
  // resumed.
  if (parser->stream_end_produced || parser->error != yaml_NO_ERROR ||
      parser->state == yaml_PARSE_END_STATE) {
    return true;
  }
  return yaml_parser_state_machine(parser, event);
}

}  // namespace dravo::tarnyaml
