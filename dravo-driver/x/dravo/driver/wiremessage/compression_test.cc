/*
 * Builds OP_MSG messages in memory, wraps their bodies in OP_COMPRESSED envelopes with true or
 * false claims, and checks what the decompressor returns or which error text it gives. Message
 * makes the plain input, Compress and Envelope turn it into what a peer would send, and ErrorOf
 * reduces an outcome to one string. Further cases drive one output buffer through a fixed sequence
 * of replies, compare reused deflate streams with zlib's one-shot call, and, under
 * AddressSanitizer, watch the largest single allocation.
 */
#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

namespace dravo::wiremessage {
namespace {

using ::testing::HasSubstr;

// An OP_MSG of some compressible size: flags, then one kind-0 section.
Buffer Message(int32_t request_id, size_t filler) {
  // With BSON's framing the document takes filler + 16 bytes and the body filler + 21, so
  // Message(5, 3000) has a 3021-byte body behind its 16-byte header.
  Buffer elem;
  bsoncore::AppendStringElement(elem, "ping", std::string(filler, 'z'));
  Buffer doc;
  bsoncore::BuildDocument(doc, {ByteView(elem)});
  Buffer b;
  int32_t index = AppendHeaderStart(b, request_id, 0, OpCode::OpMsg);
  AppendMsgFlags(b, 0);
  AppendMsgSectionType(b, SectionType::SingleDocument);
  b.insert(b.end(), doc.begin(), doc.end());
  bsoncore::UpdateLength(b, index, static_cast<int32_t>(b.size()) - index);
  return b;
}

// The envelope a compressing connection sends for msg; declared_size replaces
// the true body length when given.
Buffer Envelope(CompressorID id, ByteView payload, int32_t uncompressed_size) {
  // Neither the payload nor the size is checked against the other, so a test can pair a valid
  // stream with a false claim. The fixed fields take 16 + 4 + 4 + 1 = 25 bytes before the payload.
  Buffer b;
  int32_t index = AppendHeaderStart(b, 42, 17, OpCode::OpCompressed);
  AppendCompressedOriginalOpCode(b, OpCode::OpMsg);
  AppendCompressedUncompressedSize(b, uncompressed_size);
  AppendCompressedCompressorID(b, id);
  AppendCompressedCompressedMessage(b, payload);
  bsoncore::UpdateLength(b, index, static_cast<int32_t>(b.size()) - index);
  return b;
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function that
// yields a value; after a failure the caller goes on with an empty payload.
Buffer Compress(CompressorID id, ByteView body) {
  CompressionOpts opts;
  opts.Compressor = id;
  auto r = CompressPayload(body, opts);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return r.ok() ? *r : Buffer{};
}

std::string ErrorOf(ByteView msg) {
  auto r = DecompressWireMessage(msg);
  return r.ok() ? "ok" : r.status().ToString();
}

// The no-op entry matters as much as the others: it has no codec to enforce the declared size, so
// DecompressInto's final length check does.
constexpr CompressorID kCodecs[] = {CompressorID::CompressorNoOp, CompressorID::CompressorSnappy,
                                    CompressorID::CompressorZLib, CompressorID::CompressorZstd};

TEST(CompressionTest, RoundTripsEveryCodec) {
  Buffer msg = Message(5, 3000);
  ByteView body = ByteView(msg).subspan(HeaderLength);
  for (CompressorID id : kCodecs) {
    SCOPED_TRACE(static_cast<int>(id));
    Buffer payload = Compress(id, body);
    if (id != CompressorID::CompressorNoOp) {
      EXPECT_LT(payload.size(), body.size());
    }
    auto out = DecompressWireMessage(Envelope(id, payload, static_cast<int32_t>(body.size())));
    ASSERT_TRUE(out.ok()) << out.status().ToString();
    auto h = ReadHeader(*out);
    ASSERT_TRUE(h.ok);
    // The ids come from the envelope's header, 42 and 17, not from the 5 and 0 given to the
    // message whose body was compressed.
    EXPECT_EQ(h.value.request_id, 42);
    EXPECT_EQ(h.value.response_to, 17);
    EXPECT_EQ(h.value.opcode, OpCode::OpMsg);
    EXPECT_EQ(Buffer(h.rest.begin(), h.rest.end()), Buffer(body.begin(), body.end()));
    EXPECT_EQ(static_cast<size_t>(h.value.length), out->size());
  }
  // An empty body round-trips too.
  for (CompressorID id : kCodecs) {
    EXPECT_EQ(ErrorOf(Envelope(id, Compress(id, ByteView()), 0)), "ok") << static_cast<int>(id);
  }
}

TEST(CompressionTest, UncompressedMessagePassesThrough) {
  Buffer msg = Message(3, 10);
  auto out = DecompressWireMessage(msg);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, msg);
}

TEST(CompressionTest, MalformedEnvelopes) {
  Buffer msg = Message(5, 200);
  ByteView body = ByteView(msg).subspan(HeaderLength);
  auto body_size = static_cast<int32_t>(body.size());
  Buffer zstd = Compress(CompressorID::CompressorZstd, body);
  Buffer good = Envelope(CompressorID::CompressorZstd, zstd, body_size);

  // Rewrites only the length field and keeps the bytes, so the parser must stop at the declared
  // end even though valid fields follow. At length 20 the opcode is readable and nothing remains
  // for the size.
  auto with_length = [&](int32_t length) {
    Buffer b = good;
    bsoncore::UpdateLength(b, 0, length);
    return b;
  };
  // Losing three bytes at the end leaves the frame header intact, so the content size still agrees
  // with the claim and the failure has to come from the decoder itself.
  Buffer cut_stream =
      Envelope(CompressorID::CompressorZstd, ByteView(zstd).first(zstd.size() - 3), body_size);
  struct Case {
    const char* name;
    Buffer msg;
    std::string error;
  };
  std::vector<Case> cases = {
      {"15 bytes", Buffer(good.begin(), good.begin() + 15),
       "malformed wire message: insufficient bytes"},
      {"cut body", Buffer(good.begin(), good.end() - 1),
       "malformed wire message: insufficient bytes"},
      {"length below a header", with_length(15), "malformed wire message: insufficient bytes"},
      {"negative length", with_length(-30), "malformed wire message: insufficient bytes"},
      {"length 16", with_length(16), "malformed OP_COMPRESSED: missing original opcode"},
      {"length 20", with_length(20), "malformed OP_COMPRESSED: missing uncompressed size"},
      {"length 24", with_length(24), "malformed OP_COMPRESSED: missing compressor ID"},
      {"compressor id 9", Envelope(static_cast<CompressorID>(9), zstd, body_size),
       "unknown compressor ID 9"},
      {"negative size", Envelope(CompressorID::CompressorZstd, zstd, -1),
       "malformed OP_COMPRESSED: uncompressed size -1 is not between 0 and 48000000"},
      {"size beyond the maximum", Envelope(CompressorID::CompressorZstd, zstd, MaxMessageSize + 1),
       "malformed OP_COMPRESSED: uncompressed size 48000001 is not between 0 and 48000000"},
      {"cut zstd stream", cut_stream, "zstd:"},
      {"noop body shorter than declared",
       Envelope(CompressorID::CompressorNoOp, body, body_size + 1),
       "OP_COMPRESSED: decompressed data is"},
  };
  // Matches a substring because the codec's own wording may follow the prefix, and the no-op case
  // goes on to give its sizes, 221 against 222.
  for (const auto& c : cases) {
    EXPECT_THAT(ErrorOf(c.msg), HasSubstr(c.error)) << c.name;
  }
  // Bytes after the declared length are not part of the message.
  Buffer trailing = good;
  trailing.push_back(0xee);
  EXPECT_EQ(ErrorOf(trailing), "ok");
}

// A small payload must not make the reader allocate what it claims to expand to.
TEST(CompressionTest, OutputBoundedByDeclaredSize) {
  Buffer zeros(4'000'000, 0);
  for (CompressorID id : {CompressorID::CompressorSnappy, CompressorID::CompressorZLib,
                          CompressorID::CompressorZstd}) {
    SCOPED_TRACE(static_cast<int>(id));
    Buffer payload = Compress(id, zeros);
    // The codecs word this differently: snappy reports a mismatch while zlib and zstd say the size
    // is exceeded. The shared tail is what can be matched for them all.
    EXPECT_THAT(ErrorOf(Envelope(id, payload, 1000)), HasSubstr("1000 bytes"));
    // One byte too many is claimed here, so the true size of 4000000 must be refused as too short,
    // not padded.
    EXPECT_THAT(ErrorOf(Envelope(id, payload, 4'000'001)), HasSubstr("4000001 bytes"));
    EXPECT_EQ(ErrorOf(Envelope(id, payload, 4'000'000)), "ok");
  }
  // A snappy block whose own length claims 4 GB is refused before decoding.
  Buffer huge_claim = {0xff, 0xff, 0xff, 0xff, 0x0f, 0x00};
  EXPECT_THAT(ErrorOf(Envelope(CompressorID::CompressorSnappy, huge_claim, 10)),
              HasSubstr("snappy: decompressed data is 4294967295 bytes"));
  // A zlib stream that ends before the declared size.
  Buffer short_zlib = Compress(CompressorID::CompressorZLib, ByteView(zeros).first(10));
  // A claim of 11 is within 32 bytes per input byte, so InflateWhole is tried first and zlib then
  // supplies the message. The 48000000 claim below exceeds that room and goes to zlib directly;
  // both must report the same 10 bytes.
  EXPECT_THAT(ErrorOf(Envelope(CompressorID::CompressorZLib, short_zlib, 11)),
              HasSubstr("zlib: decompressed data is 10 bytes but the uncompressed size is 11"));
  EXPECT_THAT(ErrorOf(Envelope(CompressorID::CompressorZLib, short_zlib, MaxMessageSize)),
              HasSubstr("zlib: decompressed data is 10 bytes but the uncompressed size is 48000000"));
  // Cuts into the four-byte checksum that ends a zlib stream: all ten bytes can be produced, yet
  // the stream never reaches its end and must still fail.
  Buffer cut_zlib(short_zlib.begin(), short_zlib.end() - 2);
  EXPECT_THAT(ErrorOf(Envelope(CompressorID::CompressorZLib, cut_zlib, 10)), HasSubstr("zlib:"));
}

// One buffer decodes reply after reply, as a cursor's does: each result is the message
// alone, whatever the buffer held or could hold before, a failure leaves it empty,
// and a reply that fits what the buffer already holds is decoded in that storage.
TEST(CompressionTest, OneBufferServesRepliesOfEverySize) {
  // Highly compressible, so that the zlib output outgrows its first guess.
  Buffer large = Message(7, 400'000);
  Buffer small = Message(8, 10);
  Buffer medium = Message(9, 20'000);
  auto body_of = [](const Buffer& m) { return ByteView(m).subspan(HeaderLength); };
  auto wrap = [&](CompressorID id, const Buffer& m) {
    return Envelope(id, Compress(id, body_of(m)), static_cast<int32_t>(body_of(m).size()));
  };
  // The reply as a compressing peer sends it: the envelope keeps the ids, 42 and 17.
  auto expected = [&](const Buffer& m) {
    Buffer b;
    AppendHeader(b, static_cast<int32_t>(m.size()), 42, 17, OpCode::OpMsg);
    b.insert(b.end(), body_of(m).begin(), body_of(m).end());
    return b;
  };
  // The corrupt and truncated envelopes keep the true size, so only the damaged stream can cause
  // their errors.
  const int32_t medium_size = static_cast<int32_t>(body_of(medium).size());
  Buffer zlib_medium = Compress(CompressorID::CompressorZLib, body_of(medium));
  Buffer corrupt = Envelope(CompressorID::CompressorZLib, zlib_medium, medium_size);
  corrupt.back() ^= 0x55;  // the stream's own checksum
  Buffer truncated = Envelope(CompressorID::CompressorZLib,
                              ByteView(zlib_medium).first(zlib_medium.size() / 2), medium_size);
  Buffer overclaimed = Envelope(CompressorID::CompressorZLib,
                                Compress(CompressorID::CompressorZLib, body_of(small)),
                                MaxMessageSize);
  struct Step {
    const char* name;
    Buffer msg;
    Buffer want;  // empty: an error containing `error`
    std::string error;
  };
  // Order matters, since each step inherits the capacity and leftovers of the one before. Large
  // comes first so that the small and medium replies must fit storage already held and shrink the
  // result to their own length.
  std::vector<Step> steps;
  for (CompressorID id : kCodecs) {
    steps.push_back({"large", wrap(id, large), expected(large), ""});
    steps.push_back({"small after large", wrap(id, small), expected(small), ""});
    steps.push_back({"medium", wrap(id, medium), expected(medium), ""});
  }
  // Expects the message itself, with its ids 8 and 0, because a message that is not OP_COMPRESSED
  // is copied whole.
  steps.push_back({"uncompressed", small, small, ""});
  steps.push_back({"zlib small", wrap(CompressorID::CompressorZLib, small), expected(small), ""});
  steps.push_back({"corrupt zlib", corrupt, {}, "zlib: incorrect data check"});
  steps.push_back({"truncated zlib", truncated, {}, "zlib: unexpected end of stream"});
  steps.push_back({"zlib large after errors", wrap(CompressorID::CompressorZLib, large),
                   expected(large), ""});
  // The buffer holds roughly 400 KB by now, far below the 48000000 claimed, so the claim cannot be
  // met from held room and the growing path runs.
  steps.push_back({"claim above the held storage", overclaimed, {},
                   "zlib: decompressed data is"});
  steps.push_back({"empty body", wrap(CompressorID::CompressorZLib, Buffer(HeaderLength, 0)),
                   expected(Buffer(HeaderLength, 0)), ""});

  Buffer dst = {1, 2, 3};  // stale bytes never show through
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    // Pointer and capacity are read before the call, as the call may replace both. If the expected
    // message fits the old capacity, the data pointer must not move.
    const uint8_t* storage = dst.data();
    const bool fits = dst.capacity() >= st.want.size() && !st.want.empty();
    Status s = DecompressWireMessageInto(st.msg, &dst);
    if (st.want.empty()) {
      EXPECT_THAT(s.ToString(), HasSubstr(st.error));
      EXPECT_TRUE(dst.empty());
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(dst, st.want);
    if (fits) {
      EXPECT_EQ(dst.data(), storage);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Atomic because the hook runs for allocations on whichever thread makes them.
std::atomic<size_t> largest_allocation{0};

// Keeps a running maximum. A failed exchange reloads seen, so if it held 100, size is 300 and
// another thread stores 500 first, the loop ends and 500 stays. It must not allocate, or it would
// call itself.
void NoteAllocation(const volatile void*, size_t size) {
  size_t seen = largest_allocation.load(std::memory_order_relaxed);
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
  }
}

void IgnoreFree(const volatile void*) {}

// A few bytes that claim the largest message cost what they hold, not what they claim.
TEST(CompressionTest, ClaimedSizeIsNotAllocatedUpFront) {
  Buffer small = Compress(CompressorID::CompressorZLib, Buffer(10, 'x'));
  Buffer envelope = Envelope(CompressorID::CompressorZLib, small, MaxMessageSize);
  // Static, so repeating the test in one process does not install the hooks again; zero means that
  // installation failed.
  static const int installed = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, IgnoreFree);
  ASSERT_NE(installed, 0);
  // Reset only after the payload and envelope exist, so that deflate's own large buffers are not
  // counted.
  largest_allocation = 0;
  EXPECT_THAT(ErrorOf(envelope), HasSubstr("decompressed data is 10 bytes"));
  // The output starts at 64 KiB behind the header, well under this 1 MiB limit, while room for the
  // whole claim would be 48 MB.
  EXPECT_LT(largest_allocation.load(), size_t{1} << 20);
}
#endif

// A reply of a few KB that expands past the largest message is refused at the
// bound, whatever size it declares.
TEST(CompressionTest, ZstdBombStopsAtTheMaximum) {
  Buffer zeros(static_cast<size_t>(MaxMessageSize) + 1'000'000, 0);
  Buffer payload = Compress(CompressorID::CompressorZstd, zeros);
  // Assigning an empty buffer gives back the 49 MB before decoding; clear() would keep the
  // capacity.
  zeros = Buffer();
  EXPECT_LT(payload.size(), 10'000u);
  // The frame records its content size, 49000000, so it is refused by comparison with the claim
  // before the output is sized.
  EXPECT_THAT(ErrorOf(Envelope(CompressorID::CompressorZstd, payload, MaxMessageSize)),
              HasSubstr("zstd: decompressed data exceeds the uncompressed size of 48000000"));
}

TEST(CompressionTest, Levels) {
  Buffer msg = Message(1, 5000);
  auto zstd_at = [&](int level) {
    CompressionOpts opts;
    opts.Compressor = CompressorID::CompressorZstd;
    opts.ZstdLevel = level;
    return *CompressPayload(msg, opts);
  };
  // Levels below 3 map to setting 1 and all others to the library default, so equal bytes show
  // that two levels share a setting.
  EXPECT_EQ(zstd_at(2), zstd_at(1));
  EXPECT_EQ(zstd_at(3), zstd_at(6));
  EXPECT_EQ(zstd_at(6), zstd_at(20));

  CompressionOpts bad;
  bad.Compressor = CompressorID::CompressorZLib;
  // zlib accepts -1 to 9, so deflateInit refuses 42 and no stream is handed out.
  bad.ZlibLevel = 42;
  EXPECT_FALSE(CompressPayload(msg, bad).ok());
  bad.Compressor = static_cast<CompressorID>(9);
  auto unknown = CompressPayload(msg, bad);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.status().ToString(), "unknown compressor ID 9");
}

// Deflate streams are reused from message to message: each message must still come
// out as a stream of its own would write it, whatever came before at whichever level.
TEST(CompressionTest, ZlibMessagesAreIndependentOfTheOnesBefore) {
  // The sequence makes streams come back after longer and shorter messages: the second case takes
  // the level 6 stream the first returned, and the later level 1 case follows one of 70000 filler
  // bytes. Streams are matched by exact level, so -1 gets its own.
  struct Case {
    int level;
    size_t filler;
  } cases[] = {{6, 5000}, {6, 10}, {1, 70000}, {6, 5000}, {9, 300}, {-1, 0}, {1, 10}, {6, 70000}};
  for (const Case& c : cases) {
    Buffer msg = Message(7, c.filler);
    CompressionOpts opts;
    opts.Compressor = CompressorID::CompressorZLib;
    opts.ZlibLevel = c.level;
    auto got = CompressPayload(msg, opts);
    ASSERT_TRUE(got.ok()) << got.status().ToString();
    uLongf cap = compressBound(static_cast<uLong>(msg.size()));
    Buffer want(cap);
    // compress2 sets up a new stream on each call, which makes it the reference. Comparing bytes
    // is stricter than a round trip, which could still pass with leftover state.
    ASSERT_EQ(compress2(want.data(), &cap, msg.data(), static_cast<uLong>(msg.size()), c.level),
              Z_OK);
    want.resize(cap);
    EXPECT_EQ(*got, want) << "level " << c.level << ", filler " << c.filler;
  }
}

TEST(CompressionTest, CredentialCommandsAreNeverCompressed) {
  // Repeats the names instead of sharing the list, so dropping one from IsCompressible fails here.
  for (std::string_view name :
       {"isMaster", "saslStart", "saslContinue", "getnonce", "authenticate", "createUser",
        "updateUser", "copydbSaslStart", "copydbgetnonce", "copydb"}) {
    EXPECT_FALSE(IsCompressible(name)) << name;
  }
  // Differs from the refused isMaster only in case, which pins the exact comparison.
  EXPECT_TRUE(IsCompressible("ismaster"));
  EXPECT_TRUE(IsCompressible("find"));
}

}  // namespace
}  // namespace dravo::wiremessage
