/*
 * Builds the PROCESSLIST table, whose rows are made when a scan asks for them and are not stored.
 * The generator copies the server's connection rows, asks for the viewer, drops the rows
 * canListProcess refuses and queues the rest for the iterator it returns. The queue is filled and
 * closed before the iterator is handed out, so a scan reads one fixed snapshot.
 */
#include "server/processlist.h"

#include <chrono>

#include "evaluator/results/row_iter.h"
#include "evaluator/values/value.h"
#include "internal/concurrency/channel.h"
#include "server/server.h"

namespace dravo::server {

bool canListProcess(const Server& server, const ProcessViewer& viewer, const Process::Row& row) {
  if (!server.cfg().security.enabled) return true;
  if (server.IsAdmin(viewer.identity) || viewer.inprog) return true;
  // The name alone is not enough: two users called "app" with different authentication databases
  // do not see each other's rows.
  return row.user == viewer.identity.user && row.source == viewer.identity.source;
}

Status updateWithProcessListTable(catalog::Database& information_schema, const Server& server,
                                  std::function<ProcessViewer()> viewer) {
  using types::EvalInt64;
  using types::EvalString;
  // The generator keeps this plain pointer, so the server must outlive the table and the catalog
  // that holds it.
  const Server* srv = &server;
  auto table = catalog::NewDynamicTable(
      "PROCESSLIST", "SYSTEM VIEW", [srv, viewer](std::string_view alias) -> evaluator::RowIterPtr {
        std::vector<Process::Row> rows = srv->ProcessRows();
        ProcessViewer who = viewer();
        // The extra place keeps the capacity at 1 when there are no rows at all.
        auto queue = std::make_shared<Channel<evaluator::Row>>(rows.size() + 1);
        auto now = std::chrono::system_clock::now();
        constexpr auto kind = values::DravoSQLValueKind;
        for (const auto& r : rows) {
          if (!canListProcess(*srv, who, r)) continue;
          // TIME counts from the last UpdateProcess, or from the connection's start before any.
          // The cast drops fractions: 2.9 seconds show as 2.
          int64_t secs =
              std::chrono::duration_cast<std::chrono::seconds>(now - r.startTime).count();
          std::vector<values::NamedSQLValue> v = {
              {"ID", values::NewSQLInt64(kind, r.id)},
              {"USER", values::NewSQLVarchar(kind, r.user)},
              {"HOST", values::NewSQLVarchar(kind, r.host)},
              {"DB", values::NewSQLVarchar(kind, r.db)},
              {"COMMAND", values::NewSQLVarchar(kind, r.command)},
              {"TIME", values::NewSQLInt64(kind, secs)},
              {"STATE", values::NewSQLVarchar(kind, r.state)},
              {"INFO", values::NewSQLVarchar(kind, r.info)},
          };
          // The queue has room for every row, so this never waits.
          (void)queue->TrySend(evaluator::NewNamedRow("information_schema", alias, std::move(v)));
        }
        queue->Close();
        return evaluator::NewRowChanIter(queue,
                                         std::make_shared<Channel<evaluator::DoneSignal>>(1));
      });
  // Names and types must match the values the generator puts in each row above.
  table->AddColumns("PROCESSLIST", {{"ID", EvalInt64},
                                    {"USER", EvalString},
                                    {"HOST", EvalString},
                                    {"DB", EvalString},
                                    {"COMMAND", EvalString},
                                    {"TIME", EvalInt64},
                                    {"STATE", EvalString},
                                    {"INFO", EvalString}});
  return information_schema.AddTable(std::move(table));
}

}  // namespace dravo::server
