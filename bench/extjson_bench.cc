// Extended JSON and binary BSON readers and writers on a ~10 MB corpus of
// documents, beside nlohmann::json parsing and dumping the same text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/extjson_reader.h"
#include "dravo-driver/bson/bsonrw/extjson_writer.h"

namespace {

using namespace dravo::bsonrw;

// {"docs": [ ... ]}: documents of the shapes a schema sample or a cursor batch
// holds, in relaxed Extended JSON, about 10 MB in all.
const std::string& Corpus() {
  // Built on the first call and never freed, so the reference stays valid until exit, and the
  // library's repeated calls of a benchmark function reuse the same text.
  static const std::string* const text = [] {
    auto* s = new std::string("{\"docs\":[");
    // The size is tested before each document, so the text ends a little past 10,000,000 bytes,
    // always on a whole document.
    for (int i = 0; s->size() < 10'000'000; ++i) {
      if (i > 0) s->push_back(',');
      *s += "{\"_id\":{\"$oid\":\"5e3b0f2a9c1d4e7f80a1";
      // Four hex digits complete the 20 fixed ones to the 24 an ObjectId needs: i = 255 appends
      // "00ff". The mask keeps it at four digits, which with the terminator fit in the buffer.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04x", i & 0xffff);
      *s += hex;
      *s += "\"},\"name\":\"customer number " + std::to_string(i) +
            "\",\"age\":" + std::to_string(20 + i % 60) +
            ",\"balance\":" + std::to_string(i * 1.25) +
            ",\"active\":" + (i % 3 == 0 ? "true" : "false") +
            ",\"joined\":{\"$date\":\"2012-12-24T12:15:30.501Z\"}"
            ",\"tags\":[\"a\",\"bb\",\"ccc\"],\"address\":{\"street\":\"Main St " +
            std::to_string(i % 1000) + "\",\"zip\":\"" + std::to_string(10000 + i % 89999) +
            "\",\"geo\":[" + std::to_string(i % 180) + ".5," + std::to_string(i % 90) +
            ".25]},\"visits\":" + std::to_string(int64_t{i} * 100'000'000) + "}";
    }
    *s += "]}";
    return s;
  }();
  return *text;
}

const std::vector<uint8_t>& CorpusBytes() {
  static const std::vector<uint8_t>* const bytes = [] {
    MemorySource src(Corpus());
    auto vr = NewExtJSONValueReader(&src, false);
    // The bytes are copied out of the call's temporary result into a vector that lives until exit.
    return new std::vector<uint8_t>(*Copier().CopyDocumentToBytes(**vr));
  }();
  return *bytes;
}

// The timed work goes from text straight to BSON bytes, with a new source and reader in each
// iteration so that every pass starts at the first byte.
void BM_ExtJSONParseToBSON(benchmark::State& state) {
  const std::string& text = Corpus();
  for (auto _ : state) {
    MemorySource src(text);
    auto vr = NewExtJSONValueReader(&src, false);
    auto bytes = Copier().CopyDocumentToBytes(**vr);
    if (!bytes.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExtJSONParseToBSON)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = Corpus();
  for (auto _ : state) {
    // This builds a tree of values rather than a byte buffer, and j's destruction at the end of
    // the body is timed too.
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_ExtJSONWriteRelaxed(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = CorpusBytes();
  // The pool outlives the loop, so a writer put back in one iteration can serve the next.
  ExtJSONValueWriterPool pool;
  // Kept outside the loop because sw ends with each iteration; the rate counts the bytes written,
  // not the corpus text.
  size_t out_size = 0;
  for (auto _ : state) {
    SliceWriter sw;
    auto vw = pool.Get(&sw, false, false);
    auto vr = NewBSONDocumentReader(bytes);
    if (!Copier().CopyDocument(*vw, *vr).ok()) state.SkipWithError("write failed");
    pool.Put(vw);
    out_size = sw.bytes.size();
    benchmark::DoNotOptimize(sw.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out_size));
}
BENCHMARK(BM_ExtJSONWriteRelaxed)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  // Parsed before the loop, so only dumping is timed.
  const nlohmann::json j = nlohmann::json::parse(Corpus());
  size_t out_size = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    out_size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // The dump's own length sets the rate, and it can differ from the corpus: a balance of 1.250000
  // comes out as 1.25.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out_size));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_BSONReaderToBSONWriter(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = CorpusBytes();
  BSONValueWriterPool pool;
  for (auto _ : state) {
    SliceWriter sw;
    // A BSON copy should need about the input's size, so reserving it keeps regrowth out of the
    // figure; the allocation itself is still timed.
    sw.bytes.reserve(bytes.size());
    auto vw = pool.Get(&sw);
    auto vr = NewBSONDocumentReader(bytes);
    if (!Copier().CopyDocument(*vw, *vr).ok()) state.SkipWithError("copy failed");
    pool.Put(vw);
    benchmark::DoNotOptimize(sw.bytes.data());
  }
  // This rate counts BSON bytes, so compare times rather than rates with the JSON benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BSONReaderToBSONWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
