/*
 * Decides whether a TLS peer's certificate has been revoked, using OCSP answers. RequestStaple
 * asks for a stapled answer ahead of the handshake, StateOf copies the verified chain and the
 * staple out of the connection afterwards, and Verify judges them. Verify tries the staple first,
 * then the cache, then the certificate's own responders over HTTP, and refuses the connection when
 * the answer is Revoked. Staples and fetched answers go through the same ParseResponse and
 * verifyResponse checks before they reach the cache. The cache is keyed by the DER certificate id
 * that newConfig builds.
 */
#include "dravo-driver/x/dravo/driver/ocsp/ocsp.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "internal/httputil/httputil.h"
#include "internal/procutil/panic_safe_go.h"
#include "openssl/init.h"

namespace dravo::ocsp {

namespace {

using Clock = std::chrono::system_clock;

// The biggest answer a responder may send; real ones are a few kilobytes.
constexpr size_t kMaxResponseBytes = 1 << 20;
constexpr int kMustStapleFeatureValue = 5;
constexpr const char* kTLSFeatureExtensionOID = "1.3.6.1.5.5.7.1.24";

// Reads the thread's error queue into the message before clearing it; cleared first, the reason
// would be lost. Left uncleared, old entries would show up in the message of a later, unrelated
// failure.
Status OpenSSLFailure(std::string_view what) {
  Status queue = openssl::ErrorFromErrorQueue();
  ERR_clear_error();
  return NewError(fmt::format("{}: {}", what, queue.ToString()));
}

// The free function is a template argument, so the deleter holds no state and the unique_ptr stays
// the size of a raw pointer.
template <typename T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const { F(p); }
};
using CertIDPtr = std::unique_ptr<OCSP_CERTID, Freer<OCSP_CERTID, OCSP_CERTID_free>>;
using RequestPtr = std::unique_ptr<OCSP_REQUEST, Freer<OCSP_REQUEST, OCSP_REQUEST_free>>;
using ResponsePtr = std::unique_ptr<OCSP_RESPONSE, Freer<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using BasicPtr = std::unique_ptr<OCSP_BASICRESP, Freer<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;

// Frees only the stack itself. Releasing the elements too would drop references that the stack
// never took.
struct CertStackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }  // borrowed certificates
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;

Result<Clock::time_point> TimeOf(const ASN1_GENERALIZEDTIME* t) {
  std::tm tm{};
  // The null test matters: ASN1_TIME_to_tm reads a null time as the current time, so an absent
  // field would otherwise pass as "now".
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1)
    return NewError("malformed time in OCSP response");
  // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
  return Clock::from_time_t(timegm(&tm));
}

// The per-call working record.
struct config {
  // Both raw pointers are borrowed from the chain given to newConfig, which must outlive this
  // record. The vector below shares ownership of the issuer, but of the server's certificate only
  // when that is self-signed.
  X509* serverCert = nullptr;
  X509* issuer = nullptr;
  // The verified chain above the server's certificate.
  std::vector<std::shared_ptr<openssl::Certificate>> above;
  std::shared_ptr<ocsp::Cache> cache;
  bool disableEndpointChecking = false;
  Request request;           // the cache key
  std::string requestBytes;  // the DER request sent to responders
};

