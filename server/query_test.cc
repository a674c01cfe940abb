// The query layer's answers byte by byte: result streaming on the row and the raw
// document paths, the text forms of values on the wire, a result stopped in the middle
// by KILL QUERY or a deadline, column definitions, field lists, the SHOW forms without
// a real answer and the prepared-statement commands.
#include "server/query.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "collation/collation.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/bsonx/bsoncore/document_builder.h"
#include "evaluator/catalog/build.h"
#include "evaluator/values/bson_value.h"
#include "evaluator/variable/container.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/memdebug/live_bytes.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/status/fault.h"
#include "log/log.h"
#include "parser/parse.h"
#include "schema/column.h"
#include "schema/database.h"
#include "schema/schema.h"
#include "schema/table.h"
#include "server/field.h"
#include "server/packet.h"
#include "server/resultset.h"
#include "server/usage.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header is not installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dravo::server {
namespace {

using evaluator::ColumnInfo;
using types::EvalType;

// Collects what the server writes.
class LockedWriter final : public ByteWriter {
 public:
  Status Write(std::span<const uint8_t> src) override {
    {
      std::lock_guard l(mu);
      data.insert(data.end(), src.begin(), src.end());
    }
    if (on_write) on_write();
    return Status::OK();
  }
  std::mutex mu;  // guards data while a result is being written
  std::vector<uint8_t> data;
  std::function<void()> on_write;
};

struct Harness {
  std::shared_ptr<variable::Container> vars;
  std::shared_ptr<LockedWriter> out = std::make_shared<LockedWriter>();
  PacketIO io{nullptr, out};
  ResultWriter w;
  Harness()
      : vars((variable::Initialize(),
              variable::NewSessionContainer(variable::NewGlobalContainer(nullptr)))),
        w{io, *vars, *log::GlobalLogger()} {}

  void Set(std::string_view name, const values::SQLValue& v) {
    ASSERT_TRUE(vars->Set(name, variable::SessionScope, variable::SystemKind, v).ok()) << name;
  }
  // The payloads written so far.
  std::vector<std::vector<uint8_t>> Packets() const {
    std::vector<std::vector<uint8_t>> ps;
    size_t at = 0;
    while (at + 4 <= out->data.size()) {
      size_t n = out->data[at] | (out->data[at + 1] << 8) | (out->data[at + 2] << 16);
      ps.emplace_back(out->data.begin() + static_cast<ptrdiff_t>(at + 4),
                      out->data.begin() + static_cast<ptrdiff_t>(at + 4 + n));
      at += 4 + n;
    }
    return ps;
  }
};

int ErrorCode(const Status& st) {
  const auto* e = st.As<mysqlerrors::MySQLError>();
  return e == nullptr ? 0 : e->Code();
}

std::string Message(const Status& st) {
  const auto* e = st.As<mysqlerrors::MySQLError>();
  return e == nullptr ? st.ToString() : e->MessageText();
}

evaluator::ColumnPtr Col(std::string name, EvalType t) {
  auto c = std::make_shared<evaluator::Column>();
  c->ColumnType = evaluator::NewColumnType(t, "");
  c->Name = name;
  c->OriginalName = name;
  c->Table = "t";
  c->OriginalTable = "t";
  c->Database = "test";
  return c;
}

// Rows from a list, or an endless stream of one row when `endless`.
class ListRowIter final : public evaluator::RowIter {
 public:
  explicit ListRowIter(std::vector<evaluator::Row> rows, bool endless = false,
                       std::atomic<int>* closes = nullptr)
      : rows_(std::move(rows)), endless_(endless), closes_(closes) {}
  bool Next(const Context&, evaluator::Row& row) override {
    if (closed_) return false;
    if (endless_) {
      row = rows_.at(0);
      return true;
    }
    if (at_ >= rows_.size()) return false;
    row = rows_[at_++];
    return true;
  }
  Status Err() const override { return Status::OK(); }
  Status Close() override {
    if (!closed_ && closes_ != nullptr) ++*closes_;
    closed_ = true;
    return Status::OK();
  }

 private:
  std::vector<evaluator::Row> rows_;
  size_t at_ = 0;
  bool endless_;
  std::atomic<int>* closes_;
  bool closed_ = false;
};

class ListDocIter final : public evaluator::DocIter {
 public:
  ListDocIter(std::vector<bsoncore::OwnedDocument> docs, std::vector<ColumnInfo> info)
      : docs_(std::move(docs)), info_(std::move(info)) {}
  bool Next(const Context&, bsoncore::Document* doc) override {
    if (at_ >= docs_.size()) return false;
    *doc = docs_[at_++].View();
    return true;
  }
  const std::vector<ColumnInfo>& GetColumnInfo() const override { return info_; }
  Status Err() const override { return Status::OK(); }
  Status Close() override { return Status::OK(); }

