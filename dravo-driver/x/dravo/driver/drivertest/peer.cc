/*
 * Connects a test to the database peer over one TCP socket and runs commands on it through the
 * driver's own operation code. Dial opens the connection with a default description; Handshake
 * replaces that description and picks the compressor that CompressWireMessage uses, so nothing is
 * compressed before a handshake agrees on one. Reads and writes go through WaitFor, which polls
 * before each recv or send. Handshake and RunCommand both wrap the connection in a
 * single-connection deployment and supply callbacks that build the command and take the reply.
 */
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dravo-driver/x/dravo/driver/wiremessage/compression.h"
#include "internal/testpeer/testpeer.h"

namespace dravo::drivertest {

namespace {

// Limits one poll, not a whole message: a transfer in several pieces gets up to this long for each
// piece.
constexpr int kPeerTimeoutMs = 10000;

}  // namespace

Result<std::shared_ptr<PeerConnection>> PeerConnection::Dial(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NewError("socket: " + std::string(std::strerror(errno)));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
    ::close(fd);
    return NewError("bad address " + host);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // Taken before close, which may overwrite errno.
    std::string err = std::strerror(errno);
    ::close(fd);
    return NewError("connect: " + err);
  }
  // Plain new, because make_shared cannot reach the private constructor.
  auto c =
      std::shared_ptr<PeerConnection>(new PeerConnection(fd, host + ":" + std::to_string(port)));
  c->desc_ = description::NewDefaultServer(c->addr_);
  c->id_ = c->addr_.String() + "[-" + std::to_string(fd) + "]";
  return c;
}

PeerConnection::~PeerConnection() { ::close(fd_); }

// OK means poll reported something, an error or hang-up included; the send or recv that follows
// then meets the failure.
Status PeerConnection::WaitFor(const ContextPtr& ctx, short events) {
  int timeout = kPeerTimeoutMs;
  if (auto d = ctx->Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *d - std::chrono::steady_clock::now());
    // Clamps the time left to 0..10000 ms: 2500 stays 2500, a minute becomes 10000, a past
    // deadline becomes 0. A negative value would make poll wait without limit.
    timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), timeout)));
  }
  if (Status s = ctx->Err(); !s.ok()) return s;
  pollfd pfd{fd_, events, 0};
  int r = ::poll(&pfd, 1, timeout);
  if (r == 0) return NewError("i/o timeout");
  if (r < 0) return NewError("poll: " + std::string(std::strerror(errno)));
  return Status::OK();
}

Status PeerConnection::WriteWireMessage(const ContextPtr& ctx, driver::ByteView msg) {
  size_t done = 0;
  while (done < msg.size()) {
    DRAVO_RETURN_IF_ERROR(WaitFor(ctx, POLLOUT));
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the process. send may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return NewError("unable to write wire message to network");
    done += static_cast<size_t>(n);
  }
  auto h = wiremessage::ReadHeader(msg);
  if (h.ok && h.value.opcode == wiremessage::OpCode::OpCompressed) ++compressed_sent;
  return Status::OK();
}