// Needs a non-empty chain, leaf first; Verify checks that before calling. Builds the cache key and
// the request bytes from one certificate id, so both name the same certificate.
Result<config> newConfig(const std::vector<std::shared_ptr<openssl::Certificate>>& chain,
                         const VerifyOptions& opts) {
  config cfg;
  cfg.serverCert = chain[0]->native();
  cfg.issuer = cfg.serverCert;
  cfg.above.assign(chain.begin() + 1, chain.end());
  cfg.cache = opts.Cache;
  cfg.disableEndpointChecking = opts.DisableEndpointChecking;
  if (chain.size() > 1) {
    cfg.issuer = chain[1]->native();
    EVP_PKEY* key = X509_get0_pubkey(cfg.issuer);
    // The certificate id is derived from the issuer's name and key, so a wrong issuer would yield
    // an id for some other certificate. Checking the signature first rules that out.
    if (key == nullptr || X509_verify(cfg.serverCert, key) != 1) {
      return OpenSSLFailure(
          "error checking if server certificate is signed by the issuer in the verified chain");
    }
  } else {
    // A self-signed server certificate is its own issuer, and trusted as such.
    cfg.above.push_back(chain[0]);
  }
  CertIDPtr id(OCSP_cert_to_id(EVP_sha1(), cfg.serverCert, cfg.issuer));
  if (id == nullptr) return OpenSSLFailure("error creating OCSP request");
  RequestPtr req(OCSP_REQUEST_new());
  // A successful add0 call hands the id over to the request, so it gets a duplicate; the original
  // is encoded again below as the cache key.
  OCSP_CERTID* owned = OCSP_CERTID_dup(id.get());
  if (req == nullptr || owned == nullptr || OCSP_request_add0_id(req.get(), owned) == nullptr) {
    if (owned != nullptr && req != nullptr) OCSP_CERTID_free(owned);
    return OpenSSLFailure("error creating OCSP request");
  }
  // With a null pointer, i2d allocates the buffer itself, which is why OPENSSL_free releases it
  // after the copy.
  unsigned char* der = nullptr;
  int n = i2d_OCSP_REQUEST(req.get(), &der);
  if (n <= 0) return OpenSSLFailure("error creating OCSP request");
  cfg.requestBytes.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  // d2i moves the pointer it is given forward, so it works on a separate one. Decoding the bytes
  // again confirms that they parse before they are sent.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cfg.requestBytes.data());
  RequestPtr back(d2i_OCSP_REQUEST(nullptr, &p, n));
  if (back == nullptr) return OpenSSLFailure("error parsing OCSP request bytes");
  // The pointer still refers to the freed buffer. Without the reset, i2d would write into that
  // memory instead of allocating a new buffer.
  der = nullptr;
  n = i2d_OCSP_CERTID(id.get(), &der);
  if (n <= 0) return OpenSSLFailure("error creating OCSP request");
  cfg.request.CertIDDer.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return cfg;
}

// Tells whether the certificate demands a stapled answer. A missing extension gives false, while
// one that cannot be decoded is an error, so a damaged demand is not taken for no demand.
Result<bool> isMustStaple(X509* cert) {
  ObjectPtr oid(OBJ_txt2obj(kTLSFeatureExtensionOID, 1));
  if (oid == nullptr) return OpenSSLFailure("error unmarshalling TLS feature extension values");
  const int idx = X509_get_ext_by_OBJ(cert, oid.get(), -1);
  if (idx < 0) return false;
  X509_EXTENSION* ext = X509_get_ext(cert, idx);
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
  const unsigned char* p = ASN1_STRING_get0_data(data);
  // SEQUENCE OF INTEGER.
  ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, ASN1_STRING_length(data));
  if (seq == nullptr) return OpenSSLFailure("error unmarshalling TLS feature extension values");
  bool must = false;
  bool bad = false;
  // A match does not end the loop, so the elements after it are still type-checked: integers 17
  // and 5 give true, but 5 followed by a boolean gives an error.
  for (int i = 0; i < sk_ASN1_TYPE_num(seq); ++i) {
    const ASN1_TYPE* t = sk_ASN1_TYPE_value(seq, i);
    if (ASN1_TYPE_get(t) != V_ASN1_INTEGER) {
      bad = true;
      break;
    }
    int64_t v = 0;
    // An integer too large for 64 bits makes the conversion fail and is passed over as some other
    // feature.
    if (ASN1_INTEGER_get_int64(&v, t->value.integer) == 1 && v == kMustStapleFeatureValue) {
      must = true;
    }
  }
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  if (bad) {
    return NewError(
        "error unmarshalling TLS feature extension values: the extension holds a value that is "
        "not an integer");
  }
  return must;
}

// Time checks of a verified response.
Status verifyResponse(const ParsedResponse& r) {
  const Clock::time_point now = Clock::now();
  if (r.ThisUpdate > now) {
    return NewError(fmt::format("reported thisUpdate time {} is after current time {}",
                                FormatTime(r.ThisUpdate), FormatTime(now)));
  }
  if (r.NextUpdate && *r.NextUpdate < now) {
    return NewError(fmt::format("reported nextUpdate time {} is before current time {}",
                                FormatTime(*r.NextUpdate), FormatTime(now)));
  }
  return Status::OK();
}

