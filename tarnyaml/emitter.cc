// The emitter: YAML events in, YAML 1.1 text out. It enforces the order of the
// event grammar, chooses block or flow layout and simple or complex keys,
// writes directives, markers, anchors and tags, indents, and collects the text
// in a fixed buffer handed to the write handler. Scalar analysis and the
// scalar writers are in writer.cc.

#include "tarnyaml/emitter_internal.h"

namespace dravo::tarnyaml {

namespace emitter_internal {

// Records the error for the caller and returns false, so a failing check can be written as a
// single return statement. Text that already went into the buffer is not taken back.
bool SetEmitterError(yaml_emitter_t* e, const char* problem) {
  e->error = yaml_EMITTER_ERROR;
  e->problem = problem;
  return false;
}

// Lets the writers below store several bytes after one check. Passing the test means at least 6
// bytes are free, which covers the two-byte CRLF and the three-byte byte order mark. Otherwise it
// relies on the flush to make room and passes on its result.
bool FlushIfNeeded(yaml_emitter_t* e) {
  if (e->buffer_pos + 5 < e->buffer.size()) return true;
  return yaml_emitter_flush(e);
}

// For single-byte characters only, since every call advances the column by one. Multi-byte
// characters go through write, which counts them once.
bool put(yaml_emitter_t* e, uint8_t value) {
  if (!FlushIfNeeded(e)) return false;
  e->buffer[e->buffer_pos++] = value;
  e->column++;
  return true;
}

bool put_break(yaml_emitter_t* e) {
  if (!FlushIfNeeded(e)) return false;
  switch (e->line_break) {
    case yaml_CR_BREAK:
      e->buffer[e->buffer_pos++] = '\r';
      break;
    case yaml_LN_BREAK:
      e->buffer[e->buffer_pos++] = '\n';
      break;
    case yaml_CRLN_BREAK:
      e->buffer[e->buffer_pos++] = '\r';
      e->buffer[e->buffer_pos++] = '\n';
      break;
    // yaml_ANY_BREAK ends up here too, which is why yaml_emitter_emit_stream_start replaces it
    // with a concrete break before any line is ended.
    default:
      return false;
  }
  e->column = 0;
  e->line++;
  return true;
}

// Reads the width from the byte at i, so i must lie inside s. A sequence that would run past the
// end of s is cut down to one byte, which keeps the loops that copy w bytes within bounds.
size_t CharWidth(std::string_view s, size_t i) {
  size_t w = static_cast<size_t>(width(static_cast<uint8_t>(s[i])));
  if (w == 0 || i + w > s.size()) w = 1;  // a stray byte is copied on its own
  return w;
}

// Copies one whole character and moves *i past it. The column grows by one however many bytes were
// copied, so widths and indents are measured in characters, not bytes.
bool write(yaml_emitter_t* e, std::string_view s, size_t* i) {
  if (!FlushIfNeeded(e)) return false;
  size_t w = CharWidth(s, *i);
  for (size_t k = 0; k < w; k++) e->buffer[e->buffer_pos++] = static_cast<uint8_t>(s[*i + k]);
  *i += w;
  e->column++;
  return true;
}

bool write_all(yaml_emitter_t* e, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (!write(e, s, &i)) return false;
  }
  return true;
}

// The caller must have *i on a line break. A newline is replaced by the configured break, so with
// CRLF one input byte becomes two. Another break character is copied unchanged, and the column
// that write advanced is then reset by hand.
bool write_break(yaml_emitter_t* e, std::string_view s, size_t* i) {
  if (s[*i] == '\n') {
    if (!put_break(e)) return false;
    (*i)++;
    return true;
  }
  if (!write(e, s, i)) return false;
  e->column = 0;
  e->line++;
  return true;
}

// Moves to the current indent, starting a new line only when the present one cannot be used. After
// a block "-" at column 0 with the indent raised to 2, indention is still true and the column is
// 1, so one space is added and a nested sequence continues as "- - a". After "key:" indention is
// false, so a break comes first.
bool yaml_emitter_write_indent(yaml_emitter_t* e) {
  // The indent is -1 until a collection or scalar raises it, and that counts as column 0 here.
  int64_t indent = e->indent >= 0 ? e->indent : 0;
  if (!e->indention || e->column > indent || (e->column == indent && !e->whitespace)) {
    if (!put_break(e)) return false;
  }
  while (e->column < indent) {
    if (!put(e, ' ')) return false;
  }
  e->whitespace = true;
  e->indention = true;
  return true;
}

// need_whitespace asks for a space before the indicator unless one is already there; is_whitespace
// says whether the indicator itself counts as one for what follows. Thus "[" passes true and ","
// passes false, which gives "[a, b]" when the next token asks for separation.
bool yaml_emitter_write_indicator(yaml_emitter_t* e, std::string_view indicator,
                                  bool need_whitespace, bool is_whitespace, bool is_indention) {
  if (need_whitespace && !e->whitespace) {
    if (!put(e, ' ')) return false;
  }
  if (!write_all(e, indicator)) return false;
  e->whitespace = is_whitespace;
  // Indention can only be kept here, not regained. It stays true while the line holds nothing but
  // indentation and block indicators, and yaml_emitter_write_indent uses that to decide whether it
  // may continue on the same line.
  e->indention = e->indention && is_indention;
  e->open_ended = false;
  return true;
}

}  // namespace emitter_internal

