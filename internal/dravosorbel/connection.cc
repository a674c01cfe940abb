#include "internal/dravosorbel/connection.h"

#include "dravo-driver/x/dravo/driver/topology/topology.h"
#include "dravo-driver/x/dravo/driver/topology/topology_options.h"
#include "dravodb/ssl/ssl.h"
#include "internal/password/password.h"
#include "internal/procutil/procutil.h"
#include "log/log.h"
#include "openssl/dial.h"

namespace dravo::dravosorbel {

Result<connstring::ConnString> SorbelOptions::ConnString() {
  if (uri->connStringSet) return uri->connString;
  procutil::ParsedHost host = procutil::ParseHost(conn->Host, conn->Port, true);
  DRAVO_ASSIGN_OR_RETURN(connstring::ConnString cs, toConnString(host.text));
  uri->connString = cs;
  uri->connStringSet = true;
  return cs;
}

Status SorbelOptions::EnsurePassword() {
  DRAVO_ASSIGN_OR_RETURN(connstring::ConnString cs, ConnString());
  if (cs.Username.empty() || cs.PasswordSet || cs.AuthMechanism == "DRAVODB-X509" ||
      cs.AuthMechanism == "GSSAPI") {
    return Status::OK();
  }
  // An interrupted or failed read ends the run: going on with part of a password
  // would only fail the login later, or lock the account.
  DRAVO_ASSIGN_OR_RETURN(std::string pass, password::Prompt());
  uri->connString.Password = std::move(pass);
  uri->connString.PasswordSet = true;
  return Status::OK();
}

Result<openssl::CtxPtr> createSorbelSSLContext(const SorbelOptions& options) {
  const SorbelSSL& s = *options.ssl;
  if (std::string warning =
          ssl::LoweredSecurityWarning("the connection to DravoDB", s.MinimumTLSVersion);
      !warning.empty()) {
    log::Warnf(log::kAlways, "{}", warning);
  }
  ssl::TLSContextSettings settings;
  settings.is_client = true;
  settings.fips_mode = s.SSLFipsMode;
  settings.minimum_tls_version = s.MinimumTLSVersion;
  settings.pem_key_file = s.SSLPEMKeyFile;
  settings.pem_key_password = s.SSLPEMKeyPassword;
  settings.ca_file = s.SSLCAFile;
  settings.crl_file = s.SSLCRLFile;
  settings.allow_invalid_certificates = s.SSLAllowInvalidCert;
  return ssl::NewTLSContext(settings);
}

Result<netconn::DialFunc> sorbelDialer(const SorbelOptions& options) {
  DRAVO_ASSIGN_OR_RETURN(openssl::CtxPtr ctx, createSorbelSSLContext(options));
  openssl::DialFlags flags = 0;
  if (options.ssl->SSLAllowInvalidCert || options.ssl->SSLAllowInvalidHost) {
    flags |= openssl::InsecureSkipHostVerification;
  }
  return ssl::Dialer(std::move(ctx), flags);
}

Result<std::shared_ptr<provider::SqldSessionProvider>> newSorbelSessionProvider(
    SorbelOptions& options) {
  using namespace topology;
  DRAVO_RETURN_IF_ERROR(options.EnsurePassword());
  DRAVO_ASSIGN_OR_RETURN(connstring::ConnString cs, options.ConnString());
  if (cs.AppName.empty()) cs.AppName = "dravosorbel";
  std::vector<topology::Option> opts;
  opts.push_back(WithServerOptions([](std::vector<ServerOption> so) {
    so.push_back(WithServerAppName([](std::string) { return std::string("dravosorbel"); }));
    return so;
  }));
  opts.push_back(WithConnString([cs](connstring::ConnString) { return cs; }));
  if (options.UseSSL()) {
    DRAVO_ASSIGN_OR_RETURN(netconn::DialFunc dial, sorbelDialer(options));
    auto dialer = std::make_shared<DialerFunc>(std::move(dial));
    opts.push_back(WithServerOptions([dialer](std::vector<ServerOption> so) {
      so.push_back(WithConnectionOptions([dialer](std::vector<ConnectionOption> co) {
        co.push_back(WithDialer([dialer](DialerPtr) -> DialerPtr { return dialer; }));
        return co;
      }));
      return so;
    }));
  }
  DRAVO_ASSIGN_OR_RETURN(readpref::ReadPref rp, provider::GetReadPreference(cs));
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Topology> topo, Topology::New(opts));
  DRAVO_RETURN_IF_ERROR(topo->Connect());
  return provider::NewSorbelSessionProvider(std::move(rp), std::move(topo),
                                            provider::GetConnectTimeout(cs));
}

}  // namespace dravo::dravosorbel
