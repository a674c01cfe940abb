#include "server/resultset.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "collation/collation.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/values/bson_value.h"
#include "evaluator/values/time_digits.h"
#include "evaluator/variable/container.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/concurrency/wait.h"
#include "internal/numutil/utf8.h"
#include "internal/procutil/panic_safe_go.h"
#include "internal/strutil/strutil.h"
#include "internal/textfmt/float.h"
#include "log/log.h"
#include "server/packet.h"

namespace dravo::server {

namespace {

constexpr uint8_t kNullMarker = 0xFB;

// The most a formatting thread keeps of its reusable buffers between rows.
constexpr size_t kKeptScratchBytes = size_t{64} << 10;

// Finished row packets laid end to end, each behind four bytes of room for its header.
struct Rows {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;  // where each packet ends in `bytes`
  void Clear() {
    bytes.clear();
    ends.clear();
  }
};

// The rows between the producing task and the writing task. The producer appends each
// row as it is formatted; the writer takes everything there is at once. A wake-up per
// row would cost several times the work of formatting it, so the producer wakes a
// waiting writer only for the first row of a result, a batch's worth of rows, or the
// end; a writer that has waited kLinger without that takes what there is, so rows
// never wait long for a batch to fill while the producer is slow or blocked (the
// database fetching its next batch). The producer waits while kMaxPending bytes are
// not yet taken, which bounds the memory of a result.
class RowQueue {
 public:
  static constexpr size_t kBatchRows = 256;
  static constexpr size_t kBatchBytes = size_t{64} << 10;
  static constexpr size_t kMaxPending = size_t{256} << 10;
  static constexpr auto kLinger = std::chrono::milliseconds(1);

  // Producer: appends one row packet. False once the writer has stopped.
  bool Put(const Context& ctx, std::span<const uint8_t> packet) {
    std::unique_lock lock(mu_);
    Status room = concurrency_internal::WaitOn(not_full_, lock, ctx, std::nullopt, [this] {
      return pending_.bytes.size() < kMaxPending || stopped_;
    });
    if (!room.ok() || stopped_) return false;
    pending_.bytes.insert(pending_.bytes.end(), packet.begin(), packet.end());
    pending_.ends.push_back(pending_.bytes.size());
    bool wake = writer_waiting_ && (hungry_ || pending_.ends.size() >= kBatchRows ||
                                    pending_.bytes.size() >= kBatchBytes);
    lock.unlock();
    if (wake) not_empty_.notify_one();
    return true;
  }
  // Producer: the end of the rows; `err` is the failure that ended them, or OK.
  void Finish(Status err) {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
      err_ = std::move(err);
    }
    not_empty_.notify_one();
  }
  // Writer: whether the producer has finished and every row was taken.
  bool Drained() {
    std::lock_guard lock(mu_);
    return finished_ && pending_.ends.empty();
  }
  // Writer: makes the producer's waits and puts fail from now on.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    not_full_.notify_all();
  }

  // Writer: swaps the pending rows into *out (cleared first). `flush` runs, without
  // the lock, when nothing is pending after the linger, before a wait that may be
  // long. Returns true with rows; false at the end (then *end is the producer's
  // failure or OK); an error when the context ended or `flush` failed. *waited tells
  // whether the take waited for the producer.
  Result<bool> Take(const Context& ctx, Rows* out, const std::function<Status()>& flush,
                    Status* end, bool* waited) {
    out->Clear();
    *waited = false;
    std::unique_lock lock(mu_);
    auto enough = [this] {
      return finished_ || (hungry_ && !pending_.ends.empty()) ||
             pending_.ends.size() >= kBatchRows || pending_.bytes.size() >= kBatchBytes;
    };
    if (pending_.ends.empty() && !finished_) {
      *waited = true;
      writer_waiting_ = true;
      Status s = concurrency_internal::WaitOn(not_empty_, lock, ctx,
                                              std::chrono::steady_clock::now() + kLinger, enough);
      if (!s.ok() && !LingerOver(ctx, s)) {
        writer_waiting_ = false;
        return s;
      }
      if (pending_.ends.empty() && !finished_) {
        hungry_ = true;
        lock.unlock();
        Status f = flush();
        lock.lock();
        if (f.ok()) {
          f = concurrency_internal::WaitOn(not_empty_, lock, ctx, std::nullopt,
                                           [this] { return finished_ || !pending_.ends.empty(); });
        }
        if (!f.ok()) {
          writer_waiting_ = false;
          return f;
        }
      }
      writer_waiting_ = false;
    }
    if (pending_.ends.empty()) {
      *end = err_;
      return false;
    }
    std::swap(*out, pending_);
    hungry_ = false;
    lock.unlock();
    not_full_.notify_one();
    return true;
  }