using namespace emitter_internal;  // NOLINT: this file implements them

namespace {

// Writes the name only. The "&" or "*" was put out just before by yaml_emitter_process_anchor, so
// no separating space may be added here.
bool yaml_emitter_write_anchor(yaml_emitter_t* e, std::string_view value) {
  if (!write_all(e, value)) return false;
  e->whitespace = false;
  e->indention = false;
  return true;
}

bool yaml_emitter_write_tag_handle(yaml_emitter_t* e, std::string_view value) {
  if (!e->whitespace) {
    if (!put(e, ' ')) return false;
  }
  if (!write_all(e, value)) return false;
  e->whitespace = false;
  e->indention = false;
  return true;
}

// The percent sign is not in this set, so a literal one in a tag is written as %25 and cannot be
// mistaken for the start of an escape.
bool IsTagContentChar(uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '-':
    case '_':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
    case '~':
      return true;
    default:
      return false;
  }
}

// Copies permitted characters and escapes the others byte by byte as a percent sign and two hex
// digits: a space (0x20) becomes %20, and the UTF-8 pair C3 A9 becomes %C3%A9. Pass
// need_whitespace as false when the text must join directly to a handle or to "!<".
bool yaml_emitter_write_tag_content(yaml_emitter_t* e, std::string_view value,
                                    bool need_whitespace) {
  static const char kHex[] = "0123456789ABCDEF";
  if (need_whitespace && !e->whitespace) {
    if (!put(e, ' ')) return false;
  }
  size_t i = 0;
  while (i < value.size()) {
    uint8_t c = static_cast<uint8_t>(value[i]);
    if (IsTagContentChar(c)) {
      if (!write(e, value, &i)) return false;
      continue;
    }
    size_t w = CharWidth(value, i);
    for (size_t k = 0; k < w; k++) {
      uint8_t octet = static_cast<uint8_t>(value[i + k]);
      if (!put(e, '%') || !put(e, static_cast<uint8_t>(kHex[octet >> 4])) ||
          !put(e, static_cast<uint8_t>(kHex[octet & 0x0F]))) {
        return false;
      }
    }
    i += w;
  }
  e->whitespace = false;
  e->indention = false;
  return true;
}

// Stores the mark as its three UTF-8 bytes and leaves the column alone, so the first line still
// counts as starting at column 0.
bool yaml_emitter_write_bom(yaml_emitter_t* e) {
  if (!FlushIfNeeded(e)) return false;
  e->buffer[e->buffer_pos++] = 0xEF;
  e->buffer[e->buffer_pos++] = 0xBB;
  e->buffer[e->buffer_pos++] = 0xBF;
  return true;
}

// --- Analysis of anchors, tags and directives.

bool yaml_emitter_analyze_anchor(yaml_emitter_t* e, const std::string& anchor, bool alias) {
  if (anchor.empty()) {
    return SetEmitterError(
        e, alias ? "alias value must not be empty" : "anchor value must not be empty");
  }
  for (char ch : anchor) {
    // Anchor names are written without quoting or escaping, so a character outside is_alpha has to
    // be refused here.
    if (!is_alpha(static_cast<uint8_t>(ch))) {
      return SetEmitterError(e, alias ? "alias value must contain alphanumerical characters only"
                                      : "anchor value must contain alphanumerical characters only");
    }
  }
  e->anchor_data.anchor = anchor;
  e->anchor_data.alias = alias;
  return true;
}

// Splits a tag at the first registered prefix that matches, not the longest, so the order of
// tag_directives matters. With the default "!" directive, "!foo" becomes handle "!" and suffix
// "foo". If no prefix matches, the handle stays empty, and yaml_emitter_process_tag then writes
// the tag in its "!<...>" form.
bool yaml_emitter_analyze_tag(yaml_emitter_t* e, const std::string& tag) {
  if (tag.empty()) return SetEmitterError(e, "tag value must not be empty");
  for (const auto& d : e->tag_directives) {
    if (d.prefix.size() <= tag.size() && tag.compare(0, d.prefix.size(), d.prefix) == 0) {
      e->tag_data.handle = d.handle;
      e->tag_data.suffix = tag.substr(d.prefix.size());
      return true;
    }
  }
  e->tag_data.handle.clear();
  e->tag_data.suffix = tag;
  return true;
}

