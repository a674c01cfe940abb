// Test doubles of the deployment side: a connection that answers from a script,
// a server and a deployment that hand such connections out. For tests only.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation.h"

namespace dravo::drivertest {

using driver::Buffer;
using driver::ByteView;

// The reply to one request: a reply message, or a failure of the write or the read.
struct Step {
  Buffer reply;      // a whole message; empty means "answer from the handler"
  Status write_err;  // fails WriteWireMessage
  Status read_err;   // fails ReadWireMessage
};

// An OP_MSG reply carrying one document, answering `response_to`.
Buffer MsgReply(ByteView doc, int32_t response_to = 0);
// A document from (key, int32) pairs and nested raw elements, for short tests.
Buffer Doc(std::initializer_list<std::pair<std::string, int32_t>> ints);

class FakeConnection : public driver::Connection {
 public:
  explicit FakeConnection(description::Server desc, std::string id = "fake-1")
      : desc_(std::move(desc)), id_(std::move(id)) {}

  address::Address Address() const override { return desc_.Addr; }
  Status Close() override {
    ++closes;
    return Status::OK();
  }
  description::Server Description() const override { return desc_; }
  std::string ID() const override { return id_; }
  Status ReadWireMessage(const ContextPtr& ctx, Buffer* dst) override;
  bool Stale() const override { return false; }
  Status WriteWireMessage(const ContextPtr& ctx, ByteView msg) override;

  // Consumed one per request. When empty, `handler` answers from the request.
  std::deque<Step> steps;
  std::function<Buffer(ByteView request)> handler;
  std::vector<Buffer> written;
  int closes = 0;
  void MaxBatchCountForTest(uint32_t n) { desc_.MaxBatchCount = n; }

 private:
  description::Server desc_;
  std::string id_;
  Step current_;
};

// Hands out its connections in order (the last one again when they run out).
class FakeServer : public driver::Server, public driver::ErrorProcessor {
 public:
  Result<driver::ConnectionPtr> Connection(const ContextPtr& ctx) override;
  driver::ProcessErrorResult ProcessError(const Status& err, driver::Connection& conn) override;

  std::vector<std::shared_ptr<FakeConnection>> conns;
  size_t next = 0;
  Status conn_err;
  std::vector<Status> processed;
};

class FakeDeployment : public driver::Deployment {
 public:
  explicit FakeDeployment(std::shared_ptr<FakeServer> s,
                          description::TopologyKind kind = description::TopologyKind::Single)
      : server(std::move(s)), kind_(kind) {}
  description::TopologyKind Kind() const override { return kind_; }
  Result<driver::ServerPtr> SelectServer(const ContextPtr&,
                                         const description::SelectorPtr&) override {
    ++selections;
    if (selections > 1 && !reselect_err.ok()) return reselect_err;
    return driver::ServerPtr(server);
  }

  std::shared_ptr<FakeServer> server;
  int selections = 0;
  Status reselect_err;

 private:
  description::TopologyKind kind_;
};

// A description of a data-bearing server of the given wire versions.
description::Server ServerDesc(int32_t max_wire,
                               description::ServerKind kind = description::ServerKind::RSPrimary);

}  // namespace dravo::drivertest
