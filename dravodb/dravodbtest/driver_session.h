// Sessions over a driver deployment, for integration tests against the DravoDB test
// peer until the session provider exists: every operation is one driver command.
// For tests only; a session belongs to one task.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravodb/session.h"

namespace dravo::dravodbtest {

class DriverSessionSource final : public dravodb::AdminSessionSource {
 public:
  explicit DriverSessionSource(driver::DeploymentPtr deployment)
      : deployment_(std::move(deployment)) {}
  Result<std::unique_ptr<dravodb::Session>> AuthenticatedAdminSession() override;
  Result<std::unique_ptr<dravodb::Session>> AuthenticatedAdminSessionPrimary() override;

 private:
  driver::DeploymentPtr deployment_;
};

}  // namespace dravo::dravodbtest