bool yaml_emitter_analyze_tag_directive(yaml_emitter_t* e, const yaml_tag_directive_t& d) {
  const std::string& h = d.handle;
  if (h.empty()) return SetEmitterError(e, "tag handle must not be empty");
  if (h.front() != '!') return SetEmitterError(e, "tag handle must start with '!'");
  if (h.back() != '!') return SetEmitterError(e, "tag handle must end with '!'");
  // Checks only the characters between the two marks. For "!" and "!!" there are none, so the loop
  // does not run and both handles are accepted.
  for (size_t i = 1; i + 1 < h.size(); i++) {
    if (!is_alpha(static_cast<uint8_t>(h[i]))) {
      return SetEmitterError(e, "tag handle must contain alphanumerical characters only");
    }
  }
  if (d.prefix.empty()) return SetEmitterError(e, "tag prefix must not be empty");
  return true;
}

// Handles are unique within the list. With allow_duplicates an existing handle keeps its old
// prefix and the new value is dropped, which lets the defaults be added after a document's own
// directives without overriding them.
bool yaml_emitter_append_tag_directive(yaml_emitter_t* e, const yaml_tag_directive_t& value,
                                       bool allow_duplicates) {
  for (const auto& d : e->tag_directives) {
    if (d.handle == value.handle) {
      if (allow_duplicates) return true;
      return SetEmitterError(e, "duplicat %TAG directive");
    }
  }
  e->tag_directives.push_back(value);
  return true;
}

// Must run before the state machine sees the same event, because the simple-key test and the
// anchor and tag writers read these fields rather than the event. Clearing all three first keeps
// an anchor or tag of the previous event from being written again.
bool yaml_emitter_analyze_event(yaml_emitter_t* e, const yaml_event_t& event) {
  e->anchor_data = yaml_anchor_data_t();
  e->tag_data = yaml_tag_data_t();
  e->scalar_data = yaml_scalar_data_t();
  switch (event.event_type) {
    case yaml_ALIAS_EVENT:
      return yaml_emitter_analyze_anchor(e, event.anchor, true);
    case yaml_SCALAR_EVENT:
      if (!event.anchor.empty() && !yaml_emitter_analyze_anchor(e, event.anchor, false)) {
        return false;
      }
      // A scalar's tag is analyzed only in canonical mode or when neither implicit flag is set. In
      // the other cases tag_data stays empty here.
      if (!event.tag.empty() && (e->canonical || (!event.implicit && !event.quoted_implicit))) {
        if (!yaml_emitter_analyze_tag(e, event.tag)) return false;
      }
      return yaml_emitter_analyze_scalar(e, event.value);
    case yaml_SEQUENCE_START_EVENT:
    case yaml_MAPPING_START_EVENT:
      if (!event.anchor.empty() && !yaml_emitter_analyze_anchor(e, event.anchor, false)) {
        return false;
      }
      if (!event.tag.empty() && (e->canonical || !event.implicit)) {
        if (!yaml_emitter_analyze_tag(e, event.tag)) return false;
      }
      return true;
    default:
      return true;
  }
}

// --- Look-ahead.

bool yaml_emitter_need_more_events(yaml_emitter_t* e) {
  if (e->events_head == e->events.size()) return true;
  size_t accumulate;
  switch (e->events[e->events_head].event_type) {
    case yaml_DOCUMENT_START_EVENT:
      accumulate = 1;
      break;
    case yaml_SEQUENCE_START_EVENT:
      accumulate = 2;
      break;
    case yaml_MAPPING_START_EVENT:
      accumulate = 3;
      break;
    default:
      return false;
  }
  // The head counts too, so a sequence start goes ahead once three events are queued: itself and
  // two more.
  if (e->events.size() - e->events_head > accumulate) return false;
  int level = 0;
  for (size_t i = e->events_head; i < e->events.size(); i++) {
    switch (e->events[i].event_type) {
      case yaml_STREAM_START_EVENT:
      case yaml_DOCUMENT_START_EVENT:
      case yaml_SEQUENCE_START_EVENT:
      case yaml_MAPPING_START_EVENT:
        level++;
        break;
      case yaml_STREAM_END_EVENT:
      case yaml_DOCUMENT_END_EVENT:
      case yaml_SEQUENCE_END_EVENT:
      case yaml_MAPPING_END_EVENT:
        level--;
        break;
      default:
        break;
    }
    // Everything opened at the head has been closed again, so no further event can matter. A
    // sequence start followed at once by its end gives levels 1 and 0 and is released with only
    // two events queued.
    if (level == 0) return false;
  }
  return true;
}

// Answers false when the second event is not queued yet, so the result can be relied on only after
// yaml_emitter_need_more_events has let the head through.
bool NextIs(const yaml_emitter_t* e, yaml_event_type_t start, yaml_event_type_t end) {
  return e->events.size() - e->events_head >= 2 && e->events[e->events_head].event_type == start &&
         e->events[e->events_head + 1].event_type == end;
}

bool yaml_emitter_check_empty_sequence(const yaml_emitter_t* e) {
  return NextIs(e, yaml_SEQUENCE_START_EVENT, yaml_SEQUENCE_END_EVENT);
}

