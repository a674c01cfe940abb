// The records the stages of the YAML module hand each other: marks, tokens,
// events, the parser record (reader, scanner and parser state) and the emitter
// record, with their enumerations. Plain data; a record belongs to one task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/status/status.h"

namespace dravo::tarnyaml {

// A position in the decoded input, counted from 0: characters (not bytes)
// since the start, line breaks since the start, characters since the last
// line break.
struct YAML_mark_t {
  int64_t index = 0;
  int64_t line = 0;
  int64_t column = 0;

  // "line %d, column %d", counted from 0.
  std::string String() const;
  friend bool operator==(const YAML_mark_t&, const YAML_mark_t&) = default;
};

enum yaml_encoding_t : int {
  yaml_ANY_ENCODING = 0,
  yaml_UTF8_ENCODING = 1,
  yaml_UTF16LE_ENCODING = 2,
  yaml_UTF16BE_ENCODING = 3,
};

enum yaml_break_t : int {
  yaml_ANY_BREAK = 0,
  yaml_CR_BREAK = 1,
  yaml_LN_BREAK = 2,
  yaml_CRLN_BREAK = 3,
};

enum YAML_error_type_t : int {
  yaml_NO_ERROR = 0,
  yaml_READER_ERROR = 2,
  yaml_SCANNER_ERROR = 3,
  yaml_PARSER_ERROR = 4,
  yaml_WRITER_ERROR = 6,
  yaml_EMITTER_ERROR = 7,
};

// One of the three style enumerations below, by the event's kind.
using yaml_style_t = int;

enum yaml_scalar_style_t : int {
  yaml_ANY_SCALAR_STYLE = 0,
  yaml_PLAIN_SCALAR_STYLE = 1,
  yaml_SINGLE_QUOTED_SCALAR_STYLE = 2,
  yaml_DOUBLE_QUOTED_SCALAR_STYLE = 3,
  yaml_LITERAL_SCALAR_STYLE = 4,
  yaml_FOLDED_SCALAR_STYLE = 5,
};

enum yaml_sequence_style_t : int {
  yaml_ANY_SEQUENCE_STYLE = 0,
  yaml_BLOCK_SEQUENCE_STYLE = 1,
  yaml_FLOW_SEQUENCE_STYLE = 2,
};

enum yaml_mapping_style_t : int {
  yaml_ANY_MAPPING_STYLE = 0,
  yaml_BLOCK_MAPPING_STYLE = 1,
  yaml_FLOW_MAPPING_STYLE = 2,
};

struct yaml_version_directive_t {
  int major = 0;
  int minor = 0;
};

struct yaml_tag_directive_t {
  std::string handle;
  std::string prefix;
};

// The prefix that the "!!" handle stands for.
inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

enum yaml_token_type_t : int {
  yaml_NO_TOKEN = 0,
  yaml_STREAM_START_TOKEN = 1,
  yaml_STREAM_END_TOKEN = 2,
  yaml_VERSION_DIRECTIVE_TOKEN = 3,
  yaml_TAG_DIRECTIVE_TOKEN = 4,
  yaml_DOCUMENT_START_TOKEN = 5,
  yaml_DOCUMENT_END_TOKEN = 6,
  yaml_BLOCK_SEQUENCE_START_TOKEN = 7,
  yaml_BLOCK_MAPPING_START_TOKEN = 8,
  yaml_BLOCK_END_TOKEN = 9,
  yaml_FLOW_SEQUENCE_START_TOKEN = 10,
  yaml_FLOW_SEQUENCE_END_TOKEN = 11,
  yaml_FLOW_MAPPING_START_TOKEN = 12,
  yaml_FLOW_MAPPING_END_TOKEN = 13,
  yaml_BLOCK_ENTRY_TOKEN = 14,
  yaml_FLOW_ENTRY_TOKEN = 15,
  yaml_KEY_TOKEN = 16,
  yaml_VALUE_TOKEN = 17,
  yaml_ALIAS_TOKEN = 18,
  yaml_ANCHOR_TOKEN = 19,
  yaml_TAG_TOKEN = 20,
  yaml_SCALAR_TOKEN = 21,
};

struct yaml_token_t {
  yaml_token_type_t token_type = yaml_NO_TOKEN;
  yaml_encoding_t encoding = yaml_ANY_ENCODING;
  std::string value;   // alias/anchor name, tag handle, tag-directive handle, scalar text
  std::string suffix;  // tag suffix
  yaml_scalar_style_t style = yaml_ANY_SCALAR_STYLE;
  std::string prefix;  // tag-directive prefix
  YAML_mark_t start_mark;
  YAML_mark_t end_mark;
  int major = 0;
  int minor = 0;
};

enum yaml_event_type_t : int {
  yaml_NO_EVENT = 0,
  yaml_STREAM_START_EVENT = 1,
  yaml_STREAM_END_EVENT = 2,
  yaml_DOCUMENT_START_EVENT = 3,
  yaml_DOCUMENT_END_EVENT = 4,
  yaml_ALIAS_EVENT = 5,
  yaml_SCALAR_EVENT = 6,
  yaml_SEQUENCE_START_EVENT = 7,
  yaml_SEQUENCE_END_EVENT = 8,
  yaml_MAPPING_START_EVENT = 9,
  yaml_MAPPING_END_EVENT = 10,
};

// One event. Fields a kind does not use stay empty, false or zero; a
// default-constructed event is the cleared record of kind yaml_NO_EVENT.
struct yaml_event_t {
  yaml_event_type_t event_type = yaml_NO_EVENT;
  yaml_encoding_t encoding = yaml_ANY_ENCODING;
  std::optional<yaml_version_directive_t> version_directive;
  std::vector<yaml_tag_directive_t> tag_directives;
  // DOCUMENT_START/END: no marker; collections: no tag; SCALAR: plain-implicit.
  bool implicit = false;
  std::string anchor;
  std::string tag;
  std::string value;
  bool quoted_implicit = false;
  yaml_style_t style = 0;
  YAML_mark_t start_mark;
  YAML_mark_t end_mark;
};

// Thrown for a misuse of the module's own interfaces ("input already set",
// "invalid state"): never reached through input. The decoder and the encoder
// turn it into their returned error.
class Abort : public std::runtime_error {
 public:
  explicit Abort(const std::string& message) : std::runtime_error(message) {}
};

// ---------------------------------------------------------------------------
// Reading side.

// A source of raw input bytes. Read stores up to buf.size() bytes, sets *n and
// returns OK, EndOfData() at the end (possibly with bytes), or another error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Status Read(std::span<uint8_t> buf, size_t* n) = 0;
};

