#include "geocode/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "geocode/http/HttpError.h"
#include "geodemo/BuildConfig.h"
#include "rtl/PlainText.h"

namespace geocode {
namespace {

using rtl::SafeMessageText;

// libcurl's process-wide set-up, done once; the function-local static makes it thread-safe.
class CurlGlobal {
 public:
  CurlGlobal() : fCode(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~CurlGlobal() {
    if (fCode == CURLE_OK) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  CURLcode Code() const { return fCode; }

 private:
  CURLcode fCode;
};

void EnsureCurlGlobal() {
  static const CurlGlobal global;
  if (global.Code() != CURLE_OK) {
    throw EHttpError(HttpFailure::kOther, std::string("could not initialise the HTTP library (") +
                                              curl_easy_strerror(global.Code()) + ")");
  }
}

// Name look-ups and TLS sessions, shared by every client of the process: a second client (a
// batch worker, the window's next lookup) resumes the session instead of a full handshake.
// Connections themselves stay with their client, so that each worker keeps its own.
class CurlShare {
 public:
  CurlShare() : fShare(curl_share_init()) {
    if (fShare == nullptr) return;
    const bool ok =
        curl_share_setopt(fShare, CURLSHOPT_LOCKFUNC, &Lock) == CURLSHE_OK &&
        curl_share_setopt(fShare, CURLSHOPT_UNLOCKFUNC, &Unlock) == CURLSHE_OK &&
        curl_share_setopt(fShare, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        curl_share_setopt(fShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) {
      curl_share_cleanup(fShare);
      fShare = nullptr;
    }
  }
  // Refused (and so left alone) while an easy handle still uses it.
  ~CurlShare() {
    if (fShare != nullptr) curl_share_cleanup(fShare);
  }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  CURLSH* Get() const { return fShare; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlShare*>(user)->MutexOf(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlShare*>(user)->MutexOf(data).unlock();
  }
  std::mutex& MutexOf(curl_lock_data data) const {
    const auto i = static_cast<std::size_t>(data);
    return fMutexes[i < fMutexes.size() ? i : 0];
  }

  CURLSH* fShare;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> fMutexes;
};

// Null when libcurl could not make one: each client then looks up and handshakes on its own.
CURLSH* SharedData() {
  static const CurlShare share;
  return share.Get();
}

struct UrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};

struct CurlStrDeleter {
  void operator()(char* s) const noexcept { curl_free(s); }
};

struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// A header line must not be able to end early and start another.
bool IsHeaderText(std::string_view v) {
  return std::none_of(v.begin(), v.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Where a request goes, for messages: host and port, never the URL.
struct Endpoint {
  std::string scheme;
  std::string where;  // "host:port"
};

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags, CURLUcode& rc) {
  char* raw = nullptr;
  rc = curl_url_get(u, part, &raw, flags);
  std::unique_ptr<char, CurlStrDeleter> owned(raw);
  return rc == CURLUE_OK && raw != nullptr ? std::string(raw) : std::string();
}

constexpr const char* kNotAUrl = "the service URL is not a valid http:// or https:// URL";

Endpoint ParseBaseUrl(std::string_view baseUrl) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) throw std::bad_alloc();
  const std::string base(baseUrl);
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    throw EHttpError(HttpFailure::kBadUrl, kNotAUrl);
  }
  CURLUcode rc = CURLUE_OK;
  Endpoint e;
  e.scheme = UrlPart(u.get(), CURLUPART_SCHEME, 0, rc);
  if (e.scheme != "http" && e.scheme != "https") {
    throw EHttpError(HttpFailure::kBadUrl, "the service URL must begin with http:// or https://");
  }
  UrlPart(u.get(), CURLUPART_QUERY, 0, rc);
  const bool hasQuery = rc == CURLUE_OK;
  UrlPart(u.get(), CURLUPART_FRAGMENT, 0, rc);
  if (hasQuery || rc == CURLUE_OK) {
    throw EHttpError(HttpFailure::kBadUrl, "the service URL must not hold a query or a fragment");
  }
  const std::string host = UrlPart(u.get(), CURLUPART_HOST, 0, rc);
  const std::string port = UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, rc);
  e.where = host + ":" + port;
  return e;
}

std::string Duration(long ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string Size(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// What the callbacks collect during one transfer.
struct Transfer {
  std::string body;
  std::string statusLine;  // the last one received, as received
  int status = 0;          // 0 while none, or when the last one is malformed
  bool malformedStatus = false;
  long retryAfterSeconds = -1;
  std::size_t maxBody = 0;
  bool tooBig = false;
  std::size_t headerBytes = 0;
  bool headerTooBig = false;
  bool inBody = false;  // the header is complete
  bool outOfMemory = false;
  const std::function<bool()>* interrupted = nullptr;
};

static_assert(HttpLimits::kMaxHeaderBytes <= CURL_MAX_HTTP_HEADER);

constexpr const char* kMalformedStatusLine = "the service answered with a malformed status line";

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// "HTTP/1.1 404 Not Found": the code is exactly three digits, followed by a blank or nothing.
int StatusCode(std::string_view line) {
  const std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  int code = 0;
  for (std::size_t i = sp + 1; i < sp + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() > sp + 4 && line[sp + 4] != ' ') return 0;
  return code < 100 ? 0 : code;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Retry-After is delay-seconds or an HTTP-date; -1 when it is neither.
long RetryAfterSeconds(std::string_view value) {
  value = Trim(value);
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    constexpr long kMax = 1L << 30;
    long seconds = 0;
    for (const char c : value) {
      seconds = std::min(kMax, seconds * 10 + (c - '0'));
    }
    return seconds;
  }
  const std::string date(value);
  const time_t when = curl_getdate(date.c_str(), nullptr);
  if (when == -1) return -1;
  return std::max<long>(0, static_cast<long>(when - std::time(nullptr)));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  t->headerBytes += n;
  if (t->headerBytes > HttpLimits::kMaxHeaderBytes) {
    t->headerTooBig = true;
    return 0;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    try {
      t->statusLine.assign(line);
    } catch (const std::bad_alloc&) {
      t->outOfMemory = true;
      return 0;
    }
    // Each answer (an interim 1xx included) brings its own headers.
    t->status = StatusCode(line);
    t->malformedStatus = t->status == 0;
    t->retryAfterSeconds = -1;
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), "Retry-After")) {
    t->retryAfterSeconds = RetryAfterSeconds(line.substr(colon + 1));
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->inBody = true;
  try {
    if (!IsSuccess(t->status)) {
      // Of any other answer only the start is kept, for the error; then reading stops.
      const size_t room = kErrorBodyBytes - std::min(kErrorBodyBytes, t->body.size());
      t->body.append(data, std::min(n, room));
      return n <= room ? n : 0;
    }
    if (n > t->maxBody - t->body.size()) {
      t->tooBig = true;
      return 0;
    }
    t->body.append(data, n);
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  try {
    return (*t->interrupted)() ? 1 : 0;
  } catch (...) {
    return 0;  // a check that fails cannot stop the transfer; the time-out still does
  }
}

// libcurl refuses a header line over its own cap with CURLE_OUT_OF_MEMORY: while the header is
// still coming, that is what such an answer means, not a lack of memory.
bool HeaderTooBig(CURLcode rc, const Transfer& t) {
  return t.headerTooBig || (rc == CURLE_OUT_OF_MEMORY && !t.outOfMemory && !t.inBody);
}

template <typename V>
void SetOpt(CURL* h, CURLoption option, V value) {
  const CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc != CURLE_OK) {
    throw EHttpError(HttpFailure::kOther, std::string("could not set up the HTTP request (") +
                                              curl_easy_strerror(rc) + ")");
  }
}

bool Connected(CURL* h, bool tls) {
  curl_off_t us = 0;
  const CURLINFO what = tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T;
  if (curl_easy_getinfo(h, what, &us) == CURLE_OK && us > 0) return true;
  // A kept connection was not connected during this transfer, but its request went out.
  return curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &us) == CURLE_OK && us > 0;
}

[[noreturn]] void RaiseTransferError(CURL* h, CURLcode rc, const Transfer& t, const Endpoint& e,
                                     const HttpLimits& limits) {
  const std::string& w = e.where;
  if (t.tooBig || rc == CURLE_FILESIZE_EXCEEDED) {
    throw EHttpError(HttpFailure::kTooLarge,
                     "the answer from " + w + " is larger than " + Size(limits.MaxBodyBytes), w,
                     static_cast<long long>(limits.MaxBodyBytes));
  }
  if (t.outOfMemory) throw std::bad_alloc();
  using enum HttpFailure;
  switch (rc) {
    // The scheme was checked before the transfer, so libcurl speaks of the answer here: it
    // reports a status line it cannot read (a code of four digits, say) this way.
    case CURLE_UNSUPPORTED_PROTOCOL:
      throw EHttpError(kMalformedStatus, kMalformedStatusLine, w);
    case CURLE_URL_MALFORMAT:
      throw EHttpError(kBadUrl, kNotAUrl);
    case CURLE_COULDNT_RESOLVE_HOST:
      throw EHttpError(kResolve, "could not resolve the host name of " + w, w);
    case CURLE_COULDNT_CONNECT:
      throw EHttpError(kConnect, "could not connect to " + w, w);
    case CURLE_OPERATION_TIMEDOUT:
      if (!Connected(h, e.scheme == "https")) {
        const long ms = std::min(limits.ConnectTimeoutMs, limits.TimeoutMs);
        throw EHttpError(kTimeOut, "timed out connecting to " + w + " after " + Duration(ms), w,
                         ms);
      }
      throw EHttpError(kTimeOut,
                       "no complete answer from " + w + " within " + Duration(limits.TimeoutMs), w,
                       limits.TimeoutMs);
    case CURLE_ABORTED_BY_CALLBACK:
      throw EHttpError(kInterrupted, "the request to " + w + " was interrupted", w);
    case CURLE_SEND_ERROR:
      throw EHttpError(kSend, "could not send the request to " + w, w);
    case CURLE_RECV_ERROR:
      throw EHttpError(kReceive, "could not receive the answer from " + w, w);
    case CURLE_GOT_NOTHING:
      throw EHttpError(kReceive, w + " closed the connection without answering", w);
    case CURLE_PARTIAL_FILE:
      throw EHttpError(kReceive, "the answer from " + w + " ended before it was complete", w);
    case CURLE_WEIRD_SERVER_REPLY:
      if (!t.statusLine.empty()) throw EHttpError(kMalformedStatus, kMalformedStatusLine, w);
      throw EHttpError(kMalformedStatus, "the answer from " + w + " is not HTTP", w);
    case CURLE_BAD_CONTENT_ENCODING:
      throw EHttpError(kOther,
                       "the answer from " + w + " has a content encoding that cannot be read", w);
    case CURLE_PEER_FAILED_VERIFICATION:
      throw EHttpError(kTls, "the certificate of " + w + " could not be verified", w);
    case CURLE_SSL_CONNECT_ERROR:
      throw EHttpError(kTls, "could not set up a secure connection to " + w, w);
    case CURLE_SSL_CACERT_BADFILE:
      throw EHttpError(kTls, "the trusted certificates could not be loaded to check " + w, w);
    case CURLE_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      throw EHttpError(kTls, "the request to " + w + " failed (" + curl_easy_strerror(rc) + ")", w);
    default:
      throw EHttpError(kOther, "the request to " + w + " failed (" + curl_easy_strerror(rc) + ")",
                       w);
  }
}

}  // namespace

void CheckServiceUrl(std::string_view baseUrl) { static_cast<void>(ParseBaseUrl(baseUrl)); }

std::string EncodeQueryValue(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

void HttpClient::HandleDeleter::operator()(void* handle) const noexcept {
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpClient::HttpClient() {
  EnsureCurlGlobal();
  fHandle.reset(curl_easy_init());
  if (!fHandle) throw EHttpError(HttpFailure::kOther, "could not create an HTTP request handle");
  CURL* h = static_cast<CURL*>(fHandle.get());
  if (CURLSH* share = SharedData()) SetOpt(h, CURLOPT_SHARE, share);
  // What every request of this client has in common, set once: nothing else sets options on
  // the handle, and setting them for each request was a tenth of the client's own part of it.
  SetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  SetOpt(h, CURLOPT_FOLLOWLOCATION, 0L);
  SetOpt(h, CURLOPT_HTTPGET, 1L);
  SetOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Talk to the service directly, whatever proxy the environment names.
  SetOpt(h, CURLOPT_PROXY, "");
  SetOpt(h, CURLOPT_NOSIGNAL, 1L);
  SetOpt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  SetOpt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  SetOpt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
}

HttpClient::~HttpClient() = default;

std::string HttpClient::Get(std::string_view baseUrl, std::string_view target,
                            const HttpLimits& limits) {
  HttpRequest request;
  request.BaseUrl = baseUrl;
  request.Target = target;
  return Get(request, limits);
}

std::string HttpClient::Get(const HttpRequest& request, const HttpLimits& limits) {
  if (fCheckedBaseUrl.empty() || fCheckedBaseUrl != request.BaseUrl) {
    Endpoint e = ParseBaseUrl(request.BaseUrl);
    fCheckedBaseUrl.clear();
    fScheme = std::move(e.scheme);
    fWhere = std::move(e.where);
    fCheckedBaseUrl = request.BaseUrl;
  }
  const Endpoint endpoint{fScheme, fWhere};
  std::string url(request.BaseUrl);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += request.Target;

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.Headers) {
    if (!IsHeaderText(name) || name.empty() || name.find(':') != std::string::npos ||
        !IsHeaderText(value)) {
      throw EHttpError(HttpFailure::kOther,
                       "the request header " + SafeMessageText(name) + " cannot be sent");
    }
    std::string line = name;
    line += ": ";
    line += value;
    curl_slist* more = curl_slist_append(headers.get(), line.c_str());
    if (more == nullptr) throw std::bad_alloc();
    static_cast<void>(headers.release());
    headers.reset(more);
  }
  const std::string userAgent = request.UserAgent.empty()
                                    ? std::string("geodemo/") + geodemo::build::kVersion
                                    : request.UserAgent;
  if (!IsHeaderText(userAgent))
    throw EHttpError(HttpFailure::kOther, "the User-Agent cannot be sent");

  CURL* h = static_cast<CURL*>(fHandle.get());
  Transfer t;
  t.maxBody = limits.MaxBodyBytes;

  SetOpt(h, CURLOPT_URL, url.c_str());
  // libcurl keeps its own copy of the text: set again only when it changes.
  if (userAgent != fUserAgent) {
    fUserAgent.clear();
    SetOpt(h, CURLOPT_USERAGENT, userAgent.c_str());
    fUserAgent = userAgent;
  }
  SetOpt(h, CURLOPT_HTTPHEADER, headers.get());
  // The rest stays set from one request to the next, so each is set every time.
  SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.ConnectTimeoutMs);
  SetOpt(h, CURLOPT_TIMEOUT_MS, limits.TimeoutMs);
  SetOpt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxBodyBytes));
  SetOpt(h, CURLOPT_HEADERDATA, static_cast<void*>(&t));
  SetOpt(h, CURLOPT_WRITEDATA, static_cast<void*>(&t));
  if (limits.Interrupted) {
    if (limits.Interrupted()) {
      throw EHttpError(HttpFailure::kInterrupted,
                       "the request to " + endpoint.where + " was interrupted", endpoint.where);
    }
    t.interrupted = &limits.Interrupted;
    SetOpt(h, CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    SetOpt(h, CURLOPT_NOPROGRESS, 0L);
  } else {
    SetOpt(h, CURLOPT_NOPROGRESS, 1L);
    SetOpt(h, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
  }

  const CURLcode rc = curl_easy_perform(h);
  // The handle must not keep pointers into this call's header list or its transfer.
  SetOpt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  SetOpt(h, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
  SetOpt(h, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
  SetOpt(h, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
  if (HeaderTooBig(rc, t)) {
    throw EHttpError(HttpFailure::kTooLarge,
                     "the header of the answer from " + endpoint.where + " is larger than " +
                         Size(HttpLimits::kMaxHeaderBytes),
                     endpoint.where, static_cast<long long>(HttpLimits::kMaxHeaderBytes));
  }
  // A final non-2xx answer wins over whatever stopping its body caused.
  if (t.status >= 200 && !IsSuccess(t.status)) {
    throw EHttpStatusError(SafeMessageText(t.statusLine), t.status, std::move(t.body),
                           t.retryAfterSeconds, endpoint.where);
  }
  if (t.malformedStatus && !t.tooBig && !t.outOfMemory) {
    throw EHttpError(HttpFailure::kMalformedStatus, kMalformedStatusLine, endpoint.where);
  }
  if (rc != CURLE_OK) RaiseTransferError(h, rc, t, endpoint, limits);
  if (!IsSuccess(t.status)) {
    throw EHttpError(HttpFailure::kMalformedStatus,
                     "the answer from " + endpoint.where + " has no HTTP status line",
                     endpoint.where);
  }
  return std::move(t.body);
}

}  // namespace geocode
