// Topology: a value snapshot of a whole deployment, and the selectors that choose
// from its servers the ones that may serve an operation. Selectors are pure
// functions of the description, the candidates and the read preference: they never
// block and keep no state, so any task may run them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/dravo/description/server.h"
#include "dravo-driver/dravo/readpref/readpref.h"
#include "internal/status/status.h"

namespace dravo::description {

enum class TopologyKind : uint32_t {
  Single = 1,
  ReplicaSet = 2,
  ReplicaSetNoPrimary = 6,
  ReplicaSetWithPrimary = 10,
  Sharded = 256,
};
// "Unknown" for values outside the table, 0 included.
std::string_view String(TopologyKind k);

struct Topology {
  std::vector<Server> Servers;
  std::string SetName;
  TopologyKind Kind{};
  uint32_t SessionTimeoutMinutes = 0;
  // While set, the topology fails every selection with it before any selector runs.
  Status CompatibilityErr;

  // "Type: <kind>, Servers: [{ <server> }, ...]".
  std::string String() const;
  // Same kind and the same servers by canonical address; order, SetName, the
  // session time-out and CompatibilityErr take no part.
  bool Equal(const Topology& other) const;
  bool HasReadableServer(readpref::Mode mode) const;
  bool HasWritableServer() const { return HasReadableServer(readpref::Mode::PrimaryMode); }
};

// A server chosen for an operation, with the kind of the topology it came from.
struct SelectedServer {
  description::Server Server;
  TopologyKind Kind{};
};

// Chooses from the candidates. An empty result means no server is suitable yet;
// an error ends the selection.
class ServerSelector {
 public:
  virtual ~ServerSelector() = default;
  virtual Result<std::vector<Server>> SelectServer(const Topology& t,
                                                   const std::vector<Server>& candidates) const = 0;
};
using SelectorPtr = std::shared_ptr<const ServerSelector>;

using SelectorFn =
    std::function<Result<std::vector<Server>>(const Topology&, const std::vector<Server>&)>;
class ServerSelectorFunc : public ServerSelector {
 public:
  explicit ServerSelectorFunc(SelectorFn fn) : fn_(std::move(fn)) {}
  Result<std::vector<Server>> SelectServer(const Topology& t,
                                           const std::vector<Server>& candidates) const override {
    return fn_(t, candidates);
  }

 private:
  SelectorFn fn_;
};

// Each selector filters the previous one's result; the first error ends the chain.
SelectorPtr CompositeSelector(std::vector<SelectorPtr> selectors);
// The measured candidates within `latency` of the fastest one.
SelectorPtr LatencySelector(std::chrono::nanoseconds latency);
// The candidates the read preference allows.
SelectorPtr ReadPrefSelector(readpref::ReadPref rp);

}  // namespace dravo::description