 private:
  std::vector<bsoncore::OwnedDocument> docs_;
  std::vector<ColumnInfo> info_;
  size_t at_ = 0;
};

// The row a source stage would make of the document: each column's field converted
// to the column's type, NULL when the field is missing.
evaluator::Row RowOf(const bsoncore::Document& doc, const evaluator::Columns& cols) {
  evaluator::Row row;
  row.Layout = evaluator::NewRowLayout(cols);
  for (const auto& c : cols) {
    values::SQLValue v = values::NewSQLNull(values::DravoSQLValueKind);
    Result<bsoncore::Value> e = doc.LookupErr(c->Name);
    if (e.ok()) {
      auto sv = values::BSONValueToSQLValue(
          values::DravoSQLValueKind, static_cast<EvalType>(e->Type), EvalType::EvalBinary, e->Data);
      EXPECT_TRUE(sv.ok()) << sv.status().ToString();
      auto conv = values::ConvertTo(*sv, c->ColumnType->EvalType);
      EXPECT_TRUE(conv.ok());
      v = *conv;
    }
    row.Data.push_back(v);
  }
  return row;
}

// Field texts of one row packet ("NULL" for the marker).
std::vector<std::string> Fields(const std::vector<uint8_t>& p) {
  std::vector<std::string> out;
  PayloadReader r(p);
  while (r.Remaining() > 0) {
    bool is_null = false;
    auto n = r.ReadLengthEncodedInt(&is_null);
    if (!n) break;
    if (is_null) {
      out.push_back("NULL");
      continue;
    }
    auto b = r.ReadBytes(*n);
    if (!b) break;
    out.emplace_back(b->begin(), b->end());
  }
  return out;
}

// Streams the documents through the positional reader into by_position and through the
// reader by name into by_name.
void StreamDocs(Harness& by_position, Harness& by_name, const evaluator::Columns& cols,
                const std::vector<bsoncore::OwnedDocument>& docs,
                const std::vector<ColumnInfo>& info) {
  for (bool positional : {true, false}) {
    Harness& h = positional ? by_position : by_name;
    ASSERT_TRUE(h.w.streamDocResultset(Context::Background(), cols,
                                       std::make_unique<ListDocIter>(docs, info), positional)
                    .ok());
  }
}

TEST(ResultStreamTest, RowAndDocumentPathsWriteTheSameBytes) {
  evaluator::Columns cols = {Col("a", types::EvalInt64),   Col("b", types::EvalString),
                             Col("c", types::EvalDouble),  Col("d", types::EvalDatetime),
                             Col("e", types::EvalBoolean), Col("f", types::EvalObjectID)};
  auto oid = *primitive::ObjectIDFromHex("5a934e000102030405000000");
  std::vector<bsoncore::OwnedDocument> docs;
  docs.push_back(*bsoncore::NewDocumentBuilder()
                      .AppendInt64("a", -7)
                      .AppendString("b", std::string(300, 'x'))
                      .AppendDouble("c", 0.1)
                      .AppendDateTime("d", 1)
                      .AppendBoolean("e", true)
                      .AppendObjectID("f", oid)
                      .Build());
  // The middle field is missing: b is NULL and c takes the second element.
  docs.push_back(*bsoncore::NewDocumentBuilder()
                      .AppendInt64("a", 1)
                      .AppendDouble("c", 1e21)
                      .AppendDateTime("d", 0)
                      .AppendBoolean("e", false)
                      .AppendObjectID("f", oid)
                      .Build());
  // A field in the middle and one at the end are missing, another is null.
  docs.push_back(*bsoncore::NewDocumentBuilder()
                      .AppendInt64("a", 2)
                      .AppendNull("b")
                      .AppendDouble("c", 3.0)
                      .AppendBoolean("e", true)
                      .Build());
  std::vector<ColumnInfo> info;
  std::vector<evaluator::Row> rows;
  for (const auto& c : cols) info.push_back({c->Name, c->ColumnType->EvalType, types::EvalBinary});
  for (const auto& d : docs) rows.push_back(RowOf(d.View(), cols));

  Harness by_row, by_doc, by_name;
  ASSERT_TRUE(
      by_row.w.streamRowResultset(Context::Background(), cols, std::make_unique<ListRowIter>(rows))
          .ok());
  StreamDocs(by_doc, by_name, cols, docs, info);
  EXPECT_EQ(by_row.out->data, by_doc.out->data);
  EXPECT_EQ(by_row.out->data, by_name.out->data);

  auto ps = by_doc.Packets();
  // count, 6 definitions, EOF, 3 rows, EOF
  ASSERT_EQ(ps.size(), 12u);
  EXPECT_EQ(ps[0], std::vector<uint8_t>{6});
  EXPECT_EQ(ps[7][0], 0xFE);
  EXPECT_EQ(ps[11][0], 0xFE);
  std::vector<std::string> r0 = Fields(ps[8]);
  EXPECT_EQ(r0[0], "-7");
  EXPECT_EQ(r0[1], std::string(300, 'x'));
  EXPECT_EQ(ps[8][3], 0xFC);  // a 300-byte string takes a three-byte length
  EXPECT_EQ(r0[2], "0.1");
  EXPECT_EQ(r0[3], "1970-01-01 00:00:00.001000");
  EXPECT_EQ(r0[4], "1");
  EXPECT_EQ(r0[5], "5a934e000102030405000000");
  EXPECT_EQ(Fields(ps[9]), (std::vector<std::string>{"1", "NULL", "1e21", "1970-01-01 00:00:00",
                                                     "0", "5a934e000102030405000000"}));
  EXPECT_EQ(Fields(ps[10]), (std::vector<std::string>{"2", "NULL", "3", "NULL", "1", "NULL"}));
}

// A document whose fields come in another order than the columns (a database that
// lists keys looking like numbers first) is read by name: no column gets another's value.
TEST(ResultStreamTest, FieldsInAnotherOrderAreReadByName) {
  evaluator::Columns cols = {Col("name", types::EvalString), Col("5", types::EvalInt64),
                             Col("total", types::EvalDouble)};
  std::vector<bsoncore::OwnedDocument> docs;
  // In order, out of order, out of order with a field missing, a repeated key.
  docs.push_back(*bsoncore::NewDocumentBuilder()
                      .AppendString("name", "ann")
                      .AppendInt64("5", 5)
                      .AppendDouble("total", 1.5)
                      .Build());
  docs.push_back(*bsoncore::NewDocumentBuilder()
                      .AppendInt64("5", 6)
                      .AppendString("name", "bob")
                      .AppendDouble("total", 2.5)
                      .Build());
  docs.push_back(
      *bsoncore::NewDocumentBuilder().AppendInt64("5", 7).AppendString("name", "cy").Build());
  docs.push_back(*bsoncore::NewDocumentBuilder()
                      .AppendDouble("total", 3.5)
                      .AppendString("name", "dee")
                      .AppendInt64("5", 8)
                      .AppendDouble("total", 4.5)
                      .Build());
  std::vector<ColumnInfo> info;
  for (const auto& c : cols) info.push_back({c->Name, c->ColumnType->EvalType, types::EvalBinary});
  Harness by_doc, by_name;
  StreamDocs(by_doc, by_name, cols, docs, info);
  EXPECT_EQ(by_doc.out->data, by_name.out->data);
  auto ps = by_doc.Packets();
  ASSERT_EQ(ps.size(), 10u);  // count, 3 definitions, EOF, 4 rows, EOF
  EXPECT_EQ(Fields(ps[5]), (std::vector<std::string>{"ann", "5", "1.5"}));
  EXPECT_EQ(Fields(ps[6]), (std::vector<std::string>{"bob", "6", "2.5"}));
  EXPECT_EQ(Fields(ps[7]), (std::vector<std::string>{"cy", "7", "NULL"}));
  EXPECT_EQ(Fields(ps[8]), (std::vector<std::string>{"dee", "8", "4.5"}));
}

TEST(ResultStreamTest, StringsFollowTheResultCharacterSet) {
  evaluator::Columns cols = {Col("s", types::EvalString)};
  std::vector<ColumnInfo> info = {{"s", types::EvalString, types::EvalBinary}};
  for (auto [charset, text] :
       std::vector<std::pair<std::string, std::string>>{{"latin1", "abc"}, {"utf8", "abcdef"}}) {
    Harness by_row, by_doc;
    for (Harness* h : {&by_row, &by_doc}) {
      h->Set("character_set_results", values::NewSQLVarchar(values::DravoSQLValueKind, charset));
      h->Set("dravodb_max_varchar_length", values::NewSQLInt64(values::DravoSQLValueKind, 3));
    }
    std::vector<bsoncore::OwnedDocument> docs;
    docs.push_back(*bsoncore::NewDocumentBuilder().AppendString("s", "abcdef").Build());
    std::vector<evaluator::Row> rows = {RowOf(docs[0].View(), cols)};
    ASSERT_TRUE(by_doc.w
                    .streamDocResultset(Context::Background(), cols,
                                        std::make_unique<ListDocIter>(docs, info), true)
                    .ok());
    ASSERT_TRUE(
        by_row.w
            .streamRowResultset(Context::Background(), cols, std::make_unique<ListRowIter>(rows))
            .ok());
    EXPECT_EQ(Fields(by_doc.Packets().at(3)), std::vector<std::string>{text}) << charset;
    EXPECT_EQ(by_row.out->data, by_doc.out->data) << charset;
  }
}

TEST(ResultStreamTest, TextFormsOfValues) {
  struct Case {
    values::SQLValue v;
    std::string text;
  };
  auto k = values::DravoSQLValueKind;
  auto dec = [](std::string_view s) {
    return *values::BSONValueToSQLValue(values::DravoSQLValueKind, types::EvalDecimal128,
                                        types::EvalBinary, [&] {
                                          auto d = *primitive::ParseDecimal128(s);
                                          std::vector<uint8_t> b(16);
                                          uint64_t lo = d.Low(), hi = d.High();
                                          std::memcpy(b.data(), &lo, 8);
                                          std::memcpy(b.data() + 8, &hi, 8);
                                          return b;
                                        }());
  };
  std::vector<Case> cases = {
      {values::NewSQLFloat(k, 0.1), "0.1"},
      {values::NewSQLFloat(k, 3.0), "3"},
      {values::NewSQLFloat(k, 1e21), "1e21"},
      {values::NewSQLFloat(k, -2.5), "-2.5"},
      {dec("1.50"), "1.50"},
      {dec("-0.001"), "-0.001"},
      {values::NewSQLInt64(k, -42), "-42"},
      {values::NewSQLUint64(k, 18446744073709551615u), "18446744073709551615"},
      {values::NewSQLBool(k, true), "1"},
  };
  for (const Case& c : cases) {
    Harness h;
    evaluator::Row row;
    row.Data.push_back(c.v);
    ASSERT_TRUE(
        h.w.streamRowResultset(Context::Background(), {Col("x", c.v.EvalType())},
                               std::make_unique<ListRowIter>(std::vector<evaluator::Row>{row}))
            .ok());
    auto ps = h.Packets();
    ASSERT_EQ(ps.size(), 5u);  // count, definition, EOF, row, EOF
    EXPECT_EQ(Fields(ps[3]), std::vector<std::string>{c.text}) << c.text;
  }
  // Datetimes from the database: milliseconds since the epoch, shown in UTC.
  for (auto [ms, text] :
       std::vector<std::pair<int64_t, std::string>>{{0, "1970-01-01 00:00:00"},
                                                    {1, "1970-01-01 00:00:00.001000"},
                                                    {1639569600000, "2021-12-15 12:00:00"}}) {
    Harness h;
    std::vector<bsoncore::OwnedDocument> docs;
    docs.push_back(*bsoncore::NewDocumentBuilder().AppendDateTime("d", ms).Build());
    ASSERT_TRUE(h.w.streamDocResultset(
                       Context::Background(), {Col("d", types::EvalDatetime)},
                       std::make_unique<ListDocIter>(
                           std::move(docs),
                           std::vector<ColumnInfo>{{"d", types::EvalDatetime, types::EvalBinary}}),
                       true)
                    .ok());
    EXPECT_EQ(Fields(h.Packets().at(3)), std::vector<std::string>{text});
  }
}

// A TIME column whose type fixes its fractional digits writes every value with exactly
// that many, on the row path and on the document path; texts that are no TIME, and a
// fraction that would lose digits that are not zeros, stay as they are.
TEST(ResultStreamTest, TimeColumnsWriteTheirTypesDigits) {
  struct Case {
    std::string text;
    int32_t digits;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"10:20:30", 1, "10:20:30.0"},     {"23:59:59.5", 1, "23:59:59.5"},
      {"-01:30:00", 3, "-01:30:00.000"}, {"838:59:59", 2, "838:59:59.00"},
      {"10:20:30.000", 0, "10:20:30"},   {"10:20:30.500", 1, "10:20:30.5"},
      {"10:20:30.25", 1, "10:20:30.25"}, {"10:20:30", -1, "10:20:30"},
      {"abc", 2, "abc"},                 {"10:20", 2, "10:20"},
      {"2024-01-01 10:20:30", 1, "2024-01-01 10:20:30"},
  };
  for (const Case& c : cases) {
    evaluator::ColumnPtr col = Col("t", types::EvalString);
    col->ColumnType->Time = true;
    col->ColumnType->TimeDigits = c.digits;
    Harness by_row, by_doc;
    evaluator::Row row;
    row.Data.push_back(values::NewSQLTimeText(values::DravoSQLValueKind, c.text));
    ASSERT_TRUE(by_row.w
                    .streamRowResultset(Context::Background(), {col},
                                        std::make_unique<ListRowIter>(std::vector<evaluator::Row>{row}))
                    .ok());
    std::vector<bsoncore::OwnedDocument> docs;
    docs.push_back(*bsoncore::NewDocumentBuilder().AppendString("t", c.text).Build());
    ASSERT_TRUE(by_doc.w
                    .streamDocResultset(Context::Background(), {col},
                                        std::make_unique<ListDocIter>(
                                            std::move(docs), std::vector<ColumnInfo>{{"t", types::EvalString,
                                                                                      types::EvalBinary, c.digits}}),
                                        true)
                    .ok());
    EXPECT_EQ(Fields(by_row.Packets().at(3)), std::vector<std::string>{c.want}) << c.text << " " << c.digits;
    EXPECT_EQ(Fields(by_doc.Packets().at(3)), std::vector<std::string>{c.want}) << c.text << " " << c.digits;
  }
}

