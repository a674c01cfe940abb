// What the benchmarks beside MariaDB share: a private mariadbd loaded with the rows,
// what they read of a serving process from /proc (its CPU time, its resident memory now
// and at its peak, and a reset of that peak), and the pairing of the two servers' runs.
// Thread-safety: every function reads or writes only the files it names; one thread
// owns a MariaDBSide or a PairedRuns.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_stats.h"
#include "internal/testmariadb/testmariadb.h"

namespace dravo::bench {

// Runs a shell command; its exit status, -1 when it did not exit.
inline int Run(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A "Vm...:" line of /proc/PID/status (VmRSS, VmHWM) in bytes, 0 when it is missing.
inline uint64_t StatusBytes(pid_t pid, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

// Sets the process's peak resident memory (VmHWM) back to its present resident memory,
// so that the next peak is one statement's.
inline bool ResetPeakResident(pid_t pid) {
  std::ofstream f("/proc/" + std::to_string(pid) + "/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

// The median of the values, 0 of none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// mariadbd on a private data directory (under `dir`) and port, after `load` (the
// statements that create the table and load its rows) has run.
struct MariaDBSide {
  std::unique_ptr<testmariadb::Server> server;
  pid_t pid = -1;
  std::string port, error;

  MariaDBSide(const std::string& dir, const std::string& load) {
    auto started = testmariadb::Server::Start(dir);
    if (!started.ok()) {
      error = started.status().ToString();
      return;
    }
    server = std::move(*started);
    pid = server->pid();
    port = std::to_string(server->port());
    if (Status s = server->Execute(load); !s.ok()) {
      error = "loading the rows into MariaDB failed: " + s.ToString();
    }
  }
};

// The two servers' runs of one benchmark, a pair per iteration. The sides run in turns,
// the first one alternating from iteration to iteration, so that both meet the same
// state of a shared machine; the ratio is that of the two sides' medians, and its
// spread that of the pairs' own ratios.
//
// For a statement the database answers (pushed down), this server's CPU is only its
// share of the work: `database` holds the database's (the test peer's) CPU during each
// of our runs, and Report gives the whole work's ratio beside the server's share.
struct PairedRuns {
  std::vector<double> ours, theirs, database;
  bool ours_first = true;

  // Runs one iteration's pair: each side returns its measure, or a negative number after
  // a failure (the other side then does not run). False after a failure.
  template <typename Ours, typename Theirs>
  bool Run(Ours&& run_ours, Theirs&& run_theirs) {
    double o = -1, t = -1;
    if (ours_first) {
      o = run_ours();
      if (o >= 0) t = run_theirs();
    } else {
      t = run_theirs();
      if (t >= 0) o = run_ours();
    }
    ours_first = !ours_first;
    if (o < 0 || t < 0) return false;
    ours.push_back(o);
    theirs.push_back(t);
    return true;
  }

  double OursMedian() const { return Median(ours); }
  double TheirsMedian() const { return Median(theirs); }

  // Both medians (times `scale`) as the counters named, `ratio_counter` (the ratio of
  // the medians), and `ratio_min` and `ratio_max` (the lowest and highest pair's ratio).
  // With the database's CPU: its median as `database_counter` (times `scale`) and
  // `ratio_with_peer_to_mariadb`, the median of this server's plus the database's CPU
  // per run over MariaDB's: the ratio of the same work.
  void Report(benchmark::State& state, const std::string& ours_counter,
              const std::string& theirs_counter, double scale = 1,
              const std::string& ratio_counter = "ratio_to_mariadb",
              const std::string& database_counter = "peer_cpu_s") const {
    const double om = OursMedian(), tm = TheirsMedian();
    state.counters[ours_counter] = om * scale;
    state.counters[theirs_counter] = tm * scale;
    std::vector<double> whole;
    for (size_t i = 0; i < database.size() && i < ours.size(); ++i)
      whole.push_back(ours[i] + database[i]);
    if (!database.empty()) state.counters[database_counter] = Median(database) * scale;
    if (tm <= 0) return;
    if (!whole.empty()) state.counters["ratio_with_peer_to_mariadb"] = Median(whole) / tm;
    state.counters[ratio_counter] = om / tm;
    double low = 0, high = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (theirs[i] <= 0) continue;
      const double r = ours[i] / theirs[i];
      low = low == 0 ? r : std::min(low, r);
      high = std::max(high, r);
    }
    state.counters["ratio_min"] = low;
    state.counters["ratio_max"] = high;
  }
};

// main of a benchmark whose servers (`sides`) start at their first use: runs the
// benchmarks the command line names, then stops the servers.
template <typename Sides>
int RunThenStop(int argc, char** argv, Sides& (*sides)()) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &sides();
  return 0;
}

// The registration of a side-by-side benchmark: wall times it sets itself, in
// milliseconds, over a fixed number of paired runs.
template <int kIterations>
void ManualMilliseconds(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);
}

// Every query at every size, the smaller size first (Google Benchmark varies the last
// argument slowest), so that a larger size's growth is computed against a smaller one.
template <int kQueries, int kSizes, int kIterations>
void QueriesBySizes(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({benchmark::CreateDenseRange(0, kQueries - 1, 1),
                  benchmark::CreateDenseRange(0, kSizes - 1, 1)});
  ManualMilliseconds<kIterations>(b);
}

}  // namespace dravo::bench
