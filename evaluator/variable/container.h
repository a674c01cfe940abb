// Variable containers: one global container per server, made from the configuration,
// and one session container per client connection, whose parent is the global one. A
// container answers reads by name, scope and kind, lists the variables of one kind at
// one scope, and performs SET with MySQL's checks, conversions and errors. The
// descriptions of the system and status variables live in one process-wide registry
// (variable::Initialize); containers hold only values.
//
// Thread-safe: the global container may be used by any number of threads; its
// system-variable reads take its read lock and its stores its write lock. A session
// container belongs to its connection's task and takes no lock. Status counters are
// atomics shared by reference.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "evaluator/values/value.h"
#include "evaluator/variable/initial_values.h"
#include "evaluator/variable/scope.h"
#include "internal/status/status.h"

namespace dravo::collation {
class Charset;
class Collation;
}  // namespace dravo::collation

namespace dravo::variable {

// Fills the registry: the real status variables, then the compatibility stubs, then
// the real system variables, and builds the compiled defaults. Every program calls it
// once at start-up, before the first container is made; later calls do nothing.
void Initialize();

// The number of real system variables, whose values every container holds.
inline constexpr int kSystemVariableCount = 54;

class Container;
struct ContainerAccess;

using Counter64 = std::atomic<uint64_t>;
using Counter32 = std::atomic<uint32_t>;

class Container {
 public:
  // A container made without a constructor (scope 0, no parent, no user variables),
  // as the translate tool gives the algebrizer: every system-variable read fails with
  // 1193 and every user variable reads as NULL.
  Container();
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // Returns the variable's value, or NULL with MySQL error 1193 when no variable of
  // that kind is visible at that scope. Names are found whatever their letter case.
  // Asking for a user variable at GLOBAL scope is a programming fault.
  Result<values::SQLValue> Get(std::string_view name, Scope scope, Kind kind) const;
  // Every variable of `kind` visible at `scope`, with its registered name. Order is
  // that of the registry (user variables: unordered).
  std::vector<values::NamedSQLValue> List(Scope scope, Kind kind) const;
  // One SQL assignment: the name test (1193), the scope test (1228, 1229, 1621), then
  // the variable's setter (1232, 1231, 1115, 1273). A failed SET changes nothing. A
  // value whose text is "default" stores the compiled default.
  Status Set(std::string_view name, Scope scope, Kind kind, const values::SQLValue& value);
  // Stores a system variable at this container's own scope without the SET-scope
  // check, for values the server maintains itself. A refused value is a programming
  // fault.
  void SetSystemVariable(std::string_view name, const values::SQLValue& value);

  // Typed reads at this container's own scope; a failing read is a programming fault.
  bool GetBool(std::string_view name) const;
  int64_t GetInt64(std::string_view name) const;
  uint64_t GetUint64(std::string_view name) const;
  std::string GetString(std::string_view name) const;
  // NULL gives the character set of results sent without conversion.
  const collation::Charset& GetCharset(std::string_view name) const;
  const collation::Collation& GetCollation(std::string_view name) const;

  Scope scope() const { return scope_; }
  const Container* parent() const { return parent_.get(); }

  // Status figures. The global container makes its counters; a session container
  // refers to its connection's byte counters and to the global container's others,
  // once the server attaches them (AttachCounters). A counter not attached reads 0.
  const std::shared_ptr<Counter64>& BytesReceived() const { return bytes_received_; }
  const std::shared_ptr<Counter64>& BytesSent() const { return bytes_sent_; }
  const std::shared_ptr<Counter32>& Connections() const { return connections_; }
  const std::shared_ptr<Counter64>& Queries() const { return queries_; }
  const std::shared_ptr<Counter32>& ThreadsConnected() const { return threads_connected_; }
  std::optional<std::chrono::system_clock::time_point> StartTime() const { return start_time_; }
  uint64_t AllocatedMemory() const { return allocated_memory_ ? allocated_memory_() : 0; }

  // Points a session container at its connection's byte counters and at the global
  // container's connections, queries, threads and start time. REQUIRES: a session
  // container not yet shared with another task.
  void AttachCounters(std::shared_ptr<Counter64> bytes_received,
                      std::shared_ptr<Counter64> bytes_sent);
  // Binds Memory_allocated to a memory monitor's figure. REQUIRES: not yet shared.
  void SetAllocatedMemory(std::function<uint64_t()> allocated);

 private:
  friend struct ContainerAccess;
  friend std::shared_ptr<Container> NewGlobalContainer(const InitialValues* cfg);
  friend std::shared_ptr<Container> NewSessionContainer(std::shared_ptr<Container> global);
  friend Status CheckInitialValues(const InitialValues& cfg);

  // The store step of Set and SetSystemVariable.
  Status SetSystemVariableAt(Scope scope, std::string_view name, values::SQLValue value);
  Result<values::SQLValue> GetLocked(std::string_view name, Scope scope, Kind kind) const;

  mutable std::shared_mutex lock_;  // the system values of a global container
  Scope scope_ = kReadOnly;
  std::shared_ptr<Container> parent_;
  std::optional<std::unordered_map<std::string, values::SQLValue>> user_values_;
  std::array<values::SQLValue, kSystemVariableCount> system_values_;
  // When set, setters check and store but leave the process alone (the log level):
  // the start-up check of configured values runs on such a container.
  bool check_only_ = false;

  std::shared_ptr<Counter64> bytes_received_;
  std::shared_ptr<Counter64> bytes_sent_;
  std::shared_ptr<Counter32> connections_;
  std::shared_ptr<Counter64> queries_;
  std::shared_ptr<Counter32> threads_connected_;
  std::optional<std::chrono::system_clock::time_point> start_time_;
  std::function<uint64_t()> allocated_memory_;
};

// A new global container: the compiled defaults, overwritten by the configured values
// of `cfg` when it is given (these do not pass the setters; see CheckInitialValues),
// fresh zero counters and the current time as its start. Never fails.
std::shared_ptr<Container> NewGlobalContainer(const InitialValues* cfg);
// A new session container holding a snapshot of the global values, each run through
// the session's setter (so the log level is applied again). An absent global
// container is a programming fault ("global cannot be nil").
std::shared_ptr<Container> NewSessionContainer(std::shared_ptr<Container> global);

// The start-up check of configured values: every configured value must pass its
// variable's setter, since every new session copies it through that setter and a
// refusal would fail every connection. Returns an error naming the first setting
// that is refused, with the variable's own error; the server refuses to start on it.
// Changes nothing in the process.
Status CheckInitialValues(const InitialValues& cfg);

}  // namespace dravo::variable