bool yaml_emitter_check_empty_mapping(const yaml_emitter_t* e) {
  return NextIs(e, yaml_MAPPING_START_EVENT, yaml_MAPPING_END_EVENT);
}

// Decides whether the node at the head can be written as "key:" or needs the "?" form. Collections
// qualify only when empty, and multiline scalars do not. It reads the analysis results, so it is
// valid only for the event that yaml_emitter_analyze_event has just handled.
bool yaml_emitter_check_simple_key(const yaml_emitter_t* e) {
  const yaml_event_t& event = e->events[e->events_head];
  size_t length = 0;
  switch (event.event_type) {
    case yaml_ALIAS_EVENT:
      length = e->anchor_data.anchor.size();
      break;
    case yaml_SCALAR_EVENT:
      if (e->scalar_data.multiline) return false;
      length = e->anchor_data.anchor.size() + e->tag_data.handle.size() +
               e->tag_data.suffix.size() + e->scalar_data.value.size();
      break;
    case yaml_SEQUENCE_START_EVENT:
      if (!yaml_emitter_check_empty_sequence(e)) return false;
      length = e->anchor_data.anchor.size() + e->tag_data.handle.size() + e->tag_data.suffix.size();
      break;
    case yaml_MAPPING_START_EVENT:
      if (!yaml_emitter_check_empty_mapping(e)) return false;
      length = e->anchor_data.anchor.size() + e->tag_data.handle.size() + e->tag_data.suffix.size();
      break;
    default:
      return false;
  }
  // The limit covers anchor, tag and value together and is measured in bytes. An 8-byte anchor
  // with a 120-byte value just fits; one more byte forces the "?" form.
  return length <= 128;
}

// --- Indentation and states.

void yaml_emitter_increase_indent(yaml_emitter_t* e, bool flow, bool indentless) {
  e->indents.push_back(e->indent);
  if (e->indent < 0) {
    e->indent = flow ? e->best_indent : 0;
  } else if (!indentless) {
    e->indent += e->best_indent;
  }
}

void PopIndent(yaml_emitter_t* e) {
  // An empty stack means pushes and pops inside the emitter no longer match, not that the caller
  // sent a bad event, so this throws instead of returning an error. PopState does the same.
  if (e->indents.empty()) throw Abort("emitter: indentation stack underflow");
  e->indent = e->indents.back();
  e->indents.pop_back();
}

// Returns to the state that was pushed before the node now finished. Scalars and aliases do this
// at once, collections only at their end event, so nesting depth lives in the states stack and not
// in the C++ call stack.
void PopState(yaml_emitter_t* e) {
  if (e->states.empty()) throw Abort("emitter: state stack underflow");
  e->state = e->states.back();
  e->states.pop_back();
}

bool yaml_emitter_process_anchor(yaml_emitter_t* e) {
  if (e->anchor_data.anchor.empty()) return true;
  if (!yaml_emitter_write_indicator(e, e->anchor_data.alias ? "*" : "&", true, false, false)) {
    return false;
  }
  return yaml_emitter_write_anchor(e, e->anchor_data.anchor);
}

bool yaml_emitter_process_tag(yaml_emitter_t* e) {
  const yaml_tag_data_t& t = e->tag_data;
  // Both parts are empty when the event had no tag or its tag was left implicit, and then nothing
  // is written.
  if (t.handle.empty() && t.suffix.empty()) return true;
  if (!t.handle.empty()) {
    if (!yaml_emitter_write_tag_handle(e, t.handle)) return false;
    // No space may be written here: "!!" and "int" have to come out as "!!int".
    if (!t.suffix.empty() && !yaml_emitter_write_tag_content(e, t.suffix, false)) return false;
    return true;
  }
  if (!yaml_emitter_write_indicator(e, "!<", true, false, false)) return false;
  if (!yaml_emitter_write_tag_content(e, t.suffix, false)) return false;
  return yaml_emitter_write_indicator(e, ">", false, false, false);
}

bool yaml_emitter_emit_node(yaml_emitter_t* e, const yaml_event_t& event, bool root, bool sequence,
                            bool mapping, bool simple_key);

// Settles the options before any text is written. An encoding set on the emitter wins over the one
// in the event, and UTF-8 is used if neither names one.
bool yaml_emitter_emit_stream_start(yaml_emitter_t* e, const yaml_event_t& event) {
  if (event.event_type != yaml_STREAM_START_EVENT) {
    return SetEmitterError(e, "expected STREAM-START");
  }
  if (e->encoding == yaml_ANY_ENCODING) e->encoding = event.encoding;
  if (e->encoding == yaml_ANY_ENCODING) e->encoding = yaml_UTF8_ENCODING;
  if (e->best_indent < 2 || e->best_indent > 9) e->best_indent = 2;
  // A width too small to be useful, including 0, becomes 80. With an indent of 2 that means 0 to
  // 4. A negative width means no limit and is turned into the largest 32-bit value, so later
  // comparisons need no special case.
  if (e->best_width >= 0 && e->best_width <= e->best_indent * 2) e->best_width = 80;
  if (e->best_width < 0) e->best_width = 2147483647;
  if (e->line_break == yaml_ANY_BREAK) e->line_break = yaml_LN_BREAK;
  e->indent = -1;
  e->line = 0;
  e->column = 0;
  e->whitespace = true;
  e->indention = true;
  if (e->encoding != yaml_UTF8_ENCODING && !yaml_emitter_write_bom(e)) return false;
  e->state = yaml_EMIT_FIRST_DOCUMENT_START_STATE;
  return true;
}

