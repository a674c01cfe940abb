// The option families that configure the driver's three layers: Option for the
// topology, ServerOption for each monitored server and ConnectionOption for each
// database connection, their configuration records with fixed defaults, and the
// translation of a parsed connection string into options of all three.
//
// An option receives the field's current value and returns the new one, so later
// options extend or override earlier ones. Options are plain values; a built
// configuration belongs to the object it configures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/event/monitoring.h"
#include "dravo-driver/x/dravo/driver/connstring/connstring.h"
#include "dravo-driver/x/dravo/driver/dns/dns.h"
#include "dravo-driver/x/dravo/driver/operation.h"
#include "dravo-driver/x/dravo/driver/topology/tls_config.h"
#include "internal/netconn/netconn.h"

namespace dravo::ocsp {
class Cache;
}  // namespace dravo::ocsp

namespace dravo::topology {

using Duration = std::chrono::nanoseconds;

enum class MonitorMode : uint8_t { AutomaticMode = 0, SingleMode = 1 };

// What opens the network connection of a database connection.
class Dialer {
 public:
  virtual ~Dialer() = default;
  virtual Result<netconn::ConnPtr> DialContext(const ContextPtr& ctx, std::string_view network,
                                               std::string_view address) = 0;
};
using DialerPtr = std::shared_ptr<Dialer>;

// A plain function serving as a Dialer.
class DialerFunc : public Dialer {
 public:
  explicit DialerFunc(netconn::DialFunc fn) : fn_(std::move(fn)) {}
  Result<netconn::ConnPtr> DialContext(const ContextPtr& ctx, std::string_view network,
                                       std::string_view address) override {
    return fn_(ctx, network, address);
  }

