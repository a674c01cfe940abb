/*
 * Serves the commands of one client connection that need the catalog or the query evaluator.
 * Dispatch passes a text query to handleQuery, which checks the database session before and after
 * runQuery; runQuery copies session variables into one configuration per stage, executes the
 * statement and streams its result through a ResultWriter. Open and UpdateCatalog both end in
 * setCatalog, and until one of them has succeeded there is no catalog to look names up in. The
 * current database, the catalog and the memory monitor are kept from one statement to the next,
 * while cleanupMemory clears a statement's memory once its result has been written.
 */
#include "server/query.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "collation/collation.h"
#include "dravodb/provider/sessions.h"
#include "evaluator/catalog/build.h"
#include "evaluator/driver/driver.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"
#include "internal/strutil/strutil.h"
#include "log/log.h"
#include "schema/schema.h"
#include "server/command_handler.h"
#include "server/field.h"
#include "server/packet.h"
#include "server/processlist.h"
#include "server/resultset.h"
#include "server/usage.h"

namespace dravo::server {

namespace me = mysqlerrors;

namespace {

// The component is padded to ten characters so that the connection ids line up in the log: CONTROL
// gets three spaces of padding, ALGEBRIZER, with its ten letters, none.
std::shared_ptr<log::Logger> ComponentLogger(const Conn& conn, std::string_view component) {
  return log::NewComponentLogger(fmt::format("{:<10} [conn{}]", component, conn.ID()),
                                 *log::GlobalLogger());
}

// Each byte goes to std::tolower as an unsigned char, because a negative char, as a byte of 0x80
// or more is where char is signed, would be undefined behaviour there.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The fixed column layouts of the SHOW forms without a real answer.
struct ShowLayout {
  // Spelled in lower case, since handleShowNotImplemented lowers the statement's section before it
  // compares; a form with a capital letter here would never match. Forms with the same columns
  // share one entry, as "errors" and "warnings" do.
  std::vector<std::string_view> forms;
  std::vector<std::pair<std::string_view, std::string_view>> columns;  // name, SQL type
};

// The table is built by the lambda on the first call and kept for the life of the process; the
// language makes connections that arrive during that first call wait for it. The entries hold
// string_views, which is sound because they point at string literals. A name put together at run
// time would need storage of its own.
const std::vector<ShowLayout>& ShowLayouts() {
  static const std::vector<ShowLayout> layouts = [] {
    constexpr std::string_view V = "varchar", I = "int", B = "boolean", F = "float",
                               T = "timestamp";
    std::vector<ShowLayout> l = {
        {{"engine"}, {{"Type", V}, {"Name", V}, {"Status", V}}},
        {{"errors", "warnings"}, {{"Level", V}, {"Code", I}, {"Message", V}}},
        {{"profiles"}, {{"Query_ID", I}, {"Duration", F}, {"Query", V}}},
        {{"privileges"}, {{"Privilege", V}, {"Context", V}, {"Comment", V}}},
        {{"keys", "index", "indexes"},
         {{"Table", V},
          {"Non_unique", B},
          {"Key_name", V},
          {"Seq_in_index", I},
          {"Column_name", V},
          {"Collation", V},
          {"Cardinality", I},
          {"Sub_part", V},
          {"Packed", V},
          {"Null", V},
          {"Index_type", V},
          {"Comment", V},
          {"Index_comment", V}}},
        {{"events"},
         {{"Db", V},
          {"Name", V},
          {"Definer", V},
          {"Time zone", V},
          {"Type", V},
          {"Execute at", T},
          {"Interval value", I},
          {"Interval field", V},
          {"Starts", T},
          {"Ends", T},
          {"Status", V},
          {"Originator", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V}}},
        {{"plugins"}, {{"Name", V}, {"Status", V}, {"Type", V}, {"Library", V}, {"License", V}}},
        {{"profile"}, {{"Status", I}, {"Duration", F}}},
        {{"engines"},
         {{"Engine", V},
          {"Support", V},
          {"Comment", V},
          {"Transactions", V},
          {"XA", V},
          {"Savepoints", V}}},
        {{"triggers"},
         {{"Trigger", V},
          {"Event", V},
          {"Table", V},
          {"Statement", V},
          {"Timing", V},
          {"Created", T},
          {"sql_mode", V},
          {"Definer", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V}}},
        {{"open tables"}, {{"Database", V}, {"Table", V}, {"In_use", I}, {"Name_locked", B}}},
        {{"create view"},
         {{"View", V},
          {"Create View", V},
          {"character_set_client", V},
          {"collation_connection", V}}},
        {{"binary logs", "master logs"}, {{"Log_name", V}, {"File_size", I}}},
        {{"slave hosts"},
         {{"Server_id", I}, {"Host", V}, {"Port", I}, {"Master_id", I}, {"Slave_UUID", V}}},
        {{"master status"},
         {{"File", V},
          {"Position", I},
          {"Binlog_Do_DB", V},
          {"Binlog_Ignore_DB", V},
          {"Executed_Gtid_Set", V}}},
        {{"binlog events", "relaylog events"},
         {{"Log_name", V},
          {"Pos", I},
          {"Event_type", V},
          {"Server_id", I},
          {"End_log_pos", I},
          {"Info", V}}},
        {{"create database", "create schema"}, {{"Database", V}, {"Create Database", V}}},
        {{"create event"},
         {{"Event", V},
          {"sql_mode", V},
          {"time_zone", V},
          {"Create Event", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V}}},
        {{"create trigger"},
         {{"Trigger", V},
          {"sql_mode", V},
          {"time_zone", V},
          {"SQL Original Statement", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V},
          {"Created", T}}},
        {{"create function"},
         {{"Function", V},
          {"sql_mode", V},
          {"time_zone", V},
          {"Create Function", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V}}},
        {{"create procedure"},
         {{"Procedure", V},
          {"sql_mode", V},
          {"time_zone", V},
          {"Create Procedure", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V}}},
        {{"function status", "procedure status"},
         {{"Db", V},
          {"Name", V},
          {"Type", V},
          {"Definer", V},
          {"Modifier", T},
          {"Created", T},
          {"Security_type", V},
          {"Comment", V},
          {"character_set_client", V},
          {"collation_connection", V},
          {"Database Collation", V}}},
        {{"table status"},
         {{"Name", V},
          {"Engine", V},
          {"Version", V},
          {"Row_format", V},
          {"Rows", I},
          {"Avg_row_length", I},
          {"Data_length", I},
          {"Max_data_length", I},
          {"Index_length", I},
          {"Data_free", I},
          {"Auto_increment", B},
          {"Create_time", T},
          {"Update_time", T},
          {"Check_time", T},
          {"Collation", V},
          {"Checksum", V},
          {"Create_options", V},
          {"Comment", V}}},
        {{"count(*) errors"}, {{"@@session.error_count", I}}},
        {{"count(*) warnings"}, {{"@@session.warning_count", I}}},
    };
    // Nearly all of these columns are varchar, so the list holds bare names and marks just the
    // exceptions with a last character, which the loop turns into a type.
    ShowLayout slave{{"slave status"}, {}};
    for (std::string_view name : {"Slave_IO_State",
                                  "Master_Host",
                                  "Master_User",
                                  "Master_Port:",
                                  "Connect_Retry:",
                                  "Master_Log_File",
                                  "Read_Master_Log_Pos:",
                                  "Relay_Log_File",
                                  "Relay_Log_Pos:",
                                  "Relay_Master_Log_File",
                                  "Slave_IO_Running",
                                  "Slave_SQL_Running",
                                  "Replicate_Do_DB",
                                  "Replicate_Ignore_DB",
                                  "Replicate_Do_Table",
                                  "Replicate_Ignore_Table",
                                  "Replicate_Wild_Do_Table",
                                  "Replicate_Wild_Ignore_Table",
                                  "Last_Errno:",
                                  "Last_Error",
                                  "Skip_Counter:",
                                  "Exec_Master_Log_Pos:",
                                  "Relay_Log_Space:",
                                  "Until_Condition",
                                  "Until_Log_File",
                                  "Until_Log_Pos",
                                  "Master_SSL_Allowed",
                                  "Master_SSL_CA_File",
                                  "Master_SSL_CA_Path",
                                  "Master_SSL_Cert",
                                  "Master_SSL_Cipher",
                                  "Master_SSL_Key",
                                  "Seconds_Behind_Master:",
                                  "Master_SSL_Verify_Server_Cert",
                                  "Last_IO_Errno:",
                                  "Last_IO_Error",
                                  "Last_SQL_Errno:",
                                  "Last_SQL_Error",
                                  "Replica_Ignore_Server_Ids",
                                  "Master_Server_Id:",
                                  "Master_UUID",
                                  "Master_Info_File",
                                  "SQL_Delay:",
                                  "SQL_Remaining_Delay:",
                                  "Slave_SQL_Running_State",
                                  "Master_Retry_Count:",
                                  "Master_Bind",
                                  "Last_IO_Error_Timestamp!",
                                  "Last_SQL_Error_Timestamp!",
                                  "Master_SSL_Crl",
                                  "Master_SSL_Crlpath",
                                  "Retrieved_Gtid_Set",
                                  "Executed_Gtid_Set",
                                  "Auto_Position:",
                                  "Replicate_Rewrite_DB",
                                  "Channel_name"}) {
      // A trailing ':' marks an int column, '!' a timestamp column.
      std::string_view type = V;
      if (name.back() == ':') type = I;
      if (name.back() == '!') type = T;
      // The marker is cut off only when one was found. "Master_Port:" becomes the int column
      // Master_Port, "Last_IO_Error_Timestamp!" the timestamp column Last_IO_Error_Timestamp, and
      // "Master_Host" stays whole as a varchar.
      if (type != V) name.remove_suffix(1);
      slave.columns.emplace_back(name, type);
    }
    l.push_back(std::move(slave));
    return l;
  }();
  return layouts;
}

}  // namespace

// The compatibility setting wins over the server's version when it is not empty. Text that does
// not parse is thrown as a fault instead of being returned as a Status, so a caller has to be
// ready for an exception; runQuery leaves that to the try block in handleQuery.
procutil::Version GetDravoDBVersion(const variable::Container& vars) {
  std::string text = vars.GetString("dravodb_version_compatibility");
  if (text.empty()) text = vars.GetString("dravodb_version");
  Result<procutil::Version> v = procutil::VersionToSlice(text);
  if (!v.ok()) throw InternalFault(fmt::format("invalid version provided: {}", text));
  return *v;
}

// A handler with a fixed source. loader_ stays empty, which is how Open and UpdateCatalog know
// that they must build from source_ alone. The monitor made here serves until Open takes over the
// connection's, if that has one.
QueryHandler::QueryHandler(CatalogSource source, std::shared_ptr<UsageRecordSink> records)
    : source_(std::move(source)),
      records_(std::move(records)),
      monitor_(memory::SQLDMonitor::NewRoot("Connection", 0)) {}

// A handler whose source is fetched: source_ stays empty until Open calls the loader, and
// UpdateCatalog calls it again for each new schema.
QueryHandler::QueryHandler(CatalogLoader loader, std::shared_ptr<UsageRecordSink> records)
    : loader_(std::move(loader)),
      records_(std::move(records)),
      monitor_(memory::SQLDMonitor::NewRoot("Connection", 0)) {}

QueryHandler::~QueryHandler() {
  // What a statement left accounted goes back to the server's monitor.
  if (monitor_) {
    // A destructor has no Status to return, so the result of the clear is dropped on purpose.
    Result<uint64_t> released = monitor_->Clear();
    (void)released;
  }
}

Status QueryHandler::Open(const ContextPtr& ctx, Conn& conn) {
  // The connection's monitor: its statements' rows count beside its packets and text.
  if (conn.MemoryMonitor()) monitor_ = conn.MemoryMonitor();
  // This has to follow the choice of monitor above, or the variable would go on reporting the one
  // made in the constructor. The callback holds a weak pointer, so the variables do not keep the
  // monitor alive, and it answers 0 once the monitor is gone.
  conn.variables().SetAllocatedMemory([m = std::weak_ptr<memory::Monitor>(monitor_)]() -> uint64_t {
    auto monitor = m.lock();
    return monitor ? monitor->Allocated() : 0;
  });
  if (loader_) {
    // The null schema marks a load with no particular schema to use, unlike the call in
    // UpdateCatalog, which passes one on. A failed load ends Open before any catalog is built.
    DRAVO_ASSIGN_OR_RETURN(source_, loader_(ctx, conn, nullptr));
  }
  return setCatalog(conn);
}

Status QueryHandler::UpdateCatalog(const ContextPtr& ctx, Conn& conn,
                                   std::shared_ptr<const schema::Schema> s) {
  if (!loader_) {
    source_.schema = std::move(s);
    return setCatalog(conn);
  }
  // A loader that fails returns from here with source_ and catalog_ both as they were, so the
  // connection keeps working on its present catalog.
  DRAVO_ASSIGN_OR_RETURN(CatalogSource next, loader_(ctx, conn, std::move(s)));
  // setCatalog reads source_, so the new source must be in place before the call. The old one is
  // set aside and put back if the build fails; as catalog_ changes only on success, source and
  // catalog still belong together afterwards.
  CatalogSource previous = std::exchange(source_, std::move(next));
  Status st = setCatalog(conn);
  if (!st.ok()) source_ = std::move(previous);
  return st;
}

// Builds a complete catalog from source_ and installs it as the last step. Each failure on the way
// returns with the present catalog_ untouched, so statements never see a catalog without its
// PROCESSLIST table.
Status QueryHandler::setCatalog(Conn& conn) {
  // An empty version leaves the variable as it is. GetDravoDBVersion falls back on this variable
  // when no compatibility version is set, so the value decides which version statements are
  // planned for.
  if (!source_.dravoDBVersion.empty()) {
    conn.variables().SetSystemVariable(
        "dravodb_version",
        values::NewSQLVarchar(values::DravoSQLValueKind, source_.dravoDBVersion));
  }
  // Without a schema the catalog is built from an empty one, so the lookup of INFORMATION_SCHEMA
  // below is still made. The empty schema is static because s is a reference and must have an
  // object to refer to.
  static const schema::Schema kEmpty{false};
  const schema::Schema& s = source_.schema ? *source_.schema : kEmpty;
  DRAVO_ASSIGN_OR_RETURN(
      auto built, catalog::Build(s, conn.sharedVariables(), source_.info,
                                 conn.server().cfg().schema.write_mode, conn.Logger().get()));
  // The viewer is fixed for this catalog: the user logged in before the first build,
  // and a change of the cluster information builds a new catalog.
  const ProcessViewer viewer{
      conn.Identity(),
      source_.dravoInfo != nullptr && source_.dravoInfo->IsAllowedCluster(dravodb::kInprog)};
  // The table goes into the newly built catalog, not the installed one. It has to be added at each
  // build, since the new catalog does not take it over from the old.
  DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr information_schema,
                         built->Database(*Context::Background(), "INFORMATION_SCHEMA"));
  DRAVO_RETURN_IF_ERROR(
      updateWithProcessListTable(*information_schema, conn.server(), [viewer] { return viewer; }));
  catalog_ = std::move(built);
  return Status::OK();
}

