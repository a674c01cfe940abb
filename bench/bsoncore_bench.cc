// Reading raw documents: validating and iterating a cursor-sized batch of mixed
// documents, and looking keys up in a wide document.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/document_sequence.h"

namespace {

using namespace dravo::bsoncore;  // NOLINT: benchmark brevity

// About 1 KB: scalars of most types, a nested document and an array.
Buffer MixedDocument(int seed) {
  Buffer b;
  // The start call returns an index that the matching end call needs. The nested document and the
  // array each close with their own index before the outer document does.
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
  // An array is stored as a document whose keys are the decimal positions, here "0" to "19".
  for (int i = 0; i < 20; ++i)
    AppendStringElement(b, std::to_string(i), "tag-value-" + std::to_string(i));
  AppendArrayEnd(b, tags).IgnoreError();
  AppendStringElement(b, "notes", std::string(300, 'n'));
  AppendNullElement(b, "deleted");
  AppendDocumentEnd(b, idx).IgnoreError();
  return b;
}

// One cursor batch: 10,000 documents back to back.
const Buffer& Batch() {
  // Built once, on the first call. The batch benchmarks call Batch() ahead of their timed loops,
  // so the building stays out of the measured time.
  static const Buffer batch = [] {
    Buffer b;
    for (int i = 0; i < 10000; ++i) {
      Buffer d = MixedDocument(i);
      // Nothing separates the documents: the length at the start of each one is what tells a
      // reader where the next begins.
      b.insert(b.end(), d.begin(), d.end());
    }
    return b;
  }();
  return batch;
}

// Called after the timed loop, when state.iterations() holds the final count. The 10000 here must
// match the loop bound in Batch(), or the item rate and doc_bytes come out wrong.
void SetBatchCounters(benchmark::State& state) {
  const Buffer& batch = Batch();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.SetItemsProcessed(state.iterations() * 10000);
  state.counters["doc_bytes"] = static_cast<double>(batch.size()) / 10000;
}

// The list form: Validate, then Elements into a vector, then each element's Value.
void BM_ValidateAndIterateBatch(benchmark::State& state) {
  const Buffer& batch = Batch();
  for (auto _ : state) {
    // A new sequence per iteration starts again at offset 0, so each iteration reads the whole
    // batch.
    DocumentSequence seq{SequenceStyle, batch, 0};
    int64_t count = 0;
    while (true) {
      dravo::Result<Document> d = seq.Next();
      if (!d.ok()) break;
      if (!d->Validate().ok()) state.SkipWithError("invalid document");
      // Declared inside the loop, so the cost of growing a vector for each document is part of
      // what this form measures.
      std::vector<Element> elems;
      if (!d->Elements(&elems).ok()) state.SkipWithError("iteration failed");
      for (const Element& e : elems) count += static_cast<int64_t>(e.Value().Data.size());
    }
    benchmark::DoNotOptimize(count);
  }
  SetBatchCounters(state);
}
BENCHMARK(BM_ValidateAndIterateBatch)->Unit(benchmark::kMillisecond);

// The cursor form: one validating pass per document gives every value, allocating nothing.
void BM_ValidateAndIterateBatchCursor(benchmark::State& state) {
  const Buffer& batch = Batch();
  for (auto _ : state) {
    DocumentSequence seq{SequenceStyle, batch, 0};
    int64_t count = 0;
    while (true) {
      dravo::Result<Document> d = seq.Next();
      if (!d.ok()) break;
      ElementCursor c(*d, ElementCursor::Mode::kValidate);
      while (c.Next()) count += static_cast<int64_t>(c.Value().Data.size());
      // Next() returning false ends the inner loop for a finished document and for a malformed one
      // alike; Failed() tells the two apart.
      if (c.Failed()) state.SkipWithError("invalid document");
    }
    benchmark::DoNotOptimize(count);
  }
  SetBatchCounters(state);
}
BENCHMARK(BM_ValidateAndIterateBatchCursor)->Unit(benchmark::kMillisecond);

// The floor: a plain walker written for the purpose that checks the same lengths and
// terminators (document frame, key terminator, value length by type) and visits every
// value, with nothing else around it.
int64_t FloorValueLength(const uint8_t* p, size_t avail, uint8_t t) {
  // Handles values that begin with an int32 length. `extra` is the number of bytes that length
  // leaves out. memcpy is used because p may be unaligned, and the sum is done in 64 bits, so a
  // length near the int32 maximum can't overflow.
  auto prefixed = [&](int64_t extra) -> int64_t {
    if (avail < 4) return -1;
    int32_t n;
    std::memcpy(&n, p, 4);
    return n < 0 ? -1 : n + extra;
  };
  switch (t) {
    case 0x01:
    case 0x09:
    case 0x11:
    case 0x12:
      // Fixed sizes are returned without looking at `avail`; FloorWalk compares the result with
      // the bytes left.
      return 8;
    case 0x02:
    case 0x0D:
    case 0x0E:
      // A string's length counts its text and final NUL but not the prefix: "abc" stores 4 and
      // takes 8 bytes.
      return prefixed(4);
    case 0x03:
    case 0x04:
    case 0x0F:
      // These lengths already include their own four bytes, so nothing is added.
      return prefixed(0);
    case 0x05:
      // Four bytes of prefix and one of subtype precede the payload: 10 bytes of binary take 15.
      return prefixed(5);
    case 0x06:
    case 0x0A:
    case 0x7F:
    case 0xFF:
      return 0;
    case 0x07:
      return 12;
    case 0x08:
      return 1;
    case 0x0C:
      // A string followed by a 12-byte ObjectID: 4 + 12 beyond the stored length.
      return prefixed(16);
    case 0x10:
      return 4;
    case 0x13:
      return 16;
    // Two NUL-terminated strings, pattern then options. For "ab" and "i", k is 3, the second NUL
    // is at offset 4 and the result is 5. If the first NUL is the last available byte, the second
    // search covers zero bytes and yields -1.
    case 0x0B: {
      const void* a = std::memchr(p, 0, avail);
      if (a == nullptr) return -1;
      size_t k = static_cast<size_t>(static_cast<const uint8_t*>(a) - p) + 1;
      const void* c = std::memchr(p + k, 0, avail - k);
      return c == nullptr ? -1 : static_cast<const uint8_t*>(c) - p + 1;
    }
    default:
      return -1;
  }
}

// Returns false for a malformed document; adds each value's size to *count.
bool FloorWalk(const uint8_t* doc, size_t size, int64_t* count) {
  // The smallest document is five bytes: the int32 length and the closing zero.
  if (size < 5) return false;
  int32_t declared;
  std::memcpy(&declared, doc, 4);
  // The order matters: negative lengths are rejected before the cast to size_t, and the last byte
  // is read only once it is known to lie inside the buffer.
  if (declared < 5 || static_cast<size_t>(declared) > size || doc[declared - 1] != 0) return false;
  const uint8_t* p = doc + 4;
  const uint8_t* end = doc + declared - 1;
  while (p < end) {
    const uint8_t t = *p;
    // The search stops at `end`. With no NUL found, key_len is end - p - 1, which puts v at end +
    // 1, and the next check rejects it.
    const size_t key_len = strnlen(reinterpret_cast<const char*>(p + 1), end - p - 1);
    const uint8_t* v = p + 1 + key_len + 1;
    // v == end is allowed, since a last element such as a null has no value bytes.
    if (v > end) return false;
    const int64_t len = FloorValueLength(v, end - v, t);
    if (len < 0 || len > end - v) return false;
    *count += len;
    p = v + len;
  }
  return p == end;
}

void BM_FloorWalkerBatch(benchmark::State& state) {
  const Buffer& batch = Batch();
  for (auto _ : state) {
    int64_t count = 0;
    size_t pos = 0;
    while (pos + 4 <= batch.size()) {
      int32_t n;
      std::memcpy(&n, batch.data() + pos, 4);
      if (n <= 0 || pos + static_cast<size_t>(n) > batch.size()) break;
      if (!FloorWalk(batch.data() + pos, static_cast<size_t>(n), &count)) {
        state.SkipWithError("invalid document");
      }
      pos += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(count);
  }
  SetBatchCounters(state);
}
BENCHMARK(BM_FloorWalkerBatch)->Unit(benchmark::kMillisecond);

void BM_LookupIn50FieldDocument(benchmark::State& state) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  for (int i = 0; i < 50; ++i) AppendInt32Element(b, "field_" + std::to_string(i), i);
  AppendDocumentEnd(b, idx).IgnoreError();
  Document doc(b);
  // First, middle and last field, then a miss that scans everything. The `& 3` below cycles
  // through exactly these four, so changing their number means changing the mask.
  const std::string keys[] = {"field_0", "field_25", "field_49", "missing"};
  size_t k = 0;
  for (auto _ : state) {
    dravo::Result<Value> v = doc.LookupErr(keys[k++ & 3]);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupIn50FieldDocument);

// The floor of a lookup: the same scan with strlen and memcmp, nothing checked.
void BM_LookupPlainScan(benchmark::State& state) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  for (int i = 0; i < 50; ++i) AppendInt32Element(b, "field_" + std::to_string(i), i);
  AppendDocumentEnd(b, idx).IgnoreError();
  const std::string keys[] = {"field_0", "field_25", "field_49", "missing"};
  size_t k = 0;
  for (auto _ : state) {
    const std::string& key = keys[k++ & 3];
    const uint8_t* p = b.data() + 4;
    const uint8_t* end = b.data() + b.size() - 1;
    const uint8_t* found = nullptr;
    while (p < end) {
      const char* name = reinterpret_cast<const char*>(p + 1);
      const size_t n = std::strlen(name);
      const uint8_t* v = p + 2 + n;
      // Comparing lengths first keeps "field_2" from matching "field_25" and memcmp within both
      // names.
      if (n == key.size() && std::memcmp(name, key.data(), n) == 0) {
        found = v;
        break;
      }
      // Each value here is an int32, so the step is always 4 and the -1 result can't occur.
      p = v + FloorValueLength(v, end - v, *p);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupPlainScan);

// What a malformed document costs: the error with its kept bytes and call stack.
void BM_InsufficientBytesError(benchmark::State& state) {
  Buffer b(1 << 20, 0);
  // These four bytes, little-endian, declare a length of 2147483647 in a buffer of 1048576 bytes.
  b[0] = 0xff;
  b[1] = 0xff;
  b[2] = 0xff;
  b[3] = 0x7f;
  Document doc(b);
  for (auto _ : state) benchmark::DoNotOptimize(doc.LookupErr("x"));
}
BENCHMARK(BM_InsufficientBytesError);

// What a missing key costs beyond the scan: the shared error value.
void BM_MissingKeyError(benchmark::State& state) {
  Buffer b;
  int32_t idx = AppendDocumentStart(b);
  // A single short element keeps the scan minimal, so the error dominates the time.
  AppendInt32Element(b, "a", 1);
  AppendDocumentEnd(b, idx).IgnoreError();
  Document doc(b);
  for (auto _ : state) benchmark::DoNotOptimize(doc.LookupErr("x"));
}
BENCHMARK(BM_MissingKeyError);

void BM_Int32OK(benchmark::State& state) {
  Buffer b;
  // Just the four value bytes, with no type byte or key; the type is given to Value separately.
  AppendInt32(b, 42);
  Value v{dravo::bsontype::Type::Int32, b};
  for (auto _ : state) benchmark::DoNotOptimize(v.Int32OK());
}
BENCHMARK(BM_Int32OK);

}  // namespace

BENCHMARK_MAIN();