Status PeerConnection::ReadWireMessage(const ContextPtr& ctx, driver::Buffer* dst) {
  // Fills exactly len bytes or fails; recv returns 0 when the peer has closed. A timeout in
  // WaitFor also ends as false, so the caller reports it as an incomplete read.
  auto read_exact = [&](uint8_t* p, size_t len) -> bool {
    size_t got = 0;
    while (got < len) {
      if (!WaitFor(ctx, POLLIN).ok()) return false;
      ssize_t n = ::recv(fd_, p + got, len - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  };
  uint8_t len_bytes[4];
  if (!read_exact(len_bytes, 4)) return NewError("incomplete read of message header");
  int32_t len = 0;
  std::memcpy(&len, len_bytes, 4);  // little-endian host, as the tests' machines are
  // The length counts the whole message, header included. Checking it before the resize keeps a
  // prefix such as -1 from becoming a huge allocation.
  if (len < wiremessage::HeaderLength || len > wiremessage::MaxMessageSize) {
    return NewError("message length " + std::to_string(len) + " is out of range");
  }
  // The prefix stays in the message: for len 40 the buffer is 40 bytes, 4 already filled and 36
  // still to read.
  dst->assign(len_bytes, len_bytes + 4);
  dst->resize(static_cast<size_t>(len));
  if (!read_exact(dst->data() + 4, static_cast<size_t>(len) - 4)) {
    return NewError("incomplete read of full message");
  }
  auto h = wiremessage::ReadHeader(*dst);
  if (h.ok && h.value.opcode == wiremessage::OpCode::OpCompressed) ++compressed_received;
  return Status::OK();
}

Status PeerConnection::CompressWireMessage(driver::ByteView src, driver::Buffer* dst) {
  if (compressor_ == wiremessage::CompressorID::CompressorNoOp) {
    dst->insert(dst->end(), src.begin(), src.end());
    return Status::OK();
  }
  wiremessage::CompressionOpts opts;
  opts.Compressor = compressor_;
  DRAVO_RETURN_IF_ERROR(wiremessage::AppendCompressedWireMessage(src, opts, dst));
  return Status::OK();
}

Status PeerConnection::Handshake(const ContextPtr& ctx,
                                 const std::vector<std::string>& compressors) {
  driver::Operation op;
  op.Database = "admin";
  // shared_from_this needs an existing shared_ptr owner, which Dial provides.
  op.Deployment = std::make_shared<driver::SingleConnectionDeployment>(
      std::shared_ptr<driver::Connection>(shared_from_this()));
  op.CommandFn = [&](driver::Buffer& dst, const description::SelectedServer&) {
    bsoncore::AppendInt32Element(dst, "isMaster", 1);
    int32_t idx = bsoncore::AppendArrayElementStart(dst, "compression");
    for (size_t i = 0; i < compressors.size(); ++i) {
      bsoncore::AppendStringElement(dst, std::to_string(i), compressors[i]);
    }
    return bsoncore::AppendArrayEnd(dst, idx);
  };
  // Copied to desc_ only after Execute succeeds, so a failed handshake keeps the old description.
  description::Server desc;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const driver::ServerPtr&,
                             const description::Server&, int) {
    desc = description::NewServer(addr_, reply);
    return desc.LastError;
  };
  DRAVO_RETURN_IF_ERROR(op.Execute(ctx));
  desc_ = desc;
  // The caller's order decides: if {"zlib", "snappy"} is asked for and the server names both, zlib
  // is taken. A shared name other than the three below ends the search with compressor_ unchanged.
  for (const std::string& want : compressors) {
    bool offered = false;
    for (const std::string& got : desc_.Compression) offered = offered || got == want;
    if (!offered) continue;
    if (want == "snappy") compressor_ = wiremessage::CompressorID::CompressorSnappy;
    if (want == "zlib") compressor_ = wiremessage::CompressorID::CompressorZLib;
    if (want == "zstd") compressor_ = wiremessage::CompressorID::CompressorZstd;
    break;
  }
  return Status::OK();
}

Result<bsoncore::OwnedDocument> RunCommand(const ContextPtr& ctx,
                                           const std::shared_ptr<driver::Connection>& conn,
                                           const std::string& db, driver::ByteView cmd_doc) {
  driver::Operation op;
  op.Database = db;
  op.Deployment = std::make_shared<driver::SingleConnectionDeployment>(conn);
  op.CommandFn = [&](driver::Buffer& dst, const description::SelectedServer&) {
    // Strips the 4-byte length and the closing zero, leaving just the elements to append. cmd_doc
    // must therefore be a whole document; an empty one of 5 bytes adds nothing.
    dst.insert(dst.end(), cmd_doc.begin() + 4, cmd_doc.end() - 1);
    return Status::OK();
  };
  bsoncore::OwnedDocument out;
  op.ProcessResponseFn = [&](bsoncore::Document reply, const driver::ServerPtr&,
                             const description::Server&, int) {
    out = bsoncore::OwnedDocument::CopyOf(reply.Bytes());
    return Status::OK();
  };
  DRAVO_RETURN_IF_ERROR(op.Execute(ctx));
  return out;
}

}  // namespace dravo::drivertest
