// ORDER BY in memory. The stage reads and buffers its whole input on the consumer's
// task during the first Next and then hands its rows out from the buffer on the same
// task, so no task or queue outlives the iterator. What it holds is counted in a
// monitor of its own (a child of the connection's, limited by the per-stage limit),
// which Close clears.
//
// Each term is evaluated once per row, through its compiled program. While every term's values
// admit byte-comparable keys (see sort_key.h), each row's key, all terms concatenated, is made as
// the row comes, and the sort orders (first 16 key bytes, row index) entries, looking at the rest
// of a key only for two long keys that share those bytes: memcmp and the index give CompareTo's
// order with ties in input order, without touching a value again. A term whose values mix types
// that CompareTo orders by conversions sorts the old way, std::stable_sort with CompareTo over the
// terms' values, so its results and errors stay the comparator's own.
//
// Under a LIMIT the stage keeps only the offset + count best rows in a heap ordered by
// (key, index); a row that does not beat the worst one held is given back at once.
#include "evaluator/plan/order_by_stage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "collation/collation.h"
#include "evaluator/expr/compiled.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/stage_util.h"
#include "evaluator/values/compare.h"
#include "evaluator/values/sort_key.h"
#include "internal/memdebug/allocation.h"

namespace dravo::evaluator {

namespace {

// How often the sort looks at the deadline, in comparisons.
constexpr size_t kDeadlineEvery = 4096;

// A sort entry: the first 16 key bytes as two big-endian words (zero-padded), and the
// row. Keys of the same terms are prefix-free, so two keys of at most 16 bytes with
// equal words are equal.
struct Entry {
  uint64_t p0 = 0;
  uint64_t p1 = 0;
  uint32_t index = 0;
  uint32_t isLong = 0;  // 0, or for a key of more than 16 bytes 1 + its place among those
};

uint64_t LoadBigEndian(const char* p, size_t n) {
  uint64_t x = 0;
  for (size_t i = 0; i < 8; ++i) {
    x = (x << 8) | (i < n ? static_cast<uint8_t>(p[i]) : 0u);
  }
  return x;
}

// The rows' chunks. Chunks are 2 MiB; the first few come from the allocator (a small
// input touches only the pages it fills), the rest are mappings of their own aligned to
// a huge page and marked for huge pages: a large input then takes a page fault per
// 2 MiB instead of per 4 KiB, and handing its rows out in key order, from all over the
// store, misses the TLB far less. Each mapping goes back to the system when freed.
constexpr size_t kChunkBytes = size_t{2} << 20;
__extension__ typedef unsigned __int128 u128;  // the one extension the build allows
constexpr size_t kSmallChunks = 2;

void* AllocateChunk(size_t bytes, bool mapped) {
  if (!mapped) return ::operator new(bytes);
  // Twice the size, then the parts before and after the aligned chunk are given back.
  void* p =
      mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t end = start + 2 * kChunkBytes;
  if (end > aligned + kChunkBytes) {
    munmap(reinterpret_cast<void*>(aligned + kChunkBytes), end - (aligned + kChunkBytes));
  }
  // Only advice: without huge pages the chunk works as well.
  (void)madvise(reinterpret_cast<void*>(aligned), kChunkBytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeChunk(void* p, bool mapped) {
  if (mapped) {
    munmap(p, kChunkBytes);
  } else {
    ::operator delete(p);
  }
}

// Rows held compactly: the values of all rows one after another in chunks, and the
// layout that names them once per run of rows that share it. Holding a row allocates
// nothing of its own.
//
// While every row has the names of the first (nearly always: one source, one layout),
// a row's place follows from its number, a power of two of rows to a chunk, so handing
// rows out in key order loads nothing but their values, and the loads of a block of
// them can all be started at once. The first row of another layout gives every row held
// a reference of its own (chunk, offset, width, names, size) and the store goes on so.
class RowStore {
 public:
  RowStore() = default;
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;
  ~RowStore() { Clear(); }

  // Moves the row's values in; the row keeps its layout, each value left NULL, for the
  // source to make its next row into. size is the row's accounted size, handed back by
  // Take.
  void Add(Row& row, uint64_t size) {
    RowValues& data = row.Data;
    const size_t width = data.size();
    if (layouts_.empty() || !SameRowLayout(layouts_.back().get(), row.Layout.get())) {
      layouts_.push_back(row.Layout);
      if (count_ == 0) {
        StartUniform(width);
      } else if (uniform_) {
        LeaveUniform();
      }
    }
    values::SQLValue* to = nullptr;
    if (uniform_ && count_ >= UINT32_MAX) LeaveUniform();  // past what a place can say
    if (uniform_) {
      const size_t slot = count_ - ChunkOf(count_) * rowsPerChunk_;
      if (slot == 0) NewChunk(std::max<size_t>(rowsPerChunk_ * width, 1));
      to = chunks_.back().values + slot * width;
    } else {
      if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < width) {
        NewChunk(std::max(kChunkValues, width));
      }
      const Chunk& c = chunks_.back();
      refs_.push_back({static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(c.used),
                       static_cast<uint32_t>(width), static_cast<uint32_t>(layouts_.size() - 1),
                       size < kUnknownSize ? static_cast<uint32_t>(size) : kUnknownSize});
      to = c.values + c.used;
    }
    // Raw storage: each value is moved in where it goes, never made twice.
    for (size_t j = 0; j < width; ++j) new (to + j) values::SQLValue(std::move(data[j]));
    chunks_.back().used += width;
    ++count_;
  }
  size_t size() const { return count_; }
  // Moves row i's values into *out, reusing out's capacity, and gives it their layout;
  // returns the row's accounted size.
  uint64_t Take(size_t i, Row* out) {
    const Place p = PlaceOf(i);
    out->SetLayout(layouts_[p.layout]);
    out->Data.resize(p.width);
    for (size_t j = 0; j < p.width; ++j) out->Data[j] = std::move(p.values[j]);
    return p.size != kUnknownSize ? p.size : Size(out->Data);
  }
  // Moves the values of a row taken out back into row i.
  void Restore(size_t i, RowValues& data) {
    const Place p = PlaceOf(i);
    for (size_t j = 0; j < p.width; ++j) p.values[j] = std::move(data[j]);
  }
  // Reads every cache line of row i's values and starts loading the texts they share,
  // which the consumer measures and frees (what it returns means nothing).
  uint64_t Touch(size_t i) const {
    const Place p = PlaceOf(i);
    uint64_t sum = 0;
    for (size_t j = 0; j < p.width; ++j) {
      sum += static_cast<uint64_t>(p.values[j].Type());
      p.values[j].PrefetchShared();
    }
    return sum;
  }
  // Starts loading what Touch reads first: the values themselves while rows share one
  // layout, else the row's reference.
  void Prefetch(size_t i) const {
    if (!uniform_) {
      __builtin_prefetch(&refs_[i]);
      return;
    }
    const values::SQLValue* v = UniformValues(i);
    __builtin_prefetch(v);
    __builtin_prefetch(reinterpret_cast<const char*>(v + width_) - 1);
  }
  void Clear() {
    for (Chunk& c : chunks_) {
      std::destroy_n(c.values, c.used);
      FreeChunk(c.values, c.mapped);
    }
    decltype(chunks_)().swap(chunks_);
    decltype(refs_)().swap(refs_);
    decltype(layouts_)().swap(layouts_);
    count_ = 0;
    uniform_ = false;
  }
  // The bytes the store holds apart from its values: the references and the layouts'
  // pointers (the layouts are the sources').
  uint64_t Bytes() const {
    return memdebug::HeapBytes(chunks_) + memdebug::HeapBytes(refs_) +
           memdebug::HeapBytes(layouts_);
  }

 private:
  static constexpr size_t kChunkValues = kChunkBytes / sizeof(values::SQLValue);
  static constexpr uint32_t kUnknownSize = UINT32_MAX;  // not kept: measured again
  struct Chunk {
    values::SQLValue* values;
    size_t used;  // values made
    size_t capacity;
    bool mapped;  // a mapping of its own (see AllocateChunk)
  };
  struct Ref {
    uint32_t chunk, offset, width, layout, size;
  };
  struct Place {
    values::SQLValue* values;
    size_t width;
    uint32_t layout, size;
  };

  void NewChunk(size_t capacity) {
    const size_t bytes = capacity * sizeof(values::SQLValue);
    // Past the first few chunks the input is large: its chunks go in huge pages.
    const bool mapped = bytes <= kChunkBytes && chunks_.size() >= kSmallChunks;
    chunks_.push_back(
        {static_cast<values::SQLValue*>(AllocateChunk(bytes, mapped)), 0, capacity, mapped});
  }
  void StartUniform(size_t width) {
    uniform_ = true;
    width_ = width;
    rowsPerChunk_ = std::max<size_t>(kChunkValues / std::max<size_t>(width, 1), 1);
    // n / rowsPerChunk_ as a multiplication: exact for every n and divisor below 2^32.
    divider_ = UINT64_MAX / rowsPerChunk_ + 1;
  }
  // Gives each row held its reference; later rows are placed one after another.
  void LeaveUniform() {
    uniform_ = false;
    refs_.reserve(count_);
    for (size_t i = 0; i < count_; ++i) {
      const size_t chunk = ChunkOf(i);
      refs_.push_back({static_cast<uint32_t>(chunk),
                       static_cast<uint32_t>((i - chunk * rowsPerChunk_) * width_),
                       static_cast<uint32_t>(width_), 0, kUnknownSize});
    }
  }
  size_t ChunkOf(size_t i) const {
    // A divider of 0 (the multiplier wrapped): one row to a chunk.
    if (divider_ == 0) return i;
    return static_cast<size_t>((static_cast<u128>(divider_) * i) >> 64);
  }
  values::SQLValue* UniformValues(size_t i) const {
    const size_t chunk = ChunkOf(i);
    return chunks_[chunk].values + (i - chunk * rowsPerChunk_) * width_;
  }
  Place PlaceOf(size_t i) const {
    if (uniform_) return {UniformValues(i), width_, 0, kUnknownSize};
    const Ref& r = refs_[i];
    return {chunks_[r.chunk].values + r.offset, r.width, r.layout, r.size};
  }

  std::vector<Chunk> chunks_;
  std::vector<Ref> refs_;  // one per row once rows differ in layout
  std::vector<RowLayoutPtr> layouts_;
  size_t count_ = 0;
  bool uniform_ = false;
  size_t width_ = 0;  // while uniform_: every row's
  size_t rowsPerChunk_ = 1;
  uint64_t divider_ = 0;
};

class OrderByIter final : public SourceIter {
 public:
  OrderByIter(const ExecutionConfig& cfg, ExecutionState st, RowIterPtr source,
              StageMonitor monitor, std::vector<const collation::Collation*> collations,
              std::vector<std::shared_ptr<OrderByTerm>> terms, std::optional<uint64_t> bound)
      : SourceIter(std::move(source)),
        cfg_(cfg),
        st_(std::move(st)),
        monitor_(std::move(monitor)),
        kept_(monitor_.get(), RowCharge::kInclude),
        remade_(cfg),
        collations_(std::move(collations)),
        terms_(std::move(terms)),
        bound_(bound) {
    for (const auto& t : terms_) {
      isColumn_.push_back(t->expr->is<SQLColumnExpr>());
      runners_.emplace_back(t->expr, st_);
    }
    current_.resize(terms_.size());
    owned_.resize(terms_.size());
  }
  ~OrderByIter() override { (void)OrderByIter::Close(); }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    if (!sorted_) {
      sorted_ = true;
      err_ = bound_ ? KeepBest(ctx) : Sort(ctx);
      if (!err_.ok()) return false;
    }
    err_ = ctx.Err();
    if (!err_.ok()) return false;
    if (next_ >= count_) {
      row.Data.clear();
      err_ = Excluded();
      return false;
    }
    uint64_t size = 0;
    if (bound_) {
      row.SetLayout(held_[next_].layout);
      row.Data = std::move(held_[next_].data);
      size = Size(row.Data);
      handedOut_ += size;
    } else {
      // The rows come out in key order, scattered over the store: each block of them is
      // loaded in one tight pass first, where the cache misses overlap, and the next
      // block starts loading while this one is handed out.
      if (next_ % kBlock == 0) {
        const size_t end = std::min(count_, next_ + kBlock);
        if (next_ == 0) {
          for (size_t i = next_; i < end; ++i) store_.Prefetch(RowAt(i));
        }
        uint64_t touched = 0;
        for (size_t i = next_; i < end; ++i) touched += store_.Touch(RowAt(i));
        touched_ += touched;
        for (size_t i = end; i < std::min(count_, end + kBlock); ++i) store_.Prefetch(RowAt(i));
      }
      size = store_.Take(RowAt(next_), &row);
      // The consumer releases the whole row from the connection: what it has beyond the
      // values' places, which stay in the store until Close, is counted again.
      const uint64_t held = ValuesBytes(row.Data) - row.Data.size() * sizeof(values::SQLValue);
      handedOut_ += held;
      err_ = remade_.Charge(size - held);
      if (!err_.ok()) return false;
    }
    ++next_;
    // What the consumer now holds leaves the stage's count a batch at a time.
    if (handedOut_ >= RowCharge::kBatch) err_ = Excluded();
    return err_.ok();
  }
  Status Close() override {
    if (closed_) return Status();
    // Everything held goes, whether or not the source closes cleanly.
    Status st = SourceIter::Close();
    // The monitor's Clear below gives back, to the connection too, what the stage still
    // counts: the rows handed out and the bytes counted ahead leave its count first.
    st = FirstError(std::move(st), FirstError(Excluded(), kept_.Close()));
    st = FirstError(std::move(st), FirstError(remade_.Close(), Unheld()));
    store_.Clear();
    entries_ = {};
    longKeys_ = {};
    longRefs_ = {};
    order_ = {};
    values_ = {};
    held_ = {};
    containers_ = 0;
    return FirstError(std::move(st), monitor_.Clear());
  }

 private:
  static constexpr size_t kBlock = 256;

  // A row kept under a bound, with what orders it.
  struct Held {
    std::string key;
    std::vector<values::SQLValue> values;
    RowValues data;
    RowLayoutPtr layout;  // data's
    size_t index = 0;
  };

  size_t RowAt(size_t i) const { return keys_ ? entries_[i].index : order_[i]; }

  // Uncounts the rows handed out since the last time.
  Status Excluded() {
    const uint64_t n = handedOut_;
    handedOut_ = 0;
    return n != 0 ? monitor_.Exclude(n) : Status();
  }

  // Counts a row the stage keeps (batched); a row it cannot keep is dropped, so its
  // charge on the connection goes with it. size: the row's Size; held: what the stage
  // keeps of it (the store keeps the values alone, beside the names of their layout,
  // so the rest of the row's charge on the connection goes back).
  Status Keep(Row& row, uint64_t size, uint64_t held) {
    Status st = kept_.Charge(held);
    if (!st.ok()) {
      (void)ReleaseBytes(cfg_, size);
      row.Data.clear();
      return st;
    }
    unheld_ += size - held;
    return unheld_ >= RowCharge::kBatch ? Unheld() : Status();
  }
  // Releases from the connection what the kept rows had beyond what the stage holds.
  Status Unheld() { return ReleaseBytes(cfg_, std::exchange(unheld_, 0)); }

  // What the row's values take in the store: their places in its chunks (counted as
  // they fill, as the pages they touch; the chunks are freed at Close) and what the
  // values hold beyond them.
  static uint64_t ValuesBytes(const RowValues& data) {
    uint64_t n = 0;
    for (const values::SQLValue& v : data) n += v.Size();
    return n;
  }

  // Counts the change in what the stage's own containers hold: the store's chunks and
  // names, the sort entries and keys, the terms' values and the order.
  Status CountContainers(uint64_t sorting = 0) {
    const uint64_t now = store_.Bytes() + memdebug::HeapBytes(entries_) +
                         memdebug::HeapBytes(longKeys_) + memdebug::HeapBytes(longRefs_) +
                         memdebug::HeapBytes(values_) + valuesHeld_ + memdebug::HeapBytes(order_) +
                         memdebug::HeapBytes(held_) + heldExtra_ + sorting;
    return monitor_.Recount(&containers_, now);
  }
  // What a row kept under a bound holds besides its row: its key and its terms' values.
  static uint64_t Extra(const Held& h) {
    uint64_t n = memdebug::HeapBytes(h.key) + memdebug::HeapBytes(h.values);
    for (const values::SQLValue& v : h.values) n += v.Size() - sizeof(values::SQLValue);
    return n;
  }

  // Runs every term's program over the row, and tells the columns. Each term's value is
  // then at current_: a column's where the row (or its program) holds it, so that making
  // the key copies nothing, another term's in owned_, to be moved where it is kept.
  Status EvaluateTerms(const Context& ctx, const Row& row) {
    for (size_t k = 0; k < terms_.size(); ++k) {
      if (isColumn_[k]) {
        DRAVO_ASSIGN_OR_RETURN(current_[k], runners_[k].EvaluateInPlace(ctx, cfg_, row));
      } else {
        DRAVO_ASSIGN_OR_RETURN(owned_[k], runners_[k].Evaluate(ctx, cfg_, row));
        current_[k] = &owned_[k];
      }
      if (keys_) keys_ = columns_[k].Admit(*current_[k]);
    }
    return Status();
  }
  // The terms' values of the row last evaluated into *out, for the comparator.
  void TakeTermValues(std::vector<values::SQLValue>* out) {
    out->clear();
    for (size_t k = 0; k < terms_.size(); ++k) {
      out->push_back(isColumn_[k] ? *current_[k] : std::move(owned_[k]));
    }
  }

  // The key of the row last evaluated, appended to *out.
  void AppendKey(std::string* out) {
    for (size_t k = 0; k < terms_.size(); ++k) {
      values::AppendSortKey(out, *current_[k], terms_[k]->ascending, *collations_[k], keyBuffer_);
    }
  }

  // CompareTo over the terms, each in its direction.
  Result<int> CompareValues(const values::SQLValue* a, const values::SQLValue* b) const {
    for (size_t k = 0; k < terms_.size(); ++k) {
      DRAVO_ASSIGN_OR_RETURN(int c, values::CompareTo(a[k], b[k], *collations_[k]));
      if (c != 0) return terms_[k]->ascending ? c : -c;
    }
    return 0;
  }

  void AddEntry(const std::string& key, size_t index) {
    Entry e{LoadBigEndian(key.data(), key.size()),
            LoadBigEndian(key.data() + 8, key.size() > 8 ? key.size() - 8 : 0),
            static_cast<uint32_t>(index), 0};
    if (key.size() > 16) {
      longRefs_.push_back({longKeys_.size(), key.size()});
      longKeys_ += key;
      e.isLong = static_cast<uint32_t>(longRefs_.size());
    }
    entries_.push_back(e);
  }
  std::string_view LongKey(const Entry& e) const {
    const auto& [offset, len] = longRefs_[e.isLong - 1];
    return std::string_view(longKeys_).substr(offset, len);
  }

  // Reads the whole input. Each row's key is made as it comes while every term admits
  // keys; the values of terms that are not plain columns are kept besides, so that a
  // term that stops admitting keys can still sort by the comparator (a column's value
  // is read again from the row held).
  Status Sort(const Context& ctx) {
    columns_.assign(terms_.size(), values::SortKeyColumn());
    std::string key;
    Row row;
    while (source_->Next(ctx, row)) {
      const uint64_t size = Size(row.Data);
      DRAVO_RETURN_IF_ERROR(Keep(row, size, ValuesBytes(row.Data)));
      DRAVO_RETURN_IF_ERROR(EvaluateTerms(ctx, row));
      if (keys_ && store_.size() < UINT32_MAX) {
        key.clear();
        AppendKey(&key);
        AddEntry(key, store_.size());
      } else if (keys_) {
        keys_ = false;
      }
      for (size_t k = 0; k < terms_.size(); ++k) {
        if (!isColumn_[k]) {
          valuesHeld_ += owned_[k].Size() - sizeof(values::SQLValue);
          values_.push_back(std::move(owned_[k]));
        }
      }
      if (!keys_ && !entries_.empty()) {
        entries_ = {};
        longKeys_ = {};
        longRefs_ = {};
      }
      store_.Add(row, size);
      DRAVO_RETURN_IF_ERROR(CountContainers());
      // A child that makes rows in memory never waits, so the deadline is looked at here.
      DRAVO_RETURN_IF_ERROR(ctx.Err());
    }
    DRAVO_RETURN_IF_ERROR(source_->Err());
    DRAVO_RETURN_IF_ERROR(Unheld());
    count_ = store_.size();
    DRAVO_RETURN_IF_ERROR(keys_ ? SortByKeys(ctx) : SortByValues(ctx));
    return CountContainers();
  }

  Status SortByKeys(const Context& ctx) {
    Status err;
    size_t compared = 0;
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
      if (!err.ok()) return false;
      if (++compared % kDeadlineEvery == 0) err = ctx.Err();
      if (a.p0 != b.p0) return a.p0 < b.p0;
      if (a.p1 != b.p1) return a.p1 < b.p1;
      if ((a.isLong | b.isLong) != 0) {
        // A key of up to 16 bytes is never a prefix of a longer one, so only two long
        // keys can share their first 16 bytes.
        if (a.isLong == 0 || b.isLong == 0) return a.isLong == 0;
        const int c = LongKey(a).compare(LongKey(b));
        if (c != 0) return c < 0;
      }
      return a.index < b.index;
    });
    longKeys_ = {};
    longRefs_ = {};
    return err;
  }