 private:
  // Whether a wait that failed with `s` only reached its own linger time.
  static bool LingerOver(const Context& ctx, const Status& s) {
    if (!s.Is(ContextDeadlineExceeded()) || !ctx.Err().ok()) return false;
    std::optional<SteadyTime> d = ctx.Deadline();
    return !d.has_value() || std::chrono::steady_clock::now() < *d;
  }

  std::mutex mu_;
  std::condition_variable_any not_empty_, not_full_;
  Rows pending_;
  bool writer_waiting_ = false;
  bool hungry_ = true;  // the first row of a result wakes the writer at once
  bool finished_ = false;
  bool stopped_ = false;
  Status err_;
};

// Writes one finished row packet on the producer's own thread; false once writing failed.
using RowWrite = std::function<bool(std::span<uint8_t>)>;

// What a producer formats rows into, one at a time: the queue to the writing task, or
// the writer itself when both run on one thread.
class RowSink {
 public:
  RowSink(const Context& ctx, RowQueue& q) : ctx_(ctx), q_(&q) {}
  RowSink(const Context& ctx, RowWrite write) : ctx_(ctx), write_(std::move(write)) {}

  // The buffer the next row's fields are appended to, behind its header room.
  std::vector<uint8_t>& Begin() {
    row_.assign(4, 0);
    return row_;
  }
  // Ends the row begun last. False once the writer has stopped or the statement ended.
  bool End() { return q_ != nullptr ? q_->Put(ctx_, row_) : write_(row_); }

 private:
  const Context& ctx_;
  RowQueue* q_ = nullptr;
  RowWrite write_;
  std::vector<uint8_t> row_;  // reused from row to row
};

Status IteratingError(const std::string& what) { return NewError("iterating error: " + what); }

std::string StatusText(const Status& s) {
  return s.error() == nullptr ? std::string() : s.error()->Message();
}

using Producer = std::function<Status(const Context&, RowSink&)>;

DocFormat ReadDocFormat(const variable::Container& vars) {
  DocFormat f;
  f.charset = &vars.GetCharset("character_set_results");
  f.utf8 = f.charset->Name() == "utf8";
  f.maxVarcharLength = vars.GetUint64("dravodb_max_varchar_length");
  f.kind = GetSQLValueKind(vars);
  return f;
}

void PutBytes(std::vector<uint8_t>& out, std::string_view s) { PutLengthEncodedString(out, s); }

// The 24 hexadecimal digits of an object id.
std::string_view ObjectIDText(std::span<const uint8_t, 12> b, char (&out)[24]) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < b.size(); ++i) {
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 0xF];
  }
  return {out, sizeof out};
}

