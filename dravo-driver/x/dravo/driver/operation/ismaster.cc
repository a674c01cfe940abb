/*
 * Builds the isMaster command in two forms and keeps a copy of the last reply. The plain form
 * serves Execute and StreamResponse; the handshake form adds authentication, compression and
 * client metadata for a new connection. Both start from createOperation, whose reply handler fills
 * res_, and Result and GetHandshakeInformation read from there. Since res_ is shared, each reply
 * replaces the one before it.
 */
#include "dravo-driver/x/dravo/driver/operation/ismaster.h"

#include "dravo-driver/internal/stringslice.h"

namespace dravo::operation {

namespace {

#ifndef __VERSION__
#define __VERSION__ "unknown"
#endif
// Adjacent string literals are joined at compile time, which is why the fallback above must be a
// literal too; with it the value is "gcc unknown".
constexpr std::string_view kPlatform = "gcc " __VERSION__;

}  // namespace

// The command name has to be the first element, because the server takes the command from there.
// The topology version and await time are each sent only if set.
Status IsMaster::command(Buffer& dst, const description::SelectedServer&) const {
  bsoncore::AppendInt32Element(dst, "isMaster", 1);
  if (topology_version_) {
    int32_t idx = bsoncore::AppendDocumentElementStart(dst, "topologyVersion");
    bsoncore::AppendObjectIDElement(dst, "processId", topology_version_->ProcessID);
    bsoncore::AppendInt64Element(dst, "counter", topology_version_->Counter);
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, idx));
  }
  if (max_await_time_ms_) bsoncore::AppendInt64Element(dst, "maxAwaitTimeMS", *max_await_time_ms_);
  return Status::OK();
}

// Extends the plain command, so its elements come first and a topology version or await time that
// is set goes into the handshake too.
Status IsMaster::handshakeCommand(Buffer& dst, const description::SelectedServer& desc) const {
  DRAVO_RETURN_IF_ERROR(command(dst, desc));
  if (!sasl_supported_mechs_.empty()) {
    bsoncore::AppendStringElement(dst, "saslSupportedMechs", sasl_supported_mechs_);
  }
  if (!speculative_auth_.IsZero()) {
    bsoncore::AppendDocumentElement(dst, "speculativeAuthenticate", speculative_auth_.Bytes());
  }
  // The array is written even with no compressors. BSON arrays are documents keyed by position, so
  // {"snappy", "zlib"} goes out with the keys "0" and "1".
  int32_t arr = bsoncore::AppendArrayElementStart(dst, "compression");
  for (size_t i = 0; i < compressors_.size(); ++i) {
    bsoncore::AppendStringElement(dst, std::to_string(i), compressors_[i]);
  }
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendArrayEnd(dst, arr));
  // Nested documents are closed innermost first, each with the index its own start returned;
  // client stays open until driver, os, platform and application are written.
  int32_t client = bsoncore::AppendDocumentElementStart(dst, "client");
  int32_t driver_doc = bsoncore::AppendDocumentElementStart(dst, "driver");
  bsoncore::AppendStringElement(dst, "name", kDriverName);
  bsoncore::AppendStringElement(dst, "version", kDriverVersion);
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, driver_doc));
  int32_t os = bsoncore::AppendDocumentElementStart(dst, "os");
  bsoncore::AppendStringElement(dst, "type", "linux");
  bsoncore::AppendStringElement(dst, "architecture", "amd64");
  DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, os));
  bsoncore::AppendStringElement(dst, "platform", kPlatform);
  // An empty name leaves the whole application document out.
  if (!appname_.empty()) {
    int32_t app = bsoncore::AppendDocumentElementStart(dst, "application");
    bsoncore::AppendStringElement(dst, "name", appname_);
    DRAVO_RETURN_IF_ERROR(bsoncore::AppendDocumentEnd(dst, app));
  }
  return bsoncore::AppendDocumentEnd(dst, client);
}

// The callbacks capture this, so the operation must not outlive this object.
driver::Operation IsMaster::createOperation() {
  driver::Operation op;
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer& d) {
    return command(dst, d);
  };
  op.Database = "admin";
  op.Deployment = d_;
  op.Clock = clock_;
  op.ProcessResponseFn = [this](bsoncore::Document reply, const driver::ServerPtr&,
                                const description::Server&, int) {
    // Copied because the reply is only a view, while Result may be called long after the operation
    // has ended.
    res_ = bsoncore::OwnedDocument::CopyOf(reply.Bytes());
    return Status::OK();
  };
  return op;
}

Status IsMaster::Execute(const ContextPtr& ctx) {
  if (d_ == nullptr) {
    return NewError("an IsMaster must have a Deployment set before Execute can be called");
  }
  return createOperation().Execute(ctx);
}

Status IsMaster::StreamResponse(const ContextPtr& ctx, driver::StreamerConnection& conn) {
  // Runs on the caller's connection with the same reply handler, so a streamed reply also ends up
  // in res_.
  return createOperation().ExecuteExhaust(ctx, conn);
}

description::Server IsMaster::Result(const address::Address& addr) const {
  return description::NewServer(addr, res_.View());
}

dravo::Result<driver::HandshakeInformation> IsMaster::GetHandshakeInformation(
    const ContextPtr& ctx, const address::Address&, driver::Connection& conn) {
  // Only the command and the deployment are replaced: the handshake runs on conn alone, needs no
  // Deployment to be set, and still stores its reply through the common handler.
  driver::Operation op = createOperation();
  op.CommandFn = [this](Buffer& dst, const description::SelectedServer& d) {
    return handshakeCommand(dst, d);
  };
  op.Deployment = std::make_shared<driver::SingleConnectionDeployment>(driver::Borrow(conn));
  DRAVO_RETURN_IF_ERROR(op.Execute(ctx));
  driver::HandshakeInformation info;
  bsoncore::Document reply = res_.View();
  info.Description = description::NewServer(conn.Address(), reply);
  // An absent or non-document value is passed over without an error. The copy keeps the data valid
  // after res_ is replaced.
  if (auto spec = reply.Lookup("speculativeAuthenticate").DocumentOK()) {
    info.SpeculativeAuthenticate = bsoncore::OwnedDocument::CopyOf(spec->Bytes());
  }
  bsoncore::Value mechs = reply.Lookup("saslSupportedMechs");
  // A zero type means the key is absent, which is fine; a value that is present but cannot be read
  // as a list of strings fails the handshake.
  if (mechs.Type != bsontype::Type{}) {
    dravo::Result<std::vector<std::string>> list =
        internal::StringSliceFromRawValue("saslSupportedMechs", mechs);
    // A connection whose handshake fails is not used, so the information read so
    // far is not handed back beside the error.
    if (!list.ok()) return list.status();
    info.SaslSupportedMechs = std::move(list).value();
  }
  return info;
}

}  // namespace dravo::operation
