// BSON documents becoming SQL values: a batch of 100,000 documents of ten mixed fields
// (as a fully read cursor would deliver them) turned into SQL values, each written as
// its text form and as its MySQL text-protocol bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "collation/collation.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "evaluator/values/bson_value.h"

namespace {

using namespace dravo::bsoncore;  // NOLINT: benchmark brevity
namespace values = dravo::values;
namespace types = dravo::types;

constexpr int kDocuments = 100000;

Buffer TenFieldDocument(int seed) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  AppendObjectIDElement(b, "_id", dravo::primitive::NewObjectID());
  AppendStringElement(b, "name", "customer-" + std::to_string(seed));
  AppendInt32Element(b, "age", seed % 90);
  AppendInt64Element(b, "visits", seed * 1000LL);
  AppendDoubleElement(b, "score", seed * 0.25);
  AppendBooleanElement(b, "active", seed % 2 == 0);
  AppendDateTimeElement(b, "created", 1700000000000LL + seed * 997LL);
  AppendDecimal128Element(b, "balance", dravo::primitive::Decimal128(0x3040000000000000ULL, seed));
  AppendStringElement(b, "city", seed % 3 == 0 ? "Springfield" : "A longer city name here");
  AppendNullElement(b, "deleted");
  AppendDocumentEnd(b, idx).IgnoreError();
  return b;
}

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

const Batch& TheBatch() {
  static const Batch batch;
  return batch;
}

// Converts every field and hands each value to `write`.
template <typename Write>
void ConvertBatch(benchmark::State& state, Write&& write) {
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
        dravo::Result<values::SQLValue> sql = values::BSONValueToSQLValue(
            values::DravoSQLValueKind, static_cast<types::EvalType>(v.Type), types::EvalBinary,
            v.Data);
        if (!sql.ok()) state.SkipWithError("conversion failed");
        row.push_back(*std::move(sql));
      }
      for (const values::SQLValue& v : row) write(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.bytes));
}

void BM_BatchToSQLValuesAndText(benchmark::State& state) {
  size_t total = 0;
  ConvertBatch(state, [&](const values::SQLValue& v) { total += v.String().size(); });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_BatchToSQLValuesAndText)->Unit(benchmark::kMillisecond);

void BM_BatchToSQLValuesAndWire(benchmark::State& state) {
  const dravo::collation::Charset& utf8 = **dravo::collation::GetCharset("utf8");
  size_t total = 0;
  ConvertBatch(state, [&](const values::SQLValue& v) {
    dravo::Result<std::optional<std::string>> w = v.WireProtocolEncode(utf8, 0);
    if (w.ok() && w->has_value()) total += (*w)->size();
  });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_BatchToSQLValuesAndWire)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
