// BSON documents becoming SQL values: a batch of 100,000 documents of ten mixed fields
// (as a fully read cursor would deliver them) turned into SQL values, each written as
// its text form and as its MySQL text-protocol bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "collation/collation.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/values/bson_value.h"

// Every C++ allocation of the process is counted, so that a benchmark can report how
// many its loop made per field.
std::atomic<int64_t> g_allocations{0};

// The default array form of new forwards here and is counted too, while direct malloc calls are
// not. Relaxed order is enough because the counter is a plain total that orders no other memory. A
// size of 0 asks for 1 byte, since malloc(0) may return null, which would be taken for a failure.
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The replaced operator new allocates with malloc, so free is the matching release;
// gcc cannot see that through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// Compilers may call the sized form instead of the plain one, so both must release with free.
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace dravo::bsoncore;  // NOLINT: benchmark brevity
namespace values = dravo::values;
namespace types = dravo::types;

// Also the multiplier in the reported item and field counts, so those follow a change made here.
constexpr int kDocuments = 100000;

// The ten appends below are what the literal 10 in SetFieldCounters stands for, so adding or
// removing a field means changing both. Values follow from the seed, except `_id`, which is new in
// each run but keeps its 12 bytes.
Buffer TenFieldDocument(int seed) {
  Buffer b;
  // BSON puts a document's length before its elements, and it is known only at the end, so the
  // start position is kept for AppendDocumentEnd.
  int32_t idx = AppendDocumentStart(b);
  AppendObjectIDElement(b, "_id", dravo::primitive::NewObjectID());
  AppendStringElement(b, "name", "customer-" + std::to_string(seed));
  AppendInt32Element(b, "age", seed % 90);
  AppendInt64Element(b, "visits", seed * 1000LL);
  AppendDoubleElement(b, "score", seed * 0.25);
  AppendBooleanElement(b, "active", seed % 2 == 0);
  AppendDateTimeElement(b, "created", 1700000000000LL + seed * 997LL);
  // The seed goes into the low half, the only half that AppendFloorText prints.
  AppendDecimal128Element(b, "balance", dravo::primitive::Decimal128(0x3040000000000000ULL, seed));
  // One document in three gets an 11-character city, the others one of 23 characters, which is too
  // long for the inline storage of a libstdc++ std::string, so copying it there allocates.
  AppendStringElement(b, "city", seed % 3 == 0 ? "Springfield" : "A longer city name here");
  AppendNullElement(b, "deleted");
  AppendDocumentEnd(b, idx).IgnoreError();
  return b;
}

// Holds the encoded documents and their total size, which the benchmarks report as bytes
// processed.
struct Batch {
  std::vector<Buffer> docs;
  size_t bytes = 0;
  Batch() {
    docs.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
      docs.push_back(TenFieldDocument(i));
      bytes += docs.back().size();
    }
  }
};

// Built at the first call and then shared. The benchmarks call it before their timed loops, which
// keeps the building out of the measured time.
const Batch& TheBatch() {
  static const Batch batch;
  return batch;
}

// Converts every field and hands each value to `write`.
template <typename Write>
void ConvertBatch(benchmark::State& state, Write&& write) {
  // Both vectors live outside the loop and are only cleared, so they keep their capacity and soon
  // stop allocating for their own storage.
  const Batch& batch = TheBatch();
  std::vector<Element> elems;
  std::vector<values::SQLValue> row;
  for (auto _ : state) {
    for (const Buffer& doc : batch.docs) {
      elems.clear();
      if (!Document(doc).Elements(&elems).ok()) state.SkipWithError("iteration failed");
      row.clear();
      for (const Element& e : elems) {
        const Value v = e.Value();
        // The BSON type is cast straight to EvalType, so the two enumerations must number the
        // types alike.
        dravo::Result<values::SQLValue> sql = values::BSONValueToSQLValue(
            values::DravoSQLValueKind, static_cast<types::EvalType>(v.Type), types::EvalBinary,
            v.Data);
        if (!sql.ok()) state.SkipWithError("conversion failed");
        row.push_back(*std::move(sql));
      }
      // Writing starts once the whole document is converted, so a row's values exist together,
      // unlike in BM_BatchToWireRow, which writes each one as it is made.
      for (const values::SQLValue& v : row) write(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.bytes));
}

void BM_BatchToSQLValuesAndText(benchmark::State& state) {
  size_t total = 0;
  // Adding up the sizes and handing the sum to DoNotOptimize gives the texts a use, so the
  // compiler cannot drop the work.
  ConvertBatch(state, [&](const values::SQLValue& v) { total += v.String().size(); });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_BatchToSQLValuesAndText)->Unit(benchmark::kMillisecond);

void BM_BatchToSQLValuesAndWire(benchmark::State& state) {
  const dravo::collation::Charset& utf8 = **dravo::collation::GetCharset("utf8");
  size_t total = 0;
  ConvertBatch(state, [&](const values::SQLValue& v) {
    // Two layers are unwrapped: the Result for failure and the optional for a value without bytes.
    // Neither case adds to the total.
    dravo::Result<std::optional<std::string>> w = v.WireProtocolEncode(utf8, 0);
    if (w.ok() && w->has_value()) total += (*w)->size();
  });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_BatchToSQLValuesAndWire)->Unit(benchmark::kMillisecond);

// Call it after the timed loop, when the iteration count is final. Two iterations make 2,000,000
// fields, so 500,000 allocations would show as 0.25 per field.
void SetFieldCounters(benchmark::State& state, int64_t allocations) {
  const Batch& batch = TheBatch();
  state.counters["allocs_per_field"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kDocuments * 10);
  state.SetItemsProcessed(state.iterations() * kDocuments);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.bytes));
  // kIsRate divides the fields by the elapsed time and kInvert turns that into seconds per field.
  // 1,000,000 fields in 20 ms give 0.00000002, which the console prints as 20n, hence the
  // counter's name.
  state.counters["ns_per_field"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kDocuments * 10),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// The row path as the server runs it: the element cursor, each value to an SQL value,
