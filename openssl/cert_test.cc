#include "openssl/cert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/sslerr.h>

#include <chrono>
#include <string>

#include "openssl/ctx.h"
#include "openssl/dial.h"
#include "openssl/init.h"
#include "openssl/testing/test_pki.h"

namespace dravo::openssl {
namespace {

using testing::ReadFile;
using testing::TestPki;

std::span<const uint8_t> CertBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::shared_ptr<Certificate> Load(const std::string& name) {
  std::string pem = ReadFile(TestPki().Path(name));
  auto cert = LoadCertificateFromPEM(CertBytes(pem));
  EXPECT_TRUE(cert.ok()) << cert.status().ToString();
  return *cert;
}

TEST(HostNames, VerifyHostnameTable) {
  auto server = Load("server.pem");  // localhost, *.wild.test, 127.0.0.1, ::1
  struct Case {
    const char* host;
    bool match;
  } cases[] = {
      {"localhost", true},  {"db.wild.test", true}, {"a.db.wild.test", false},
      {"wild.test", false}, {"127.0.0.1", true},    {"127.0.0.2", false},
      {"::1", true},        {"[::1]", true},        {"[localhost]", false},
      {"[]", false},        {"other.test", false},  {"LOCALHOST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Status s = server->VerifyHostname(c.host);
    if (c.match) {
      EXPECT_TRUE(s.ok()) << s.ToString();
    } else {
      EXPECT_EQ(s, ValidationError());
    }
  }
  EXPECT_EQ(server->CheckHost("db.wild.test", NoWildcards), ValidationError());
  EXPECT_EQ(ValidationError().ToString(), "Host validation error");
  uint8_t v4[4] = {127, 0, 0, 1};
  EXPECT_TRUE(server->CheckIP(v4, 0).ok());
  EXPECT_EQ(server->CheckEmail("a@localhost", 0), ValidationError());

  // Without alternative names the common name counts; with them only on request.
  auto nosan = Load("nosan.pem");
  EXPECT_TRUE(nosan->CheckHost("nosan.test", 0).ok());
  auto client = Load("client.pem");
  EXPECT_TRUE(client->CheckHost("client", 0).ok());
  EXPECT_EQ(Load("other.pem")->CheckHost("localhost", AlwaysCheckSubject), ValidationError());
}

TEST(Certificates, LoadWriteAndRead) {
  EXPECT_EQ(LoadCertificateFromPEM({}).status().ToString(), "empty pem block");
  std::string junk = "no certificate";
  EXPECT_EQ(LoadCertificateFromPEM(CertBytes(junk)).status().ToString().rfind("SSL errors: ", 0),
            0u);

  auto cert = Load("client.pem");
  auto pem = cert->MarshalPEM();
  ASSERT_TRUE(pem.ok());
  EXPECT_EQ(std::string(pem->begin(), pem->end()), ReadFile(TestPki().Path("client.pem")));
  auto subject = cert->X509NamePrintEx();
  ASSERT_TRUE(subject.ok());
  EXPECT_EQ(std::string(subject->begin(), subject->end()), "CN=client,OU=test,O=dravo");
  EXPECT_FALSE(cert->GetSerialNumberHex().empty());
  auto name = cert->GetSubjectName();
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->GetEntry(NID_organizationName), std::make_pair(std::string("dravo"), true));
  EXPECT_EQ(name->GetEntry(NID_countryName), std::make_pair(std::string(), false));
  EXPECT_EQ(cert->GetIssuerName()->GetEntry(NID_commonName).first, "Dravo Test CA");

  auto key = cert->GetPublicKey();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ((*key)->KeyType(), KeyTypeRSA);
  EXPECT_EQ((*key)->BaseType(), KeyTypeRSA);
  auto pub = (*key)->MarshalPKIXPublicKeyPEM();
  ASSERT_TRUE(pub.ok());
  auto blocks = SplitPEM(std::string(pub->begin(), pub->end()));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
  EXPECT_TRUE((*key)->MarshalPKIXPublicKeyDER().ok());
}

TEST(Certificates, SplitPEMKeepsBlocksAndDropsTheRest) {
  std::string cert = ReadFile(TestPki().Path("client.pem"));
  std::string key = ReadFile(TestPki().Path("client.key"));
  auto blocks = SplitPEM("intro\n" + cert + "between\n" + key + "trailer\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0] + "\n", cert);
  EXPECT_EQ(blocks[1].rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(blocks[1].back(), '-');
  EXPECT_TRUE(SplitPEM("nothing").empty());
}

TEST(Certificates, BuildSignAndVerify) {
  // A certificate rebuilt from the client's and signed with the CA's key.
  auto cert = Load("client.pem");
  auto ca = Load("ca.pem");
  std::string ca_key_pem = ReadFile(TestPki().Path("ca.key"));
  BIO* bio = BIO_new_mem_buf(ca_key_pem.data(), static_cast<int>(ca_key_pem.size()));
  EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(raw, nullptr);
  std::shared_ptr<PrivateKey> ca_key = AdoptKey(raw);

  uint8_t serial[] = {0x12, 0x34};
  EXPECT_TRUE(cert->SetSerial(serial).ok());
  EXPECT_EQ(cert->GetSerialNumberHex(), "1234");
  EXPECT_EQ(cert->SetSerial({}).ToString(), "failed to set serial");
  EXPECT_TRUE(cert->SetIssueDate(std::chrono::seconds(-60)).ok());
  EXPECT_TRUE(cert->SetExpireDate(std::chrono::hours(24)).ok());
  EXPECT_TRUE(cert->SetIssuer(ca).ok());
  EXPECT_TRUE(cert->AddExtension(NID_subject_alt_name, "DNS:built.test").ok());
  EXPECT_EQ(cert->AddExtension(NID_subject_alt_name, "nonsense").ToString(),
            "failed to create x509v3 extension");
  EXPECT_EQ(cert->Sign(ca_key, EVP_SHA1).ToString(),
            "Unsupported digestYou're probably looking for 'EVP_SHA256' or 'EVP_SHA512'.");
  ASSERT_TRUE(cert->Sign(ca_key, EVP_SHA384).ok());
  EXPECT_TRUE(cert->CheckHost("built.test", 0).ok());
  EXPECT_EQ(X509_verify(cert->native(), ca_key->evpPKey()), 1);

  // Signatures over a digest, empty data included.
  std::string data = "payload";
  for (const std::string& d : {data, std::string()}) {
    auto sig = ca_key->SignPKCS1v15(SHA256_Method(), CertBytes(d));
    ASSERT_TRUE(sig.ok());
    EXPECT_TRUE(ca_key->VerifyPKCS1v15(SHA256_Method(), CertBytes(d), *sig).ok());
  }
  EXPECT_EQ(ca_key->VerifyPKCS1v15(SHA256_Method(), CertBytes(data), {}).ToString(),
            "verifypkcs1v15: failed to finalize verify");
  auto pkcs1 = ca_key->MarshalPKCS1PrivateKeyPEM();
  ASSERT_TRUE(pkcs1.ok());
  EXPECT_EQ(std::string(pkcs1->begin(), pkcs1->end()).rfind("-----BEGIN RSA PRIVATE KEY-----", 0),
            0u);
  EXPECT_TRUE(ca_key->MarshalPKCS1PrivateKeyDER().ok());
}

TEST(Errors, QueueEntriesInOrderAndTheEmptyQueue) {
  Init();
  ERR_clear_error();
  EXPECT_EQ(ErrorFromErrorQueue().ToString(), "SSL errors: 0:Error unavailable");
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
  std::string text = ErrorFromErrorQueue().ToString();
  EXPECT_EQ(text.rfind("SSL errors: ", 0), 0u);
  auto first = text.find("SSL routines::bad length");
  auto second = text.find("x509 certificate routines::cert already in hash table");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(Errors, FIPSModeNeedsAProvider) {
  Status s = FIPSModeSet(true);
  EXPECT_EQ(s.ToString().rfind("SSL errors: ", 0), 0u) << s.ToString();
  EXPECT_FALSE(FIPSMode());
  EXPECT_TRUE(FIPSModeSet(false).ok());
}

TEST(Errors, VersionIsReadableBeforeAnyContext) {
  EXPECT_EQ(Version().rfind("OpenSSL 3", 0), 0u) << Version();
  EXPECT_GE(VersionNumber(), 0x30000000u);
}

TEST(Contexts, CreationAndSettings) {
  EXPECT_EQ(NewCtxWithVersion(TLSv1).status().ToString(), "unknown ssl/tls version");
  EXPECT_EQ(NewCtxWithVersion(TLSv1_2).status().ToString(), "unknown ssl/tls version");
  auto ctx = *NewCtx();
  EXPECT_NE(ctx->GetOptions() & NoSSLv3, 0u);
  EXPECT_EQ(ctx->GetOptions() & NoTicket, 0u);
  EXPECT_EQ(ctx->SetOptions(NoTicket) & NoTicket, NoTicket);
  EXPECT_EQ(ctx->ClearOptions(NoTicket) & NoTicket, 0u);
  std::chrono::seconds before = ctx->GetTimeout();
  EXPECT_EQ(ctx->SetTimeout(std::chrono::milliseconds(1900)), before);
  EXPECT_EQ(ctx->GetTimeout(), std::chrono::seconds(1));
  EXPECT_EQ(ctx->UseCertificateChainFile("").ToString().rfind("SSL errors: ", 0), 0u);
  // A file the library cannot use is named in the error, with what is wrong with it.
  const std::string missing = TestPki().Path("no-such-file.pem");
  for (const std::string& text :
       {ctx->UseCertificateChainFile(missing).ToString(),
        ctx->UsePrivateKeyFile(missing, FiletypePEM).ToString(),
        LoadClientCAFile(missing).status().ToString(),
        ctx->LoadVerifyLocations(missing, "").ToString()}) {
    EXPECT_THAT(text, ::testing::HasSubstr("(file '" + missing + "': No such file or directory)"));
  }
  EXPECT_THAT(ctx->UseCertificateChainFile(TestPki().Path("empty.pem")).ToString(),
              ::testing::HasSubstr("empty.pem': readable, but not what was expected of it)"));
  EXPECT_EQ(
      LoadClientCAFile(TestPki().Path("empty.pem")).status().ToString().rfind("SSL errors: ", 0),
      0u);
  auto names = LoadClientCAFile(TestPki().Path("ca.pem"));
  ASSERT_TRUE(names.ok());
  EXPECT_EQ((*names)->Count(), 1);
  ctx->SetClientCAList(**names);
  EXPECT_EQ(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(ctx->native())), 1);

  ctx->SetVerify(VerifyPeer, [](bool ok, CertificateStoreCtx&) { return ok; });
  ctx->SetVerifyMode(VerifyNone);
  EXPECT_TRUE(ctx->GetVerifyCallback());
  ctx->SetVerify(VerifyPeer, nullptr);
  ctx->SetVerifyCallback([](bool ok, CertificateStoreCtx&) { return ok; });
  EXPECT_EQ(ctx->VerifyMode(), VerifyPeer);

  CertificateStore store = ctx->GetCertificateStore();
  std::string bundle = ReadFile(TestPki().Path("ca.pem")) + ReadFile(TestPki().Path("client.pem"));
  EXPECT_TRUE(store.LoadCertificatesFromPEM(CertBytes(bundle)).ok());
  EXPECT_TRUE(ctx->SetSessionId(CertBytes(std::string("dravo"))).ok());
  EXPECT_FALSE(ctx->SetCipherList("NOT-A-CIPHER").ok());

  EXPECT_EQ(Nid2ShortName(NID_commonName).value_or(""), "CN");
  EXPECT_EQ(Nid2ShortName(99999).status().ToString(), "NID 99999 not found");
  Cipher aes(EVP_aes_256_cbc());
  EXPECT_EQ(aes.KeySize(), 32);
  EXPECT_EQ(aes.IVSize(), 16);
  EXPECT_EQ(aes.BlockSize(), 16);
  EXPECT_EQ(aes.ShortName().value_or(""), "AES-256-CBC");
}

}  // namespace
}  // namespace dravo::openssl
