// dravosqld's program: loading the configuration, then installing, uninstalling or
// running the server under the service wrapper. Start sets up the log, the database
// session provider, the schema read from SORBEL files, the schema manager and the SQL
// server, and starts the server's run task and the usage-statistics task; Stop closes
// the server and waits at most five seconds for the run task. Clean-up runs once.
//
// Thread-safety: Start and Stop run on the main thread; Start writes every member
// before it starts the two tasks, which afterwards only read them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd/dravosqld/service.h"
#include "internal/concurrency/context.h"
#include "internal/config/config.h"
#include "log/log.h"

namespace dravo::provider {
class SqldSessionProvider;
}  // namespace dravo::provider
namespace dravo::schema {
class Schema;
}  // namespace dravo::schema
namespace dravo::server {
class Server;
}  // namespace dravo::server

namespace dravo::cmd {

// Runs dravosqld with its arguments (without the program's name) and returns the exit
// status; `env` places the service wrapper. The caller has blocked the service signals.
int RunDravosqld(const std::vector<std::string>& args, const ServiceEnv& env = {});

class Program final : public ServiceProgram {
 public:
  explicit Program(config::Config cfg) : cfg_(std::move(cfg)) {}
  ~Program() override;

  Status Start(Service& s) override;
  Status Stop(Service& s) override;
  void Rotate() override;

 private:
  Status initLog(Service& s);
  std::vector<std::string> logStartupInfo();
  Status loadSchema();
  void cleanup();
  // Reports a failed start step through the service's logger (not interactive), cleans
  // up and hands the error back.
  Status failed(Service& s, const Status& err, std::string_view what);
  void runTask();
  void usageTask();

  config::Config cfg_;
  std::shared_ptr<provider::SqldSessionProvider> sessionProvider_;
  const ServiceLogger* serviceLogger_ = nullptr;
  std::shared_ptr<log::Logger> controlLogger_;
  std::shared_ptr<const schema::Schema> schema_;
  std::shared_ptr<server::Server> svr_;
  ContextPtr ctx_;

  std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool done_ = false;
  std::once_flag cleanupOnce_;

  std::jthread run_;
  std::jthread usage_;
};

}  // namespace dravo::cmd
