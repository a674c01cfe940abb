/*
 * Implements the scripted side of driver tests. A write to FakeConnection records the request and
 * picks the step that answers it, and the following read delivers that step's reply or error, so
 * each read must come after its own write. FakeServer hands out the connections and records the
 * errors it is told about.
 */
#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"

#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::drivertest {

Buffer MsgReply(ByteView doc, int32_t response_to) {
  Buffer out;
  // `idx` marks the length field, which UpdateLength can fill only once the whole message is in
  // place.
  int32_t idx = wiremessage::AppendHeaderStart(out, wiremessage::NextRequestID(), response_to,
                                               wiremessage::OpCode::OpMsg);
  wiremessage::AppendMsgFlags(out, 0);
  wiremessage::AppendMsgSectionType(out, wiremessage::SectionType::SingleDocument);
  out.insert(out.end(), doc.begin(), doc.end());
  bsoncore::UpdateLength(out, idx, static_cast<int32_t>(out.size()));
  return out;
}

Buffer Doc(std::initializer_list<std::pair<std::string, int32_t>> ints) {
  Buffer d;
  int32_t idx = bsoncore::AppendDocumentStart(d);
  for (const auto& [k, v] : ints) bsoncore::AppendInt32Element(d, k, v);
  bsoncore::AppendDocumentEnd(d, idx).IgnoreError();
  return d;
}

Status FakeConnection::WriteWireMessage(const ContextPtr&, ByteView msg) {
  // Recorded before any scripted failure, so `written` includes requests whose write fails.
  written.emplace_back(msg.begin(), msg.end());
  current_ = Step{};
  if (!steps.empty()) {
    current_ = std::move(steps.front());
    steps.pop_front();
  }
  if (!current_.write_err.ok()) return current_.write_err;
  // A scripted reply wins; the handler fills in only when the step has none.
  if (current_.reply.empty() && handler) current_.reply = handler(msg);
  return Status::OK();
}

Status FakeConnection::ReadWireMessage(const ContextPtr&, Buffer* dst) {
  if (!current_.read_err.ok()) return current_.read_err;
  if (current_.reply.empty()) return NewError("no reply scripted");
  *dst = std::move(current_.reply);
  // Each reply is delivered once, so a second read without a new write fails.
  current_.reply.clear();
  return Status::OK();
}

Result<driver::ConnectionPtr> FakeServer::Connection(const ContextPtr&) {
  if (!conn_err.ok()) return conn_err;
  if (conns.empty()) return NewError("no connection");
  // With two connections the calls get 0, 1, 1 and so on. The empty check above keeps size() - 1
  // from wrapping.
  auto c = conns[std::min(next, conns.size() - 1)];
  ++next;
  return driver::ConnectionPtr(c);
}

driver::ProcessErrorResult FakeServer::ProcessError(const Status& err, driver::Connection&) {
  processed.push_back(err);
  return driver::ProcessErrorResult::NoChange;
}

description::Server ServerDesc(int32_t max_wire, description::ServerKind kind) {
  description::Server s;
  s.Addr = "fake:27017";
  s.Kind = kind;
  s.WireVersion = description::VersionRange{0, max_wire};
  s.MaxBatchCount = 100000;
  s.MaxDocumentSize = 16 * 1024 * 1024;
  s.MaxMessageSize = 48000000;
  s.SessionTimeoutMinutes = 30;
  return s;
}

}  // namespace dravo::drivertest
