// The dravosorbel program against the DravoDB test peer and its sample "shop" data:
// sampling into schema files, the stored-schema commands, the password prompt and TLS.
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/dravosorbel/child_process.h"
#include "dravo-driver/x/dravo/driver/test_json.h"
#include "openssl/testing/test_pki.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::cmd {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using ::testing::HasSubstr;
using testing::Outcome;
using testing::RunTool;
using ::testing::StartsWith;

// A file that cannot be opened reads as an empty string, so a missing output file shows up as a
// failed comparison in the caller. Binary mode keeps the bytes as they are, since the tests
// compare whole files exactly.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that is closed at the end of the statement, so the whole text is
// written before the caller starts a child process that reads it. An existing file is truncated
// but keeps its mode.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The environment variable wins over the path compiled in; one that is set but empty counts as not
// set.
std::string SourceDir() {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return root != nullptr && *root != 0 ? root : DRAVO_REPO_ROOT;
}

std::string Golden(const std::string& name) {
  return SourceDir() + "/cmd/dravosorbel/testdata/" + name;
}

// A scratch directory, removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a mutable string. On failure path stays
    // empty and the destructor removes nothing.
    std::string tmpl = (fs::temp_directory_path() / "dravosorbel-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempDir() {
    // The error_code form of remove_all reports a failure instead of throwing, which a destructor
    // must not do.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// A peer process for one test, with its port as text for the command lines. A constructor cannot
// use the ASSERT macros, so a failed start is recorded with EXPECT and leaves process null; a test
// must check ok() before it uses port or Command. With data false the sample data is left out, for
// tests that bring their own or need none.
struct Peer {
  std::unique_ptr<drivertest::PeerProcess> process;
  std::string port;

  explicit Peer(std::vector<std::string> args = {}, bool data = true) {
    auto dir = drivertest::PeerDir();
    EXPECT_TRUE(dir.ok()) << dir.status().ToString();
    if (!dir.ok()) return;
    if (data) args.insert(args.begin(), {"--data", *dir + "/sample-data"});
    auto p = drivertest::PeerProcess::Start(args);
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    if (!p.ok()) return;
    process = std::move(p).value();
    port = std::to_string(process->port());
  }
  bool ok() const { return process != nullptr; }

  // Runs one command on the peer (fail points, resets).
  void Command(const std::string& json) {
    // Each call dials and shakes hands on a connection of its own, yet the fail points it sets
    // also act on the connections the tool opens later. A failed ASSERT in here returns from
    // Command only; the calling test is marked failed but goes on.
    auto conn = drivertest::PeerConnection::Dial("127.0.0.1", process->port());
    ASSERT_TRUE(conn.ok()) << conn.status().ToString();
    ASSERT_TRUE((*conn)->Handshake(Context::Background()).ok());
    driver::Buffer cmd = driver::Json(json);
    auto reply = drivertest::RunCommand(Context::Background(), *conn, "admin", driver::View(cmd));
    ASSERT_TRUE(reply.ok()) << reply.status().ToString();
  }
};

// The schema file of the whole sample database, against a golden file.
TEST(SorbelPeerTest, SampleOfTheShopDatabaseIsGolden) {
  Peer peer;
  ASSERT_TRUE(peer.ok());
  // Without a command word the tool samples: the run with "sample" further down must write the
  // same bytes.
  Outcome r = RunTool({"-d", "shop", "--port", peer.port});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // quiet by default
  // With this variable set the run rewrites the golden file in the source tree before comparing,
  // so the comparison below then holds. The ASSERT on the exit code comes first, so a failed run
  // cannot overwrite the golden file.
  if (std::getenv("DRAVO_UPDATE_GOLDEN") != nullptr) WriteAll(Golden("shop.yml"), r.out);
  EXPECT_EQ(r.out, ReadAll(Golden("shop.yml")));

  // Into a file below directories that do not exist yet.
  TempDir tmp;
  const std::string out = tmp.path + "/a/b/shop.yml";
  Outcome to_file = RunTool({"sample", "-d", "shop", "--port", peer.port, "-o", out});
  ASSERT_EQ(to_file.code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(ReadAll(out), r.out);
  struct stat st;
  ASSERT_EQ(stat((tmp.path + "/a").c_str(), &st), 0);
  // The new directories must give the owner full access and others none; the group bits are left
  // open. Modes 0700 and 0750 pass, while 0755 fails because 0755 & 0007 is 5.
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  EXPECT_EQ(st.st_mode & 0007, 0u);
  EXPECT_EQ(fs::directory_iterator(tmp.path + "/a/b")->path().filename(), "shop.yml");

  // A single dash is a file name like any other.
  Outcome dash = RunTool({"-d", "shop", "--port", peer.port, "-o", "-"}, "", tmp.path);
  // The child runs inside the scratch directory, so the relative name lands there. The empty
  // standard output shows that the dash does not stand for it.
  ASSERT_EQ(dash.code, 0) << dash.err;
  EXPECT_EQ(dash.out, "");
  EXPECT_EQ(ReadAll(tmp.path + "/-"), r.out);
}

TEST(SorbelPeerTest, OneCollectionWithAFilterColumn) {
  Peer peer;
  ASSERT_TRUE(peer.ok());
  Outcome r = RunTool({"-d", "shop", "-c", "customers", "-f", "region", "--port", peer.port});
  ASSERT_EQ(r.code, 0) << r.err;
  // The lambda returns a value, which rules out ASSERT, so a load failure is recorded with EXPECT
  // and the checks on the returned schema follow all the same.
  auto loaded = [](const std::string& yaml) {
    sorbel::Schema s;
    EXPECT_TRUE(s.Load(yaml).ok());
    return s;
  };
  sorbel::Schema s = loaded(r.out);
  ASSERT_EQ(s.Databases.size(), 1u);
  EXPECT_EQ(s.Databases[0].Name, "shop");
  ASSERT_FALSE(s.Databases[0].Tables.empty());
  // The loop allows for one collection giving several tables: each must come from customers and
  // carry the filter column exactly once, as a varchar.
  for (const sorbel::Table& t : s.Databases[0].Tables) {
    EXPECT_EQ(t.DravoName, "customers");
    int filters = 0;
    for (const sorbel::Column& c : t.Columns) {
      if (c.DravoType == "dravo.Filter") {
        ++filters;
        EXPECT_EQ(c.SQLType, "varchar");
      }
    }
    EXPECT_EQ(filters, 1) << t.SQLName;
  }
  // A filter name that is already a column's is renamed, with a warning at level 1,
  // which -v -v reaches and the default does not.
  Outcome clash = RunTool({"-d", "shop", "-c", "customers", "-f", "_id", "--port", peer.port});
  ASSERT_EQ(clash.code, 0) << clash.err;
  EXPECT_EQ(clash.err, "");
  // The collection's own _id keeps its name and the filter column gives way, becoming _id_0.
  EXPECT_THAT(clash.out, HasSubstr("SqlName: _id_0"));
  Outcome verbose =
      RunTool({"-v", "-v", "-d", "shop", "-c", "customers", "-f", "_id", "--port", peer.port});
  ASSERT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_THAT(verbose.err, HasSubstr("found 2 columns with the same name in table"));
  // A filter name of spaces alone counts as none: the run succeeds and adds no filter column.
  Outcome blank = RunTool({"-d", "shop", "-c", "customers", "-f", "  ", "--port", peer.port});
  ASSERT_EQ(blank.code, 0) << blank.err;
  EXPECT_THAT(blank.out, ::testing::Not(HasSubstr("dravo.Filter")));
}

TEST(SorbelPeerTest, DatabaseWithoutCollectionsGivesAnEmptyDatabase) {
  Peer peer;
  ASSERT_TRUE(peer.ok());
  // A database the peer does not have is no error; the name asked for still appears in the schema,
  // with no tables under it.
  Outcome r = RunTool({"-d", "nothing_here", "--port", peer.port});
  ASSERT_EQ(r.code, 0) << r.err;
  sorbel::Schema s;
  ASSERT_TRUE(s.Load(r.out).ok()) << r.out;
  ASSERT_EQ(s.Databases.size(), 1u);
  EXPECT_EQ(s.Databases[0].Name, "nothing_here");
  EXPECT_TRUE(s.Databases[0].Tables.empty());
}

// A database pattern that matches two databases cannot make one schema file.
TEST(SorbelPeerTest, WildcardOverTwoDatabasesFails) {
  TempDir data;
  // Each subdirectory of the data directory becomes a database of the peer, here two.
  for (const char* db : {"north", "south"}) {
    fs::create_directory(data.path + "/" + db);
    WriteAll(data.path + "/" + db + "/sales.json", R"([{"_id": 1, "amount": 2.5}])");
  }
  // The sample data is left out because its shop database would also match "*" and change the
  // count in the expected message.
  Peer peer({"--data", data.path}, false);
  ASSERT_TRUE(peer.ok());
  Outcome r = RunTool({"-d", "*", "--port", peer.port});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Failed: expected 1 database found: 2\n");
  EXPECT_EQ(r.out, "");
  // A pattern is accepted when it matches exactly one database, and the schema then carries the
  // real name, not the pattern.
  Outcome one = RunTool({"-d", "nor*", "--port", peer.port});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_THAT(one.out, HasSubstr("- db: north"));
}

TEST(SorbelPeerTest, FailedSampleKeepsTheOldOutputFile) {
  Peer peer;
  ASSERT_TRUE(peer.ok());
  TempDir tmp;
  const std::string out = tmp.path + "/schema.yml";
  WriteAll(out, "old contents\n");
  // A mode set on purpose, so that the last part of the test can tell a kept mode from a freshly
  // chosen one.
  chmod(out.c_str(), 0640);
  // The fail point stays on until the "off" command below, so a repeated attempt within the run
  // fails as well.
  peer.Command(R"({"dravoPeerFailPoint": "errorCode", "mode": "alwaysOn",
                  "data": {"commands": ["listCollections", "aggregate", "listDatabases"],
                           "errorCode": 2, "errmsg": "no sampling today"}})");
  Outcome r = RunTool({"-d", "shop", "--port", peer.port, "-o", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, StartsWith("Failed: "));
  EXPECT_EQ(ReadAll(out), "old contents\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);

  // A later success replaces the file whole and keeps its mode.
  peer.Command(R"({"dravoPeerFailPoint": "*", "mode": "off"})");
  Outcome ok = RunTool({"-d", "shop", "--port", peer.port, "-o", out});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ReadAll(out), ReadAll(Golden("shop.yml")));
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A temporary file left beside the result would make this count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
}

// The steps build on one another: ids and names stay in the peer's store from one tool run to the
// next, so each expected listing depends on the uploads, namings and deletions before it.
TEST(SorbelPeerTest, StoredSchemaRoundTrips) {
  Peer peer;
  ASSERT_TRUE(peer.ok());
  const std::vector<std::string> conn = {"--port", peer.port, "--schemaSource", "sorbel_store"};
  // The arguments are taken by value and the connection options appended, so the command word
  // stays in front.
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.end(), conn.begin(), conn.end());
    return RunTool(args);
  };
  // Listing a store that nothing was written to succeeds and prints nothing.
  for (const char* list : {"list-schema-ids", "list-schema-names"}) {
    Outcome empty = tool({list});
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
  }

  const std::string file = Golden("shop.yml");
  auto expected = sorbel::NewFromFile(file);
  ASSERT_TRUE(expected.ok()) << expected.status().ToString();
  // Downloads are compared with the file as loaded and printed again, not with its raw bytes,
  // because what comes back is the schema printed anew.
  auto expected_yaml = expected->ToYAML();
  ASSERT_TRUE(expected_yaml.ok());

  Outcome up = tool({"upload", "--sorbel", file});
  ASSERT_EQ(up.code, 0) << up.err;
  ASSERT_TRUE(std::regex_match(up.out, std::regex("[0-9a-f]{24}\n"))) << up.out;
  // The match above guarantees 24 hex digits and a newline, so the cut leaves the bare id, which
  // can also go into the regular expressions below without escaping.
  const std::string id = up.out.substr(0, 24);

  Outcome ids = tool({"list-schema-ids"});
  ASSERT_EQ(ids.code, 0) << ids.err;
  // regex_match must cover the whole output, so a second line would fail the check as well as a
  // malformed time.
  EXPECT_TRUE(std::regex_match(
      ids.out,
      std::regex(id + " [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z\n")))
      << ids.out;

  Outcome named = tool({"name-schema", "--name", "current", "--schema", id});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(tool({"list-schema-names"}).out, "current " + id + "\n");

  Outcome by_name = tool({"download", "--name", "current"});
  ASSERT_EQ(by_name.code, 0) << by_name.err;
  EXPECT_EQ(by_name.out, *expected_yaml);
  TempDir tmp;
  Outcome by_id = tool({"download", "--schema", id, "-o", tmp.path + "/down.yml"});
  ASSERT_EQ(by_id.code, 0) << by_id.err;
  EXPECT_EQ(by_id.out, "");
  EXPECT_EQ(ReadAll(tmp.path + "/down.yml"), *expected_yaml);
  // With both, the name is used.
  Outcome both = tool({"download", "--name", "nosuch", "--schema", id});
  // The id given here does exist, so the failure proves that it is not a fallback for an unknown
  // name.
  EXPECT_EQ(both.code, 1);
  EXPECT_THAT(both.err, StartsWith("Failed: no schema found for name \"nosuch\""));

  // A directory of schema files is uploaded as one schema.
  fs::create_directory(tmp.path + "/dir");
  fs::copy_file(file, tmp.path + "/dir/shop.yml");
  Outcome dir_up = tool({"upload", "--sorbel", tmp.path + "/dir"});
  ASSERT_EQ(dir_up.code, 0) << dir_up.err;
  const std::string id2 = dir_up.out.substr(0, 24);
  // Equal content gets a new id on each upload; the store does not merge duplicates.
  EXPECT_NE(id2, id);
  EXPECT_EQ(tool({"download", "--schema", id2}).out, *expected_yaml);

  // Delete with both removes only the name; the schema stays.
  Outcome del_name = tool({"delete", "--name", "current", "--schema", id});
  ASSERT_EQ(del_name.code, 0) << del_name.err;
  EXPECT_EQ(tool({"list-schema-names"}).out, "");
  EXPECT_THAT(tool({"list-schema-ids"}).out, HasSubstr(id + " "));
  // A name pointing at a deleted schema stays too.
  ASSERT_EQ(tool({"name-schema", "--name", "old", "--schema", id}).code, 0);
  Outcome del_id = tool({"delete", "--schema", id});
  ASSERT_EQ(del_id.code, 0) << del_id.err;
  Outcome left = tool({"list-schema-ids"});
  EXPECT_THAT(left.out, ::testing::Not(HasSubstr(id + " ")));
  EXPECT_THAT(left.out, HasSubstr(id2 + " "));
  EXPECT_EQ(tool({"list-schema-names"}).out, "old " + id + "\n");

  Outcome missing = tool({"upload", "--sorbel", tmp.path + "/nothing.yml"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, StartsWith("Failed: "));
  EXPECT_THAT(missing.err, HasSubstr("nothing.yml"));
}

// The handshake names the program, unless the URI names an application: a fail point
// bound to one application name shows which name the connections sent.
TEST(SorbelPeerTest, ApplicationNameInTheHandshake) {
  Peer peer;
  ASSERT_TRUE(peer.ok());
  // The fail point hits only aggregate commands from connections that call themselves
  // "dravosorbel", so its error message in the output proves which name was sent.
  peer.Command(R"({"dravoPeerFailPoint": "errorCode", "mode": "alwaysOn",
                  "data": {"commands": ["aggregate"], "appName": "dravosorbel",
                           "errorCode": 2, "errmsg": "seen as dravosorbel"}})");
  Outcome plain = RunTool({"list-schema-ids", "--port", peer.port, "--schemaSource", "st"});
  EXPECT_EQ(plain.code, 1);
  EXPECT_THAT(plain.err, HasSubstr("seen as dravosorbel"));
  Outcome named =
      RunTool({"list-schema-ids", "--uri", "dravodb://127.0.0.1:" + peer.port + "/?appName=reports",
               "--schemaSource", "st"});
  // The fail point is still on; this run succeeds because its connections are named "reports" and
  // do not match it.
  EXPECT_EQ(named.code, 0) << named.err;
}