// The sentinel a ByteSource returns at the end of its data (compare with Is).
const Status& EndOfData();

// A ByteSource over bytes it owns.
class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  Status Read(std::span<uint8_t> buf, size_t* n) override;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

struct yaml_parser_t;
using yaml_read_handler_t =
    std::function<Status(yaml_parser_t* parser, std::span<uint8_t> buf, size_t* n)>;

struct yaml_simple_key_t {
  bool possible = false;
  bool required = false;
  int64_t token_number = 0;
  YAML_mark_t mark;
};

enum yaml_parser_state_t : int {
  yaml_PARSE_STREAM_START_STATE = 0,
  yaml_PARSE_IMPLICIT_DOCUMENT_START_STATE,
  yaml_PARSE_DOCUMENT_START_STATE,
  yaml_PARSE_DOCUMENT_CONTENT_STATE,
  yaml_PARSE_DOCUMENT_END_STATE,
  yaml_PARSE_BLOCK_NODE_STATE,
  yaml_PARSE_BLOCK_NODE_OR_INDENTLESS_SEQUENCE_STATE,
  yaml_PARSE_FLOW_NODE_STATE,
  yaml_PARSE_BLOCK_SEQUENCE_FIRST_ENTRY_STATE,
  yaml_PARSE_BLOCK_SEQUENCE_ENTRY_STATE,
  yaml_PARSE_INDENTLESS_SEQUENCE_ENTRY_STATE,
  yaml_PARSE_BLOCK_MAPPING_FIRST_KEY_STATE,
  yaml_PARSE_BLOCK_MAPPING_KEY_STATE,
  yaml_PARSE_BLOCK_MAPPING_VALUE_STATE,
  yaml_PARSE_FLOW_SEQUENCE_FIRST_ENTRY_STATE,
  yaml_PARSE_FLOW_SEQUENCE_ENTRY_STATE,
  yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_KEY_STATE,
  yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_VALUE_STATE,
  yaml_PARSE_FLOW_SEQUENCE_ENTRY_MAPPING_END_STATE,
  yaml_PARSE_FLOW_MAPPING_FIRST_KEY_STATE,
  yaml_PARSE_FLOW_MAPPING_KEY_STATE,
  yaml_PARSE_FLOW_MAPPING_VALUE_STATE,
  yaml_PARSE_FLOW_MAPPING_EMPTY_VALUE_STATE,
  yaml_PARSE_END_STATE,
};