TEST(ResultStreamTest, DocumentPathErrors) {
  struct Case {
    std::function<bsoncore::OwnedDocument()> doc;
    EvalType type;
    std::string error;
  };
  std::vector<Case> cases = {
      {[] {
         return *bsoncore::NewDocumentBuilder()
                     .AppendBinary("x", 0, std::vector<uint8_t>(16, 1))
                     .Build();
       },
       types::EvalBinary,
       "iterating error: UUID types 0x3 and 0x4 are the only supported binary subtybes, not "
       "0x00"},
      {[] { return *bsoncore::NewDocumentBuilder().AppendString("x", "abc").Build(); },
       types::EvalInt64, ""},
  };
  for (const Case& c : cases) {
    Harness h;
    std::vector<bsoncore::OwnedDocument> docs;
    docs.push_back(c.doc());
    Status s = h.w.streamDocResultset(
        Context::Background(), {Col("x", c.type)},
        std::make_unique<ListDocIter>(std::move(docs),
                                      std::vector<ColumnInfo>{{"x", c.type, types::EvalBinary}}),
        true);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.ToString();
    } else {
      EXPECT_EQ(s.ToString(), c.error);
    }
  }
}

// Rows cross from the producer in batches; the rows ahead of a failure still reach the
// client before its error, whether or not they fill a batch.
TEST(ResultStreamTest, RowsAheadOfAFailureAreWritten) {
  for (int good : {1, 300, 512}) {
    Harness h;
    std::vector<bsoncore::OwnedDocument> docs;
    for (int i = 0; i < good; ++i)
      docs.push_back(*bsoncore::NewDocumentBuilder()
                          .AppendBinary("x", 4, std::vector<uint8_t>(16, 1))
                          .Build());
    docs.push_back(
        *bsoncore::NewDocumentBuilder().AppendBinary("x", 0, std::vector<uint8_t>(16, 1)).Build());
    Status s = h.w.streamDocResultset(
        Context::Background(), {Col("x", types::EvalBinary)},
        std::make_unique<ListDocIter>(
            std::move(docs), std::vector<ColumnInfo>{{"x", types::EvalBinary, types::EvalBinary}}),
        true);
    EXPECT_THAT(s.ToString(), ::testing::HasSubstr("binary subtybes")) << good;
    // The column count, its definition and EOF, then every good row.
    EXPECT_EQ(h.Packets().size(), 3u + static_cast<size_t>(good)) << good;
  }
}

