// IsMaster: the handshake of every new connection (as a Handshaker), the heartbeat
// of the server monitor and the round-trip probe. The handshake document is a
// wire format: every field goes out exactly as built here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation/builder.h"

namespace dravo::operation {

// The fixed client metadata of this build.
inline constexpr std::string_view kDriverName = "dravo-driver-cxx";
inline constexpr std::string_view kDriverVersion = "v1.5.0";

class IsMaster : public driver::Handshaker {
 public:
  IsMaster& AppName(std::string name) {
    appname_ = std::move(name);
    return *this;
  }
  IsMaster& ClusterClock(std::shared_ptr<session::ClusterClock> c) {
    clock_ = std::move(c);
    return *this;
  }
  IsMaster& Compressors(std::vector<std::string> names) {
    compressors_ = std::move(names);
    return *this;
  }
  // The qualified user name ("db.user") whose mechanisms the server is asked for.
  IsMaster& SASLSupportedMechs(std::string user) {
    sasl_supported_mechs_ = std::move(user);
    return *this;
  }
  IsMaster& Deployment(driver::DeploymentPtr d) {
    d_ = std::move(d);
    return *this;
  }
  IsMaster& SpeculativeAuthenticate(bsoncore::OwnedDocument doc) {
    speculative_auth_ = std::move(doc);
    return *this;
  }
  IsMaster& TopologyVersion(std::optional<description::TopologyVersion> tv) {
    topology_version_ = std::move(tv);
    return *this;
  }
  IsMaster& MaxAwaitTimeMS(int64_t ms) {
    max_await_time_ms_ = ms;
    return *this;
  }

  Status Execute(const ContextPtr& ctx);
  Status StreamResponse(const ContextPtr& ctx, driver::StreamerConnection& conn);
  description::Server Result(const address::Address& addr) const;

  dravo::Result<driver::HandshakeInformation> GetHandshakeInformation(
      const ContextPtr& ctx, const address::Address& addr, driver::Connection& conn) override;
  Status FinishHandshake(const ContextPtr&, driver::Connection&) override { return Status::OK(); }

  Status command(Buffer& dst, const description::SelectedServer& desc) const;
  Status handshakeCommand(Buffer& dst, const description::SelectedServer& desc) const;
  driver::Operation createOperation();

 private:
  std::string appname_;
  std::vector<std::string> compressors_;
  std::string sasl_supported_mechs_;
  driver::DeploymentPtr d_;
  std::shared_ptr<session::ClusterClock> clock_;
  bsoncore::OwnedDocument speculative_auth_;
  std::optional<description::TopologyVersion> topology_version_;
  std::optional<int64_t> max_await_time_ms_;
  bsoncore::OwnedDocument res_;
};

}  // namespace dravo::operation