// Takes either a new document or the end of the stream. The first document may leave out "---" if
// its event is implicit; later ones, canonical output and documents with directives always get it.
bool yaml_emitter_emit_document_start(yaml_emitter_t* e, const yaml_event_t& event, bool first) {
  if (event.event_type == yaml_DOCUMENT_START_EVENT) {
    if (event.version_directive &&
        (event.version_directive->major != 1 || event.version_directive->minor != 1)) {
      return SetEmitterError(e, "incompatible %YAML directive");
    }
    for (const auto& d : event.tag_directives) {
      if (!yaml_emitter_analyze_tag_directive(e, d)) return false;
      if (!yaml_emitter_append_tag_directive(e, d, false)) return false;
    }
    // Added after the document's own directives and with duplicates allowed, so a document can
    // give "!" or "!!" another prefix without causing an error.
    static const yaml_tag_directive_t kDefaults[] = {{"!", "!"},
                                                     {"!!", std::string(kCoreTagPrefix)}};
    for (const auto& d : kDefaults) {
      if (!yaml_emitter_append_tag_directive(e, d, true)) return false;
    }
    bool implicit = event.implicit;
    if (!first || e->canonical) implicit = false;
    bool has_directives = event.version_directive.has_value() || !event.tag_directives.empty();
    // A directive may only follow a document that was explicitly closed, so "..." is written first
    // if the previous output was left open. Writing any indicator clears open_ended.
    if (has_directives && e->open_ended) {
      if (!yaml_emitter_write_indicator(e, "...", true, false, false)) return false;
      if (!yaml_emitter_write_indent(e)) return false;
    }
    if (event.version_directive) {
      implicit = false;
      if (!yaml_emitter_write_indicator(e, "%YAML", true, false, false)) return false;
      if (!yaml_emitter_write_indicator(e, "1.1", true, false, false)) return false;
      if (!yaml_emitter_write_indent(e)) return false;
    }
    if (!event.tag_directives.empty()) {
      implicit = false;
      for (const auto& d : event.tag_directives) {
        if (!yaml_emitter_write_indicator(e, "%TAG", true, false, false)) return false;
        if (!yaml_emitter_write_tag_handle(e, d.handle)) return false;
        if (!yaml_emitter_write_tag_content(e, d.prefix, true)) return false;
        if (!yaml_emitter_write_indent(e)) return false;
      }
    }
    if (!implicit) {
      if (!yaml_emitter_write_indent(e)) return false;
      if (!yaml_emitter_write_indicator(e, "---", true, false, false)) return false;
      if (e->canonical && !yaml_emitter_write_indent(e)) return false;
    }
    e->state = yaml_EMIT_DOCUMENT_CONTENT_STATE;
    return true;
  }
  if (event.event_type == yaml_STREAM_END_EVENT) {
    if (e->open_ended) {
      if (!yaml_emitter_write_indicator(e, "...", true, false, false)) return false;
      if (!yaml_emitter_write_indent(e)) return false;
    }
    if (!yaml_emitter_flush(e)) return false;
    e->state = yaml_EMIT_END_STATE;
    return true;
  }
  return SetEmitterError(e, "expected DOCUMENT-START or STREAM-END");
}

bool yaml_emitter_emit_document_content(yaml_emitter_t* e, const yaml_event_t& event) {
  // The follow-up state is pushed before the node is emitted because a scalar or alias root pops
  // it within this same call.
  e->states.push_back(yaml_EMIT_DOCUMENT_END_STATE);
  return yaml_emitter_emit_node(e, event, true, false, false, false);
}

bool yaml_emitter_emit_document_end(yaml_emitter_t* e, const yaml_event_t& event) {
  if (event.event_type != yaml_DOCUMENT_END_EVENT) {
    return SetEmitterError(e, "expected DOCUMENT-END");
  }
  // Ends the last content line, so a following "..." or "---" starts at the margin.
  if (!yaml_emitter_write_indent(e)) return false;
  if (!event.implicit) {
    if (!yaml_emitter_write_indicator(e, "...", true, false, false)) return false;
    if (!yaml_emitter_write_indent(e)) return false;
  }
  if (!yaml_emitter_flush(e)) return false;
  e->state = yaml_EMIT_DOCUMENT_START_STATE;
  // Directives apply to one document only. If they were kept, the next document declaring the same
  // handle would be rejected as a duplicate.
  e->tag_directives.clear();
  return true;
}

