/*
 * Builds a small certificate authority in a temporary directory by running the openssl command,
 * then issues the test certificates from it. Make writes the configuration and the authority's
 * state files first, since the later signing, revocation and list commands read and update them.
 * TestPki runs this once per process and publishes the directory in the environment, so a
 * re-executed child reuses the set. The process that made the directory removes it at normal exit.
 */
#include "openssl/testing/test_pki.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/status/fault.h"

namespace dravo::openssl::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

int Run(const std::string& command) {
  int rc = std::system(command.c_str());
  // A shell that did not exit normally, for instance one killed by a signal, gives -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

namespace {

void Must(const Pki& pki, const std::string& command) {
  // The change of directory lets commands use bare file names. Output collects in pki.log, which
  // is quoted in the fault when a command fails.
  if (Run("cd '" + pki.dir + "' && " + command + " >>pki.log 2>&1") != 0) {
    throw InternalFault("test certificate command failed: " + command + "\n" +
                        ReadFile(pki.Path("pki.log")));
  }
}

void Concat(const Pki& pki, const std::string& out, const std::string& a, const std::string& b) {
  WriteFile(pki.Path(out), ReadFile(pki.Path(a)) + ReadFile(pki.Path(b)));
}

// A leaf signed by the CA; `sans` may be empty.
void Leaf(const Pki& pki, const std::string& name, const std::string& subject,
          const std::string& sans, const std::string& dates) {
  // The names go into the request; "copy_extensions = copy" in ca.cnf carries them into the signed
  // certificate.
  std::string addext = sans.empty() ? "" : " -addext 'subjectAltName=" + sans + "'";
  Must(pki, "openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                ".csr -subj '" + subject + "'" + addext);
  // Empty `dates` leaves the validity to default_days, 30 days from signing.
  Must(pki, "openssl ca -batch -notext -config ca.cnf -in " + name + ".csr -out " + name + ".pem " +
                dates);
  Concat(pki, name + "_bundle.pem", name + ".pem", name + ".key");
}

Pki Make() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/dravo-pki-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw InternalFault("mkdtemp failed");
  Pki pki{tmpl};
  // "unique_subject = no" is needed because the server, expired and revoked certificates share the
  // subject CN=localhost.
  WriteFile(pki.Path("ca.cnf"),
            "[ca]\ndefault_ca = ca_default\n[ca_default]\ndir = " + pki.dir +
                "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/newcerts\n"
                "serial = $dir/serial\ncrlnumber = $dir/crlnumber\ncertificate = $dir/ca.pem\n"
                "private_key = $dir/ca.key\ndefault_md = sha256\ndefault_days = 30\n"
                "default_crl_days = 30\npolicy = policy_any\ncopy_extensions = copy\n"
                "unique_subject = no\n[policy_any]\norganizationName = optional\n"
                "organizationalUnitName = optional\ncommonName = supplied\n");
  // The ca command expects its database and number files to exist before the first signing.
  WriteFile(pki.Path("index.txt"), "");
  WriteFile(pki.Path("serial"), "1000\n");
  WriteFile(pki.Path("crlnumber"), "1000\n");
  WriteFile(pki.Path("empty.pem"), "no certificates here\n");
  Must(pki, "mkdir -p newcerts");
  Must(pki,
       "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
       "-subj '/CN=Dravo Test CA' -addext 'basicConstraints=critical,CA:TRUE' "
       "-addext 'keyUsage=critical,keyCertSign,cRLSign'");
  Leaf(pki, "server", "/CN=localhost", "DNS:localhost,DNS:*.wild.test,IP:127.0.0.1,IP:::1", "");
  Leaf(pki, "other", "/CN=other.test", "DNS:other.test", "");
  Leaf(pki, "nosan", "/CN=nosan.test", "", "");
  Leaf(pki, "client", "/O=dravo/OU=test/CN=client", "", "");
  // Both ends of the validity lie in the past, so the certificate is expired from the moment it is
  // signed.
  Leaf(pki, "expired", "/CN=localhost", "DNS:localhost,IP:127.0.0.1",
       "-startdate 20200101000000Z -enddate 20200201000000Z");
  Leaf(pki, "revoked", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", "");
  // Revoking marks the certificate in index.txt, from which the next command builds the list; in
  // the opposite order crl.pem would lack it.
  Must(pki, "openssl ca -batch -config ca.cnf -revoke revoked.pem");
  Must(pki, "openssl ca -batch -config ca.cnf -gencrl -out crl.pem");
  Must(pki,
       "openssl pkcs8 -topk8 -v2 aes-256-cbc -in server.key -out server_enc.key "
       "-passout pass:secret");
  Concat(pki, "server_enc_bundle.pem", "server.pem", "server_enc.key");
  Must(pki,
       "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 "
       "-subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost'");
  // Written last: MakeOrReuse takes this file as the sign that the set is complete.
  Concat(pki, "self_bundle.pem", "self.pem", "self.key");
  return pki;
}

// The directory of the process that made the set; a child it re-executes (a death
// test) finds it through the environment and reuses it.
constexpr const char* kPkiEnv = "DRAVO_TEST_PKI_DIR";

// Set only in the process that made the directory. It is heap-allocated and never freed, so it is
// still valid when the exit handler runs.
std::string* owned_dir = nullptr;

void RemoveOwnedDir() {
  if (owned_dir != nullptr) std::filesystem::remove_all(*owned_dir);
}

const Pki* MakeOrReuse() {
  if (const char* dir = std::getenv(kPkiEnv); dir != nullptr && *dir != 0) {
    Pki existing{dir};
    // A reused set registers no removal, so a child does not delete its parent's files. If the
    // file is absent, a new set is made.
    if (std::filesystem::exists(existing.Path("self_bundle.pem"))) return new Pki(existing);
  }
  auto* pki = new Pki(Make());
  setenv(kPkiEnv, pki->dir.c_str(), 1);
  owned_dir = new std::string(pki->dir);
  std::atexit(RemoveOwnedDir);
  return pki;
}

}  // namespace

const Pki& TestPki() {
  static const Pki* pki = MakeOrReuse();
  return *pki;
}

}  // namespace dravo::openssl::testing
