// The answers of dravosqld over the DravoDB test peer beside MariaDB's over the same
// data: the corpus beside this file (corpus.sql) runs through both with PyMySQL
// (differential.py), with pushdown on and off, and so do random statements
// (sqlsmith.py). A missing peer, MariaDB or client library fails the test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/function/function_types.h"
#include "internal/procutil/exec.h"
#include "internal/testmariadb/testmariadb.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::tests {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Root() {
  const char* env = std::getenv("DRAVO_SOURCE_DIR");
  return env != nullptr && *env != '\0' ? env : DRAVO_REPO_ROOT;
}

// The function factory's name table as JSON, so that the random statements call every
// function the server knows, a new one included, with the argument types it expects:
// {"functions": [{"names": [...], "types": [{"args": [...], "variadic": b, "rule": r,
// "returns": t}]}], "replaced": [...]} (the names earlier passes rewrite).
std::string TypeWord(types::EvalType t) {
  switch (t) {
    case types::EvalNumber:
      return "number";
    case types::EvalString:
      return "string";
    case types::EvalInt64:
      return "int";
    case types::EvalDatetime:
      return "datetime";
    case types::EvalDate:
      return "date";
    case types::EvalPolymorphic:
      return "any";
    case types::EvalDecimal128:
      return "decimal";
    case types::EvalDouble:
      return "double";
    case types::EvalUint64:
      return "int";
    default:
      return std::string(types::EvalTypeToBSONName(t));
  }
}

