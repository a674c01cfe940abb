/*
 * Builds a new command session over the stored deployment on each call; the plain and primary
 * variants do exactly the same thing.
 */
#include "dravodb/dravodbtest/driver_session.h"

#include "dravodb/provider/commands.h"

namespace dravo::dravodbtest {

Result<std::unique_ptr<dravodb::Session>> DriverSessionSource::AuthenticatedAdminSession() {
  return provider::NewCommandSession(deployment_);
}

Result<std::unique_ptr<dravodb::Session>> DriverSessionSource::AuthenticatedAdminSessionPrimary() {
  return provider::NewCommandSession(deployment_);
}

}  // namespace dravo::dravodbtest