template <typename Int>
void PutDecimal(std::vector<uint8_t>& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  PutBytes(out, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

template <typename T>
T ReadLE(std::span<const uint8_t> b) {
  T v{};
  std::memcpy(&v, b.data(), sizeof(T));
  return v;
}

std::string_view DravoTypeName(types::EvalType t) { return types::EvalTypeToDravoType(t); }

Status TooFew(std::string_view field) {
  return NewError(fmt::format("corrupted field {}: too few bytes", field));
}

// A text value of a string column or an object id or UUID text: the character-set
// rules of the result (strings alone are cut to the varchar limit).
Status PutText(std::vector<uint8_t>& packet, std::string_view text, const DocFormat& f,
               bool is_string) {
  if (f.utf8) {
    PutBytes(packet, text);
    return Status::OK();
  }
  DRAVO_ASSIGN_OR_RETURN(std::string enc, f.charset->Encode(text));
  if (is_string && f.maxVarcharLength > 0 && enc.size() > f.maxVarcharLength) {
    // Cut to the first characters, counted by decoding the converted bytes.
    size_t pos = 0;
    uint64_t chars = 0;
    while (pos < enc.size() && chars < f.maxVarcharLength) {
      pos += static_cast<size_t>(numutil::DecodeRune(std::string_view(enc).substr(pos)).size);
      ++chars;
    }
    enc.resize(pos);
  }
  PutBytes(packet, enc);
  return Status::OK();
}

// The value written the way the row path writes it.
Status PutSQLValue(std::vector<uint8_t>& packet, const values::SQLValue& v, const DocFormat& f) {
  // One text buffer per formatting thread, reused from row to row. The threads are
  // kept between statements, so the buffer of one huge value is not.
  thread_local std::string scratch;
  scratch.clear();
  Result<bool> present = v.AppendWireProtocol(&scratch, *f.charset, f.maxVarcharLength);
  if (present.ok()) {
    if (!*present) {
      packet.push_back(kNullMarker);
    } else {
      PutBytes(packet, scratch);
    }
  }
  if (scratch.capacity() > kKeptScratchBytes) std::string().swap(scratch);
  return present.status();
}

Status fastCleanFormat(std::vector<uint8_t>& packet, std::string_view field,
                       types::EvalType column_type, uint8_t bson_type, const DocFormat& f,
                       std::span<const uint8_t> data) {
  switch (bson_type) {
    case 0x01:    // double
    case 0x09: {  // date
      if (data.size() < 8) return TooFew(field);
      DRAVO_ASSIGN_OR_RETURN(
          values::SQLValue v,
          values::BSONValueToSQLValue(f.kind, static_cast<types::EvalType>(bson_type),
                                      types::EvalBinary, data));
      return PutSQLValue(packet, v, f);
    }
    case 0x02: {  // string
      if (data.size() < 4) return TooFew(field);
      if (data.back() != 0) return NewError("corrupted string field: not 0x00 terminated");
      auto len = ReadLE<int32_t>(data);
      if (len < 1 || static_cast<size_t>(len) + 4 != data.size()) {
        return NewError("corrupted string field: length mismatch");
      }
      std::string_view text(reinterpret_cast<const char*>(data.data() + 4),
                            static_cast<size_t>(len - 1));
      if (!numutil::ValidUTF8(text)) return NewError("corrupted string field: not valid unicode");
      return PutText(packet, text, f, true);
    }
    case 0x05: {  // binary
      if (data.size() < 5) return TooFew(field);
      auto len = ReadLE<int32_t>(data);
      if (len < 0 || static_cast<size_t>(len) != data.size() - 5) {
        return NewError("corrupted binary field");
      }
      uint8_t subtype = data[4];
      if (subtype != 3 && subtype != 4) {
        return NewError(fmt::format(
            "UUID types 0x3 and 0x4 are the only supported binary subtybes, not {:#04x}", subtype));
      }
      if (data.size() < 5 + 16) return TooFew(field);
      return PutText(packet, values::uuidEncode(data.subspan(5)), f, false);
    }
    case 0x07:  // object id
      if (data.size() < 12) {
        return TooFew(field);
      } else {
        char hex[24];
        return PutText(packet, ObjectIDText(data.first<12>(), hex), f, false);
      }
    case 0x08:  // boolean
      if (data.empty()) return TooFew(field);
      PutBytes(packet, data[0] != 0 ? "1" : "0");
      return Status::OK();
    case 0x0A:  // null
      packet.push_back(kNullMarker);
      return Status::OK();
    case 0x10:  // 32-bit integer
      if (data.size() < 4) return TooFew(field);
      PutDecimal(packet, ReadLE<int32_t>(data));
      return Status::OK();
    case 0x12:  // 64-bit integer
      if (data.size() < 8) return TooFew(field);
      PutDecimal(packet, ReadLE<int64_t>(data));
      return Status::OK();
    case 0x13: {  // 128-bit decimal
      if (data.size() < 16) return TooFew(field);
      primitive::Decimal128 d(ReadLE<uint64_t>(data.subspan(8)), ReadLE<uint64_t>(data));
      PutBytes(packet, d.String());
      return Status::OK();
    }
    default:
      return NewError(fmt::format("unexpected bson type: found {} but expected {} for field {}",
                                  DravoTypeName(static_cast<types::EvalType>(bson_type)),
                                  DravoTypeName(column_type), field));
  }
}

// What ended a result early once its rows stopped: the statement's end (KILL QUERY, the
// client gone) or its deadline. A wait on a context wakes at its deadline by the clock,
// before the context itself reports it; a result cut that way must not end with EOF as
// if it were complete.
Status CutShort(const Context& result_ctx, const Context& ctx) {
  Status cut = result_ctx.Err();
  if (std::optional<SteadyTime> d = ctx.Deadline();
      cut.ok() && d.has_value() && std::chrono::steady_clock::now() >= *d) {
    cut = ContextDeadlineExceeded();
  }
  return cut;
}

// The end of a result whose rows all went out: the iterator closed, its error, the
// headers of a result without rows, then EOF.
Status FinishRows(ResultWriter& w, const Context& ctx, const evaluator::Columns& columns,
                  uint16_t collation_id, uint64_t rows, uint64_t bytes,
                  const std::function<Status()>& close_iter,
                  const std::function<Status()>& iter_err) {
  if (Status s = close_iter(); !s.ok()) {
    w.lg.Errf(log::kDev, "iterator close err: {}", s.ToString());
    return s;
  }
  if (Status s = iter_err(); !s.ok()) {
    w.lg.Errf(log::kDev, "iterator err: {}", s.ToString());
    return s;
  }
  if (rows == 0) DRAVO_RETURN_IF_ERROR(w.writeHeaders(columns, collation_id));
  if (w.lg.Enabled(log::kAdmin)) {
    w.lg.Infof(log::kAdmin, "returned {} {} ({})", rows, rows == 1 ? "row" : "rows",
               strutil::ByteString(bytes));
  }
  DRAVO_RETURN_IF_ERROR(ctx.Err());
  return w.io.WriteEOF(w.Status());
}

// The producer on the caller's own thread, each row written as it is made: for rows that
// need no database, where handing them to a thread of their own and back would cost more
// than making them. The statement's end and deadline reach the producer through its
// context, as on its own thread, and end the result with the same errors.
Status ConsumeHere(ResultWriter& w, const ContextPtr& ctx, const evaluator::Columns& columns,
                   uint16_t collation_id, const Producer& produce,
                   const std::function<Status()>& close_iter,
                   const std::function<Status()>& iter_err) {
  uint64_t rows = 0;
  uint64_t bytes = 0;
  Status write_error;
  RowSink sink(*ctx, [&](std::span<uint8_t> packet) {
    Status s;
    if (rows == 0) s = w.writeHeaders(columns, collation_id);
    if (s.ok()) s = w.io.WritePacket(packet);
    if (!s.ok()) {
      write_error = s;
      return false;
    }
    ++rows;
    bytes += packet.size();
    return true;
  });
  Status produced;
  procutil::RunPanicSafe(
      [&] {
        Status s = produce(*ctx, sink);
        if (!s.ok()) produced = IteratingError(StatusText(s));
      },
      [&](const std::exception_ptr& p) { produced = IteratingError(procutil::PanicMessage(p)); });
  Status early = write_error;
  if (early.ok()) early = ctx->Err();
  if (early.ok()) early = produced;
  if (early.ok()) early = CutShort(*ctx, *ctx);
  if (!early.ok()) {
    close_iter().IgnoreError();
    return early;
  }
  return FinishRows(w, *ctx, columns, collation_id, rows, bytes, close_iter, iter_err);
}

// The consumer: writes the headers before the first row, the rows, then the end.
// The producer runs in a task of its own and is joined before this returns, or on this
// thread when `here`; the iterator is closed here, after the producer has stopped using
// it.
Status Consume(ResultWriter& w, const ContextPtr& ctx, const evaluator::Columns& columns,
               const Producer& produce, const std::function<Status()>& close_iter,
               const std::function<Status()>& iter_err, bool here = false) {
  if (columns.empty()) {
    close_iter().IgnoreError();
    return w.io.WriteOK(0, 0, w.Status());
  }
  Result<uint16_t> collation_id = ResultsCollationID(w.vars);
  if (!collation_id.ok()) {
    close_iter().IgnoreError();
    return collation_id.status();
  }
  if (here) return ConsumeHere(w, ctx, columns, *collation_id, produce, close_iter, iter_err);
  auto [result_ctx, result_cancel] = WithCancel(ctx);
  auto queue = std::make_shared<RowQueue>();
  // The producer runs on a kept statement-stack thread: a statement pays no thread
  // start, and the passes it runs keep the depth a statement may reach.
  Result<StatementTask> started = GoOnStatementStack([&produce, queue, rctx = result_ctx,
                                                      now = values::StatementNow()] {
    // The rows are the statement's: they see its instant.
    const values::StatementInstant instant(now);
    procutil::RunPanicSafe(
        [&] {
          RowSink sink(*rctx, *queue);
          Status s = produce(*rctx, sink);
          // The rows before a failure reach the client ahead of it.
          queue->Finish(s.ok() ? s : IteratingError(StatusText(s)));
        },
        [&queue](const std::exception_ptr& p) {
          queue->Finish(IteratingError(procutil::PanicMessage(p)));
        });
  });
  if (!started.ok()) {
    close_iter().IgnoreError();
    return started.status();
  }
  StatementTask producer = std::move(*started);
  auto stop = [&, cancel = result_cancel] {
    queue->Stop();
    cancel();
    if (producer.joinable()) (void)producer.Join();
  };
  uint64_t rows = 0;
  uint64_t bytes = 0;
  auto fail = [&](const dravo::Status& s) {
    stop();
    close_iter().IgnoreError();
    return s;
  };
  // What is written so far goes to the client whenever the producer has nothing ready.
  auto flush = [&]() -> dravo::Status { return rows > 0 ? w.io.Flush() : dravo::Status::OK(); };
  Rows batch;
  while (true) {
    dravo::Status end;
    bool waited = false;
    Result<bool> more = queue->Take(*ctx, &batch, flush, &end, &waited);
    if (!more.ok()) return fail(ctx->Err().ok() ? more.status() : ctx->Err());
    if (!*more) {
      if (!end.ok()) return fail(end);
      break;
    }
    std::span<uint8_t> all(batch.bytes);
    size_t start = 0;
    const bool first = rows == 0;
    for (size_t end_at : batch.ends) {
      dravo::Status s;
      if (rows == 0) s = w.writeHeaders(columns, *collation_id);
      if (s.ok()) s = w.io.WritePacket(all.subspan(start, end_at - start));
      if (!s.ok()) return fail(s);
      ++rows;
      bytes += end_at - start;
      start = end_at;
    }
    // Rows the producer was slow to give (the first ones among them) leave at once,
    // unless the producer has finished: then the end follows at once and takes them.
    if ((first || waited) && !queue->Drained()) {
      if (dravo::Status s = w.io.Flush(); !s.ok()) return fail(s);
    }
  }
  // The producer also stops when the statement's context ends.
  Status cut = CutShort(*result_ctx, *ctx);
  stop();
  if (!cut.ok()) {
    close_iter().IgnoreError();
    return cut;
  }
  return FinishRows(w, *ctx, columns, *collation_id, rows, bytes, close_iter, iter_err);
}

}  // namespace

uint16_t ResultWriter::Status() const {
  return vars.GetBool("autocommit") ? kServerStatusAutocommit : 0;
}

dravo::Status ResultWriter::writeHeaders(const evaluator::Columns& columns, uint16_t collation_id) {
  const collation::Charset& cs = vars.GetCharset("character_set_results");
  std::vector<uint8_t> p = NewPacket();
  PutLengthEncodedInt(p, columns.size());
  DRAVO_RETURN_IF_ERROR(io.WritePacket(p));
  for (const evaluator::ColumnPtr& c : columns) {
    // The field's copies of the names are gone before the packet is built: a name can
    // be as long as the statement.
    Result<std::string> dumped = [&]() -> Result<std::string> {
      Field f;
      f.Name = c->Name;
      f.OriginalName = c->OriginalName;
      f.Schema = c->Database;
      f.Table = c->Table;
      f.OriginalTable = c->OriginalTable;
      f.Charset = collation_id;
      DRAVO_RETURN_IF_ERROR(formatHeaderFieldForColumnType(vars, f, *c->ColumnType));
      return f.Dump(cs, false);
    }();
    DRAVO_ASSIGN_OR_RETURN(std::string d, std::move(dumped));
    p = NewPacket();
    p.insert(p.end(), d.begin(), d.end());
    DRAVO_RETURN_IF_ERROR(io.WritePacket(p));
  }
  return io.WriteEOFUnflushed(Status());
}

dravo::Status ResultWriter::writeResultset(const Resultset& rs) {
  const collation::Charset& cs = vars.GetCharset("character_set_results");
  std::vector<uint8_t> p = NewPacket();
  PutLengthEncodedInt(p, rs.Fields.size());
  DRAVO_RETURN_IF_ERROR(io.WritePacket(p));
  for (const Field& f : rs.Fields) {
    DRAVO_ASSIGN_OR_RETURN(std::string d, f.Dump(cs, false));
    p = NewPacket();
    p.insert(p.end(), d.begin(), d.end());
    DRAVO_RETURN_IF_ERROR(io.WritePacket(p));
  }
  DRAVO_RETURN_IF_ERROR(io.WriteEOFUnflushed(Status()));
  for (const std::string& row : rs.RowDatas) {
    p = NewPacket();
    p.insert(p.end(), row.begin(), row.end());
    DRAVO_RETURN_IF_ERROR(io.WritePacket(p));
  }
  return io.WriteEOF(Status());
}

dravo::Status ResultWriter::streamRowResultset(const ContextPtr& ctx,
                                               const evaluator::Columns& columns,
                                               evaluator::RowIterPtr it, bool here) {
  const collation::Charset* cs = &vars.GetCharset("character_set_results");
  uint64_t max_len = vars.GetUint64("dravodb_max_varchar_length");
  evaluator::RowIter* iter = it.get();
  // The places of each decimal column, and the decimals of each double column, whose
  // type fixes them.
  std::vector<int32_t> scales, decimals;
  for (const evaluator::ColumnPtr& c : columns) {
    const types::EvalType t = c->ColumnType ? c->ColumnType->EvalType : types::EvalPolymorphic;
    scales.push_back(t == types::EvalDecimal128 ? c->ColumnType->Decimal.Scale : -1);
    decimals.push_back(t == types::EvalDouble                            ? c->ColumnType->DoubleDecimals
                       : t == types::EvalString && c->ColumnType->Time ? c->ColumnType->TimeDigits
                       : t == types::EvalDatetime                      ? c->ColumnType->DatetimeDigits
                                                                       : -1);
  }
  Producer produce = [iter, cs, max_len, scales = std::move(scales),
                      decimals = std::move(decimals)](
                         const Context& pctx, RowSink& sink) -> dravo::Status {
    evaluator::Row row;
    std::string scratch;
    while (pctx.Err().ok() && iter->Next(pctx, row)) {
      std::vector<uint8_t>& p = sink.Begin();
      for (size_t i = 0; i < row.Data.size(); ++i) {
        const values::SQLValue& data = row.Data[i];
        const int32_t scale = i < scales.size() ? scales[i] : -1;
        scratch.clear();
        if (i < decimals.size() && AppendAtDoubleDecimals(&scratch, data, decimals[i])) {
          PutBytes(p, scratch);
          continue;
        }
        std::optional<std::string> time;
        if (i < decimals.size() && data.Type() == values::ValueType::kVarchar) {
          time = values::TimeTextAtDigits(data.TextVal(), decimals[i]);
        }
        // A datetime is written with the digits of a column whose type fixes them.
        if (i < decimals.size() && decimals[i] > 0 &&
            data.Type() == values::ValueType::kTimestamp && data.DatetimeDigits() != decimals[i]) {
          DRAVO_ASSIGN_OR_RETURN(bool present, values::NewSQLTimestampOfDigits(
                                                   data.Kind(), data.TimeVal(), decimals[i])
                                                   .AppendWireProtocol(&scratch, *cs, max_len));
          if (present) PutBytes(p, scratch);
          continue;
        }
        DRAVO_ASSIGN_OR_RETURN(
            bool present,
            time ? values::NewSQLVarchar(data.Kind(), *time).AppendWireProtocol(&scratch, *cs, max_len)
            : scale < 0
                ? data.AppendWireProtocol(&scratch, *cs, max_len)
                : AtDecimalScale(data, scale).AppendWireProtocol(&scratch, *cs, max_len));
        if (present) {
          PutBytes(p, scratch);
        } else {
          p.push_back(kNullMarker);
        }
      }
      // A refused send means the consumer stopped or the statement ended.
      if (!sink.End()) break;
    }
    return dravo::Status::OK();
  };
  return Consume(
      *this, ctx, columns, produce, [iter] { return iter->Close(); },
      [iter] { return iter->Err(); }, here);
}

values::SQLValue AtDecimalScale(values::SQLValue v, int32_t scale) {
  if (scale < 0 || v.IsNull()) return v;
  switch (v.Type()) {
    case values::ValueType::kDecimal128:
    case values::ValueType::kFloat:
    case values::ValueType::kInt64:
    case values::ValueType::kUint64:
      break;
    default:
      return v;
  }
  const mathutil::Decimal d = values::Decimal(v);
  if (d.Exponent() == -scale) return v;
  Result<mathutil::Decimal> r = d.Round(scale, mathutil::RoundingMode::kHalfAwayFromZero);
  // A scale is at most MySQL's 38 places: rounding within the decimal's bounds holds.
  if (!r.ok()) return v;
  return values::NewSQLDecimal128(v.Kind(), *std::move(r));
}

bool AppendAtDoubleDecimals(std::string* out, const values::SQLValue& v, int32_t decimals) {
  if (decimals < 0 || v.Type() != values::ValueType::kFloat) return false;
  textfmt::AppendFixedMySQLDouble(*out, values::Float64(v), decimals);
  return true;
}

dravo::Status fastFormat(std::vector<uint8_t>& packet, std::string_view field_name,
                         types::EvalType column_type, uint8_t bson_type,
                         types::EvalType uuid_subtype, const DocFormat& f,
                         std::span<const uint8_t> data, int32_t decimal_scale) {
  if (bson_type == 0x0A) {
    packet.push_back(kNullMarker);
    return dravo::Status::OK();
  }
  bool direct = decimal_scale < 0 && (static_cast<uint8_t>(column_type) == bson_type ||
                                      column_type == types::EvalPolymorphic ||
                                      (column_type == types::EvalString && bson_type == 0x07));
  if (uuid_subtype == types::EvalBinary && direct) {
    return fastCleanFormat(packet, field_name, column_type, bson_type, f, data);
  }
  Result<values::SQLValue> v = values::BSONValueToSQLValue(
      f.kind, static_cast<types::EvalType>(bson_type), uuid_subtype, data);
  if (!v.ok()) {
    return NewError(fmt::format("{}, expected type '{}' for field '{}'", StatusText(v.status()),
                                DravoTypeName(column_type), field_name));
  }
  DRAVO_ASSIGN_OR_RETURN(values::SQLValue converted, values::ConvertTo(*v, column_type));
  if (column_type == types::EvalDouble) {
    std::string text;
    if (AppendAtDoubleDecimals(&text, converted, decimal_scale)) {
      PutBytes(packet, text);
      return dravo::Status::OK();
    }
    return PutSQLValue(packet, converted, f);
  }
  if (column_type == types::EvalString && converted.Type() == values::ValueType::kVarchar) {
    if (std::optional<std::string> time = values::TimeTextAtDigits(converted.TextVal(), decimal_scale)) {
      return PutSQLValue(packet, values::NewSQLVarchar(converted.Kind(), *time), f);
    }
  }
  if (column_type == types::EvalDatetime) {
    return PutSQLValue(packet, values::DatetimeAtColumnDigits(converted, false, decimal_scale), f);
  }
  return PutSQLValue(packet, AtDecimalScale(std::move(converted), decimal_scale), f);
}

namespace {

struct DocElem {
  std::string_view key;
  uint8_t type;
  std::span<const uint8_t> data;
  bool taken;  // by a column, when read by name
};

// The document's elements in order. Small documents are the rule; the list is rebuilt
// per row without reallocating, and a kept thread does not keep the list of a document
// with very many fields.
Result<std::vector<DocElem>*> DocElems(std::span<const uint8_t> doc) {
  thread_local std::vector<DocElem> elems;
  elems.clear();
  if (elems.capacity() * sizeof(DocElem) > kKeptScratchBytes) std::vector<DocElem>().swap(elems);
  bsoncore::ElementCursor c{bsoncore::Document(doc)};
  while (c.Next()) {
    bsoncore::Value v = c.Value();
    elems.push_back({c.Key(), static_cast<uint8_t>(c.Type()), v.Data, false});
  }
  DRAVO_RETURN_IF_ERROR(c.status());
  return &elems;
}

// One row packet by name: of repeated keys the last element counts, as a field set twice
// does, and of two columns on one field only the first gets the value.
dravo::Status formatRowByName(std::vector<uint8_t>& packet,
                              const std::vector<evaluator::ColumnInfo>& info, const DocFormat& f,
                              std::vector<DocElem>& elems) {
  thread_local std::vector<uint32_t> by_key;
  by_key.resize(elems.size());
  for (uint32_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
  std::stable_sort(by_key.begin(), by_key.end(),
                   [&](uint32_t a, uint32_t b) { return elems[a].key < elems[b].key; });
  for (const evaluator::ColumnInfo& ci : info) {
    auto hit = std::upper_bound(by_key.begin(), by_key.end(), std::string_view(ci.Field),
                                [&](std::string_view k, uint32_t e) { return k < elems[e].key; });
    if (hit == by_key.begin() || elems[*(hit - 1)].key != ci.Field || elems[*(hit - 1)].taken) {
      packet.push_back(kNullMarker);
      continue;
    }
    DocElem& e = elems[*(hit - 1)];
    DRAVO_RETURN_IF_ERROR(
        fastFormat(packet, ci.Field, ci.Type, e.type, ci.UUIDSubtype, f, e.data, ci.DecimalScale));
    e.taken = true;
  }
  if (by_key.capacity() * sizeof(uint32_t) > kKeptScratchBytes)
    std::vector<uint32_t>().swap(by_key);
  return dravo::Status::OK();
}

dravo::Status formatDocRowByName(std::vector<uint8_t>& packet,
                                 const std::vector<evaluator::ColumnInfo>& info, const DocFormat& f,
                                 std::span<const uint8_t> doc) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<DocElem> * elems, DocElems(doc));
  return formatRowByName(packet, info, f, *elems);
}

}  // namespace

