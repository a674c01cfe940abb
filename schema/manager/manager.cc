/*
 * Obtains the relational schema according to the configured mode and publishes it as an immutable
 * snapshot. Start launches two tasks: the refresh loop, which gets the first schema and then
 * renews it after each interval, and a watcher that wakes the loop when the interval setting
 * changes. Results from the loop, from Resample, from custom-mode reads and from data definition
 * all pass through install, which orders them by generation number. Separate mutexes guard the
 * snapshot, storing, data definition, the last error and the wake-up state, so slow database work
 * does not block readers of the snapshot.
 */
#include "schema/manager/manager.h"

#include <fmt/format.h>

#include <utility>

#include "dravodb/provider/commands.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/procutil/panic_safe_go.h"
#include "internal/procutil/retry.h"
#include "internal/status/fault.h"
#include "internal/textfmt/quote.h"
#include "schema/persist/persist.h"
#include "schema/sample/sampler.h"

namespace dravo::manager {

namespace me = mysqlerrors;

namespace {

// Dividing as a double keeps fractions: 1500000000 ns is logged as 1.5.
double Seconds(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e9; }

// Answers the manager's questions from a private copy of the schema configuration and, where a
// variable container was given, from the live refresh variable.
class dravosqldConfig final : public Config {
 public:
  dravosqldConfig(const config::Schema& cfg, std::shared_ptr<const variable::Container> vars,
                  SchemaPtr file_based_schema)
      : cfg_(cfg), vars_(std::move(vars)), fileBasedSchema_(std::move(file_based_schema)) {
    // Gets the address of the member copy, not of the constructor's argument, which may not
    // outlive the call. cfg_ is declared before sample_ and so is destroyed after it.
    sample_ = sample::NewDravosqldConfig(&cfg_, vars_);
  }

  SchemaPtr FileBasedSchema() const override { return fileBasedSchema_; }

  // The order of the tests is the precedence: write mode beats a stored mode, and a stored mode
  // beats a file path. With stored mode "auto" and a path both set, the answer is "auto"; with
  // neither of them nor write mode, it is "standalone".
  std::string Mode() const override {
    if (cfg_.write_mode) return std::string(kWriteMode);
    if (!cfg_.stored.mode.empty()) {
      if (cfg_.stored.mode == kAutoMode) return std::string(kAutoMode);
      if (cfg_.stored.mode == kCustomMode) return std::string(kCustomMode);
      throw InternalFault("cannot determine schema mode");
    }
    if (!cfg_.path.empty()) return std::string(kFileMode);
    return std::string(kStandaloneMode);
  }

  std::chrono::nanoseconds RefreshInterval() const override {
    int64_t secs =
        vars_ ? vars_->GetInt64("sample_refresh_interval_secs") : cfg_.refresh_interval_secs;
    // A negative setting counts as 0, which turns refreshing off: -5 gives 0 seconds.
    return std::chrono::seconds(std::max<int64_t>(secs, 0));
  }

  std::shared_ptr<sample::Config> SampleConfig() const override { return sample_; }
  std::string SchemaName() const override { return cfg_.stored.name; }

 private:
  const config::Schema cfg_;  // the sampler's adapter points here: never moved
  std::shared_ptr<const variable::Container> vars_;
  SchemaPtr fileBasedSchema_;
  std::shared_ptr<sample::Config> sample_;
};

// Adapts the concrete sampler to the Sampler interface, so that the manager can be given another
// implementation.
class sessionSampler final : public Sampler {
 public:
  explicit sessionSampler(sample::Sampler s) : s_(std::move(s)) {}
  Result<std::shared_ptr<schema::Schema>> Sample(const ContextPtr& ctx) override {
    return s_.Sample(ctx);
  }

 private:
  sample::Sampler s_;
};

// Adapts the concrete persistor to the Persistor interface; inserting and naming are passed
// straight through, while the lookup by name is put together here.
class storedSchemas final : public Persistor {
 public:
  explicit storedSchemas(persist::Persistor p) : p_(std::move(p)) {}

