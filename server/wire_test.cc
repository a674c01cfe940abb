/*
 * Tests packet framing, length-encoded integers, the compressed protocol and the memory both
 * layers count. Apart from one test over a socket pair, the bytes come from vectors: a test builds
 * a stream by hand or with a CompressedWriter, feeds it through MemReader, and compares the
 * packets, error codes, sequence numbers or monitor counts that result. What the code under test
 * sends is collected by MemWriter and compared byte by byte or by its lengths.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "evaluator/memory/monitor.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/netconn/netconn.h"
#include "server/compress.h"
#include "server/packet.h"

namespace dravo::server {
namespace {

// A read is all or nothing: when too few bytes remain it fails and leaves pos_ where it was. pos_
// is public so that a test can see how far the input was consumed.
class MemReader final : public ByteReader {
 public:
  explicit MemReader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  Status ReadFull(std::span<uint8_t> dst) override {
    // The subtraction cannot wrap, since pos_ grows only after this check and so stays within
    // data_.size().
    if (data_.size() - pos_ < dst.size()) return NewError("EOF");
    std::copy_n(data_.begin() + static_cast<ptrdiff_t>(pos_), dst.size(), dst.begin());
    pos_ += dst.size();
    return Status::OK();
  }
  size_t pos_ = 0;
  std::vector<uint8_t> data_;
};

// Keeps the output twice: writes preserves the bounds of each Write call, which shows how data was
// split into frames, while out is the plain byte stream a peer would receive.
class MemWriter final : public ByteWriter {
 public:
  Status Write(std::span<const uint8_t> src) override {
    writes.emplace_back(src.begin(), src.end());
    out.insert(out.end(), src.begin(), src.end());
    return Status::OK();
  }
  Status Flush() override {
    ++flushes;
    return Status::OK();
  }
  std::vector<uint8_t> out;
  std::vector<std::vector<uint8_t>> writes;
  int flushes = 0;
};

// The length goes low byte first into three bytes, followed by the sequence number: Header(300, 2)
// is 2C 01 00 02.
std::vector<uint8_t> Header(size_t len, uint8_t seq) {
  return {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
          static_cast<uint8_t>(len >> 16), seq};
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) {
  to.insert(to.end(), b.begin(), b.end());
}

// Gives 0 when the status holds no MySQLError, so a test that expects a code also fails on an
// error of another kind.
uint16_t Code(const Status& s) {
  const auto* e = s.As<mysqlerrors::MySQLError>();
  return e ? e->Code() : 0;
}

// A PacketIO between an input vector and a recording writer. The writer and reader stay reachable
// through w and r after io has been given them.
struct Pipe {
  std::shared_ptr<MemWriter> w = std::make_shared<MemWriter>();
  std::shared_ptr<MemReader> r;
  std::unique_ptr<PacketIO> io;
  explicit Pipe(std::vector<uint8_t> in = {}) {
    r = std::make_shared<MemReader>(std::move(in));
    io = std::make_unique<PacketIO>(r, w);
    // With this capability an OK packet carries status and warning fields and an EOF more than its
    // first byte; GenericPackets clears it to check the short forms.
    io->state().capability = kClientProtocol41;
  }
};

// A payload of exactly 0xFFFFFF bytes tells the peer that more follows, so a packet that is a
// multiple of that length must end with an empty one. The two sizes give one and two full packets
// before it.
TEST(PacketWriteTest, SplitsAtMaxPayloadWithTrailingEmptyPacket) {
  for (size_t n : {size_t{0xFFFFFF}, size_t{0x1FFFFFE}}) {
    Pipe p;
    std::vector<uint8_t> packet = NewPacket();
    // NewPacket leaves room for the four header bytes, so n counts payload alone; a full write is
    // then 0xFFFFFF + 4 = 0x1000003 bytes.
    packet.resize(4 + n, 0xAB);
    ASSERT_TRUE(p.io->WritePacket(packet).ok());
    size_t full = n / 0xFFFFFF;
    ASSERT_EQ(p.w->writes.size(), full + 1) << n;
    for (size_t i = 0; i < full; ++i) {
      EXPECT_EQ(p.w->writes[i].size(), 0x1000003u);
      EXPECT_EQ(std::vector<uint8_t>(p.w->writes[i].begin(), p.w->writes[i].begin() + 4),
                Header(0xFFFFFF, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(p.w->writes.back(), Header(0, static_cast<uint8_t>(full)));
    EXPECT_EQ(p.io->state().sequence, full + 1);
    // The counter includes the headers, also that of the empty packet: for one full packet it is n
    // + 8.
    EXPECT_EQ(*p.io->state().counters.conn_sent, n + 4 * (full + 1));
  }
}

TEST(PacketReadTest, JoinsContinuationAndAdvancesSequence) {
  std::vector<uint8_t> in = Header(0xFFFFFF, 0);
  in.resize(in.size() + 0xFFFFFF, 1);
  Append(in, Header(10, 1));
  in.resize(in.size() + 10, 2);
  Pipe p(in);
  // Without a raised limit the continuation would be refused, as the test of the state before
  // login shows.
  p.io->SetMaxPayload(1 << 30);
  auto got = p.io->ReadPacket();
  ASSERT_TRUE(got.ok()) << got.status().ToString();
  // 0xFFFFFF + 10 = 0x1000009: the payloads are joined and the second header is left out. The last
  // byte, 2, comes from the continuation.
  EXPECT_EQ(got->size(), 0x1000009u);
  EXPECT_EQ(got->back(), 2);
  EXPECT_EQ(p.io->state().sequence, 2);
}

TEST(PacketReadTest, RefusesBadSequenceOversizeAndContinuationBeforeLogin) {
  {
    // The first packet must carry number 0, so 5 is out of order.
    std::vector<uint8_t> in = Header(3, 5);
    Pipe p(in);  // no payload bytes: the id is refused before any payload is read
    EXPECT_EQ(Code(p.io->ReadPacket().status()), 1156);
  }
  {
    std::vector<uint8_t> in = Header(0xFFFFFF, 0);
    in.resize(in.size() + 0xFFFFFF);
    Append(in, Header(0, 1));
    Pipe p(in);  // before login: no continuation
    EXPECT_EQ(Code(p.io->ReadPacket().status()), 1153);
  }
  {
    std::vector<uint8_t> in = Header(100, 0);
    in.resize(in.size() + 100);
    Pipe p(in);
    // One byte below the packet's length, so the limit itself is what refuses it.
    p.io->SetMaxPayload(99);
    EXPECT_EQ(Code(p.io->ReadPacket().status()), 1153);
  }
  {
    // The header promises ten bytes and five arrive: a broken connection, not a protocol error
    // with a MySQL code.
    std::vector<uint8_t> in = Header(10, 0);
    in.resize(in.size() + 5);
    Pipe p(in);
    EXPECT_TRUE(p.io->ReadPacket().status().Is(ErrBadConn()));
  }
}

// A packet's buffer counts in the connection's monitor as it grows, through Clear (a
// statement's end) until the loop frees it; past the limit the read stops with the
// limit's error before the rest of the packet is read.
TEST(PacketReadTest, CountsThePacketAndStopsAtTheLimit) {
  const size_t n = size_t{3} << 20;
  std::vector<uint8_t> in = Header(n, 0);
  in.resize(in.size() + n, 'a');
  {
    // A limit of 0 sets no bound, so this part looks at the counting alone.
    auto conn = memory::SQLDMonitor::NewRoot("Connection", 0);
    Pipe p(in);
    p.io->SetMaxPayload(1 << 30);
    p.io->SetMemoryMonitor(conn.get());
    auto got = p.io->ReadPacket();
    ASSERT_TRUE(got.ok()) << got.status().ToString();
    EXPECT_GE(conn->Allocated(), got->capacity());
    // The count may exceed the buffer's capacity by 64 bytes at most, which rules out counting the
    // packet twice.
    EXPECT_LE(conn->Allocated(), got->capacity() + 64);
    ASSERT_TRUE(conn->Clear().ok());
    EXPECT_GE(conn->Allocated(), got->capacity());
    p.io->ReleasePacket();
    EXPECT_EQ(conn->Allocated(), 0u);
    EXPECT_FALSE(p.io->RefusedForMemory());
  }
  {
    // The limit of 1 MiB sits on the parent while the connection has none of its own, so the
    // refusal has to come up through the chain; the message names both monitors.
    auto server = memory::SQLDMonitor::NewRoot("Server", 1 << 20);
    auto child = server->CreateChild("Connection", 0);
    ASSERT_TRUE(child.ok());
    auto conn = std::static_pointer_cast<memory::SQLDMonitor>(*child);
    Pipe p(in);
    p.io->SetMaxPayload(1 << 30);
    p.io->SetMemoryMonitor(conn.get());
    Status refused = p.io->ReadPacket().status();
    EXPECT_TRUE(p.io->RefusedForMemory());
    EXPECT_NE(refused.ToString().find("Connection - Server - an acquisition of"), std::string::npos)
        << refused.ToString();
    EXPECT_LT(p.r->pos_, (size_t{1} << 20) + 4);  // no further than the limit's bytes
    // A refused read may already have counted part of the buffer, and releasing the packet must
    // return that part to the parent as well.
    p.io->ReleasePacket();
    EXPECT_EQ(server->Allocated(), 0u);
  }
}

// Over a socket: during the login the reader takes only the bytes asked for (what
// follows a TLS request belongs to the handshake); once commands are expected, a short
// read takes what else has arrived ahead, and every byte still comes out once, in order,
// whether asked for in short or long pieces.
TEST(StreamReaderTest, ReadsAheadOnlyOnceCommandsAreExpected) {
  auto pair = netconn::SocketPair();
  ASSERT_TRUE(pair.ok()) << pair.status().ToString();
  auto [ours, theirs] = std::move(*pair);
  std::vector<uint8_t> sent(3000);
  // Since 7 is odd, the pattern repeats only every 256 bytes, so a byte lost, doubled or moved
  // shows in the final comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(theirs->Write(sent).err.ok());
  StreamReader reader(ours);
  std::vector<uint8_t> got(4);
  ASSERT_TRUE(reader.ReadFull(got).ok());
  // Nothing beyond the four bytes was taken from the socket (a reader that took them
  // would leave this read waiting out its deadline).
  std::vector<uint8_t> next(1);
  // The deadline turns a missing byte into a failure instead of a hang. It is lifted again
  // afterwards so that it cannot cut short the reader's own reads.
  ASSERT_TRUE(
      ours->SetReadDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(30)).ok());
  ASSERT_TRUE(ours->Read(next).err.ok());
  ASSERT_TRUE(ours->SetReadDeadline(std::nullopt).ok());
  EXPECT_EQ(next[0], sent[4]);
  got.insert(got.end(), next.begin(), next.end());
  reader.ExpectPacket(std::nullopt, std::chrono::milliseconds(0));
  // The pieces add up to 2995, which with the five bytes already taken makes 3000. Small and large
  // ones alternate so that reads are served from the buffer, from the socket and across both.
  for (size_t piece : {3, 1, 600, 7, 250, 2000, 134}) {
    std::vector<uint8_t> part(std::min(piece, sent.size() - got.size()));
    ASSERT_TRUE(reader.ReadFull(part).ok()) << piece;
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, sent);
  ASSERT_TRUE(theirs->Close().ok());
  std::vector<uint8_t> after(2);
  // After the peer has closed, a further read must fail; success would mean the reader held bytes
  // it had already given out.
  EXPECT_FALSE(reader.ReadFull(after).ok());
}

TEST(PacketWriteTest, GenericPackets) {
  {
    Pipe p;
    // 300 needs the two-byte form FC 2C 01 and 70000 (0x11170) the three-byte form FD 70 11 01.
    // With the leading 00, two status bytes and two warning bytes the payload is 12 bytes.
    ASSERT_TRUE(p.io->WriteOK(300, 70000, kServerStatusAutocommit).ok());
    std::vector<uint8_t> want = Header(11, 0);
    Append(want, {0x00, 0xFC, 0x2C, 0x01, 0xFD, 0x70, 0x11, 0x01, 0x02, 0x00, 0x00, 0x00});
    want[0] = 12;
    EXPECT_EQ(p.w->out, want);
    EXPECT_EQ(p.w->flushes, 1);
  }
  {
    Pipe p;
    // Without the 4.1 protocol the OK packet ends after its two counts, the EOF is the single byte
    // FE, and the error goes from its code (1047 is 17 04) straight to the message. The three
    // packets are numbered 0, 1 and 2.
    p.io->state().capability = 0;
    ASSERT_TRUE(p.io->WriteOK(0, 0, 0).ok());
    ASSERT_TRUE(p.io->WriteEOF(2).ok());
    p.io->WriteError(mysqlerrors::Defaultf(mysqlerrors::ErUnknownComError));
    std::vector<uint8_t> want = Header(3, 0);
    Append(want, {0, 0, 0});
    Append(want, Header(1, 1));
    want.push_back(0xFE);
    std::string msg = "Unknown command";
    Append(want, Header(3 + msg.size(), 2));
    Append(want, {0xFF, 0x17, 0x04});
    want.insert(want.end(), msg.begin(), msg.end());
    EXPECT_EQ(p.w->out, want);
  }
  {
    // The SQLSTATE marker from the first byte on: the 1040 sent before the greeting has it.
    Pipe p;
    p.io->WriteError(mysqlerrors::Defaultf(mysqlerrors::ErConCountError));
    p.io->WriteError(mysqlerrors::Defaultf(mysqlerrors::ErUnknownComError));
    // Seven bytes are skipped: four of header, the FF and two of error code. The marker is "#" and
    // five characters, hence 7 to 13 in the second packet.
    std::string first(p.w->writes[0].begin() + 7, p.w->writes[0].end());
    std::string second(p.w->writes[1].begin() + 7, p.w->writes[1].begin() + 13);
    EXPECT_EQ(first, "#08004Too many connections");
    EXPECT_EQ(second, "#08S01");
  }
}

TEST(LengthEncodedTest, RoundTripsAndChecksBounds) {
  // The values lie on both sides of each change of width: 250 takes one byte, 251 to 0xFFFF three,
  // 0x10000 to 0xFFFFFF four, and larger ones nine.
  for (uint64_t v :
       {0ull, 250ull, 251ull, 0xFFFFull, 0x10000ull, 0xFFFFFFull, 0x1000000ull, ~0ull}) {
    std::vector<uint8_t> b;
    PutLengthEncodedInt(b, v);
    auto le = LengthEncodedInt(b);
    ASSERT_TRUE(le) << v;
    EXPECT_EQ(le->value, v);
    EXPECT_EQ(le->consumed, b.size());
    // One byte short must be refused, not read as a smaller number. A one-byte value leaves
    // nothing here; the empty input has its own check below.
    b.pop_back();
    if (!b.empty()) {
      EXPECT_FALSE(LengthEncodedInt(b)) << v;
    }
  }
  // FB stands for NULL and has no number, while a lone FF is accepted as the value 255.
  std::vector<uint8_t> nul{0xFB}, ff{0xFF};
  EXPECT_TRUE(LengthEncodedInt(nul)->is_null);
  EXPECT_EQ(LengthEncodedInt(ff)->value, 255u);
  EXPECT_FALSE(LengthEncodedInt({}));

  std::vector<uint8_t> bytes{'a', 'b'};
  // A refused read must not move the position: after three failures both bytes are still there for
  // ReadBytes(2).
  PayloadReader r(bytes);
  EXPECT_FALSE(r.ReadNulString());  // no terminator
  EXPECT_FALSE(r.ReadUint32());
  EXPECT_FALSE(r.ReadBytes(3));
  EXPECT_TRUE(r.ReadBytes(2));
  EXPECT_FALSE(r.ReadByte());
}

// Compressed protocol -------------------------------------------------------

struct Compressed {
  WireState state;
  std::shared_ptr<MemWriter> net = std::make_shared<MemWriter>();
  // w numbers its frames through state and writes to net, so both are declared, and thus built,
  // before it.
  CompressedWriter w{net, state};
};

// Reads three bytes, low byte first. In a compressed frame's seven-byte header offset 0 holds the
// length of the body and offset 4 its length once inflated, where 0 marks a body sent
// uncompressed.
size_t U24(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (size_t{b[at + 1]} << 8) | (size_t{b[at + 2]} << 16);
}

TEST(CompressedWriterTest, ThresholdAndIncompressibleData) {
  {
    Compressed c;
    // 49 bytes is the longest write that goes out uncompressed; the next block shows that 50 bytes
    // are compressed.
    std::vector<uint8_t> data(49, 'x');
    ASSERT_TRUE(c.w.Write(data).ok());
    ASSERT_EQ(c.net->out.size(), 7u + 49);
    EXPECT_EQ(U24(c.net->out, 0), 49u);
    EXPECT_EQ(U24(c.net->out, 4), 0u);
  }
  {
    Compressed c;
    std::vector<uint8_t> data(50, 'x');
    ASSERT_TRUE(c.w.Write(data).ok());
    EXPECT_EQ(U24(c.net->out, 4), 50u);
    EXPECT_LT(c.net->out.size(), 7u + 50);
    std::vector<uint8_t> back(50);
    uLongf n = 50;
    ASSERT_EQ(uncompress(back.data(), &n, c.net->out.data() + 7, c.net->out.size() - 7), Z_OK);
    EXPECT_EQ(back, data);
  }
  {
    Compressed c;
    std::vector<uint8_t> data(200);
    uint32_t x = 12345;
    // A fixed seed gives the same noise on each run. Deflate cannot shrink it, so the writer must
    // fall back to the plain bytes: 7 + 200 = 207.
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    ASSERT_TRUE(c.w.Write(data).ok());
    EXPECT_EQ(U24(c.net->out, 4), 0u);
    EXPECT_EQ(c.net->out.size(), 207u);
  }
  {
    Compressed c;
    // Four bytes more than one frame can describe (0xFFFFFF + 4). The rest goes into a second
    // frame, which is too short to compress.
    std::vector<uint8_t> data(0x1000003, 'y');
    ASSERT_TRUE(c.w.Write(data).ok());
    ASSERT_EQ(c.net->writes.size(), 2u);
    EXPECT_EQ(U24(c.net->writes[0], 4), 0xFFFFFFu);
    EXPECT_EQ(c.net->writes[1].size(), 7u + 4);
    EXPECT_EQ(U24(c.net->writes[1], 4), 0u);
    EXPECT_EQ(c.state.compression_sequence, 2);
  }
}

TEST(CompressedReaderTest, TwoCommandsInOnePacketAndHalfPackets) {
  // Two command packets compressed together, then one packet split across two
  // compressed packets.
  std::vector<uint8_t> plain = Header(1, 0);
  plain.push_back(14);
  Append(plain, Header(60, 0));
  plain.push_back(3);
  plain.insert(plain.end(), 59, 'q');
  WireState wstate;
  auto net = std::make_shared<MemWriter>();
  CompressedWriter w(net, wstate);
  ASSERT_TRUE(w.Write(plain).ok());
  std::vector<uint8_t> half = Header(4, 0);
  Append(half, {3, 'a', 'b', 'c'});
  // The cut falls inside the four-byte packet header, so the reader has to take a second frame
  // before it even knows the packet's length.
  ASSERT_TRUE(w.Write(std::span<const uint8_t>(half).first(3)).ok());
  ASSERT_TRUE(w.Write(std::span<const uint8_t>(half).subspan(3)).ok());

  WireState rstate;
  auto below = std::make_shared<MemReader>(net->out);
  auto reader = std::make_shared<CompressedReader>(below, rstate);
  PacketIO io(reader, std::make_shared<MemWriter>());
  auto a = io.ReadPacket();
  ASSERT_TRUE(a.ok()) << a.status().ToString();
  EXPECT_EQ(*a, std::vector<uint8_t>{14});
  EXPECT_GT(reader->Buffered(), 0u);  // the second command is already here
  // Each command numbers its plain packets from 0 again, so the expected number is reset between
  // reads.
  io.ResetSequences();
  rstate.compression_sequence = 1;
  auto b = io.ReadPacket();
  ASSERT_TRUE(b.ok()) << b.status().ToString();
  EXPECT_EQ(b->size(), 60u);
  io.ResetSequences();
  // The writer numbered its three frames 0, 1 and 2 without a reset. The second command came out
  // of the buffer, so frame 1 is the next to be read from below.
  rstate.compression_sequence = 1;
  auto c = io.ReadPacket();
  ASSERT_TRUE(c.ok()) << c.status().ToString();
  EXPECT_EQ(c->size(), 4u);
}

TEST(CompressedReaderTest, RefusesShortStreamAndBadSequence) {
  std::vector<uint8_t> piece(100, 'z');
  std::vector<uint8_t> z(compressBound(100));
  uLongf zn = z.size();
  ASSERT_EQ(compress2(z.data(), &zn, piece.data(), 100, Z_DEFAULT_COMPRESSION), Z_OK);
  // Builds a frame around the compressed 100 bytes with a chosen number and claimed length. It
  // fills only the low byte of the claim; larger claims are completed by the loop below.
  auto packet = [&](uint8_t seq, size_t claimed) {
    std::vector<uint8_t> b = Header(zn, seq);
    b.push_back(static_cast<uint8_t>(claimed));
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), z.begin(), z.begin() + static_cast<ptrdiff_t>(zn));
    return b;
  };
  uint8_t dst[1];
  {
    WireState st;
    // The header claims 120 bytes but the data inflates to 100. Even a read of a single byte must
    // fail.
    CompressedReader r(std::make_shared<MemReader>(packet(0, 120)), st);
    EXPECT_FALSE(r.ReadFull(dst).ok());
  }
  // The uncompressed length a header claims reserves nothing the data does not fill.
  struct Case {
    size_t claimed;
    bool ok;
  };
  // The exact claim, one byte too few, and the largest a header can hold. Both false claims must
  // fail, whether the data runs over or falls short.
  for (const Case& c : {Case{100, true}, Case{99, false}, Case{(size_t{1} << 24) - 1, false}}) {
    SCOPED_TRACE(c.claimed);
    std::vector<uint8_t> forged = packet(0, c.claimed);
    forged[5] = static_cast<uint8_t>(c.claimed >> 8);
    forged[6] = static_cast<uint8_t>(c.claimed >> 16);
    WireState st;
    CompressedReader r(std::make_shared<MemReader>(forged), st);
    std::vector<uint8_t> got(piece.size());
    EXPECT_EQ(r.ReadFull(got).ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, piece);  // the claim that holds reads the data whole
    }
    // The largest claim is close to 16 MiB, so a reader that reserved room on the header's word
    // would exceed this 1 MiB bound.
    EXPECT_LE(r.Reserved(), size_t{1} << 20);
  }
  {
    WireState st;
    CompressedReader r(std::make_shared<MemReader>(packet(3, 100)), st);
    EXPECT_EQ(Code(r.ReadFull(dst)), 1156);
  }
}

// A statement of 16 MiB or more: clients number the plain packets inside the compressed
// stream their own way (the continuation from 0 again); the compressed frames' own
// numbers are the ones checked.
TEST(CompressedReaderTest, LargeStatementTakesTheClientsInnerNumbering) {
  std::vector<uint8_t> plain = Header(kMaxPayloadLength, 0);
  plain.push_back(3);
  plain.insert(plain.end(), kMaxPayloadLength - 1, 'x');
  Append(plain, Header(2, 0));
  Append(plain, {'y', 'z'});
  WireState wstate;
  auto net = std::make_shared<MemWriter>();
  CompressedWriter w(net, wstate);
  ASSERT_TRUE(w.Write(plain).ok());
  // The stream is ten bytes longer than a full payload: two headers of four bytes and the two
  // bytes of the continuation. So the writer needs a second frame.
  ASSERT_EQ(net->writes.size(), 2u);

  auto read = [](std::vector<uint8_t> stream) {
    auto below = std::make_shared<MemReader>(std::move(stream));
    PacketIO io(below, std::make_shared<MemWriter>());
    // The compressed reader shares the PacketIO's state, so that both layers work on the same
    // sequence numbers.
    io.SetReader(std::make_shared<CompressedReader>(below, io.state()));
    io.state().compression_on = true;
    io.SetMaxPayload(uint64_t{1} << 30);
    return io.ReadPacket();
  };
  auto whole = read(net->out);
  ASSERT_TRUE(whole.ok()) << whole.status().ToString();
  EXPECT_EQ(whole->size(), kMaxPayloadLength + 2);
  EXPECT_EQ(whole->back(), 'z');

  std::vector<uint8_t> misnumbered = net->out;
  // The second frame starts where the first write ended, and its number is the fourth byte of its
  // header. It was 1, and 5 must be refused.
  misnumbered[net->writes[0].size() + 3] = 5;  // the second frame's own number
  EXPECT_FALSE(read(misnumbered).ok());
}

// What the compressed layer inflates counts in the connection's monitor beside the
// packet it makes up, until the layer gives its room back between commands: a frame of
// a few kilobytes inflates to megabytes.
TEST(CompressedReaderTest, CountsWhatItInflatesAndStopsAtTheLimit) {
  const size_t n = size_t{3} << 20;
  std::vector<uint8_t> plain = Header(n, 0);
  plain.resize(plain.size() + n, 'a');
  WireState wstate;
  auto net = std::make_shared<MemWriter>();
  CompressedWriter w(net, wstate);
  ASSERT_TRUE(w.Write(plain).ok());
  // Makes sure that the stream really is small, so the megabytes counted below can only come from
  // inflating it.
  ASSERT_LT(net->out.size(), n / 100);  // compressed to little
  struct Stream {
    std::shared_ptr<CompressedReader> reader;
    PacketIO io;
    explicit Stream(std::vector<uint8_t> bytes)
        : io(std::make_shared<MemReader>(std::move(bytes)), std::make_shared<MemWriter>()) {
      // The compressed reader wraps the reader that io was built with and then replaces it, so io
      // has to exist first; hence the assignment in the body.
      reader = std::make_shared<CompressedReader>(io.reader(), io.state());
      io.SetReader(reader);
      io.state().compression_on = true;
      io.SetMaxPayload(uint64_t{1} << 30);
    }
  };
  {
    auto conn = memory::SQLDMonitor::NewRoot("Connection", 0);
    Stream s(net->out);
    s.io.SetMemoryMonitor(conn.get());
    auto got = s.io.ReadPacket();
    ASSERT_TRUE(got.ok()) << got.status().ToString();
    EXPECT_EQ(got->size(), n);
    EXPECT_GE(s.reader->Reserved(), n);
    // At this point the data exists twice, as the inflated buffer and as the packet copied out of
    // it, and the monitor must hold both, about 6 MiB.
    EXPECT_GE(conn->Allocated(), got->capacity() + s.reader->Reserved());
    EXPECT_LE(conn->Allocated(), got->capacity() + s.reader->Reserved() + 128);
    // This gives back the packet's share only; the inflated buffer stays counted until Release.
    s.io.ReleasePacket();
    EXPECT_GE(conn->Allocated(), s.reader->Reserved());
    s.io.Release();  // between commands
    EXPECT_EQ(conn->Allocated(), 0u);
  }
  {
    // Room for the packet alone, not for it and what it was inflated into.
    auto server = memory::SQLDMonitor::NewRoot("Server", 4 << 20);
    auto child = server->CreateChild("Connection", 0);
    ASSERT_TRUE(child.ok());
    auto conn = std::static_pointer_cast<memory::SQLDMonitor>(*child);
    Stream s(net->out);
    s.io.SetMemoryMonitor(conn.get());
    Status refused = s.io.ReadPacket().status();
    EXPECT_TRUE(s.io.RefusedForMemory());
    EXPECT_NE(refused.ToString().find("Connection - Server - an acquisition of"), std::string::npos)
        << refused.ToString();
    s.io.ReleasePacket();
    // ReleasePacket returns the packet's share; what the inflating layer still has counted must go
    // back when the monitor is detached.
    s.io.SetMemoryMonitor(nullptr);  // as the connection's end does
    EXPECT_EQ(server->Allocated(), 0u);
  }
}

TEST(PacketReadTest, RandomBytesNeverReadPastTheInput) {
  // Under the address sanitizer, any read outside a payload fails this test.
  uint32_t x = 7;
  // The fixed seed makes a failing round repeatable. The top byte is used because the low bits of
  // such a generator repeat after short periods.
  auto next = [&x] { return static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24); };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> in(next() % 64);
    for (auto& b : in) b = next();
    if (in.size() > 4 && round % 2 == 0) in[3] = 0;  // often a valid first sequence id
    // Clearing the upper two length bytes keeps the claimed length at 255 or less, so that some
    // packets fit into an input of at most 63 bytes.
    if (in.size() > 3 && round % 3 == 0) in[1] = in[2] = 0;
    auto below = std::make_shared<MemReader>(in);
    PacketIO io(below, std::make_shared<MemWriter>());
    if (round % 4 == 1) {
      io.SetReader(std::make_shared<CompressedReader>(below, io.state()));
      io.state().compression_on = true;
    }
    while (true) {
      auto p = io.ReadPacket();
      if (!p.ok()) break;
      PayloadReader r(*p);
      while (r.Remaining() > 0) {
        // The length is random and may be far larger than the payload, so ReadBytes has to refuse
        // it without computing an address past the end.
        if (auto n = r.ReadLengthEncodedInt()) r.ReadBytes(*n);
        r.ReadNulString();
        r.ReadUint32();
        // Takes at least one byte per pass while any remain, so the loop ends even if the other
        // reads all fail.
        r.ReadByte();
      }
      io.ResetSequences();
    }
  }
}

}  // namespace
}  // namespace dravo::server