inline constexpr size_t INPUT_RAW_BUFFER_SIZE = 1024;
inline constexpr size_t INPUT_BUFFER_SIZE = INPUT_RAW_BUFFER_SIZE * 3;

// The state of the reader, the scanner and the parser of one input.
struct yaml_parser_t {
  // Error fields.
  YAML_error_type_t error = yaml_NO_ERROR;
  std::string problem;
  int64_t problem_offset = 0;
  int64_t problem_value = 0;
  YAML_mark_t problem_mark;
  std::string context;
  YAML_mark_t context_mark;

  // Reader.
  yaml_read_handler_t read_handler;
  ByteSource* input_reader = nullptr;
  bool eof = false;
  std::vector<uint8_t> buffer;  // decoded UTF-8; size() is the capacity
  size_t buffer_len = 0;        // end of the decoded data
  size_t buffer_pos = 0;
  int64_t unread = 0;
  std::vector<uint8_t> raw_buffer;  // size() is the capacity
  size_t raw_buffer_len = 0;
  size_t raw_buffer_pos = 0;
  yaml_encoding_t encoding = yaml_ANY_ENCODING;
  int64_t offset = 0;
  YAML_mark_t mark;

  // Scanner.
  bool stream_start_produced = false;
  bool stream_end_produced = false;
  int64_t flow_level = 0;
  std::vector<yaml_token_t> tokens;
  size_t tokens_head = 0;
  int64_t tokens_parsed = 0;
  bool token_available = false;
  std::vector<int64_t> indents;
  int64_t indent = 0;
  bool simple_key_allowed = false;
  std::vector<yaml_simple_key_t> simple_keys;

  // Parser.
  std::vector<yaml_parser_state_t> states;
  yaml_parser_state_t state = yaml_PARSE_STREAM_START_STATE;
  std::vector<YAML_mark_t> marks;
  std::vector<yaml_tag_directive_t> tag_directives;
};

// Clears the record and makes its two input buffers.
void yaml_parser_initialize(yaml_parser_t* parser);
// Reads the input from `source` (which must outlive the parser). Throws Abort
// "input already set" when a read handler is already set.
void yaml_parser_set_input_reader(yaml_parser_t* parser, ByteSource* source);
// The module's read handler: one read of parser->input_reader.
Status yaml_file_read_handler(yaml_parser_t* parser, std::span<uint8_t> buf, size_t* n);

// Produces the next event into *event (cleared first). Returns false on a
// reader, scanner or parser error, recorded in the parser record; after an
// error, at the stream's end and after STREAM-END, gives the empty event.
bool yaml_parser_parse(yaml_parser_t* parser, yaml_event_t* event);

// Scanner interface used by the parser (and by tests of the token stream).
// Returns the head token, or nullptr on an error; valid until the next call.
yaml_token_t* peek_token(yaml_parser_t* parser);
void skip_token(yaml_parser_t* parser);

// ---------------------------------------------------------------------------
// Writing side.

// A sink of output bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status Write(std::string_view bytes) = 0;
};

// A ByteSink appending to a string it does not own.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  Status Write(std::string_view bytes) override {
    out_->append(bytes);
    return Status::OK();
  }

 private:
  std::string* out_;
};

struct yaml_emitter_t;
using yaml_write_handler_t = std::function<Status(yaml_emitter_t* emitter, std::string_view)>;

// The module's write handler: writes the whole block to emitter->output_writer.
Status yaml_writer_write_handler(yaml_emitter_t* emitter, std::string_view bytes);

