// The process-wide HTTP client (configuration values fetched by GET, usage-record
// upload, cloud credential look-up). It follows at most five redirects and gives up
// connecting after kConnectTimeout. Thread-safe: Get may be called from any task.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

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

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // A GET of `url`, following redirects as CheckRedirectFunc allows. Any status the
  // server answers with is a response; failures to get one are errors
  // ("Get \"<url>\": <reason>").
  virtual Result<Response> Get(const std::string& url) = 0;
};

// The redirect policy: `req` is the request a redirect asks for, `via` the requests
// already made, oldest first. Refuses with "too many redirects (5 max)" once six have
// been made.
Status CheckRedirectFunc(const Request& req, const std::vector<Request>& via);

// The shared client, made on first use.
HTTPClient& Client();

// Client().Get(url).
Result<Response> Get(const std::string& url);

}  // namespace dravo::httputil
