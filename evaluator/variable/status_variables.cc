// The eight real status variables: traffic, connections, statements, memory and
// uptime of the running server, read from the figures a container refers to.

#include <chrono>

#include "evaluator/variable/registry.h"

namespace dravo::variable {

using values::SQLValue;

namespace {

// Reads one counter, giving 0 when the container has no counter to point at. Relaxed order is
// enough because the figure is reported on its own and no other memory is read on the strength of
// it.
template <typename T>
uint64_t Load(const std::shared_ptr<std::atomic<T>>& counter) {
  return counter ? counter->load(std::memory_order_relaxed) : 0;
}

SQLValue Uint(uint64_t u) { return values::NewSQLUint64(kBaseKind, u); }

SQLValue BytesReceived(const Container& c, const Definition&) {
  return Uint(Load(c.BytesReceived()));
}
SQLValue BytesSent(const Container& c, const Definition&) { return Uint(Load(c.BytesSent())); }
SQLValue Connections(const Container& c, const Definition&) { return Uint(Load(c.Connections())); }
// Needs no Load, since AllocatedMemory() gives the figure itself rather than a pointer to a
// counter.
SQLValue MemoryAllocated(const Container& c, const Definition&) {
  return Uint(c.AllocatedMemory());
}
SQLValue Queries(const Container& c, const Definition&) { return Uint(Load(c.Queries())); }
SQLValue ThreadsConnected(const Container& c, const Definition&) {
  return Uint(Load(c.ThreadsConnected()));
}
SQLValue ThreadsCreated(const Container& c, const Definition&) {
  return values::NewSQLInt64(kBaseKind, static_cast<int64_t>(Load(c.ThreadsConnected())));
}
SQLValue Uptime(const Container& c, const Definition&) {
  const auto start = c.StartTime();
  // With no start time recorded the answer is 0 rather than the time since the clock's epoch.
  if (!start) return Uint(0);
  const auto elapsed = std::chrono::system_clock::now() - *start;
  // Integer division cuts toward zero: 1.9 s gives 1 and -0.5 s gives 0, so the test below only
  // has to catch clocks set back by a full second or more.
  const int64_t secs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000000;
  // A clock set back before the start shows no uptime rather than a huge one.
  return Uint(secs < 0 ? 0 : static_cast<uint64_t>(secs));
}

struct StatusVariable {
  std::string_view name;
  GetValueFn get;
};

constexpr StatusVariable kStatusVariables[] = {
    {"Bytes_received", BytesReceived},
    {"Bytes_sent", BytesSent},
    {"Connections", Connections},
    {"Memory_allocated", MemoryAllocated},
    {"Queries", Queries},
    {"Threads_connected", ThreadsConnected},
    {"Threads_created", ThreadsCreated},
    {"Uptime", Uptime},
};
static_assert(std::size(kStatusVariables) == 8);

}  // namespace

// Appends to out without clearing it. SetValue is left as Definition starts it, and kReadOnly goes
// with that: these figures are computed on each read and there is no stored field a SET could
// change.
void RegisterStatusVariables(std::vector<Definition>& out) {
  for (const StatusVariable& s : kStatusVariables) {
    Definition d;
    d.Name = std::string(s.name);
    d.kind = StatusKind;
    d.AllowedSetScopes = kReadOnly;
    d.EvalType = types::EvalUint64;
    d.GetValue = s.get;
    out.push_back(std::move(d));
  }
}

}  // namespace dravo::variable