// Handles one event per call: the first call also writes "[", and the end event writes "]". An
// empty sequence does both in a single call and comes out as "[]".
bool yaml_emitter_emit_flow_sequence_item(yaml_emitter_t* e, const yaml_event_t& event,
                                          bool first) {
  if (first) {
    if (!yaml_emitter_write_indicator(e, "[", true, true, false)) return false;
    yaml_emitter_increase_indent(e, true, false);
    e->flow_level++;
  }
  if (event.event_type == yaml_SEQUENCE_END_EVENT) {
    e->flow_level--;
    // The indent is restored before the closing bracket, so in canonical mode "]" lines up with
    // the enclosing level and not with the items.
    PopIndent(e);
    if (e->canonical && !first) {
      if (!yaml_emitter_write_indicator(e, ",", false, false, false)) return false;
      if (!yaml_emitter_write_indent(e)) return false;
    }
    if (!yaml_emitter_write_indicator(e, "]", false, false, false)) return false;
    PopState(e);
    return true;
  }
  if (!first && !yaml_emitter_write_indicator(e, ",", false, false, false)) return false;
  // The width is tested only between items, so an item that starts within the limit may still run
  // past it.
  if (e->canonical || e->column > e->best_width) {
    if (!yaml_emitter_write_indent(e)) return false;
  }
  e->states.push_back(yaml_EMIT_FLOW_SEQUENCE_ITEM_STATE);
  return yaml_emitter_emit_node(e, event, false, true, false, false);
}

bool yaml_emitter_emit_flow_mapping_key(yaml_emitter_t* e, const yaml_event_t& event, bool first) {
  if (first) {
    if (!yaml_emitter_write_indicator(e, "{", true, true, false)) return false;
    yaml_emitter_increase_indent(e, true, false);
    e->flow_level++;
  }
  if (event.event_type == yaml_MAPPING_END_EVENT) {
    e->flow_level--;
    PopIndent(e);
    if (e->canonical && !first) {
      if (!yaml_emitter_write_indicator(e, ",", false, false, false)) return false;
      if (!yaml_emitter_write_indent(e)) return false;
    }
    if (!yaml_emitter_write_indicator(e, "}", false, false, false)) return false;
    PopState(e);
    return true;
  }
  if (!first && !yaml_emitter_write_indicator(e, ",", false, false, false)) return false;
  if (e->canonical || e->column > e->best_width) {
    if (!yaml_emitter_write_indent(e)) return false;
  }
  // Canonical output uses the "?" form for every key. The state pushed must match the form chosen,
  // since it tells yaml_emitter_emit_flow_mapping_value how to write the colon.
  if (!e->canonical && yaml_emitter_check_simple_key(e)) {
    e->states.push_back(yaml_EMIT_FLOW_MAPPING_SIMPLE_VALUE_STATE);
    return yaml_emitter_emit_node(e, event, false, false, true, true);
  }
  if (!yaml_emitter_write_indicator(e, "?", true, false, false)) return false;
  e->states.push_back(yaml_EMIT_FLOW_MAPPING_VALUE_STATE);
  return yaml_emitter_emit_node(e, event, false, false, true, false);
}

bool yaml_emitter_emit_flow_mapping_value(yaml_emitter_t* e, const yaml_event_t& event,
                                          bool simple) {
  if (simple) {
    // No space goes before the colon of a simple key, which gives "a:" and not "a :".
    if (!yaml_emitter_write_indicator(e, ":", false, false, false)) return false;
  } else {
    if (e->canonical || e->column > e->best_width) {
      if (!yaml_emitter_write_indent(e)) return false;
    }
    if (!yaml_emitter_write_indicator(e, ":", true, false, false)) return false;
  }
  e->states.push_back(yaml_EMIT_FLOW_MAPPING_KEY_STATE);
  return yaml_emitter_emit_node(e, event, false, false, true, false);
}

bool yaml_emitter_emit_block_sequence_item(yaml_emitter_t* e, const yaml_event_t& event,
                                           bool first) {
  // A sequence that is the value of a simple key stays at the key's indent: after "key:" indention
  // is false, so "- a" goes on the next line in the key's column. After "?" or a complex ":"
  // indention is still true and the sequence is indented. The context flag is the one
  // yaml_emitter_emit_node set for the sequence start, so it must be read before the first item is
  // emitted.
  if (first) yaml_emitter_increase_indent(e, false, e->mapping_context && !e->indention);
  if (event.event_type == yaml_SEQUENCE_END_EVENT) {
    PopIndent(e);
    PopState(e);
    return true;
  }
  if (!yaml_emitter_write_indent(e)) return false;
  // Passing true for is_indention lets a nested block collection start on the same line as the
  // dash.
  if (!yaml_emitter_write_indicator(e, "-", true, false, true)) return false;
  e->states.push_back(yaml_EMIT_BLOCK_SEQUENCE_ITEM_STATE);
  return yaml_emitter_emit_node(e, event, false, true, false, false);
}

