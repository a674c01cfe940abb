// The two result streams a host consumes: rows of SQL values (RowIter) and raw result
// documents with the description of their fields (DocIter), plus the queue-backed row
// iterator that generated tables may put behind a producing task.
//
// Contract: Next returns false at the end or on a failure, after which the caller
// asks Err (OK at a normal end) and calls Next no more. Whoever opened an iterator
// closes it, also after a failure or an early stop; closing closes the iterators
// below, and a second Close does nothing. Destroying an iterator that was not closed
// closes it, so no path leaves a cursor, task or memory charge behind.
// Thread-safety: an iterator is used by one task at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "evaluator/results/column.h"
#include "evaluator/results/row.h"
#include "internal/concurrency/channel.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

class RowIter {
 public:
  virtual ~RowIter() = default;
  // Overwrites row.Data with the next row and returns true; false at the end or after
  // a failure (and for ever after Close). The row's accounted size was acquired in
  // the configuration's memory monitor; its last consumer releases it.
  virtual bool Next(const Context& ctx, Row& row) = 0;
  // The error that ended the iteration, or OK.
  virtual Status Err() const = 0;
  // Releases the iterator and its children; reports only an error of closing.
  virtual Status Close() = 0;
};
using RowIterPtr = std::unique_ptr<RowIter>;

class DocIter {
 public:
  virtual ~DocIter() = default;
  // Points *doc at the next raw result document and returns true; the bytes stay
  // valid until the next call of Next or Close.
  virtual bool Next(const Context& ctx, bsoncore::Document* doc) = 0;
  // In result-column order: which document key feeds each column and how it
  // converts; read after every Next (a union's sides may differ). The reference is
  // valid until the next call of Next or Close.
  virtual const std::vector<ColumnInfo>& GetColumnInfo() const = 0;
  virtual Status Err() const = 0;
  virtual Status Close() = 0;
};
using DocIterPtr = std::unique_ptr<DocIter>;

// Capacity of the row queues that generated tables put behind a RowChanIter.
inline constexpr size_t DefaultRowChannelBufSize = 5;

struct DoneSignal {};

// Rows from a producing task's queue. Next waits for the next row without watching
// the context; Close closes `done`, which tells the producer to stop. The producer
// owns the row queue and closes it after its last row.
class RowChanIter final : public RowIter {
 public:
  RowChanIter(std::shared_ptr<Channel<Row>> generator, std::shared_ptr<Channel<DoneSignal>> done)
      : generator_(std::move(generator)), done_(std::move(done)) {}
  ~RowChanIter() override { (void)Close(); }

  bool Next(const Context& ctx, Row& row) override;
  Status Err() const override { return err_; }
  Status Close() override;

 private:
  std::shared_ptr<Channel<Row>> generator_;
  std::shared_ptr<Channel<DoneSignal>> done_;
  bool isClosed_ = false;
  Status err_;
};

std::unique_ptr<RowChanIter> NewRowChanIter(std::shared_ptr<Channel<Row>> generator,
                                            std::shared_ptr<Channel<DoneSignal>> done);
// An iterator over an already closed queue: it yields nothing.
std::unique_ptr<RowChanIter> NewEmptyRowChanIter();

}  // namespace dravo::evaluator
