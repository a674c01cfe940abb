// Arbitrary bytes as a received reply message: unwrapping (into a new buffer and into
// one reused across inputs, which must agree), decoding, the server error, the cursor
// of a command reply and the reply readers of the command builders must stay inside
// the bytes and end without a fault.
#include <cstddef>
#include <cstdint>

#include "dravo-driver/x/dravo/driver/batch_cursor.h"
#include "dravo-driver/x/dravo/driver/errors.h"
#include "dravo-driver/x/dravo/driver/operation/drop.h"
#include "dravo-driver/x/dravo/driver/operation/write.h"
#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"

namespace {

using dravo::bsoncore::ByteView;
using dravo::bsoncore::Document;

void TouchReply(Document reply) {
  (void)dravo::driver::extractError(reply).ToString();
  auto cr = dravo::driver::NewCursorResponse(reply, nullptr, {}, nullptr);
  if (cr.ok() && cr->FirstBatch) {
    std::vector<Document> docs;
    (void)cr->FirstBatch->Documents(&docs);
  }
  dravo::operation::UpdateResult ur;
  (void)dravo::operation::buildUpdateResult(reply, &ur);
  dravo::operation::ListDatabasesResult lr;
  (void)dravo::operation::buildListDatabasesResult(reply, &lr);
  dravo::operation::DropCollectionResult dr;
  (void)dravo::operation::buildDropCollectionResult(reply, &dr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView bytes(data, size);
  auto plain = dravo::wiremessage::DecompressWireMessage(bytes);
  if (plain.ok()) {
    dravo::driver::DecodedReply r = dravo::driver::decodeResult(*plain);
    (void)r.err.ToString();
    if (!r.reply.IsZero()) TouchReply(r.reply);
  }
  // Decoded again into a buffer kept across inputs, as a cursor keeps its own: what
  // earlier inputs left in it must never change the result.
  static dravo::bsoncore::Buffer kept;
  dravo::Status into = dravo::wiremessage::DecompressWireMessageInto(bytes, &kept);
  if (into.ok() != plain.ok() || (plain.ok() && kept != *plain)) __builtin_trap();
  dravo::driver::opReply op = dravo::driver::decodeOpReply(bytes, true);
  (void)op.err.ToString();
  // The bytes as a bare reply document too.
  if (Document(bytes).Validate().ok()) TouchReply(Document(bytes));
  return 0;
}
