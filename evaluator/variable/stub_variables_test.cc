/*
 * Exercises the stub variables through a session container, from listing and reading to setting
 * and logging. Results are compared as text: a value is rendered with its type, such as Int64(10),
 * and a failure as its MySQL error number and message, so one string checks both. Because a stub
 * keeps no state, the accepting SETs are judged by their warning and by a later read that still
 * gives the old value. Where logging matters, the capture is created first so that it covers the
 * calls being tested.
 */
#include <gtest/gtest.h>

#include "evaluator/variable/container.h"
#include "evaluator/variable/test_util.h"

namespace dravo::variable {
namespace {

using namespace testing;  // NOLINT: value builders

class StubVariablesTest : public VariableTest {
 protected:
  // Gives the rendered value or the error text, so a table of expected strings can mix both
  // outcomes. The lookup is fixed to system variables.
  std::string Read(std::string_view name, Scope scope = SessionScope) {
    Result<values::SQLValue> r = session_->Get(name, scope, SystemKind);
    return r.ok() ? D(*r) : Err(r);
  }
  // Gives "ok" when the SET is accepted and the error text otherwise.
  std::string Set(std::string_view name, Scope scope, const values::SQLValue& v) {
    return Err(session_->Set(name, scope, SystemKind, v));
  }
};

TEST_F(StubVariablesTest, ListingsHoldEveryStubAtBothScopes) {
  for (Scope scope : {GlobalScope, SessionScope}) {
    // Despite its name, system_stubs counts listed system names that Get cannot find, while
    // status_stubs counts every listed status variable, the real ones included.
    int system_stubs = 0, status_stubs = 0, node_id = 0;
    std::string page_size;
    for (const auto& v : session_->List(scope, SystemKind)) {
      system_stubs += session_->Get(v.Name, scope, SystemKind).ok() ? 0 : 1;
      // Appending instead of assigning means a name listed twice would lengthen the string and
      // fail the comparison. The system value comes first, then a space and the status value.
      if (v.Name == "Ndb_slave_max_replicated_epoch") page_size += D(v.Value);
    }
    for (const auto& v : session_->List(scope, StatusKind)) {
      ++status_stubs;
      node_id += v.Name == "Ndb_cluster_node_id" ? 1 : 0;
      if (v.Name == "Innodb_page_size") page_size += " " + D(v.Value);
    }
    // Only the one system stub with a capital letter is listed yet never found.
    EXPECT_EQ(system_stubs, 1);
    // The sum, 682, is the 628 system stubs plus the 54 variables backed by fields.
    EXPECT_EQ(session_->List(scope, SystemKind).size(), 630u + 52u);
    // 508 status stubs plus the 8 status variables with live figures.
    EXPECT_EQ(status_stubs, 508 + 8);
    EXPECT_EQ(node_id, 1);
    EXPECT_EQ(page_size, "Varchar(unsupported) Int64(0)");
  }
}

// Covers lookup without regard to case, and texts that only look special: a Varchar stub whose
// text is "NULL" or "empty string" answers those very words, while gtid_purged answers a text with
// no characters.
TEST_F(StubVariablesTest, ReadsAnswerTheFixedValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"audit_log_buffer_size", "Int64(1048576)"},
      {"AUDIT_LOG_BUFFER_SIZE", "Int64(1048576)"},
      {"innodb_version", "Varchar(unsupported)"},
      {"keyring_file_data", "Varchar(platform specific)"},
      {"keyring_okv_conf_dir", "Varchar(empty string)"},
      {"log_bin_basename", "Varchar(datadir + '/' + hostname + '-bin')"},
      {"innodb_flush_method", "Varchar(NULL)"},
      {"gtid_purged", "Varchar()"},
      {"max_seeks_for_key", "Int64(4294967295)"},
      {"optimizer_trace_offset", "Int64(-1)"},
      {"foreign_key_checks", "Int64(1)"},
      {"automatic_sp_privileges", "Bool(1)"},
      {"innodb_flush_log_at_trx_commit", "Varchar(1)"},
      {"validate_password_policy", "Varchar(1)"},
      {"old_passwords", "Varchar(0)"},
      {"long_query_time", "Int64(10)"},
      {"innodb_page_size", "Varchar(16384)"},
      {"ft_boolean_syntax", "Varchar(+ -><()~*:\"\"&|)"},
      {"Ndb_slave_max_replicated_epoch",
       "1193: Unknown system variable 'Ndb_slave_max_replicated_epoch'"},
      {"mecab_charset", "1193: Unknown system variable 'mecab_charset'"},
  };
  for (const auto& [name, want] : cases) {
    // Both scopes must agree, since the getter for stubs takes no account of the container.
    for (Scope scope : {GlobalScope, SessionScope}) EXPECT_EQ(Read(name, scope), want) << name;
  }
  // For these two long lists only the length is compared.
  EXPECT_EQ(session_->GetString("ndb_index_stat_option").size(), 262u);
  EXPECT_EQ(session_->GetString("session_track_system_variables").size(), 93u);
}

