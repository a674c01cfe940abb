/*
 * Exercises the authentication code at three depths: SCRAM conversations stepped by hand, whole
 * logins over a scripted fake connection, and logins against a separate peer process. The SCRAM
 * tests feed fixed nonces and published exchanges through ScramClient, so each message can be
 * compared literally. VectorClient and SaslReply carry the same exchanges through
 * ConductSaslConversation, and AuthPeer runs the authenticating handshaker end to end. The
 * derived-key cache is shared by the whole process, so the test that counts its misses clears it
 * before and after and puts its bound back.
 */
#include "dravo-driver/x/dravo/driver/auth/auth.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/dravo/driver/auth/scram_client.h"
#include "dravo-driver/x/dravo/driver/drivertest/fakes.h"
#include "dravo-driver/x/dravo/driver/drivertest/peer.h"
#include "dravo-driver/x/dravo/driver/test_json.h"

namespace dravo::auth {
namespace {

// One complete exchange for user "user" and password "pencil", with the strings in the order they
// are sent. The client strings are expected output and the server strings are input. The nonce
// must be the one inside client_first, since it is forced on the client to make the exchange
// repeatable.
struct Vector {
  ScramHash hash;
  const char* nonce;
  const char* client_first;
  const char* server_first;
  const char* client_final;
  const char* server_final;
};

// RFC 5802 section 5 and RFC 7677 section 3.
const Vector kVectors[] = {
    {ScramHash::SHA1, "fyko+d2lbbFgONRv9qkxdawL", "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
     "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
     "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
     "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {ScramHash::SHA256, "rOprNGfwEbeRWgbNEkqO", "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
     "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
     "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
};

TEST(Scram, RfcVectors) {
  for (const Vector& v : kVectors) {
    auto client = ScramClient::New(v.hash, "user", "pencil");
    client->SetNonceForTest(v.nonce);
    for (int round = 0; round < 2; ++round) {  // the second round uses the salted-password cache
      auto conv = client->NewConversation();
      // The empty input starts the exchange. Each conversation then takes exactly two server
      // messages, and a fourth step is an error rather than a restart.
      EXPECT_EQ(*conv->Step(""), v.client_first);
      EXPECT_EQ(*conv->Step(v.server_first), v.client_final);
      EXPECT_FALSE(conv->Done());
      Result<std::string> last = conv->Step(v.server_final);
      ASSERT_TRUE(last.ok()) << last.status().ToString();
      EXPECT_EQ(*last, "");
      // Done turns true only here, after the server's signature was checked; it was still false
      // once the client had sent its proof.
      EXPECT_TRUE(conv->Done());
      EXPECT_EQ(conv->Step("").status().ToString(), "Conversation already completed");
    }
  }
}

// The keys derived for one user, password, salt and count serve every later client of
// the process; another salt, count, password or user is derived anew, and the least
// recently used entries leave beyond the bound.
TEST(Scram, TheProcessKeepsTheDerivedKeys) {
  ScramKeyCache& cache = ScramKeyCache::Process();
  // The miss counts in the table are absolute, so keys left by tests that ran earlier in this
  // process must not count.
  cache.ClearForTest();
  const Vector& v = kVectors[1];
  const std::string first = std::string(v.server_first);
  // Keeps the nonce part of the server's message and swaps what follows. With ",s=...,i=4097" only
  // salt and count differ, and the nonce still extends the client's, so the message is not
  // refused.
  auto with = [&](const std::string& salt_and_count) {
    return first.substr(0, first.find(",s=")) + salt_and_count;
  };
  // One conversation up to the client's proof; the proof.
  auto prove = [&](const std::string& user, const std::string& password,
                   const std::string& server_first) {
    // A new client for each call means that a hit can only come from the process cache, not from
    // state kept in a client.
    auto client = ScramClient::New(v.hash, user, password);
    client->SetNonceForTest(v.nonce);
    auto conv = client->NewConversation();
    conv->Step("").status().IgnoreError();
    Result<std::string> r = conv->Step(server_first);
    // An error is returned as text in place of the proof, so a failed step shows up in the
    // comparison with the expected proof.
    return r.ok() ? *r : r.status().ToString();
  };
  struct Case {
    const char* what;
    std::string user, password, server_first;
    uint64_t misses;  // after this case
  } cases[] = {
      {"the first login derives", "user", "pencil", first, 1},
      {"a second client of the same user reuses", "user", "pencil", first, 1},
      {"another count", "user", "pencil", with(",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4097"), 2},
      {"another salt", "user", "pencil", with(",s=QSXCR+Q6sek8bf92,i=4096"), 3},
      {"another password", "user", "pen", first, 4},
      {"another user", "other", "pencil", first, 5},
      {"each again", "user", "pencil", with(",s=QSXCR+Q6sek8bf92,i=4096"), 5},
  };
  // Misses add up over the rows. The last row repeats the salt of the fourth, so it is a hit and
  // the count stays at 5.
  for (const Case& c : cases) {
    std::string proof = prove(c.user, c.password, c.server_first);
    EXPECT_EQ(cache.Misses(), c.misses) << c.what;
    // The published proof holds only for the vector's own inputs, which are the first two rows.
    // The first derives the keys and the second reads them from the cache, and both must give the
    // same proof.
    if (c.user == "user" && c.password == "pencil" && c.server_first == first) {
      EXPECT_EQ(proof, v.client_final) << c.what;
    }
  }
  // Seven rows but five distinct keys: the first two rows share one entry, and so do the two rows
  // with the other salt.
  EXPECT_EQ(cache.Size(), 5u);

  // Lowering the bound evicts at once. By last use the newest entries are the other salt (last
  // row) and user "other" (the row before), so these two stay.
  cache.SetBoundForTest(2);
  EXPECT_EQ(cache.Size(), 2u);
  const uint64_t before = cache.Misses();
  prove("user", "pencil", with(",s=QSXCR+Q6sek8bf92,i=4096"));  // among the two kept
  EXPECT_EQ(cache.Misses(), before);
  // The original key was last used in the second row and is gone. Deriving it again pushes out
  // user "other", now the oldest, so the other salt is still a hit below.
  prove("user", "pencil", first);  // left: derived again, and the oldest leaves
  EXPECT_EQ(cache.Misses(), before + 1);
  EXPECT_EQ(cache.Size(), 2u);
  prove("user", "pencil", with(",s=QSXCR+Q6sek8bf92,i=4096"));
  EXPECT_EQ(cache.Misses(), before + 1);
  // Later tests share this cache, so the normal bound has to be restored.
  cache.SetBoundForTest(ScramKeyCache::kDefaultBound);
  cache.ClearForTest();
}

TEST(Scram, RefusesWeakOrForgedServers) {
  const Vector& v = kVectors[0];
  auto client = ScramClient::New(v.hash, "user", "pencil");
  // The count of 4095 below is one short of this minimum. Its nonce does extend the client's, so
  // the count is the only reason left to refuse.
  client->SetMinIterations(4096);
  client->SetNonceForTest(v.nonce);
  auto few = client->NewConversation();
  few->Step("").status().IgnoreError();
  EXPECT_EQ(
      few->Step("r=fyko+d2lbbFgONRv9qkxdawLxyz,s=QSXCR+Q6sek8bf92,i=4095").status().ToString(),
      "server requested too few iterations (4095)");
  // The reverse case: the count is acceptable but the nonce does not begin with the client's own.
  auto other = client->NewConversation();
  other->Step("").status().IgnoreError();
  EXPECT_EQ(other->Step("r=somebodyelse,s=QSXCR+Q6sek8bf92,i=4096").status().ToString(),
            "server nonce did not extend client nonce");
  auto forged = client->NewConversation();
  forged->Step("").status().IgnoreError();
  // A genuine server message comes first, so the conversation reaches the signature check and
  // fails there and not earlier.
  forged->Step(v.server_first).status().IgnoreError();
  EXPECT_FALSE(forged->Step("v=AAAAAAAAAAAAAAAAAAAAAAAAAAA=").ok());
  EXPECT_FALSE(forged->Done());

  // Comma and equals sign separate fields in SCRAM messages, so in a user name they are sent as
  // =2C and =3D: "a,b=c" becomes "a=2Cb=3Dc".
  auto escaped = ScramClient::New(ScramHash::SHA1, "a,b=c", "p");
  escaped->SetNonceForTest("n");
  EXPECT_EQ(*escaped->NewConversation()->Step(""), "n,,n=a=2Cb=3Dc,r=n");
}

// A server may not make a client derive a key for minutes: counts above the bound are
// refused before any work, and an ended context stops the derivation.
TEST(Scram, BoundsTheIterationCountAndStopsWithTheContext) {
  const Vector& v = kVectors[1];
  auto client = ScramClient::New(v.hash, "user", "pencil");
  client->SetNonceForTest(v.nonce);
  // Cut before the iteration count, so that each row can append its own to the same nonce and
  // salt.
  const std::string first =
      std::string(v.server_first).substr(0, std::string(v.server_first).rfind(",i="));
  // The maximum is inclusive: with 10000 set, a count of 10000 is accepted and 10001 is refused.
  // The error names both the requested count and the maximum in force.
  struct Case {
    int max;
    std::string count;
    std::string error;  // empty: accepted
  } cases[] = {
      {kDefaultMaxScramIterations, "2147483647",
       "server requested too many iterations (2147483647, at most 1000000 are allowed)"},
      {kDefaultMaxScramIterations, "1000001",
       "server requested too many iterations (1000001, at most 1000000 are allowed)"},
      {10000, "10001", "server requested too many iterations (10001, at most 10000 are allowed)"},
      {10000, "10000", ""},
      {kDefaultMaxScramIterations, "4096", ""},
  };
  for (const Case& c : cases) {
    client->SetMaxIterations(c.max);
    auto conv = client->NewConversation();
    conv->Step("").status().IgnoreError();
    // A refused count is refused before any derivation: the largest would take the
    // client hours, so a derivation first would end the test by its time-out.
    Result<std::string> r = conv->Step(first + ",i=" + c.count);
    EXPECT_EQ(r.ok() ? std::string() : r.status().ToString(), c.error) << c.count;
  }
  // The last row set the default again, so this also shows that the getter reports the value set
  // and not an earlier row's 10000.
  EXPECT_EQ(client->MaxIterations(), kDefaultMaxScramIterations);

  // A count the bound allows, under contexts that end: the derivation gives up at once.
  client->SetMaxIterations(2'000'000'000);
  // One context has ended before the step begins, and the other ends while the derivation is
  // running. Each must surface as its own error, cancellation or deadline.
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  auto [expiring, release] = WithTimeout(Context::Background(), std::chrono::milliseconds(100));
  for (const auto& [ctx, want] :
       {std::pair{cancelled, ContextCanceled()}, std::pair{expiring, ContextDeadlineExceeded()}}) {
    auto conv = client->NewConversation();
    conv->Step("").status().IgnoreError();
    // Two billion iterations take hours: a derivation that ignored the context would
    // end the test by its time-out, not pass it.
    Result<std::string> r = conv->Step(first + ",i=2000000000", *ctx);
    EXPECT_TRUE(r.status().Is(want)) << r.status().ToString();
  }
  // Released only after the loop, because the second context has to end by its time-out to give
  // the deadline error.
  release();
}

// A SCRAM client over a conversation of the core, with a chosen nonce.
class VectorClient : public SaslClient {
 public:
  // Takes over a conversation whose nonce was already fixed by its ScramClient. It serves one
  // login, as the conversation cannot be restarted.
  explicit VectorClient(std::unique_ptr<ScramConversation> c) : conv_(std::move(c)) {}
  // The mechanism name is fixed, so this client suits SHA-1 vectors only. The name also appears in
  // the error text expected of a failed conversation.
  Result<std::pair<std::string, Buffer>> Start() override {
    DRAVO_ASSIGN_OR_RETURN(std::string first, conv_->Step(""));
    return std::make_pair(std::string("SCRAM-SHA-1"), Buffer(first.begin(), first.end()));
  }
  // The challenge is viewed as text without a copy, for the duration of the step. A failed step
  // returns its status through the macro, which ends the conversation.
  Result<Buffer> Next(ByteView challenge) override {
    DRAVO_ASSIGN_OR_RETURN(std::string out,
                           conv_->Step(std::string_view(
                               reinterpret_cast<const char*>(challenge.data()), challenge.size())));
    return Buffer(out.begin(), out.end());
  }
  bool Completed() const override { return conv_->Done(); }

 private:
  std::unique_ptr<ScramConversation> conv_;
};

// Builds a successful server reply to saslStart or saslContinue, framed as a wire message. The
// done flag is independent of the payload, so a reply can claim completion while carrying a bad
// signature.
driver::Buffer SaslReply(bool done, const std::string& payload) {
  driver::Buffer d;
  // The index marks where the document's length belongs; AppendDocumentEnd needs it to fill the
  // length in once all elements are written.
  int32_t idx = bsoncore::AppendDocumentStart(d);
  bsoncore::AppendDoubleElement(d, "ok", 1);
  bsoncore::AppendInt32Element(d, "conversationId", 1);
  bsoncore::AppendBooleanElement(d, "done", done);
  bsoncore::AppendBinaryElement(d, "payload", 0, bsoncore::AsBytes(payload));
  bsoncore::AppendDocumentEnd(d, idx).IgnoreError();
  return drivertest::MsgReply(d);
}

// The context of an authentication reaches the derivation through the driver's
// conversation: a server that asks for a huge count is left when the login's time is up.
TEST(Scram, TheAuthenticationContextStopsTheDerivation) {
  Cred cred{"admin", "user", "pencil", true, {}};
  auto a = CreateAuthenticator("SCRAM-SHA-256", cred);
  ASSERT_TRUE(a.ok()) << a.status().ToString();
  drivertest::FakeConnection conn(drivertest::ServerDesc(9));
  int requests = 0;
  conn.handler = [&requests](ByteView request) {
    // The first request starts the conversation; a second would be the client's proof,
    // sent only after the whole count was derived.
    ++requests;
    // The server-first message extends whatever nonce the client sent.
    std::string text(reinterpret_cast<const char*>(request.data()), request.size());
    // The client's message sits as plain text inside the binary payload, so the raw request can be
    // searched. The copy takes 32 characters: a longer nonce would come back cut, and the client
    // would refuse the reply before deriving anything.
    size_t r = text.find(",r=");
    std::string nonce = r == std::string::npos ? "" : text.substr(r + 3, 32);
    // 999999 is just within the default maximum of 1000000, so the count is not refused and the
    // derivation really starts.
    return SaslReply(false, "r=" + nonce + "server,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=999999");
  };
  Config cfg;
  cfg.Connection = &conn;
  // The derivation of 999999 iterations has to outlast these 50 milliseconds for the deadline to
  // fall inside it.
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(50));
  Status s = (*a)->Auth(ctx, cfg);
  cancel();
  EXPECT_TRUE(s.Is(ContextDeadlineExceeded())) << s.ToString();
  EXPECT_EQ(requests, 1) << "the derivation ran to its end after the deadline";
}

TEST(Scram, BadSignatureFailsEvenWhenTheServerSaysDone) {
  const Vector& v = kVectors[0];
  // Both runs are alike up to the last payload, and both final replies say done. Only the
  // signature decides the outcome.
  for (bool forged : {false, true}) {
    auto client = ScramClient::New(v.hash, "user", "pencil");
    client->SetNonceForTest(v.nonce);
    drivertest::FakeConnection conn(drivertest::ServerDesc(9));
    conn.steps = {
        {SaslReply(false, v.server_first), {}, {}},
        {SaslReply(true, forged ? "v=AAAAAAAAAAAAAAAAAAAAAAAAAAA=" : v.server_final), {}, {}}};
    Config cfg;
    cfg.Connection = &conn;
    Status s = ConductSaslConversation(Context::Background(), cfg, "",
                                       std::make_shared<VectorClient>(client->NewConversation()));
    // The server's done flag must not stand in for the client's own check, so the last payload has
    // to reach the client even when the server has finished.
    EXPECT_EQ(s.ok(), !forged) << s.ToString();
    EXPECT_EQ(conn.written.size(), 2u);  // saslStart and one saslContinue, both on "admin"
    if (forged) {
      EXPECT_EQ(s.ToString(),
                "unable to authenticate using mechanism \"SCRAM-SHA-1\": invalid server signature");
    }
  }

  // The first message of a speculative SCRAM-SHA-256 conversation names its database.
  Cred cred{"", "user", "pencil", true, {}};
  auto a = *newScramSHA256Authenticator(cred);
  // The cast to a reference throws if the authenticator does not support speculative
  // authentication, which fails the test here.
  auto conv = *dynamic_cast<SpeculativeAuthenticator&>(*a).CreateSpeculativeConversation();
  auto first = conv->FirstMessage();
  ASSERT_TRUE(first.ok());
  // The credential has no source, and an empty source becomes "admin" in saslConversation.
  EXPECT_EQ(first->View().Lookup("db").StringValue(), "admin");
  EXPECT_TRUE(first->View().Lookup("options", "skipEmptyExchange").Boolean());
}

// The MD5 of ":dravo:", computed outside this code.
constexpr const char* kEmptyDigest = "ce9347a97b23a18231586e8808da1dcd";

TEST(Auth, RegistryDigestAndDefaults) {
  EXPECT_EQ(CreateAuthenticator("scram-sha-1", Cred{}).status().ToString(),
            "unknown authenticator: scram-sha-1");
  EXPECT_TRUE(CreateAuthenticator("", Cred{}).ok());
  EXPECT_EQ(dravoPasswordDigest("", ""), kEmptyDigest);
  // The password holds a control character, which SASLprep prohibits. The escape ends before the
  // "t", as that is not a hex digit.
  Cred bad{"", "u", std::string("s3cr\x07t"), true, {}};
  EXPECT_EQ(CreateAuthenticator("SCRAM-SHA-256", bad)
                .status()
                .ToString()
                .rfind("error SASLprepping password", 0),
            0u);
  // The default authenticator reports the unusable password on creation, before any connection
  // exists. Searching backwards from position 0 makes this a test of the prefix.
  EXPECT_EQ(CreateAuthenticator("", bad).status().ToString().rfind(
                "failed to create internal authenticator", 0),
            0u);
  // The error text may end up in logs, so no part of the password may appear in it.
  EXPECT_EQ(CreateAuthenticator("", bad).status().ToString().find("s3cr"), std::string::npos);

  // A mechanism list, even an empty one, takes precedence over the wire version: with maximum 2,
  // an empty list gives SCRAM-SHA-1 and an absent list gives DRAVODB-CR. Without a list, an
  // unknown version or a maximum of 3 gives SCRAM-SHA-1.
  struct Case {
    std::optional<std::vector<std::string>> mechs;
    std::optional<int32_t> max_wire;
    const char* want;
  } cases[] = {
      {std::vector<std::string>{"SCRAM-SHA-1"}, 9, "SCRAM-SHA-1"},
      {std::vector<std::string>{"SCRAM-SHA-1", "SCRAM-SHA-256"}, 9, "SCRAM-SHA-256"},
      {std::vector<std::string>{}, 2, "SCRAM-SHA-1"},
      {std::nullopt, 2, "DRAVODB-CR"},
      {std::nullopt, std::nullopt, "SCRAM-SHA-1"},
      {std::nullopt, 3, "SCRAM-SHA-1"},
  };
  for (const Case& c : cases) {
    driver::HandshakeInformation info;
    info.SaslSupportedMechs = c.mechs;
    if (c.max_wire) info.Description.WireVersion = description::VersionRange{0, *c.max_wire};
    EXPECT_EQ(DefaultMechanism(info), c.want);
  }
}

TEST(Auth, X509MessageNamesTheUserOnlyForOldServers) {
  // At a maximum of 4 the user is named even when empty. At 5, or when the version is unknown, the
  // field is left out altogether.
  struct Case {
    std::optional<int32_t> max_wire;
    const char* user;
    const char* want;
  } cases[] = {
      {4, "CN=a", R"({"authenticate": 1, "mechanism": "DRAVODB-X509", "user": "CN=a"})"},
      {4, "", R"({"authenticate": 1, "mechanism": "DRAVODB-X509", "user": ""})"},
      {5, "CN=a", R"({"authenticate": 1, "mechanism": "DRAVODB-X509"})"},
      {std::nullopt, "CN=a", R"({"authenticate": 1, "mechanism": "DRAVODB-X509"})"},
  };
  for (const Case& c : cases) {
    description::Server desc;
    if (c.max_wire) desc.WireVersion = description::VersionRange{0, *c.max_wire};
    // The encoded bytes are compared, so the order of the fields and the number types must match
    // as well.
    EXPECT_EQ(createFirstX509Message(desc, c.user).Bytes(), driver::Json(c.want)) << c.want;
  }
  auto a = CreateAuthenticator("DRAVODB-X509", Cred{"$external", "CN=a", "", false, {}});
  ASSERT_TRUE(a.ok());
  auto* spec = dynamic_cast<SpeculativeAuthenticator*>(a->get());
  ASSERT_NE(spec, nullptr);
  auto conv = spec->CreateSpeculativeConversation();
  ASSERT_TRUE(conv.ok());
  auto first = (*conv)->FirstMessage();
  ASSERT_TRUE(first.ok());
  // A first message is made before the server's version is known, so it leaves the user out
  // although the credential names one.
  EXPECT_EQ(first->Bytes(), driver::Json(R"({"authenticate": 1, "mechanism": "DRAVODB-X509"})"));
  // The config has no connection, so Finish must succeed without sending anything: for this
  // mechanism the one message was the whole exchange.
  EXPECT_TRUE((*conv)->Finish(Context::Background(), Config{}, bsoncore::Document()).ok());
}

// --- Against the test peer ----------------------------------------------------

struct AuthPeer {
  // Stays null when the peer did not start. Login dereferences it, so each test asserts on it
  // first.
  std::unique_ptr<drivertest::PeerProcess> process;
  explicit AuthPeer(std::vector<std::string> args) {
    auto p = drivertest::PeerProcess::Start(args);
    // A fatal assertion cannot be used in a constructor, so a failed start is only recorded here.
    EXPECT_TRUE(p.ok()) << p.status().ToString();
    if (p.ok()) process = std::move(p).value();
  }
  // A new connection, handshaken and authenticated through the authenticating
  // handshaker with `mechanism`; returns the connection and the outcome.
  std::pair<std::shared_ptr<drivertest::PeerConnection>, Status> Login(const std::string& mechanism,
                                                                       const Cred& cred,
                                                                       bool ask_mechs = false) {
    auto conn = drivertest::PeerConnection::Dial("127.0.0.1", process->port());
    EXPECT_TRUE(conn.ok());
    Result<AuthenticatorPtr> a = CreateAuthenticator(mechanism, cred);
    if (!a.ok()) return {*conn, a.status()};
    auto opts = std::make_shared<HandshakeOptions>();
    opts->Authenticator = *a;
    // Naming the user makes the handshake ask for that user's mechanisms, as "admin.alice" for
    // user alice with an empty source or "admin". Without it the default mechanism has no list to
    // choose from.
    if (ask_mechs)
      opts->DBUser = (cred.Source.empty() ? "admin" : cred.Source) + "." + cred.Username;
    auto hs = Handshaker(nullptr, opts);
    // A speculative first message travels with this handshake. The description it yields is set on
    // the connection before FinishHandshake completes the login.
    Result<driver::HandshakeInformation> info =
        hs->GetHandshakeInformation(Context::Background(), (*conn)->Address(), **conn);
    if (!info.ok()) return {*conn, info.status()};
    (*conn)->SetDescription(info->Description);
    return {*conn, hs->FinishHandshake(Context::Background(), **conn)};
  }
};

// Serves as a probe for the login state: the peer answers this command only on an authenticated
// connection.
Status ListDatabasesOn(const std::shared_ptr<drivertest::PeerConnection>& conn) {
  driver::Buffer cmd = driver::Json(R"({"listDatabases": 1})");
  return drivertest::RunCommand(Context::Background(), conn, "admin", cmd).status();
}

TEST(AuthPeer, PasswordMechanisms) {
  // The second user lives in $external, where the PLAIN rows find it although their credentials
  // leave the source empty.
  AuthPeer peer({"--auth", "alice:secret", "--auth", "ext@$external:extpw"});
  ASSERT_NE(peer.process, nullptr);
  struct Case {
    const char* mechanism;
    Cred cred;
    bool ask_mechs;
    bool ok;
  } cases[] = {
      {"SCRAM-SHA-1", {"admin", "alice", "secret", true, {}}, false, true},
      {"SCRAM-SHA-256", {"admin", "alice", "secret", true, {}}, false, true},
      {"SCRAM-SHA-256", {"", "alice", "wrong", true, {}}, false, false},
      {"SCRAM-SHA-1", {"admin", "alice", "wrong", true, {}}, false, false},
      {"", {"admin", "alice", "secret", true, {}}, true, true},  // speculative in the handshake
      {"", {"admin", "alice", "wrong", true, {}}, true, false},
      {"PLAIN", {"", "ext", "extpw", true, {}}, false, true},
      {"PLAIN", {"", "ext", "nope", true, {}}, false, false},
  };
  for (const Case& c : cases) {
    auto [conn, s] = peer.Login(c.mechanism, c.cred, c.ask_mechs);
    EXPECT_EQ(s.ok(), c.ok) << c.mechanism << " " << c.cred.Password << ": " << s.ToString();
    // Authentication belongs to a connection, so the probe uses the one that just logged in. After
    // a failed login it must be refused too.
    Status listed = ListDatabasesOn(conn);
    EXPECT_EQ(listed.ok(), c.ok) << c.mechanism << ": " << listed.ToString();
    if (!c.ok) {
      EXPECT_EQ(s.ToString().rfind("auth error: ", 0), 0u) << s.ToString();
    }
  }
}

// Counts the commands of the given name in the peer's log. A failed query returns 0, which could
// pass for a real count, but the expectation has by then failed the test.
size_t LoggedCommands(const std::shared_ptr<drivertest::PeerConnection>& conn,
                      const std::string& name) {
  driver::Buffer cmd = driver::Json(R"({"dravoPeerCommandLog": 1, "name": ")" + name + R"("})");
  auto r = drivertest::RunCommand(Context::Background(), conn, "admin", cmd);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  if (!r.ok()) return 0;
  std::vector<bsoncore::Value> entries;
  EXPECT_TRUE(bsoncore::Array(r->View().Lookup("commands").Array()).Values(&entries).ok());
  return entries.size();
}

TEST(AuthPeer, SpeculativeAuthenticationSkipsSaslStart) {
  AuthPeer peer({"--auth", "alice:secret"});
  ASSERT_NE(peer.process, nullptr);
  auto [conn, s] = peer.Login("", Cred{"admin", "alice", "secret", true, {}}, true);
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The first SASL message went out inside the handshake, so no saslStart follows. The client's
  // proof still needs at least one saslContinue.
  EXPECT_EQ(LoggedCommands(conn, "saslStart"), 0u);
  EXPECT_GE(LoggedCommands(conn, "saslContinue"), 1u);
}

TEST(AuthPeer, ChallengeResponseOnOldServers) {
  AuthPeer peer({"--auth", "bob:pw", "--max-wire", "2"});
  ASSERT_NE(peer.process, nullptr);
  // No mechanisms are asked for and the peer's wire versions end at 2, so the default
  // authenticator picks DRAVODB-CR.
  auto [conn, s] = peer.Login("", Cred{"", "bob", "pw", true, {}});
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_TRUE(ListDatabasesOn(conn).ok());
  // Here the mechanism is named outright, and the error has to carry that name around the server's
  // refusal.
  auto [bad_conn, bad] = peer.Login("DRAVODB-CR", Cred{"", "bob", "no", true, {}});
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.ToString().find("unable to authenticate using mechanism \"DRAVODB-CR\""),
            std::string::npos)
      << bad.ToString();
}

}  // namespace
}  // namespace dravo::auth