// With a catalog the database must exist, and db_ takes the name the catalog gives it, which need
// not be spelled as the client wrote it. Without a catalog there is nothing to check against and
// the name is taken as given. An unknown database returns early, leaving both db_ and the process
// row on the old one.
Status QueryHandler::UseDB(Conn& conn, const std::string& name) {
  if (catalog_) {
    Result<catalog::DatabasePtr> d = catalog_->Database(*Context::Background(), name);
    if (!d.ok()) return me::Defaultf(me::ErBadDbError, name);
    db_ = (*d)->Name();
  } else {
    db_ = name;
  }
  conn.process().SetDB(db_);
  return Status::OK();
}

// Routes one command by its code. The statement commands get by without any prepared statement:
// prepare is refused, and execute, long data and reset answer with an error through stmtCommand. A
// code not listed here gets the unknown-command error.
Status QueryHandler::Dispatch(const ContextPtr& ctx, Conn& conn, uint8_t command,
                              std::span<const uint8_t> argument) {
  switch (command) {
    case kComQuery:  // the connection has decoded the statement already, and keeps it
      return handleQuery(
          ctx, conn,
          std::string_view(reinterpret_cast<const char*>(argument.data()), argument.size()));
    case kComFieldList:
      return handleFieldList(conn, argument);
    case kComStmtPrepare:
      return me::Defaultf(me::ErUnsupportedPs);
    case kComStmtExecute:
      return handleStmtExecute(argument);
    case kComStmtSendLongData:
      return handleStmtSendLongData(argument);
    case kComStmtClose:
      // The protocol has no reply to a close, so an argument too short to hold an id is passed
      // over without an error, and an id that is not known erases nothing.
      if (argument.size() >= 4) {
        // The id is little-endian: the bytes 05 01 00 00 give 5 + 256 = 261.
        stmts_.erase(static_cast<uint32_t>(argument[0] | (argument[1] << 8) | (argument[2] << 16) |
                                           (uint32_t{argument[3]} << 24)));
      }
      return Status::OK();
    case kComStmtReset:
      return handleStmtReset(argument);
    default:
      return me::Defaultf(me::ErUnknownComError);
  }
}