TEST_F(StubVariablesTest, SetAcceptsWithAWarningOrRefusesAsReadOnly) {
  CapturedLog log(log::kDev);
  // Three accepting SETs, the last with a text for a Bool stub, to show that the value is not
  // checked.
  EXPECT_EQ(Set("audit_log_connection_policy", GlobalScope, Str("NONE")), "ok");
  EXPECT_EQ(Set("AUDIT_LOG_FLUSH", GlobalScope, Int(1)), "ok");
  EXPECT_EQ(Set("automatic_sp_privileges", GlobalScope, Str("anything")), "ok");
  EXPECT_EQ(Read("audit_log_connection_policy"), "Varchar(ALL)");
  const std::string text = log.Text();
  EXPECT_NE(text.find("the variable \"audit_log_connection_policy\" is unsupported. setting it "
                      "will have no effect."),
            std::string::npos);
  // The SET above used capitals, yet the warning carries the registered lower-case name because it
  // prints the definition's Name.
  EXPECT_NE(text.find("the variable \"audit_log_flush\" is unsupported"), std::string::npos);

  // Shows which check wins. audit_log_buffer_size refuses every SET, but at session scope the
  // answer is 1229 for the wrong scope and only at global scope 1621 for read-only, so the scope
  // is tested before the setter runs.
  const std::tuple<const char*, Scope, values::SQLValue, std::string> cases[] = {
      {"audit_log_connection_policy", SessionScope, Str("NONE"),
       "1229: Variable 'audit_log_connection_policy' is a GLOBAL variable and should be set with "
       "SET GLOBAL"},
      {"rand_seed1", GlobalScope, Int(1),
       "1228: Variable 'rand_seed1' is a SESSION variable and can't be used with SET GLOBAL"},
      {"audit_log_buffer_size", GlobalScope, Int(1),
       "1621: system variable 'audit_log_buffer_size' is read-only."},
      {"audit_log_buffer_size", GlobalScope, Str("default"),
       "1621: system variable 'audit_log_buffer_size' is read-only."},
      {"audit_log_buffer_size", SessionScope, Int(1),
       "1229: Variable 'audit_log_buffer_size' is a GLOBAL variable and should be set with SET "
       "GLOBAL"},
      {"warning_count", SessionScope, Int(1),
       "1621: system variable 'warning_count' is read-only."},
      {"Ndb_slave_max_replicated_epoch", GlobalScope, Int(1),
       "1193: Unknown system variable 'Ndb_slave_max_replicated_epoch'"},
      {"mecab_charset", GlobalScope, Str("x"), "1193: Unknown system variable 'mecab_charset'"},
  };
  for (const auto& [name, scope, value, want] : cases) {
    EXPECT_EQ(Set(name, scope, value), want) << name;
  }
  // Calls the session directly because the Set helper flattens the status to text, and the SQL
  // state is available only from the error object.
  const Status refused = session_->Set("audit_log_buffer_size", GlobalScope, SystemKind, Int(1));
  const auto* e = refused.As<mysqlerrors::MySQLError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->State(), "HY000");
}

// The SET still succeeds when its warning is below the captured verbosity.
TEST_F(StubVariablesTest, AcceptingSetLogsOnlyAtDevVerbosity) {
  CapturedLog log(log::kAdmin);
  EXPECT_EQ(Set("audit_log_connection_policy", GlobalScope, Str("NONE")), "ok");
  EXPECT_EQ(log.Text(), "");
}

// Building a session must not replay values through the accepting setter, which would log a
// warning at this verbosity for each stub.
TEST_F(StubVariablesTest, NewSessionsCallNoStubSetter) {
  CapturedLog log(log::kDev);
  auto session = NewSessionContainer(global_);
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace dravo::variable
