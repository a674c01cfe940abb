#include "internal/httputil/httputil.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "internal/textfmt/duration.h"
#include "internal/textfmt/quote.h"

namespace dravo::httputil {
namespace {

constexpr size_t kMaxVia = 5;

struct Exchange {
  Response response;
  size_t max_body_bytes = 0;
  bool too_large = false;
  const Context* context = nullptr;
  bool ended_by_context = false;
};

// Called by curl while it waits or moves data: a nonzero answer aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Exchange& exchange = *static_cast<Exchange*>(user);
  if (exchange.context != nullptr && !exchange.context->Err().ok()) {
    exchange.ended_by_context = true;
    return 1;
  }
  return 0;
}

// The error of a request that its context ended.
class ContextEndedError : public Error {
 public:
  ContextEndedError(std::string message, Status cause)
      : Error(std::move(message)), Cause(std::move(cause)) {}
  Status Cause;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Exchange& exchange = *static_cast<Exchange*>(user);
  size_t n = size * count;
  if (exchange.max_body_bytes != 0 && exchange.response.body.size() + n > exchange.max_body_bytes) {
    exchange.too_large = true;
    return 0;  // makes the transfer fail at once; nothing past the limit is kept
  }
  exchange.response.body.append(data, n);
  return n;
}

std::string Named(const std::string& url, const char* method = "Get") {
  return std::string(method) + " " + textfmt::Quote(StripUserInfo(url));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Response& response = static_cast<Exchange*>(user)->response;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, say) starts the header afresh.
    response.header.clear();
    size_t blank = line.find(' ');
    response.status = blank == std::string_view::npos ? "" : std::string(line.substr(blank + 1));
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    response.header.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

struct HandleDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;

class CurlClient final : public HTTPClient {
 public:
  CurlClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  Result<Response> Get(const std::string& url, const GetOptions& options) override {
    Handle handle = Take();
    if (!handle) return NewError(Named(url) + ": cannot make an HTTP handle");
    Result<Response> result = Follow(handle.get(), url, options, nullptr);
    Give(std::move(handle));
    return result;
  }

  Result<Response> Post(const std::string& url, const std::string& content_type,
                        const std::string& body, const GetOptions& options) override {
    Handle handle = Take();
    if (!handle) return NewError(Named(url, "Post") + ": cannot make an HTTP handle");
    PostData post{"POST", content_type, body};
    Result<Response> result = Follow(handle.get(), url, options, &post);
    Give(std::move(handle));
    return result;
  }

  Result<Response> Put(const std::string& url, const std::string& body,
                       const GetOptions& options) override {
    Handle handle = Take();
    if (!handle) return NewError(Named(url, "Put") + ": cannot make an HTTP handle");
    static const std::string kNoType;
    PostData put{"PUT", kNoType, body};
    Result<Response> result = Follow(handle.get(), url, options, &put);
    Give(std::move(handle));
    return result;
  }

 private:
  // The body of a POST or PUT.
  struct PostData {
    const char* verb;
    const std::string& content_type;
    const std::string& body;
  };

