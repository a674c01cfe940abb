#include "server/conn.h"

#include <malloc.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include "collation/collation.h"
#include "dravodb/ssl/ssl.h"
#include "evaluator/memory/monitor.h"
#include "evaluator/values/value.h"
#include "internal/memdebug/allocation.h"
#include "internal/memdebug/give_back.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/procutil/panic_safe_go.h"
#include "internal/textfmt/duration.h"
#include "server/compress.h"
#include "server/server.h"
#include "server/username.h"

namespace dravo::server {

namespace me = mysqlerrors;

namespace {

constexpr uint8_t kMinProtocolVersion = 10;
constexpr uint8_t kDefaultCollationID = 83;  // utf8_bin
constexpr uint32_t kBaseCapability = kClientLongPassword | kClientLongFlag | kClientConnectWithDB |
                                     kClientCompress | kClientProtocol41 | kClientSecureConnection |
                                     kClientConnectAttrs;
constexpr std::string_view kNativePassword = "mysql_native_password";
constexpr std::string_view kClearPassword = "mysql_clear_password";
constexpr std::string_view kDravoSQLAuth = "dravosql_auth";
// What a packet before the login may hold. A handshake response is a few hundred bytes,
// but drivers that send their environment as connection attributes reach tens of
// kilobytes, which the attributes' own limit (64 KB) admits; the bound keeps a client
// that never logs in from making the server hold megabytes, and a larger claim is
// refused from its header.
constexpr uint64_t kMaxHandshakeResponse = uint64_t{64} << 10;
// The authentication exchange after the response carries the mechanisms' tokens, which
// for Kerberos users in many groups run to tens of kilobytes.
constexpr uint64_t kMaxAuthPacket = uint64_t{64} << 10;
// What a statement's text takes while the statement runs, in copies of the text beside
// its packet (which goes once the text is decoded): at the peak of a statement of one
// long literal, the decoded text (which the process list shares), the parse's literal,
// the alias printed from it, the literal's value in the plan, the column's name and
// its copy for the result, the row's name, and the header packet with the field built
// for it; a literal that is also the result's value adds the row and its packet. Nine
// holds the statement to what the server really takes for it.
constexpr uint64_t kStatementTextCopies = 9;
// A command whose text and response together reach this many bytes, or whose rows held
// this many at a time, gives the memory it freed back to the system when it ends.
constexpr uint64_t kTrimAfterBytes = uint64_t{1} << 20;

Status HandshakeError(const std::string& text) {
  return me::Newf(me::ErHandshakeError, "%s", text);
}

Status HandshakeError(std::string_view context, const Status& cause) {
  std::string text(context);
  if (const auto* e = cause.As<me::MySQLError>()) {
    text += e->MessageText();
  } else {
    text += cause.ToString();
  }
  return HandshakeError(text);
}

// Splits "host:port"; false when the address does not split.
bool SplitHostPort(const std::string& addr, std::string* host, std::string* port) {
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  std::string h = addr.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  *host = h;
  *port = addr.substr(colon + 1);
  return true;
}

std::string Text(std::span<const uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

Conn::Conn(Server& server, netconn::ConnPtr socket, uint32_t id, ContextPtr ctx, CancelFunc cancel)
    : server_(server),
      socket_(socket),
      stream_(socket),
      id_(id),
      ctx_(std::move(ctx)),
      cancel_(std::move(cancel)),
      process_(id),
      stream_reader_(std::make_shared<StreamReader>(socket)),
      stream_writer_(std::make_shared<StreamWriter>(socket)),
      io_(stream_reader_, stream_writer_) {
  // A UNIX-domain socket's addresses are paths (or empty), never "host:port".
  std::string local = socket_->LocalAddr();
  unix_socket_ = local.empty() || local.front() == '/' || local.find(':') == std::string::npos;
  logger_ =
      log::NewComponentLogger(fmt::format("{:<10} [conn{}]", "NETWORK", id_), *log::GlobalLogger());
  variables_ = variable::NewSessionContainer(server_.sharedVariables());
  variables_->AttachCounters(io_.state().counters.conn_received, io_.state().counters.conn_sent);
  io_.state().counters.global_received = server_.variables().BytesReceived();
  io_.state().counters.global_sent = server_.variables().BytesSent();
  io_.state().capability = kBaseCapability;
  // Server::New refuses options without a handler factory.
  handler_ = server_.options().handlers();
}

Conn::~Conn() = default;

std::string Conn::remoteHost() const {
  std::string addr = socket_->RemoteAddr(), host, port;
  if (!SplitHostPort(addr, &host, &port)) return addr.empty() ? "localhost" : addr;
  return host;
}

std::string Conn::getFormattedAddress() const {
  std::string addr = socket_->RemoteAddr(), host, port;
  bool split = SplitHostPort(addr, &host, &port);
  if (!split) host = addr;
  if (host.empty() || host == "127.0.0.1") host = "localhost";
  return split ? host + ":" + port : host;
}

void Conn::setSession(provider::SessionPtr s) {
  std::lock_guard l(mu_);
  session_ = std::move(s);
}

provider::SessionPtr Conn::session() const {
  std::lock_guard l(mu_);
  return session_;
}

provider::UserIdentity Conn::Identity() const {
  std::lock_guard l(mu_);
  return identity_;
}

std::vector<std::string> Conn::ClientAddresses() const {
  auto s = session();
  return s ? s->ClientAddresses() : std::vector<std::string>{};
}

Status Conn::KillOps(const ContextPtr& ctx, const std::vector<std::string>& addresses) {
  auto s = session();
  if (!s) return Status::OK();
  return s->KillOps(ctx, addresses);
}

Result<std::string> Conn::DecodeClientText(std::string_view bytes) const {
  return variables_->GetCharset("character_set_client").Decode(bytes);
}

Result<std::string> Conn::DecodeClientText(std::span<const uint8_t> bytes) const {
  return DecodeClientText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Conn::Cancel() {
  if (closing_.exchange(true)) return;
  cancel_();
  CancelQuery();
  // Wakes a read or write of the connection's thread without closing the socket
  // under it: that thread sees `closing_` and closes the connection itself.
  netconn::Shutdown(*socket_);
}

void Conn::CancelQuery() {
  std::lock_guard l(mu_);
  if (cancel_query_) (*cancel_query_)();
}

void Conn::Serve() {
  try {
    query_running_.store(1);
    Status s = handshake(ctx_);
    query_running_.store(0);
    if (!s.ok()) {
      ended_early_ = true;
      logger_->Infof(log::kAlways, "handshake error: {}", s.ToString());
    } else {
      run();
    }
  } catch (...) {
    ended_early_ = true;
    // A fault ends this connection only; the close below still runs on this thread.
    logger_->Errf(log::kDev, "error serving connection: {}",
                  procutil::PanicMessage(std::current_exception()));
  }
  close();
}

void Conn::close() {
  closing_.store(true);
  io_.ReleasePacket();
  // The readers' room leaves the counts now: the server's count outlives this one.
  io_.SetMemoryMonitor(nullptr);
  cancel_();
  // The client hears the end first; what the database still has to do for this
  // connection does not hold its socket open.
  stream_->Close().IgnoreError();
  if (auto s = session()) {
    // Only a command that ended early can have left operations running on the
    // database, and only when the session still has a database connection out or lost
    // one with a command on it. After an ordinary end (COM_QUIT, or a hang-up between
    // commands) the close sends the database nothing and the session's connections go
    // back to the pool at once: a client that logs in again right away, as pooling
    // clients do, finds them there instead of waiting for new ones from a database
    // that is slow to accept them.
    if (ended_early_ && s->MayHaveRunningOps()) {
      // Bounded, and cut by the server's shutdown: a database that does not answer must
      // not hold the close for ever.
      auto [kill_ctx, kill_cancel] = WithTimeout(server_.ctx_, server_.options().connectTimeout);
      s->KillOps(kill_ctx, s->ClientAddresses()).IgnoreError();
      kill_cancel();
    }
    s->Close();
  }
  server_.removeConnection(*this);
}

// ---------------------------------------------------------------------------
// Handshake

Status Conn::writeInitialHandshake() {
  auto p = NewPacket();
  p.push_back(kMinProtocolVersion);
  std::string version =
      variables_->GetString("version") + " " + variables_->GetString("version_comment");
  p.insert(p.end(), version.begin(), version.end());
  p.push_back(0);
  PutUint32(p, id_);
  const auto& data = auth_plugin_data_;
  for (size_t i = 0; i < 8; ++i) p.push_back(i < data.size() ? data[i] : 0);
  p.push_back(0);
  uint32_t caps = io_.state().capability;
  PutUint16(p, static_cast<uint16_t>(caps));
  p.push_back(kDefaultCollationID);
  PutUint16(p, variables_->GetBool("autocommit") ? kServerStatusAutocommit : 0);
  PutUint16(p, static_cast<uint16_t>(caps >> 16));
  if (caps & kClientPluginAuth) {
    p.push_back(!data.empty() && data.size() <= 20 ? 21 : static_cast<uint8_t>(data.size()));
  } else {
    p.push_back(0);
  }
  p.insert(p.end(), 10, 0);
  for (size_t i = 8; i < 8 + 13; ++i) p.push_back(i < data.size() ? data[i] : 0);
  if (caps & kClientPluginAuth) {
    p.insert(p.end(), auth_plugin_name_.begin(), auth_plugin_name_.end());
    p.push_back(0);
  }
  return io_.WritePacketAndFlush(p);
}

Status Conn::parseResponseFirstPart(PayloadReader& r) {
  auto flags = r.ReadUint32();
  if (!flags) return NewError("capability flags bytes expected but incomplete");
  client_flags_ = *flags;
  io_.state().capability &= *flags;
  if (!(io_.state().capability & kClientProtocol41)) {
    return NewError("server requires CLIENT_PROTOCOL_41");
  }
  if (r.Remaining() == 0) return Status::OK();
  if (!r.Skip(4)) return NewError("character set bytes expected but incomplete");
  auto charset = r.ReadByte();
  if (!charset) return NewError("character set bytes expected but incomplete");
  auto coll = collation::GetByID(*charset);
  if (coll.ok()) {
    auto name = values::NewSQLVarchar(values::VariableSQLValueKind, (*coll)->CharsetName());
    for (const char* var :
         {"character_set_client", "character_set_connection", "character_set_results"}) {
      if (!variables_->Set(var, variable::SessionScope, variable::SystemKind, name).ok()) break;
    }
  } else {
    logger_->Warnf(log::kDev, "failed to set collation: {}", coll.status().ToString());
  }
  // The filler may be cut short in an SSL request of an old client; what follows is
  // read with its own checks.
  r.Skip(std::min<size_t>(23, r.Remaining()));
  return Status::OK();
}

Status Conn::useTLS() {
  auto tls = ssl::Handshake(stream_, server_.cfg());
  if (!tls.ok()) return tls.status();
  stream_ = *tls;
  stream_reader_ = std::make_shared<StreamReader>(stream_);
  io_.SetReader(stream_reader_);
  stream_writer_ = std::make_shared<StreamWriter>(stream_);
  io_.SetWriter(stream_writer_);
  return Status::OK();
}

Result<std::vector<uint8_t>> Conn::readHandshakePacket() {
  auto packet = io_.ReadPacket();
  if (const auto* e = packet.status().As<me::MySQLError>();
      e != nullptr && e->Code() == me::ErNetPacketTooLarge) {
    return NewError(fmt::format("packet larger than {} bytes", kMaxHandshakeResponse));
  }
  return packet;
}

Status Conn::readHandshakeResponse() {
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> payload, readHandshakePacket());
  auto r = std::make_unique<PayloadReader>(payload);
  DRAVO_RETURN_IF_ERROR(parseResponseFirstPart(*r));
  uint32_t& caps = io_.state().capability;
  if (server_.cfg().net.ssl.mode == "requireSSL" && !(caps & kClientSSL)) {
    return NewError("this server is configured to only allow SSL connections");
  }
  if (caps & kClientSSL) {
    logger_->Infof(log::kDev, "negotiating ssl");
    Status s = useTLS();
    if (!s.ok()) {
      Status err = HandshakeError("ssl configuration error: ", s);
      io_.WriteError(err);
      return err;
    }
    logger_->Infof(log::kDev, "ssl connection established");
    auto next = readHandshakePacket();
    if (!next.ok()) {
      Status err =
          HandshakeError("continuation after successful ssl negotiation failed: ", next.status());
      io_.WriteError(err);
      return err;
    }
    payload = std::move(*next);
    r = std::make_unique<PayloadReader>(payload);
    // The flags of the full response count; TLS stays on whatever it says.
    caps |= kClientSSL;
    DRAVO_RETURN_IF_ERROR(parseResponseFirstPart(*r));
    caps |= kClientSSL;
  }
  auto user = r->ReadNulString();
  if (!user) return NewError("user name b expected but incomplete");
  DRAVO_ASSIGN_OR_RETURN(user_, DecodeClientText(*user));

  // The rest is laid out by the flags the client sent, which may claim more than the
  // greeting offered: PHP's driver names its plugin even to a server without plugin
  // authentication. What the connection then does goes by the flags both sides have.
  const uint32_t sent = client_flags_;
  if (sent & kClientPluginAuthLenencClientData) {
    bool is_null = false;
    auto n = r->ReadLengthEncodedInt(&is_null);
    if (!n || is_null) return NewError("authentication length bytes expected but incomplete");
    auto b = r->ReadBytes(*n);
    if (!b) return NewError("authentication bytes expected but incomplete");
    client_auth_response_.assign(b->begin(), b->end());
  } else if (sent & kClientSecureConnection) {
    auto n = r->ReadByte();
    if (!n) return NewError("authentication length bytes expected but incomplete");
    auto b = r->ReadBytes(*n);
    if (!b) return NewError("authentication bytes expected but incomplete");
    client_auth_response_.assign(b->begin(), b->end());
  } else {
    auto s = r->ReadNulString();
    if (!s) return NewError("authentication bytes expected but incomplete");
    client_auth_response_.assign(s->begin(), s->end());
  }

  if (caps & kClientInteractive) {
    int64_t t = variables_->GetInt64("interactive_timeout");
    variables_
        ->Set("wait_timeout", variable::SessionScope, variable::SystemKind,
              values::NewSQLInt64(values::VariableSQLValueKind, t))
        .IgnoreError();
  }
  if (r->Remaining() > 0 && (sent & kClientConnectWithDB)) {
    auto db = r->ReadNulString();
    if (!db) return NewError("database bytes expected but incomplete");
    DRAVO_ASSIGN_OR_RETURN(start_db_, DecodeClientText(*db));
  }
  if (r->Remaining() == 0) return Status::OK();
  // Whether what is left is exactly one attribute block.
  auto only_attributes = [&] {
    auto total = LengthEncodedInt(r->Rest());
    return (sent & kClientConnectAttrs) && total && !total->is_null &&
           total->value == r->Remaining() - total->consumed;
  };
  if (sent & kClientPluginAuth) {
    // A client that lays out its response by the greeting (PyMySQL) claims the flag
    // but sends no plugin name to a server that did not offer it.
    bool no_plugin = !(caps & kClientPluginAuth) && only_attributes();
    if (!no_plugin && !(sent & kClientConnectWithDB) && r->PeekByte() == 0) {
      r->Skip(1);
      if (r->Remaining() == 0) return Status::OK();
      // Some clients (PyMySQL) send an empty plugin name, not an empty database: the
      // zero byte is then followed by exactly one attribute block.
      no_plugin = only_attributes();
    }
    if (!no_plugin) {
      auto plugin = r->ReadNulString();
      if (!plugin) return NewError("client Plugin bytes expected but incomplete");
      client_requested_auth_plugin_name_ = *plugin;
    }
  }
  if ((sent & kClientConnectAttrs) && r->Remaining() > 0) {
    auto total = r->ReadLengthEncodedInt();
    if (!total || *total > r->Remaining()) {
      return NewError("attribute length bytes expected but incomplete");
    }
    size_t end = r->Position() + *total;
    for (size_t i = 0; r->Position() < end; ++i) {
      auto klen = r->ReadLengthEncodedInt();
      if (!klen) return NewError("attribute key length bytes expected but incomplete");
      auto key = *klen <= end - std::min(end, r->Position()) ? r->ReadBytes(*klen) : std::nullopt;
      if (!key) {
        logger_->Infof(log::kAdmin, "error parsing connection attribute key at index {}: EOF", i);
        return NewError(fmt::format("invalid connection attribute at index {}: EOF", i));
      }
      auto vlen = r->ReadLengthEncodedInt();
      if (!vlen) return NewError("attribute value length bytes expected but incomplete");
      auto value = *vlen <= end - std::min(end, r->Position()) ? r->ReadBytes(*vlen) : std::nullopt;
      if (!value) {
        logger_->Infof(log::kAdmin, "error parsing connection attribute value (key {}): EOF",
                       Text(*key));
        return NewError(fmt::format("invalid connection attribute for key {}: EOF", Text(*key)));
      }
      DRAVO_ASSIGN_OR_RETURN(std::string k, DecodeClientText(*key));
      DRAVO_ASSIGN_OR_RETURN(std::string v, DecodeClientText(*value));
      client_connect_attributes_.emplace_back(std::move(k), std::move(v));
    }
    if (!client_connect_attributes_.empty()) {
      std::string list;
      for (const auto& [k, v] : client_connect_attributes_) {
        if (!list.empty()) list += ", ";
        list += k + ":" + v;
      }
      logger_->Infof(log::kAdmin, "client provided connection attributes {}", list);
    }
  }
  return Status::OK();
}

Status Conn::handshake(const ContextPtr& conn_ctx) {
  const config::Config& cfg = server_.cfg();
  // The whole login, from the greeting to the final OK or error, database work
  // included (the session's connections, the authentication, the cluster
  // information), ends within the connect time-out.
  const auto login_timeout = server_.options().connectTimeout;
  socket_->SetDeadline(std::chrono::steady_clock::now() + login_timeout).IgnoreError();
  auto [ctx, login_cancel] = WithTimeout(conn_ctx, login_timeout);
  struct CancelAtEnd {
    CancelFunc& f;
    ~CancelAtEnd() { f(); }
  } cancel_at_end{login_cancel};
  // What a client hears when the deadline ended its login: a clear 1043 with what it
  // was waiting for, whichever step ran out of time.
  auto timed_out = [&, ctx = ctx](std::string_view step,
                                  const Status& cause) -> std::optional<Status> {
    // The socket reads under the login share its deadline and can see it pass before
    // the context's timer fires: a deadline that has passed counts.
    const auto deadline = ctx->Deadline();
    if (!ctx->Err().Is(ContextDeadlineExceeded()) &&
        !(deadline && std::chrono::steady_clock::now() >= *deadline)) {
      return std::nullopt;
    }
    return HandshakeError(fmt::format("login did not finish within {} ({}): {}",
                                      textfmt::FormatDuration(login_timeout), step,
                                      cause.ToString()));
  };
  io_.SetMaxPayload(kMaxHandshakeResponse);
  if (cfg.security.enabled) {
    io_.state().capability |= kClientPluginAuth | kClientPluginAuthLenencClientData;
    auth_plugin_name_ = kDravoSQLAuth;
    auth_plugin_data_ = {0x01, 0x00};
  } else {
    auth_plugin_name_ = kNativePassword;
    auth_plugin_data_.resize(20);
    if (RAND_bytes(auth_plugin_data_.data(), 20) != 1) {
      Status err = me::Newf(me::ErUnknownError, "%s", std::string("unable to generate salt"));
      io_.WriteError(err);
      return err;
    }
    for (auto& b : auth_plugin_data_) {
      if (b == 0) b = '0';
    }
  }
  if (cfg.net.ssl.mode != "disabled") io_.state().capability |= kClientSSL;

  logger_->Infof(log::kDev, "writing initial handshake");
  if (Status s = writeInitialHandshake(); !s.ok()) {
    Status err = HandshakeError("send initial handshake error: ", s);
    io_.WriteError(err);
    return err;
  }
  logger_->Infof(log::kDev, "reading handshake response");
  if (Status s = readHandshakeResponse(); !s.ok()) {
    // The TLS step writes its own error first.
    Status err = HandshakeError("recv handshake response error: ", s);
    io_.WriteError(err);
    return err;
  }
  io_.SetMaxPayload(kMaxAuthPacket);

  // The session's database connections are opened only for a client that has come
  // this far.
  auto session = server_.options().sessionProvider
                     ? server_.options().sessionProvider->Session(ctx)
                     : Result<provider::SessionPtr>(NewError("no session provider"));
  if (!session.ok()) {
    if (auto late = timed_out("connecting to DravoDB", session.status())) {
      io_.WriteError(*late);
      return *late;
    }
    io_.WriteError(me::Defaultf(me::ErConnectToForeignDataSource, std::string("DravoDB")));
    return Wrap(session.status(), "unable to connect to DravoDB");
  }
  setSession(*session);

  if (cfg.security.enabled) {
    logger_->Infof(log::kDev, "configuring client authentication for principal {}", user_);
    Status s = authenticate(ctx);
    if (!s.ok()) {
      if (auto late = timed_out("authenticating", s)) {
        io_.WriteError(*late);
        return *late;
      }
      // The login opens its database connection itself, with its credentials in the
      // handshake: a database it cannot reach is no refused password.
      if (s.As<provider::DatabaseConnectError>() != nullptr) {
        io_.WriteError(me::Defaultf(me::ErConnectToForeignDataSource, std::string("DravoDB")));
        return Wrap(s, "unable to connect to DravoDB");
      }
      io_.WriteError(me::Newf(me::ErAccessDeniedError, "Access denied for user '%s'", user_));
      return s;
    }
    auto who = Identity();
    logger_->Infof(log::kDev, "successfully authenticated as principal {} on {}", who.user,
                   who.source);
  } else {
    if (!user_.empty() && user_ != "ODBC" && !(io_.state().capability & kClientODBC)) {
      logger_->Warnf(log::kDev,
                     "ignoring provided credentials for '{}'; authentication is not enabled",
                     user_);
    }
    user_.clear();
    // Only a client that negotiated plugin authentication understands a switch;
    // any other is answered with OK straight away.
    if (io_.state().capability & kClientPluginAuth) {
      std::vector<uint8_t> data = auth_plugin_data_;
      data.push_back(0);
      if (Status s = writeAuthSwitchRequest(kNativePassword, data); !s.ok()) {
        return HandshakeError("", s);
      }
      if (Status s = readAuthSwitchResponse(); !s.ok()) return HandshakeError("", s);
    }
  }
  provider::UserIdentity who = Identity();
  process_.SetUser(who.user, who.source);

  // What the connection holds from here on (its packets, its statements' text and rows)
  // counts against the per-connection and server-wide limits.
  if (const auto& server_monitor = server_.Monitor()) {
    auto m = server_monitor->CreateChild("Connection", cfg.runtime.memory.max_per_connection);
    if (!m.ok()) return m.status();
    memory_ = std::static_pointer_cast<memory::SQLDMonitor>(*m);
  } else {
    memory_ = memory::SQLDMonitor::NewRoot("Connection", 0);
  }

  if (Status s = handler_->Open(ctx, *this); !s.ok()) {
    Status err = timed_out("loading the cluster information", s).value_or(HandshakeError("", s));
    io_.WriteError(err);
    return err;
  }
  if (!start_db_.empty()) {
    if (Status s = handler_->UseDB(*this, start_db_); !s.ok()) {
      Status err = HandshakeError(fmt::format("error using database {}: ", start_db_), s);
      io_.WriteError(err);
      return err;
    }
  }
  if (Status s = io_.WriteOK(0, 0, variables_->GetBool("autocommit") ? kServerStatusAutocommit : 0);
      !s.ok()) {
    return HandshakeError("write ok: ", s);
  }
  io_.ResetSequences();
  if (io_.state().capability & kClientCompress) {
    io_.SetReader(std::make_shared<CompressedReader>(io_.reader(), io_.state()));
    io_.SetWriter(std::make_shared<CompressedWriter>(io_.writer(), io_.state()));
    io_.state().compression_on = true;
  }
  io_.SetWriter(std::make_shared<BufferedWriter>(io_.writer()));
  int64_t max_packet = variables_->GetInt64("max_allowed_packet");
  io_.SetMaxPayload(max_packet > 0 ? static_cast<uint64_t>(max_packet) : 1);
  io_.SetMemoryMonitor(memory_.get());
  socket_->SetDeadline(std::nullopt).IgnoreError();
  return Status::OK();
}

// ---------------------------------------------------------------------------
// Authentication

Status Conn::writeAuthSwitchRequest(std::string_view plugin, std::span<const uint8_t> data) {
  logger_->Infof(log::kDev, "sending auth switch request for {}", plugin);
  auto p = NewPacket();
  p.push_back(kEOFHeader);
  p.insert(p.end(), plugin.begin(), plugin.end());
  p.push_back(0);
  p.insert(p.end(), data.begin(), data.end());
  Status s = io_.WritePacketAndFlush(p);
  if (!s.ok()) return Wrap(s, "auth switch request error");
  return Status::OK();
}

Status Conn::readAuthSwitchResponse() {
  logger_->Infof(log::kDev, "reading auth switch response");
  auto r = io_.ReadPacket();
  if (!r.ok()) return Wrap(r.status(), "auth switch response error");
  client_auth_response_ = std::move(*r);
  return Status::OK();
}

Status Conn::writeAuthMoreData(std::span<const uint8_t> data) {
  logger_->Infof(log::kDev, "sending auth more data");
  auto p = NewPacket();
  p.push_back(0x01);
  p.insert(p.end(), data.begin(), data.end());
  Status s = io_.WritePacketAndFlush(p);
  if (!s.ok()) return Wrap(s, "auth more data error");
  return Status::OK();
}

Status Conn::authenticate(const ContextPtr& ctx) {
  if (client_requested_auth_plugin_name_ == kDravoSQLAuth) return authDravoSQLAuthPlugin(ctx);
  return authClearTextPasswordPlugin(ctx);
}

Status Conn::authClearTextPasswordPlugin(const ContextPtr& ctx) {
  if (!(io_.state().capability & kClientSSL) && !unix_socket_) {
    Status err = me::Newf(me::ErInsecurePlainText, "%s",
                          std::string("ssl is required when using cleartext authentication"));
    io_.WriteError(err);
    return err;
  }
  if (client_requested_auth_plugin_name_ != kClearPassword) {
    const uint8_t data[] = {0};
    DRAVO_RETURN_IF_ERROR(writeAuthSwitchRequest(kClearPassword, data));
    DRAVO_RETURN_IF_ERROR(readAuthSwitchResponse());
  }
  logger_->Infof(log::kDev, "authenticating client response with {}", kClearPassword);
  auto parsed = parseUsername(user_, server_.cfg().security);
  if (!parsed.ok()) return Wrap(parsed.status(), "failed parsing username");
  if (parsed->mechanism == "GSSAPI") return NewError("GSSAPI over cleartext is not supported");
  std::string password = Text(client_auth_response_);
  if (!password.empty() && password.back() == '\0') password.pop_back();

  provider::CleartextSessionAuthenticator auth;
  auth.Source = parsed->source;
  auth.Username = parsed->user;
  auth.Password = std::move(password);
  auth.Mechanism = parsed->mechanism;
  DRAVO_RETURN_IF_ERROR(session()->Login(ctx, auth));
  std::lock_guard l(mu_);
  identity_ = session_->AuthenticatedUser();
  return Status::OK();
}

Status Conn::authDravoSQLAuthPlugin(const ContextPtr& ctx) {
  logger_->Infof(log::kDev, "authenticating client response with {}", kDravoSQLAuth);
  auto parsed = parseUsername(user_, server_.cfg().security);
  if (!parsed.ok()) return Wrap(parsed.status(), "failed parsing username");
  if (parsed->mechanism == "GSSAPI") return authDravoSQLAuthGSSAPI(ctx);
  // PLAIN carries the password readably inside the relay, so it needs the same
  // private channel as the clear-text plugin.
  if (parsed->mechanism == "PLAIN" && !(io_.state().capability & kClientSSL) && !unix_socket_) {
    Status err = me::Newf(me::ErInsecurePlainText, "%s",
                          std::string("ssl is required when using cleartext authentication"));
    io_.WriteError(err);
    return err;
  }
  return authDravoSQLAuthSASL(ctx, parsed->user, parsed->mechanism, parsed->source);
}

namespace {

// The client's step of the relay: N entries of done flag, length and payload.
Status ReadClientEntries(std::span<const uint8_t> packet,
                         std::vector<provider::SaslConversation>& convs) {
  PayloadReader r(packet);
  for (auto& c : convs) {
    auto done = r.ReadByte();
    auto len = done ? r.ReadUint32() : std::nullopt;
    if (!len) return NewError(fmt::format("payload length out of range: {}", r.Remaining()));
    auto payload = r.ReadBytes(*len);
    if (!payload) return NewError(fmt::format("payload length out of range: {}", *len));
    c.Payload.assign(payload->begin(), payload->end());
    c.ClientDone = *done == 1;
  }
  return Status::OK();
}

}  // namespace

Status Conn::authDravoSQLAuthSASL(const ContextPtr& ctx, const std::string& user,
                                  const std::string& mechanism, const std::string& source) {
  auto sess = session();
  int n = sess->NumConns();
  std::vector<uint8_t> start(mechanism.begin(), mechanism.end());
  start.push_back(0);
  PutUint32(start, static_cast<uint32_t>(n));
  if (Status s = writeAuthMoreData(start); !s.ok()) return Wrap(s, "failed writing auth more data");
  auto first = io_.ReadPacket();
  if (!first.ok()) return Wrap(first.status(), "failed reading auth more data response");

  provider::SaslSessionAuthenticator auth;
  auth.Source = source;
  auth.Username = user;
  auth.Mechanism = mechanism;
  auth.conversations.resize(static_cast<size_t>(n));
  DRAVO_RETURN_IF_ERROR(ReadClientEntries(*first, auth.conversations));
  auth.Callback = [this](std::vector<provider::SaslConversation>& convs) -> Status {
    std::vector<uint8_t> step;
    for (const auto& c : convs) {
      PutUint32(step, static_cast<uint32_t>(c.Payload.size()));
      step.insert(step.end(), c.Payload.begin(), c.Payload.end());
    }
    if (Status s = writeAuthMoreData(step); !s.ok()) {
      return Wrap(s, "failed writing auth more data");
    }
    auto reply = io_.ReadPacket();
    if (!reply.ok()) return Wrap(reply.status(), "failed reading auth more data response");
    return ReadClientEntries(*reply, convs);
  };
  DRAVO_RETURN_IF_ERROR(sess->Login(ctx, auth));
  // The name the client claimed must be the one the database authenticated.
  provider::UserIdentity who = sess->AuthenticatedUser();
  if (who.user != user || who.source != source) {
    return NewError(fmt::format("authenticated user {}@{} is not the claimed user {}@{}", who.user,
                                who.source, user, source));
  }
  std::lock_guard l(mu_);
  identity_ = who;
  return Status::OK();
}

// ---------------------------------------------------------------------------
// Command loop

void Conn::run() {
  // A client that goes away while its command runs ends the command as KILL QUERY
  // would: nobody is left to read what it computes. One watch serves the connection's
  // commands (a watch per command cost two system calls each); it ends before the
  // connection closes.
  const uint64_t watch = server_.hangups().Watch(*socket_, [this] {
    // A socket the server shut itself (KILL, shutdown) also reads as hung up.
    if (closing_.load()) return;
    peer_gone_.store(true);
    hangup_.store(statement_running_.load() ? kHangupInStatement : kHangupOutsideStatement);
    CancelQuery();
  });
  struct EndWatch {
    netconn::HangupWatcher& hangups;
    uint64_t token;
    ~EndWatch() { hangups.Unwatch(token); }
  } end_watch{server_.hangups(), watch};
  while (!closing_.load()) {
    // Read for each command, so that a SET of them holds from the next one on.
    auto seconds = [this](const char* name) {
      return std::chrono::seconds(std::max<int64_t>(1, variables_->GetInt64(name)));
    };
    const auto timeout = seconds("wait_timeout");
    const auto read_timeout = seconds("net_read_timeout");
    // A client that stops reading a result loses its connection after the write
    // time-out instead of holding the statement for ever.
    stream_writer_->SetTimeout(seconds("net_write_timeout"));
    stream_reader_->ExpectPacket(std::chrono::steady_clock::now() + timeout, read_timeout);
    if (closing_.load()) break;  // a Cancel that came before the deadline was set
    auto packet = io_.ReadPacket();
    if (!packet.ok()) {
      io_.ReleasePacket();
      if (closing_.load()) break;
      if (io_.RefusedForMemory()) {
        // The rest of the packet is not read, so nothing after it can be framed.
        logger_->Warnf(log::kAdmin, "client packet refused: {}", packet.status().ToString());
        io_.WriteError(packet.status());
        break;
      }
      if (stream_reader_->TimedOutInPacket()) {
        // A packet started and never finished.
        logger_->Warnf(log::kAdmin, "client read time out after {} inside a packet",
                       textfmt::FormatDuration(read_timeout));
        io_.WriteError(me::Defaultf(me::ErNetReadInterrupted));
        break;
      }
      if (packet.status().Is(netconn::ErrTimeout())) {
        logger_->Warnf(log::kAdmin, "client wait time out after {}",
                       textfmt::FormatDuration(timeout));
        break;
      }
      logger_->Infof(log::kAlways, "client read error: {}", packet.status().ToString());
      // A packet the loop cannot frame is answered before the connection ends.
      if (const auto* e = packet.status().As<me::MySQLError>();
          e != nullptr &&
          (e->Code() == me::ErNetPacketsOutOfOrder || e->Code() == me::ErNetPacketTooLarge)) {
        io_.WriteError(packet.status());
      }
      break;
    }
    socket_->SetReadDeadline(std::nullopt).IgnoreError();
    if (closing_.load()) break;

    query_running_.store(1);
    auto [cmd_ctx, cmd_cancel] = WithCancel(ctx_);
    {
      std::lock_guard l(mu_);
      cancel_query_ = cmd_cancel;
    }
    bool quit = false;
    // A hang-up reported before the command's cancel was in place ends it here; one
    // reported from now on cancels it through CancelQuery.
    hangup_.store(kNoHangup);
    if (peer_gone_.load()) {
      hangup_.store(kHangupOutsideStatement);
      cmd_cancel();
    }
    const uint64_t sent_before = io_.state().counters.conn_sent->load();
    const uint64_t received = packet->size();
    Status s = dispatch(cmd_ctx, *packet, &quit);
    if (const int hangup = hangup_.load(); hangup != kNoHangup) {
      // A client that closes after COM_QUIT, between pings or once it has read its
      // result (the statement still closing) is an ordinary end; only a statement the
      // hang-up cut short is worth a line at the default level.
      if (hangup == kHangupInStatement && !s.ok()) {
        logger_->Infof(log::kAlways, "{}", "client hung up; cancelling its statement");
      } else {
        logger_->Debugf(log::kDev, "{}", "client hung up; cancelling its statement");
      }
    }
    const uint64_t traffic = received + (io_.state().counters.conn_sent->load() - sent_before);
    packet->clear();
    packet->shrink_to_fit();
    io_.ReleasePacket();
    if (!s.ok()) {
      ended_early_ = true;
      if (!cmd_ctx->Err().ok() && !s.Is(ErrBadConn())) s = me::Defaultf(me::ErQueryInterrupted);
      logger_->Infof(log::kAdmin, "dispatch error: {}", s.ToString());
      if (!s.Is(ErrBadConn())) io_.WriteError(s);
      if (s.Is(ErrMalformPacketClose())) quit = true;
    }
    {
      std::lock_guard l(mu_);
      cancel_query_.reset();
    }
    cmd_cancel();
    query_running_.store(0);
    io_.ResetSequences();
    releaseCommandMemory(traffic);
    if (quit) break;
    if (!close_after_command_.empty()) {
      logger_->Infof(log::kAlways, "{}", close_after_command_);
      break;
    }
    if (s.Is(ErrBadConn())) {
      // A response cut off inside a packet (the client stopped reading past the write
      // time-out, or went away) leaves nothing this connection can still say.
      logger_->Infof(log::kAlways, "{}", "client connection lost while writing; closing it");
      break;
    }
  }
}

void Conn::releaseCommandMemory(uint64_t traffic) {
  io_.Release();
#if defined(__GLIBC__)
  // The allocator keeps what a large command freed (its text, its parse, the rows an
  // ORDER BY or GROUP BY held) for the process to reuse, so a few large statements would
  // leave the server hundreds of megabytes larger for good.
  if (TrimAfterCommand(traffic, statement_peak_)) memdebug::GiveBackFreedMemory();
#else
  (void)traffic;
#endif
  statement_peak_ = 0;
}

bool TrimAfterCommand(uint64_t traffic, uint64_t peak_accounted) {
  return traffic >= kTrimAfterBytes || peak_accounted >= kTrimAfterBytes;
}

Status Conn::dispatch(const ContextPtr& ctx, std::vector<uint8_t>& packet, bool* quit) {
  const std::span<const uint8_t> payload(packet);
  if (payload.empty()) return me::Defaultf(me::ErUnknownComError);
  uint8_t cmd = payload[0];
  auto arg = payload.subspan(1);
  if (cmd != kComPing && cmd != kComStatistics) server_.variables().Queries()->fetch_add(1);
  uint16_t status = variables_->GetBool("autocommit") ? kServerStatusAutocommit : 0;
  switch (cmd) {
    case kComQuit:
      *quit = true;
      return Status::OK();
    case kComInitDB: {
      DRAVO_ASSIGN_OR_RETURN(std::string name, DecodeClientText(arg));
      DRAVO_RETURN_IF_ERROR(handler_->UseDB(*this, name));
      return io_.WriteOK(0, 0, status);
    }
    case kComPing:
      return io_.WriteOK(0, 0, status);
    case kComStatistics:
      return me::Defaultf(me::ErUnknownComError);
    case kComQuery: {
      // Counted before any copy is made, from the bytes that arrived.
      uint64_t held = kStatementTextCopies * memdebug::TextBytes(arg.size());
      DRAVO_RETURN_IF_ERROR(memory_->AcquireKept(held));
      struct Held {
        memory::SQLDMonitor& monitor;
        uint64_t& bytes;
        ~Held() { monitor.ReleaseKept(bytes).IgnoreError(); }
      } release{*memory_, held};
      // Decoded once; the process list and the handler share the one text.
      DRAVO_ASSIGN_OR_RETURN(std::string decoded_text, DecodeClientText(arg));
      auto text = std::make_shared<const std::string>(std::move(decoded_text));
      // The packet is not read again: it goes, and its count with it, before the
      // statement makes what it needs.
      std::vector<uint8_t>().swap(packet);
      io_.ReleasePacket();
      if (const uint64_t decoded = kStatementTextCopies * memdebug::TextBytes(text->size());
          decoded > held) {
        DRAVO_RETURN_IF_ERROR(memory_->AcquireKept(decoded - held));
        held = decoded;
      }
      process_.UpdateProcess("Query", text);
      statement_running_.store(true);
      Status s = handler_->Dispatch(
          ctx, *this, cmd,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
      statement_running_.store(false);
      process_.UpdateProcess("Sleep", nullptr);
      return s;
    }
    default:
      return handler_->Dispatch(ctx, *this, cmd, arg);
  }
}

}  // namespace dravo::server
