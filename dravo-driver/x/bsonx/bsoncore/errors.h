// Error types and shared error values of the raw BSON layer. Error objects are
// immutable once made; the shared values are made on first use and compared by
// identity (Status::Is). Thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/status/fault.h"
#include "internal/status/status.h"

namespace dravo::bsoncore {

// A read-only view of raw bytes owned by someone else.
using ByteView = std::span<const uint8_t>;

// Bytes that end too early or cannot be split into elements. Keeps copies of the
// first bytes it was given (an error may outlive them; at most kKeptBytes of each
// view, so that a fault in a 16 MB reply copies no more than that) and the call stack
// where it was made. Text: "too few bytes to read next component". Only malformed
// bytes make one: a missing key or a value of another type never does.
class InsufficientBytesError : public Error {
 public:
  static constexpr size_t kKeptBytes = 256;

  InsufficientBytesError(ByteView source, ByteView remaining);

  // The whole byte view the failing operation was given (its first kKeptBytes).
  const std::vector<uint8_t>& Source() const { return source_; }
  // The bytes not yet consumed where reading stopped (their first kKeptBytes).
  const std::vector<uint8_t>& Remaining() const { return remaining_; }
  // The sizes of the two views, however many bytes were kept.
  size_t SourceSize() const { return source_size_; }
  size_t RemainingSize() const { return remaining_size_; }
  // One "module.Function file:line" text per active call, innermost first,
  // starting with the error's constructor.
  std::vector<std::string> Stack() const;
  // "too few bytes to read next component: [frame, frame, ...]".
  std::string ErrorStack() const;
  // Returns true iff `other` holds an InsufficientBytesError, whatever its fields.
  static bool Equal(const Status& other);

 private:
  std::vector<uint8_t> source_;
  std::vector<uint8_t> remaining_;
  size_t source_size_;
  size_t remaining_size_;
  std::vector<void*> frames_;
};

// Makes an InsufficientBytesError, capturing the caller's stack.
Status NewInsufficientBytesError(ByteView source, ByteView remaining);

// A key path tried to go below a value that is neither a document nor an array.
class InvalidDepthTraversalError : public Error {
 public:
  InvalidDepthTraversalError(std::string key, bsontype::Type type);
  const std::string& Key() const { return key_; }
  bsontype::Type Type() const { return type_; }

 private:
  std::string key_;
  bsontype::Type type_;
};

// "element is missing type" or "element is missing key".
class MalformedElementError : public Error {
 public:
  using Error::Error;
};

// A document or array whose length or terminator is wrong.
class ValidationError : public Error {
 public:
  using Error::Error;
};

// A typed getter or conversion called on a value of another type. Text:
// "Call of <Method> on <type name> type".
class ElementTypeError : public Error {
 public:
  ElementTypeError(std::string method, bsontype::Type type);
  const std::string& Method() const { return method_; }
  bsontype::Type Type() const { return type_; }

 private:
  std::string method_;
  bsontype::Type type_;
};

// What the plain getters, AsInt32/AsInt64 and Index throw on misuse: a
// programming fault that still carries the error value (an ElementTypeError or an
// InsufficientBytesError) for a caller that recovers it. Code that reads outside
// input uses the OK and Err forms instead, which never throw.
class RawFault : public InternalFault {
 public:
  explicit RawFault(Status error);
  const Status& error() const { return error_; }

 private:
  Status error_;
};

// The length ValidationError of Validate: "<document|array> length exceeds
// available bytes. length=%d remainingBytes=%d".
Status NewDocumentLengthError(int64_t length, int64_t rem);
Status NewArrayLengthError(int64_t length, int64_t rem);

// Shared error values, made once; copying them writes no shared counter.
const Status& ErrEmptyKey();                      // "empty key provided"
const Status& ErrElementNotFound();               // "element not found"
const Status& ErrOutOfBounds();                   // "out of bounds"
const Status& ErrCorruptedDocument();             // document sequences
const Status& ErrNonDocument();                   // document sequences
const Status& ErrInvalidDocumentSequenceStyle();  // document sequences
// The end-of-input error, text "EOF": the one such value of the BSON layers.
const Status& ErrEOF();

// Checks for text that enters the raw layer from outside: a key, a regular
// expression's pattern or options holding a 0x00 byte would end early on the wire
// and let the rest be read as further elements. The appenders assume checked
// input; the builder and the value writers check with these.
Status ValidateKey(std::string_view key);
Status ValidateRegex(std::string_view pattern, std::string_view options);

}  // namespace dravo::bsoncore
