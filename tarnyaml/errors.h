// The two error records of a failed read: ParserError (a reader, scanner or
// parser failure) and UnexpectedEventError (an event that starts no node where
// the decoder needs one). Immutable; safe to share between threads.
#pragma once

#include <string>

#include "internal/status/status.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

class ParserError : public Error {
 public:
  ParserError(YAML_error_type_t error_type, std::string context, YAML_mark_t context_mark,
              std::string problem, YAML_mark_t problem_mark);

  // "yaml: [context] problem at line L, column C", counted from 1.
  std::string Message() const override;

  YAML_error_type_t ErrorType;
  std::string Context;
  YAML_mark_t ContextMark;
  std::string Problem;
  YAML_mark_t ProblemMark;
};

class UnexpectedEventError : public Error {
 public:
  UnexpectedEventError(std::string value, yaml_event_type_t event_type, YAML_mark_t at);

  // "yaml: Unexpect event [N]: 'value' at line L, column C", counted from 1.
  std::string Message() const override;

  std::string Value;
  yaml_event_type_t EventType;
  YAML_mark_t At;
};

}  // namespace dravo::tarnyaml
