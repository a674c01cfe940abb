// Test support for the Kerberos tests: a private KDC (realm DRAVO.TEST) started
// from the Debian MIT packages on a free loopback port, its principals, keytabs and
// credential caches, and a GSSAPI peer played by python3-gssapi through a line
// protocol (gss_peer.py beside this file). For tests only. A missing KDC program
// or Python module is an error, never a reason to skip.
//
// Thread-safety: a Kdc is used by one test thread. Start sets KRB5_CONFIG and
// KRB5_KDC_PROFILE in this process, so one Kdc runs at a time.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/status/status.h"

namespace dravo::testkdc {

// The output and exit status of one program run.
struct Run {
  int status = -1;
  std::string out;  // standard output and standard error together
};

// Runs `argv` with `env` added to this process's environment and `input` on its
// standard input; a program still running after 30 seconds is killed.
Result<Run> RunProgram(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env = {},
                       const std::string& input = "");

// A port that was free for TCP and UDP on the loopback address a moment ago.
Result<int> FreePort();

class Kdc {
 public:
  // Creates the realm's database in a fresh directory and starts `krb5kdc -n`,
  // stopped (by its process id) when the Kdc is destroyed.
  static Result<std::unique_ptr<Kdc>> Start();
  ~Kdc();
  Kdc(const Kdc&) = delete;
  Kdc& operator=(const Kdc&) = delete;

  static constexpr const char* kRealm = "DRAVO.TEST";
  const std::string& dir() const { return dir_; }
  int port() const { return port_; }
  // KRB5_CONFIG and KRB5_KDC_PROFILE of this realm.
  std::map<std::string, std::string> Env() const;

  // Adds a principal with a password, or with a random key when it is empty.
  Status AddPrincipal(const std::string& name, const std::string& password = "");
  // Writes the keys of `principal` into the keytab file `name` in the directory
  // (added to what it holds) and returns the file's path.
  Result<std::string> Keytab(const std::string& principal, const std::string& name);
  // Gets a ticket-granting ticket for `principal` into a new credential cache named
  // `name` and returns the cache ("FILE:<path>").
  Result<std::string> Kinit(const std::string& principal, const std::string& password,
                            const std::string& name, bool forwardable = true);

 private:
  Kdc(std::string dir) : dir_(std::move(dir)) {}
  Status launch();
  Status kadmin(const std::string& query);

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The other side of a GSSAPI context, run by python3-gssapi: an initiator with the
// credential cache in its environment, or an acceptor with the keytab in it.
class GssPeer {
 public:
  struct Options {
    bool accept = false;                     // acceptor instead of initiator
    std::string service;                     // host-based service name of the target, "svc@host"
    bool delegate = false;                   // the initiator asks to delegate its credential
    std::map<std::string, std::string> env;  // KRB5CCNAME, KRB5_KTNAME, ...
  };
  static Result<std::unique_ptr<GssPeer>> Start(const Kdc& kdc, const Options& options);
  ~GssPeer();
  GssPeer(const GssPeer&) = delete;
  GssPeer& operator=(const GssPeer&) = delete;

  struct StepResult {
    std::vector<uint8_t> token;
    bool complete = false;
  };
  // One context step: the first step of an initiator takes an empty token.
  Result<StepResult> Step(const std::vector<uint8_t>& token);
  // Integrity-only wrap and unwrap on the established context.
  Result<std::vector<uint8_t>> Wrap(const std::vector<uint8_t>& data);
  Result<std::vector<uint8_t>> Unwrap(const std::vector<uint8_t>& token);
  // The initiator's name, as the acceptor sees it.
  Result<std::string> PeerName();

 private:
  GssPeer(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  Result<std::vector<std::string>> call(const std::string& line);

  pid_t pid_;
  int in_;
  int out_;
  std::string buffered_;
};

std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(std::string_view text);

}  // namespace dravo::testkdc