bool yaml_emitter_emit_block_mapping_key(yaml_emitter_t* e, const yaml_event_t& event, bool first) {
  if (first) yaml_emitter_increase_indent(e, false, false);
  if (event.event_type == yaml_MAPPING_END_EVENT) {
    PopIndent(e);
    PopState(e);
    return true;
  }
  // Also puts the first key on a fresh line when the mapping follows "key:", or directly behind
  // the dash when it is a sequence item.
  if (!yaml_emitter_write_indent(e)) return false;
  if (yaml_emitter_check_simple_key(e)) {
    e->states.push_back(yaml_EMIT_BLOCK_MAPPING_SIMPLE_VALUE_STATE);
    return yaml_emitter_emit_node(e, event, false, false, true, true);
  }
  if (!yaml_emitter_write_indicator(e, "?", true, false, true)) return false;
  e->states.push_back(yaml_EMIT_BLOCK_MAPPING_VALUE_STATE);
  return yaml_emitter_emit_node(e, event, false, false, true, false);
}

bool yaml_emitter_emit_block_mapping_value(yaml_emitter_t* e, const yaml_event_t& event,
                                           bool simple) {
  if (simple) {
    if (!yaml_emitter_write_indicator(e, ":", false, false, false)) return false;
  } else {
    // The colon of a complex key stands on its own line, in the same column as its "?".
    if (!yaml_emitter_write_indent(e)) return false;
    if (!yaml_emitter_write_indicator(e, ":", true, false, true)) return false;
  }
  e->states.push_back(yaml_EMIT_BLOCK_MAPPING_KEY_STATE);
  return yaml_emitter_emit_node(e, event, false, false, true, false);
}

bool yaml_emitter_emit_alias(yaml_emitter_t* e) {
  if (!yaml_emitter_process_anchor(e)) return false;
  PopState(e);
  return true;
}

bool yaml_emitter_emit_scalar(yaml_emitter_t* e, const yaml_event_t& event) {
  if (!yaml_emitter_select_scalar_style(e, event)) return false;
  if (!yaml_emitter_process_anchor(e)) return false;
  if (!yaml_emitter_process_tag(e)) return false;
  // Raises the indent while the text is written, so continuation lines sit deeper than the parent:
  // inside a mapping at indent 0 with a step of 2, they start at column 2. At the document root
  // the indent goes from -1 to best_indent.
  yaml_emitter_increase_indent(e, true, false);
  if (!yaml_emitter_process_scalar(e)) return false;
  PopIndent(e);
  PopState(e);
  return true;
}

// Writes only the anchor and tag and picks the layout; the bracket or first dash comes with the
// next event. Inside a flow collection the requested style is ignored, as block layout cannot be
// nested there. An empty sequence also uses flow, because block layout has no way to show it.
bool yaml_emitter_emit_sequence_start(yaml_emitter_t* e, const yaml_event_t& event) {
  if (!yaml_emitter_process_anchor(e)) return false;
  if (!yaml_emitter_process_tag(e)) return false;
  if (e->flow_level > 0 || e->canonical || event.style == yaml_FLOW_SEQUENCE_STYLE ||
      yaml_emitter_check_empty_sequence(e)) {
    e->state = yaml_EMIT_FLOW_SEQUENCE_FIRST_ITEM_STATE;
  } else {
    e->state = yaml_EMIT_BLOCK_SEQUENCE_FIRST_ITEM_STATE;
  }
  return true;
}

bool yaml_emitter_emit_mapping_start(yaml_emitter_t* e, const yaml_event_t& event) {
  if (!yaml_emitter_process_anchor(e)) return false;
  if (!yaml_emitter_process_tag(e)) return false;
  if (e->flow_level > 0 || e->canonical || event.style == yaml_FLOW_MAPPING_STYLE ||
      yaml_emitter_check_empty_mapping(e)) {
    e->state = yaml_EMIT_FLOW_MAPPING_FIRST_KEY_STATE;
  } else {
    e->state = yaml_EMIT_BLOCK_MAPPING_FIRST_KEY_STATE;
  }
  return true;
}

// Callers must push the state that follows this node first, since its completion pops it. The
// context flags stay in force until the next node, so the first item or key of a collection can
// still see where that collection was placed.
bool yaml_emitter_emit_node(yaml_emitter_t* e, const yaml_event_t& event, bool root, bool sequence,
                            bool mapping, bool simple_key) {
  e->root_context = root;
  e->sequence_context = sequence;
  e->mapping_context = mapping;
  e->simple_key_context = simple_key;
  switch (event.event_type) {
    case yaml_ALIAS_EVENT:
      return yaml_emitter_emit_alias(e);
    case yaml_SCALAR_EVENT:
      return yaml_emitter_emit_scalar(e, event);
    case yaml_SEQUENCE_START_EVENT:
      return yaml_emitter_emit_sequence_start(e, event);
    case yaml_MAPPING_START_EVENT:
      return yaml_emitter_emit_mapping_start(e, event);
    default:
      return SetEmitterError(e, "expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS");
  }
}

