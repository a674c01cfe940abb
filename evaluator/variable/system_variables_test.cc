/*
 * Tests how system variables take their starting values, check and normalise what SET gives them,
 * and pass from a global container to the sessions built from it. The fixture builds a fresh
 * global container and one session on it before each test, so a value set in one test does not
 * reach the next through them. Most checks turn a SET or a read into text and compare that, which
 * pins the error code, message and value type together. The log level is the exception to
 * container-held state: it also drives the process logger, so those tests capture the log.
 */
#include <gtest/gtest.h>

#include "evaluator/variable/container.h"
#include "evaluator/variable/test_util.h"

namespace dravo::variable {
namespace {

using namespace testing;  // NOLINT: value builders

// Both helpers go through session_, even for GlobalScope, so global writes and reads take the path
// a client's statement would. Tests that need the global value directly read global_ instead.
class SystemVariablesTest : public VariableTest {
 protected:
  std::string Set(std::string_view name, const values::SQLValue& v, Scope scope = SessionScope) {
    return Err(session_->Set(name, scope, SystemKind, v));
  }
  // A failed read comes back as its error text, not as a test failure, so callers can compare or
  // search the one string in either case.
  std::string Read(std::string_view name, Scope scope = SessionScope) {
    Result<values::SQLValue> r = session_->Get(name, scope, SystemKind);
    return r.ok() ? D(*r) : Err(r);
  }
};

TEST_F(SystemVariablesTest, CompiledDefaultsAndConfiguredValues) {
  // The count is exact: adding or removing a variable that the session lists must change it here
  // too.
  EXPECT_EQ(session_->List(SessionScope, SystemKind).size(), 630u + 52u);
  EXPECT_EQ(Read("sql_select_limit"), "Uint64(18446744073709551615)");
  EXPECT_EQ(Read("version_comment"), "Varchar(dravosqld 0.1.0)");
  EXPECT_EQ(Read("dravosqld_version"), "Varchar(0.1.0)");
  EXPECT_EQ(Read("dravodb_max_varchar_length"), "Uint64(65535)");
  EXPECT_EQ(Read("reconcile_arithmetic_agg_functions"), "Bool(0)");
  EXPECT_EQ(Read("character_set_results"), "Varchar(utf8)");

  InitialValues cfg;  // the configuration's own built-in defaults
  // The fixture passes nullptr and gets the compiled defaults. Passing a configuration, even an
  // untouched one, replaces them: the flag read as Bool(0) above is true here, and the maximum
  // varchar length goes from 65535 to 0.
  auto global = NewGlobalContainer(&cfg);
  EXPECT_TRUE(global->GetBool("reconcile_arithmetic_agg_functions"));
  EXPECT_EQ(global->GetUint64("dravodb_max_varchar_length"), 0u);
  cfg.Quiet = true;
  cfg.MetricsBackend = "log";
  cfg.MaxPerStage = 77;
  // The changed fields are checked through a new container built from the same configuration
  // object, not through the one made earlier.
  global = NewGlobalContainer(&cfg);
  // Quiet shows up as level -1, the level at which even the always lines are dropped.
  EXPECT_EQ(global->GetInt64("log_level"), -1);
  EXPECT_EQ(global->GetString("metrics_backend"), "log");
  EXPECT_EQ(global->GetUint64("dravodb_max_stage_size"), 77u);
}

TEST_F(SystemVariablesTest, SettersCheckRangesAndWords) {
  struct Case {
    const char* name;
    values::SQLValue value;
    std::string want;  // Err() of the SET, then the value read back when it succeeds
    // Last and defaulted, so a row names a scope only when it needs the global one, as the
    // max_allowed_packet rows do.
    Scope scope = SessionScope;  // of the SET and the read
  };
  // Limits are tested on both sides: 1024 and 1073741824 pass for max_allowed_packet, while 1023
  // and 1073741825 are refused. NULL counts as 0 for the integer variables, and what follows
  // depends on the variable: interactive_timeout refuses it, sql_select_limit stores 0,
  // group_concat_max_len raises it to its minimum of 4. autocommit and
  // dravodb_version_compatibility keep NULL itself. Mode words match by exact case, so 'mysql'
  // passes and 'MySQL' does not.
  const Case cases[] = {
      {"max_allowed_packet", Int(1023),
       "1231: Variable 'max_allowed_packet' can't be set to the value of '1023'", GlobalScope},
      {"max_allowed_packet", Int(1073741825),
       "1231: Variable 'max_allowed_packet' can't be set to the value of '1073741825'",
       GlobalScope},
      {"max_allowed_packet", Int(1024), "ok Int64(1024)", GlobalScope},
      {"max_allowed_packet", Uint(1073741824), "ok Int64(1073741824)", GlobalScope},
      // An unsigned value past the signed range is held at the signed maximum, and
      // a refusal shows it as given.
      {"max_allowed_packet", Uint(18446744073709551615u),
       "1231: Variable 'max_allowed_packet' can't be set to the value of "
       "'18446744073709551615'",
       GlobalScope},
      {"group_concat_max_len", Uint(18446744073709551615u), "ok Int64(9223372036854775807)"},
      {"interactive_timeout", Uint(18446744073709551615u), "ok Int64(9223372036854775807)"},
      {"max_execution_time", Uint(9223372036854775808u), "ok Int64(9223372036854775807)"},
      {"wait_timeout", Uint(18446744073709551615u),
       "1231: Variable 'wait_timeout' can't be set to the value of '18446744073709551615'"},
      {"dravodb_max_varchar_length", Int(0), "ok Uint64(0)"},
      {"dravodb_max_varchar_length", Int(65535), "ok Uint64(65535)"},
      {"dravodb_max_varchar_length", Int(65536),
       "1231: Variable 'dravodb_max_varchar_length' can't be set to the value of '65536'"},
      {"interactive_timeout", Int(0),
       "1231: Variable 'interactive_timeout' can't be set to the value of '0'"},
      {"interactive_timeout", Nul(),
       "1231: Variable 'interactive_timeout' can't be set to the value of '0'"},
      {"max_execution_time", Boo(true), "ok Int64(1)"},
      {"sql_select_limit", Int(-1),
       "1231: Variable 'sql_select_limit' can't be set to the value of '-1'"},
      {"sql_select_limit", Nul(), "ok Uint64(0)"},
      {"type_conversion_mode", Str("MySQL"),
       "1231: Variable 'type_conversion_mode' can't be set to the value of 'MySQL'"},
      {"type_conversion_mode", Str("DRAVOSQL"),
       "1231: Variable 'type_conversion_mode' can't be set to the value of 'DRAVOSQL'"},
      {"type_conversion_mode", Str("mysql"), "ok Varchar(mysql)"},
      {"polymorphic_type_conversion_mode", Str("safe"), "ok Varchar(safe)"},
      {"dravodb_version_compatibility", Nul(), "ok Null"},
      {"dravodb_version_compatibility", Int(3),
       "1232: Incorrect argument type to variable 'dravodb_version_compatibility'"},
      {"autocommit", Int(1), "ok Bool(1)"},
      {"autocommit", Nul(), "ok Null"},
      {"group_concat_max_len", Int(0), "ok Int64(4)"},
      {"group_concat_max_len", Int(-5), "ok Int64(4)"},
      {"group_concat_max_len", Nul(), "ok Int64(4)"},
      {"group_concat_max_len", Int(5), "ok Int64(5)"},
      {"group_concat_max_len", Str("5"),
       "1232: Incorrect argument type to variable 'group_concat_max_len'"},
      {"wait_timeout", Int(0), "1231: Variable 'wait_timeout' can't be set to the value of '0'"},
      {"wait_timeout", Int(31536001),
       "1231: Variable 'wait_timeout' can't be set to the value of '31536001'"},
      {"wait_timeout", Nul(), "1231: Variable 'wait_timeout' can't be set to the value of '0'"},
      {"wait_timeout", Int(1), "ok Int64(1)"},
      {"wait_timeout", Int(31536000), "ok Int64(31536000)"},
  };
  // The rows share one session and run in order, so values carry over. Reading back right after
  // each successful SET keeps a later row for the same variable from disturbing the result.
  for (const Case& c : cases) {
    std::string got = Set(c.name, c.value, c.scope);
    // Setting group_concat_max_len to -5 gives "ok", then "ok Int64(4)" once the stored value is
    // added. A refusal is compared as the error text alone.
    if (got == "ok") got += " " + Read(c.name, c.scope);
    EXPECT_EQ(got, c.want) << c.name << " = " << D(c.value);
  }
  // The default session scope is what gets refused here. Only the four-digit code is compared,
  // because the rest of the message differs by variable.
  for (const char* global_only : {"metrics_backend", "socket"}) {
    EXPECT_EQ(Set(global_only, Str("log")).substr(0, 4), "1229") << global_only;
  }
  // NULL is refused by one global string variable and accepted by the other, so nullability
  // belongs to the variable and not to its type or scope.
  EXPECT_EQ(Set("metrics_backend", Nul(), GlobalScope),
            "1231: Variable 'metrics_backend' can't be set to the value of 'NULL'");
  EXPECT_EQ(Set("socket", Nul(), GlobalScope), "ok");
}

TEST_F(SystemVariablesTest, CharacterSetsAndCollationsStayPaired) {
  // Setting either half of a pair rewrites the other: a collation brings its own character set,
  // and a character set brings its default collation, as utf8mb4 brings utf8mb4_general_ci below.
  EXPECT_EQ(Set("collation_connection", Str("latin1_swedish_ci")), "ok");
  EXPECT_EQ(Read("character_set_connection"), "Varchar(latin1)");
  EXPECT_EQ(Set("character_set_connection", Str("latin1")), "ok");
  EXPECT_EQ(Read("collation_connection"), "Varchar(latin1_swedish_ci)");
  EXPECT_EQ(Set("character_set_database", Str("utf8mb4")), "ok");
  EXPECT_EQ(Read("collation_database"), "Varchar(utf8mb4_general_ci)");
  EXPECT_EQ(Set("collation_server", Str("utf8_general_ci")), "ok");
  // The pairs are independent of each other: changing the server collation leaves the connection
  // and database values as they were.
  EXPECT_EQ(Read("character_set_connection"), "Varchar(latin1)");
  EXPECT_EQ(Read("character_set_database"), "Varchar(utf8mb4)");

  // A name in any case is the character set's own name, as in MySQL.
  EXPECT_EQ(Set("character_set_client", Str("UTF8")), "ok");
  // The stored value is the registered lower-case spelling, not the text given. The refusal of
  // 'UTF9' below, in contrast, quotes the name as written.
  EXPECT_EQ(Read("character_set_client"), "Varchar(utf8)");
  EXPECT_EQ(Set("collation_connection", Str("UTF8MB4_General_CI")), "ok");
  EXPECT_EQ(Read("collation_connection"), "Varchar(utf8mb4_general_ci)");
  EXPECT_EQ(Read("character_set_connection"), "Varchar(utf8mb4)");
  EXPECT_EQ(Set("character_set_client", Str("UTF9")), "1115: Unknown character set: 'UTF9'");
  EXPECT_EQ(Set("character_set_client", Str("utf8")), "ok");
  EXPECT_EQ(Set("collation_server", Str("nope")), "1273: Unknown collation: 'name(nope)'");
  EXPECT_EQ(Set("character_set_client", Nul()),
            "1231: Variable 'character_set_client' can't be set to the value of '<nil>'");
  // A number is refused for its type, with 1232, before any question of whether such a collation
  // exists.
  EXPECT_EQ(Set("collation_database", Int(8)),
            "1232: Incorrect argument type to variable 'collation_database'");

  EXPECT_EQ(Set("character_set_results", Nul()), "ok");
  EXPECT_EQ(Read("character_set_results"), "Null");
  // Compares addresses, so the NULL setting must yield the one shared null character set and not
  // an equal copy or a fallback such as utf8.
  EXPECT_EQ(&session_->GetCharset("character_set_results"), &collation::NullCharset());
}

// What drivers send as they connect: SET NAMES, autocommit, a changed sql_mode, and
// reads of the usual variables.
TEST_F(SystemVariablesTest, ConnectSequenceOfDrivers) {
  for (const char* v :
       {"character_set_client", "character_set_connection", "character_set_results"}) {
    EXPECT_EQ(Set(v, Str("utf8mb4")), "ok") << v;
  }
  EXPECT_EQ(Read("collation_connection"), "Varchar(utf8mb4_general_ci)");
  EXPECT_EQ(Set("autocommit", Int(1)), "ok");
  EXPECT_EQ(Set("sql_mode", Str("NO_ENGINE_SUBSTITUTION,STRICT_TRANS_TABLES")), "ok");
  // 1193 is MySQL's code for an unknown system variable. Searching for it checks that each name
  // exists without fixing its value.
  for (const char* v : {"max_allowed_packet", "time_zone", "system_time_zone", "tx_isolation",
                        "lower_case_table_names", "net_write_timeout", "sql_mode"}) {
    EXPECT_EQ(Read(v).find("1193"), std::string::npos) << v;
  }
}

TEST_F(SystemVariablesTest, LogLevelIsClampedAndSetsTheProcessLogger) {
  // The capture must be open before the first SET, since the clamping warnings are written during
  // the SET itself.
  CapturedLog log;
  EXPECT_EQ(Set("log_level", Int(7), GlobalScope), "ok");
  EXPECT_EQ(global_->GetInt64("log_level"), 2);
  log::Warnf(log::kDev, "dev line after 7");
  EXPECT_EQ(Set("log_level", Int(-3), GlobalScope), "ok");
  // Clamping is not to the nearest valid level: -3 becomes 0, although -1 is valid and means
  // quiet. Too high a value, such as 7, becomes 2.
  EXPECT_EQ(global_->GetInt64("log_level"), 0);
  log::Warnf(log::kDev, "dev line after -3");
  EXPECT_EQ(Set("log_level", Int(-1), GlobalScope), "ok");
  EXPECT_EQ(global_->GetInt64("log_level"), -1);
  log::Warnf(log::kAlways, "always line when quiet");
  // All three levels write to one capture, so each line has its own wording and its presence or
  // absence can be tied to one level.
  const std::string text = log.Text();
  EXPECT_NE(text.find("log verbosity level 7 does not exist; using verbosity Dev"),
            std::string::npos);
  EXPECT_NE(text.find("dev line after 7"), std::string::npos);
  EXPECT_NE(text.find("log verbosity level -3 does not exist; using verbosity Always"),
            std::string::npos);
  EXPECT_EQ(text.find("dev line after -3"), std::string::npos);
  EXPECT_EQ(text.find("always line when quiet"), std::string::npos);
}

TEST_F(SystemVariablesTest, EveryNewSessionAppliesTheGlobalLogLevelAgain) {
  InitialValues cfg;
  cfg.Verbosity = 9;  // enters the global container unclamped
  auto global = NewGlobalContainer(&cfg);
  EXPECT_EQ(global->GetInt64("log_level"), 9);
  // Opened after the global container exists and before the session does, so the warning found
  // below comes from building the session.
  CapturedLog log;
  auto session = NewSessionContainer(global);
  EXPECT_EQ(session->GetInt64("log_level"), 2);
  // Kept as a copy so that the final comparison shows the second session added nothing at all to
  // the log.
  const std::string first = log.Text();
  EXPECT_NE(first.find("log verbosity level 9 does not exist"), std::string::npos);
  // Later sessions apply the level silently: the warning is the process's, not theirs.
  auto second = NewSessionContainer(global);
  EXPECT_EQ(second->GetInt64("log_level"), 2);
  EXPECT_EQ(log.Text(), first);
}

TEST_F(SystemVariablesTest, StartUpCheckRefusesConfiguredValuesTheSettersRefuse) {
  InitialValues cfg;
  EXPECT_EQ(Err(CheckInitialValues(cfg)), "ok");
  cfg.Verbosity = 9;  // clamped, never refused
  EXPECT_EQ(Err(CheckInitialValues(cfg)), "ok");

  struct Case {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(InitialValues&);
    // The message names the configuration key first and then repeats the setter's own refusal,
    // which names the variable. The two can differ, as schema.sample.size and sample_size do.
    std::string want;
  };
  const Case cases[] = {
      {[](InitialValues& c) { c.Size = -1; },
       "invalid configuration: schema.sample.size cannot be -1: Variable 'sample_size' can't be "
       "set to the value of '-1'"},
      {[](InitialValues& c) { c.MetricsBackend = "Log"; },
       "invalid configuration: setParameter.metrics_backend cannot be Log: Variable "
       "'metrics_backend' can't be set to the value of 'Log'"},
      {[](InitialValues& c) { c.MaxVarcharLength = 70000; },
       "invalid configuration: schema.maxVarcharLength cannot be 70000: Variable "
       "'dravodb_max_varchar_length' can't be set to the value of '70000'"},
      {[](InitialValues& c) { c.RefreshIntervalSecs = -5; },
       "invalid configuration: schema.refreshIntervalSecs cannot be -5: Variable "
       "'sample_refresh_interval_secs' can't be set to the value of '-5'"},
      {[](InitialValues& c) { c.TypeConversionMode = "MYSQL"; },
       "invalid configuration: setParameter.type_conversion_mode cannot be MYSQL: Variable "
       "'type_conversion_mode' can't be set to the value of 'MYSQL'"},
  };
  CapturedLog log;
  for (const Case& c : cases) {
    // Starts from defaults, which pass the check, so the one changed field is the only cause of
    // the refusal.
    InitialValues bad;
    c.change(bad);
    EXPECT_EQ(Err(CheckInitialValues(bad)), c.want);
    // The very fault the check guards against: such a value fails every new session.
    EXPECT_THROW(NewSessionContainer(NewGlobalContainer(&bad)), InternalFault);
  }
  EXPECT_EQ(log.Text(), "");  // the check itself leaves the logger alone
}

}  // namespace
}  // namespace dravo::variable
