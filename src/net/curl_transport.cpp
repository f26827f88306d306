/*
 * Sends one HTTP request through a libcurl easy handle and returns the reply, leaving redirects to
 * the caller. RoundTrip checks the request, picks the proxy route, takes a handle from a locked
 * list, sets its options and runs the transfer in the calling thread. While it runs, libcurl calls
 * back into OnHeader, OnWrite, OnRead and OnProgress, which share a single Exchange on RoundTrip's
 * stack. Afterwards libcurl's result code and the flags left in the Exchange decide between a
 * reply, a reply with a body error and a plain error.
 */
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "net/curl_library.h"
#include "net/http_client.h"
#include "net/proxy_dialer.h"
#include "platform/env.h"
#include "util/json_reindenter.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::net {
namespace {

// Bounds the handles kept between requests, not the requests running at once: a 17th concurrent
// request gets a handle too, which Release frees if the list is full by then.
constexpr size_t kKeptHandles = 16;
// 524288 bytes. The type is long because curl_easy_setopt is variadic and reads numeric options as
// long; a plain int would be passed with the wrong width.
constexpr long kReceiveBufferBytes = long{512} * 1024;

// State of one transfer, reached by the callbacks through their userp pointer. json_check reads
// the buffer of response.body, so it is declared after response and therefore destroyed before it.
struct Exchange {
  HttpResponse response;
  size_t max_bytes = 0;
  bool truncated = false;
  // Set at the blank line that ends the headers of a non-interim reply. From then on a failed
  // transfer still yields a response, with body_error filled in.
  bool headers_done = false;
  const util::Context* ctx = nullptr;
  std::istream* in = nullptr;
  bool read_failed = false;
  // Points to the request's body_sink, or is null when the body is collected in response.body.
  const std::function<util::Status(const HttpResponse&, std::string_view)>* sink = nullptr;
  std::optional<util::Error> sink_error;
  bool check_json = false;
  // The check of a large JSON body, run while it arrives.
  std::unique_ptr<util::JSONArrivalCheck> json_check;
};

// Below this a body is checked faster than a thread is started.
constexpr size_t kCheckOnArrivalBytes = size_t{1} << 20;

// A body announced by its length is stored without regrowing, up to the reply's bound.
void ReserveBody(Exchange& ex, const HttpHeader& h) {
  // With a sink nothing is collected in the body, so there is nothing to reserve or check.
  if (ex.sink != nullptr || !util::EqualFold(h.name, "Content-Length")) return;
  size_t announced = 0;
  const auto [end, ec] =
      std::from_chars(h.value.data(), h.value.data() + h.value.size(), announced);
  // The whole value must be one number that fits size_t. "12, 12" stops at the comma and is
  // ignored; the body then simply grows as it arrives.
  if (ec != std::errc() || end != h.value.data() + h.value.size()) return;
  // The server chooses the announced number, so the bound caps it: with a 64 MiB bound, an
  // announced 10 GiB reserves 64 MiB, and the test below starts no check for it.
  ex.response.body.reserve(std::min(announced, ex.max_bytes));
  ex.json_check.reset();
  // Only a 2xx reply's body is decoded, so only its check is worth a thread.
  if (ex.check_json && ex.response.status / 100 == 2 && announced >= kCheckOnArrivalBytes &&
      announced <= ex.max_bytes && ex.response.body.empty()) {
    // The reservation holds the whole body, so the bytes stay where the check reads them.
    ex.json_check = std::make_unique<util::JSONArrivalCheck>(ex.response.body.data(), announced);
  }
}

// Called by libcurl once for each header line, the status line and the closing blank line
// included. Returning anything but the line's length would make libcurl fail the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  const size_t len = size * count;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim reply (100 Continue) or the final one.
    ex->response.headers.clear();
    ex->headers_done = false;
    const size_t sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 200 OK" and "HTTP/2 200" both
    // give 200. A line without a space gives 0.
    ex->response.status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return len;
  }
  const std::string_view trimmed = util::TrimSpace(line);
  if (trimmed.empty()) {
    // An interim reply such as 100 ends with a blank line too, but another status line follows it,
    // so it does not count as the end of the headers.
    if (ex->response.status >= 200) ex->headers_done = true;
    return len;
  }
  const size_t colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    ex->response.headers.push_back({std::string(util::TrimSpace(trimmed.substr(0, colon))),
                                    std::string(util::TrimSpace(trimmed.substr(colon + 1)))});
    // Needs the status of this reply, which is known here because the status line comes before the
    // header fields.
    ReserveBody(*ex, ex->response.headers.back());
  }
  return len;
}