// Rows leave through the batches of the producer and the buffered writer in the bytes
// of one packet per row, whatever the sizes: many small rows, rows around the
// writer's size, and one row over the largest packet payload (two packets).
TEST(ResultStreamTest, BatchedRowsKeepTheBytesOfOnePacketPerRow) {
  std::vector<size_t> sizes;
  for (int i = 0; i < 3000; ++i) sizes.push_back(static_cast<size_t>(i % 97));
  for (size_t n : {kBufferedWriterSize - 10, kBufferedWriterSize, kBufferedWriterSize + 3,
                   size_t{3} * kBufferedWriterSize}) {
    sizes.push_back(n);
  }
  sizes.push_back(kMaxPayloadLength + 100);
  for (int i = 0; i < 500; ++i) sizes.push_back(7);
  evaluator::Columns cols = {Col("s", types::EvalString)};
  std::vector<evaluator::Row> rows;
  for (size_t i = 0; i < sizes.size(); ++i) {
    evaluator::Row row;
    row.Data.push_back(values::NewSQLVarchar(
        values::DravoSQLValueKind, std::string(sizes[i], static_cast<char>('a' + i % 26))));
    rows.push_back(std::move(row));
  }

  // The reference: the headers, then each row as a packet of its own, unbuffered.
  Harness want;
  ASSERT_TRUE(want.w.writeHeaders(cols, 33).ok());
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::vector<uint8_t> p = NewPacket();
    PutLengthEncodedString(p, std::string(sizes[i], static_cast<char>('a' + i % 26)));
    ASSERT_TRUE(want.io.WritePacket(p).ok());
  }
  ASSERT_TRUE(want.io.WriteEOF(kServerStatusAutocommit).ok());

  Harness got;
  auto below = got.out;
  got.io.SetWriter(std::make_shared<BufferedWriter>(below));
  ASSERT_TRUE(got.w
                  .streamRowResultset(Context::Background(), cols,
                                      std::make_unique<ListRowIter>(std::move(rows)))
                  .ok());
  ASSERT_EQ(got.out->data.size(), want.out->data.size());
  EXPECT_TRUE(got.out->data == want.out->data);
}

// Rows that wait on a producer blocked for its next ones (a database fetching its next
// batch) are on the wire before it goes on, the first row among them.
TEST(ResultStreamTest, RowsReachTheClientWhileTheProducerWaits) {
  // Gives `ready` rows, then waits for the test's signal before the last one.
  class StallingRows final : public evaluator::RowIter {
   public:
    StallingRows(evaluator::ColumnPtr col, int ready, std::shared_future<void> go)
        : col_(std::move(col)), ready_(ready), go_(std::move(go)) {}
    bool Next(const Context&, evaluator::Row& row) override {
      if (given_ == ready_ + 1) return false;
      if (given_ == ready_) go_.wait();
      ++given_;
      row.Data = {values::NewSQLInt64(values::DravoSQLValueKind, given_)};
      return true;
    }
    Status Err() const override { return Status::OK(); }
    Status Close() override { return Status::OK(); }

   private:
    evaluator::ColumnPtr col_;
    int ready_, given_ = 0;
    std::shared_future<void> go_;
  };
  for (int ready : {1, 10, 1000}) {
    SCOPED_TRACE(ready);
    Harness h;
    auto below = h.out;
    h.io.SetWriter(std::make_shared<BufferedWriter>(below));
    std::promise<void> go;
    evaluator::Columns cols = {Col("n", types::EvalInt64)};
    std::thread writer([&] {
      EXPECT_TRUE(h.w.streamRowResultset(
                         Context::Background(), cols,
                         std::make_unique<StallingRows>(cols[0], ready, go.get_future().share()))
                      .ok());
    });
    // The column count, its definition, EOF and the rows before the stall.
    auto arrived = [&] {
      std::lock_guard l(below->mu);
      Harness copy;
      copy.out->data = below->data;
      return copy.Packets().size() >= 3u + static_cast<size_t>(ready);
    };
    bool all = false;
    for (int i = 0; i < 500 && !all; ++i) {
      all = arrived();
      if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    go.set_value();
    writer.join();
    EXPECT_TRUE(all) << "rows held back while the producer waited";
  }
}

// The column definitions and their EOF are not sent apart from what follows them: an
// empty result is one write to the socket, a one-row result at most two (one when its
// producer has finished before the row is taken), with the bytes of a plain write.
TEST(ResultStreamTest, SmallResultsLeaveInFewWrites) {
  struct Case {
    int rows;
    size_t max_writes;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}}) {
    SCOPED_TRACE(c.rows);
    evaluator::Columns cols = {Col("n", types::EvalInt64)};
    auto rows = [&] {
      std::vector<evaluator::Row> list;
      for (int i = 0; i < c.rows; ++i) {
        evaluator::Row row;
        row.Data.push_back(values::NewSQLInt64(values::DravoSQLValueKind, i));
        list.push_back(std::move(row));
      }
      return std::make_unique<ListRowIter>(std::move(list));
    };
    Harness plain;
    ASSERT_TRUE(plain.w.streamRowResultset(Context::Background(), cols, rows()).ok());
    Harness got;
    auto below = got.out;
    size_t writes = 0;
    below->on_write = [&writes] { ++writes; };
    got.io.SetWriter(std::make_shared<BufferedWriter>(below));
    ASSERT_TRUE(got.w.streamRowResultset(Context::Background(), cols, rows()).ok());
    EXPECT_TRUE(got.out->data == plain.out->data);
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, c.max_writes);
  }
}

