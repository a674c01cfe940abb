// Reading raw documents: validating and iterating a cursor-sized batch of mixed
// documents, and looking keys up in a wide document.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/document_sequence.h"

namespace {

using namespace dravo::bsoncore;  // NOLINT: benchmark brevity

// About 1 KB: scalars of most types, a nested document and an array.
Buffer MixedDocument(int seed) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  AppendObjectIDElement(b, "_id", dravo::primitive::NewObjectID());
  AppendStringElement(b, "name", "customer-" + std::to_string(seed));
  AppendInt32Element(b, "age", seed % 90);
  AppendInt64Element(b, "visits", seed * 1000LL);
  AppendDoubleElement(b, "score", seed * 0.25);
  AppendBooleanElement(b, "active", seed % 2 == 0);
  AppendDateTimeElement(b, "created", 1700000000000LL + seed);
  AppendDecimal128Element(b, "balance", dravo::primitive::Decimal128(0x3040000000000000ULL, seed));
  int32_t addr = AppendDocumentElementStart(b, "address");
  AppendStringElement(b, "street", "1 Long Street Name For Padding");
  AppendStringElement(b, "city", "Springfield");
  AppendInt32Element(b, "zip", 12345);
  AppendDocumentEnd(b, addr).IgnoreError();
  int32_t tags = AppendArrayElementStart(b, "tags");
  for (int i = 0; i < 20; ++i)
    AppendStringElement(b, std::to_string(i), "tag-value-" + std::to_string(i));
  AppendArrayEnd(b, tags).IgnoreError();
  AppendStringElement(b, "notes", std::string(300, 'n'));
  AppendNullElement(b, "deleted");
  AppendDocumentEnd(b, idx).IgnoreError();
  return b;
}

void BM_ValidateAndIterateBatch(benchmark::State& state) {
  // One cursor batch: 10,000 documents back to back.
  Buffer batch;
  for (int i = 0; i < 10000; ++i) {
    Buffer d = MixedDocument(i);
    batch.insert(batch.end(), d.begin(), d.end());
  }
  for (auto _ : state) {
    DocumentSequence seq{SequenceStyle, batch, 0};
    int64_t count = 0;
    while (true) {
      dravo::Result<Document> d = seq.Next();
      if (!d.ok()) break;
      if (!d->Validate().ok()) state.SkipWithError("invalid document");
      std::vector<Element> elems;
      if (!d->Elements(&elems).ok()) state.SkipWithError("iteration failed");
      for (const Element& e : elems) count += static_cast<int64_t>(e.Value().Data.size());
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.SetItemsProcessed(state.iterations() * 10000);
  state.counters["doc_bytes"] = static_cast<double>(batch.size()) / 10000;
}
BENCHMARK(BM_ValidateAndIterateBatch)->Unit(benchmark::kMillisecond);

void BM_LookupIn50FieldDocument(benchmark::State& state) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  for (int i = 0; i < 50; ++i) AppendInt32Element(b, "field_" + std::to_string(i), i);
  AppendDocumentEnd(b, idx).IgnoreError();
  Document doc(b);
  const std::string keys[] = {"field_0", "field_25", "field_49", "missing"};
  size_t k = 0;
  for (auto _ : state) {
    dravo::Result<Value> v = doc.LookupErr(keys[k++ & 3]);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupIn50FieldDocument);

void BM_Int32OK(benchmark::State& state) {
  Buffer b;
  AppendInt32(b, 42);
  Value v{dravo::bsontype::Type::Int32, b};
  for (auto _ : state) benchmark::DoNotOptimize(v.Int32OK());
}
BENCHMARK(BM_Int32OK);

}  // namespace

BENCHMARK_MAIN();
