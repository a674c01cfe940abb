// Decoding a zlib-compressed reply of a database read: the driver's own decoder (as
// the envelope's unwrapping calls it, into a buffer reused from the reply before)
// beside zlib's inflate of the same stream into the same buffer. The batch is 16 MiB
// of documents of the in-memory benchmark's shape, compressed by zlib at its default
// level as the test peer sends them. Each iteration decodes with both, in turns (the
// first alternating), and checks that both gave the documents back; the iteration's
// time is ours, the ratio that of the two sides' medians of thread CPU time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"

namespace dravo::bench {
namespace {

using bsoncore::Buffer;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Documents {_id, a, b, c, d, e} one after another up to 16 MiB.
Buffer Batch() {
  std::mt19937 rng(11);
  Buffer batch;
  for (int i = 0; batch.size() < (size_t{16} << 20); ++i) {
    Buffer elems;
    bsoncore::AppendInt32Element(elems, "_id", i);
    bsoncore::AppendInt32Element(elems, "a", static_cast<int32_t>(rng() % 2000001) - 1000000);
    bsoncore::AppendStringElement(
        elems, "b", "item-" + std::to_string(rng() % 1000003) + "-" + std::to_string(i % 97));
    bsoncore::AppendDoubleElement(elems, "c", static_cast<double>(rng() % 1000003) / 7.0);
    bsoncore::AppendInt32Element(elems, "d", static_cast<int32_t>(rng() % 1000));
    bsoncore::AppendStringElement(elems, "e",
                                  "event " + std::to_string(i) + " of the in-memory benchmark");
    Buffer doc;
    bsoncore::BuildDocument(doc, {bsoncore::ByteView(elems)});
    batch.insert(batch.end(), doc.begin(), doc.end());
  }
  return batch;
}

void BM_DriverInflateOverZlib(benchmark::State& state) {
  const Buffer batch = Batch();
  wiremessage::CompressionOpts opts;
  opts.Compressor = wiremessage::CompressorID::CompressorZLib;
  opts.ZlibLevel = Z_DEFAULT_COMPRESSION;
  const Result<Buffer> stream = wiremessage::CompressPayload(batch, opts);
  if (!stream.ok()) {
    state.SkipWithError(stream.status().ToString().c_str());
    return;
  }
  // The reply as it arrives: an OP_COMPRESSED envelope around the stream.
  Buffer wire;
  const int32_t at = wiremessage::AppendHeaderStart(wire, 1, 0, wiremessage::OpCode::OpCompressed);
  wiremessage::AppendCompressedOriginalOpCode(wire, wiremessage::OpCode::OpMsg);
  wiremessage::AppendCompressedUncompressedSize(wire, static_cast<int32_t>(batch.size()));
  wiremessage::AppendCompressedCompressorID(wire, opts.Compressor);
  wiremessage::AppendCompressedCompressedMessage(wire, *stream);
  bsoncore::UpdateLength(wire, at, static_cast<int32_t>(wire.size()) - at);
  // Both sides write into room they already hold, as a reused reply buffer does.
  Buffer ours, theirs(batch.size());
  ours.reserve(batch.size() + 64);
  PairedRuns runs;
  for (auto _ : state) {
    std::string error;
    auto run_ours = [&]() -> double {
      const double t0 = ThreadCpuSeconds();
      const Status st = wiremessage::DecompressWireMessageInto(wire, &ours);
      const double used = ThreadCpuSeconds() - t0;
      const size_t header = wiremessage::HeaderLength;
      if (!st.ok() || ours.size() != header + batch.size() ||
          !std::equal(batch.begin(), batch.end(), ours.begin() + header)) {
        error = "the driver's decoding differs";
        return -1;
      }
      return used;
    };
    auto run_zlib = [&]() -> double {
      const double t0 = ThreadCpuSeconds();
      uLongf n = theirs.size();
      const int rc = uncompress(theirs.data(), &n, stream->data(), stream->size());
      const double used = ThreadCpuSeconds() - t0;
      if (rc != Z_OK || theirs != batch) {
        error = "zlib's decoding differs";
        return -1;
      }
      return used;
    };
    if (!runs.Run(run_ours, run_zlib)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(runs.ours.back());
  }
  runs.Report(state, "ours_ms", "zlib_ms", 1000, "ratio_to_zlib");
  state.counters["batch_mb"] = static_cast<double>(batch.size()) / (1 << 20);
  state.counters["compressed_mb"] = static_cast<double>(stream->size()) / (1 << 20);
}
BENCHMARK(BM_DriverInflateOverZlib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace dravo::bench

BENCHMARK_MAIN();
