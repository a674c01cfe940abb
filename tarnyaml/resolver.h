// Scalar resolution: which value the text of a scalar event stands for.
// Typed resolution stores the text into a target whose type is fixed and
// fails when the text does not fit it; dynamic resolution chooses the kind
// from the text and never fails. Reentrant; the tables are read-only.
#pragma once

#include <string>
#include <utility>

#include "internal/status/status.h"
#include "tarnyaml/typedesc.h"
#include "tarnyaml/value.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

// The full core tag of a type name: "tag:yaml.org,2002:" + name.
std::string CoreTag(std::string_view name);

// Typed resolution of a scalar event into the value of `type` at `place`.
// Returns the tag; on failure the place keeps its value.
Result<std::string> resolve(const yaml_event_t& event, const Type* type, void* place,
                            bool use_number);

// Dynamic resolution: the tag and the value.
std::pair<std::string, Value> resolveInterface(const yaml_event_t& event, bool use_number);

// True iff the event's tag is "!binary" or the full !!binary tag.
bool hasBinaryTag(const yaml_event_t& event);

// True iff the scalar was written in single or double quotes.
bool isQuotedScalar(const yaml_event_t& event);

// True iff the scalar stands for null when read into `type`: a null word ("~",
// null, Null, NULL), unless it is quoted and `type` (looked through pointers)
// reads a text, which a text, a dynamic value and a hooked type do; there the
// quoted word stays a text. The encoder quotes a text such as "null" precisely
// so that it reads back as that text (a table or column named null must survive
// a write and a read); read into anything else a null word is null, a pointer
// included, however it is written.
bool IsNullScalar(const yaml_event_t& event, const Type* type);

// The shortest text that reads back as `v` at `bits` (32 or 64) precision,
// with the exponent form below 1e-4 and from 1e+06 on: 100000, 1e+06, 1.5,
// 0.0001, 1e-05, +Inf, -Inf, NaN.
std::string ShortestFloat(double v, int bits);

// Standard base64 with "=" padding.
std::string EncodeBase64(std::string_view bytes);

}  // namespace dravo::tarnyaml
