#include "cmd/dravosqld/program.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "cmd/dravosqld/schema_host.h"
#include "dravodb/provider/sessions.h"
#include "dravodb/ssl/ssl.h"
#include "dravosql/translate.h"
#include "evaluator/variable/container.h"
#include "evaluator/variable/initial_values.h"
#include "internal/procutil/panic_safe_go.h"
#include "internal/procutil/profile.h"
#include "internal/procutil/retry.h"
#include "internal/procutil/signals.h"
#include "internal/textfmt/quote.h"
#include "log/rotating_file.h"
#include "schema/manager/manager.h"
#include "schema/schema.h"
#include "schema/sorbel/sorbel.h"
#include "server/dravodb_link.h"
#include "server/server.h"
#include "server/usage.h"

namespace dravo::cmd {

namespace fs = std::filesystem;

namespace {

constexpr auto kStopWait = std::chrono::seconds(5);

variable::InitialValues InitialValuesOf(const config::Config& c) {
  variable::InitialValues v;
  v.Quiet = c.system_log.quiet;
  v.Verbosity = c.system_log.verbosity;
  v.MaxVarcharLength = c.schema.max_varchar_length;
  v.RefreshIntervalSecs = c.schema.refresh_interval_secs;
  const auto& s = c.schema.sample;
  v.MaxNestedTableDepth = s.max_nested_table_depth;
  v.MaxNumColumnsPerTable = s.max_num_columns_per_table;
  v.MaxNumFieldsPerCollection = s.max_num_fields_per_collection;
  v.MaxNumTablesPerCollection = s.max_num_tables_per_collection;
  v.MaxNumGlobalTables = s.max_num_global_tables;
  v.Size = s.size;
  v.SchemaMappingMode = s.schema_mapping_mode;
  v.MaxPerServer = c.runtime.memory.max_per_server;
  v.MaxPerConnection = c.runtime.memory.max_per_connection;
  v.MaxPerStage = c.runtime.memory.max_per_stage;
  v.VersionCompatibility = c.dravodb.version_compatibility;
  const auto& p = c.set_parameter;
  v.AnonymizeMetrics = p.anonymize_metrics;
  v.EnableTableAlterations = p.enable_table_alterations;
  v.MetricsBackend = p.metrics_backend;
  v.OptimizeCrossJoins = p.optimize_cross_joins;
  v.OptimizeEvaluations = p.optimize_evaluations;
  v.OptimizeFiltering = p.optimize_filtering;
  v.OptimizeInnerJoins = p.optimize_inner_joins;
  v.OptimizeSelfJoins = p.optimize_self_joins;
  v.OptimizeViewSampling = p.optimize_view_sampling;
  v.PolymorphicTypeConversionMode = p.polymorphic_type_conversion_mode;
  v.Pushdown = p.pushdown;
  v.RewriteDistinctAsGroup = p.rewrite_distinct_as_group;
  v.TypeConversionMode = p.type_conversion_mode;
  v.ReconcileArithmeticAggFunctions = p.reconcile_arithmetic_agg_functions;
  return v;
}

provider::ProviderConfig ProviderConfigOf(const config::Config& c) {
  provider::ProviderConfig p;
  p.uri = c.dravodb.net.uri;
  p.sslEnabled = c.dravodb.net.ssl.enabled;
  p.username = c.dravodb.net.auth.username;
  p.password = c.dravodb.net.auth.password;
  p.source = c.dravodb.net.auth.source;
  p.mechanism = c.dravodb.net.auth.mechanism;
  p.gssapiServiceName = c.dravodb.net.auth.gssapi_service_name;
  p.numConnectionsPerSession = static_cast<int>(c.dravodb.net.num_connections_per_session);
  p.securityEnabled = c.security.enabled;
  return p;
}

// "dravosqld_2021-03-04-10-11-12.000123.pprof" in local time.
std::string ProfileFileName() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()) %
                std::chrono::seconds(1);
  return fmt::format("dravosqld_{:04}-{:02}-{:02}-{:02}-{:02}-{:02}.{:06}.pprof", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros.count());
}

constexpr std::string_view kTableAlterationsWarning =
    "schema modification via DDL is no longer supported; the enable_table_alterations variable "
    "and setParameter are deprecated, and will be removed in a future release";

}  // namespace

Program::~Program() = default;

Status Program::failed(Service& s, const Status& err, std::string_view what) {
  if (!s.Interactive() && serviceLogger_ != nullptr) {
    serviceLogger_->Error(
        fmt::format("{} failed to start. {}: {}", s.String(), what, err.ToString()));
  }
  cleanup();
  return err;
}