  // Two direct reads, the name and then its schema, instead of a join over every
  // stored schema: custom mode reads the schema at every client's handshake.
  Result<sorbel::Schema> FindSchemaByName(const ContextPtr& ctx, const std::string& name) override {
    DRAVO_ASSIGN_OR_RETURN(persist::Name n, p_.FindName(ctx, name));
    Result<sorbel::Schema> s = p_.FindSchemaByID(ctx, n.SchemaID);
    // The name exists but its schema does not. The case is recognised by the start of the error
    // text, so a change of that wording in the persistor would let the ObjectId message through
    // instead of the one with the name. Other errors are returned unchanged.
    if (!s.ok() && s.status().ToString().starts_with("no schema found with ObjectId")) {
      return NewError(fmt::format("no schema found for name {}", textfmt::Quote(name)));
    }
    return s;
  }
  Result<primitive::ObjectID> InsertSchema(const ContextPtr& ctx,
                                           const sorbel::Schema& s) override {
    return p_.InsertSchema(ctx, s);
  }
  Status UpsertName(const ContextPtr& ctx, const std::string& name,
                    const primitive::ObjectID& id) override {
    return p_.UpsertName(ctx, name, id);
  }

 private:
  persist::Persistor p_;
};

// Sends each operation through the session it refers to, which it does not own.
class commandsUserSession final : public UserSession {
 public:
  explicit commandsUserSession(dravodb::Session& s) : s_(s) {}
  Status DropCollection(const ContextPtr& ctx, const std::string& db,
                        const std::string& collection) override {
    return provider::DropCollection(ctx, s_, db, collection);
  }
  Status DropDatabase(const ContextPtr& ctx, const std::string& db) override {
    return provider::DropDatabase(ctx, s_, db);
  }
  Result<primitive::D> Run(const ContextPtr& ctx, const std::string& db,
                           const primitive::D& command) override {
    return s_.Run(ctx, db, command);
  }