TEST(ResultStreamTest, EmptyResultHasDefinitionsAndTwoEOFs) {
  Harness h;
  ASSERT_TRUE(h.w.streamRowResultset(Context::Background(),
                                     {Col("a", types::EvalInt64), Col("b", types::EvalString)},
                                     std::make_unique<ListRowIter>(std::vector<evaluator::Row>{}))
                  .ok());
  auto ps = h.Packets();
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_EQ(ps[3][0], 0xFE);
  EXPECT_EQ(ps[4][0], 0xFE);
}

// A stream stopped in the middle: the context's error, no closing EOF, the producer
// joined and the iterator closed once.
TEST(ResultStreamTest, CancelAndDeadlineStopAnEndlessStream) {
  evaluator::Row row;
  row.Data.push_back(values::NewSQLInt64(values::DravoSQLValueKind, 1));
  for (bool deadline : {false, true}) {
    Harness h;
    std::atomic<int> closes{0};
    auto [ctx, cancel] = deadline
                             ? WithTimeout(Context::Background(), std::chrono::milliseconds(50))
                             : WithCancel(Context::Background());
    size_t writes = 0;
    if (!deadline) {
      h.out->on_write = [&writes, c = cancel] {
        if (++writes == 1000) c();  // KILL QUERY after some rows
      };
    }
    Status s = h.w.streamRowResultset(
        ctx, {Col("x", types::EvalInt64)},
        std::make_unique<ListRowIter>(std::vector<evaluator::Row>{row}, true, &closes));
    EXPECT_TRUE(s.Is(deadline ? ContextDeadlineExceeded() : ContextCanceled())) << s.ToString();
    EXPECT_EQ(closes.load(), 1);
    auto ps = h.Packets();
    ASSERT_GT(ps.size(), 3u);
    EXPECT_NE(ps.back()[0], 0xFE);
    cancel();
  }
}

// What a DeepRowIter saw; it outlives the iterator, which the result deletes.
struct DeepRowSeen {
  pid_t thread = 0;
  int closes = 0;
};

// A producer that enters `depth` tree levels for each of its rows, or throws at
// row `fault_at`, and notes the thread it ran on.
class DeepRowIter final : public evaluator::RowIter {
 public:
  DeepRowIter(int depth, int fault_at, int rows, DeepRowSeen* seen)
      : depth_(depth), fault_at_(fault_at), rows_(rows), seen_(seen) {}
  bool Next(const Context&, evaluator::Row& row) override {
    seen_->thread = gettid();
    if (i_ == fault_at_) throw InternalFault("producer fault at row " + std::to_string(i_));
    if (i_ >= rows_) return false;
    row.Data.clear();
    row.Data.push_back(values::NewSQLInt64(values::DravoSQLValueKind, Descend(depth_)));
    ++i_;
    return true;
  }
  Status Err() const override { return Status::OK(); }
  Status Close() override {
    ++seen_->closes;
    return Status::OK();
  }

 private:
  static int Descend(int levels) {
    TreeLevel level;
    return levels <= 1 ? level.depth() : Descend(levels - 1);
  }
  int depth_, fault_at_, rows_;
  DeepRowSeen* seen_;
  int i_ = 0;
};

// The producer runs on a statement-stack thread kept between results: it holds a
// statement's full depth, a fault in it ends the result with the fault's message
// after the rows before it, and successive results reuse its thread.
TEST(ResultStreamTest, ProducerHasTheStatementStackAndReportsFaults) {
  struct Case {
    const char* name;
    int depth, fault_at;
    bool ok;
  };
  const Case cases[] = {
      {"deep pass", kMaxTreeDepth / 2, -1, true},
      {"fault after two rows", 10, 2, false},
  };
  pid_t first_thread = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    DeepRowSeen seen;
    DeepRowSeen* iter = &seen;
    Status s = h.w.streamRowResultset(Context::Background(), {Col("d", types::EvalInt64)},
                                      std::make_unique<DeepRowIter>(c.depth, c.fault_at, 3, &seen));
    EXPECT_EQ(s.ok(), c.ok) << s.ToString();
    EXPECT_EQ(iter->closes, 1);
    auto ps = h.Packets();
    if (c.ok) {
      ASSERT_EQ(ps.size(), 3u + 3u + 1u);
      EXPECT_EQ(ps[3], std::vector<uint8_t>({5, '5', '0', '0', '0', '0'}));
    } else {
      EXPECT_NE(s.ToString().find("producer fault at row 2"), std::string::npos) << s.ToString();
      EXPECT_EQ(ps.size(), 3u + 2u);  // the headers and the two rows before the fault
    }
    EXPECT_NE(iter->thread, gettid());
    if (first_thread == 0) {
      first_thread = iter->thread;
    } else {
      EXPECT_EQ(iter->thread, first_thread) << "a thread started for each result";
    }
  }
}

