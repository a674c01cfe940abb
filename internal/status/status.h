// Errors as values: Status (success or an error object) and Result<T> (a value or
// an error). Error objects are immutable and shared; Status and Result are cheap to
// copy. Thread-safe: const methods may be called concurrently.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/status/fault.h"

namespace dravo {

class Error;

// Success, or a shared immutable error object.
class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(std::shared_ptr<const Error> error) : error_(std::move(error)) {}

  static Status OK() { return Status(); }

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const = delete;  // say ok() so intent stays visible

  // The error object, or nullptr on success.
  const Error* error() const { return error_.get(); }
  const std::shared_ptr<const Error>& shared_error() const { return error_; }

  // The full text: the error's message followed by ": cause" for each cause.
  // Empty on success.
  std::string ToString() const;

  // Returns true iff this error or one of its causes is the very object of
  // `sentinel` (identity, not text).
  bool Is(const Status& sentinel) const;

  // The first error in the cause chain whose concrete type is T, or nullptr.
  template <typename T>
  const T* As() const;

  friend bool operator==(const Status& a, const Status& b) { return a.error_ == b.error_; }

  void IgnoreError() const {}

 private:
  std::shared_ptr<const Error> error_;
};

// The base of every error object. Subclasses add typed fields that callers test
// for with Status::As<T>(); Message() may be overridden when the text is derived.
class Error {
 public:
  explicit Error(std::string message, Status cause = Status()) noexcept
      : message_(std::move(message)), cause_(std::move(cause)) {}
  virtual ~Error() = default;

  // This error's own text, without its causes.
  virtual std::string Message() const { return message_; }
  const Status& cause() const { return cause_; }

  // Message() then ": " and the cause's full text, when there is a cause.
  std::string ToString() const;

 private:
  std::string message_;
  Status cause_;
};

// An error with the given text.
Status NewError(std::string message);
// An error "context: cause"; returns `cause` unchanged when it is ok.
Status Wrap(const Status& cause, std::string context);
// An error object of concrete type T built from args.
template <typename T, typename... Args>
Status MakeError(Args&&... args) {
  static_assert(std::is_base_of_v<Error, T>);
  return Status(std::make_shared<const T>(std::forward<Args>(args)...));
}

template <typename T>
const T* Status::As() const {
  for (const Error* e = error_.get(); e != nullptr; e = e->cause().error()) {
    if (const T* t = dynamic_cast<const T*>(e)) return t;
  }
  return nullptr;
}

// A value of type T, or an error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : value_(value) {}                          // NOLINT: implicit
  Result(T&& value) : value_(std::move(value)) {}                    // NOLINT: implicit
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Status>>>
  Result(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT: implicit
  Result(Status status) : status_(std::move(status)) {   // NOLINT: implicit
    if (status_.ok()) throw InternalFault("Result constructed from an ok Status");
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const& { return status_; }
  Status status() && { return std::move(status_); }

  // REQUIRES: ok(). A programming fault otherwise.
  T& value() & {
    Check();
    return *value_;
  }
  const T& value() const& {
    Check();
    return *value_;
  }
  T&& value() && {
    Check();
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void Check() const {
    if (!status_.ok()) throw InternalFault("value of an error Result: " + status_.ToString());
  }

  std::optional<T> value_;
  Status status_;
};

namespace status_internal {
inline const Status& GetStatus(const Status& s) { return s; }
template <typename T>
const Status& GetStatus(const Result<T>& r) {
  return r.status();
}
}  // namespace status_internal

}  // namespace dravo

#define DRAVO_STATUS_CONCAT_INNER(a, b) a##b
#define DRAVO_STATUS_CONCAT(a, b) DRAVO_STATUS_CONCAT_INNER(a, b)

// Returns the error of a Status or Result expression from the enclosing function.
#define DRAVO_RETURN_IF_ERROR(expr)                                              \
  do {                                                                           \
    const auto& dravo_status_tmp = (expr);                                       \
    if (!::dravo::status_internal::GetStatus(dravo_status_tmp).ok())             \
      return ::dravo::status_internal::GetStatus(dravo_status_tmp);              \
  } while (0)

// Evaluates a Result expression; returns its error, or assigns its value to lhs
// (which may be a declaration: DRAVO_ASSIGN_OR_RETURN(auto x, F())).
#define DRAVO_ASSIGN_OR_RETURN(lhs, expr) \
  DRAVO_ASSIGN_OR_RETURN_IMPL(DRAVO_STATUS_CONCAT(dravo_result_, __LINE__), lhs, expr)
#define DRAVO_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                                \
  if (!tmp.ok()) return std::move(tmp).status();    \
  lhs = std::move(tmp).value()