 private:
  dravodb::Session& s_;
};

}  // namespace

std::shared_ptr<Config> NewDravosqldConfig(const config::Schema& cfg,
                                           std::shared_ptr<const variable::Container> vars,
                                           SchemaPtr file_based_schema) {
  return std::make_shared<dravosqldConfig>(cfg, std::move(vars), std::move(file_based_schema));
}

std::unique_ptr<UserSession> NewUserSession(dravodb::Session& s) {
  return std::make_unique<commandsUserSession>(s);
}

std::unique_ptr<Manager> NewManager(std::shared_ptr<Config> cfg, const log::Logger& lg,
                                    std::shared_ptr<dravodb::AdminSessionSource> sp,
                                    const std::string& schema_source, ManagerOptions options) {
  auto persistor = std::make_shared<storedSchemas>(persist::NewPersistor(schema_source, sp));
  // The sampler's settings are taken from `cfg` before it is moved into the manager below. Sampler
  // and persistor share the one session source.
  auto sampler = std::make_shared<sessionSampler>(sample::NewSampler(cfg->SampleConfig(), lg, sp));
  return std::make_unique<Manager>(std::move(cfg), lg, std::move(sampler), std::move(persistor),
                                   options);
}

// The mode is read once, here, and stays fixed for the manager's life; later configuration answers
// can change only the interval and the schema name. mode_ is read through cfg_, so cfg_ must stay
// declared before it. An invalid stored mode throws from this constructor.
Manager::Manager(std::shared_ptr<Config> cfg, const log::Logger& lg,
                 std::shared_ptr<Sampler> sampler, std::shared_ptr<Persistor> persistor,
                 ManagerOptions options)
    : cfg_(std::move(cfg)),
      lg_(log::NewComponentLogger(fmt::format("{:<10} [manager]", "SCHEMA"), lg)),
      persistor_(std::move(persistor)),
      sampler_(std::move(sampler)),
      options_(options),
      mode_(cfg_->Mode()) {}

Manager::~Manager() {
  // Cancelling must come before the joins, or they would wait for loops that have no reason to
  // end. If Start never ran, neither thread is joinable.
  Close();
  // The tasks use the members below them; they end before anything is destroyed.
  if (refresh_.joinable()) refresh_.join();
  if (watcher_.joinable()) watcher_.join();
}

void Manager::Start() {
  std::lock_guard l(cancelMx_);
  // Close does not clear the function, so a manager that was started and then closed cannot be
  // started again.
  if (rootCancelFunc_) return;
  // Not the server's context: stopping the server does not end these tasks.
  auto [ctx, cancel] = WithCancel(Context::Background());
  rootCancelFunc_ = cancel;
  // The file's schema is there from the start: no client is refused for want of it.
  if (mode_ == kFileMode) install(cfg_->FileBasedSchema(), next_generation_.fetch_add(1) + 1);
  refresh_ = procutil::PanicSafeGo([this, ctx] { runSchemaRefreshLoop(ctx); },
                                   [lg = lg_](std::exception_ptr p) {
                                     lg->Fatalf(log::kAlways, "panic in schema refresh loop: {}",
                                                procutil::PanicMessage(p));
                                   });
  watcher_ =
      procutil::PanicSafeGo([this, ctx] { watchRefreshIntervalChanges(ctx); },
                            [lg = lg_](std::exception_ptr p) {
                              lg->Fatalf(log::kAlways, "panic in refresh interval watch loop: {}",
                                         procutil::PanicMessage(p));
                            });
}

// Only signals the tasks and does not wait for them; the destructor does the waiting. Before Start
// there is nothing to cancel and the call has no effect.
void Manager::Close() {
  std::lock_guard l(cancelMx_);
  if (rootCancelFunc_) (*rootCancelFunc_)();
}

std::optional<std::chrono::nanoseconds> Manager::LoopInterval() const {
  std::lock_guard l(wakeMx_);
  return loop_interval_;
}

bool Manager::AwaitLoopInterval(std::chrono::nanoseconds interval) const {
  std::unique_lock l(wakeMx_);
  // An interval that is not set equals no value, so this waits through the times when the loop is
  // busy. The end of the loop also wakes it; otherwise a caller could block forever in file or
  // write mode, where the loop never waits.
  loopCv_.wait(l, [&] { return loop_interval_ == interval || loop_ended_; });
  return loop_interval_ == interval;
}

void Manager::runSchemaRefreshLoop(const ContextPtr& ctx) {
  // Whoever awaits a wait of the loop learns that none will come.
  struct Ended {
    Manager& m;
    // Runs on each way out of the function, the early return and an exception included.
    ~Ended() {
      {
        std::lock_guard l(m.wakeMx_);
        m.loop_ended_ = true;
      }
      m.loopCv_.notify_all();
    }
  } ended{*this};
  initializeSchema(ctx);
  // A file schema does not change, and in write mode the data-definition methods keep the schema
  // current after the first sampling, so neither needs a timed refresh.
  if (mode_ == kFileMode || mode_ == kWriteMode) return;
  while (ctx->Err().ok()) {
    const std::chrono::nanoseconds interval = cfg_->RefreshInterval();
    // Stays empty for an interval of 0; the wait below then ends only on a change of the interval
    // or on cancellation.
    std::optional<SteadyTime> deadline;
    if (interval.count() > 0) {
      lg_->Debugf(log::kDev, "next schema refresh in {} seconds", Seconds(interval));
      deadline = DeadlineAfter(interval);
    } else {
      lg_->Debugf(log::kDev, "refresh interval set to zero; schema will not be refreshed");
    }
    bool changed = false;
    {
      std::unique_lock l(wakeMx_);
      // Published under the mutex that the wait releases, so the watcher sees a value only once
      // the loop can be woken. It is reset before the mutex is given up again, so a set value
      // means the loop is in its wait.
      loop_interval_ = interval;
      loopCv_.notify_all();
      auto pred = [this] { return refreshIntervalChanged_; };
      // The result is the predicate's value: false after a plain timeout, which means a refresh is
      // due, and true when the watcher has set the flag.
      changed = deadline ? wakeCv_.wait_until(l, ctx->StopToken(), *deadline, pred)
                         : wakeCv_.wait(l, ctx->StopToken(), pred);
      loop_interval_.reset();
      // Consumed under the same lock, so that one signal ends one wait.
      if (changed) refreshIntervalChanged_ = false;
    }
    // Cancellation ends the wait too, with `changed` usually false; without this test, closing the
    // manager would begin one more refresh.
    if (!ctx->Err().ok()) break;
    if (changed) {
      lg_->Debugf(log::kDev, "schema refresh interval changed; updating refresh loop timeout");
      // Starts a full wait with the new interval, without counting the time already waited. If 60
      // seconds becomes 10 while the loop waits, the refresh comes 10 seconds after the loop reads
      // the new value.
      continue;
    }
    if (auto r = obtainSchema(ctx); !r.ok()) {
      // A failed refresh is recorded and the installed schema stays in use; the next attempt comes
      // after the next interval.
      setLastErr(r.status(), "error refreshing schema");
    } else {
      lg_->Infof(log::kAdmin, "refreshed schema");
    }
  }
  lg_->Warnf(log::kAdmin, "schema.Manager main loop terminating: {}", ctx->Err().ToString());
}

// Polls because the configuration offers no notification. In file and write mode the loop never
// publishes an interval, so each poll returns early there.
void Manager::watchRefreshIntervalChanges(const ContextPtr& ctx) {
  procutil::RepeatWithDelay(*ctx, options_.intervalPoll, false, [&] {
    const std::chrono::nanoseconds now = cfg_->RefreshInterval();
    std::chrono::nanoseconds waiting_with{};
    {
      // Compared with what the loop waits with, never with an earlier reading of the
      // watcher's own: the loop may have read a change before the watcher saw it, and a
      // change back would then look like none. A loop that is not waiting reads the
      // interval afresh before its next wait; one pending signal is enough.
      std::lock_guard l(wakeMx_);
      if (!loop_interval_ || *loop_interval_ == now || refreshIntervalChanged_) return;
      waiting_with = *loop_interval_;
      refreshIntervalChanged_ = true;
    }
    lg_->Debugf(log::kDev, "schema refresh interval changed from {} seconds to {} seconds",
                Seconds(waiting_with), Seconds(now));
    // The flag was set under wakeMx_, so the loop either sees it when it tests the predicate or is
    // already waiting and gets this notification.
    wakeCv_.notify_all();
  });
}

void Manager::initializeSchema(const ContextPtr& ctx) {
  if (mode_ == kFileMode) return;  // installed by Start
  // Returning false asks for another attempt after the delay. Errors returned as a status are
  // retried; an InternalFault is not caught here and ends up in the panic handler given in Start.
  procutil::RetryWithDelay(*ctx, options_.initRetry, true, [&] {
    lg_->Infof(log::kAdmin, "attempting to initialize schema");
    if (auto r = obtainSchema(ctx); !r.ok()) {
      setLastErr(r.status(), "error initializing schema");
      return false;
    }
    lg_->Infof(log::kAdmin, "obtained initial schema");
    return true;
  });
}

Result<SchemaPtr> Manager::obtainSchema(const ContextPtr& ctx) {
  // The generation is taken before the work begins: a result is installed only when
  // no result of work begun later is installed already.
  const uint64_t generation = next_generation_.fetch_add(1) + 1;
  std::shared_ptr<schema::Schema> s;
  if (mode_ == kAutoMode) {
    DRAVO_ASSIGN_OR_RETURN(s, sampleSchema(ctx));
    // Storing comes before installing: when it fails, the function returns here and the freshly
    // sampled schema is not shown to clients.
    DRAVO_RETURN_IF_ERROR(persistSchema(ctx, *s));
  } else if (mode_ == kStandaloneMode || mode_ == kWriteMode) {
    DRAVO_ASSIGN_OR_RETURN(s, sampleSchema(ctx));
  } else if (mode_ == kCustomMode) {
    DRAVO_ASSIGN_OR_RETURN(s, fetchStoredSchema(ctx));
  } else if (mode_ == kFileMode) {
    throw InternalFault("obtainSchema should never be called in file-based schema mode");
  } else {
    throw InternalFault(fmt::format("unknown schema mode {}", textfmt::Quote(mode_)));
  }
  // What comes back is the current schema, which may be a newer one than the schema obtained here.
  return install(std::move(s), generation);
}

SchemaPtr Manager::install(SchemaPtr s, uint64_t generation) {
  std::unique_lock l(schemaMx_);
  // If work 3 finishes after work 4 has been installed, 3 is not greater than 4, so its schema is
  // dropped and the caller gets that of 4. Numbers start at 1, so the first result always beats
  // the initial 0.
  if (generation > installed_generation_) {
    schema_ = std::move(s);
    installed_generation_ = generation;
  }
  return schema_;
}

Result<std::shared_ptr<schema::Schema>> Manager::sampleSchema(const ContextPtr& ctx) {
  lg_->Infof(log::kAdmin, "sampling schema");
  return sampler_->Sample(ctx);
}

Status Manager::persistSchema(const ContextPtr& ctx, const schema::Schema& s) {
  // Storing is serialised so that the comparison with the schema stored last holds;
  // an unchanged schema is not stored again.
  std::lock_guard l(persistMx_);
  // last_persisted_ lives in memory only, so the first schema a manager obtains in auto mode is
  // always stored, even if the database holds an equal one.
  if (last_persisted_ && schema::Equals(last_persisted_.get(), &s).ok()) return Status::OK();
  lg_->Infof(log::kAdmin, "persisting schema");
  const std::string name = cfg_->SchemaName();
  DRAVO_ASSIGN_OR_RETURN(primitive::ObjectID id, persistor_->InsertSchema(ctx, s.ToSORBEL()));
  // The name is pointed at the new id only after the insert has succeeded, so a reader looking it
  // up is not sent to a schema that was never written.
  DRAVO_RETURN_IF_ERROR(persistor_->UpsertName(ctx, name, id));
  lg_->Infof(log::kAdmin, "successfully persisted schema as {}", textfmt::Quote(name));
  // Remembered only after both writes, so a failure of either makes the next attempt store the
  // schema again.
  last_persisted_ = s.DeepCopy();
  return Status::OK();
}

Result<std::shared_ptr<schema::Schema>> Manager::fetchStoredSchema(const ContextPtr& ctx) {
  const std::string name = cfg_->SchemaName();
  lg_->Infof(log::kAdmin, "fetching stored schema with name {}", textfmt::Quote(name));
  DRAVO_ASSIGN_OR_RETURN(sorbel::Schema stored, persistor_->FindSchemaByName(ctx, name));
  return schema::NewFromSORBEL(*lg_, stored, false);
}

SchemaPtr Manager::getSchema() const {
  std::shared_lock l(schemaMx_);
  return schema_;
}

SchemaPtr Manager::Schema(const ContextPtr& ctx) {
  // Each call in this mode does its own read on the caller's thread. Calls may overlap; the
  // generation check keeps a slow, older read from replacing a newer one.
  if (mode_ == kCustomMode) {
    if (auto r = obtainSchema(ctx); !r.ok()) {
      setLastErr(r.status(), "failed to refresh custom schema");
    }
  }
  // Reads the snapshot instead of using the result above, so after a failure the caller still gets
  // the previous schema, or nullptr if there has been none.
  return getSchema();
}

bool Manager::HasSchema() const { return getSchema() != nullptr; }

Result<SchemaPtr> Manager::Resample(const ContextPtr& ctx) {
  // Tested before the mode, so each mode gives this error while no schema is installed. Otherwise
  // sampling runs on the caller's thread and may overlap with the background refresh.
  if (!getSchema()) return NewError("cannot resample before schema is initialized");
  if (mode_ == kAutoMode || mode_ == kStandaloneMode) return obtainSchema(ctx);
  if (mode_ == kFileMode) return NewError("cannot resample when using a file-based schema");
  if (mode_ == kWriteMode) return NewError("cannot resample in write mode");
  if (mode_ == kCustomMode) return NewError("cannot resample in custom-schema mode");
  throw InternalFault(fmt::format("unknown schema manager mode '{}'", mode_));
}

// Logs the error and keeps it as the last one. A later success does not clear it, so GetLastErr
// may report a failure that has since been overcome.
void Manager::setLastErr(const Status& err, std::string_view text) {
  Status e = text.empty() ? err : Wrap(err, std::string(text));
  lg_->Warnf(log::kAdmin, "{}", e.ToString());
  std::unique_lock l(lastErrMx_);
  lastErr_ = e;
}

Status Manager::GetLastErr() const {
  std::shared_lock l(lastErrMx_);
  return lastErr_;
}

Status Manager::checkWriteMode(std::string_view what) const {
  if (mode_ != kWriteMode) return NewError(fmt::format("{} only allowed in write mode", what));
  return Status::OK();
}

// Data definition: ddlMx_ keeps statements apart while their database commands run,
// without the schema lock, so that new connections are not held up meanwhile. Each
// change is made on a copy that then replaces the snapshot.

Result<SchemaPtr> Manager::CreateDatabase(const ContextPtr&, const std::string& db) {
  // Sends no command to the database: the new, empty database is added to the schema alone.
  DRAVO_RETURN_IF_ERROR(checkWriteMode("create database"));
  std::lock_guard ddl(ddlMx_);
  SchemaPtr cur = getSchema();
  if (!cur) return NewError("schema not yet available");
  std::shared_ptr<schema::Schema> next = cur->DeepCopy();
  DRAVO_RETURN_IF_ERROR(next->AddDatabase(schema::NewDatabase(*lg_, db, {}, false)));
  // The number may be taken after the work here. A schema is present, so the initial sampling has
  // been installed, and in write mode no other sampling follows it; ddlMx_ keeps the statements
  // themselves in order.
  return install(std::move(next), next_generation_.fetch_add(1) + 1);
}

Result<SchemaPtr> Manager::DropDatabase(const ContextPtr& ctx, const std::string& db,
                                        UserSession& session) {
  DRAVO_RETURN_IF_ERROR(checkWriteMode("drop database"));
  std::lock_guard ddl(ddlMx_);
  SchemaPtr cur = getSchema();
  if (!cur) return NewError("schema not yet available");
  if (!cur->Database(db)) {
    return NewError(fmt::format("database '{}' cannot be dropped as it does not exist", db));
  }
  // The database goes first: if the command fails, the function returns and the schema still lists
  // the database, as it should.
  DRAVO_RETURN_IF_ERROR(session.DropDatabase(ctx, db));
  std::shared_ptr<schema::Schema> next = cur->DeepCopy();
  DRAVO_RETURN_IF_ERROR(next->DropDatabase(db));
  return install(std::move(next), next_generation_.fetch_add(1) + 1);
}

Result<SchemaPtr> Manager::DropTable(const ContextPtr& ctx, const std::string& db,
                                     const std::string& table, UserSession& session) {
  DRAVO_RETURN_IF_ERROR(checkWriteMode("drop table"));
  std::lock_guard ddl(ddlMx_);
  SchemaPtr cur = getSchema();
  if (!cur) return NewError("schema not yet available");
  std::shared_ptr<schema::Database> d = cur->Database(db);
  if (!d) return me::Defaultf(me::ErBadDbError, db);
  std::shared_ptr<schema::Table> t = d->Table(table);
  if (!t) return me::Defaultf(me::ErBadTableError, table);
  // The table's own collection: a table whose SQL name was made unique maps another.
  DRAVO_RETURN_IF_ERROR(session.DropCollection(ctx, db, t->DravoName()));
  std::shared_ptr<schema::Schema> next = cur->DeepCopy();
  // The copy was made from `cur`, in which the database was found above, and ddlMx_ has been held
  // since, so the lookup succeeds.
  DRAVO_RETURN_IF_ERROR(next->Database(db)->DropTable(table));
  return install(std::move(next), next_generation_.fetch_add(1) + 1);
}

DDLResult Manager::CreateTable(const ContextPtr& ctx, const std::string& db,
                               const schema::Table& table, UserSession& session) {
  if (Status st = checkWriteMode("create table"); !st.ok()) return {nullptr, st};
  std::lock_guard ddl(ddlMx_);
  SchemaPtr cur = getSchema();
  if (!cur) return {nullptr, NewError("schema not yet available")};
  std::shared_ptr<schema::Database> d = cur->Database(db);
  if (!d) return {nullptr, me::Defaultf(me::ErBadDbError, db)};
  // Refused before anything is sent: the create would leave a collection behind.
  if (d->Table(table.SQLName()))
    return {nullptr, me::Defaultf(me::ErTableExistsError, table.SQLName())};
  Result<primitive::D> create = table.GenerateCreateCollection();
  if (!create.ok()) return {nullptr, create.status()};
  if (auto r = session.Run(ctx, db, *create); !r.ok()) return {nullptr, r.status()};
  std::shared_ptr<schema::Schema> next = cur->DeepCopy();
  // The argument is const and belongs to the caller; the copy can have its indexes removed if
  // creating them fails.
  std::shared_ptr<schema::Table> added = table.DeepCopy();
  next->Database(db)->AddTable(*lg_, added);
  Status st;
  // A separate command, sent after the one that creates the collection. If it fails, the
  // collection already exists, so the table stays in the schema but loses its indexes, and the
  // caller gets the new schema together with the error.
  if (!added->Indexes().empty()) {
    if (auto r = session.Run(ctx, db, added->GenerateCreateIndexes()); !r.ok()) {
      added->DropIndexes();
      st =
          NewError(fmt::format("failed to create indexes for table '{}.{}'", db, added->SQLName()));
    }
  }
  return {install(std::move(next), next_generation_.fetch_add(1) + 1), st};
}

}  // namespace dravo::manager
