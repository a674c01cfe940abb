/*
 * Exercises the variable containers through Set, Get, List and the typed reads, comparing both
 * values and errors as printed text. Most tests use the fixture's session_ and global_, which are
 * linked: a GLOBAL Set made through session_ is then read back from global_. Tests that need other
 * seed values or an untouched state build their own containers. The status tests raise shared
 * counters from several threads and then compare what each container lists.
 */
#include "evaluator/variable/container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

#include "evaluator/variable/test_util.h"

namespace dravo::variable {
namespace {

using namespace testing;  // NOLINT: value builders

// Folds success and failure into one string, so that a single comparison covers both: "Int64(5)"
// for a value, "1193: ..." for an error.
std::string Value(const Result<values::SQLValue>& r) { return r.ok() ? D(*r) : Err(r); }

class ContainerTest : public VariableTest {};

struct SetCase {
  const char* name;
  Scope scope;
  values::SQLValue value;
  // "ok" when the Set succeeds, else the error number and its message.
  std::string want;
};

// Errors about the name or the scope quote the name as the caller wrote it, as 'VERSION_Comment'
// shows; errors about the value quote the registered name, so AutoCommit comes back as
// 'autocommit'.
TEST_F(ContainerTest, SetChecksNameThenScopeThenValue) {
  const SetCase cases[] = {
      {"max_connections", SessionScope, Int(10),
       "1229: Variable 'max_connections' is a GLOBAL variable and should be set with SET GLOBAL"},
      {"optimize_cross_joins", GlobalScope, Int(0),
       "1228: Variable 'optimize_cross_joins' is a SESSION variable and can't be used with SET "
       "GLOBAL"},
      {"version", SessionScope, Str("x"), "1621: SESSION variable 'version' is read-only."},
      {"version", GlobalScope, Str("x"), "1621: GLOBAL variable 'version' is read-only."},
      {"VERSION_Comment", SessionScope, Str("x"),
       "1621: SESSION variable 'VERSION_Comment' is read-only."},
      // A session reads its own copy of max_allowed_packet, which only SET GLOBAL changes.
      {"max_allowed_packet", SessionScope, Int(4096),
       "1621: SESSION variable 'max_allowed_packet' is read-only."},
      {"Max_Allowed_Packet", SessionScope, Int(1),
       "1621: SESSION variable 'Max_Allowed_Packet' is read-only."},
      {"max_allowed_packet", GlobalScope, Int(4096), "ok"},
      {"No_Such_Thing", SessionScope, Int(1), "1193: Unknown system variable 'No_Such_Thing'"},
      {"Uptime", GlobalScope, Int(1), "1193: Unknown system variable 'Uptime'"},
      {"autocommit", SessionScope, Str("ON"),
       "1232: Incorrect argument type to variable 'autocommit'"},
      {"AutoCommit", SessionScope, Int(2),
       "1231: Variable 'autocommit' can't be set to the value of '2'"},
      {"autocommit", SessionScope, Int(0), "ok"},
      {"max_connections", GlobalScope, Int(10), "ok"},
      {"optimize_cross_joins", SessionScope, Int(0), "ok"},
  };
  // The rows run in order against the same two containers, so the accepted ones leave the state
  // that the reads after the loop check.
  for (const SetCase& c : cases) {
    EXPECT_EQ(Err(session_->Set(c.name, c.scope, SystemKind, c.value)), c.want) << c.name;
  }
  // Naming the right kind does not help: a status variable is refused as unknown, just as it is
  // under SystemKind in the table.
  EXPECT_EQ(Err(session_->Set("Uptime", SessionScope, StatusKind, Int(1))),
            "1193: Unknown system variable 'Uptime'");
  EXPECT_FALSE(session_->GetBool("AUTOCOMMIT"));
  // Read from global_, because the accepted row was a GLOBAL Set made through the session.
  EXPECT_EQ(global_->GetInt64("max_connections"), 10);
  EXPECT_FALSE(session_->GetBool("optimize_cross_joins"));
}

TEST_F(ContainerTest, FailedSetChangesNothing) {
  // 4096 differs from the default of 1024, so a refused Set that fell back to the default would
  // show up as well as one that stored its value.
  ASSERT_TRUE(session_->Set("group_concat_max_len", SessionScope, SystemKind, Int(4096)).ok());
  EXPECT_FALSE(session_->Set("group_concat_max_len", SessionScope, SystemKind, Str("1")).ok());
  EXPECT_EQ(session_->GetInt64("group_concat_max_len"), 4096);
  // Collation and character set are both read back, so a refused collation name that had altered
  // just one of them would be caught.
  EXPECT_FALSE(session_->Set("collation_connection", SessionScope, SystemKind, Str("nope")).ok());
  EXPECT_EQ(session_->GetString("collation_connection"), "utf8_bin");
  EXPECT_EQ(session_->GetString("character_set_connection"), "utf8");
}

TEST_F(ContainerTest, ReadsFollowScopeAndKind) {
  EXPECT_EQ(Value(session_->Get("AUTOCOMMIT", SessionScope, SystemKind)), "Bool(1)");
  EXPECT_EQ(Value(session_->Get("autocommit", GlobalScope, SystemKind)), "Bool(1)");
  // A session container answers for both scopes, but a global one has no session to read from and
  // reports the name as unknown.
  EXPECT_EQ(Value(global_->Get("autocommit", SessionScope, SystemKind)),
            "1193: Unknown system variable 'autocommit'");
  EXPECT_EQ(Value(session_->Get("autocommit", SessionScope, StatusKind)),
            "1193: Unknown system variable 'autocommit'");
  // Get finds Uptime under neither kind; the status tests further down read it through List.
  for (Kind kind : {SystemKind, StatusKind}) {
    EXPECT_EQ(Value(session_->Get("Uptime", GlobalScope, kind)),
              "1193: Unknown system variable 'Uptime'");
  }
}

TEST_F(ContainerTest, UserVariablesAreCaseInsensitiveAndSessionOnly) {
  // A user variable that was never set reads as NULL, not as an error.
  EXPECT_EQ(Value(session_->Get("never", SessionScope, UserKind)), "Null");
  ASSERT_TRUE(session_->Set("A", SessionScope, UserKind, Int(5)).ok());
  // Setting NULL still creates an entry: "n" appears in the list below, while "never", which was
  // only read, does not.
  ASSERT_TRUE(session_->Set("n", SessionScope, UserKind, Nul()).ok());
  EXPECT_EQ(Value(session_->Get("a", SessionScope, UserKind)), "Int64(5)");
  std::vector<values::NamedSQLValue> list = session_->List(SessionScope, UserKind);
  std::vector<std::string> names;
  for (const auto& v : list) names.push_back(v.Name + "=" + D(v.Value));
  // Sorted first, so the test does not depend on the order in which List returns user variables.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a=Int64(5)", "n=Null"}));
  // Asking for a user variable at GLOBAL scope is a caller's mistake, so it throws instead of
  // returning a MySQL error.
  EXPECT_THROW((void)session_->Get("a", GlobalScope, UserKind), InternalFault);
  EXPECT_THROW((void)session_->Set("a", GlobalScope, UserKind, Int(1)), InternalFault);
  EXPECT_THROW((void)session_->List(GlobalScope, UserKind), InternalFault);
}

TEST_F(ContainerTest, DefaultRestoresTheCompiledDefaultNotTheConfiguredOne) {
  InitialValues cfg;
  // 7 differs from the compiled default of 1000, so the final read tells which of the two
  // "default" brings back.
  cfg.Size = 7;
  auto global = NewGlobalContainer(&cfg);
  auto session = NewSessionContainer(global);
  EXPECT_EQ(global->GetInt64("sample_size"), 7);
  ASSERT_TRUE(session->Set("sample_size", GlobalScope, SystemKind, Int(5000)).ok());
  EXPECT_EQ(global->GetInt64("sample_size"), 5000);
  ASSERT_TRUE(session->Set("sample_size", GlobalScope, SystemKind, Str("default")).ok());
  EXPECT_EQ(global->GetInt64("sample_size"), 1000);

  // Moves the variable off its default first; without this step the restore below would prove
  // nothing.
  ASSERT_TRUE(session->Set("character_set_results", SessionScope, SystemKind, Nul()).ok());
  ASSERT_TRUE(session->Set("character_set_results", SessionScope, SystemKind, Str("default")).ok());
  EXPECT_EQ(session->GetString("character_set_results"), "utf8");
  // Only the exact lower-case word means DEFAULT.
  EXPECT_EQ(Err(session->Set("sample_size", GlobalScope, SystemKind, Str("DEFAULT"))),
            "1232: Incorrect argument type to variable 'sample_size'");
}

// Traces group_concat_max_len: the session began at 1024, so a later SET GLOBAL to 99 leaves its
// own value alone. A GLOBAL read through the same session sees 99 at once, and a session created
// afterwards starts from 99.
TEST_F(ContainerTest, SessionKeepsTheSnapshotOfItsCreation) {
  ASSERT_TRUE(session_->Set("group_concat_max_len", GlobalScope, SystemKind, Int(99)).ok());
  EXPECT_EQ(session_->GetInt64("group_concat_max_len"), 1024);
  EXPECT_EQ(Value(session_->Get("group_concat_max_len", GlobalScope, SystemKind)), "Int64(99)");
  auto later = NewSessionContainer(global_);
  EXPECT_EQ(later->GetInt64("group_concat_max_len"), 99);
  EXPECT_THROW(NewSessionContainer(nullptr), InternalFault);
}

TEST_F(ContainerTest, ContainerWithoutConstructorKnowsNoSystemVariables) {
  // Its scope is 0, neither global nor session, so system variables are refused at both scopes
  // while user variables still work.
  Container bare;
  for (Scope scope : {GlobalScope, SessionScope}) {
    EXPECT_EQ(Value(bare.Get("autocommit", scope, SystemKind)),
              "1193: Unknown system variable 'autocommit'");
  }
  EXPECT_EQ(Value(bare.Get("x", SessionScope, UserKind)), "Null");
}

TEST_F(ContainerTest, TypedReadsFaultOnUnknownNames) {
  EXPECT_EQ(session_->GetUint64("sql_select_limit"), 18446744073709551615u);
  EXPECT_EQ(session_->GetString("version"), "5.7.12");
  EXPECT_EQ(session_->GetCollation("collation_server").Name(), "utf8_bin");
  EXPECT_EQ(session_->GetCharset("character_set_client").Name(), "utf8");
  // Caught by hand rather than with EXPECT_THROW because the message matters: it must carry the
  // type asked for and the underlying 1193 error.
  try {
    session_->GetInt64("nope");
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(),
                 "cannot get int64 system variable nope: ERROR 1193 (HY000): Unknown "
                 "system variable 'nope'");
  }
  // SetSystemVariable has no status to return, so a failure surfaces as a fault.
  EXPECT_THROW(session_->SetSystemVariable("wait_timeout", Int(0)), InternalFault);
  session_->SetSystemVariable("dravodb_version", Str("7.0.2"));
  EXPECT_EQ(session_->GetString("dravodb_version"), "7.0.2");
  // The write stayed in the session; the global container still holds its empty text.
  EXPECT_EQ(global_->GetString("dravodb_version"), "");
}

// The counters that are not zero, but for Uptime: it follows the clock, and a loaded
// machine can take a second over the test's work.
std::map<std::string, std::string> NonZeroStatus(const Container& c, Scope scope) {
  std::map<std::string, std::string> out;
  for (const auto& v : c.List(scope, StatusKind)) {
    if (v.Name == "Uptime") continue;
    // Keeps just the names that begin with a capital, and drops zero and empty values. The cast is
    // needed because isupper is undefined for a negative char.
    if (std::isupper(static_cast<unsigned char>(v.Name[0])) && v.Value.String() != "0" &&
        !v.Value.String().empty()) {
      out[v.Name] = D(v.Value);
    }
  }
  return out;
}

TEST_F(ContainerTest, StatusCountersAreSharedAndUpdatedAtomically) {
  auto conn1_in = std::make_shared<Counter64>(0);
  auto conn1_out = std::make_shared<Counter64>(0);
  // The test keeps its own pointers to both counters, so what a thread adds to conn1_in is visible
  // in the session's figures.
  session_->AttachCounters(conn1_in, conn1_out);
  session_->SetAllocatedMemory([] { return uint64_t{4096}; });
  constexpr int kThreads = 4;
  constexpr int kPerThread = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads are starting; the rest may
    // be captured by reference because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        global_->Queries()->fetch_add(1);
        global_->BytesReceived()->fetch_add(2);
        // One thread alone feeds the connection's counter, so the session's Bytes_received ends at
        // 10000 * 2 = 20000, against 4 * 10000 * 2 = 80000 for the server.
        if (t == 0) conn1_in->fetch_add(2);
        // Lists while the other threads are still adding, 100 times per thread, so that reads and
        // updates overlap.
        if (i % 100 == 0) (void)global_->List(GlobalScope, StatusKind);
      }
      global_->Connections()->fetch_add(1);
    });
  }
  // The totals are final only once every thread has ended, so the comparisons must come after the
  // joins.
  for (auto& th : threads) th.join();
  global_->ThreadsConnected()->store(3);
  EXPECT_EQ(NonZeroStatus(*global_, GlobalScope),
            (std::map<std::string, std::string>{{"Bytes_received", "Uint64(80000)"},
                                                {"Connections", "Uint64(4)"},
                                                {"Queries", "Uint64(40000)"},
                                                {"Threads_connected", "Uint64(3)"},
                                                {"Threads_created", "Int64(3)"}}));
  // Only the byte count and the memory figure belong to the session; Queries, Connections and the
  // thread figures equal the global ones.
  EXPECT_EQ(NonZeroStatus(*session_, SessionScope),
            (std::map<std::string, std::string>{{"Bytes_received", "Uint64(20000)"},
                                                {"Connections", "Uint64(4)"},
                                                {"Memory_allocated", "Uint64(4096)"},
                                                {"Queries", "Uint64(40000)"},
                                                {"Threads_connected", "Uint64(3)"},
                                                {"Threads_created", "Int64(3)"}}));
  // Uptime counts whole seconds, so a fresh server shows 0.
  for (const auto& v : NewGlobalContainer(nullptr)->List(GlobalScope, StatusKind)) {
    if (v.Name == "Uptime") {
      EXPECT_EQ(D(v.Value), "Uint64(0)");
    }
  }
}

// With no counters attached and no memory callback set, List must still work: text entries are
// empty and the others print 0.
TEST_F(ContainerTest, UnattachedSessionReportsZeroFigures) {
  for (const auto& v : session_->List(SessionScope, StatusKind)) {
    EXPECT_EQ(v.Value.String(), v.Value.Type() == values::ValueType::kVarchar ? "" : "0") << v.Name;
  }
}

}  // namespace
}  // namespace dravo::variable
