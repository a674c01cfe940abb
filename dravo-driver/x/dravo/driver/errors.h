// The driver's failures of a command or an exchange: server errors decoded from a
// reply, write errors, and the package's fixed error values (compared by identity).
// Every text and document an error holds is a copy, so an error outlives the reply
// it came from. Immutable once made; safe to share between tasks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/dravo/description/server.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "internal/status/status.h"

namespace dravo::driver {

inline constexpr std::string_view NetworkError = "NetworkError";
inline constexpr std::string_view RetryableWriteError = "RetryableWriteError";
inline constexpr std::string_view TransientTransactionError = "TransientTransactionError";
inline constexpr std::string_view UnknownTransactionCommitResult = "UnknownTransactionCommitResult";

// The fixed errors of the package.
const Status& ErrDocumentTooLarge();
const Status& ErrCursorNotFound();
const Status& ErrUnacknowledgedWrite();
const Status& ErrUnsupportedStorageEngine();
const Status& ErrNoDocCommandResponse();
const Status& ErrMultiDocCommandResponse();
const Status& ErrReplyDocumentMismatch();
const Status& ErrNonPrimaryReadPref();
const Status& ErrFilterType();

using VersionRangePtr = const std::optional<description::VersionRange>&;

// A failed command or a failed exchange.
class Error : public dravo::Error {
 public:
  int32_t Code = 0;
  std::string Msg;  // the server's message, or the failure's text
  std::vector<std::string> Labels;
  std::string Name;
  Status Wrapped;  // the transport failure of a network error
  std::optional<description::TopologyVersion> TopologyVersion;

  Error() : dravo::Error("") {}
  // "(Name) Msg", or Msg alone without a code name.
  std::string Message() const override;

  bool HasErrorLabel(std::string_view label) const;
  bool NetworkError() const { return HasErrorLabel(driver::NetworkError); }
  bool RetryableRead() const;
  bool RetryableWrite(VersionRangePtr wire) const;
  bool NodeIsRecovering() const;
  bool NodeIsShuttingDown() const;
  bool NotMaster() const;
  bool NamespaceNotFound() const;
  bool UnsupportedStorageEngine() const;
};

struct WriteConcernError {
  std::string Name;
  int64_t Code = 0;
  std::string Message;
  bsoncore::OwnedDocument Details;
  std::vector<std::string> Labels;
  std::optional<description::TopologyVersion> TopologyVersion;

  std::string String() const;
  bool Retryable() const;
  bool NodeIsRecovering() const;
  bool NodeIsShuttingDown() const;
  bool NotMaster() const;
};

struct WriteError {
  int64_t Index = 0;
  int64_t Code = 0;
  std::string Message;
  std::string String() const { return Message; }
};
using WriteErrors = std::vector<WriteError>;
// "write errors: [{a}, {b}]".
std::string String(const WriteErrors& errs);

// A reply with "ok" 1 that still reports write problems.
class WriteCommandError : public dravo::Error {
 public:
  std::optional<driver::WriteConcernError> WriteConcernError;
  driver::WriteErrors WriteErrors;
  std::vector<std::string> Labels;

  WriteCommandError() : dravo::Error("") {}
  std::string Message() const override;
  bool Retryable(VersionRangePtr wire) const;
  bool UnsupportedStorageEngine() const;
  bool HasErrors() const { return WriteConcernError.has_value() || !WriteErrors.empty(); }
};

// An OP_REPLY flagged QueryFailure. The response is a copy, so the error may
// outlive the reply.
class QueryFailureError : public dravo::Error {
 public:
  QueryFailureError(std::string message, bsoncore::OwnedDocument response, Status wrapped = {})
      : dravo::Error(std::move(message)),
        Response(std::move(response)),
        Wrapped(std::move(wrapped)) {}
  std::string Message() const override;
  bsoncore::OwnedDocument Response;
  Status Wrapped;
};

// A reply whose document is malformed.
class ResponseError : public dravo::Error {
 public:
  ResponseError(std::string message, Status wrapped)
      : dravo::Error(std::move(message)), Wrapped(std::move(wrapped)) {}
  std::string Message() const override;
  Status Wrapped;
};

// The error a reply document reports, or OK for a successful reply without
// write problems.
Status extractError(bsoncore::Document reply);

// The content of an OP_REPLY body. The documents are views into the message.
struct opReply {
  int32_t responseFlags = 0;
  int64_t cursorID = 0;
  int32_t startingFrom = 0;
  int32_t numReturned = 0;
  std::vector<bsoncore::Document> documents;
  Status err;
};
opReply decodeOpReply(bsoncore::ByteView msg, bool has_header);

// The reply document of a received, unwrapped message (a view into msg) and the
// server's error; a decoding error comes with no document.
struct DecodedReply {
  bsoncore::Document reply;
  Status err;
};
DecodedReply decodeResult(bsoncore::ByteView msg);

// The labels of a driver error, empty for any other error.
const std::vector<std::string>* LabelsOf(const Status& s);

}  // namespace dravo::driver