// The shared body of execute, long data and reset, which differ only in their least length and in
// the name shown in the error. min_len must be at least 4, because the id is read from the first
// four bytes with no further check; the callers pass 9, 6 and 4.
Status QueryHandler::stmtCommand(std::span<const uint8_t> argument, size_t min_len,
                                 std::string_view name) {
  if (argument.size() < min_len) return ErrMalformPacket();
  // The fourth byte is widened to uint32_t before its shift, so that a value of 0x80 or more does
  // not land in the sign bit of an int.
  uint32_t id =
      argument[0] | (argument[1] << 8) | (argument[2] << 16) | (uint32_t{argument[3]} << 24);
  if (stmts_.find(id) == stmts_.end()) {
    std::string text = std::to_string(id);
    return me::Newf(me::ErUnknownStmtHandler, "Unknown prepared statement handler (%s) given to %s",
                    text, name);
  }
  // Nothing is ever prepared, so a known id cannot occur.
  return me::Defaultf(me::ErUnsupportedPs);
}

Status QueryHandler::handleStmtExecute(std::span<const uint8_t> argument) {
  return stmtCommand(argument, 9, "stmt_execute");
}
Status QueryHandler::handleStmtSendLongData(std::span<const uint8_t> argument) {
  return stmtCommand(argument, 6, "stmt_send_longdata");
}
Status QueryHandler::handleStmtReset(std::span<const uint8_t> argument) {
  return stmtCommand(argument, 4, "stmt_reset");
}