// Has three outcomes: an error, which ends the whole verification; an empty optional, which lets
// the caller go on to the cache; or the details of a checked staple. A bad staple is an error and
// does not fall back to other sources.
Result<std::optional<ResponseDetails>> processStaple(const config& cfg, std::string_view staple) {
  DRAVO_ASSIGN_OR_RETURN(bool must_staple, isMustStaple(cfg.serverCert));
  if (must_staple && staple.empty()) {
    return NewError(
        "server provided a certificate with the Must-Staple extension but did not provde a "
        "stapled OCSP response");
  }
  if (staple.empty()) return std::optional<ResponseDetails>();
  Result<ParsedResponse> parsed = ParseResponse(staple, cfg.serverCert, cfg.issuer, cfg.above);
  if (!parsed.ok()) return Wrap(parsed.status(), "error parsing stapled response");
  if (Status s = verifyResponse(*parsed); !s.ok()) {
    return Wrap(s, "error validating stapled response");
  }
  return std::optional<ResponseDetails>(ResponseDetails{parsed->Status, parsed->NextUpdate});
}

// Asks every responder at once; the first usable answer wins and ends the others.
// Every task has ended when this returns.
Result<std::optional<ResponseDetails>> contactResponders(const ContextPtr& caller,
                                                         const config& cfg) {
  std::vector<std::string> urls;
  if (STACK_OF(OPENSSL_STRING)* list = X509_get1_ocsp(cfg.serverCert)) {
    for (int i = 0; i < sk_OPENSSL_STRING_num(list); ++i) {
      urls.emplace_back(sk_OPENSSL_STRING_value(list, i));
    }
    X509_email_free(list);
  }
  if (urls.empty()) return std::optional<ResponseDetails>();

  // The effective limit is the earlier of the caller's deadline and our own. Which one applies is
  // remembered, because running out of the caller's time is reported as an error and running out
  // of ours is not.
  const SteadyTime wanted = std::chrono::steady_clock::now() + defaultRequestTimeout;
  const bool caller_in_use = caller->Deadline() && *caller->Deadline() <= wanted;
  auto [bounded, cancel_bounded] =
      caller_in_use ? WithCancel(caller) : WithDeadline(caller, wanted);
  auto [group, cancel_group] = WithCancel(bounded);

  std::mutex mu;
  std::optional<ResponseDetails> first;
  Status first_err;  // the first real failure: the caller's context ended
  bool done = false;

  // The shared state is captured by reference, which holds because every thread is joined before
  // these locals go out of scope.
  auto task = [&, group = group, cancel_group = cancel_group](const std::string& url) {
    httputil::GetOptions options;
    options.context = group;
    options.max_body_bytes = kMaxResponseBytes;
    Result<httputil::Response> resp =
        httputil::Post(url, "application/ocsp-request", cfg.requestBytes, options);
    if (!resp.ok()) {
      // Only the caller's own end is reported; a responder that is slow past our own
      // bound, unreachable or cut off by a sibling's answer ends quietly. When the
      // caller's deadline is the bound, reaching it is the caller's end even if the
      // caller's own timer has not fired yet.
      if (httputil::EndedByContext(resp.status()) && (caller_in_use || !caller->Err().ok())) {
        std::lock_guard lock(mu);
        // Once an answer has been stored, siblings cut off by the cancellation also arrive here
        // when the caller's deadline is the bound. The done flag keeps them from turning that
        // success into an error.
        if (!done && first_err.ok()) first_err = resp.status();
        done = true;
        cancel_group();
      }
      return;
    }
    if (resp->status_code != 200) return;
    Result<ParsedResponse> parsed =
        ParseResponse(resp->body, cfg.serverCert, cfg.issuer, cfg.above);
    // An unusable or Unknown answer is dropped without cancelling the group, so a slower responder
    // can still supply a usable one.
    if (!parsed.ok() || !verifyResponse(*parsed).ok() || parsed->Status == Unknown) return;
    std::lock_guard lock(mu);
    // Set under the lock and before the cancellation, so a sibling ended by it already sees done
    // as true. Later answers are discarded, even if they differ.
    if (!done) {
      first = ResponseDetails{parsed->Status, parsed->NextUpdate};
      done = true;
    }
    cancel_group();
  };

  {
    std::vector<std::jthread> tasks;
    tasks.reserve(urls.size());
    for (const std::string& url : urls) {
      // Each thread gets its own copy of the URL but shares the one task object. The handler
      // ignores the exception it is given, so that responder simply contributes no answer.
      tasks.push_back(
          procutil::PanicSafeGo([&task, url] { task(url); }, [](std::exception_ptr) {}));
    }
  }  // joins every task
  cancel_group();
  cancel_bounded();
  // The threads are gone, so no lock is needed. At most one of the two results is set, since done
  // guards both; with neither, the empty optional means that no responder gave a usable answer.
  if (!first_err.ok()) return first_err;
  return first;
}