  // The comparator's order, as before keys: every term's value of every row (a
  // column's read again from its row), stably sorted by CompareTo.
  Status SortByValues(const Context& ctx) {
    const size_t width = terms_.size();
    const auto kept = static_cast<size_t>(std::count(isColumn_.begin(), isColumn_.end(), false));
    std::vector<values::SQLValue> all;
    all.reserve(count_ * width);
    order_.reserve(count_);
    // The terms' values move into all (their texts shared with the rows held).
    DRAVO_RETURN_IF_ERROR(CountContainers(memdebug::HeapBytes(all)));
    Row row;
    for (size_t i = 0; i < count_; ++i) {
      if (i % kDeadlineEvery == 0) DRAVO_RETURN_IF_ERROR(ctx.Err());
      const bool reread = kept < width;
      if (reread) store_.Take(i, &row);
      size_t other = 0;
      for (size_t k = 0; k < width; ++k) {
        if (!isColumn_[k]) {
          all.push_back(std::move(values_[i * kept + other++]));
          continue;
        }
        Result<values::SQLValue> v = runners_[k].Evaluate(ctx, cfg_, row);
        if (!v.ok()) return v.status();
        all.push_back(*std::move(v));
      }
      if (reread) store_.Restore(i, row.Data);
    }
    values_ = {};
    valuesHeld_ = 0;
    order_.resize(count_);
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    Status cmp_err;
    size_t compared = 0;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
      if (!cmp_err.ok()) return false;
      if (++compared % kDeadlineEvery == 0) cmp_err = ctx.Err();
      Result<int> c = CompareValues(&all[a * width], &all[b * width]);
      if (!c.ok()) {
        cmp_err = c.status();
        return false;
      }
      return *c < 0;
    });
    return cmp_err;
  }

  // The bounded form: the best *bound_ rows in a max-heap (worst on top), then sorted.
  Status KeepBest(const Context& ctx) {
    columns_.assign(terms_.size(), values::SortKeyColumn());
    const uint64_t bound = *bound_;
    Status cmp_err;
    // a before b in the result; ties by input order.
    auto less = [&](const Held& a, const Held& b) {
      if (!cmp_err.ok()) return false;
      if (keys_) {
        const int c = a.key.compare(b.key);
        if (c != 0) return c < 0;
      } else {
        Result<int> c = CompareValues(a.values.data(), b.values.data());
        if (!c.ok()) {
          cmp_err = c.status();
          return false;
        }
        if (*c != 0) return *c < 0;
      }
      return a.index < b.index;
    };
    Held cand;
    Row row;
    size_t index = 0;
    while (source_->Next(ctx, row)) {
      const uint64_t size = Size(row.Data);
      DRAVO_RETURN_IF_ERROR(Keep(row, size, size));
      const bool had_keys = keys_;
      DRAVO_RETURN_IF_ERROR(EvaluateTerms(ctx, row));
      if (had_keys && !keys_) {
        // From here on the comparator orders what is held.
        std::make_heap(held_.begin(), held_.end(), less);
        DRAVO_RETURN_IF_ERROR(cmp_err);
      }
      cand.index = index++;
      // Under keys the values are kept only by a row that enters (for the comparator,
      // should a later row refuse keys).
      if (keys_) {
        cand.key.clear();
        AppendKey(&cand.key);
      } else {
        TakeTermValues(&cand.values);
      }
      const bool enters = held_.size() < bound || (bound > 0 && less(cand, held_.front()));
      DRAVO_RETURN_IF_ERROR(cmp_err);
      if (enters && keys_) TakeTermValues(&cand.values);
      if (!enters) {
        // Most rows lose at once: the row goes back to the source for its next row.
        kept_.Refund(size);
        DRAVO_RETURN_IF_ERROR(ReleaseBytes(cfg_, size));
        DRAVO_RETURN_IF_ERROR(ctx.Err());
        continue;
      }
      TakeValues(row, &cand);
      heldExtra_ += Extra(cand);
      if (held_.size() < bound) {
        held_.push_back(std::move(cand));
        cand = Held();
        std::push_heap(held_.begin(), held_.end(), less);
      } else {
        std::pop_heap(held_.begin(), held_.end(), less);
        std::swap(cand, held_.back());
        std::push_heap(held_.begin(), held_.end(), less);
        heldExtra_ -= Extra(cand);
        cand.values.clear();
      }
      DRAVO_RETURN_IF_ERROR(cmp_err);
      DRAVO_RETURN_IF_ERROR(CountContainers());
      // Whatever is left in cand lost its place (or never had one).
      DRAVO_RETURN_IF_ERROR(Drop(cand.data));
      DRAVO_RETURN_IF_ERROR(ctx.Err());
    }
    DRAVO_RETURN_IF_ERROR(source_->Err());
    std::sort_heap(held_.begin(), held_.end(), less);
    DRAVO_RETURN_IF_ERROR(cmp_err);
    for (Held& h : held_) {
      h.key = {};
      h.values = {};
    }
    heldExtra_ = 0;
    count_ = held_.size();
    return CountContainers();
  }

  // Moves the row's values into *out, which gets their layout; the row keeps its own.
  static void TakeValues(Row& row, Held* out) {
    if (out->layout != row.Layout) out->layout = row.Layout;
    out->data.resize(row.Data.size());
    std::move(row.Data.begin(), row.Data.end(), out->data.begin());
  }

  // Gives back a row the stage no longer keeps.
  Status Drop(RowValues& data) {
    if (data.empty()) return Status();
    const uint64_t size = Size(data);
    kept_.Refund(size);
    Status st = ReleaseBytes(cfg_, size);
    data.clear();
    return st;
  }

  const ExecutionConfig& cfg_;
  ExecutionState st_;
  StageMonitor monitor_;
  RowCharge kept_;           // what Sort keeps, counted in monitor_
  RowCharge remade_;         // the rows handed out, counted again on the connection
  uint64_t handedOut_ = 0;   // handed out, not yet uncounted
  uint64_t unheld_ = 0;      // what kept rows had beyond what is held, not yet released
  uint64_t containers_ = 0;  // counted for CountContainers
  uint64_t valuesHeld_ = 0;  // what values_'s values hold beyond their places
  uint64_t heldExtra_ = 0;   // Extra of the rows kept under a bound
  std::vector<const collation::Collation*> collations_;  // one per term
  std::vector<std::shared_ptr<OrderByTerm>> terms_;
  std::optional<uint64_t> bound_;
  std::vector<bool> isColumn_;       // the term is a plain column, read again from its row
  std::vector<ExprRunner> runners_;  // each term's program
  std::vector<const values::SQLValue*> current_;  // each term's value over the row (EvaluateTerms)
  std::vector<values::SQLValue> owned_;           // the values of terms that are not columns
  std::vector<values::SortKeyColumn> columns_;
  bool keys_ = true;  // every term's values so far admit keys
  collation::KeyBuffer keyBuffer_;
  RowStore store_;
  std::vector<Entry> entries_;  // one per row while keys_
  std::string longKeys_;        // the keys of more than 16 bytes, whole
  std::vector<std::pair<size_t, size_t>> longRefs_;
  std::vector<values::SQLValue> values_;  // the values of the terms that are not columns
  std::vector<size_t> order_;             // the comparator's order, when not keys_
  std::vector<Held> held_;
  size_t count_ = 0;
  size_t next_ = 0;
  uint64_t touched_ = 0;  // keeps the loads of a block's pass
  bool sorted_ = false;
};

}  // namespace

