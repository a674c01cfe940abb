// The sampler: builds a relational schema from the collections of the connected
// deployment, either by sampling documents (read mode) or from the collections'
// $jsonSchema validators (write mode). Its settings are read live at each use through
// Config, so that changed global variables apply from the next read on.
//
// A Sampler holds only its settings, logger and session source; runs may follow each
// other or overlap in different tasks, each opening its own sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dravodb/session.h"
#include "internal/config/config.h"
#include "internal/status/status.h"
#include "internal/strutil/matcher.h"
#include "log/log.h"
#include "schema/schema.h"

namespace dravo::variable {
class Container;
}

namespace dravo::sample {

// The sampling settings.
class Config {
 public:
  virtual ~Config() = default;
  virtual int64_t MaxNestedTableDepth() const = 0;
  virtual int64_t MaxNumFieldsPerCollection() const = 0;
  virtual int64_t MaxNumGlobalTables() const = 0;
  virtual int64_t MaxNumTablesPerCollection() const = 0;
  virtual std::vector<std::string> Namespaces() const = 0;
  virtual bool OptimizeViewSampling() const = 0;
  virtual bool PreJoin() const = 0;
  virtual std::string SchemaMappingMode() const = 0;
  virtual std::string SchemaMode() const = 0;
  virtual int64_t Size() const = 0;
  virtual std::string Source() const = 0;
  virtual std::string UUIDSubtype3Encoding() const = 0;
  virtual bool WriteMode() const = 0;
};

// Serves the settings from the schema section of the configuration and, when given,
// from the global variables (sample size, limits, view optimisation, mapping mode).
class dravosqldConfig final : public Config {
 public:
  dravosqldConfig(const config::Schema* cfg, std::shared_ptr<const variable::Container> vars)
      : cfg_(cfg), vars_(std::move(vars)) {}
  int64_t MaxNestedTableDepth() const override;
  int64_t MaxNumFieldsPerCollection() const override;
  int64_t MaxNumGlobalTables() const override;
  int64_t MaxNumTablesPerCollection() const override;
  std::vector<std::string> Namespaces() const override { return cfg_->sample.namespaces; }
  bool OptimizeViewSampling() const override;
  bool PreJoin() const override { return cfg_->sample.pre_join; }
  std::string SchemaMappingMode() const override;
  std::string SchemaMode() const override { return cfg_->stored.mode; }
  int64_t Size() const override;
  std::string Source() const override { return cfg_->stored.source; }
  std::string UUIDSubtype3Encoding() const override { return cfg_->sample.uuid_subtype3_encoding; }
  bool WriteMode() const override { return cfg_->write_mode; }

 private:
  const config::Schema* cfg_;  // never null; outlives the adapter
  std::shared_ptr<const variable::Container> vars_;
};

std::shared_ptr<Config> NewDravosqldConfig(const config::Schema* cfg,
                                           std::shared_ptr<const variable::Container> vars);

struct NSPair {
  std::string Database;
  std::vector<std::string> Collections;
};

struct NSViewPipeline {
  std::string Collection;
  dravodb::Pipeline Pipeline;
};

using ViewMap = std::map<std::string, NSViewPipeline>;

// Databases never sampled.
const std::set<std::string>& dbSampleBlacklist();

// How long one database command of a run may take unless the caller's context ends
// first. A whole-run deadline would never let a large deployment finish.
inline constexpr std::chrono::seconds kDefaultCommandTimeout{300};

class Sampler {
 public:
  Sampler(std::shared_ptr<Config> cfg, std::shared_ptr<log::Logger> lg,
          std::shared_ptr<dravodb::AdminSessionSource> sp)
      : cfg_(std::move(cfg)), lg_(std::move(lg)), sp_(std::move(sp)) {}

  // The schema of the deployment: write mode's when the configuration asks for it,
  // otherwise read mode's.
  Result<std::shared_ptr<schema::Schema>> Sample(const ContextPtr& ctx) const;
  Result<std::shared_ptr<schema::Schema>> readModeSample(const ContextPtr& ctx) const;
  Result<std::shared_ptr<schema::Schema>> writeModeSample(const ContextPtr& ctx) const;

  // The deadline of each database command (tests shorten it).
  void SetCommandTimeout(std::chrono::nanoseconds t) { command_timeout_ = t; }

  // Write mode's pieces, exposed for tests.
  Result<std::vector<std::shared_ptr<schema::Table>>> getWriteModeTables(
      const ContextPtr& ctx, dravodb::Session& session, const std::string& db) const;
  Result<std::shared_ptr<schema::Table>> deserializeTableSchema(
      const std::string& name, const primitive::D& json_schema,
      const std::vector<primitive::D>& indexes) const;

 private:
  // A child of ctx that ends after the command time-out.
  ContextPtr commandContext(const ContextPtr& ctx) const;
  // Samples one namespace into db; on failure db and the table counter are as before.
  // False when the namespace holds no document.
  Result<bool> sampleNamespace(const ContextPtr& ctx, dravodb::Session& session,
                               const std::string& d, const std::string& c, const ViewMap& views,
                               bool per_namespace, const std::string& uuid_subtype3_encoding,
                               const std::shared_ptr<schema::Database>& db,
                               int64_t& current_num_tables) const;

  std::shared_ptr<Config> cfg_;
  std::shared_ptr<log::Logger> lg_;
  std::shared_ptr<dravodb::AdminSessionSource> sp_;
  std::chrono::nanoseconds command_timeout_ = kDefaultCommandTimeout;
};

// A sampler whose logger is the "SCHEMA [sampler]" component over lg's root.
Sampler NewSampler(std::shared_ptr<Config> cfg, const log::Logger& lg,
                   std::shared_ptr<dravodb::AdminSessionSource> sp);

// Discovery. Every command runs under a deadline derived from ctx by `deadline`.
using CommandContext = std::function<ContextPtr()>;

Result<std::vector<NSPair>> fetchNamespaces(const CommandContext& ctx, dravodb::Session& session,
                                            dravodb::Session& primary_session,
                                            const log::Logger& lg, const strutil::Matcher& matcher);
Result<std::vector<NSPair>> fetchSortedNamespaces(const CommandContext& ctx,
                                                  dravodb::Session& session,
                                                  dravodb::Session& primary_session,
                                                  const log::Logger& lg,
                                                  const strutil::Matcher& matcher);
Result<ViewMap> GetViewPipelinesInDatabase(const CommandContext& ctx, dravodb::Session& session,
                                           const std::string& db);
Result<NSViewPipeline> getViewPipelineForNamespace(const CommandContext& ctx,
                                                   dravodb::Session& session, const std::string& db,
                                                   const std::string& col);
Result<std::vector<primitive::D>> getIndexes(const CommandContext& ctx, const std::string& db,
                                             const std::string& col, dravodb::Session& session);
std::string formatNamespace(std::string_view db, std::string_view collection, bool quote);
// No stage for size 0, else [{$sample: {size: size}}].
dravodb::Pipeline getSamplingPipeline(int64_t size);

}  // namespace dravo::sample
