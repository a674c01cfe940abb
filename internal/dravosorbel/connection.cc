#include "internal/dravosorbel/connection.h"

#include <openssl/x509_vfy.h>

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
  using namespace openssl;
  const SorbelSSL& s = *options.ssl;
  if (s.SSLFipsMode) {
    ssl::FipsModeSetterFunc& setter = ssl::FipsModeSetter();
    if (!setter) return NewError("configured to use FIPS mode, but no FIPS mode setter available");
    DRAVO_RETURN_IF_ERROR(setter(true));
  }
  auto made = NewCtxWithVersion(AnyVersion);
  if (!made.ok()) {
    return Wrap(made.status(),
                "failure creating new openssl context with NewCtxWithVersion(AnyVersion)");
  }
  CtxPtr ctx = *made;
  DRAVO_RETURN_IF_ERROR(ssl::SetMinimumTLSProtocolVersion(s.MinimumTLSVersion, *ctx));
  DRAVO_RETURN_IF_ERROR(ctx->SetCipherList(ssl::CipherListFor(s.MinimumTLSVersion)));
  if (std::string warning =
          ssl::LoweredSecurityWarning("the connection to DravoDB", s.MinimumTLSVersion);
      !warning.empty()) {
    log::Warnf(log::kAlways, "{}", warning);
  }
  if (!s.SSLPEMKeyFile.empty()) {
    if (Status st = ctx->UseCertificateChainFile(s.SSLPEMKeyFile); !st.ok()) {
      return Wrap(st, "UseCertificateChainFile");
    }
    Status key =
        s.SSLPEMKeyPassword.empty()
            ? ctx->UsePrivateKeyFile(s.SSLPEMKeyFile, FiletypePEM)
            : ctx->UsePrivateKeyFileWithPassword(s.SSLPEMKeyFile, FiletypePEM, s.SSLPEMKeyPassword);
    if (!key.ok()) return Wrap(key, "UsePrivateKeyFile");
    if (Status st = ctx->CheckPrivateKey(); !st.ok()) return Wrap(st, "CheckPrivateKey");
  }
  ctx->SetMode(AutoRetry);
  ctx->SetSessionCacheMode(SessionCacheOff);
  if (!s.SSLCAFile.empty()) {
    auto names = LoadClientCAFile(s.SSLCAFile);
    if (!names.ok()) return Wrap(names.status(), "LoadClientCAFile");
    ctx->SetClientCAList(**names);
    if (Status st = ctx->LoadVerifyLocations(s.SSLCAFile, ""); !st.ok()) {
      return Wrap(st, "LoadVerifyLocations");
    }
  } else {
    DRAVO_RETURN_IF_ERROR(ctx->SetupSystemCA());
  }
  ctx->SetVerify(s.SSLAllowInvalidCert ? VerifyNone : VerifyPeer, nullptr);
  if (!s.SSLCRLFile.empty()) {
    CertificateStore store = ctx->GetCertificateStore();
    DRAVO_RETURN_IF_ERROR(store.SetFlags(CRLCheck));
    auto lookup = store.AddLookup(X509_LOOKUP_file());
    if (!lookup.ok()) return Wrap(lookup.status(), "AddLookup(X509LookupFile())");
    DRAVO_RETURN_IF_ERROR(lookup->LoadCRLFile(s.SSLCRLFile));
  }
  return ctx;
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
  std::vector<Option> opts;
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