 private:
  netconn::DialFunc fn_;
};

// The dialer used when no option sets one: TCP, or a UNIX socket for a socket path.
DialerPtr DefaultDialer();

// Wraps network connections in TLS client connections; defined with the connections.
class TLSConnectionSource;

struct connectionConfig;
struct serverConfig;
struct config;
using ConnectionOption = std::function<Status(connectionConfig&)>;
using ServerOption = std::function<Status(serverConfig&)>;
using Option = std::function<Status(config&)>;

using HandshakerPtr = std::shared_ptr<driver::Handshaker>;
using ErrorHandlingCallback = std::function<void(const Status& err, uint64_t generation)>;

struct connectionConfig {
  std::string appName;
  Duration connectTimeout = std::chrono::seconds(30);
  DialerPtr dialer;
  HandshakerPtr handshaker;
  Duration idleTimeout{0};
  std::shared_ptr<const event::CommandMonitor> cmdMonitor;
  std::shared_ptr<const event::PoolMonitor> poolMonitor;
  Duration readTimeout{0};
  Duration writeTimeout{0};
  // None: no TLS.
  std::shared_ptr<const TLSConfig> tlsConfig;
  std::vector<std::string> compressors;
  // None: the connection uses level 6.
  std::optional<int> zlibLevel;
  std::optional<int> zstdLevel;
  std::shared_ptr<ocsp::Cache> ocspCache;
  bool disableOCSPEndpointCheck = false;
  ErrorHandlingCallback errorHandlingCallback;
  // None: the default source.
  std::shared_ptr<TLSConnectionSource> tlsConnectionSource;
};

struct serverConfig {
  std::shared_ptr<session::ClusterClock> clock;
  std::vector<std::string> compressionOpts;
  std::vector<ConnectionOption> connectionOpts;
  std::string appname;
  Duration heartbeatInterval = std::chrono::seconds(10);
  Duration heartbeatTimeout = std::chrono::seconds(10);
  // 0 means no limit.
  uint64_t maxConns = 100;
  uint64_t minConns = 0;
  // Idle connections spared by the idle time-out, the most recently used first; with
  // any, idle connections beyond them are closed by the pool's maintenance once idle
  // past the time-out rather than when next checked out.
  uint64_t idleKept = 0;
  // Connections being opened at once; 0 means no limit.
  uint64_t maxConnecting = 0;
  std::shared_ptr<const event::PoolMonitor> poolMonitor;
  std::shared_ptr<const event::ServerMonitor> serverMonitor;
  // 0 means no limit.
  Duration connectionPoolMaxIdleTime{0};
  const bsoncodec::Registry* registry = nullptr;  // the default registry
  bool monitoringDisabled = false;
};

struct config {
  MonitorMode mode = MonitorMode::AutomaticMode;
  std::string replicaSetName;
  std::vector<std::string> seedList = {"localhost:27017"};
  std::vector<ServerOption> serverOpts;
  connstring::ConnString cs;
  Duration serverSelectionTimeout = std::chrono::seconds(30);
  // The connection-string text; a "dravodb+srv://" one keeps the seed list in
  // step with the host's SRV records while the deployment is unknown or sharded.
  std::string uri;
  // Where the SRV look-ups of that polling go; none means the system's resolver.
  std::optional<dns::Resolver> dnsResolver;
  Duration rescanSRVInterval = std::chrono::seconds(60);
};

// Each builder starts from the defaults, applies the options in order and returns
// the first error.
Result<config> newConfig(const std::vector<Option>& opts);
Result<serverConfig> newServerConfig(const std::vector<ServerOption>& opts);
// The dialer becomes DefaultDialer() when no option set one.
Result<connectionConfig> newConnectionConfig(const std::vector<ConnectionOption>& opts);

template <typename T>
using Transform = std::function<T(T)>;

// Topology options.
Option WithConnString(Transform<connstring::ConnString> fn);
Option WithServerOptions(Transform<std::vector<ServerOption>> fn);
Option WithURI(Transform<std::string> fn);
Option WithDNSResolver(Transform<std::optional<dns::Resolver>> fn);
// How often the SRV records are looked up again (60 seconds unless tests say less).
Option WithRescanSRVInterval(Transform<Duration> fn);

// Server options.
ServerOption WithConnectionOptions(Transform<std::vector<ConnectionOption>> fn);
ServerOption WithCompressionOptions(Transform<std::vector<std::string>> fn);
ServerOption WithServerAppName(Transform<std::string> fn);
ServerOption WithHeartbeatInterval(Transform<Duration> fn);
ServerOption WithHeartbeatTimeout(Transform<Duration> fn);
ServerOption WithMaxConnections(Transform<uint64_t> fn);
ServerOption WithMinConnections(Transform<uint64_t> fn);
ServerOption WithIdleConnectionsKept(Transform<uint64_t> fn);
ServerOption WithMaxConnecting(Transform<uint64_t> fn);

// Connection options.
ConnectionOption WithCompressors(Transform<std::vector<std::string>> fn);
ConnectionOption WithConnectTimeout(Transform<Duration> fn);
ConnectionOption WithDialer(Transform<DialerPtr> fn);
ConnectionOption WithHandshaker(Transform<HandshakerPtr> fn);
ConnectionOption WithIdleTimeout(Transform<Duration> fn);
ConnectionOption WithReadTimeout(Transform<Duration> fn);
ConnectionOption WithWriteTimeout(Transform<Duration> fn);
ConnectionOption WithTLSConfig(Transform<std::shared_ptr<const TLSConfig>> fn);
// The revocation answers TLS connections share; none means the process-wide cache.
ConnectionOption WithOCSPCache(Transform<std::shared_ptr<ocsp::Cache>> fn);
// Forbids asking OCSP responders; stapled and cached answers still count.
ConnectionOption WithDisableOCSPEndpointCheck(Transform<bool> fn);
ConnectionOption WithMonitor(Transform<std::shared_ptr<const event::CommandMonitor>> fn);
ConnectionOption withPoolMonitor(Transform<std::shared_ptr<const event::PoolMonitor>> fn);
ConnectionOption WithZlibLevel(Transform<std::optional<int>> fn);
ConnectionOption WithZstdLevel(Transform<std::optional<int>> fn);
ConnectionOption withErrorHandlingCallback(ErrorHandlingCallback cb);

// The relative distinguished names of a distinguished-name text (RFC 4514), each as
// written: a comma separates them unless a backslash escapes it (as "\," or "\2C")
// or it stands inside double quotes (the older form of RFC 1779). A multi-valued name
// ("CN=a+UID=b") stays one.
std::vector<std::string_view> SplitRDNs(std::string_view dn);

// The X.509 user name of a certificate subject: its relative distinguished names in
// reverse order, joined by commas.
std::string x509Username(std::string_view subject);

}  // namespace dravo::topology