// The password is asked for once, also when sampling opens a second connection.
TEST(SorbelPeerTest, PasswordFromStandardInput) {
  Peer peer({"--auth", "admin:secret"});
  ASSERT_TRUE(peer.ok());
  // A user name without -p is what brings up the prompt.
  const std::vector<std::string> list = {
      "list-schema-ids", "-u", "admin", "--authenticationDatabase", "admin", "--port", peer.port,
      "--schemaSource",  "st"};
  Outcome right = RunTool(list, "secret\n");
  EXPECT_EQ(right.code, 0) << right.err;
  // The exact comparison also counts the prompts: a second one would add another line. The prompt
  // goes to standard error, which keeps it out of a schema written to standard output.
  EXPECT_EQ(right.err, "Enter password:\n");
  Outcome wrong = RunTool(list, "nope\n");
  EXPECT_EQ(wrong.code, 1);
  EXPECT_THAT(wrong.err, HasSubstr("Failed: "));
  // Standard input holds a single line, so a second question would find no password left to read.
  Outcome sample = RunTool({"-u", "admin", "--authenticationDatabase", "admin", "--port", peer.port,
                            "-d", "shop", "-c", "products"},
                           "secret\n");
  EXPECT_EQ(sample.code, 0) << sample.err;
  EXPECT_EQ(sample.err, "Enter password:\n");
  EXPECT_THAT(sample.out, HasSubstr("collection: products"));
  // Given on the command line: no prompt.
  std::vector<std::string> given = list;
  given.insert(given.end(), {"-p", "secret"});
  Outcome no_prompt = RunTool(given);
  EXPECT_EQ(no_prompt.code, 0) << no_prompt.err;
  EXPECT_EQ(no_prompt.err, "");
}

