// An error with a message of its own around an inner error, printed as the chain
// of messages joined by ": " ("error parsing uri: <the parser's error>").
#pragma once

#include <fmt/format.h>

#include <string>

#include "internal/status/status.h"

namespace dravo::internal {

class WrappedError : public Error {
 public:
  WrappedError(std::string message, Status inner) : Error(std::move(message), std::move(inner)) {}
  const Status& Inner() const { return cause(); }
};

template <typename... Args>
Status WrapErrorf(Status inner, fmt::format_string<Args...> format, Args&&... args) {
  return MakeError<WrappedError>(fmt::format(format, std::forward<Args>(args)...),
                                 std::move(inner));
}

// Each error's own message, outermost first, joined by ": ".
inline std::string RolledUpErrorMessage(const Status& err) { return err.ToString(); }

}  // namespace dravo::internal