bool yaml_emitter_state_machine(yaml_emitter_t* e, const yaml_event_t& event) {
  switch (e->state) {
    case yaml_EMIT_STREAM_START_STATE:
      return yaml_emitter_emit_stream_start(e, event);
    case yaml_EMIT_FIRST_DOCUMENT_START_STATE:
      return yaml_emitter_emit_document_start(e, event, true);
    case yaml_EMIT_DOCUMENT_START_STATE:
      return yaml_emitter_emit_document_start(e, event, false);
    case yaml_EMIT_DOCUMENT_CONTENT_STATE:
      return yaml_emitter_emit_document_content(e, event);
    case yaml_EMIT_DOCUMENT_END_STATE:
      return yaml_emitter_emit_document_end(e, event);
    case yaml_EMIT_FLOW_SEQUENCE_FIRST_ITEM_STATE:
      return yaml_emitter_emit_flow_sequence_item(e, event, true);
    case yaml_EMIT_FLOW_SEQUENCE_ITEM_STATE:
      return yaml_emitter_emit_flow_sequence_item(e, event, false);
    case yaml_EMIT_FLOW_MAPPING_FIRST_KEY_STATE:
      return yaml_emitter_emit_flow_mapping_key(e, event, true);
    case yaml_EMIT_FLOW_MAPPING_KEY_STATE:
      return yaml_emitter_emit_flow_mapping_key(e, event, false);
    case yaml_EMIT_FLOW_MAPPING_SIMPLE_VALUE_STATE:
      return yaml_emitter_emit_flow_mapping_value(e, event, true);
    case yaml_EMIT_FLOW_MAPPING_VALUE_STATE:
      return yaml_emitter_emit_flow_mapping_value(e, event, false);
    case yaml_EMIT_BLOCK_SEQUENCE_FIRST_ITEM_STATE:
      return yaml_emitter_emit_block_sequence_item(e, event, true);
    case yaml_EMIT_BLOCK_SEQUENCE_ITEM_STATE:
      return yaml_emitter_emit_block_sequence_item(e, event, false);
    case yaml_EMIT_BLOCK_MAPPING_FIRST_KEY_STATE:
      return yaml_emitter_emit_block_mapping_key(e, event, true);
    case yaml_EMIT_BLOCK_MAPPING_KEY_STATE:
      return yaml_emitter_emit_block_mapping_key(e, event, false);
    case yaml_EMIT_BLOCK_MAPPING_SIMPLE_VALUE_STATE:
      return yaml_emitter_emit_block_mapping_value(e, event, true);
    case yaml_EMIT_BLOCK_MAPPING_VALUE_STATE:
      return yaml_emitter_emit_block_mapping_value(e, event, false);
    case yaml_EMIT_END_STATE:
      // The end state is not left again, so further events keep failing until the emitter is
      // initialized anew.
      return SetEmitterError(e, "expected nothing after STREAM-END");
    default:
      throw Abort("invalid state");
  }
}

}  // namespace

// Resets the whole emitter, so options such as canonical, best_indent or line_break must be set
// after this call and before the stream start is emitted.
void yaml_emitter_initialize(yaml_emitter_t* emitter, ByteSink* sink) {
  *emitter = yaml_emitter_t();
  // This buffer needs its full size now because the writers store into it by index; the other
  // containers only reserve capacity.
  emitter->buffer.assign(OUTPUT_BUFFER_SIZE, 0);
  emitter->raw_buffer.reserve(OUTPUT_RAW_BUFFER_SIZE);
  emitter->states.reserve(INITIAL_STACK_SIZE);
  emitter->events.reserve(INITIAL_QUEUE_SIZE);
  emitter->write_handler = yaml_writer_write_handler;
  emitter->output_writer = sink;
}

// Queues a copy of the event, then handles as many queued events as the look-ahead permits.
// Success therefore does not mean that this event has been written; it may still be waiting, and
// an error it causes can show up in a later call.
bool yaml_emitter_emit(yaml_emitter_t* emitter, const yaml_event_t& event) {
  emitter->events.push_back(event);
  while (!yaml_emitter_need_more_events(emitter)) {
    // This reference stays valid through both calls because nothing in them adds to the queue.
    const yaml_event_t& head = emitter->events[emitter->events_head];
    if (!yaml_emitter_analyze_event(emitter, head)) return false;
    if (!yaml_emitter_state_machine(emitter, head)) return false;
    // Frees the strings of the handled event at once, since its slot stays in the vector until the
    // queue is empty. After a failure the event is neither cleared nor skipped.
    emitter->events[emitter->events_head] = yaml_event_t();
    emitter->events_head++;
  }
  // Handled slots are reclaimed only when nothing is waiting, which avoids shifting the remaining
  // events after each step.
  if (emitter->events_head == emitter->events.size()) {
    emitter->events.clear();
    emitter->events_head = 0;
  }
  return true;
}

}  // namespace dravo::tarnyaml