Status Program::Start(Service& s) {
  // The same query layer as the translate tool: routines, pushdown and the optimizer.
  dravosql::InstallTranslation();
  if (!s.Interactive()) {
    DRAVO_ASSIGN_OR_RETURN(serviceLogger_, s.Logger());
  }
  Status valid = config::Validate(cfg_);
  variable::InitialValues initial = InitialValuesOf(cfg_);
  if (valid.ok()) valid = variable::CheckInitialValues(initial);
  if (!valid.ok()) return failed(s, valid, "Configuration was invalid");
  if (!s.Interactive()) {
    serviceLogger_->Info(
        fmt::format("{} starting with options: {}", s.String(), config::ToJSON(cfg_)));
  }
  if (Status st = initLog(s); !st.ok()) return failed(s, st, "Could not initialize logger");
  // From here on no exit of the process goes unlogged.
  procutil::ReportTerminate([lg = controlLogger_](const std::string& line) {
    lg->Fatalf(log::kAlways, "{}", line);
    log::Flush();
  });
  std::vector<std::string> startup = logStartupInfo();
  uint64_t soft_before = 0, soft_after = 0;
  if (!procutil::RaiseDescriptorLimit(&soft_before, &soft_after)) {
    controlLogger_->Warnf(log::kAlways, "cannot raise the open-file limit ({})", soft_before);
  } else if (soft_after != soft_before) {
    controlLogger_->Infof(log::kAlways, "raised the open-file limit from {} to {}", soft_before,
                          soft_after);
  }
  if (cfg_.debug.enable_profiling == "cpu" && cfg_.debug.profile_scope == "all") {
    if (Status st = procutil::StartCPUProfile(ProfileFileName()); !st.ok()) {
      cleanup();
      return st;
    }
  }

  provider::ProviderConfig pc = ProviderConfigOf(cfg_);
  // An edge whose minimum TLS version lowers the security level says so once, here.
  for (const std::string& warning :
       {cfg_.net.ssl.mode != "disabled"
            ? ssl::LoweredSecurityWarning("the SQL-client edge", cfg_.net.ssl.minimum_tls_version)
            : "",
        pc.sslEnabled ? ssl::LoweredSecurityWarning("the database edge",
                                                    cfg_.dravodb.net.ssl.minimum_tls_version)
                      : ""}) {
    if (!warning.empty()) controlLogger_->Warnf(log::kAlways, "{}", warning);
  }
  if (pc.sslEnabled) {
    auto dialer = ssl::SqldDialer(cfg_);
    if (!dialer.ok()) return failed(s, dialer.status(), "Could not create session provider");
    pc.tlsDialer = std::move(*dialer);
  }
  auto sp = provider::NewSqldSessionProvider(pc);
  if (!sp.ok()) return failed(s, sp.status(), "Could not create session provider");
  sessionProvider_ = std::move(*sp);

  if (Status st = loadSchema(); !st.ok()) return failed(s, st, "Could not load schema");

  auto vars = variable::NewGlobalContainer(&initial);
  auto [ctx, cancel] = WithCancel(Context::Background());
  ctx_ = ctx;
  server::ServerOptions options;
  options.sessionProvider = sessionProvider_;
  options.lateTrimDelay = 2 * std::chrono::duration_cast<std::chrono::milliseconds>(
                                  sessionProvider_->IdleConnectionTime()) +
                          std::chrono::seconds(1);
  options.variables = vars;
  options.schemas = NewManagerHost(
      manager::NewManager(manager::NewDravosqldConfig(cfg_.schema, vars, schema_),
                          *log::GlobalLogger(), sessionProvider_, cfg_.schema.stored.source));
  options.handlers = server::NewSqldQueryHandlerFactory(std::make_shared<server::UsageRecords>(
      vars, cfg_.metrics.lumet_url, log::NewComponentLogger("NETWORK", *log::GlobalLogger())));
  auto svr = server::Server::New(ctx, cancel, cfg_, std::move(options));
  if (!svr.ok()) return failed(s, svr.status(), "Could not start server");
  svr_ = std::move(*svr);
  svr_->StoreStartupInfo(startup);

  auto recovery = [this](std::exception_ptr p) {
    controlLogger_->Fatalf(log::kAlways, "{}", procutil::PanicMessage(p));
    cleanup();
    std::rethrow_exception(p);
  };
  run_ = procutil::PanicSafeGo([this] { runTask(); }, recovery);
  usage_ = procutil::PanicSafeGo([this] { usageTask(); }, recovery);
  return Status::OK();
}

