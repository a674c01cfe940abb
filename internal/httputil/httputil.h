// The process-wide HTTP client (configuration values fetched by GET, usage-record
// upload, cloud credential look-up). It follows at most five redirects and gives up
// connecting after kConnectTimeout; a caller may bound the whole exchange and the
// body's size. URLs in its messages never show user information. Thread-safe: Get
// may be called from any task.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::httputil {

// How long one connection attempt may take before the request fails. Without it an
// unreachable server would hold the caller (and so the program's start-up) forever.
inline constexpr std::chrono::seconds kConnectTimeout{10};

// A request made, or about to be made, by the client.
struct Request {
  std::string url;
};

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::vector<std::pair<std::string, std::string>> header;
  std::string body;
};

// Bounds of one request; zero means none.
struct GetOptions {
  // The whole exchange, redirects included.
  std::chrono::milliseconds timeout{0};
  // Bytes of the final response's body.
  size_t max_body_bytes = 0;
  // When set, the exchange also ends at the context's deadline, and as soon as it is
  // cancelled; the error then ends in the context's own text ("context canceled",
  // "context deadline exceeded").
  ContextPtr context = nullptr;
  // Extra request header fields, sent in this order.
  std::vector<std::pair<std::string, std::string>> headers = {};
};

// The failure of a GET whose body outgrew GetOptions::max_body_bytes.
class BodyTooLargeError : public Error {
 public:
  using Error::Error;
};

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // A GET of `url`, following redirects as CheckRedirectFunc allows. Any status the
  // server answers with is a response; failures to get one are errors
  // ("Get \"<url>\": <reason>", the URL without user information). A body past
  // the limit is a BodyTooLargeError; running out of time reads "...: no complete
  // response within 30s".
  virtual Result<Response> Get(const std::string& url, const GetOptions& options) = 0;
  // A POST of `body` with the given content type; a redirect is answered as it is,
  // not followed. Errors read "Post \"<url>\": <reason>".
  virtual Result<Response> Post(const std::string& url, const std::string& content_type,
                                const std::string& body, const GetOptions& options) = 0;
  // A PUT of `body`, not following redirects. Errors read "Put \"<url>\": <reason>".
  virtual Result<Response> Put(const std::string& url, const std::string& body,
                               const GetOptions& options) = 0;
};

// The redirect policy: `req` is the request a redirect asks for, `via` the requests
// already made, oldest first. Refuses with "too many redirects (5 max)" once six have
// been made.
Status CheckRedirectFunc(const Request& req, const std::vector<Request>& via);

// The shared client, made on first use.
HTTPClient& Client();

// Client().Get(url, options).
Result<Response> Get(const std::string& url, const GetOptions& options = {});

// Client().Post(url, content_type, body, options).
Result<Response> Post(const std::string& url, const std::string& content_type,
                      const std::string& body, const GetOptions& options = {});

// Client().Put(url, body, options).
Result<Response> Put(const std::string& url, const std::string& body,
                     const GetOptions& options = {});

// Whether a failed request ended because its context did (cancelled or past its
// deadline), as opposed to a failure of the network or the server.
bool EndedByContext(const Status& err);

// Where the user information of a URL lies ("user:pass" in "http://user:pass@host/"),
// as an offset and a length, or nullopt when it has none. The user information
// runs from the scheme's "://" to the last "@" before the query, so that an
// unescaped "@" or "/" in a password still counts as part of it.
std::optional<std::pair<size_t, size_t>> FindUserInfo(std::string_view url);
// The URL without its user information and the "@" after it, for messages.
std::string StripUserInfo(std::string_view url);
// The URL with everything after the first ":" of its user information (the
// password) replaced by "<protected>".
std::string MaskPassword(std::string_view url);

}  // namespace dravo::httputil
