// The schema manager as the SQL server sees it.
#pragma once

#include <memory>

#include "schema/manager/manager.h"
#include "server/schema_host.h"

namespace dravo::cmd {

std::shared_ptr<server::SchemaHost> NewManagerHost(std::unique_ptr<manager::Manager> m);

}  // namespace dravo::cmd