// A pseudo-terminal as standard input: the prompt reads without echo, Ctrl-C ends the
// run with status 1, and the terminal is as it was afterwards.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    // O_NOCTTY keeps the test process from taking the pseudo-terminal as its own controlling
    // terminal. The slave side stays open here until the destructor, so lflag can still read the
    // settings after the child has ended. If any step fails, slave stays -1, which the tests check
    // first.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  tcflag_t lflag() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 ? t.c_lflag : 0;
  }
  // Waits up to 1000 times 10 ms, about 10 seconds, for echo to go off. Seeing the prompt text is
  // not enough: keys typed before the switch would still pass through the terminal's ordinary line
  // handling.
  bool WaitRaw() const {
    for (int i = 0; i < 1000; ++i) {
      if ((lflag() & ECHO) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

TEST(SorbelPeerTest, PasswordPromptOnATerminal) {
  Peer peer({"--auth", "admin:secret"});
  ASSERT_TRUE(peer.ok());
  const std::vector<std::string> args = {
      "list-schema-ids", "-u", "admin", "--authenticationDatabase", "admin", "--port", peer.port,
      "--schemaSource",  "st"};
  {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // Read before the child starts, as the state that must be back once it has ended.
    const tcflag_t before = pty.lflag();
    Child child(args, "", pty.slave);
    ASSERT_TRUE(child.WaitForErr("Enter password:", std::chrono::seconds(30)));
    ASSERT_TRUE(pty.WaitRaw());
    // In a raw terminal the Enter key arrives as a carriage return, not a newline.
    pty.Type("secret\r");
    Outcome r = child.Finish();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pty.lflag(), before);
  }
  {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const tcflag_t before = pty.lflag();
    Child child(args, "", pty.slave);
    ASSERT_TRUE(child.WaitForErr("Enter password:", std::chrono::seconds(30)));
    ASSERT_TRUE(pty.WaitRaw());
    // Byte 3 is what Ctrl-C sends; it comes after part of a password, so the prompt is broken off
    // midway.
    pty.Type("sec\x03");
    Outcome r = child.Finish();
    // Child reports -1 for a process ended by a signal, so 1 shows that the program left by its
    // own error path.
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed: password prompt interrupted"));
    EXPECT_EQ(pty.lflag(), before);
  }
  {
    // A termination signal during the prompt: the terminal is restored too.
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const tcflag_t before = pty.lflag();
    Child child(args, "", pty.slave);
    ASSERT_TRUE(child.WaitForErr("Enter password:", std::chrono::seconds(30)));
    ASSERT_TRUE(pty.WaitRaw());
    kill(child.pid(), SIGTERM);
    // Finish waits for the child to be gone, so the check below sees the final state of the
    // terminal. The exit code is not checked.
    child.Finish();
    EXPECT_EQ(pty.lflag(), before);
  }
}

TEST(SorbelPeerTest, TlsToThePeer) {
  const auto& pki = openssl::testing::TestPki();
  Peer peer({"--tls-cert", pki.Path("server.pem"), "--tls-key", pki.Path("server.key")});
  ASSERT_TRUE(peer.ok());
  const std::vector<std::string> list = {"list-schema-ids", "--schemaSource", "st"};
  auto tool = [&](std::vector<std::string> args) {
    // Here the command word follows the caller's options, so the tool must also accept options in
    // front of it.
    args.insert(args.end(), list.begin(), list.end());
    return RunTool(args);
  };
  const std::string ca = pki.Path("ca.pem");
  // Short limits of 1500 ms let the runs that are meant to fail give up quickly.
  const std::string fast = "/?connectTimeoutMS=1500&serverSelectionTimeoutMS=1500";
  EXPECT_EQ(tool({"--ssl", "--sslCAFile", ca, "--host", "localhost", "--port", peer.port}).code, 0);
  EXPECT_EQ(
      tool({"--ssl", "--sslAllowInvalidCertificates", "--host", "localhost", "--port", peer.port})
          .code,
      0);
  EXPECT_EQ(tool({"--uri", "dravodb://localhost:" + peer.port + "/?tls=true&tlsCAFile=" + ca}).code,
            0);
  // Sampling goes through the same dialer.
  Outcome sample = RunTool({"--ssl", "--sslCAFile", ca, "--host", "localhost", "--port", peer.port,
                            "-d", "shop", "-c", "products"});
  EXPECT_EQ(sample.code, 0) << sample.err;
  EXPECT_THAT(sample.out, HasSubstr("collection: products"));
  // Refused: the test CA is not among the system's, and a plain connection.
  Outcome untrusted = tool({"--uri", "dravodb://localhost:" + peer.port + fast + "&tls=true"});
  EXPECT_EQ(untrusted.code, 1);
  EXPECT_THAT(untrusted.err, StartsWith("Failed: "));
  Outcome plain = tool({"--uri", "dravodb://localhost:" + peer.port + fast});
  EXPECT_EQ(plain.code, 1);
  // Bad certificate files fail before any connection.
  Outcome bad = tool({"--ssl", "--sslPEMKeyFile", pki.Path("empty.pem"), "--port", peer.port});
  EXPECT_EQ(bad.code, 1);
  EXPECT_THAT(bad.err, StartsWith("Failed: UseCertificateChainFile: "));
}

// A client certificate: the TLS login of DRAVODB-X509, with no password prompt.
TEST(SorbelPeerTest, TlsClientCertificateLogin) {
  const auto& pki = openssl::testing::TestPki();
  Peer peer({"--tls-cert", pki.Path("server.pem"), "--tls-key", pki.Path("server.key"), "--tls-ca",
             pki.Path("ca.pem"), "--tls-client-cert", "required", "--auth",
             "CN=client,OU=test,O=dravo@$external:unused"});
  ASSERT_TRUE(peer.ok());
  // Both sides present a certificate, each checked against the same test CA. The command line has
  // no user name and no password, only the mechanism and the client's bundle.
  Outcome r = RunTool({"--ssl", "--sslCAFile", pki.Path("ca.pem"), "--sslPEMKeyFile",
                       pki.Path("client_bundle.pem"), "--authenticationMechanism", "DRAVODB-X509",
                       "--host", "localhost", "--port", peer.port, "-d", "shop", "-c", "products"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("collection: products"));
}

TEST(SorbelPeerTest, TlsHostNameCheck) {
  const auto& pki = openssl::testing::TestPki();
  Peer peer({"--tls-cert", pki.Path("other.pem"), "--tls-key", pki.Path("other.key")}, false);
  ASSERT_TRUE(peer.ok());
  const std::string ca = pki.Path("ca.pem");
  const std::string uri =
      "dravodb://localhost:" + peer.port + "/?connectTimeoutMS=1500&tls=true&tlsCAFile=" + ca;
  // The certificate verifies but names another host.
  Outcome strict = RunTool({"--uri", uri, "list-schema-ids", "--schemaSource", "st"});
  EXPECT_EQ(strict.code, 1);
  Outcome lenient = RunTool(
      {"--uri", uri, "--sslAllowInvalidHostnames", "list-schema-ids", "--schemaSource", "st"});
  // URI and CA are the same as in the strict run and only the flag differs, which pins that
  // failure on the host name.
  EXPECT_EQ(lenient.code, 0) << lenient.err;
}

}  // namespace
}  // namespace dravo::cmd