// its text-protocol bytes appended to the row being written (reused row to row).
void BM_BatchToWireRow(benchmark::State& state) {
  const Batch& batch = TheBatch();
  const dravo::collation::Charset& utf8 = **dravo::collation::GetCharset("utf8");
  std::string row;
  size_t total = 0;
  // Read after the batch and the charset are at hand, so that building them is not counted as work
  // of the loop.
  const int64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const Buffer& doc : batch.docs) {
      row.clear();
      // Braces are needed: with parentheses this line would declare a function named c.
      ElementCursor c{Document(doc)};
      while (c.Next()) {
        const Value v = c.Value();
        dravo::Result<values::SQLValue> sql = values::BSONValueToSQLValue(
            values::DravoSQLValueKind, static_cast<types::EvalType>(v.Type), types::EvalBinary,
            v.Data);
        if (!sql.ok()) state.SkipWithError("conversion failed");
        dravo::Result<bool> w = sql->AppendWireProtocol(&row, utf8, 0);
        if (!w.ok()) state.SkipWithError("encoding failed");
      }
      // Next returns false at the end and after an error alike, so only this check tells a
      // complete row from one cut short.
      if (c.Failed()) state.SkipWithError("iteration failed");
      total += row.size();
    }
  }
  // Taken before SetFieldCounters, whose own counter entries may allocate.
  const int64_t allocations = g_allocations.load() - before;
  benchmark::DoNotOptimize(total);
  SetFieldCounters(state, allocations);
}
BENCHMARK(BM_BatchToWireRow)->Unit(benchmark::kMillisecond);

// The floor: the same cursor, each element's text written straight from its bytes
// with the plainest formatting there is (no SQL value, no checks beyond the reads).
void AppendFloorText(std::string& row, const Value& v) {
  // Enough for this batch, whose longest text built here is the 24 hex digits of an ObjectID. A
  // very large double in fixed notation would need more room.
  char buf[64];
  switch (v.Type) {
    case dravo::bsontype::Type::ObjectID: {
      static constexpr char kHex[] = "0123456789abcdef";
      // Each byte gives two digits, the high four bits first: 0x4f becomes "4f".
      for (size_t k = 0; k < 12; ++k) {
        buf[2 * k] = kHex[v.Data[k] >> 4];
        buf[2 * k + 1] = kHex[v.Data[k] & 0xf];
      }
      row.append(buf, 24);
      return;
    }
    case dravo::bsontype::Type::String:
      // A BSON string has a 4-byte length in front and a zero byte behind, 5 bytes that are not
      // text: "Springfield" takes 16 bytes and 11 are appended.
      row.append(reinterpret_cast<const char*>(v.Data.data()) + 4, v.Data.size() - 5);
      return;
    case dravo::bsontype::Type::Int32: {
      int32_t i;
      // Copied with memcpy because the bytes may not be aligned for an int32_t. BSON is
      // little-endian, so this reads correctly on a little-endian host.
      std::memcpy(&i, v.Data.data(), 4);
      row.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
      return;
    }
    case dravo::bsontype::Type::Int64: {
      int64_t i;
      std::memcpy(&i, v.Data.data(), 8);
      row.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
      return;
    }
    case dravo::bsontype::Type::Double: {
      double d;
      std::memcpy(&d, v.Data.data(), 8);
      // Without a precision, to_chars writes the shortest digits that read back as the same
      // double: seed 3 gives 0.75 and seed 4 gives 1.
      row.append(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr);
      return;
    }
    case dravo::bsontype::Type::Boolean:
      row += v.Data[0] != 0 ? '1' : '0';
      return;
    case dravo::bsontype::Type::DateTime: {
      int64_t ms;
      std::memcpy(&ms, v.Data.data(), 8);
      const auto tp =
          std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
      // floor rounds towards earlier days, so the time of day stays non-negative even before 1970.
      const auto day = std::chrono::floor<std::chrono::days>(tp);
      const std::chrono::year_month_day ymd(day);
      const std::chrono::hh_mm_ss<std::chrono::milliseconds> hms(tp - day);
      // Milliseconds are left out: seeds 0 and 1 both give 2023-11-14 22:13:20, and seed 2, 1994
      // ms after the start, gives 22:13:21.
      const int n = std::snprintf(
          buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
          static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count()));
      row.append(buf, static_cast<size_t>(n));
      return;
    }
    case dravo::bsontype::Type::Decimal128: {
      // The benchmark's decimals are integers: the low half's digits.
      uint64_t low;
      std::memcpy(&low, v.Data.data(), 8);
      row.append(buf, std::to_chars(buf, buf + sizeof buf, low).ptr);
      return;
    }
    default:
      return;  // NULL: the marker byte only
  }
}

// Same batch, cursor, reused row and counters as BM_BatchToWireRow, so the difference between the
// two is roughly what SQL values and protocol encoding cost per field.
void BM_FloorBatchToWireRow(benchmark::State& state) {
  const Batch& batch = TheBatch();
  std::string row;
  size_t total = 0;
  const int64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const Buffer& doc : batch.docs) {
      row.clear();
      ElementCursor c{Document(doc)};
      while (c.Next()) AppendFloorText(row, c.Value());
      total += row.size();
    }
  }
  const int64_t allocations = g_allocations.load() - before;
  benchmark::DoNotOptimize(total);
  SetFieldCounters(state, allocations);
}
BENCHMARK(BM_FloorBatchToWireRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