// The order sets precedence: a valid staple overrides and refreshes the cached entry, and a cached
// entry saves the network round trip. Cached answers are used even when endpoint checking is
// disabled.
Result<std::optional<ResponseDetails>> getParsedResponse(const ContextPtr& ctx, const config& cfg,
                                                         std::string_view staple) {
  DRAVO_ASSIGN_OR_RETURN(std::optional<ResponseDetails> stapled, processStaple(cfg, staple));
  if (stapled) return std::optional<ResponseDetails>(cfg.cache->Update(cfg.request, *stapled));
  if (std::optional<ResponseDetails> cached = cfg.cache->Get(cfg.request)) return cached;
  if (cfg.disableEndpointChecking) return std::optional<ResponseDetails>();
  DRAVO_ASSIGN_OR_RETURN(std::optional<ResponseDetails> fetched, contactResponders(ctx, cfg));
  if (!fetched) return fetched;
  return std::optional<ResponseDetails>(cfg.cache->Update(cfg.request, *fetched));
}

// Keeps answers in memory under one mutex, so connections on different threads can share it.
// Entries are dropped when a lookup finds them expired or an update replaces them with something
// not worth keeping.
class MemoryCache final : public Cache {
 public:
  std::optional<ResponseDetails> Get(const Request& req) override {
    std::lock_guard lock(mu_);
    auto it = entries_.find(req.CertIDDer);
    if (it == entries_.end()) return std::nullopt;
    // An entry expires at the very instant of its NextUpdate, matching the strict comparison in
    // Update. One without NextUpdate never expires here.
    if (it->second.NextUpdate && *it->second.NextUpdate <= Clock::now()) {
      entries_.erase(it);
      return std::nullopt;
    }
    return it->second;
  }

  ResponseDetails Update(const Request& req, const ResponseDetails& details) override {
    std::lock_guard lock(mu_);
    // Without a NextUpdate there is no telling how long an answer holds, so only Revoked is kept;
    // a Good one counts for the current check alone.
    const bool keep =
        details.NextUpdate ? *details.NextUpdate > Clock::now() : details.Status == Revoked;
    if (keep) {
      entries_[req.CertIDDer] = details;
    } else {
      // The newer answer cannot be stored, but it still supersedes the old one, which must not be
      // served again.
      entries_.erase(req.CertIDDer);
    }
    return details;
  }

 private:
  std::mutex mu_;
  std::map<std::string, ResponseDetails> entries_;
};

}  // namespace

std::string FormatTime(Clock::time_point t) {
  // Rounding down rather than toward zero keeps the fraction non-negative for times before 1970 as
  // well.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  const std::time_t tt = Clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char head[32];
  std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = head;
  if (nanos != 0) {
    // Padding to nine digits keeps the place value before trailing zeros go: 5 ms becomes
    // "005000000", then "005". A time 1.5 s after the epoch prints as "1970-01-01 00:00:01.5 +0000
    // UTC".
    std::string frac = fmt::format("{:09d}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + " +0000 UTC";
}

// Decodes a DER response, verifies its signature and picks out the entry for cert. The issuer must
// be among the trusted certificates for its signature to be accepted. Freshness is not judged
// here: callers pass the result to verifyResponse.
Result<ParsedResponse> ParseResponse(
    std::string_view der, X509* cert, X509* issuer,
    const std::vector<std::shared_ptr<openssl::Certificate>>& trusted) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  ResponsePtr resp(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
  if (resp == nullptr) return OpenSSLFailure("malformed OCSP response");
  const int rs = OCSP_response_status(resp.get());
  // Error replies such as "try later" carry no signed body, so they are reported by name before
  // the body is requested.
  if (rs != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return NewError(fmt::format("OCSP response status: {}", OCSP_response_status_str(rs)));
  }
  BasicPtr basic(OCSP_response_get1_basic(resp.get()));
  if (basic == nullptr) return OpenSSLFailure("malformed OCSP response");

  // The signer must be the issuer's own key, or a certificate the issuer gave the
  // OCSP-signing usage: OpenSSL's issuer checks decide, never the responder id the
  // response names for itself.
  CertStackPtr certs(sk_X509_new_null());
  StorePtr store(X509_STORE_new());
  if (certs == nullptr || store == nullptr) return OpenSSLFailure("OCSP verification set-up");
  for (const auto& c : trusted) {
    // The stack only borrows the certificate, while the store takes a reference of its own, so
    // each is freed differently.
    sk_X509_push(certs.get(), c->native());
    X509_STORE_add_cert(store.get(), c->native());
  }
  // The issuer may be an intermediate: the handshake has verified it already.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  // The call can return a negative value on a fatal error as well as 0 on failure, so testing for
  // 0 alone would let some failures through.
  if (OCSP_basic_verify(basic.get(), certs.get(), store.get(), 0) <= 0) {
    return OpenSSLFailure("invalid OCSP response signature");
  }

  // The lookup compares whole ids, hash algorithm included, so this must use the same digest as
  // the request in newConfig.
  CertIDPtr id(OCSP_cert_to_id(EVP_sha1(), cert, issuer));
  if (id == nullptr) return OpenSSLFailure("error creating OCSP certificate id");
  int status = 0;
  int reason = 0;
  ASN1_GENERALIZEDTIME* revoked_at = nullptr;
  ASN1_GENERALIZEDTIME* this_update = nullptr;
  ASN1_GENERALIZEDTIME* next_update = nullptr;
  // The times handed back point into the basic response and are valid only while it lives; they
  // are converted to time points before returning.
  if (OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revoked_at, &this_update,
                            &next_update) != 1) {
    // This message does not use the error queue, so it is emptied here to keep leftovers out of
    // the next OpenSSL failure.
    ERR_clear_error();
    return NewError("no response matching the supplied certificate");
  }
  ParsedResponse out;
  switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
      out.Status = Good;
      break;
    case V_OCSP_CERTSTATUS_REVOKED:
      out.Status = Revoked;
      break;
    default:
      out.Status = Unknown;
  }
  DRAVO_ASSIGN_OR_RETURN(out.ThisUpdate, TimeOf(this_update));
  if (next_update != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(Clock::time_point nu, TimeOf(next_update));
    out.NextUpdate = nu;
  }
  return out;
}