  // A GET that follows redirects, or one POST of `post`.
  Result<Response> Follow(CURL* curl, const std::string& url, const GetOptions& options,
                          const PostData* post) {
    const char* method = post == nullptr                         ? "Get"
                         : std::string_view(post->verb) == "PUT" ? "Put"
                                                                 : "Post";
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + options.timeout;
    bool bounded = options.timeout.count() > 0;
    bool context_deadline = false;
    const Context* context = options.context.get();
    if (context != nullptr && context->Deadline() &&
        (!bounded || *context->Deadline() < deadline)) {
      deadline = *context->Deadline();
      bounded = true;
      context_deadline = true;
    }
    std::vector<Request> via;
    Request request{url};
    for (;;) {
      Exchange exchange;
      exchange.max_body_bytes = options.max_body_bytes;
      exchange.context = context;
      if (context != nullptr && !context->Err().ok()) {
        return Ended(request.url, method, context->Err());
      }
      long remaining_ms = 0;  // curl: 0 is no limit
      if (bounded) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Expired(request.url, options, context_deadline, method);
        remaining_ms = static_cast<long>(left.count());
      }
      char error[CURL_ERROR_SIZE] = {};
      curl_easy_reset(curl);  // keeps the handle's open connections for reuse
      curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
      std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                          curl_slist_free_all);
      auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
          headers.release();
          headers.reset(grown);
        }
      };
      if (post != nullptr) {
        if (!post->content_type.empty()) add_header("Content-Type: " + post->content_type);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post->body.size()));
        if (std::string_view(post->verb) != "POST") {
          curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, post->verb);
        }
      } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      }
      for (const auto& [name, value] : options.headers) add_header(name + ": " + value);
      if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
      if (context != nullptr) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
      }
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours to judge
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remaining_ms);
      curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
      CURLcode rc = curl_easy_perform(curl);
      if (exchange.too_large) {
        return MakeError<BodyTooLargeError>(Named(request.url, method) +
                                            ": response body exceeds " +
                                            std::to_string(options.max_body_bytes) + " bytes");
      }
      if (exchange.ended_by_context) return Ended(request.url, method, context->Err());
      if (rc == CURLE_OPERATION_TIMEDOUT && bounded) {
        return Expired(request.url, options, context_deadline, method);
      }
      if (rc != CURLE_OK) {
        std::string reason = error[0] != '\0' ? error : curl_easy_strerror(rc);
        return NewError(Named(request.url, method) + ": " + reason);
      }
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      exchange.response.status_code = static_cast<int>(code);
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (post != nullptr || !IsRedirect(code) || location == nullptr) {
        return std::move(exchange.response);
      }
      via.push_back(std::move(request));
      request = Request{location};
      if (Status allowed = CheckRedirectFunc(request, via); !allowed.ok()) {
        return Wrap(allowed, Named(request.url));
      }
    }
  }

  static Status Ended(const std::string& url, const char* method, const Status& cause) {
    return MakeError<ContextEndedError>(Named(url, method) + ": " + cause.ToString(), cause);
  }

  // Out of time: the context's deadline when it came first, else the time-out.
  static Status Expired(const std::string& url, const GetOptions& options, bool context_deadline,
                        const char* method) {
    if (context_deadline) return Ended(url, method, ContextDeadlineExceeded());
    return TimedOut(url, options.timeout, method);
  }

  static Status TimedOut(const std::string& url, std::chrono::milliseconds timeout,
                         const char* method) {
    return NewError(Named(url, method) + ": no complete response within " +
                    textfmt::FormatDuration(timeout));
  }

  Handle Take() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        Handle handle = std::move(idle_.back());
        idle_.pop_back();
        return handle;
      }
    }
    return Handle(curl_easy_init());
  }

  void Give(Handle handle) {
    std::lock_guard<std::mutex> lock(mu_);
    idle_.push_back(std::move(handle));
  }

  std::mutex mu_;
  std::vector<Handle> idle_;  // handles between requests, each with its connection cache
};

}  // namespace

Status CheckRedirectFunc(const Request& /*req*/, const std::vector<Request>& via) {
  if (via.size() > kMaxVia) return NewError("too many redirects (5 max)");
  return Status::OK();
}

HTTPClient& Client() {
  // Never destroyed: tasks may still use it while the process ends.
  static CurlClient* const client = new CurlClient();
  return *client;
}

Result<Response> Get(const std::string& url, const GetOptions& options) {
  return Client().Get(url, options);
}

Result<Response> Post(const std::string& url, const std::string& content_type,
                      const std::string& body, const GetOptions& options) {
  return Client().Post(url, content_type, body, options);
}

Result<Response> Put(const std::string& url, const std::string& body, const GetOptions& options) {
  return Client().Put(url, body, options);
}

bool EndedByContext(const Status& err) { return err.As<ContextEndedError>() != nullptr; }

std::optional<std::pair<size_t, size_t>> FindUserInfo(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  size_t start = scheme_end + 3;
  size_t query = url.find('?', start);
  std::string_view head = url.substr(0, query);
  size_t at = head.rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  return std::make_pair(start, at - start);
}

std::string StripUserInfo(std::string_view url) {
  auto info = FindUserInfo(url);
  if (!info) return std::string(url);
  std::string out(url.substr(0, info->first));
  out.append(url.substr(info->first + info->second + 1));
  return out;
}

std::string MaskPassword(std::string_view url) {
  auto info = FindUserInfo(url);
  if (!info) return std::string(url);
  std::string_view user_info = url.substr(info->first, info->second);
  size_t colon = user_info.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, info->first + colon + 1));
  out += "<protected>";
  out.append(url.substr(info->first + info->second));
  return out;
}

}  // namespace dravo::httputil
