// Comparing texts under a Unicode collation, the way sorting, grouping and WHERE
// clauses do it row after row, on one thread and on eight: our CompareString against
// ICU's own UTF-8 compare on a collator set up the same way, in the same binary.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unicode/ucol.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "collation/collation.h"
#include "collation/collator_build.h"
#include "log/log.h"

namespace {

namespace collation = dravo::collation;

// One iteration: 1.6 million compares, split evenly over the threads.
constexpr int kCompares = 1600000;

// Names and words of 4 to 19 characters: mostly ASCII of both cases, with accented
// letters, digits and blanks; the same on every run.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    static const char* const kPieces[] = {
        "a", "b",        "c",        "d",        "e",        "n",  "o",       "r",
        "s", "t",        "A",        "B",        "M",        "S",  " ",       "1",
        "7", "\xC3\xA9", "\xC3\xBC", "\xC3\xB1", "\xC3\x85", "ss", "\xC3\x9F"};
    std::vector<std::string> out;
    uint64_t state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 4096; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const int len = 4 + static_cast<int>((state >> 33) % 16);
      std::string s;
      for (int k = 0; k < len; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s += kPieces[(state >> 35) % std::size(kPieces)];
      }
      out.push_back(std::move(s));
    }
    return out;
  }();
  return texts;
}

const collation::Collation& GeneralCI() {
  static const collation::Collation* c = *collation::Get("utf8mb4_general_ci");
  return *c;
}

// A collator built exactly as the collation's own.
UCollator* ReferenceCollator() {
  const collation::Collation& c = GeneralCI();
  return collation::internal::BuildCollator(c.Name(), collation::internal::OptionsOf(c), &ucol_open,
                                            *dravo::log::GlobalLogger());
}

// The CPU time this thread has used.
int64_t ThreadCPUNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs kCompares compares of text pairs on state.range(0) threads per iteration; each
// thread makes its compare function with make() (a collator per thread, where it
// needs one). Real time, so that the thread counts compare; and the CPU time the
// threads spent per compare, which a lock or a shared counter would drive up with the
// thread count even on a machine whose cores are busy with other work.
template <typename Make>
void RunCompares(benchmark::State& state, Make&& make) {
  const std::vector<std::string>& texts = Texts();
  const int threads = static_cast<int>(state.range(0));
  std::atomic<int64_t> sum{0};
  std::atomic<int64_t> cpu_nanos{0};
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        auto compare = make();
        const int64_t start = ThreadCPUNanos();
        int64_t local = 0;
        size_t i = static_cast<size_t>(t) * 977;
        for (int n = 0; n < kCompares / threads; ++n, ++i) {
          local += compare(texts[i & 4095], texts[(i * 7 + 3) & 4095]);
        }
        sum += local;
        cpu_nanos += ThreadCPUNanos() - start;
      });
    }
    for (std::thread& th : pool) th.join();
  }
  benchmark::DoNotOptimize(sum.load());
  state.SetItemsProcessed(state.iterations() * kCompares);
  state.counters["cpu_ns_per_compare"] =
      static_cast<double>(cpu_nanos.load()) / static_cast<double>(state.iterations() * kCompares);
}

void BM_CompareString(benchmark::State& state) {
  RunCompares(state, [] {
    return
        [](const std::string& a, const std::string& b) { return GeneralCI().CompareString(a, b); };
  });
}
BENCHMARK(BM_CompareString)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// ICU's own compare straight from UTF-8, one collator per thread.
void BM_ICUCompareUTF8(benchmark::State& state) {
  RunCompares(state, [] {
    std::shared_ptr<UCollator> coll(ReferenceCollator(), &ucol_close);
    return [coll](const std::string& a, const std::string& b) {
      UErrorCode err = U_ZERO_ERROR;
      return static_cast<int>(ucol_strcollUTF8(coll.get(), a.data(), static_cast<int32_t>(a.size()),
                                               b.data(), static_cast<int32_t>(b.size()), &err));
    };
  });
}
BENCHMARK(BM_ICUCompareUTF8)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_KeyFromString(benchmark::State& state) {
  const collation::Collation& c = GeneralCI();
  const std::vector<std::string>& texts = Texts();
  collation::KeyBuffer buffer;
  size_t i = 0;
  size_t total = 0;
  for (auto _ : state) total += c.KeyFromString(buffer, texts[i++ & 4095]).size();
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyFromString);

// ICU's own key of the UTF-16 text, the conversion included.
void BM_ICUSortKeyUTF16(benchmark::State& state) {
  UCollator* coll = ReferenceCollator();
  const std::vector<std::string>& texts = Texts();
  size_t i = 0;
  size_t total = 0;
  uint8_t key[512];
  for (auto _ : state) {
    const std::u16string u = collation::internal::ToUTF16(texts[i++ & 4095]);
    total += static_cast<size_t>(ucol_getSortKey(coll, reinterpret_cast<const UChar*>(u.data()),
                                                 static_cast<int32_t>(u.size()), key, sizeof key));
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations());
  ucol_close(coll);
}
BENCHMARK(BM_ICUSortKeyUTF16);

}  // namespace

BENCHMARK_MAIN();