// Must be called before the handshake, since the request travels in the ClientHello.
void RequestStaple(::SSL* ssl) { SSL_set_tlsext_status_type(ssl, TLSEXT_STATUSTYPE_ocsp); }

// Call after the handshake. Without a verified chain the list stays empty, which Verify reports as
// an error.
ConnectionState StateOf(::SSL* ssl) {
  ConnectionState st;
  if (STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl)) {
    std::vector<std::shared_ptr<openssl::Certificate>> certs;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* x = sk_X509_value(chain, i);
      // The chain still belongs to the SSL object, so each certificate gains a reference in order
      // to outlive the connection.
      X509_up_ref(x);
      certs.push_back(std::make_shared<openssl::Certificate>(x));
    }
    st.VerifiedChains.push_back(std::move(certs));
  }
  const unsigned char* resp = nullptr;
  // The bytes belong to the SSL object and are copied. The length is -1 when the server stapled
  // nothing, which leaves the string empty.
  const long n = SSL_get_tlsext_status_ocsp_resp(ssl, &resp);
  if (resp != nullptr && n > 0) st.OCSPResponse.assign(reinterpret_cast<const char*>(resp), n);
  return st;
}

std::shared_ptr<Cache> NewCache() { return std::make_shared<MemoryCache>(); }

std::shared_ptr<Cache> ProcessCache() {
  // The language guarantees that a local static is initialised once, even when several threads
  // make the first call together.
  static const std::shared_ptr<Cache> cache = NewCache();
  return cache;
}

// Only a Revoked status refuses the certificate: an Unknown staple, or no answer from any source,
// lets the connection through. Malformed or outdated staples, and a caller's context that ends
// during the fetch, are errors.
Status Verify(const ContextPtr& ctx, const ConnectionState& state, const VerifyOptions& opts) {
  if (opts.Cache == nullptr) return MakeError<Error>(NewError("no OCSP cache provided"));
  if (state.VerifiedChains.empty()) {
    return MakeError<Error>(
        NewError("no verified certificate chains reported after TLS handshake"));
  }
  // Only the first chain is examined.
  const auto& chain = state.VerifiedChains.front();
  if (chain.empty()) return MakeError<Error>(NewError("verified chain contained no certificates"));
  Result<config> cfg = newConfig(chain, opts);
  if (!cfg.ok()) return MakeError<Error>(cfg.status());
  DRAVO_ASSIGN_OR_RETURN(
      std::optional<ResponseDetails> res,
      getParsedResponse(ctx != nullptr ? ctx : Context::Background(), *cfg, state.OCSPResponse));
  if (res && res->Status == Revoked) return MakeError<Error>(NewError("certificate is revoked"));
  return Status::OK();
}

}  // namespace dravo::ocsp