// Takes one piece of the body. A return value other than the piece's length makes libcurl stop
// with CURLE_WRITE_ERROR, so the reason is first stored in sink_error or truncated, where
// RoundTrip looks for it.
size_t OnWrite(char* data, size_t size, size_t count, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  const size_t len = size * count;
  if (ex->sink != nullptr) {
    if (auto st = (*ex->sink)(ex->response, std::string_view(data, len)); !st) {
      ex->sink_error = st.error();
      return 0;
    }
    return len;
  }
  // Cannot wrap below zero, since the body never grows past max_bytes here. With a bound of 100
  // and 90 bytes stored, a piece of 16 adds 10 and sets truncated; a piece of exactly 10 fits and
  // does not.
  const size_t room = ex->max_bytes - ex->response.body.size();
  if (len > room) {
    // Beyond the bound the reply is cut off; stopping the transfer is not an error.
    ex->response.body.append(data, room);
    ex->truncated = true;
    return 0;
  }
  if (ex->json_check && ex->response.body.size() + len > ex->json_check->expected()) {
    // More than announced would move the buffer under the check.
    ex->json_check.reset();
  }
  ex->response.body.append(data, len);
  // Reported only after the append, so the check is never told of bytes that are not yet in the
  // buffer.
  if (ex->json_check) ex->json_check->Arrived(ex->response.body.size());
  return len;
}

