// Streaming MySQL text result sets: column definitions, then one text row packet per
// row, from a row iterator (values format themselves) or from a raw-document iterator
// (fields formatted straight from the BSON bytes). A producer task formats rows onto a
// queue of room one while the caller's task writes them, so memory stays flat over a
// result of any size; the producer is joined before a result returns. Rows that need no
// database are formatted and written on the caller's task alone.
// Thread-safety: a ResultWriter belongs to one connection's task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/results/column.h"
#include "evaluator/results/row_iter.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"
#include "server/field.h"

namespace dravo::collation {
class Charset;
}  // namespace dravo::collation
namespace dravo::log {
class Logger;
}  // namespace dravo::log
namespace dravo::variable {
class Container;
}  // namespace dravo::variable

namespace dravo::server {

class PacketIO;

// What writing a result needs of its connection.
struct ResultWriter {
  PacketIO& io;
  const variable::Container& vars;
  const log::Logger& lg;

  uint16_t Status() const;  // kServerStatusAutocommit when autocommit is on

  // Column count, one definition per column (texts in character_set_results), EOF,
  // left in the writer for the rows or the final EOF to take along.
  dravo::Status writeHeaders(const evaluator::Columns& columns, uint16_t collation_id);
  // Writes `rs` whole: column count, definitions, EOF, rows, EOF.
  dravo::Status writeResultset(const Resultset& rs);
  // The rows of `it`; the iterator is closed before this returns. With `here` the rows
  // are made on the calling thread rather than by a producer task beside it: for an
  // iterator that never waits for the database (a plan that reads no collection).
  dravo::Status streamRowResultset(const ContextPtr& ctx, const evaluator::Columns& columns,
                                   evaluator::RowIterPtr it, bool here = false);
  // The documents of `it`, by position (databases from 3.4 on) or by field name.
  dravo::Status streamDocResultset(const ContextPtr& ctx, const evaluator::Columns& columns,
                                   evaluator::DocIterPtr it, bool by_position);
};

// How the document path formats: the session settings read once per result.
struct DocFormat {
  const collation::Charset* charset = nullptr;
  bool utf8 = true;  // the result character set is exactly "utf8"
  uint64_t maxVarcharLength = 0;
  values::SQLValueKind kind = values::DravoSQLValueKind;
};

// Appends one field of a raw document to `packet` (0xFB for NULL): the value of BSON
// type `bson_type` with bytes `data` for a column of type `column_type`, with exactly
// `decimal_scale` places when that is not negative (a decimal column whose type fixes
// them; for a double column the decimals it is written at, for a TIME column the
// fractional digits).
dravo::Status fastFormat(std::vector<uint8_t>& packet, std::string_view field_name,
                         types::EvalType column_type, uint8_t bson_type,
                         types::EvalType uuid_subtype, const DocFormat& fmt,
                         std::span<const uint8_t> data, int32_t decimal_scale = -1);
// A number of a decimal column whose type fixes its scale, with exactly `scale` places
// (rounded half away from zero, or zeros appended), as MySQL writes a DECIMAL(p, s)
// value; any other value, or a negative scale, as it is.
values::SQLValue AtDecimalScale(values::SQLValue v, int32_t scale);
// Writes a double of a column whose type fixes its decimals as MySQL does
// (textfmt::AppendFixedMySQLDouble) and gives true; false, writing nothing, for any
// other value.
bool AppendAtDoubleDecimals(std::string* out, const values::SQLValue& v, int32_t decimals);

// One row packet of a raw document by position: column i takes element i; when the
// document lacks fields, columns whose name differs from the current element get NULL.
dravo::Status formatDocRowByPosition(std::vector<uint8_t>& packet,
                                     const std::vector<evaluator::ColumnInfo>& info,
                                     const DocFormat& fmt, std::span<const uint8_t> doc);

}  // namespace dravo::server