enum yaml_emitter_state_t : int {
  yaml_EMIT_STREAM_START_STATE = 0,
  yaml_EMIT_FIRST_DOCUMENT_START_STATE,
  yaml_EMIT_DOCUMENT_START_STATE,
  yaml_EMIT_DOCUMENT_CONTENT_STATE,
  yaml_EMIT_DOCUMENT_END_STATE,
  yaml_EMIT_FLOW_SEQUENCE_FIRST_ITEM_STATE,
  yaml_EMIT_FLOW_SEQUENCE_ITEM_STATE,
  yaml_EMIT_FLOW_MAPPING_FIRST_KEY_STATE,
  yaml_EMIT_FLOW_MAPPING_KEY_STATE,
  yaml_EMIT_FLOW_MAPPING_SIMPLE_VALUE_STATE,
  yaml_EMIT_FLOW_MAPPING_VALUE_STATE,
  yaml_EMIT_BLOCK_SEQUENCE_FIRST_ITEM_STATE,
  yaml_EMIT_BLOCK_SEQUENCE_ITEM_STATE,
  yaml_EMIT_BLOCK_MAPPING_FIRST_KEY_STATE,
  yaml_EMIT_BLOCK_MAPPING_KEY_STATE,
  yaml_EMIT_BLOCK_MAPPING_SIMPLE_VALUE_STATE,
  yaml_EMIT_BLOCK_MAPPING_VALUE_STATE,
  yaml_EMIT_END_STATE,
};

inline constexpr size_t OUTPUT_BUFFER_SIZE = 512;
inline constexpr size_t OUTPUT_RAW_BUFFER_SIZE = 1026;
inline constexpr size_t INITIAL_STACK_SIZE = 16;
inline constexpr size_t INITIAL_QUEUE_SIZE = 16;

struct yaml_anchor_data_t {
  std::string anchor;  // empty: no anchor
  bool alias = false;
};

struct yaml_tag_data_t {
  std::string handle;
  std::string suffix;
};

struct yaml_scalar_data_t {
  std::string value;
  bool multiline = false;
  bool flow_plain_allowed = false;
  bool block_plain_allowed = false;
  bool single_quoted_allowed = false;
  bool block_allowed = false;
  yaml_scalar_style_t style = yaml_ANY_SCALAR_STYLE;
};

// The state of one emitter writing one stream.
struct yaml_emitter_t {
  YAML_error_type_t error = yaml_NO_ERROR;
  std::string problem;
  yaml_write_handler_t write_handler;
  ByteSink* output_writer = nullptr;
  std::vector<uint8_t> buffer;  // size() is OUTPUT_BUFFER_SIZE
  size_t buffer_pos = 0;
  std::vector<uint8_t> raw_buffer;
  yaml_encoding_t encoding = yaml_ANY_ENCODING;
  bool canonical = false;
  int64_t best_indent = 0;
  int64_t best_width = 0;
  bool unicode = false;
  yaml_break_t line_break = yaml_ANY_BREAK;
  std::vector<yaml_emitter_state_t> states;
  yaml_emitter_state_t state = yaml_EMIT_STREAM_START_STATE;
  std::vector<yaml_event_t> events;
  size_t events_head = 0;
  std::vector<int64_t> indents;
  std::vector<yaml_tag_directive_t> tag_directives;
  int64_t indent = 0;
  int64_t flow_level = 0;
  bool root_context = false;
  bool sequence_context = false;
  bool mapping_context = false;
  bool simple_key_context = false;
  int64_t line = 0;
  int64_t column = 0;
  bool whitespace = false;
  bool indention = false;
  bool open_ended = false;
  yaml_anchor_data_t anchor_data;
  yaml_tag_data_t tag_data;
  yaml_scalar_data_t scalar_data;
};

// Sets up a zeroed emitter with its buffers, writing through
// yaml_writer_write_handler to `sink` (which must outlive the emitter).
void yaml_emitter_initialize(yaml_emitter_t* emitter, ByteSink* sink);
// Queues a copy of the event and processes queued events as far as the
// look-ahead allows. False after a failure, with error and problem set.
// Throws Abort for an internal stop ("invalid state", "unknown scalar").
bool yaml_emitter_emit(yaml_emitter_t* emitter, const yaml_event_t& event);
// Hands the buffered output to the write handler.
bool yaml_emitter_flush(yaml_emitter_t* emitter);

}  // namespace dravo::tarnyaml
