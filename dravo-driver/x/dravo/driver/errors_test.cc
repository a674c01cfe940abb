/*
 * Checks how replies become errors, first from bare documents through extractError, then from
 * whole wire messages through decodeResult and decodeOpReply. Documents are written as JSON and
 * turned into BSON by Json. MsgWith, Sequence and Reply then wrap them in message bytes, and let a
 * test state a wrong length or count where it needs a malformed message.
 */
#include "dravo-driver/x/dravo/driver/errors.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/test_json.h"
#include "dravo-driver/x/dravo/driver/wiremessage/wiremessage.h"

namespace dravo::driver {
namespace {

using description::VersionRange;

// Covers the three numeric types that may carry 1; the $numberLong form gives the int64. No case
// has an errmsg or a code, so each failure shows the default text and code 0.
TEST(ExtractError, OkValues) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"ok": 1})", true},
      {R"({"ok": 1.0})", true},
      {R"({"ok": {"$numberLong": "1"}})", true},
      {R"({"ok": true})", false},
      {R"({"ok": "1"})", false},
      {R"({"ok": 0})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    Buffer d = Json(c.json);
    Status s = extractError(View(d));
    EXPECT_EQ(s.ok(), c.ok) << c.json;
    if (!c.ok) {
      const Error* e = s.As<Error>();
      ASSERT_NE(e, nullptr) << c.json;
      EXPECT_EQ(e->Code, 0);
      EXPECT_EQ(s.ToString(), "command failed");
    }
  }
}

// No label is present, so the write retry rests on code 11600 and the wire version: accepted up to
// 8, refused at 9.
TEST(ExtractError, ServerErrorAndRetryability) {
  Buffer d = Json(
      R"({"ok": 0, "errmsg": "interrupted at shutdown", "code": 11600, "codeName": "InterruptedAtShutdown"})");
  Status s = extractError(View(d));
  const Error* e = s.As<Error>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(s.ToString(), "(InterruptedAtShutdown) interrupted at shutdown");
  EXPECT_TRUE(e->RetryableRead());
  EXPECT_TRUE(e->RetryableWrite(VersionRange{0, 8}));
  EXPECT_FALSE(e->RetryableWrite(VersionRange{0, 9}));
  EXPECT_TRUE(e->NodeIsShuttingDown());
  EXPECT_TRUE(e->NodeIsRecovering());

  // The label makes the write retryable even at version 9, where the code alone was not enough.
  // The 5 is not a string and is dropped.
  Buffer labelled = Json(R"({"ok": 0, "code": 11600, "errorLabels": ["RetryableWriteError", 5]})");
  Status ls = extractError(View(labelled));
  ASSERT_NE(ls.As<Error>(), nullptr);
  EXPECT_TRUE(ls.As<Error>()->RetryableWrite(VersionRange{0, 9}));
  EXPECT_EQ(ls.As<Error>()->Labels, std::vector<std::string>{"RetryableWriteError"});
}

// As an int32 this code would be retryable. As a double it is not read, Code stays 0, and 0 is in
// none of the lists.
TEST(ExtractError, DoubleCodeIsIgnored) {
  Buffer d = Json(R"({"ok": 0, "code": 11600.0, "errmsg": "x"})");
  Status s = extractError(View(d));
  ASSERT_NE(s.As<Error>(), nullptr);
  EXPECT_EQ(s.As<Error>()->Code, 0);
  EXPECT_FALSE(s.As<Error>()->RetryableRead());
}

// "Not master" fails on its capital N, while "Transaction numbers" passes because that check
// lowers the text first. Each temporary Status lives to the end of its expression, so the pointer
// from As is valid there but must not be kept.
TEST(ExtractError, MessagePredicatesAreCaseSensitive) {
  Buffer upper = Json(R"({"ok": 0, "errmsg": "Not master"})");
  Buffer lower = Json(R"({"ok": 0, "errmsg": "node is not master now"})");
  EXPECT_FALSE(extractError(View(upper)).As<Error>()->NotMaster());
  EXPECT_TRUE(extractError(View(lower)).As<Error>()->NotMaster());
  Buffer ns = Json(R"({"ok": 0, "errmsg": "ns not found"})");
  EXPECT_TRUE(extractError(View(ns)).As<Error>()->NamespaceNotFound());
  Buffer se = Json(R"({"ok": 0, "code": 20, "errmsg": "Transaction numbers are only allowed"})");
  EXPECT_TRUE(extractError(View(se)).As<Error>()->UnsupportedStorageEngine());
}

