/*
 * Hands a consumer the rows a producing task queues; closing signals the producer through a second
 * channel and leaves the row queue itself alone.
 */
#include "evaluator/results/row_iter.h"

namespace dravo::evaluator {

bool RowChanIter::Next(const Context&, Row& row) {
  if (isClosed_) return false;
  Result<Row> r = generator_->Receive(*Context::Background());
  if (!r.ok()) {
    row.Data.clear();
    return false;
  }
  row = std::move(*r);
  return true;
}

Status RowChanIter::Close() {
  if (isClosed_) return Status();
  // Makes the destructor's Close after an explicit one return early, so done_ is closed once.
  isClosed_ = true;
  done_->Close();
  return Status();
}

std::unique_ptr<RowChanIter> NewRowChanIter(std::shared_ptr<Channel<Row>> generator,
                                            std::shared_ptr<Channel<DoneSignal>> done) {
  return std::make_unique<RowChanIter>(std::move(generator), std::move(done));
}

std::unique_ptr<RowChanIter> NewEmptyRowChanIter() {
  auto rows = std::make_shared<Channel<Row>>(0);
  // Without this the first Next would wait for a row.
  rows->Close();
  return NewRowChanIter(std::move(rows), std::make_shared<Channel<DoneSignal>>(0));
}

}  // namespace dravo::evaluator
