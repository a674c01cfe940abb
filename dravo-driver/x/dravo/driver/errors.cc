/*
 * Turns raw server replies into a document and a typed error, and answers what callers ask of such
 * errors, for instance whether a retry makes sense. decodeResult checks the message frame, finds
 * the reply document in an OP_REPLY or OP_MSG and passes it to extractError, which chooses between
 * OK, WriteCommandError and Error. An OP_REPLY body first goes through decodeOpReply, which can
 * fail on its flags or document count. The predicates then work from the codes, messages and
 * labels that extractError stored.
 */
#include "dravo-driver/x/dravo/driver/errors.h"

#include <fmt/format.h>

#include <algorithm>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"
#include "internal/numutil/arith.h"
#include "internal/numutil/ascii.h"

namespace dravo::driver {

namespace {

// The Status is never freed, so a fixed error stays valid even while static objects are destroyed
// at exit. Each call makes a new one; the static reference in each accessor below keeps it to one
// per process, which comparison by identity depends on.
const Status& Fixed(const char* text) { return *new Status(NewError(text)); }

// The three shorter lists are subsets of this one, and the shutting-down codes are also recovering
// codes: 91 is retryable, recovering and shutting down at once. A code added to one list may
// belong in the others too.
constexpr int32_t kRetryableCodes[] = {11600, 11602, 10107, 13435, 13436, 189,
                                       91,    7,     6,     89,    9001,  262};
constexpr int32_t kNodeIsRecoveringCodes[] = {11600, 11602, 13436, 189, 91};
constexpr int32_t kNodeIsShuttingDownCodes[] = {11600, 91};
constexpr int32_t kNotMasterCodes[] = {10107, 13435};

// code is 64 bits wide because write concern codes are stored that way. Narrowed to 32 bits,
// 4294967387 would turn into 91 and match.
template <size_t N>
bool In(const int32_t (&codes)[N], int64_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Lowered first, so "Transaction numbers are only allowed" matches. The other message checks here
// are case-sensitive.
bool BeginsTransactionNumbers(std::string_view msg) {
  return numutil::AsciiLower(msg).starts_with("transaction numbers");
}

// An absent range gives false, so callers treat an unknown server like one below version 9 and
// fall back to the code list.
bool MaxAtLeast9(VersionRangePtr wire) { return wire.has_value() && wire->Max >= 9; }

// An int32, int64 or double (cut toward zero through the shared conversion); 0
// for anything else.
int64_t IntegerOf(const bsoncore::Value& v) {
  if (auto i = v.Int32OK()) return *i;
  if (auto l = v.Int64OK()) return *l;
  if (auto d = v.DoubleOK()) return numutil::SaturatingDoubleToInt<int64_t>(*d);
  return 0;
}

std::string NameAndMessage(const std::string& name, const std::string& msg) {
  if (name.empty()) return msg;
  return fmt::format("({}) {}", name, msg);
}

// Appends without clearing, so labels from several places collect in one list. A value that is not
// an array adds nothing, and elements that are not strings are passed over.
void AppendStringLabels(const bsoncore::Value& v, std::vector<std::string>* labels) {
  auto arr = v.ArrayOK();
  if (!arr) return;
  bsoncore::ElementCursor c(*arr);
  while (c.Next()) {
    if (auto s = c.Value().StringValueOK()) labels->push_back(std::move(*s));
  }
}

}  // namespace

const Status& ErrDocumentTooLarge() {
  static const Status& s = Fixed("an inserted document is too large");
  return s;
}
const Status& ErrCursorNotFound() {
  static const Status& s = Fixed("cursor not found");
  return s;
}
const Status& ErrUnacknowledgedWrite() {
  static const Status& s = Fixed("unacknowledged write");
  return s;
}
const Status& ErrUnsupportedStorageEngine() {
  static const Status& s = Fixed(
      "this DravoDB deployment does not support retryable writes. Please add "
      "retryWrites=false to your connection string");
  return s;
}
const Status& ErrNoDocCommandResponse() {
  static const Status& s = Fixed("command returned no documents");
  return s;
}
const Status& ErrMultiDocCommandResponse() {
  static const Status& s = Fixed("command returned multiple documents");
  return s;
}
const Status& ErrReplyDocumentMismatch() {
  static const Status& s =
      Fixed("number of documents returned does not match numberReturned field");
  return s;
}
const Status& ErrNonPrimaryReadPref() {
  static const Status& s = Fixed("read preference in a transaction must be primary");
  return s;
}
const Status& ErrFilterType() {
  static const Status& s = Fixed("filter for list collections operation must be a string");
  return s;
}

std::string Error::Message() const { return NameAndMessage(Name, Msg); }

bool Error::HasErrorLabel(std::string_view label) const {
  return std::find(Labels.begin(), Labels.end(), label) != Labels.end();
}
bool Error::RetryableRead() const { return NetworkError() || In(kRetryableCodes, Code); }
// Either label settles the matter at once. Without one, a maximum wire version of 9 or more gives
// false even for a listed code, since such servers label retryable writes themselves: an
// unlabelled 11600 is retryable at 8 and not at 9.
bool Error::RetryableWrite(VersionRangePtr wire) const {
  // The constant is qualified because the member function NetworkError hides it inside this class.
  if (HasErrorLabel(driver::NetworkError) || HasErrorLabel(RetryableWriteError)) return true;
  if (MaxAtLeast9(wire)) return false;
  return In(kRetryableCodes, Code);
}
bool Error::NodeIsRecovering() const {
  return In(kNodeIsRecoveringCodes, Code) || Contains(Msg, "node is recovering");
}
bool Error::NodeIsShuttingDown() const {
  return In(kNodeIsShuttingDownCodes, Code) || Contains(Msg, "node is shutting down");
}
// The predicates do not exclude each other: "not master or secondary; node is recovering"
// satisfies both this one and NodeIsRecovering.
bool Error::NotMaster() const { return In(kNotMasterCodes, Code) || Contains(Msg, "not master"); }
// The message must match whole here, not just contain the text.
bool Error::NamespaceNotFound() const { return Code == 26 || Msg == "ns not found"; }
bool Error::UnsupportedStorageEngine() const { return Code == 20 && BeginsTransactionNumbers(Msg); }

std::string WriteConcernError::String() const { return NameAndMessage(Name, Message); }
bool WriteConcernError::Retryable() const { return In(kRetryableCodes, Code); }
bool WriteConcernError::NodeIsRecovering() const {
  return In(kNodeIsRecoveringCodes, Code) || Contains(Message, "node is recovering");
}
bool WriteConcernError::NodeIsShuttingDown() const {
  return In(kNodeIsShuttingDownCodes, Code) || Contains(Message, "node is shutting down");
}
bool WriteConcernError::NotMaster() const {
  return In(kNotMasterCodes, Code) || Contains(Message, "not master");
}

std::string String(const WriteErrors& errs) {
  std::string out = "write errors: [";
  for (size_t i = 0; i < errs.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{" + errs[i].String() + "}";
  }
  return out + "]";
}

// Absent parts still print. With no write errors and a concern error "(A) b" the text is "write
// command error: [{write errors: []}, {(A) b}]".
std::string WriteCommandError::Message() const {
  return "write command error: [{" + String(WriteErrors) + "}, {" +
         (WriteConcernError ? WriteConcernError->String() : std::string("<nil>")) + "}]";
}
// Write errors play no part: without the label, only a write concern error with a listed code, on
// a wire version below 9, can be retried.
bool WriteCommandError::Retryable(VersionRangePtr wire) const {
  if (std::find(Labels.begin(), Labels.end(), RetryableWriteError) != Labels.end()) return true;
  if (MaxAtLeast9(wire) || !WriteConcernError) return false;
  return WriteConcernError->Retryable();
}
bool WriteCommandError::UnsupportedStorageEngine() const {
  return std::any_of(WriteErrors.begin(), WriteErrors.end(), [](const WriteError& e) {
    return e.Code == 20 && BeginsTransactionNumbers(e.Message);
  });
}

// The base call is qualified because a plain Message() would call this override again without end.
std::string QueryFailureError::Message() const {
  return fmt::format("{}: {}", dravo::Error::Message(), Response.View().String());
}

std::string ResponseError::Message() const {
  if (Wrapped.ok()) return dravo::Error::Message();
  return fmt::format("{}: {}", dravo::Error::Message(), Wrapped.ToString());
}

// The pointer leads into the error that s holds, so it must not be used once that error is gone. A
// status of neither type gives null, not an empty vector.
const std::vector<std::string>* LabelsOf(const Status& s) {
  if (const Error* e = s.As<Error>()) return &e->Labels;
  if (const WriteCommandError* w = s.As<WriteCommandError>()) return &w->Labels;
  return nullptr;
}

// Reads all fields before deciding, because "ok" may come after the errors it goes with. When a
// key repeats, the last usable value wins, except that "ok" stays true once it was 1, and labels
// and write errors accumulate.
Status extractError(bsoncore::Document reply) {
  bool ok = false;
  std::string errmsg, code_name;
  int32_t code = 0;
  std::vector<std::string> labels;
  WriteErrors write_errors;
  std::optional<WriteConcernError> wce;
  std::optional<description::TopologyVersion> tv;

  bsoncore::ElementCursor c(reply);
  while (c.Next()) {
    std::string_view key = c.Key();
    bsoncore::Value v = c.Value();
    if (key == "ok") {
      // The number 1 is accepted as double, int32 or int64. A boolean true or the string "1"
      // matches none of these, so the reply counts as failed.
      if (auto d = v.DoubleOK(); d && *d == 1) ok = true;
      if (auto i = v.Int32OK(); i && *i == 1) ok = true;
      if (auto l = v.Int64OK(); l && *l == 1) ok = true;
    } else if (key == "errmsg") {
      if (auto s = v.StringValueOK()) errmsg = std::move(*s);
    } else if (key == "codeName") {
      if (auto s = v.StringValueOK()) code_name = std::move(*s);
    } else if (key == "code") {
      // Only an int32 is taken, so 11600.0 leaves code at 0. The codes nested in write errors go
      // through IntegerOf, which accepts doubles.
      if (auto i = v.Int32OK()) code = *i;
    } else if (key == "errorLabels") {
      AppendStringLabels(v, &labels);
    } else if (key == "writeErrors") {
      auto arr = v.ArrayOK();
      if (!arr) continue;
      bsoncore::ElementCursor ac(*arr);
      while (ac.Next()) {
        auto doc = ac.Value().DocumentOK();
        // An element that is not a document is skipped. Index comes from the element's own field,
        // so the skip does not shift the others.
        if (!doc) continue;
        WriteError we;
        we.Index = IntegerOf(doc->Lookup("index"));
        we.Code = IntegerOf(doc->Lookup("code"));
        we.Message = doc->Lookup("errmsg").StringValueOK().value_or("");
        write_errors.push_back(std::move(we));
      }
    } else if (key == "writeConcernError") {
      auto doc = v.DocumentOK();
      if (!doc) continue;
      WriteConcernError e;
      e.Code = IntegerOf(doc->Lookup("code"));
      e.Name = doc->Lookup("codeName").StringValueOK().value_or("");
      e.Message = doc->Lookup("errmsg").StringValueOK().value_or("");
      if (auto info = doc->Lookup("errInfo").DocumentOK()) {
        e.Details = bsoncore::OwnedDocument::CopyOf(info->Bytes());
      }
      // These join the reply's top-level labels in order of appearance, where
      // WriteCommandError::Retryable looks for them.
      AppendStringLabels(doc->Lookup("errorLabels"), &labels);
      wce = std::move(e);
    } else if (key == "topologyVersion") {
      if (auto doc = v.DocumentOK()) {
        // A version that does not parse is ignored; the reply is still judged by its other fields.
        if (auto t = description::NewTopologyVersion(*doc); t.ok()) tv = *t;
      }
    }
  }
  // A malformed element ends the walk early, and that failure takes precedence over anything
  // collected before it.
  if (c.Failed()) return c.status();

  if (ok) {
    if (write_errors.empty() && !wce) return Status::OK();
    auto err = std::make_shared<WriteCommandError>();
    if (wce) {
      // Set only now because topologyVersion may follow writeConcernError in the reply.
      wce->TopologyVersion = tv;
      err->WriteConcernError = std::move(wce);
    }
    err->WriteErrors = std::move(write_errors);
    err->Labels = std::move(labels);
    return Status(std::move(err));
  }
  auto err = std::make_shared<Error>();
  err->Code = code;
  // An empty reply {} also ends here, as "command failed" with code 0.
  err->Msg = errmsg.empty() ? "command failed" : std::move(errmsg);
  err->Name = std::move(code_name);
  err->Labels = std::move(labels);
  err->TopologyVersion = tv;
  return Status(std::move(err));
}

// Without a header, msg must already be cut to the body. The fields are read in wire order, each
// from the rest its predecessor left, so the blocks cannot be swapped. On failure, the fields read
// so far keep their values.
opReply decodeOpReply(bsoncore::ByteView msg, bool has_header) {
  opReply r;
  bsoncore::ByteView body = msg;
  if (has_header) {
    auto h = wiremessage::ReadHeader(msg);
    // Both bounds protect the subspan below: a length under 16 would make its size wrap around,
    // and one above msg.size() would run past the end. Exactly 16 gives an empty body.
    if (!h.ok || h.value.length < wiremessage::HeaderLength ||
        static_cast<size_t>(h.value.length) > msg.size()) {
      r.err = NewError("malformed wire message: insufficient bytes");
      return r;
    }
    if (h.value.opcode != wiremessage::OpCode::OpReply) {
      r.err = NewError("malformed wire message: incorrect opcode");
      return r;
    }
    body = msg.subspan(wiremessage::HeaderLength,
                       static_cast<size_t>(h.value.length) - wiremessage::HeaderLength);
  }
  auto flags = wiremessage::ReadReplyFlags(body);
  if (!flags.ok) {
    r.err = NewError("malformed OP_REPLY: missing flags");
    return r;
  }
  r.responseFlags = flags.value;
  auto cursor = wiremessage::ReadReplyCursorID(flags.rest);
  if (!cursor.ok) {
    r.err = NewError("malformed OP_REPLY: missing cursorID");
    return r;
  }
  r.cursorID = cursor.value;
  auto from = wiremessage::ReadReplyStartingFrom(cursor.rest);
  if (!from.ok) {
    r.err = NewError("malformed OP_REPLY: missing startingFrom");
    return r;
  }
  r.startingFrom = from.value;
  auto num = wiremessage::ReadReplyNumberReturned(from.rest);
  if (!num.ok) {
    r.err = NewError("malformed OP_REPLY: missing numberReturned");
    return r;
  }
  r.numReturned = num.value;
  r.documents = wiremessage::ReadReplyDocuments(num.rest).value;

  // The order sets which error wins: with both flags set the query failure is reported, and the
  // count is compared only when neither is set.
  if (r.responseFlags & wiremessage::QueryFailure) {
    // With no document there is nothing to show; an empty response stands in.
    bsoncore::OwnedDocument response =
        r.documents.empty() ? bsoncore::OwnedDocument(bsoncore::Buffer{5, 0, 0, 0, 0})
                            : bsoncore::OwnedDocument::CopyOf(r.documents[0].Bytes());
    r.err = MakeError<QueryFailureError>("command failure", std::move(response));
  } else if (r.responseFlags & wiremessage::CursorNotFound) {
    r.err = ErrCursorNotFound();
  } else if (static_cast<size_t>(r.numReturned) != r.documents.size() || r.numReturned < 0) {
    r.err = ErrReplyDocumentMismatch();
  }
  return r;
}

// An error reported by the server comes back together with its document, so a caller can still
// read a reply with "ok" 0.
DecodedReply decodeResult(bsoncore::ByteView msg) {
  auto h = wiremessage::ReadHeader(msg);
  if (!h.ok || h.value.length < wiremessage::HeaderLength ||
      static_cast<size_t>(h.value.length) > msg.size()) {
    return {{}, NewError("malformed wire message: insufficient bytes")};
  }
  // Only the declared message counts; bytes a connection left behind it do not.
  bsoncore::ByteView body = msg.subspan(
      wiremessage::HeaderLength, static_cast<size_t>(h.value.length) - wiremessage::HeaderLength);
  switch (h.value.opcode) {
    case wiremessage::OpCode::OpReply: {
      opReply r = decodeOpReply(body, false);
      if (!r.err.ok()) return {{}, r.err};
      // decodeOpReply has already matched numReturned to the documents present, so once these two
      // checks pass, documents[0] exists.
      if (r.numReturned == 0) return {{}, ErrNoDocCommandResponse()};
      if (r.numReturned > 1) return {{}, ErrMultiDocCommandResponse()};
      bsoncore::Document doc = r.documents[0];
      if (Status v = doc.Validate(); !v.ok()) {
        return {{}, MakeError<ResponseError>("malformed OP_REPLY: invalid document", v)};
      }
      return {doc, extractError(doc)};
    }
    case wiremessage::OpCode::OpMsg: {
      auto flags = wiremessage::ReadMsgFlags(body);
      if (!flags.ok) return {{}, NewError("malformed wire message: missing OP_MSG flags")};
      bsoncore::ByteView rest = flags.rest;
      bsoncore::Document doc;
      // Each read moves rest forward until the body is used up. A later single document replaces
      // an earlier one; sequences are checked for length and stepped over.
      while (!rest.empty()) {
        // The loop condition guarantees the one byte read here.
        auto kind = wiremessage::ReadMsgSectionType(rest);
        rest = kind.rest;
        switch (kind.value) {
          case wiremessage::SectionType::SingleDocument: {
            auto d = wiremessage::ReadMsgSectionSingleDocument(rest);
            if (!d.ok) {
              return {{},
                      NewError("malformed wire message: insufficient bytes to read single "
                               "document")};
            }
            doc = d.value;
            rest = d.rest;
            break;
          }
          case wiremessage::SectionType::DocumentSequence: {
            auto s = wiremessage::ReadMsgSectionDocumentSequence(rest);
            if (!s.ok) {
              return {{},
                      NewError("malformed wire message: insufficient bytes to read document "
                               "sequence")};
            }
            rest = s.rest;
            break;
          }
          default:
            // The size of an unknown section cannot be told, so there is no stepping over it and
            // the whole message is refused.
            return {{},
                    NewError(fmt::format("malformed wire message: uknown section type {}",
                                         static_cast<int>(kind.value)))};
        }
      }
      // doc is still zero when the body held no sections or just sequences. Validation comes
      // before extractError, which reads the fields.
      if (Status v = doc.IsZero() ? NewError("document is empty") : doc.Validate(); !v.ok()) {
        return {{}, MakeError<ResponseError>("malformed OP_MSG: invalid document", v)};
      }
      return {doc, extractError(doc)};
    }
    // A compressed message ends up here too, so it must be unwrapped before the call.
    default:
      return {{},
              NewError(fmt::format("cannot decode result from {}",
                                   wiremessage::String(h.value.opcode)))};
  }
}

}  // namespace dravo::driver