// Index 3 comes from the document, although the error is the first in its array. The absent write
// concern error prints as "<nil>".
TEST(ExtractError, WriteCommandErrorText) {
  Buffer d =
      Json(R"({"ok": 1, "writeErrors": [{"index": 3, "code": 11000, "errmsg": "dup key"}]})");
  Status s = extractError(View(d));
  const WriteCommandError* w = s.As<WriteCommandError>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(s.ToString(), "write command error: [{write errors: [{dup key}]}, {<nil>}]");
  ASSERT_EQ(w->WriteErrors.size(), 1u);
  EXPECT_EQ(w->WriteErrors[0].Index, 3);
  EXPECT_EQ(w->WriteErrors[0].Code, 11000);
}

// errorLabels appears twice on purpose, before and after the concern error, to show that labels
// are gathered in document order across both levels. None of them is RetryableWriteError, so the
// retry depends on code 91 and the wire version.
TEST(ExtractError, WriteConcernErrorLabelsAndRetry) {
  Buffer d = Json(R"({"errorLabels": ["A"], "ok": 1,
      "writeConcernError": {"code": 91, "codeName": "ShutdownInProgress", "errmsg": "going",
                            "errInfo": {"x": 1}, "errorLabels": ["B"]},
      "errorLabels": ["C"]})");
  Status s = extractError(View(d));
  const WriteCommandError* w = s.As<WriteCommandError>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Labels, (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_TRUE(w->WriteConcernError.has_value());
  EXPECT_EQ(w->WriteConcernError->String(), "(ShutdownInProgress) going");
  EXPECT_FALSE(w->WriteConcernError->Details.IsZero());
  EXPECT_TRUE(w->Retryable(VersionRange{0, 8}));
  EXPECT_FALSE(w->Retryable(VersionRange{0, 9}));
  EXPECT_TRUE(w->WriteConcernError->NodeIsShuttingDown());
}

// Section bytes go in unchecked after their kind byte, so malformed sections can be built. The
// header's length is filled in last, once the size is known.
Buffer MsgWith(std::initializer_list<std::pair<uint8_t, Buffer>> sections, int32_t flags_len = 4) {
  Buffer m;
  int32_t idx = wiremessage::AppendHeaderStart(m, 1, 0, wiremessage::OpCode::OpMsg);
  for (int32_t i = 0; i < flags_len; ++i) m.push_back(0);
  for (const auto& [kind, bytes] : sections) {
    m.push_back(kind);
    m.insert(m.end(), bytes.begin(), bytes.end());
  }
  bsoncore::UpdateLength(m, idx, static_cast<int32_t>(m.size()));
  return m;
}

// gcc 12 at -O2 reports the inserts into the four-byte vector as copies beyond its end
// (-Warray-bounds, -Wstringop-overread), on the path where it has already grown: false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
Buffer Sequence(const std::string& id, std::initializer_list<Buffer> docs, int32_t size_fix = 0) {
  Buffer s(4, 0);  // the length, written below
  s.insert(s.end(), id.begin(), id.end());
  s.push_back(0);
  for (const Buffer& d : docs) s.insert(s.end(), d.begin(), d.end());
  // The length counts itself, the id with its zero, and the documents: id "d" and one 5-byte
  // document give 4 + 2 + 5 = 11. A size_fix of 9 would declare 20 and so point past the end.
  bsoncore::UpdateLength(s, 0, static_cast<int32_t>(s.size()) + size_fix);
  return s;
}
#pragma GCC diagnostic pop

TEST(DecodeResult, MalformedEnvelopes) {
  const Buffer ok = Json(R"({"ok": 1})");
  // Declares length 0, below the 5 bytes of the smallest BSON document.
  const Buffer zero_len = {0, 0, 0, 0, 0};
  Buffer h15(15, 0);
  // A complete header with nothing after it: length 16 and opcode 0x07dd, which is 2013 or OP_MSG.
  // It passes the frame check and fails at the flags.
  Buffer h16 = {16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xdd, 0x07, 0, 0};
  Buffer long_decl = MsgWith({{0, ok}});
  // Overwriting the low byte is enough because the message is far shorter than 255 bytes; it now
  // declares one byte more than it has.
  long_decl[0] = static_cast<uint8_t>(long_decl.size() + 1);
  struct Case {
    const char* name;
    Buffer msg;
    const char* want;
  } cases[] = {
      {"header of 15 bytes", h15, "malformed wire message: insufficient bytes"},
      {"declared beyond the bytes", long_decl, "malformed wire message: insufficient bytes"},
      {"header of 16 bytes", h16, "malformed wire message: missing OP_MSG flags"},
      {"zero-length document", MsgWith({{0, zero_len}}),
       "malformed wire message: insufficient bytes to read single document"},
      {"section kind 7", MsgWith({{7, ok}}), "malformed wire message: uknown section type 7"},
      {"only a sequence", MsgWith({{1, Sequence("documents", {ok})}}),
       "malformed OP_MSG: invalid document"},
      {"sequence size beyond the bytes", MsgWith({{0, ok}, {1, Sequence("d", {ok}, 9)}}),
       "malformed wire message: insufficient bytes to read document sequence"},
      {"sequence with a cut document",
       MsgWith({{0, ok}, {1, Sequence("d", {Buffer{9, 0, 0, 0, 0}})}}),
       "malformed wire message: insufficient bytes to read document sequence"},
  };
  for (const Case& c : cases) {
    DecodedReply r = decodeResult(c.msg);
    EXPECT_TRUE(r.reply.IsZero()) << c.name;
    // rfind from position 0 makes this a prefix test, needed because the invalid document error
    // appends its cause.
    EXPECT_EQ(r.err.ToString().rfind(c.want, 0), 0u) << c.name << ": " << r.err.ToString();
  }
}

