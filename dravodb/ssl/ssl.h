// TLS of the server's two network edges: the database edge, where the server is a
// TLS client of DravoDB (SqldDialer, Dialer), and the SQL-client edge, where it is a
// TLS server (Handshake). Both build their contexts with one builder from the
// configuration's TLS settings.
//
// Thread-safety: a dial function may be called from many tasks at once; they share one
// context, which is not changed after it is built. Handshake builds a context of its
// own per call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "internal/netconn/netconn.h"
#include "internal/status/status.h"
#include "openssl/conn.h"
#include "openssl/ctx.h"
#include "openssl/dial.h"

namespace dravo::ssl {

// Both edges read the server's configuration: `net.ssl` for the SQL-client edge,
// `dravodb.net.ssl` for the database edge (whose FIPS flag acts on both). The
// configuration's validation admits only the three minimum versions; an edge whose
// minimum the user did not set has none (kDefaultMinimumTLSVersion then holds).
using config::Config;

// The lowest version an edge offers when the user set none.
inline constexpr std::string_view kDefaultMinimumTLSVersion = "TLS1_1";

// Switches OpenSSL's FIPS mode; empty in a build without FIPS support.
using FipsModeSetterFunc = std::function<Status(bool on)>;
// The process-wide hook, holding setFIPSMode from start-up on.
FipsModeSetterFunc& FipsModeSetter();
Status setFIPSMode(bool on);

// Adds the option word of a minimum version ("TLS1_0", "TLS1_1", "TLS1_2", or "" for
// kDefaultMinimumTLSVersion) and sets the context's lowest protocol version; any other
// text fails with "invalid minimum TLS version: <text>".
Status SetMinimumTLSProtocolVersion(std::string_view version, openssl::Ctx& ctx);
// The cipher string of every edge for the minimum version the user set ("" for none).
// The library's default security level holds (it refuses weak keys and the old
// versions' signatures), unless the user asked for TLS1_0 or TLS1_1 explicitly: those
// handshakes need security level 0, where OpenSSL 3 still signs them.
std::string CipherListFor(std::string_view minimum_version);
// The warning an edge's log gets when its minimum lowers the security level; "" when
// it does not. `edge` names the edge ("the SQL-client edge").
std::string LoweredSecurityWarning(std::string_view edge, std::string_view minimum_version);

// What one TLS context is made of: the same steps serve the server's two edges and
// dravosorbel's connection.
struct TLSContextSettings {
  bool is_client = true;   // a client context (system CAs without a CA file; CRLs)
  bool fips_mode = false;  // switch the process to FIPS mode first
  std::string minimum_tls_version;
  std::string pem_key_file;
  std::string pem_key_password;
  std::string ca_file;
  std::string crl_file;  // client contexts only
  bool allow_invalid_certificates = false;
};
// The context for `settings`; each failing step names itself ("UseCertificateChainFile:
// ..."), and `failed_file`, when given, receives the file that step read ("" for a step
// that reads none).
Result<openssl::CtxPtr> NewTLSContext(const TLSContextSettings& settings,
                                      std::string* failed_file = nullptr);

// NewTLSContext for one of the server's edges.
Result<openssl::CtxPtr> createSqldSSLContext(const Config& config, bool is_client,
                                             std::string* failed_file = nullptr);
// Loads the SQL-client edge's certificate, key and CA as every handshake will, so that
// material no handshake could use stops the start instead of every client: the error
// names the setting, its file and the reason ("net.ssl.PEMKeyFile /k.pem:
// UseCertificateChainFile: ... ee key too small"). OK when the edge has TLS off.
Status CheckServerTLSMaterial(const Config& config);

// A dial function over `ctx`: each call dials on a task of its own and returns when the
// dial ends or the caller's context does; a connection that completes after the caller
// gave up is closed.
netconn::DialFunc Dialer(openssl::CtxPtr ctx, openssl::DialFlags flags);
// The database edge: one client context for every connection of the dial function.
Result<netconn::DialFunc> SqldDialer(const Config& config);
// The SQL-client edge: a fresh server context (so changed files take effect), then the
// TLS handshake over the accepted connection.
Result<std::shared_ptr<openssl::Conn>> Handshake(netconn::ConnPtr conn, const Config& config);

}  // namespace dravo::ssl
