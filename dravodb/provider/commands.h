// The database commands of a session over any driver deployment: a user session's
// own pinned connections, the administrative topology, or a test deployment.
#pragma once

#include <memory>

#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravodb/session.h"

namespace dravo::provider {

// `primary` tells whether the session's read preference is primary (listDatabases
// runs only then). The deployment must outlive the session.
std::unique_ptr<dravodb::Session> NewCommandSession(driver::DeploymentPtr deployment, bool primary);

}  // namespace dravo::provider