dravo::Status formatDocRowByPosition(std::vector<uint8_t>& packet,
                                     const std::vector<evaluator::ColumnInfo>& info,
                                     const DocFormat& f, std::span<const uint8_t> doc) {
  DRAVO_ASSIGN_OR_RETURN(std::vector<DocElem> * list, DocElems(doc));
  std::vector<DocElem>& elems = *list;
  auto put = [&](const evaluator::ColumnInfo& ci, const DocElem& e) {
    return fastFormat(packet, ci.Field, ci.Type, e.type, ci.UUIDSubtype, f, e.data,
                      ci.DecimalScale);
  };
  // The database writes a projection's fields in the order given, which is the
  // columns' order, so each column finds its element in its place. An element whose key
  // is not the column's field means the document came in another order (a database that
  // sorts keys that look like numbers first, say): that row is read by name instead of
  // handing one column's value to another.
  if (elems.size() >= info.size()) {
    bool in_place = true;
    for (size_t i = 0; i < info.size() && in_place; ++i) in_place = elems[i].key == info[i].Field;
    if (!in_place) return formatRowByName(packet, info, f, elems);
    for (size_t i = 0; i < info.size(); ++i) DRAVO_RETURN_IF_ERROR(put(info[i], elems[i]));
    return dravo::Status::OK();
  }
  const size_t start = packet.size();
  size_t missing = info.size() - elems.size();
  size_t pos = 0;
  for (const evaluator::ColumnInfo& ci : info) {
    if (pos >= elems.size()) break;
    if (ci.Field == elems[pos].key) {
      DRAVO_RETURN_IF_ERROR(put(ci, elems[pos++]));
    } else if (missing > 0) {
      packet.push_back(kNullMarker);
      --missing;
    } else {
      packet.resize(start);
      return formatRowByName(packet, info, f, elems);
    }
  }
  // The columns after the last element are the missing values still counted.
  packet.insert(packet.end(), missing, kNullMarker);
  return dravo::Status::OK();
}

dravo::Status ResultWriter::streamDocResultset(const ContextPtr& ctx,
                                               const evaluator::Columns& columns,
                                               evaluator::DocIterPtr it, bool by_position) {
  DocFormat f = ReadDocFormat(vars);
  evaluator::DocIter* iter = it.get();
  Producer produce = [iter, f, by_position](const Context& pctx, RowSink& sink) -> dravo::Status {
    bsoncore::Document doc;
    while (pctx.Err().ok() && iter->Next(pctx, &doc)) {
      const std::vector<evaluator::ColumnInfo>& info = iter->GetColumnInfo();
      std::vector<uint8_t>& p = sink.Begin();
      DRAVO_RETURN_IF_ERROR(by_position ? formatDocRowByPosition(p, info, f, doc.Bytes())
                                        : formatDocRowByName(p, info, f, doc.Bytes()));
      if (!sink.End()) break;
    }
    return dravo::Status::OK();
  };
  return Consume(
      *this, ctx, columns, produce, [iter] { return iter->Close(); },
      [iter] { return iter->Err(); });
}

}  // namespace dravo::server
