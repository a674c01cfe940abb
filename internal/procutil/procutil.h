// Small process-wide helpers: exit codes of the programs, the error that stands for a
// termination signal, and the database-name check. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::procutil {

// Exit codes of the programs. There is no code 2.
inline constexpr int kExitClean = 0;       // normal end
inline constexpr int kExitError = 1;       // the main work failed
inline constexpr int kExitBadOptions = 3;  // the command line or options were invalid
inline constexpr int kExitKill = 4;        // ended by a termination signal

// "received termination signal": work ended by a termination signal. One object for
// the process; compare with Status::Is, never by text.
const Status& ErrTerminated();

// Accepts a database name unless it is longer than 63 bytes or holds one of
// / \ . space " NUL $ (the first of these, in this order, that occurs is reported).
// The empty name is accepted.
Status ValidateDBName(std::string_view database);

// A connection-string text built from a host option ("h1:1,h2", "rs0/h1,h2",
// "dravodb+srv://cluster") and a port option.
struct ParsedHost {
  std::string text;            // "dravodb://h1:3", "dravodb://h1,h2/?replicaSet=rs0"
  bool port_replaced = false;  // `port` replaced a port written inside `host`
};
// An empty host is the local machine (port 27017 unless `port` is given). A
// replica-set name ("rs0/...") makes `port` ignored; otherwise a non-empty `port`
// is joined to the first host, replacing its port when `prefer_port` holds, and the
// further hosts of a list are dropped.
ParsedHost ParseHost(std::string_view host, std::string_view port, bool prefer_port);

}  // namespace dravo::procutil
