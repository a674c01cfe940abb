/*
 * Runs real Kerberos programs and a Python GSSAPI peer as child processes and turns their output
 * into results. Spawn forks each child with pipes; RunProgram feeds one, collects its output and
 * reaps it, while the KDC and the peer live until their owner's destructor calls Stop. Kdc::Start
 * must succeed first, since its directory, port and environment serve the kadmin, kinit and peer
 * calls. GssPeer then exchanges one request line for one reply line at a time, with binary data in
 * hex.
 */
#include "internal/testkdc/testkdc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/testpeer/testpeer.h"

extern char** environ;

namespace dravo::testkdc {

namespace {

// Limits a whole run after its input is written, while the peer's limit applies to each wait for
// more output.
constexpr int kRunTimeoutMs = 30000;
constexpr int kPeerReplyTimeoutMs = 20000;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The environment of a child: this process's with `env` put over it.
std::vector<std::string> ChildEnv(const std::map<std::string, std::string>& env) {
  // The map leaves one entry per name, so a value from `env` replaces the inherited one instead of
  // standing beside it.
  std::map<std::string, std::string> all;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string kv = *e;
    // Split at the first "=", as a value may contain more of them. Entries without one are
    // dropped.
    size_t eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into the strings of `v`, which must stay alive and unchanged while they are
// used. The final null is the end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts `argv` with pipes for its standard input and output (standard error
// joins the output when `join_err`).
Result<pid_t> Spawn(const std::vector<std::string>& argv_in,
                    const std::map<std::string, std::string>& env, int* in_fd, int* out_fd,
                    bool join_err) {
  // A child that dies early must fail the write to its pipe, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Close-on-exec keeps these ends out of other children. One that inherited a write end would
  // hold the pipe open, and its reader would never see the end. dup2 clears the flag on the copies
  // the child needs.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return NewError(Errno("pipe"));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return NewError(Errno("pipe"));
  }
  // All strings and arrays are built before the fork, so the child only makes system calls;
  // allocating there could hang on a lock another thread held.
  std::vector<std::string> argv_s = argv_in;
  std::vector<std::string> env_s = ChildEnv(env);
  std::vector<char*> argv = Pointers(argv_s);
  std::vector<char*> envp = Pointers(env_s);
  pid_t pid = ::fork();
  if (pid < 0) return NewError(Errno("fork"));
  // execve returns only on failure, and status 127 reports that to RunProgram. It searches no
  // PATH, so argv[0] must be a full path.
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (join_err) ::dup2(out[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  *in_fd = in[1];
  *out_fd = out[0];
  // The caller now owns both descriptors and must reap the process.
  return pid;
}

// Gives the process 200 * 10 ms, about two seconds, to end after SIGTERM, then kills it. Both ways
// reap it, so no zombie is left.
void Stop(pid_t pid) {
  // To kill, 0 means the whole process group and -1 every process it may signal, so the "no
  // process" value must not get through.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

// Binding TCP to port 0 lets the system choose, and getsockname puts the choice into `sa` for the
// UDP attempt. Both sockets are closed before returning, so another process can take the port;
// Kdc::Start retries for such cases.
Result<int> FreePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int t = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (t < 0) return NewError(Errno("socket"));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(t, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(t, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      ::close(t);
      return NewError(Errno("bind"));
    }
    int u = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool udp_free = u >= 0 && ::bind(u, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (u >= 0) ::close(u);
    ::close(t);
    if (udp_free) return static_cast<int>(ntohs(sa.sin_port));
  }
  return NewError("no free loopback port");
}

namespace {

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

Status WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
  // Closing flushes the buffer, so the check below also sees errors that come only with the real
  // write, such as a full disk.
  f.close();
  if (!f) return NewError("cannot write " + path);
  return Status::OK();
}

std::string Sbin(const char* name) { return std::string("/usr/sbin/") + name; }

}  // namespace

Result<Run> RunProgram(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, const std::string& input) {
  int in = -1, out = -1;
  DRAVO_ASSIGN_OR_RETURN(pid_t pid, Spawn(argv, env, &in, &out, true));
  size_t written = 0;
  // A failed write only ends the feeding: a program may exit without reading its input, and its
  // output and status tell the rest. Closing the pipe afterwards gives it the end of input.
  while (written < input.size()) {
    ssize_t n = ::write(in, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(in);
  Run r;
  // Fixed once, so a program that keeps printing cannot extend its time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd pfd{out, POLLIN, 0};
    // A timeout and a poll error end alike: the program is killed and reaped, and the error
    // carries the output so far.
    if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
      ::close(out);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return NewError(argv[0] + " did not finish: " + r.out);
    }
    char buf[4096];
    ssize_t n = ::read(out, buf, sizeof buf);
    // The read gives 0 once every holder of the write end has closed it, normally when the program
    // exits.
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(out);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // Death by a signal is reported the way shells do it: SIGKILL (9) gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  if (r.status == 127) return NewError(argv[0] + " could not be started (is it installed?)");
  return r;
}

// Makes up to three attempts in the same directory. If the last one fails, destroying `kdc`
// removes the directory.
Result<std::unique_ptr<Kdc>> Kdc::Start() {
  char tmpl[] = "/tmp/dravo-kdc-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return NewError(Errno("mkdtemp"));
  std::unique_ptr<Kdc> kdc(new Kdc(tmpl));
  for (int attempt = 0;; ++attempt) {
    Status s = kdc->launch();
    if (s.ok()) return kdc;
    if (attempt == 2) return s;
  }
}

Status Kdc::launch() {
  // Each attempt takes a new port, so both configuration files are written again below.
  DRAVO_ASSIGN_OR_RETURN(port_, FreePort());
  const std::string addr = "127.0.0.1:" + std::to_string(port_);
  // TCP only: a KDC that is gone refuses at once on the loopback address, where a
  // datagram would wait for the library's retries. The names are taken as they
  // are written, so no lookup leaves the machine.
  DRAVO_RETURN_IF_ERROR(WriteFile(
      dir_ + "/krb5.conf",
      fmt::format(R"([libdefaults]
  default_realm = {realm}
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
  udp_preference_limit = 1
  forwardable = true
  default_ccache_name = FILE:{dir}/default.cc
  default_keytab_name = FILE:{dir}/default.keytab
[domain_realm]
  127.0.0.1 = {realm}
  localhost = {realm}
[realms]
  {realm} = {{
    kdc = {addr}
  }}
)",
                  fmt::arg("realm", kRealm), fmt::arg("dir", dir_), fmt::arg("addr", addr))));
  // The doubled braces are fmt's escape for a single brace in the file.
  DRAVO_RETURN_IF_ERROR(WriteFile(
      dir_ + "/kdc.conf",
      fmt::format(R"([kdcdefaults]
  kdc_listen = {addr}
  kdc_tcp_listen = {addr}
[realms]
  {realm} = {{
    database_name = {dir}/principal
    key_stash_file = {dir}/stash
    acl_file = {dir}/kadm5.acl
    max_life = 1h
    max_renewable_life = 1h
  }}
[logging]
  kdc = FILE:{dir}/kdc.log
)",
                  fmt::arg("realm", kRealm), fmt::arg("dir", dir_), fmt::arg("addr", addr))));
  // Children get these through Env(); this is for Kerberos code in the test process itself.
  // Changing the environment while another thread reads it is a data race, so start the Kdc before
  // such threads.
  for (const auto& [k, v] : Env()) ::setenv(k.c_str(), v.c_str(), 1);
  // A retry finds the database of the attempt before and keeps it. The stash file written by -s
  // lets krb5kdc open it without asking for the master password.
  if (!std::filesystem::exists(dir_ + "/principal")) {
    DRAVO_ASSIGN_OR_RETURN(Run r, RunProgram({Sbin("kdb5_util"), "create", "-s", "-r", kRealm, "-P",
                                              "dravo-master-key"},
                                             Env()));
    if (r.status != 0) return NewError("kdb5_util create failed: " + r.out);
  }
  int in = -1, out = -1;
  // With -n the KDC stays in the foreground, so pid_ is the server itself. Otherwise it would
  // detach, and Stop would signal a process already gone.
  DRAVO_ASSIGN_OR_RETURN(pid_, Spawn({Sbin("krb5kdc"), "-n"}, Env(), &in, &out, true));
  ::close(in);
  ::close(out);
  // Waits about ten seconds (500 * 20 ms) for the port to accept, and notices an early exit at
  // once instead of using up the time.
  for (int i = 0; i < 500; ++i) {
    if (Accepts(port_)) return Status::OK();
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // waitpid has reaped the process, so its id may be reused; the destructor must not signal
      // it.
      pid_ = -1;
      return NewError("krb5kdc exited at start-up; see " + dir_ + "/kdc.log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop(pid_);
  pid_ = -1;
  return NewError("krb5kdc did not start listening on " + addr);
}

// The KDC is stopped first, so it no longer writes to the directory being removed. The error_code
// form keeps a failed removal from throwing out of the destructor.
Kdc::~Kdc() {
  Stop(pid_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::map<std::string, std::string> Kdc::Env() const {
  return {{"KRB5_CONFIG", dir_ + "/krb5.conf"}, {"KRB5_KDC_PROFILE", dir_ + "/kdc.conf"}};
}

// Searching for "rror" finds both "Error" and "error". Any output with that text or "failed"
// counts as a failure, even with status 0.
Status Kdc::kadmin(const std::string& query) {
  DRAVO_ASSIGN_OR_RETURN(Run r, RunProgram({Sbin("kadmin.local"), "-q", query}, Env()));
  // kadmin.local exits 0 even when the query fails; its messages tell.
  if (r.status != 0 || r.out.find("rror") != std::string::npos ||
      r.out.find("failed") != std::string::npos) {
    return NewError("kadmin.local -q \"" + query + "\": " + r.out);
  }
  return Status::OK();
}

Status Kdc::AddPrincipal(const std::string& name, const std::string& password) {
  if (password.empty()) return kadmin("addprinc -randkey " + name);
  // kadmin.local splits the query at blanks and nothing is quoted here, so neither the password
  // nor the name may contain one.
  return kadmin("addprinc -pw " + password + " " + name);
}

Result<std::string> Kdc::Keytab(const std::string& principal, const std::string& name) {
  const std::string path = dir_ + "/" + name;
  // -norandkey keeps the principal's keys, so earlier keytabs stay valid.
  DRAVO_RETURN_IF_ERROR(kadmin("ktadd -norandkey -k " + path + " " + principal));
  return path;
}

Result<std::string> Kdc::Kinit(const std::string& principal, const std::string& password,
                               const std::string& name, bool forwardable) {
  const std::string cache = "FILE:" + dir_ + "/" + name;
  auto env = Env();
  // Set for this kinit only. A GssPeer that is to use the cache needs the returned name in
  // Options::env.
  env["KRB5CCNAME"] = cache;
  // kinit reads the password from standard input when there is no terminal prompt to use; the
  // newline ends it.
  DRAVO_ASSIGN_OR_RETURN(Run r, RunProgram({"/usr/bin/kinit", forwardable ? "-f" : "-F", principal},
                                           env, password + "\n"));
  if (r.status != 0) return NewError("kinit " + principal + " failed: " + r.out);
  return cache;
}

// --- the Python peer ---------------------------------------------------------

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

namespace {

// Reports no errors: a character outside 0-9 and a-f counts as 0, and an odd last digit is
// ignored.
std::vector<uint8_t> FromHex(std::string_view s) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(nibble(s[i]) << 4 | nibble(s[i + 1])));
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<GssPeer>> GssPeer::Start(const Kdc& kdc, const Options& options) {
  const std::string script =
      testpeer::SourceRoot(DRAVO_REPO_ROOT) + "/internal/testkdc/gss_peer.py";
  std::vector<std::string> argv = {"/usr/bin/python3", script,
                                   options.accept ? "accept" : "initiate", options.service};
  if (options.delegate) argv.push_back("--delegate");
  auto env = kdc.Env();
  // Applied last, so the options win over the realm's variables, which in turn win over the
  // inherited ones.
  for (const auto& [k, v] : options.env) env[k] = v;
  int in = -1, out = -1;
  // Standard error stays separate, so Python's messages cannot mix with the reply lines.
  DRAVO_ASSIGN_OR_RETURN(pid_t pid, Spawn(argv, env, &in, &out, false));
  // From here the peer owns the process and both pipes, so a failed greeting also cleans them up.
  // The greeting makes a missing module or script fail here, not at the first step.
  std::unique_ptr<GssPeer> peer(new GssPeer(pid, in, out));
  DRAVO_ASSIGN_OR_RETURN(auto hello, peer->call("hello"));
  (void)hello;
  return peer;
}

GssPeer::~GssPeer() {
  ::close(in_);
  ::close(out_);
  Stop(pid_);
}

// Sends one line and waits for one reply, so `line` must contain no newline and calls must not
// overlap.
Result<std::vector<std::string>> GssPeer::call(const std::string& line) {
  const std::string msg = line + "\n";
  // Spawn has set SIGPIPE to be ignored, so a dead peer shows up here as a failed write.
  if (::write(in_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) {
    return NewError("the GSSAPI peer is gone (is python3-gssapi installed?)");
  }
  size_t nl;
  while ((nl = buffered_.find('\n')) == std::string::npos) {
    pollfd pfd{out_, POLLIN, 0};
    if (::poll(&pfd, 1, kPeerReplyTimeoutMs) <= 0)
      return NewError("the GSSAPI peer did not answer");
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return NewError("the GSSAPI peer is gone (is python3-gssapi installed?)");
    buffered_.append(buf, static_cast<size_t>(n));
  }
  std::string reply = buffered_.substr(0, nl);
  // Bytes after the newline stay buffered for the next call.
  buffered_.erase(0, nl + 1);
  std::vector<std::string> fields;
  size_t at = 0;
  // "ok - 1" splits into "ok", "-" and "1". Since `at` may equal the length, a trailing blank
  // gives a last empty field.
  while (at <= reply.size()) {
    size_t sp = reply.find(' ', at);
    if (sp == std::string::npos) sp = reply.size();
    fields.push_back(reply.substr(at, sp - at));
    at = sp + 1;
  }
  if (fields.empty() || fields[0] != "ok") return NewError("GSSAPI peer: " + reply);
  // Callers see only the fields after "ok".
  fields.erase(fields.begin());
  return fields;
}

Result<GssPeer::StepResult> GssPeer::Step(const std::vector<uint8_t>& token) {
  DRAVO_ASSIGN_OR_RETURN(auto f, call("step " + Hex(token)));
  if (f.size() != 2) return NewError("GSSAPI peer: bad step reply");
  // The first field is the token in hex, or "-" for none; the second is "1" once the context is
  // complete. "6162 0" gives the bytes 0x61 0x62 and an unfinished context.
  return StepResult{FromHex(f[0] == "-" ? "" : f[0]), f[1] == "1"};
}

Result<std::vector<uint8_t>> GssPeer::Wrap(const std::vector<uint8_t>& data) {
  DRAVO_ASSIGN_OR_RETURN(auto f, call("wrap " + Hex(data)));
  return FromHex(f.empty() ? "" : f[0]);
}

Result<std::vector<uint8_t>> GssPeer::Unwrap(const std::vector<uint8_t>& token) {
  DRAVO_ASSIGN_OR_RETURN(auto f, call("unwrap " + Hex(token)));
  return FromHex(f.empty() || f[0] == "-" ? "" : f[0]);
}

Result<std::string> GssPeer::PeerName() {
  DRAVO_ASSIGN_OR_RETURN(auto f, call("peer"));
  // The name travels in hex, so a blank in it cannot split the field.
  auto b = FromHex(f.empty() ? "" : f[0]);
  return std::string(b.begin(), b.end());
}

}  // namespace dravo::testkdc