std::string RuleWord(evaluator::ReturnRule r) {
  switch (r) {
    case evaluator::ReturnRule::kConstant:
      return "constant";
    case evaluator::ReturnRule::kFirstArg:
      return "first";
    case evaluator::ReturnRule::kConvert:
      return "convert";
    case evaluator::ReturnRule::kPreferential:
      return "preferential";
    case evaluator::ReturnRule::kStrToDate:
      return "str_to_date";
    case evaluator::ReturnRule::kMinMax:
      return "minmax";
    case evaluator::ReturnRule::kIntegral:
      return "integral";
    case evaluator::ReturnRule::kRemainder:
      return "remainder";
  }
  return "constant";
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string FunctionCatalog() {
  std::string out = "{\"functions\": [";
  bool first_row = true;
  for (const evaluator::FunctionNameRow& row : evaluator::FunctionNameRows()) {
    out += first_row ? "\n" : ",\n";
    first_row = false;
    out += "{\"names\": [" + Quoted(row.names[0]);
    if (!row.names[1].empty()) out += ", " + Quoted(row.names[1]);
    out += "], \"types\": [";
    for (size_t i = 0; i < row.type_count; ++i) {
      const evaluator::FunctionType& t = evaluator::DescribeFunction(row.types[i]);
      out += i ? ", " : "";
      out += "{\"args\": [";
      for (size_t a = 0; a < t.Expected().size(); ++a) {
        out += (a ? ", " : "") + Quoted(TypeWord(t.Expected()[a]));
      }
      out += "], \"variadic\": " + std::string(t.variadic ? "true" : "false") +
             ", \"rule\": " + Quoted(RuleWord(t.rule)) +
             ", \"returns\": " + Quoted(TypeWord(t.return_type)) + "}";
    }
    out += "]}";
  }
  out += "],\n\"replaced\": [";
  bool first_name = true;
  for (std::string_view name : evaluator::ReplacedFunctionNames()) {
    out += (first_name ? "" : ", ") + Quoted(name);
    first_name = false;
  }
  return out + "]}\n";
}

// dravosqld over the peer with the sample schema, its output and log in `dir`;
// killed at the end.
class Sqld {
 public:
  Sqld(const std::string& dir, const std::string& peer, int port) : dir_(dir) {
    std::vector<std::string> args = {DRAVOSQLD_PATH,
                                     "--dravo-uri=" + peer,
                                     "--schema=" + Root() + "/examples/shop.sorbel",
                                     "--addr=127.0.0.1:" + std::to_string(port),
                                     "--unixSocketPrefix=" + dir,
                                     "--logPath=" + dir + "/sqld.log"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out = dir + "/sqld.out";
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Sqld() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits up to a minute for the log's "waiting for connections".
  bool Ready() const {
    for (int i = 0; i < 600; ++i) {
      if (Read(dir_ + "/sqld.log").find("waiting for connections") != std::string::npos) {
        return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string Output() const { return Read(dir_ + "/sqld.out") + Read(dir_ + "/sqld.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Starts the peer with its sample data, MariaDB and dravosqld over the peer, runs
// `script` (beside this file) with their ports, the schema and the data directory
// and `args`, and gives its report; `bound` limits its run.
struct ScriptRun {
  bool ok = false;
  std::string why, report;
};

ScriptRun RunScript(const std::string& script, const std::vector<std::string>& args,
                    std::chrono::seconds bound) {
  ScriptRun out;
  char tmpl[] = "/tmp/dravo-mariadbdiff-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    out.why = "mkdtemp failed";
    return out;
  }
  const std::string dir = tmpl;
  [&] {
    auto peer_dir = testpeer::PeerDir();
    if (!peer_dir.ok()) {
      out.why = peer_dir.status().ToString();
      return;
    }
    auto peer = testpeer::PeerProcess::Start({"--data", *peer_dir + "/sample-data"});
    if (!peer.ok()) {
      out.why = peer.status().ToString();
      return;
    }
    auto mariadb = testmariadb::Server::Start(dir);
    if (!mariadb.ok()) {
      out.why = mariadb.status().ToString();
      return;
    }
    auto free_port = testmariadb::FreeLoopbackPort();
    if (!free_port.ok()) {
      out.why = free_port.status().ToString();
      return;
    }
    const int port = *free_port;
    Sqld sqld(dir, (*peer)->address(), port);
    if (!sqld.Ready()) {
      out.why = sqld.Output();
      return;
    }
    const std::string here = Root() + "/tests/mariadbdiff";
    std::vector<std::string> argv = {"python3",   here + "/" + script,
                                     "--mariadb", std::to_string((*mariadb)->port()),
                                     "--dravo",   std::to_string(port),
                                     "--schema",  Root() + "/examples/shop.sorbel",
                                     "--data",    *peer_dir + "/sample-data/shop",
                                     "--report",  dir + "/report.txt"};
    for (const std::string& a : args) {
      // "@DIR@" in an argument names the run's directory.
      std::string arg = a;
      if (auto at = arg.find("@DIR@"); at != std::string::npos) arg.replace(at, 5, dir);
      argv.push_back(arg);
    }
    std::ofstream(dir + "/functions.json") << FunctionCatalog();
    auto run = procutil::RunProgram("/usr/bin/python3", argv,
                                    procutil::RunBounds{bound, size_t{16} << 20});
    out.report = Read(dir + "/report.txt");
    out.ok = run.ok();
    if (!run.ok()) out.why = run.status().ToString();
  }();
  fs::remove_all(dir);
  return out;
}

TEST(MariaDBDifferentialTest, CorpusGivesMariaDBsAnswers) {
  auto run = RunScript("differential.py", {"--corpus", Root() + "/tests/mariadbdiff/corpus.sql"},
                       std::chrono::minutes(10));
  EXPECT_TRUE(run.ok) << run.why << "\n" << run.report;
  if (run.ok) std::cout << run.report;
}

std::string Env(const char* name, const std::string& otherwise) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : otherwise;
}

// Random statements (sqlsmith.py) on fixed seeds: ci1 to ci3 over the narrower surface
// they were made with, cw1 and cw2 over the widened one (every function of the factory's
// table), cx1 over that and the grammar's other forms (joins by USING and NATURAL, tables
// of constants, CTE column lists, row comparisons, ...) and cy1 over those and the other
// spellings of CAST targets and interval units (SQL_BIGINT, UNSIGNED INTEGER,
// SQL_TSI_DAY, ...); at about the statements the first two groups ran alone. The
// failures of the known classes (its known list) are reported, not failed.
// SQLSMITH_SEEDS and SQLSMITH_COUNT choose other statements (`make sqlsmith`);
// SQLSMITH_ARGS adds options.
TEST(MariaDBRandomTest, RandomStatementsAgree) {
  std::vector<std::string> args = {"--seeds",
                                   Env("SQLSMITH_SEEDS", "ci1*45,ci2*45,ci3*45,cw1*45,cw2*45,cx1*50,cy1*40"),
                                   "--count",
                                   Env("SQLSMITH_COUNT", "100"),
                                   "--known",
                                   "--functions",
                                   "@DIR@/functions.json"};
  std::istringstream extra(Env("SQLSMITH_ARGS", ""));
  for (std::string a; extra >> a;) args.push_back(a);
  const bool explicit_run = std::getenv("SQLSMITH_SEEDS") != nullptr;
  auto run = RunScript("sqlsmith.py", args,
                       explicit_run ? std::chrono::hours(24) : std::chrono::minutes(10));
  EXPECT_TRUE(run.ok) << run.why << "\n" << run.report;
  if (run.ok) std::cout << run.report;
}

// The generator still reaches every function of the factory's table, every CAST target
// and every unit (sqlsmith.py --reach): statements of a seed of the whole surface are
// generated, not run, until each has come up; one the generator stops drawing fails here.
TEST(MariaDBRandomTest, GeneratorReachesEveryFunction) {
  auto run = RunScript("sqlsmith.py",
                       {"--seeds", "", "--reach", "6000", "--functions", "@DIR@/functions.json"},
                       std::chrono::minutes(5));
  EXPECT_TRUE(run.ok) << run.why << "\n" << run.report;
  if (run.ok) std::cout << run.report;
}

}  // namespace
}  // namespace dravo::tests