Status QueryHandler::handleFieldList(Conn& conn, std::span<const uint8_t> argument) {
  // The member only gathers the connection's state. The work is in the free function of the same
  // name, which takes a plain catalog pointer and accepts null for it.
  ResultWriter w{conn.packets(), conn.variables(), *conn.Logger()};
  return server::handleFieldList(w, catalog_.get(), db_, argument);
}

Status handleFieldList(ResultWriter& w, const catalog::Catalog* cat, const std::string& db_name,
                       std::span<const uint8_t> argument) {
  // The argument is a table name, a zero byte, then a wildcard that runs to the end. With no zero
  // byte the two cannot be told apart, and the error chosen is the one that also closes the
  // connection.
  auto zero = std::find(argument.begin(), argument.end(), uint8_t{0});
  if (zero == argument.end()) return ErrMalformPacketClose();
  const variable::Container& vars = w.vars;
  const collation::Charset& client = vars.GetCharset("character_set_client");
  std::string_view raw(reinterpret_cast<const char*>(argument.data()), argument.size());
  size_t at = static_cast<size_t>(zero - argument.begin());
  DRAVO_ASSIGN_OR_RETURN(std::string table, client.Decode(raw.substr(0, at)));
  // For "foo", a zero byte and "b%", at is 3: the table is characters 0 to 2 and the wildcard
  // starts at 4. When the zero byte comes last, at + 1 equals the length, for which substr returns
  // an empty text and does not throw.
  DRAVO_ASSIGN_OR_RETURN(std::string wildcard, client.Decode(raw.substr(at + 1)));
  // Checked only after the argument has been parsed, so a malformed packet is reported as such
  // even when there is no catalog.
  if (cat == nullptr) return me::Defaultf(me::ErBadDbError, db_name);
  DRAVO_ASSIGN_OR_RETURN(catalog::DatabasePtr db, cat->Database(*Context::Background(), db_name));
  DRAVO_ASSIGN_OR_RETURN(catalog::TablePtr t, db->Table(*Context::Background(), table));
  DRAVO_ASSIGN_OR_RETURN(uint16_t charset, ResultsCollationID(vars));
  std::vector<Field> fields;
  for (const auto& c : t->Columns()) {
    // Columns of this type are left out of the answer, so the client may be told of fewer columns
    // than the table holds.
    if (c->ColumnType && c->ColumnType->DravoType == "dravo.Filter") continue;
    Field f;
    f.Name = c->Name;
    f.OriginalName = c->Name;
    f.Schema = "INFORMATION_SCHEMA";
    f.Table = table;
    f.OriginalTable = table;
    f.Charset = charset;
    // All fields are formatted before the first is written, so a type that cannot be formatted
    // fails the command before any field packet has been written. A column without a type is
    // treated as polymorphic.
    DRAVO_RETURN_IF_ERROR(formatHeaderFieldForType(
        vars, f, c->ColumnType ? c->ColumnType->EvalType : types::EvalPolymorphic));
    fields.push_back(std::move(f));
  }
  w.lg.Debugf(log::kDev, "handleFieldList table: {}, wildcard: {}", table, wildcard);
  const collation::Charset& results = vars.GetCharset("character_set_results");
  for (const Field& f : fields) {
    DRAVO_ASSIGN_OR_RETURN(std::string d, f.Dump(results, true));
    std::vector<uint8_t> p = NewPacket();
    // Appended by copy: gcc 12 at -O2 takes a range insert after the 4-byte header for
    // an overflow (a false -Warray-bounds).
    const size_t header = p.size();
    // The payload goes behind the four header bytes, which WritePacket fills in: a definition of
    // 40 bytes makes a packet of 44.
    p.resize(header + d.size());
    if (!d.empty()) std::memcpy(p.data() + header, d.data(), d.size());
    DRAVO_RETURN_IF_ERROR(w.io.WritePacket(p));
  }
  return w.io.WriteEOF(w.Status());
}

