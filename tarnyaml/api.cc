// Records shared by every stage: marks, errors, the byte sources and sinks,
// and the set-up of the parser record.

#include <cstring>

#include "fmt/format.h"
#include "tarnyaml/errors.h"
#include "tarnyaml/yaml_privateh.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

std::string YAML_mark_t::String() const { return fmt::format("line {}, column {}", line, column); }

ParserError::ParserError(YAML_error_type_t error_type, std::string context,
                         YAML_mark_t context_mark, std::string problem, YAML_mark_t problem_mark)
    : Error(""),
      ErrorType(error_type),
      Context(std::move(context)),
      ContextMark(context_mark),
      Problem(std::move(problem)),
      ProblemMark(problem_mark) {}

std::string ParserError::Message() const {
  return fmt::format("yaml: [{}] {} at line {}, column {}", Context, Problem, ProblemMark.line + 1,
                     ProblemMark.column + 1);
}

UnexpectedEventError::UnexpectedEventError(std::string value, yaml_event_type_t event_type,
                                           YAML_mark_t at)
    : Error(""), Value(std::move(value)), EventType(event_type), At(at) {}

std::string UnexpectedEventError::Message() const {
  return fmt::format("yaml: Unexpect event [{}]: '{}' at line {}, column {}",
                     static_cast<int>(EventType), Value, At.line + 1, At.column + 1);
}

// Allocated once and never deleted, so the reference stays valid even while other static objects
// are being destroyed.
const Status& EndOfData() {
  static const Status* kEnd = new Status(NewError("EOF"));
  return *kEnd;
}

// The end is reported only by a call that finds nothing left: 5 bytes read through a buffer of 3
// arrive as 3, then 2, then 0 with the end status.
Status BytesSource::Read(std::span<uint8_t> buf, size_t* n) {
  size_t left = bytes_.size() - pos_;
  if (left == 0) {
    *n = 0;
    return EndOfData();
  }
  size_t take = std::min(left, buf.size());
  std::memcpy(buf.data(), bytes_.data() + pos_, take);
  pos_ += take;
  *n = take;
  return Status::OK();
}

void yaml_parser_initialize(yaml_parser_t* parser) {
  *parser = yaml_parser_t();
  // The assignment above replaces the whole record, buffers included, so they have to be sized
  // after it.
  parser->raw_buffer.assign(INPUT_RAW_BUFFER_SIZE, 0);
  parser->buffer.assign(INPUT_BUFFER_SIZE, 0);
}

// Keeps a bare pointer to the source, which must outlive the parser. A second call throws instead
// of replacing the first source.
void yaml_parser_set_input_reader(yaml_parser_t* parser, ByteSource* source) {
  if (parser->read_handler) throw Abort("input already set");
  parser->read_handler = yaml_file_read_handler;
  parser->input_reader = source;
}

Status yaml_file_read_handler(yaml_parser_t* parser, std::span<uint8_t> buf, size_t* n) {
  return parser->input_reader->Read(buf, n);
}

Status yaml_writer_write_handler(yaml_emitter_t* emitter, std::string_view bytes) {
  return emitter->output_writer->Write(bytes);
}

// The lead byte carries the top bits and each following byte six more: U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp <= 0x7F) {
    out->push_back(static_cast<char>(cp));
  } else if (cp <= 0x7FF) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void copy_bytes(std::string* dest, const std::string& src, size_t* src_pos) {
  int w = width(static_cast<uint8_t>(src[*src_pos]));
  // A width of 0 would leave *src_pos where it is, and a caller looping over src would never get
  // further.
  if (w == 0) throw Abort("invalid width");
  dest->append(src, *src_pos, w);
  *src_pos += w;
}

void read(yaml_parser_t* parser, std::string* s) {
  int w = width(parser->buffer[parser->buffer_pos]);
  if (w == 0) throw Abort("invalid character sequence");
  if (s->capacity() == 0) s->reserve(32);
  s->append(reinterpret_cast<const char*>(parser->buffer.data() + parser->buffer_pos), w);
  // The buffer position counts bytes, while index, column and unread count characters: a two-byte
  // character moves the first by 2 and the others by 1.
  parser->buffer_pos += w;
  parser->mark.index++;
  parser->mark.column++;
  parser->unread--;
}

void read_line(yaml_parser_t* parser, std::string* s) {
  const uint8_t* b = parser->buffer.data();
  size_t p = parser->buffer_pos;
  // Tested before the lone '\r', or a CR LF pair would count as two line breaks. It is two
  // characters, so index and unread move by two.
  if (b[p] == '\r' && b[p + 1] == '\n') {
    s->push_back('\n');
    parser->buffer_pos += 2;
    parser->mark.index += 2;
    parser->unread -= 2;
  } else if (b[p] == '\r' || b[p] == '\n') {
    s->push_back('\n');
    parser->buffer_pos += 1;
    parser->mark.index++;
    parser->unread--;
  } else if (b[p] == 0xC2 && b[p + 1] == 0x85) {
    s->push_back('\n');
    parser->buffer_pos += 2;
    parser->mark.index++;
    parser->unread--;
  } else if (b[p] == 0xE2 && b[p + 1] == 0x80 && (b[p + 2] == 0xA8 || b[p + 2] == 0xA9)) {
    // These two separators keep their own three bytes; the other breaks are all stored as '\n'.
    s->append(reinterpret_cast<const char*>(b + p), 3);
    parser->buffer_pos += 3;
    parser->mark.index++;
    parser->unread--;
  } else {
    // Not at a line break: nothing is consumed and the mark stays as it is.
    return;
  }
  parser->mark.column = 0;
  parser->mark.line++;
}

// The result is false in every case, so a caller can record the error and fail in one return
// statement.
bool yaml_parser_set_reader_error(yaml_parser_t* parser, std::string problem, int64_t offset,
                                  int64_t value) {
  parser->error = yaml_READER_ERROR;
  parser->problem = std::move(problem);
  parser->problem_offset = offset;
  parser->problem_value = value;
  return false;
}

}  // namespace dravo::tarnyaml
