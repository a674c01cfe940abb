// The schema manager: the owner of the relational schema that every new client
// connection of the server sees. Its mode (from the configuration) says where a schema
// comes from: SORBEL files ("file"), sampling that is then stored ("auto"), a stored
// schema ("custom"), the collections' validators ("write") or sampling alone
// ("standalone"). It obtains the first schema when started, retrying every five
// seconds, keeps it fresh in the background, samples again on request, and in write
// mode carries out the data-definition statements in the database and in the schema.
//
// Thread-safety: every method may be called from any thread. Readers get an immutable
// snapshot (shared_ptr<const Schema>); a new schema replaces the snapshot, it is never
// changed in place. Results are installed in the order their work began, so an older
// result never replaces a newer one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "dravo-driver/bson/primitive/primitive.h"
#include "dravodb/session.h"
#include "internal/concurrency/context.h"
#include "internal/config/config.h"
#include "internal/status/status.h"
#include "log/log.h"
#include "schema/schema.h"
#include "schema/sorbel/sorbel.h"

namespace dravo::variable {
class Container;
}  // namespace dravo::variable
namespace dravo::sample {
class Config;
}  // namespace dravo::sample

namespace dravo::manager {

using SchemaPtr = std::shared_ptr<const schema::Schema>;

inline constexpr std::string_view kFileMode = "file";
inline constexpr std::string_view kAutoMode = "auto";
inline constexpr std::string_view kCustomMode = "custom";
inline constexpr std::string_view kWriteMode = "write";
inline constexpr std::string_view kStandaloneMode = "standalone";

// Where the manager's settings come from.
class Config {
 public:
  virtual ~Config() = default;
  // The schema read from SORBEL files at start, or nullptr when none was configured.
  virtual SchemaPtr FileBasedSchema() const = 0;
  // One of the five modes. A stored mode other than "auto" or "custom" is a
  // programming fault (validation refuses it first).
  virtual std::string Mode() const = 0;
  // 0: the schema is not refreshed. Read anew at every call.
  virtual std::chrono::nanoseconds RefreshInterval() const = 0;
  virtual std::shared_ptr<sample::Config> SampleConfig() const = 0;
  virtual std::string SchemaName() const = 0;
};

// The server's settings: the schema section of the configuration, the global
// variables (sample_refresh_interval_secs, read live) and the schema read from files.
std::shared_ptr<Config> NewDravosqldConfig(const config::Schema& cfg,
                                           std::shared_ptr<const variable::Container> vars,
                                           SchemaPtr file_based_schema);

class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual Result<std::shared_ptr<schema::Schema>> Sample(const ContextPtr& ctx) = 0;
};

class Persistor {
 public:
  virtual ~Persistor() = default;
  virtual Result<sorbel::Schema> FindSchemaByName(const ContextPtr& ctx,
                                                  const std::string& name) = 0;
  virtual Result<primitive::ObjectID> InsertSchema(const ContextPtr& ctx,
                                                   const sorbel::Schema& s) = 0;
  virtual Status UpsertName(const ContextPtr& ctx, const std::string& name,
                            const primitive::ObjectID& id) = 0;
};

// The client connection's own database session: data definition runs with the
// client's credentials.
class UserSession {
 public:
  virtual ~UserSession() = default;
  virtual Status DropCollection(const ContextPtr& ctx, const std::string& db,
                                const std::string& collection) = 0;
  virtual Status DropDatabase(const ContextPtr& ctx, const std::string& db) = 0;
  virtual Result<primitive::D> Run(const ContextPtr& ctx, const std::string& db,
                                   const primitive::D& command) = 0;
};
// A UserSession over a session's commands; `s` must outlive it.
std::unique_ptr<UserSession> NewUserSession(dravodb::Session& s);

// CREATE TABLE can fail after it changed the schema (the indexes could not be made):
// then both are set.
struct DDLResult {
  SchemaPtr schema;
  Status status;
};

struct ManagerOptions {
  // How often the interval watcher reads the refresh interval.
  std::chrono::nanoseconds intervalPoll = std::chrono::seconds(5);
  // The pause between two failed attempts at the first schema.
  std::chrono::nanoseconds initRetry = std::chrono::seconds(5);
};