Result<RowIterPtr> OrderByStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  return OpenBounded(ctx, cfg, st, std::nullopt);
}

Result<RowIterPtr> OrderByStage::OpenBounded(const Context& ctx, const ExecutionConfig& cfg,
                                             const ExecutionState& st,
                                             std::optional<uint64_t> bound) const {
  // A large bound holds about as much as the whole input, so it sorts everything.
  if (bound && *bound > kMaxHeapBound) bound.reset();
  PlanStagePtr src = source();
  std::vector<const SQLColumnExpr*> read;
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr it,
                         src->Open(ctx, cfg, StateForSource(st, *this, *src, true, &read)));
  // A source already opened is closed when the monitor cannot be made (the iterator's
  // destructor closes it).
  DRAVO_ASSIGN_OR_RETURN(StageMonitor monitor, StageMonitor::Make(cfg, "OrderByStage"));
  const collation::Collation& c = textCollation_ != nullptr ? *textCollation_ : src->Collation();
  std::vector<const collation::Collation*> collations(terms_.size(), &c);
  for (size_t k = 0; k < termCollations_.size() && k < terms_.size(); ++k) {
    if (termCollations_[k] != nullptr) collations[k] = termCollations_[k];
  }
  return RowIterPtr(std::make_unique<OrderByIter>(cfg, WithoutReadColumns(st).WithCollation(&c),
                                                  std::move(it), std::move(monitor),
                                                  std::move(collations), terms_, bound));
}

}  // namespace dravo::evaluator