// Feeds a streamed request body to libcurl. A short read at the end of the stream still delivers
// its bytes through gcount, and the next call returns 0, which libcurl takes as the end of the
// body.
size_t OnRead(char* buffer, size_t size, size_t count, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  ex->in->read(buffer, static_cast<std::streamsize>(size * count));
  const auto got = static_cast<size_t>(ex->in->gcount());
  // Returning 0 for a broken stream would pass a cut body off as complete, hence the abort. Bytes
  // read before the fault are delivered first; the bad state stays set for the next call.
  if (got == 0 && ex->in->bad()) {
    ex->read_failed = true;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which is how a
// cancelled context stops a request that is under way.
int OnProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* ex = static_cast<Exchange*>(userp);
  return ex->ctx->Cancelled() ? 1 : 0;
}

// Adds the certificates of the file to the store of the connection being set up, next to those
// already in it. The cast of ssl_ctx holds only when libcurl uses OpenSSL as its TLS library.
CURLcode AddExtraCA(CURL*, void* ssl_ctx, void* userp) {
  const auto* file = static_cast<const std::string*>(userp);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Rejects an empty name, controls, spaces, non-ASCII bytes and the colon, which would shift the
// border between name and value.
bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ':') return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view value) {
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool HasHeader(const HttpRequest& req, std::string_view name) {
  for (const auto& h : req.headers) {
    if (util::EqualFold(h.name, name)) return true;
  }
  return false;
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(const TransportOptions& options)
      : options_(options), ca_file_(platform::GetEnv("VELDRIN_CA_FILE")) {
    InitNetwork();
    if (IsHTTPProxyURL(options_.proxy)) {
      http_proxy_ = ProxyFunc(options_.proxy);
      use_setting_ = true;
    } else if (IsSocksProxy(options_.proxy)) {
      if (auto d = NewSocksDialer(options_.proxy)) {
        socks_ = std::move(*d);
        use_setting_ = true;
      }
    }
  }

  // Closes the connections cached in the idle handles. A handle in use is not in the list, so the
  // transport must outlive every RoundTrip call.
  ~CurlTransport() override {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  util::Result<HttpResponse> RoundTrip(const HttpRequest& req, const util::Context& ctx) override {
    const std::string what = fmt::format(
        "{} \"{}\"", req.method.empty() ? std::string("GET") : req.method, req.ShownUrl());
    auto url = util::ParseUrl(req.url);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
      return util::FailKind(util::ErrorKind::kInvalidArgument, "{}: unsupported or malformed URL",
                            what);
    }
    for (const auto& h : req.headers) {
      if (!ValidHeaderName(h.name)) {
        return util::FailKind(util::ErrorKind::kInvalidArgument, "{}: invalid header field name {}",
                              what, h.name);
      }
      // A line break in a value would start a header of its own.
      if (!ValidHeaderValue(h.value)) {
        return util::FailKind(util::ErrorKind::kInvalidArgument,
                              "{}: invalid header field value for {}", what, h.name);
      }
    }
    const auto now = options_.clock->Now();
    if (auto st = ctx.Err(now); !st) return util::Wrap(st.error(), what);
    long timeout_ms = 0;
    if (ctx.Deadline()) {
      // libcurl reads 0 as no time limit, so a deadline less than a millisecond away must not
      // round down to it: 0.4 ms left becomes 1 ms. Without a deadline the 0 stays on purpose.
      timeout_ms = static_cast<long>(std::max<long long>(
          1, std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.Deadline() - now).count()));
    }

    // The route is settled before a handle is taken, so the error return below has no handle to
    // give back.
    const ProxyRoute route = Route(req.url, url->host);
    // A mistyped proxy fails the request; going direct instead would bypass the user's choice.
    if (route.fault) {
      return util::Wrap(*route.fault, fmt::format("{}: dial through {}", what, route.Display()));
    }
    CURL* h = Acquire();
    if (h == nullptr) {
      if (auto st = LoadCurlLibrary(); !st) return util::Wrap(st.error(), what);
      return util::Failf("{}: cannot start the network library", what);
    }
    Exchange ex;
    ex.max_bytes = req.max_reply_bytes;
    ex.ctx = &ctx;
    ex.in = req.body_stream;
    if (req.body_sink) ex.sink = &req.body_sink;
    ex.check_json = req.check_json_on_arrival;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& hd : req.headers) {
      // libcurl copies the string into the list, so the temporary may go away at once.
      headers = curl_slist_append(headers, (hd.name + ": " + hd.value).c_str());
    }
    // No interim "100 Continue" round, and no type or Accept header the request did not ask for.
    headers = curl_slist_append(headers, "Expect:");
    // A name with nothing after its colon tells libcurl to leave out the header it would add
    // itself. For a POST that would be a form content type.
    if (!HasHeader(req, "Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
    if (!HasHeader(req, "Accept")) headers = curl_slist_append(headers, "Accept:");

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    // Without this libcurl folds dot segments before sending, turning "/a/../b" into "/b".
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // Large replies arrive in fewer, larger reads than the library's 16 KiB default gives.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // Keeps libcurl from using signals for its time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // HttpClient::Do follows redirects, because its rules on credentials, schemes and bodies must
    // run before each hop.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Set in every case: with the option unset, libcurl would look up the proxy environment
    // variables itself and override what Route decided.
    curl_easy_setopt(h, CURLOPT_PROXY, route.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (route.auth) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, route.username.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, route.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, options_.max_idle_connections);
    curl_easy_setopt(
        h, CURLOPT_MAXAGE_CONN,
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(options_.idle_timeout).count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           options_.connect_timeout)
                                           .count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    if (options_.http1_only) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (options_.skip_tls_verify) {
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (!ca_file_.empty()) {
      // Turns off libcurl's cache of the certificate store, so AddExtraCA adds the file to a store
      // loaded for this connection, not to one kept from earlier.
      curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, AddExtraCA);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &ca_file_);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    // libcurl skips the progress callback by default; without this line a cancelled context would
    // go unnoticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    SetMethodAndBody(h, req, ex);

    const CURLcode rc = curl_easy_perform(h);
    // The handle only borrows the list, so it may be freed only after the transfer has ended.
    curl_slist_free_all(headers);
    const std::string why = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    // Must be read before Release, after which another thread may take the handle and reset it.
    long tunnel_status = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
    Release(h);

    // Comes first because libcurl itself reports only a generic write error, while the sink's own
    // error is what the caller needs.
    if (ex.sink_error) return util::Fail(*ex.sink_error);
    // A verdict is kept only for a body that arrived in exactly the announced length.
    if (rc == CURLE_OK && ex.json_check && ex.response.body.size() == ex.json_check->expected()) {
      ex.response.json_check = ex.json_check->Finish(ex.response.body.size());
    }
    // Drops the check before the response is moved out, since it refers to the body's buffer.
    ex.json_check.reset();
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.truncated)) return std::move(ex.response);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      auto st = ctx.Err(options_.clock->Now());
      if (!st) return util::Wrap(st.error(), what);
      return util::FailKind(util::ErrorKind::kCancelled, "{}: context canceled", what);
    }
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL ||
        rc == CURLE_BAD_FUNCTION_ARGUMENT) {
      return util::FailKind(util::ErrorKind::kInvalidArgument, "{}: {}", what, why);
    }
    if (ex.read_failed) return util::FailKind(util::ErrorKind::kIo, "{}: read request body", what);
    // Trust failures stay the same on a second try: a kind of their own, so no caller retries.
    if (rc == CURLE_SSL_CACERT_BADFILE && !ca_file_.empty()) {
      return util::FailKind(util::ErrorKind::kPermissionDenied,
                            "{}: the CA file {} (VELDRIN_CA_FILE) is missing or holds no PEM "
                            "certificate",
                            what, ca_file_);
    }
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
        rc == CURLE_SSL_ISSUER_ERROR) {
      return util::FailKind(util::ErrorKind::kPermissionDenied, "{}: {}", what, why);
    }
    // The status came from the proxy, not from the server: say so, or it reads as the reply's.
    if (tunnel_status >= 300) {
      return util::FailKind(util::ErrorKind::kIo, "{}: the proxy {} refused the tunnel (status {})",
                            what, route.url, tunnel_status);
    }
    const auto kind =
        rc == CURLE_OPERATION_TIMEDOUT ? util::ErrorKind::kTimeout : util::ErrorKind::kIo;
    // The reply's status and headers are in, so the failure is handed over inside the response
    // with the part of the body that came. A time-out halfway through the body thus returns a
    // response whose body_error is kTimeout.
    if (ex.headers_done) {
      ex.response.body_error = util::Error(why, kind);
      return std::move(ex.response);
    }
    return util::FailKind(kind, "{}: {}", what, why);
  }

 private:
  // A usable proxy setting wins over the environment, which is consulted only when the options
  // allow it. If neither names a proxy, the default route is returned.
  ProxyRoute Route(const std::string& url, const std::string& host) const {
    if (use_setting_) {
      if (socks_) return socks_->Route(host);
      return http_proxy_ ? (*http_proxy_)(host) : ProxyRoute{};
    }
    if (options_.proxy_from_environment) {
      const std::string env = EnvironmentProxyFor(url);
      if (!env.empty()) return RouteFor(env, host);
    }
    return {};
  }

  // Expects a handle with no earlier method options on it, as Acquire provides. libcurl borrows
  // the body and the Exchange, so both must live until the transfer ends.
  static void SetMethodAndBody(CURL* h, const HttpRequest& req, Exchange& ex) {
    const std::string& m = req.method.empty() ? std::string("GET") : req.method;
    if (req.HasBody()) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      if (req.body) {
        // With an explicit size libcurl does not measure the data as a C string, so a body may
        // contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
      } else {
        const auto len = req.ContentLength();
        // -1 means the length is unknown; over HTTP/1.1 libcurl then sends the body in chunks.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len ? *len : -1));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &ex);
      }
      // Replaces only the method's name: a PUT goes out with the mechanics of a POST but reads
      // "PUT" on the request line.
      if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
      return;
    }
    if (m == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      // Renaming the method alone would leave libcurl waiting for the body that a HEAD reply's
      // Content-Length announces.
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (m == "POST" || m == "PUT" || m == "PATCH") {
      // An empty body, announced as such.
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
  }

  // Handles are kept between requests because each holds a cache of open connections.
  CURL* Acquire() {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      CURL* h = idle_.back();
      idle_.pop_back();
      // The last call's options point to locals that are gone, such as errbuf and the Exchange.
      // The reset clears them but keeps the open connections.
      curl_easy_reset(h);
      return h;
    }
    return curl_easy_init();
  }

  void Release(CURL* h) {
    std::lock_guard lock(mu_);
    if (idle_.size() < kKeptHandles) {
      idle_.push_back(h);
    } else {
      curl_easy_cleanup(h);
    }
  }

  TransportOptions options_;
  std::string ca_file_;
  // True once http_proxy_ or socks_ has been set from the options; Route then ignores the
  // environment.
  bool use_setting_ = false;
  std::optional<ProxySelector> http_proxy_;
  std::optional<SocksDialer> socks_;
  // Guards idle_ only. A handle taken from the list belongs to one thread until Release, so
  // transfers run without the lock.
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::unique_ptr<Transport> NewCurlTransport(const TransportOptions& options) {
  return std::make_unique<CurlTransport>(options);
}

}  // namespace veldrin::net