// Answers a SHOW that has no real data with a result of the right columns and no rows, so that
// clients which merely probe for it can go on. The column names come from the statement for grants
// and create user, and from ShowLayouts for the other forms.
Status handleShowNotImplemented(ResultWriter& w, std::string_view sql, const parser::Show& show) {
  std::string form = Lower(show.Section);
  if (form == "function code" || form == "procedure code") {
    return me::Defaultf(me::ErFeatureDisabled, form, "have_debug");
  }
  std::vector<std::string> names;
  std::vector<std::string> types;
  if (form == "grants") {
    // The user is part of the column name: a Modifier of "bob" gives "Grants for bob". That is why
    // this form and the next cannot be in the fixed table.
    names = {"Grants for " + show.Modifier};
    types = {"varchar"};
  } else if (form == "create user") {
    names = {"CREATE USER for " + show.Modifier};
    types = {"varchar"};
  } else {
    for (const ShowLayout& l : ShowLayouts()) {
      // The first layout that lists the form is taken and the search ends there, so a form entered
      // a second time further down would have no effect.
      if (std::find(l.forms.begin(), l.forms.end(), form) == l.forms.end()) continue;
      for (const auto& [name, type] : l.columns) {
        names.emplace_back(name);
        types.emplace_back(type);
      }
      break;
    }
  }
  // No column names means that no branch knew the form; a known one has at least one column. The
  // error quotes the statement as it was sent.
  if (names.empty()) {
    return me::Newf(me::ErNotSupportedYet, "no support for show (%s) for now", sql);
  }
  DRAVO_ASSIGN_OR_RETURN(Resultset rs, buildEmptyResultset(w.vars, names, types));
  return w.writeResultset(rs);
}