// Counts what is written and keeps nothing.
class CountingWriter final : public ByteWriter {
 public:
  Status Write(std::span<const uint8_t> src) override {
    bytes += src.size();
    return Status::OK();
  }
  uint64_t bytes = 0;
};

// A row iterator that makes `n` rows of two fresh values each.
class CountRowIter final : public evaluator::RowIter {
 public:
  explicit CountRowIter(int64_t n) : n_(n) {}
  bool Next(const Context&, evaluator::Row& row) override {
    if (i_ >= n_) return false;
    row.Data.clear();
    row.Data.push_back(values::NewSQLInt64(values::DravoSQLValueKind, i_));
    row.Data.push_back(values::NewSQLVarchar(values::DravoSQLValueKind, std::string(40, 'v')));
    ++i_;
    return true;
  }
  Status Err() const override { return Status::OK(); }
  Status Close() override { return Status::OK(); }

 private:
  int64_t n_;
  int64_t i_ = 0;
};

TEST(ResultStreamTest, MillionRowsStreamInFlatMemory) {
  Harness h;
  auto counter = std::make_shared<CountingWriter>();
  h.io.SetWriter(counter);
  size_t base = memdebug::LiveBytes();
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{base};
  std::thread sampler([&] {
    while (!done.load()) {
      size_t now = memdebug::LiveBytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Status s = h.w.streamRowResultset(Context::Background(),
                                    {Col("i", types::EvalInt64), Col("s", types::EvalString)},
                                    std::make_unique<CountRowIter>(1'000'000));
  done.store(true);
  sampler.join();
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_GT(counter->bytes, 1'000'000u * 44);
  EXPECT_LT(peak.load() - base, size_t{8} << 20) << "memory grew with the rows";
}

// Each type is described as MySQL describes a column of it: what clients map a column
// to (a tinyint of width 1 is a boolean to JDBC drivers) and how wide they show it; only
// text columns carry the session's character set (33 here), every other the binary 63.
TEST(ColumnDefinitionTest, TypesByEvaluationType) {
  Harness h;
  struct Case {
    EvalType t;
    uint8_t type;
    uint16_t flag;
    uint8_t decimal;
    uint32_t length;
    uint16_t charset;
  };
  constexpr uint16_t kText = 33;
  std::vector<Case> cases = {
      {types::EvalPolymorphic, MySQLTypeDouble, BinaryFlag, 31, 22, BinaryCharsetID},
      {types::EvalNull, MySQLTypeNull, BinaryFlag, 0, 0, BinaryCharsetID},
      {types::EvalDouble, MySQLTypeDouble, BinaryFlag, 31, 22, BinaryCharsetID},
      // utf8 results: three bytes a character.
      {types::EvalString, MySQLTypeVarString, 0, 0, 3 * 65535, kText},
      {types::EvalObjectID, MySQLTypeVarString, 0, 0, 3 * 65535, kText},
      {types::EvalBoolean, MySQLTypeTiny, BinaryFlag, 0, 1, BinaryCharsetID},
      {types::EvalDatetime, MySQLTypeDatetime, BinaryFlag, 0, 26, BinaryCharsetID},
      {types::EvalInt32, MySQLTypeLongLong, BinaryFlag, 0, 20, BinaryCharsetID},
      {types::EvalInt64, MySQLTypeLongLong, BinaryFlag, 0, 20, BinaryCharsetID},
      {types::EvalDecimal128, MySQLTypeNewDecimal, BinaryFlag, 20, 67, BinaryCharsetID},
      {types::EvalUint64, MySQLTypeLongLong, 0xA0, 0, 20, BinaryCharsetID},
      {types::EvalDate, MySQLTypeDate, BinaryFlag, 0, 10, BinaryCharsetID},
  };
  for (const Case& c : cases) {
    Field f;
    f.Charset = kText;
    ASSERT_TRUE(formatHeaderFieldForType(*h.vars, f, c.t).ok());
    EXPECT_EQ(f.Type, c.type) << static_cast<int>(c.t);
    EXPECT_EQ(f.Flag, c.flag) << static_cast<int>(c.t);
    EXPECT_EQ(f.Decimal, c.decimal) << static_cast<int>(c.t);
    EXPECT_EQ(f.ColumnLength, c.length) << static_cast<int>(c.t);
    EXPECT_EQ(f.Charset, c.charset) << static_cast<int>(c.t);
  }
  h.Set("dravodb_max_varchar_length", values::NewSQLInt64(values::DravoSQLValueKind, 100));
  Field f;
  ASSERT_TRUE(formatHeaderFieldForType(*h.vars, f, types::EvalString).ok());
  EXPECT_EQ(f.ColumnLength, 300u);
}

// A column's type refines its evaluation type's description: single-precision values
// are MySQL's FLOAT (CAST(x AS FLOAT)), a double of fixed decimals shows them.
TEST(ColumnDefinitionTest, TypesByColumnType) {
  Harness h;
  struct Case {
    bool single;
    int32_t decimals;
    uint8_t type;
    uint8_t decimal;
    uint32_t length;
  };
  const Case cases[] = {
      {false, -1, MySQLTypeDouble, 31, 22},
      {true, -1, MySQLTypeFloat, 31, 12},
      {false, 4, MySQLTypeDouble, 4, 22},
  };
  for (const Case& c : cases) {
    evaluator::ColumnType t;
    t.EvalType = types::EvalDouble;
    t.Single = c.single;
    t.DoubleDecimals = c.decimals;
    Field f;
    ASSERT_TRUE(formatHeaderFieldForColumnType(*h.vars, f, t).ok());
    EXPECT_EQ(f.Type, c.type) << c.single;
    EXPECT_EQ(f.Decimal, c.decimal) << c.single;
    EXPECT_EQ(f.ColumnLength, c.length) << c.single;
  }
}

// What a column's type says of its values reaches the definition clients decode them
// by: a datetime read from the database has a fraction (six decimals), one of a type
// without fractional digits none; TIME texts are a TIME of their digits (six where the
// type fixes none); binary strings are of the binary character set, a byte a character.
TEST(ColumnDefinitionTest, TemporalAndBinaryByColumnType) {
  Harness h;
  constexpr uint16_t kText = 33;
  struct Case {
    EvalType eval;
    bool whole_seconds, time, binary;
    int32_t time_digits;
    uint8_t type;
    uint16_t flag;
    uint8_t decimal;
    uint32_t length;
    uint16_t charset;
  };
  const Case cases[] = {
      {types::EvalDatetime, false, false, false, -1, MySQLTypeDatetime, BinaryFlag, 6, 26, BinaryCharsetID},
      {types::EvalDatetime, true, false, false, -1, MySQLTypeDatetime, BinaryFlag, 0, 19, BinaryCharsetID},
      {types::EvalString, false, true, false, -1, MySQLTypeTime, BinaryFlag, 6, 17, BinaryCharsetID},
      {types::EvalString, false, true, false, 0, MySQLTypeTime, BinaryFlag, 0, 10, BinaryCharsetID},
      {types::EvalString, false, true, false, 2, MySQLTypeTime, BinaryFlag, 2, 13, BinaryCharsetID},
      {types::EvalString, false, false, true, -1, MySQLTypeVarString, BinaryFlag, 0, 65535, BinaryCharsetID},
      {types::EvalString, false, false, false, -1, MySQLTypeVarString, 0, 0, 3 * 65535, kText},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    evaluator::ColumnType t;
    t.EvalType = c.eval;
    t.WholeSeconds = c.whole_seconds;
    t.Time = c.time;
    t.TimeDigits = c.time_digits;
    t.Binary = c.binary;
    Field f;
    f.Charset = kText;
    ASSERT_TRUE(formatHeaderFieldForColumnType(*h.vars, f, t).ok());
    EXPECT_EQ(f.Type, c.type);
    EXPECT_EQ(f.Flag, c.flag);
    EXPECT_EQ(f.Decimal, c.decimal);
    EXPECT_EQ(f.ColumnLength, c.length);
    EXPECT_EQ(f.Charset, c.charset);
  }
}

// The catalog of a schema database "test" with table "t" (an int, a string, a date
// and a filter column).
std::shared_ptr<catalog::SQLCatalog> TestCatalog(const std::shared_ptr<variable::Container>& vars,
                                                 schema::Schema& s) {
  const log::Logger& lg = *log::GlobalLogger();
  auto d = schema::NewDatabase(lg, "test", {}, false);
  EXPECT_TRUE(s.AddDatabase(d).ok());
  auto t = schema::NewTable(lg, "t", "t", {},
                            {schema::NewColumn("i", "int", "i", "int", true, {}),
                             schema::NewColumn("s", "varchar", "s", "string", true, {}),
                             schema::NewColumn("d", "date", "d", "date", true, {}),
                             schema::NewColumn("f", "varchar", "f", "dravo.Filter", true, {})},
                            {}, {}, false);
  EXPECT_TRUE(t.ok()) << t.status().ToString();
  d->AddTable(lg, *t);
  catalog::Info info;
  info.Databases["test"].Privileges = catalog::kListCollectionsPrivilege | catalog::kFindPrivilege;
  info.Databases["test"].Collections["t"] = catalog::CollectionInfo{};
  auto built = catalog::Build(s, vars, info, false);
  EXPECT_TRUE(built.ok()) << built.status().ToString();
  return *built;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(FieldListTest, Golden) {
  Harness h;
  schema::Schema s{false};
  auto cat = TestCatalog(h.vars, s);
  std::vector<uint8_t> arg = Bytes("t");
  arg.push_back(0);
  arg.push_back('%');
  ASSERT_TRUE(handleFieldList(h.w, cat.get(), "test", arg).ok());
  auto ps = h.Packets();
  ASSERT_EQ(ps.size(), 4u);  // d, i, s (the catalog's order) and EOF; no filter column
  auto def = [](std::string_view name, uint32_t len, uint8_t type, uint16_t flag, uint8_t charset) {
    std::vector<uint8_t> p;
    auto lenenc = [&p](std::string_view t) {
      p.push_back(static_cast<uint8_t>(t.size()));
      p.insert(p.end(), t.begin(), t.end());
    };
    lenenc("def");
    lenenc("INFORMATION_SCHEMA");
    lenenc("t");
    lenenc("t");
    lenenc(name);
    lenenc(name);
    p.push_back(0x0C);
    p.push_back(charset);
    p.push_back(0);
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(len >> (8 * i)));
    p.push_back(type);
    p.push_back(static_cast<uint8_t>(flag));
    p.push_back(static_cast<uint8_t>(flag >> 8));
    p.push_back(0);
    p.push_back(0);
    p.push_back(0);
    p.push_back(0xFB);
    return p;
  };
  // Texts in utf8_general_ci (33), the date and the integer binary (63).
  EXPECT_EQ(ps[0], def("d", 10, 10, 0x80, 63));
  EXPECT_EQ(ps[1], def("i", 20, 8, 0x80, 63));
  EXPECT_EQ(ps[2], def("s", 3 * 65535, 253, 0, 33));
  EXPECT_EQ(ps[3][0], 0xFE);
}

TEST(FieldListTest, Errors) {
  Harness h;
  schema::Schema s{false};
  auto cat = TestCatalog(h.vars, s);
  // No zero byte after the table name: the read must stay inside the argument.
  std::vector<uint8_t> unterminated = Bytes("t");
  EXPECT_EQ(ErrorCode(handleFieldList(h.w, cat.get(), "test", unterminated)), 1835);
  EXPECT_EQ(ErrorCode(handleFieldList(h.w, cat.get(), "test", {})), 1835);
  std::vector<uint8_t> missing = Bytes("nosuch");
  missing.push_back(0);
  EXPECT_EQ(ErrorCode(handleFieldList(h.w, cat.get(), "test", missing)), 1146);
  EXPECT_EQ(ErrorCode(handleFieldList(h.w, cat.get(), "nodb", missing)), 1049);
  EXPECT_TRUE(h.out->data.empty());
}

// Column names and types of one SHOW form's answer, or its error.
struct ShowAnswer {
  Status status;
  std::vector<std::string> names;
  std::vector<uint8_t> types;
  size_t packets = 0;
};

ShowAnswer Show(std::string_view sql) {
  Harness h;
  ShowAnswer a;
  auto stmt = parser::Parse(sql);
  EXPECT_TRUE(stmt.ok()) << sql;
  auto show = stmt->As<parser::Show>();
  EXPECT_NE(show, nullptr) << sql;
  a.status = handleShowNotImplemented(h.w, std::string(sql), *show);
  auto ps = h.Packets();
  a.packets = ps.size();
  for (size_t i = 1; i + 2 < ps.size(); ++i) {
    PayloadReader r(ps[i]);
    // catalog, schema, table, original table, name, original name
    std::string texts[6];
    for (std::string& t : texts) {
      auto b = r.ReadBytes(*r.ReadLengthEncodedInt());
      t.assign(b->begin(), b->end());
    }
    r.Skip(1 + 2 + 4);
    a.names.push_back(texts[4]);
    a.types.push_back(*r.ReadByte());
  }
  return a;
}

TEST(ShowNotImplementedTest, Forms) {
  ShowAnswer engines = Show("SHOW ENGINES");
  ASSERT_TRUE(engines.status.ok()) << engines.status.ToString();
  EXPECT_EQ(engines.names, (std::vector<std::string>{"Engine", "Support", "Comment", "Transactions",
                                                     "XA", "Savepoints"}));
  EXPECT_EQ(engines.packets, 9u);  // count, 6 definitions, EOF, EOF

  ShowAnswer slave = Show("SHOW SLAVE STATUS");
  ASSERT_TRUE(slave.status.ok());
  ASSERT_EQ(slave.names.size(), 56u);
  EXPECT_EQ(slave.names.front(), "Slave_IO_State");
  EXPECT_EQ(slave.names[3], "Master_Port");
  EXPECT_EQ(slave.types[3], MySQLTypeLongLong);
  EXPECT_EQ(slave.names[47], "Last_IO_Error_Timestamp");
  EXPECT_EQ(slave.types[47], MySQLTypeDatetime);
  EXPECT_EQ(slave.names.back(), "Channel_name");
  EXPECT_EQ(Show("SHOW Slave Status").names, slave.names);

  ShowAnswer warnings = Show("SHOW COUNT(*) WARNINGS");
  ASSERT_TRUE(warnings.status.ok()) << warnings.status.ToString();
  EXPECT_EQ(warnings.names, std::vector<std::string>{"@@session.warning_count"});
  EXPECT_EQ(warnings.types, std::vector<uint8_t>{MySQLTypeLongLong});

  ShowAnswer grants = Show("SHOW GRANTS FOR bob");
  ASSERT_TRUE(grants.status.ok()) << grants.status.ToString();
  ASSERT_EQ(grants.names.size(), 1u);
  EXPECT_EQ(grants.names[0], "Grants for bob");

  ShowAnswer code = Show("SHOW FUNCTION CODE f");
  EXPECT_EQ(ErrorCode(code.status), 1289);
  EXPECT_EQ(code.packets, 0u);

  ShowAnswer open = Show("SHOW OPEN TABLES");
  ASSERT_TRUE(open.status.ok()) << open.status.ToString();
  EXPECT_EQ(open.names, (std::vector<std::string>{"Database", "Table", "In_use", "Name_locked"}));
  EXPECT_EQ(open.types, (std::vector<uint8_t>{MySQLTypeVarString, MySQLTypeVarString,
                                              MySQLTypeLongLong, MySQLTypeTiny}));
  EXPECT_EQ(Show("SHOW TRIGGERS").names.size(), 11u);
  EXPECT_EQ(Show("SHOW CREATE VIEW v").names,
            (std::vector<std::string>{"View", "Create View", "character_set_client",
                                      "collation_connection"}));
  ShowAnswer table_status = Show("SHOW TABLE STATUS");
  ASSERT_EQ(table_status.names.size(), 18u);
  EXPECT_EQ(table_status.types[10], MySQLTypeTiny);      // Auto_increment
  EXPECT_EQ(table_status.types[11], MySQLTypeDatetime);  // Create_time

  ShowAnswer unknown = Show("SHOW PROXY x");
  EXPECT_EQ(ErrorCode(unknown.status), 1235);
  EXPECT_EQ(Message(unknown.status), "no support for show (SHOW PROXY x) for now");
  EXPECT_EQ(unknown.packets, 0u);
}

TEST(PreparedStatementTest, CommandsWithoutAStatement) {
  QueryHandler q(CatalogSource{}, nullptr);
  std::vector<uint8_t> id7 = {7, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(ErrorCode(q.handleStmtExecute(std::span(id7).first(8))), 1835);
  Status s = q.handleStmtExecute(id7);
  EXPECT_EQ(ErrorCode(s), 1243);
  EXPECT_EQ(Message(s), "Unknown prepared statement handler (7) given to stmt_execute");
  EXPECT_EQ(ErrorCode(q.handleStmtReset(std::span(id7).first(3))), 1835);
  std::vector<uint8_t> id0 = {0, 0, 0, 0};
  EXPECT_EQ(Message(q.handleStmtReset(id0)),
            "Unknown prepared statement handler (0) given to stmt_reset");
  EXPECT_EQ(ErrorCode(q.handleStmtSendLongData(std::span(id7).first(5))), 1835);
  EXPECT_EQ(Message(q.handleStmtSendLongData(std::span(id7).first(6))),
            "Unknown prepared statement handler (7) given to stmt_send_longdata");
}

// A usage-record endpoint that takes the connection and never answers: uploads end at
// their time limit, and the records queued meanwhile are capped, oldest dropped.
TEST(UsageRecordsTest, StalledEndpointCapsThePendingRecords) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

  variable::Initialize();
  auto global = variable::NewGlobalContainer(nullptr);
  ASSERT_TRUE(global
                  ->Set("metrics_backend", variable::GlobalScope, variable::SystemKind,
                        values::NewSQLVarchar(values::DravoSQLValueKind, "lumet"))
                  .ok());
  auto stmt = parser::Parse("SELECT 1");
  ASSERT_TRUE(stmt.ok());
  auto make = [&] { return *metrics::NewRecord(*stmt, "4.0", "v", nullptr, 1); };
  {
    // A limit long enough that the queueing below happens within it on a loaded machine.
    UsageRecords records(global, url, log::GlobalLogger(), 5, std::chrono::seconds(2));
    // Handed to the tracker, whose upload stalls. A record queued before the tracker
    // waits stays pending until the next one, so queue until the hand-off happened.
    for (int i = 0; i < 100; ++i) {
      records.enqueueRecord(make());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (records.Pending() == 0) break;
    }
    ASSERT_EQ(records.Pending(), 0u);
    for (int i = 0; i < 20; ++i) records.enqueueRecord(make());
    EXPECT_EQ(records.Pending(), 5u);
    EXPECT_EQ(records.Dropped(), 15u);
    // After the time limit the tracker is ready again and the next record takes the
    // pending ones with it (a minute at most, however loaded the machine).
    for (int i = 0; i < 3000 && records.Pending() != 0; ++i) {
      records.enqueueRecord(make());
      if (records.Pending() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(records.Pending(), 0u);
  }
  close(fd);
}

}  // namespace
}  // namespace dravo::server
