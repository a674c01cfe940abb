// INFORMATION_SCHEMA.PROCESSLIST: a generated table whose rows are the server's open
// connections, each viewer seeing only those it may.
//
// Thread-safety: the generator may run in any connection's task; it copies the
// registry under its lock and each row under the row's own lock.
#pragma once

#include <functional>

#include "dravodb/provider/provider.h"
#include "evaluator/catalog/catalog.h"
#include "server/process.h"

namespace dravo::server {

class Server;

// Who reads the process list.
struct ProcessViewer {
  provider::UserIdentity identity;
  bool inprog = false;  // its cluster privileges include the in-progress privilege
};

// Whether `viewer` may see `row`: everyone with authentication off; otherwise the
// administrative user, a viewer with the in-progress privilege, and the row's own
// user (name and source together).
bool canListProcess(const Server& server, const ProcessViewer& viewer, const Process::Row& row);

// Adds the table to the connection's INFORMATION_SCHEMA database; the database's
// error (a table of that name already there) is returned.
Status updateWithProcessListTable(catalog::Database& information_schema, const Server& server,
                                  std::function<ProcessViewer()> viewer);

}  // namespace dravo::server