// Runs after each statement that runQuery has carried through, whether it succeeded or not. It
// notes the peak, clears the monitor and then looks at what is still counted.
Status QueryHandler::cleanupMemory(Conn& conn) {
  const log::Logger& lg = *conn.Logger();
  // The sizes are put in words only for a log that takes them.
  const bool logged = lg.Enabled(log::kAdmin);
  if (logged) {
    lg.Debugf(log::kAdmin, "{} peak allocated", strutil::ByteString(monitor_->PeakAllocated()));
  }
  conn.NoteStatementPeak(monitor_->PeakAllocated());
  Result<uint64_t> released = monitor_->Clear();
  // A failed clear is only logged and does not fail the statement.
  if (!released.ok()) {
    lg.Debugf(log::kAdmin, "{}", released.status().ToString());
  } else if (*released > 0 && logged) {
    lg.Debugf(log::kAdmin, "{} released", strutil::ByteString(*released));
  }
  const char* failpoint = std::getenv("TOLVANE_MEMORY_MANAGER_FAILPOINT_OFF");
  // The connection's packet and text stay counted until the command loop frees them.
  const uint64_t left = monitor_->Allocated() - monitor_->KeptAllocated();
  // What is left is the total less the kept part: with 5000 bytes allocated and 4096 of them kept,
  // 904 remain. Such a remainder becomes an error only when the environment variable is set and
  // not empty; otherwise it passes silently. The variable is read again for each statement.
  if (left > 0 && failpoint != nullptr && *failpoint != '\0') {
    return NewError(fmt::format("didn't release {} of memory", strutil::ByteString(left)));
  }
  return Status::OK();
}

Status QueryHandler::handleQuery(const ContextPtr& ctx, Conn& conn, std::string_view sql) {
  // For a session that is not a DbSession the cast gives null, and both session checks below are
  // skipped.
  auto db = std::dynamic_pointer_cast<provider::DbSession>(conn.session());
  // The client hears why before the connection ends: cancelling the connection here
  // would shut its socket under the error packet.
  auto session_lost = [&](const Status& cause) {
    conn.CloseAfterCommand(fmt::format(
        "closing the connection: its database session is unusable: {}", cause.ToString()));
  };
  if (db != nullptr) {
    // A database connection that cannot be opened now (the database restarting) fails
    // this statement only; a session that no longer suits the read preference, or has
    // nothing left to serve it, is over.
    if (Status v = db->Validate(ctx); !v.ok()) {
      // Validate can fail for a passing reason, so its error alone does not end the connection.
      // Only an error stored in the session does. In both cases the statement is not run.
      if (!db->Err().ok()) session_lost(v);
      return v;
    }
  }
  Status s;
  // Code below may throw, GetDravoDBVersion for one. Turning the exception into a Status here
  // gives the client an error for this statement and lets the session check after it still take
  // place.
  try {
    s = runQuery(ctx, conn, sql);
  } catch (const std::exception& e) {
    conn.Logger()->Errf(log::kDev, "query execution error: {}\n", e.what());
    s = me::Unknownf("execute %s error %s", sql, std::string(e.what()));
  }
  // A database connection cut by a deadline or KILL, or lost, costs the session only
  // that connection; a session left with none it can replace (a relayed login's) has
  // stored an error and cannot serve the next statement.
  if (db != nullptr) {
    if (Status e = db->Err(); !e.ok()) session_lost(e);
  }
  return s;
}

