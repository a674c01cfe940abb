// The constant scalar function rewrite: calls whose value is fixed for the
// length of a statement (pi, the current date and time, the current database,
// the version, the user, the connection id, UNIX_TIMESTAMP() without an argument)
// become literals before planning.
// Thread-safe: a call works on the one statement tree it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::parser {

// The clock the date and time functions read: once per statement, at its first
// date or time call, so that every such call in the statement sees one instant.
using RewriteClock = std::function<std::chrono::system_clock::time_point()>;

// The values the rewrite puts in, taken from the connection.
struct ConstantFunctionValues {
  uint64_t connID = 0;
  std::string dbName;        // empty when no database is selected
  std::string mySQLVersion;  // the session's `version`
  std::string remoteHost;    // the client's host as the server determines it
  std::string user;          // the user name the client authenticated with
};

// Replaces every call of a constant function in `statement` in place (its
// arguments, DISTINCT, ORDER BY and separator are dropped with it) and returns
// the rewritten statement. Dates and times are in UTC, the system's time zone.
// Fails only with TreeTooDeepError or RewriteTooLargeError.
Result<Statement> RewriteConstantScalarFunctions(Statement statement, uint64_t conn_id,
                                                 const std::string& db_name,
                                                 const std::string& mysql_version,
                                                 const std::string& remote_host,
                                                 const std::string& user);
// The same with the values in one record and an injected clock.
Result<Statement> RewriteConstantScalarFunctions(Statement statement,
                                                 const ConstantFunctionValues& values,
                                                 const RewriteClock& clock);

}  // namespace dravo::parser