// Both the first body and the sequence hold a failing document, so an OK result proves that
// neither was taken as the reply.
TEST(DecodeResult, SecondBodySectionWinsAndSequencesAreSkipped) {
  const Buffer first = Json(R"({"ok": 0})");
  const Buffer second = Json(R"({"ok": 1, "n": 2})");
  Buffer m = MsgWith({{0, first}, {1, Sequence("documents", {first})}, {0, second}});
  DecodedReply r = decodeResult(m);
  EXPECT_TRUE(r.err.ok()) << r.err.ToString();
  EXPECT_EQ(r.reply.Lookup("n").Int32(), 2);
  // The document is a view into the message.
  EXPECT_GE(r.reply.Bytes().data(), m.data());
  EXPECT_LE(r.reply.Bytes().data() + r.reply.size(), m.data() + m.size());
}

// num is written as given, not counted from docs, so a test can declare documents that are not
// there. The fixed fields take 4 + 8 + 4 + 4 = 20 bytes before the first document.
Buffer Reply(int32_t flags, int32_t num, std::initializer_list<Buffer> docs) {
  Buffer m;
  int32_t idx = wiremessage::AppendHeaderStart(m, 1, 0, wiremessage::OpCode::OpReply);
  bsoncore::AppendInt32(m, flags);
  bsoncore::AppendInt64(m, 0);
  bsoncore::AppendInt32(m, 0);
  bsoncore::AppendInt32(m, num);
  for (const Buffer& d : docs) m.insert(m.end(), d.begin(), d.end());
  bsoncore::UpdateLength(m, idx, static_cast<int32_t>(m.size()));
  return m;
}

TEST(DecodeResult, OpReplies) {
  const Buffer ok = Json(R"({"ok": 1})");
  const Buffer fail = Json(R"({"$err": "bad", "code": 2})");
  EXPECT_TRUE(decodeResult(Reply(0, 2, {ok, ok})).err.Is(ErrMultiDocCommandResponse()));
  // One document declared and none present is a mismatch; none declared and none present agree,
  // which leads to the "no documents" error on the next line.
  EXPECT_TRUE(decodeResult(Reply(0, 1, {})).err.Is(ErrReplyDocumentMismatch()));
  EXPECT_TRUE(decodeResult(Reply(0, 0, {})).err.Is(ErrNoDocCommandResponse()));
  // With both flags set, the query failure must win over the missing cursor.
  Status both =
      decodeResult(Reply(wiremessage::QueryFailure | wiremessage::CursorNotFound, 1, {fail})).err;
  ASSERT_NE(both.As<QueryFailureError>(), nullptr);
  EXPECT_EQ(both.ToString().rfind("command failure: ", 0), 0u);
  EXPECT_TRUE(
      decodeResult(Reply(wiremessage::CursorNotFound, 1, {ok})).err.Is(ErrCursorNotFound()));
  DecodedReply r = decodeResult(Reply(0, 1, {ok}));
  EXPECT_TRUE(r.err.ok());
  EXPECT_FALSE(r.reply.IsZero());

  opReply cut = decodeOpReply(Reply(0, 1, {ok}), true);
  EXPECT_TRUE(cut.err.ok());
  Buffer short_body = Reply(0, 1, {});
  // Keeps the header and 14 of the 20 fixed bytes: flags take 4 and the cursor id 8, leaving 2
  // where startingFrom needs 4. The length is then set to 30, or the frame check would fail first.
  short_body.resize(16 + 14);
  bsoncore::UpdateLength(short_body, 0, 30);
  EXPECT_EQ(decodeOpReply(short_body, true).err.ToString(),
            "malformed OP_REPLY: missing startingFrom");
  // Opcode 0x07d4 is 2004, OP_QUERY, a request and not a reply, so the default branch refuses it
  // by name.
  EXPECT_EQ(
      decodeResult(Buffer{16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xd4, 0x07, 0, 0}).err.ToString(),
      "cannot decode result from OP_QUERY");
}

}  // namespace
}  // namespace dravo::driver
