// Variable containers: reads, listings and SET over the registry.

#include "evaluator/variable/container.h"

#include <fmt/format.h>

#include <mutex>

#include "collation/collation.h"
#include "evaluator/variable/registry.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"

namespace dravo::variable {

using values::SQLValue;

namespace {

SQLValue BaseNull() { return values::NewSQLNull(kBaseKind); }

Status UnknownVariable(std::string_view name) {
  return mysqlerrors::Defaultf(mysqlerrors::ErUnknownSystemVariable, name);
}

// Holds a global container's lock, shared or exclusive, only when the container is
// global; session containers never lock.
template <typename Lock>
class MaybeLock {
 public:
  // A default-constructed Lock owns no mutex, so when take is false the destructor has nothing to
  // release. When take is true, the move assignment hands the held lock to the member for the
  // caller's scope.
  MaybeLock(std::shared_mutex& mu, bool take) {
    if (take) lock_ = Lock(mu);
  }

 private:
  Lock lock_;
};
using MaybeSharedLock = MaybeLock<std::shared_lock<std::shared_mutex>>;
using MaybeUniqueLock = MaybeLock<std::unique_lock<std::shared_mutex>>;

}  // namespace

Container::Container() = default;
Container::~Container() = default;

// Locks if needed, then leaves the lookup to GetLocked. Status reads skip the lock, which guards
// system values; the counters are atomics.
Result<SQLValue> Container::Get(std::string_view name, Scope scope, Kind kind) const {
  MaybeSharedLock lock(lock_, scope_ == GlobalScope && kind == SystemKind);
  return GetLocked(name, scope, kind);
}

// Expects the caller to hold whatever lock this container needs. Code already running under the
// global container's lock must come here and not to Get, because std::shared_mutex is not
// recursive.
Result<SQLValue> Container::GetLocked(std::string_view name, Scope scope, Kind kind) const {
  if (kind == UserKind) {
    if (scope != SessionScope) {
      throw InternalFault(
          fmt::format("cannot get user variable: {} from a global scope: {}", name, String(scope)));
    }
    // A container without a user map, such as a new global one, reads every user variable as NULL.
    if (!user_values_) return BaseNull();
    // Set stores under the same lowered name, so a value stored as "Foo" is found as "FOO". A
    // missing name gives NULL, not an error.
    auto it = user_values_->find(LowerName(name));
    return it == user_values_->end() ? BaseNull() : it->second;
  }
  if (scope == scope_) {
    const Definition* d = FindDefinition(name);
    // The kind must match too: a status variable's name asked for as a system variable ends in
    // error 1193, as does a definition without a getter.
    if (d != nullptr && d->kind == kind && d->GetValue != nullptr) return d->GetValue(*this, *d);
    return UnknownVariable(name);
  }
  // A GLOBAL read on a session container climbs to the parent through Get, so that the parent
  // takes its own lock. A SESSION read on a global container finds no parent and gives 1193.
  if (parent_) return parent_->Get(name, scope, kind);
  return UnknownVariable(name);
}

std::vector<values::NamedSQLValue> Container::List(Scope scope, Kind kind) const {
  MaybeSharedLock lock(lock_, scope_ == GlobalScope && kind == SystemKind);
  std::vector<values::NamedSQLValue> out;
  if (kind == UserKind) {
    if (scope != SessionScope) throw InternalFault("cannot get user variables from a global scope");
    if (user_values_) {
      for (const auto& [n, v] : *user_values_) out.push_back({n, v});
    }
    return out;
  }
  if (scope == scope_) {
    for (const Definition& d : AllDefinitions()) {
      if (d.GetValue != nullptr && d.kind == kind) out.push_back({d.Name, d.GetValue(*this, d)});
    }
    return out;
  }
  // Differs from Get when no container has the scope: there is no name to report as unknown, so an
  // unanswerable scope is a fault.
  if (parent_) return parent_->List(scope, kind);
  throw InternalFault(fmt::format("illegal scope {}", String(scope)));
}

Status Container::Set(std::string_view name, Scope scope, Kind kind, const SQLValue& value) {
  switch (kind) {
    case SystemKind: {
      const Definition* d = FindDefinition(name);
      // The name is tested before the scope, so an unknown name with a wrong scope reports 1193
      // and not a scope error.
      if (d == nullptr || d->kind != SystemKind) return UnknownVariable(name);
      DRAVO_RETURN_IF_ERROR(ValidateSetScope(scope, name));
      return SetSystemVariableAt(scope, name, value);
    }
    case StatusKind:
      return UnknownVariable(name);
    case UserKind:
      if (scope != SessionScope) {
        throw InternalFault(
            fmt::format("cannot set user variable: {} on a global scope: {}", name, String(scope)));
      }
      // The map is made on the first store if the container began without one.
      if (!user_values_) user_values_.emplace();
      (*user_values_)[LowerName(name)] = value;
      return Status::OK();
  }
  // Reached only when kind holds a value outside the three enumerators handled above.
  throw InternalFault(fmt::format("unknown variable kind {}", static_cast<int64_t>(kind)));
}

// Walks up to the container that owns the scope. For SET GLOBAL on a session, the session takes no
// lock and stores nothing; its parent takes the exclusive lock and runs the setter. The session's
// own copy keeps its old value.
Status Container::SetSystemVariableAt(Scope scope, std::string_view name, SQLValue value) {
  DRAVO_ASSIGN_OR_RETURN(const Definition* d, GetDefinition(name));
  // Held while the setter runs, so a setter on the global container must not call that container's
  // Get for a system variable: it would wait on its own thread's lock.
  MaybeUniqueLock lock(lock_, scope_ == GlobalScope);
  if (value.String() == "default") {
    // The compiled default, never the configured value; a stub's is its fixed value.
    DRAVO_ASSIGN_OR_RETURN(value, DefaultsContainer().Get(name, GlobalScope, SystemKind));
  }
  if (scope == scope_) {
    if (d->SetValue == nullptr) return UnknownVariable(name);
    return d->SetValue(*this, *d, value);
  }
  if (parent_) return parent_->SetSystemVariableAt(scope, name, std::move(value));
  throw InternalFault(fmt::format("illegal scope {}", String(scope)));
}

void Container::SetSystemVariable(std::string_view name, const SQLValue& value) {
  Status s = SetSystemVariableAt(scope_, name, value);
  if (!s.ok()) {
    throw InternalFault(
        fmt::format("unexpected error initializing system variable '{}': {}", name, s.ToString()));
  }
}

namespace {

// Being noreturn, it lets the typed reads below dereference their result straight after the check.
[[noreturn]] void FailedRead(std::string_view what, std::string_view name, const Status& s) {
  throw InternalFault(
      fmt::format("cannot get {} system variable {}: {}", what, name, s.ToString()));
}

}  // namespace

// Like the other typed reads, this asks at scope_, so a session answers from its own values and
// does not see a later SET GLOBAL.
bool Container::GetBool(std::string_view name) const {
  Result<SQLValue> v = Get(name, scope_, SystemKind);
  if (!v.ok()) FailedRead("boolean", name, v.status());
  return values::Bool(*v);
}

int64_t Container::GetInt64(std::string_view name) const {
  Result<SQLValue> v = Get(name, scope_, SystemKind);
  if (!v.ok()) FailedRead("int64", name, v.status());
  return values::Int64(*v);
}

uint64_t Container::GetUint64(std::string_view name) const {
  Result<SQLValue> v = Get(name, scope_, SystemKind);
  if (!v.ok()) FailedRead("uint64", name, v.status());
  return values::Uint64(*v);
}

std::string Container::GetString(std::string_view name) const {
  Result<SQLValue> v = Get(name, scope_, SystemKind);
  if (!v.ok()) FailedRead("string", name, v.status());
  return v->String();
}

const collation::Charset& Container::GetCharset(std::string_view name) const {
  Result<SQLValue> v = Get(name, scope_, SystemKind);
  if (!v.ok()) FailedRead("string", name, v.status());
  // NULL is a legal setting here, so it is handled before the value is turned into a name to look
  // up.
  if (v->IsNull()) return collation::NullCharset();
  Result<const collation::Charset*> cs = collation::GetCharset(values::String(*v));
  if (!cs.ok()) throw InternalFault(cs.status().ToString());
  // The first dereference opens the Result, the second follows its pointer, so the reference
  // returned is not to the local cs.
  return **cs;
}

const collation::Collation& Container::GetCollation(std::string_view name) const {
  // Two faults are possible: GetString throws when the variable cannot be read, and the next line
  // when its text names no known collation.
  Result<const collation::Collation*> c = collation::Get(GetString(name));
  if (!c.ok()) throw InternalFault(c.status().ToString());
  return **c;
}

void Container::AttachCounters(std::shared_ptr<Counter64> bytes_received,
                               std::shared_ptr<Counter64> bytes_sent) {
  bytes_received_ = std::move(bytes_received);
  bytes_sent_ = std::move(bytes_sent);
  // Pointers are shared, not figures copied, so later counts in the parent show here. Without a
  // parent these members are left as they were.
  if (parent_) {
    connections_ = parent_->connections_;
    queries_ = parent_->queries_;
    threads_connected_ = parent_->threads_connected_;
    start_time_ = parent_->start_time_;
  }
}

void Container::SetAllocatedMemory(std::function<uint64_t()> allocated) {
  allocated_memory_ = std::move(allocated);
}

std::shared_ptr<Container> NewGlobalContainer(const InitialValues* cfg) {
  auto c = std::make_shared<Container>();
  c->scope_ = GlobalScope;
  // Defaults must come first, since SetFromConfig writes over them. No lock is needed while c is
  // still local.
  c->system_values_ = CompiledDefaults();
  if (cfg != nullptr) SetFromConfig(c->system_values_, *cfg);
  c->bytes_received_ = std::make_shared<Counter64>(0);
  c->bytes_sent_ = std::make_shared<Counter64>(0);
  c->queries_ = std::make_shared<Counter64>(0);
  c->connections_ = std::make_shared<Counter32>(0);
  c->threads_connected_ = std::make_shared<Counter32>(0);
  c->start_time_ = std::chrono::system_clock::now();
  return c;
}

std::shared_ptr<Container> NewSessionContainer(std::shared_ptr<Container> global) {
  if (!global) throw InternalFault("global cannot be nil");
  auto c = std::make_shared<Container>();
  c->scope_ = SessionScope;
  c->user_values_.emplace();
  {
    // Every value passes the session's own setter, so its checks and side effects (the
    // log level) apply again; stubs and status variables are not copied.
    std::shared_lock<std::shared_mutex> lock(global->lock_);
    for (const Definition& d : AllDefinitions()) {
      if (d.Dummy || d.GetValue == nullptr || d.SetValue == nullptr) continue;
      // Calls the getter directly, because global->Get would lock the same mutex again on this
      // thread.
      Status s = d.SetValue(*c, d, d.GetValue(*global, d));
      if (!s.ok()) throw InternalFault(s.ToString());
    }
  }
  // Set after the copy, so the setters above run on a container that has no parent yet, and after
  // the lock's block, which still reads through global.
  c->parent_ = std::move(global);
  return c;
}

// Imitates a new connection: builds a throwaway global container from cfg, then passes each
// configured variable through the setter of a scratch session. Stops at the first refusal.
Status CheckInitialValues(const InitialValues& cfg) {
  RequireInitialized();
  std::shared_ptr<Container> global = NewGlobalContainer(&cfg);
  Container scratch;
  scratch.scope_ = SessionScope;
  scratch.check_only_ = true;
  for (const ConfiguredVariable& v : ConfiguredVariables()) {
    const Definition* d = FindDefinition(v.name);
    const SQLValue value = d->GetValue(*global, *d);
    Status s = d->SetValue(scratch, *d, value);
    if (!s.ok()) {
      // A MySQL error contributes its message text alone; any other error is printed in full. The
      // setting is named by its configuration key, which is what the operator has to edit.
      const auto* mysql = s.As<mysqlerrors::MySQLError>();
      return NewError(fmt::format("invalid configuration: {} cannot be {}: {}", v.config_key,
                                  value.String(), mysql ? mysql->MessageText() : s.ToString()));
    }
  }
  return Status::OK();
}

}  // namespace dravo::variable