class Manager {
 public:
  Manager(std::shared_ptr<Config> cfg, const log::Logger& lg, std::shared_ptr<Sampler> sampler,
          std::shared_ptr<Persistor> persistor, ManagerOptions options = {});
  // Ends the background tasks and waits for them.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Starts the refresh loop and the interval watcher; later calls do nothing.
  void Start();
  // The current schema, nullptr while there is none. In custom mode the stored
  // schema is read again first; a failure keeps the previous one.
  SchemaPtr Schema(const ContextPtr& ctx);
  bool HasSchema() const;
  // Samples again ("auto": and stores). Refused before the first schema and in the
  // file, write and custom modes.
  Result<SchemaPtr> Resample(const ContextPtr& ctx);

  // Data definition, write mode only. Each returns the changed schema.
  Result<SchemaPtr> CreateDatabase(const ContextPtr& ctx, const std::string& db);
  Result<SchemaPtr> DropDatabase(const ContextPtr& ctx, const std::string& db,
                                 UserSession& session);
  DDLResult CreateTable(const ContextPtr& ctx, const std::string& db, const schema::Table& table,
                        UserSession& session);
  Result<SchemaPtr> DropTable(const ContextPtr& ctx, const std::string& db,
                              const std::string& table, UserSession& session);

  // The last recorded failure (initialisation, refresh, custom re-reading), or ok.
  Status GetLastErr() const;
  // Ends the background tasks; the schema stays readable.
  void Close();

  std::string Mode() const { return mode_; }
  // For tests: the interval the refresh loop waits with, 0 while it waits without a
  // timer, nullopt when it is not waiting.
  std::optional<std::chrono::nanoseconds> LoopInterval() const;
  // For tests: waits until the refresh loop waits with `interval`; false when the loop
  // ended first.
  bool AwaitLoopInterval(std::chrono::nanoseconds interval) const;

 private:
  void runSchemaRefreshLoop(const ContextPtr& ctx);
  void watchRefreshIntervalChanges(const ContextPtr& ctx);
  void initializeSchema(const ContextPtr& ctx);
  Result<SchemaPtr> obtainSchema(const ContextPtr& ctx);
  Result<std::shared_ptr<schema::Schema>> sampleSchema(const ContextPtr& ctx);
  Status persistSchema(const ContextPtr& ctx, const schema::Schema& s);
  Result<std::shared_ptr<schema::Schema>> fetchStoredSchema(const ContextPtr& ctx);
  // Installs `s` when no result of later-begun work is installed; returns what is
  // current afterwards.
  SchemaPtr install(SchemaPtr s, uint64_t generation);
  SchemaPtr getSchema() const;
  void setLastErr(const Status& err, std::string_view text);
  Status checkWriteMode(std::string_view what) const;

  std::shared_ptr<Config> cfg_;
  std::shared_ptr<log::Logger> lg_;
  std::shared_ptr<Persistor> persistor_;
  std::shared_ptr<Sampler> sampler_;
  ManagerOptions options_;
  const std::string mode_;

  mutable std::shared_mutex schemaMx_;
  SchemaPtr schema_;
  uint64_t installed_generation_ = 0;
  std::atomic<uint64_t> next_generation_{0};

  // Serialises data definition: its database commands run outside schemaMx_.
  std::mutex ddlMx_;
  // Serialises storing in auto mode, with the schema stored last.
  std::mutex persistMx_;
  SchemaPtr last_persisted_;

  mutable std::shared_mutex lastErrMx_;
  Status lastErr_;

  std::mutex cancelMx_;
  std::optional<CancelFunc> rootCancelFunc_;
  std::jthread refresh_;
  std::jthread watcher_;

  // The queue of one between the watcher and the refresh loop.
  mutable std::mutex wakeMx_;
  std::condition_variable_any wakeCv_;
  bool refreshIntervalChanged_ = false;
  std::optional<std::chrono::nanoseconds> loop_interval_;
  // Told each time the loop begins a wait, and when it ends.
  mutable std::condition_variable loopCv_;
  bool loop_ended_ = false;
};

// The manager of the server: samples through `sp`, stores in the database
// `schema_source`.
std::unique_ptr<Manager> NewManager(std::shared_ptr<Config> cfg, const log::Logger& lg,
                                    std::shared_ptr<dravodb::AdminSessionSource> sp,
                                    const std::string& schema_source, ManagerOptions options = {});

}  // namespace dravo::manager
