// Throughput of the text forms that sit on hot paths: shortest float text (every
// double a result row shows) and %q quoting (error messages, logs, schema dumps).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace {

// Doubles of mixed magnitudes and digit counts, the same on every run.
std::vector<double> MixedDoubles() {
  std::vector<double> out;
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 1024; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
    const int exponent = static_cast<int>(state % 40) - 20;
    double v = mantissa;
    for (int e = 0; e < (exponent < 0 ? -exponent : exponent); ++e) {
      v = exponent < 0 ? v / 10 : v * 10;
    }
    out.push_back(i % 4 == 0 ? static_cast<double>(state % 100000) : v);
  }
  return out;
}

void BM_FormatFloatShortest(benchmark::State& state) {
  const std::vector<double> values = MixedDoubles();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dravo::textfmt::FormatFloat(values[i++ % values.size()], 'g', -1, 64));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloatShortest);

// The default text of a double, as %v and every shown double write it.
void BM_FormatG(benchmark::State& state) {
  const std::vector<double> values = MixedDoubles();
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(dravo::textfmt::FormatG(values[i++ % values.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatG);

// The floor of FormatG: std::to_chars's shortest text copied into a std::string.
void BM_ToCharsIntoString(benchmark::State& state) {
  const std::vector<double> values = MixedDoubles();
  size_t i = 0;
  for (auto _ : state) {
    char buf[40];
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, values[i++ % values.size()]);
    benchmark::DoNotOptimize(std::string(buf, r.ptr));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToCharsIntoString);

void BM_FormatFloatFixedPrecision(benchmark::State& state) {
  const std::vector<double> values = MixedDoubles();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dravo::textfmt::FormatFloat(values[i++ % values.size()], 'e', 6, 64));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloatFixedPrecision);

// Appends each double's text at six fixed decimals to a row buffer that is reused,
// as a result row writes a double whose type fixes its decimals.
template <typename Write>
void AppendFixedLoop(benchmark::State& state, Write write) {
  const std::vector<double> values = MixedDoubles();
  size_t i = 0;
  std::string row;
  for (auto _ : state) {
    row.clear();
    write(row, values[i++ % values.size()]);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AppendFixedMySQLDouble(benchmark::State& state) {
  AppendFixedLoop(state, [](std::string& row, double v) {
    dravo::textfmt::AppendFixedMySQLDouble(row, v, 6);
  });
}
BENCHMARK(BM_AppendFixedMySQLDouble);

// The same text made a string of its own first, then appended.
void BM_FormatFloatFixedAppended(benchmark::State& state) {
  AppendFixedLoop(state, [](std::string& row, double v) {
    row += dravo::textfmt::FormatFloat(v, 'f', 6, 64);
  });
}
BENCHMARK(BM_FormatFloatFixedAppended);

// The floor of both: std::to_chars's fixed text appended.
void BM_ToCharsFixedAppended(benchmark::State& state) {
  AppendFixedLoop(state, [](std::string& row, double v) {
    char buf[400];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    row.append(buf, r.ptr);
  });
}
BENCHMARK(BM_ToCharsFixedAppended);

std::string Repeat(const std::string& piece, size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

void BM_QuoteAscii(benchmark::State& state) {
  const std::string text = Repeat("select name, \"qty\" from orders\twhere id = 7\n", 4096);
  for (auto _ : state) benchmark::DoNotOptimize(dravo::textfmt::Quote(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuoteAscii);

void BM_QuoteUnicode(benchmark::State& state) {
  // Multi-byte printable runes, a no-break space and an invalid byte.
  const std::string text = Repeat(
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xc3\xa9t\xc3\xa9 \xc2\xa0 \xff \xf0\x9f\x98\x80 ",
      4096);
  for (auto _ : state) benchmark::DoNotOptimize(dravo::textfmt::Quote(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuoteUnicode);

}  // namespace

BENCHMARK_MAIN();
