// The DravoDB test peer for integration tests: starting and stopping the peer
// process, and a plain TCP connection to it that frames messages on their length.
// For tests only. A missing peer or node is an error, never a reason to skip.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::drivertest {

// The peer's folder and its launcher, shared with the tests below the driver.
using testpeer::PeerDir;
using testpeer::PeerProcess;

// A connection to the peer. Close only counts (the handshake and the tests run
// it through single-connection deployments); the socket closes on destruction.
// Refuses message lengths below 16 or above 48,000,000.
class PeerConnection : public driver::Connection,
                       public driver::Compressor,
                       public std::enable_shared_from_this<PeerConnection> {
 public:
  static Result<std::shared_ptr<PeerConnection>> Dial(const std::string& host, int port);
  ~PeerConnection() override;

  // Sends the handshake (as OP_QUERY, since nothing is known of the server yet)
  // listing `compressors`, and takes the server's description and the first
  // compressor both sides name.
  Status Handshake(const ContextPtr& ctx, const std::vector<std::string>& compressors = {});

  address::Address Address() const override { return addr_; }
  Status Close() override {
    ++closes;
    return Status::OK();
  }
  description::Server Description() const override { return desc_; }
  std::string ID() const override { return id_; }
  Status ReadWireMessage(const ContextPtr& ctx, driver::Buffer* dst) override;
  bool Stale() const override { return false; }
  Status WriteWireMessage(const ContextPtr& ctx, driver::ByteView msg) override;
  Status CompressWireMessage(driver::ByteView src, driver::Buffer* dst) override;

  void SetDescription(description::Server d) { desc_ = std::move(d); }
  wiremessage::CompressorID compressor() const { return compressor_; }
  int closes = 0;
  int compressed_sent = 0;
  int compressed_received = 0;

 private:
  PeerConnection(int fd, std::string addr) : fd_(fd), addr_(std::move(addr)) {}
  Status WaitFor(const ContextPtr& ctx, short events);

  int fd_;
  address::Address addr_;
  std::string id_;
  description::Server desc_;
  wiremessage::CompressorID compressor_ = wiremessage::CompressorID::CompressorNoOp;
};

// Runs one command on the connection and hands back a copy of its reply.
Result<bsoncore::OwnedDocument> RunCommand(const ContextPtr& ctx,
                                           const std::shared_ptr<driver::Connection>& conn,
                                           const std::string& db, driver::ByteView cmd_doc);

}  // namespace dravo::drivertest
