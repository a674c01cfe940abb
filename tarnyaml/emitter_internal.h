// Operations the emitter (emitter.cc) and the scalar analysis and writers
// (writer.cc) share. Not for other modules.
#pragma once

#include <string_view>

#include "tarnyaml/yaml_privateh.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

// Scalar analysis, style choice and writers (writer.cc).
bool yaml_emitter_analyze_scalar(yaml_emitter_t* e, const std::string& value);
bool yaml_emitter_select_scalar_style(yaml_emitter_t* e, const yaml_event_t& event);
bool yaml_emitter_process_scalar(yaml_emitter_t* e);

namespace emitter_internal {

bool SetEmitterError(yaml_emitter_t* e, const char* problem);
// The width of the character at s[i], 1 for a byte that begins none or is cut
// off by the end, so that no write reads past the string.
size_t CharWidth(std::string_view s, size_t i);

// Output operations: each flushes first when the buffer is nearly full.
bool put(yaml_emitter_t* e, uint8_t value);
bool put_break(yaml_emitter_t* e);
bool write(yaml_emitter_t* e, std::string_view s, size_t* i);
bool write_all(yaml_emitter_t* e, std::string_view s);
bool write_break(yaml_emitter_t* e, std::string_view s, size_t* i);
bool yaml_emitter_write_indent(yaml_emitter_t* e);
bool yaml_emitter_write_indicator(yaml_emitter_t* e, std::string_view indicator,
                                  bool need_whitespace, bool is_whitespace, bool is_indention);

}  // namespace emitter_internal
}  // namespace dravo::tarnyaml
