/*
 * Builds the configurations of the topology, its servers and their connections by running lists of
 * small functions over default records. The layers are nested: the topology's configuration
 * carries server options, and a server option can carry connection options, so newConfig,
 * newServerConfig and newConnectionConfig run in that order, the later two on the list the one
 * before left behind. WithConnString does the main work: it reads the TLS files and creates the
 * authenticator while it runs, so a bad file or mechanism already fails newConfig. The other
 * builders mostly bind one field to a transform.
 */
#include "dravo-driver/x/dravo/driver/topology/topology_options.h"

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/dravo/driver/auth/auth.h"
#include "dravo-driver/x/dravo/driver/operation/ismaster.h"

namespace dravo::topology {
namespace {

// Works on its own copy of the record, so when an option fails the half-changed copy is dropped
// and the caller gets just the error.
template <typename Config, typename Option>
Result<Config> Apply(Config cfg, const std::vector<Option>& opts) {
  for (const Option& opt : opts) DRAVO_RETURN_IF_ERROR(opt(cfg));
  return cfg;
}

// An option that replaces one field with the transform of its current value.
template <typename Config, typename T>
std::function<Status(Config&)> FieldOption(T Config::*field, Transform<T> fn) {
  // The transform is called in place and never moved out of the closure, because one option may be
  // run on several configurations.
  return [field, fn = std::move(fn)](Config& cfg) {
    // The old value is moved into the transform, so a transform that wants to keep or extend it
    // has to return it; whatever comes back replaces the field.
    cfg.*field = fn(std::move(cfg.*field));
    return Status::OK();
  };
}

template <typename T>
Transform<T> Const(T value) {
  // Ignores the current value. The closure is not mutable, so each call returns a fresh copy and
  // the option can be applied again.
  return [value = std::move(value)](T) { return value; };
}

template <typename T>
Transform<std::vector<T>> Appending(std::vector<T> more) {
  // Current entries stay in front: {zstd} with {zlib, snappy} appended gives zstd, zlib, snappy.
  // For lists of options this order also decides which one wins, since they run front to back.
  return [more = std::move(more)](std::vector<T> current) {
    current.insert(current.end(), more.begin(), more.end());
    return current;
  };
}

// The TLS client configuration the connection string asks for, and the X.509 user
// name of its client certificate (empty without one).
Status TLSFromConnString(const connstring::ConnString& cs, TLSConfig& tls,
                         std::string& x509_username) {
  if (cs.SSLCaFileSet) DRAVO_RETURN_IF_ERROR(addCACertFromFile(tls, cs.SSLCaFile));
  if (cs.SSLInsecure) tls.InsecureSkipVerify = true;
  if (cs.SSLClientCertificateKeyFileSet) {
    std::string password;
    // The password is a function, asked for only when a key file is named. Calling an empty
    // std::function would throw, so the function is tested along with the flag; without them an
    // empty password is passed on.
    if (cs.SSLClientCertificateKeyPasswordSet && cs.SSLClientCertificateKeyPassword) {
      password = cs.SSLClientCertificateKeyPassword();
    }
    DRAVO_ASSIGN_OR_RETURN(std::string subject,
                           addClientCertFromFile(tls, cs.SSLClientCertificateKeyFile, password));
    x509_username = x509Username(subject);
  }
  return Status::OK();
}

}  // namespace

DialerPtr DefaultDialer() {
  // One instance for the whole process, initialized once even when threads race for it, so callers
  // can compare pointers to tell whether the default dialer is in use.
  static const DialerPtr kDefault = std::make_shared<DialerFunc>(netconn::Dial);
  return kDefault;
}

// The pieces are views into the given text, which must outlive them. There is always at least one
// piece: an empty text yields a single empty one.
std::vector<std::string_view> SplitRDNs(std::string_view dn) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < dn.size(); ++i) {
    const char c = dn[i];
    if (c == '\\') {
      // The escaped character, or the first of two hex digits, which are no comma.
      ++i;
    } else if (c == '"') {
      // An escaped quote never gets here, because the backslash branch has already stepped over
      // it; only bare quotes open or close a quoted value.
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.push_back(dn.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last name has no comma after it, so it is added once the loop ends.
  out.push_back(dn.substr(start));
  return out;
}

// For CN=Doe\, Jane,O=c the split gives two pieces and the result is O=c,CN=Doe\, Jane: the order
// of the names changes, the text inside each does not.
std::string x509Username(std::string_view subject) {
  std::vector<std::string_view> parts = SplitRDNs(subject);
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out.push_back(',');
    out.append(*it);
  }
  return out;
}

Result<config> newConfig(const std::vector<Option>& opts) { return Apply(config{}, opts); }

Result<serverConfig> newServerConfig(const std::vector<ServerOption>& opts) {
  serverConfig cfg;
  // Set before the options run, so an option sees the default registry as the current value and
  // may still replace it.
  cfg.registry = &bson::DefaultRegistry();
  return Apply(std::move(cfg), opts);
}

Result<connectionConfig> newConnectionConfig(const std::vector<ConnectionOption>& opts) {
  DRAVO_ASSIGN_OR_RETURN(connectionConfig cfg, Apply(connectionConfig{}, opts));
  // Filled in after the options, unlike the registry above: a WithDialer transform sees a null
  // current value unless an earlier option set a dialer.
  if (cfg.dialer == nullptr) cfg.dialer = DefaultDialer();
  return cfg;
}

Option WithConnString(Transform<connstring::ConnString> fn) {
  return [fn = std::move(fn)](config& c) -> Status {
    c.cs = fn(std::move(c.cs));
    // A reference into the configuration being changed. The options built below copy what they
    // need from it, because they run later, when the server and connection configurations are
    // made.
    const connstring::ConnString& cs = c.cs;
    std::vector<ServerOption> server_opts;
    std::vector<ConnectionOption> conn_opts;

    // Most settings are applied only when the string gave them, so a default or an earlier
    // option's value survives a string that is silent about them.
    if (cs.ServerSelectionTimeoutSet) c.serverSelectionTimeout = cs.ServerSelectionTimeout;
    if (!cs.AppName.empty()) server_opts.push_back(WithServerAppName(Const(cs.AppName)));
    // Either spelling selects single mode. directConnection=false does not switch back to
    // automatic; it just leaves the mode as it was.
    if (cs.Connect == connstring::ConnectMode::SingleConnect ||
        (cs.DirectConnectionSet && cs.DirectConnection)) {
      c.mode = MonitorMode::SingleMode;
    }
    c.seedList = cs.Hosts;
    // One time-out serves two layers: connectTimeoutMS=5000 limits both a heartbeat and the
    // opening of a connection to 5 s. Zero counts as not given.
    if (cs.ConnectTimeout > Duration::zero()) {
      server_opts.push_back(WithHeartbeatTimeout(Const(cs.ConnectTimeout)));
      conn_opts.push_back(WithConnectTimeout(Const(cs.ConnectTimeout)));
    }
    if (cs.SocketTimeoutSet) {
      conn_opts.push_back(WithReadTimeout(Const(cs.SocketTimeout)));
      conn_opts.push_back(WithWriteTimeout(Const(cs.SocketTimeout)));
    }
    if (cs.HeartbeatInterval > Duration::zero()) {
      server_opts.push_back(WithHeartbeatInterval(Const(cs.HeartbeatInterval)));
    }
    if (cs.MaxConnIdleTime > Duration::zero()) {
      conn_opts.push_back(WithIdleTimeout(Const(cs.MaxConnIdleTime)));
    }
    // Pool sizes go by their flags rather than by value, because 0 is meaningful: as a maximum it
    // means no limit.
    if (cs.MaxPoolSizeSet) server_opts.push_back(WithMaxConnections(Const(cs.MaxPoolSize)));
    if (cs.MinPoolSizeSet) server_opts.push_back(WithMinConnections(Const(cs.MinPoolSize)));
    if (!cs.ReplicaSet.empty()) c.replicaSetName = cs.ReplicaSet;

    std::string x509_username;
    if (cs.SSL) {
      auto tls = std::make_shared<TLSConfig>();
      DRAVO_RETURN_IF_ERROR(TLSFromConnString(cs, *tls, x509_username));
      // The finished TLS configuration is shared as const, so every connection configuration this
      // option touches points at the same object.
      conn_opts.push_back(WithTLSConfig(Const<std::shared_ptr<const TLSConfig>>(std::move(tls))));
      if (cs.SSLDisableOCSPEndpointCheckSet) {
        conn_opts.push_back(WithDisableOCSPEndpointCheck(Const(cs.SSLDisableOCSPEndpointCheck)));
      }
    }

    // These two mechanisms can log in without a user name in the string, so the name alone cannot
    // decide whether credentials are needed.
    if (!cs.Username.empty() || cs.AuthMechanism == "DRAVODB-X509" ||
        cs.AuthMechanism == "GSSAPI") {
      auth::Cred cred;
      cred.Username = cs.Username;
      cred.Password = cs.Password;
      cred.PasswordSet = cs.PasswordSet;
      if (cs.AuthMechanismProperties) cred.Props = *cs.AuthMechanismProperties;
      // An explicit source wins; the mechanisms whose users live outside the database get
      // $external; otherwise the database named in the string is used.
      if (!cs.AuthSource.empty()) {
        cred.Source = cs.AuthSource;
      } else if (cs.AuthMechanism == "PLAIN" || cs.AuthMechanism == "GSSAPI" ||
                 cs.AuthMechanism == "DRAVODB-X509") {
        cred.Source = "$external";
      } else {
        cred.Source = cs.Database;
      }
      // Depends on the TLS step above having run, since that step fills x509_username. Without a
      // client certificate the name stays empty, and a name given in the string takes precedence.
      if (cs.AuthMechanism == "DRAVODB-X509" && cred.Username.empty()) {
        cred.Username = x509_username;
      }
      DRAVO_ASSIGN_OR_RETURN(auth::AuthenticatorPtr authenticator,
                             auth::CreateAuthenticator(cs.AuthMechanism, cred));
      auto options = std::make_shared<auth::HandshakeOptions>();
      options->AppName = cs.AppName;
      options->Authenticator = std::move(authenticator);
      options->Compressors = cs.Compressors;
      // Set only when the string names no mechanism: source db and user ann give db.ann.
      if (cs.AuthMechanism.empty()) options->DBUser = cred.Source + "." + cred.Username;
      // Wraps whatever handshaker earlier options installed, while the branch without credentials
      // discards it.
      conn_opts.push_back(WithHandshaker(
          [options = std::shared_ptr<const auth::HandshakeOptions>(std::move(options))](
              HandshakerPtr current) { return auth::Handshaker(std::move(current), options); }));
    } else {
      // A new isMaster is made each time the option runs, so connection configurations do not
      // share one handshaker object.
      conn_opts.push_back(WithHandshaker(
          [app = cs.AppName, compressors = cs.Compressors](HandshakerPtr) -> HandshakerPtr {
            auto im = std::make_shared<operation::IsMaster>();
            im->AppName(app).Compressors(compressors);
            return im;
          }));
    }

    if (!cs.Compressors.empty()) {
      conn_opts.push_back(WithCompressors(Appending(cs.Compressors)));
      // A level counts only if its compressor is in the list: with compressors=snappy a zlib level
      // is dropped.
      for (const std::string& name : cs.Compressors) {
        // A level is handed on only when the string gives one: level 0 would make
        // zlib store without compressing.
        if (name == "zlib" && cs.ZlibLevelSet) {
          conn_opts.push_back(
              WithZlibLevel(Const<std::optional<int>>(static_cast<int>(cs.ZlibLevel))));
        } else if (name == "zstd" && cs.ZstdLevelSet) {
          conn_opts.push_back(
              WithZstdLevel(Const<std::optional<int>>(static_cast<int>(cs.ZstdLevel))));
        }
      }
      server_opts.push_back(WithCompressionOptions(Appending(cs.Compressors)));
    }

    // All connection options travel inside one server option, so they take effect in two steps:
    // newServerConfig appends them to connectionOpts, and newConnectionConfig then runs them.
    server_opts.push_back(WithConnectionOptions(Appending(std::move(conn_opts))));
    // Reached only when everything above succeeded. Appending puts the string's settings after
    // server options added earlier, so the string overrides them, and options added later override
    // the string.
    c.serverOpts.insert(c.serverOpts.end(), server_opts.begin(), server_opts.end());
    return Status::OK();
  };
}

Option WithServerOptions(Transform<std::vector<ServerOption>> fn) {
  return FieldOption(&config::serverOpts, std::move(fn));
}

ServerOption WithConnectionOptions(Transform<std::vector<ConnectionOption>> fn) {
  return FieldOption(&serverConfig::connectionOpts, std::move(fn));
}
ServerOption WithCompressionOptions(Transform<std::vector<std::string>> fn) {
  return FieldOption(&serverConfig::compressionOpts, std::move(fn));
}
ServerOption WithServerAppName(Transform<std::string> fn) {
  return FieldOption(&serverConfig::appname, std::move(fn));
}
ServerOption WithHeartbeatInterval(Transform<Duration> fn) {
  return FieldOption(&serverConfig::heartbeatInterval, std::move(fn));
}
ServerOption WithHeartbeatTimeout(Transform<Duration> fn) {
  return FieldOption(&serverConfig::heartbeatTimeout, std::move(fn));
}
ServerOption WithMaxConnections(Transform<uint64_t> fn) {
  return FieldOption(&serverConfig::maxConns, std::move(fn));
}
ServerOption WithMinConnections(Transform<uint64_t> fn) {
  return FieldOption(&serverConfig::minConns, std::move(fn));
}
ServerOption WithIdleConnectionsKept(Transform<uint64_t> fn) {
  return FieldOption(&serverConfig::idleKept, std::move(fn));
}
ServerOption WithMaxConnecting(Transform<uint64_t> fn) {
  return FieldOption(&serverConfig::maxConnecting, std::move(fn));
}

ConnectionOption WithCompressors(Transform<std::vector<std::string>> fn) {
  return FieldOption(&connectionConfig::compressors, std::move(fn));
}
ConnectionOption WithConnectTimeout(Transform<Duration> fn) {
  return FieldOption(&connectionConfig::connectTimeout, std::move(fn));
}
ConnectionOption WithDialer(Transform<DialerPtr> fn) {
  return FieldOption(&connectionConfig::dialer, std::move(fn));
}
ConnectionOption WithHandshaker(Transform<HandshakerPtr> fn) {
  return FieldOption(&connectionConfig::handshaker, std::move(fn));
}
ConnectionOption WithIdleTimeout(Transform<Duration> fn) {
  return FieldOption(&connectionConfig::idleTimeout, std::move(fn));
}
ConnectionOption WithReadTimeout(Transform<Duration> fn) {
  return FieldOption(&connectionConfig::readTimeout, std::move(fn));
}
ConnectionOption WithWriteTimeout(Transform<Duration> fn) {
  return FieldOption(&connectionConfig::writeTimeout, std::move(fn));
}
// Stores the text and nothing more: it is not parsed here, and the seed list and other settings
// still come from WithConnString.
Option WithURI(Transform<std::string> fn) { return FieldOption(&config::uri, std::move(fn)); }

Option WithDNSResolver(Transform<std::optional<dns::Resolver>> fn) {
  return FieldOption(&config::dnsResolver, std::move(fn));
}

Option WithRescanSRVInterval(Transform<Duration> fn) {
  return FieldOption(&config::rescanSRVInterval, std::move(fn));
}

ConnectionOption WithOCSPCache(Transform<std::shared_ptr<ocsp::Cache>> fn) {
  return FieldOption(&connectionConfig::ocspCache, std::move(fn));
}

ConnectionOption WithDisableOCSPEndpointCheck(Transform<bool> fn) {
  return FieldOption(&connectionConfig::disableOCSPEndpointCheck, std::move(fn));
}

ConnectionOption WithTLSConfig(Transform<std::shared_ptr<const TLSConfig>> fn) {
  return FieldOption(&connectionConfig::tlsConfig, std::move(fn));
}
ConnectionOption WithMonitor(Transform<std::shared_ptr<const event::CommandMonitor>> fn) {
  return FieldOption(&connectionConfig::cmdMonitor, std::move(fn));
}
ConnectionOption withPoolMonitor(Transform<std::shared_ptr<const event::PoolMonitor>> fn) {
  return FieldOption(&connectionConfig::poolMonitor, std::move(fn));
}
// The optional keeps "no level given" apart from level 0.
ConnectionOption WithZlibLevel(Transform<std::optional<int>> fn) {
  return FieldOption(&connectionConfig::zlibLevel, std::move(fn));
}
ConnectionOption WithZstdLevel(Transform<std::optional<int>> fn) {
  return FieldOption(&connectionConfig::zstdLevel, std::move(fn));
}
// Takes the callback itself rather than a transform, so it replaces an earlier one without seeing
// it. The closure copies the callback into the record and stays reusable.
ConnectionOption withErrorHandlingCallback(ErrorHandlingCallback cb) {
  return [cb = std::move(cb)](connectionConfig& cfg) {
    cfg.errorHandlingCallback = cb;
    return Status::OK();
  };
}

}  // namespace dravo::topology