// Runs one statement from text to written result. The order is fixed: read the variables into the
// stage configurations, set the deadline, execute and stream inside the lambda, then translate a
// time-out, clear the memory and record the usage. Variables are copied at the start, so the
// stages work with the values the statement began with.
Status QueryHandler::runQuery(const ContextPtr& cmd_ctx, Conn& conn, std::string_view sql) {
  const variable::Container& vars = conn.variables();
  auto start = std::chrono::steady_clock::now();
  // One instant for the whole statement: its NOW() and the date its TIMEs are put on.
  const values::StatementInstant instant(std::chrono::system_clock::now());

  values::SQLValueKind kind = GetSQLValueKind(vars);
  procutil::Version version = GetDravoDBVersion(vars);
  // The component loggers name the connection, which never changes: made once.
  if (!loggers_) {
    loggers_ = std::make_unique<StatementLoggers>(
        StatementLoggers{ComponentLogger(conn, "REWRITER"), ComponentLogger(conn, "ALGEBRIZER"),
                         ComponentLogger(conn, "OPTIMIZER"), ComponentLogger(conn, "CONTROL"),
                         ComponentLogger(conn, "EXECUTOR"), ComponentLogger(conn, "EVALUATOR")});
  }
  const StatementLoggers& loggers = *loggers_;

  evaluator::RewriterConfig rcfg;
  rcfg.connID = conn.ID();
  rcfg.dbName = db_;
  rcfg.lg = loggers.rewriter;
  rcfg.rewriteDistinctAsGroup = vars.GetBool("rewrite_distinct_as_group");
  rcfg.mySQLVersion = vars.GetString("version");
  rcfg.remoteHost = conn.remoteHost();
  rcfg.user = conn.Identity().user;

  evaluator::AlgebrizerConfig acfg;
  acfg.catalog = catalog_;
  acfg.variables = conn.sharedVariables();
  acfg.dbName = db_;
  acfg.groupConcatMaxLen = vars.GetInt64("group_concat_max_len");
  acfg.isDravos = vars.GetString("dravodb_topology") == "dravos";
  acfg.isWriteMode = conn.server().cfg().schema.write_mode;
  acfg.lg = loggers.algebrizer;
  acfg.sqlValueKind = kind;
  acfg.sqlSelectLimit = vars.GetUint64("sql_select_limit");
  acfg.maxVarcharLength = vars.GetUint64("dravodb_max_varchar_length");
  acfg.polymorphicTypeConversionMode = vars.GetString("polymorphic_type_conversion_mode");
  acfg.version = version;
  acfg.allowCountOptimization = true;

  evaluator::OptimizerConfig ocfg;
  ocfg.lg = loggers.optimizer;
  ocfg.collation = &vars.GetCollation("collation_connection");
  ocfg.sqlValueKind = kind;
  ocfg.optimizeCrossJoins = vars.GetBool("optimize_cross_joins");
  ocfg.optimizeEvaluations = vars.GetBool("optimize_evaluations");
  ocfg.optimizeFiltering = vars.GetBool("optimize_filtering");
  ocfg.optimizeInnerJoins = vars.GetBool("optimize_inner_joins");
  ocfg.reconcileArithmeticAggFunctions = vars.GetBool("reconcile_arithmetic_agg_functions");
  // Text results are bounded by max_allowed_packet in memory, in folding and in pushdown.
  const auto max_allowed_packet = static_cast<uint64_t>(vars.GetInt64("max_allowed_packet"));
  ocfg.maxAllowedPacket = max_allowed_packet;

  evaluator::PushdownConfig pcfg;
  pcfg.lg = ocfg.lg;
  pcfg.allowRowGeneratorOptimization = true;
  pcfg.allowUUIDLiteralComparisons = true;
  pcfg.shouldPushDown = vars.GetBool("pushdown");
  pcfg.dravoDBVersion = version;
  pcfg.pushDownSelfJoins = vars.GetBool("optimize_self_joins");
  pcfg.sqlValueKind = kind;
  pcfg.maxAllowedPacket = max_allowed_packet;

  // The handler is declared outside the lambda because ecfg keeps a pointer to it, which must stay
  // valid for as long as the plan may issue commands.
  ConnCommandHandler handler(conn, *this, loggers.control);
  evaluator::ExecutionConfig ecfg;
  ecfg.lg = loggers.executor;
  ecfg.dbName = db_;
  ecfg.dravoDBVersion = version;
  ecfg.fullPushdownOnly = vars.GetBool("full_pushdown_exec_mode");
  ecfg.maxStageSize = vars.GetUint64("dravodb_max_stage_size");
  ecfg.sqlValueKind = kind;
  ecfg.maxAllowedPacket = max_allowed_packet;
  ecfg.commandHandler = &handler;
  // A plain pointer to the monitor that monitor_ owns. It is the same one cleanupMemory clears, so
  // memory counted during execution is given back there.
  ecfg.memoryMonitor = monitor_.get();

  // Holds pointers to the configurations above, not copies. They are locals of runQuery and so
  // outlast the lambda, in which the plan is opened and its rows are read.
  evaluator::QueryConfig qcfg;
  qcfg.lg = loggers.evaluator;
  qcfg.rCfg = &rcfg;
  qcfg.aCfg = &acfg;
  qcfg.oCfg = &ocfg;
  qcfg.pCfg = &pcfg;
  qcfg.eCfg = &ecfg;
  // A query's plan statistics serve its usage record alone.
  qcfg.planStats = records_ != nullptr && records_->Wanted();

  ContextPtr stmt_ctx = cmd_ctx;
  CancelFunc cancel_deadline;
  // The variable is in milliseconds: 500 gives the statement half a second, which covers planning,
  // opening and streaming. Zero or less sets no deadline, and the statement then runs under the
  // command's own context.
  if (int64_t ms = vars.GetInt64("max_execution_time"); ms > 0) {
    std::tie(stmt_ctx, cancel_deadline) = WithTimeout(cmd_ctx, std::chrono::milliseconds(ms));
  }

  // These two are declared outside the lambda because the query result ends with it, while the
  // usage record is written afterwards. Only the QUERY case fills them, so commands, SHOW and
  // EXPLAIN leave no record.
  std::optional<parser::Statement> remembered;
  std::shared_ptr<evaluator::PlanStats> stats;
  ResultWriter w{conn.packets(), conn.variables(), *conn.Logger()};
  // The lambda catches the early returns, those inside the macros included: each of them ends in
  // s, and the clean-up below still runs.
  Status s = [&]() -> Status {
    DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<evaluator::QueryResult> r,
                           evaluator::ExecuteSQL(*stmt_ctx, qcfg, sql));
    switch (r->Op) {
      case evaluator::COMMAND:
        // A command has no rows to send, so the client gets an OK packet with zero affected rows
        // and a zero insert id.
        return conn.packets().WriteOK(0, 0, w.Status());
      case evaluator::QUERY: {
        remembered = r->Stmt;
        stats = r->Stats;
        // Opening runs under the statement's deadline too: a join reads its inner side
        // and a source waits for the database's first batch while the plan opens. The
        // state is the statement's own, with its random generators (RAND).
        evaluator::ExecutionState st = evaluator::NewExecutionState();
        Result<evaluator::DocIterPtr> docs = r->GetDocIter(*stmt_ctx, ecfg, st);
        // A plan that failed to open as raw documents is not opened again as rows: that
        // would send its commands to the database a second time.
        if (!docs.ok()) return docs.status();
        // A null iterator with a good status means that the plan does not offer raw documents.
        // Only then is it opened as rows, so that one statement opens its plan one way.
        if (*docs != nullptr) {
          // The comparison is inclusive: 3.4.0 and 3.6.1 give true, 3.2.9 gives false.
          bool by_position = procutil::VersionAtLeast(version, {3, 4, 0});
          return w.streamDocResultset(stmt_ctx, r->Columns, std::move(*docs), by_position);
        }
        DRAVO_ASSIGN_OR_RETURN(evaluator::RowIterPtr rows, r->GetRowIter(*stmt_ctx, ecfg, st));
        // The wrapper is given the statement's monitor, which puts the rows on the account that
        // cleanupMemory settles.
        auto wrapped = std::make_unique<memory::MemoryIter>(ecfg.memoryMonitor, std::move(rows));
        // Rows that never wait for the database are made on this thread: a producer
        // task would cost two thread hand-overs for what takes less time than either.
        const bool here = evaluator::ReadsNoCollection(*r->PlanStage);
        return w.streamRowResultset(stmt_ctx, r->Columns, std::move(wrapped), here);
      }
      case evaluator::SHOW:
      case evaluator::EXPLAIN: {
        evaluator::ExecutionState st = evaluator::NewExecutionState();
        // These results are always read as rows: there is no attempt at raw documents, and the
        // iterator is passed on without the memory wrapper.
        DRAVO_ASSIGN_OR_RETURN(evaluator::RowIterPtr rows, r->GetRowIter(*stmt_ctx, ecfg, st));
        return w.streamRowResultset(stmt_ctx, r->Columns, std::move(rows));
      }
      case evaluator::SHOWNOTIMPL: {
        // The cast is checked before use, as the result's kind and its statement come separately
        // from the evaluator; a mismatch becomes an error and not a null access.
        auto show = r->Stmt.As<parser::Show>();
        if (show == nullptr)
          return me::Unknownf("query result type %s not supported",
                              std::string("evaluator.QueryOp"));
        return handleShowNotImplemented(w, sql, *show);
      }
      default:
        return me::Unknownf("query result type %s not supported", std::string("evaluator.QueryOp"));
    }
  }();
  cancel_deadline();

  // The client is given the MySQL time-out error in place of the internal one. Other failures,
  // cancellation among them, pass through unchanged.
  if (s.Is(ContextDeadlineExceeded())) s = me::Defaultf(me::ErQueryTimeout);
  // The clean-up is in the initialiser, so it runs whatever s holds. Its own error is reported
  // only if the statement succeeded; an earlier failure is the one the client needs to see.
  if (Status m = cleanupMemory(conn); !m.ok() && s.ok()) s = m;
  // Measured from the top of runQuery, so it includes planning, writing the rows to the client and
  // the clean-up.
  auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  conn.Logger()->Infof(log::kAdmin, "done executing query in {}ms", latency);
  // A query begun while records were not wanted has no statistics and leaves none.
  if (remembered.has_value() && records_ != nullptr && stats != nullptr) {
    records_->Record(conn, *remembered, stats, latency);
  }
  return s;
}

// The source function is called anew for each handler, so a connection starts from the catalog
// source current at that moment, and an empty function gives an empty source. The record sink, in
// contrast, is one object shared by all handlers the factory makes.
ConnHandlerFactory NewQueryHandlerFactory(std::function<CatalogSource()> source,
                                          std::shared_ptr<UsageRecordSink> records) {
  return [source = std::move(source), records = std::move(records)] {
    return std::make_unique<QueryHandler>(source ? source() : CatalogSource{}, records);
  };
}

}  // namespace dravo::server