void Program::runTask() {
  svr_->Run(ctx_);
  controlLogger_->Infof(log::kAlways, "[signalProcessingThread] shutting down");
  // The connections close on their own threads; their sessions go before the provider.
  auto until = std::chrono::steady_clock::now() + kStopWait;
  while (svr_->ConnectionCount() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  cleanup();
  {
    std::lock_guard l(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
}

void Program::usageTask() {
  auto lg = log::NewComponentLogger(fmt::format("{:<10} [stats]", "CONTROL"), *log::GlobalLogger());
  if (cfg_.debug.usage_log_interval == 0) return;
  procutil::RepeatWithDelay(*ctx_, std::chrono::seconds(cfg_.debug.usage_log_interval), false, [&] {
    auto stats = procutil::GetUsageStats();
    if (stats.ok()) {
      lg->Infof(log::kAdmin, "{}", *stats);
    } else {
      lg->Warnf(log::kAdmin, "failed to get usage stats: {}", stats.status().ToString());
    }
  });
}

Status Program::Stop(Service& s) {
  if (!s.Interactive() && serviceLogger_ != nullptr) {
    serviceLogger_->Info(fmt::format("{} stopping", s.String()));
  }
  if (svr_) svr_->Close();
  std::unique_lock l(doneMu_);
  doneCv_.wait_for(l, kStopWait, [this] { return done_; });
  return Status::OK();
}

void Program::Rotate() {
  if (!svr_) return;
  const auto& lg = svr_->Logger();
  lg->Debugf(log::kAdmin, "handling {}", "SIGUSR1");
  if (Status st = svr_->RotateLogs(); !st.ok()) {
    lg->Errf(log::kAlways, "{} error: {}", "SIGUSR1", st.ToString());
  } else {
    lg->Infof(log::kAlways, "successfully handled {}", "SIGUSR1");
  }
}

Status Program::initLog(Service& s) {
  log::SetVerbosity(cfg_.system_log.Level());
  const std::string& path = cfg_.system_log.path;
  if (!path.empty()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        return NewError(
            fmt::format("logPath {} should name a file, not a directory", textfmt::Quote(path)));
      }
      // Only a regular file is moved aside: a device, FIFO or socket at the path (the
      // common `--logPath /dev/null`) is the machine's, and is written as it is.
      if (!cfg_.system_log.log_append && S_ISREG(st.st_mode)) {
        std::string moved =
            log::RotatedFileName(path, log::RotationTimestamp(std::chrono::system_clock::now()), 0);
        std::string note = fmt::format("log file \"{}\" exists; moving to \"{}\"", path, moved);
        if (s.Interactive()) {
          std::cerr << note << std::endl;
        } else if (serviceLogger_ != nullptr) {
          serviceLogger_->Info(note);
        }
        std::error_code ec;
        fs::rename(path, moved, ec);
        if (ec) return NewError(fmt::format("rename {} {}: {}", path, moved, ec.message()));
      }
    }
    // The log file takes over standard output and error, so the announcement goes to
    // a copy of the standard output the program was started with.
    std::cout.flush();
    const int terminal = s.Interactive() ? ::dup(STDOUT_FILENO) : -1;
    Status opened =
        log::SetOutputFile(path, cfg_.system_log.log_append, cfg_.system_log.log_rotate);
    if (terminal >= 0) {
      if (opened.ok()) {
        const std::string line = "log output directed to " + path + "\n";
        // The line is a courtesy: a terminal that is gone does not stop the start-up.
        [[maybe_unused]] ssize_t n = ::write(terminal, line.data(), line.size());
      }
      ::close(terminal);
    }
    DRAVO_RETURN_IF_ERROR(opened);
  } else if (!s.Interactive()) {
    return NewError("when running as a service, a log path must be supplied");
  }
  controlLogger_ = log::NewComponentLogger("CONTROL", *log::GlobalLogger());
  return Status::OK();
}

std::vector<std::string> Program::logStartupInfo() {
  std::vector<std::string> lines;
  char host[256] = {};
  std::string hostname;
  if (::gethostname(host, sizeof host - 1) != 0) {
    controlLogger_->Infof(log::kAlways, "can't get this server's hostname: {}",
                          std::strerror(errno));
  } else {
    hostname = host;
  }
  const std::string version = config::VersionStr;
  lines.push_back(fmt::format("[initandlisten] dravosqld starting: version={} pid={} host={}",
                              version, ::getpid(), hostname));
  lines.push_back(fmt::format("[initandlisten] git version: {}", config::Gitspec));
  lines.push_back(fmt::format("[initandlisten] OpenSSL version {} (built with {})",
                              OpenSSL_version(OPENSSL_VERSION), OPENSSL_VERSION_TEXT));
  lines.push_back(fmt::format("[initandlisten] options: {}", config::ToJSON(cfg_)));
  if (version.find('-') != std::string::npos) {
    lines.emplace_back("[initandlisten]");
    lines.push_back(fmt::format(
        "[initandlisten] ** NOTE: This is a development version ({}) of dravosqld.", version));
    lines.emplace_back("[initandlisten] **       Not recommended for production.");
    lines.emplace_back("[initandlisten]");
  }
  if (!cfg_.security.enabled) {
    lines.emplace_back("[initandlisten] ** WARNING: Access control is not enabled for dravosqld.");
    lines.emplace_back("[initandlisten]");
  }
  for (const std::string& line : lines) controlLogger_->Infof(log::kAlways, "{}", line);
  return lines;
}

Status Program::loadSchema() {
  const std::string& path = cfg_.schema.path;
  if (path.empty()) return Status::OK();
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return NewError(fmt::format("stat {}: {}", path, ec.message()));
  Result<sorbel::Schema> file =
      fs::is_directory(st) ? sorbel::NewFromDir(path) : sorbel::NewFromFile(path);
  if (!file.ok()) return file.status();
  auto parsing =
      log::NewComponentLogger(fmt::format("{:<10} [parsing]", "SCHEMA"), *controlLogger_);
  DRAVO_ASSIGN_OR_RETURN(auto s, schema::NewFromSORBEL(*parsing, *file, false));
  schema_ = std::move(s);
  return Status::OK();
}

void Program::cleanup() {
  std::call_once(cleanupOnce_, [this] {
    log::Flush();
    if (sessionProvider_) sessionProvider_->Close();
    if (svr_) svr_->RemoveSocketFile();
    procutil::StopCPUProfile();
  });
}

int RunDravosqld(const std::vector<std::string>& arguments, const ServiceEnv& env) {
  std::vector<std::string> args = arguments;
  std::string action;
  if (!args.empty() && (args[0] == "install" || args[0] == "uninstall")) {
    action = args[0];
    args.erase(args.begin());
  }
  Result<config::Loaded> loaded = config::Load(args);
  if (loaded.ok()) {
    for (const std::string& warning : loaded->warnings) {
      std::cerr << "WARNING: " << warning << std::endl;
    }
  }
  if (loaded.ok() && loaded->config.set_parameter.enable_table_alterations) {
    std::cerr << "WARNING: " << kTableAlterationsWarning
              << " Please provide a SORBEL file or use custom-schema mode instead." << std::endl;
  }
  // The program and its service live until the process ends: the tasks they start
  // are never joined (the process ends with _exit after Stop's wait).
  if (!loaded.ok()) {
    if (loaded.status().Is(config::ErrExitEarly())) return 0;
    std::string text = fmt::format("failed to start due to configuration error: {}{}",
                                   loaded.status().ToString(), "\n");
    config::Config d = config::Default();
    Program p(d);
    auto svc = Service::New(p,
                            {d.process_management.service.name,
                             d.process_management.service.display_name,
                             d.process_management.service.description,
                             {}},
                            env);
    if (!svc.ok() || (*svc)->Interactive()) {
      std::cerr << text << "try 'dravosqld --help' for more information" << std::endl;
    } else {
      (*(*svc)->Logger())->Error(text);
    }
    return 1;
  }
  const config::Config& cfg = loaded->config;
  const auto& names = cfg.process_management.service;
  auto* program = new Program(cfg);
  auto created = Service::New(
      *program, {names.name, names.display_name, names.description, loaded->args}, env);
  if (!created.ok()) {
    std::cerr << created.status().ToString() << std::endl;
    return 1;
  }
  Service* svc = created->release();
  if (action == "install") {
    if (Status st = config::Validate(cfg); !st.ok()) {
      std::cerr << "could not install because configuration is invalid: " << st.ToString()
                << std::endl;
      return 1;
    }
    if (Status st = svc->Install(); !st.ok()) {
      std::cerr << st.ToString() << std::endl;
      return 1;
    }
    std::cout << names.name << " service installed" << std::endl;
    return 0;
  }
  if (action == "uninstall") {
    if (Status st = svc->Uninstall(); !st.ok()) {
      std::cerr << st.ToString() << std::endl;
      return 1;
    }
    std::cout << names.name << " service uninstalled" << std::endl;
    return 0;
  }
  if (Status st = svc->Run(); !st.ok()) {
    std::cerr << st.ToString() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace dravo::cmd
