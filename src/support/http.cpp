/*
 * Sends HTTP requests through a curl API loaded at run time, and provides small URL and
 * status-text helpers. send checks the caller's header fields, then runs a loop of hops on one
 * reused easy handle: each hop parses the URL with curl's own parser, applies the scheme and
 * secret rules, gives perform what is left of a single deadline, and, on a followed redirect,
 * rewrites the Hop (method, body, headers, cookies) before the next turn. perform resets the
 * handle, sets options for that one exchange, and gathers the body and the last response's headers
 * through the on_body and on_header callbacks. Failures are turned into an ErrorKind and message
 * by classify.
 */
#include "support/http.hpp"
#include "support/text.hpp"

#include "support/curl_loader.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace ostrel::support::http {

namespace {

// send follows at most this many redirects: the check runs before each new hop with redirects
// counting the hops already followed, so the eleventh redirect response becomes "too many
// redirects".
constexpr int kMaxRedirects = 10;

// ASCII only and independent of the locale, so bytes of multi-byte UTF-8 characters pass through
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) { return text::to_lower_ascii(s); }

// Used for header names, which match without regard to case; "content-type" equals "Content-Type".
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// api is declared before h, so it is already bound when h's initializer calls easy_init; a null h
// (init failed) is checked by send and skipped here.
struct Easy {
  const CurlApi& api;
  CURL* h = api.easy_init();
  ~Easy() {
    if (h) api.easy_cleanup(h);
  }
};

// Owns the header list and frees it on scope exit; when an append fails, the old list is kept in
// `list`, so it is still freed and add reports false.
struct SList {
  const CurlApi& api;
  curl_slist* list = nullptr;
  ~SList() { api.slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = api.slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// Scheme, host and port of an absolute URL as curl itself reads it, so that the checks below
// see the same host the request goes to.
struct UrlParts {
  std::string scheme;
  std::string host;  // lower-cased, without brackets
  std::string port;  // default port filled in
};

// nullopt when curl cannot make a URL handle, rejects the URL, or gives no scheme or host; port
// stays empty if curl cannot report one.
std::optional<UrlParts> parse_url(const CurlApi& api, std::string_view url) {
  CURLU* u = api.url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> out;
  if (api.url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (api.url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        api.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      UrlParts p;
      p.scheme = lower(scheme);
      std::string h = lower(host);
      // "[::1]" becomes "::1", so the host compares equally in is_loopback_host and in send's
      // same-origin test.
      if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
      p.host = std::move(h);
      if (api.url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) p.port = port;
      out = std::move(p);
    }
    api.free(scheme);
    api.free(host);
    api.free(port);
  }
  api.url_cleanup(u);
  return out;
}

// Returning the full byte count tells curl the chunk was taken; any other value would make curl
// abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Leading spaces and tabs are stripped; at the end CR and LF go too, covering lines that still
// carry their break.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

struct HeaderSink {
  Headers* headers;
  // The blank line after the headers of the current response has been read.
  bool complete = false;
};

// curl calls this once per header line, including each status line and the blank line after the
// headers. Lines with no colon, or a colon first, are ignored.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<HeaderSink*>(user);
  Headers* headers = sink->headers;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (1xx interim reply, proxy CONNECT): only the last response's headers count.
    headers->clear();
    // perform reads `complete` to tell a reply whose headers all arrived apart from one that never
    // got that far.
    sink->complete = false;
  } else if (line.empty()) {
    sink->complete = true;
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A folded line with no header before it is dropped; otherwise it joins the previous value
    // with one space.
    if (!headers->empty()) {  // obsolete line folding
      auto& value = headers->back().second;
      value += ' ';
      value += trim_ows(line);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
  }
  return size * count;
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// Removes every occurrence of each named header, in any case, not only the first.
void drop_headers(Headers& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(h.first, n); });
  });
}

// Only a refused connection gets its own kind; every other errno is ErrorKind::Connect, with a
// generic message for unlisted errno values.
Error os_connect_error(long os_errno) {
  switch (os_errno) {
    case ECONNREFUSED:
      return {ErrorKind::Refused, "error sending request: Connection refused"};
    case ENETUNREACH:
      return {ErrorKind::Connect, "error sending request: Network is unreachable"};
    case EHOSTUNREACH:
      return {ErrorKind::Connect, "error sending request: No route to host"};
    case ETIMEDOUT:
      return {ErrorKind::Connect, "error sending request: Connection timed out"};
    default:
      return {ErrorKind::Connect, "error sending request: could not connect"};
  }
}

// Codes not listed fall back to curl's own description of the code.
Error classify(const CurlApi& api, CURLcode rc, long os_errno) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return {ErrorKind::Timeout, "operation timed out"};
    case CURLE_COULDNT_CONNECT:
      return os_connect_error(os_errno);
    case CURLE_COULDNT_RESOLVE_HOST:
      return {ErrorKind::Connect, "error sending request: could not resolve host"};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {ErrorKind::Connect, "error sending request: could not resolve proxy"};
    case CURLE_GOT_NOTHING:
      return {ErrorKind::Other, "error sending request: connection closed before a response"};
    case CURLE_SEND_ERROR:
      return {ErrorKind::Other, "error sending request: connection lost while sending"};
    case CURLE_RECV_ERROR:
      return {ErrorKind::Other, "error reading response: connection lost"};
    case CURLE_PARTIAL_FILE:
      return {ErrorKind::Other, "error reading response body: connection closed early"};
    case CURLE_BAD_CONTENT_ENCODING:
      return {ErrorKind::Other, "error decoding response body"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {ErrorKind::Other, "error sending request: certificate verification failed"};
    case CURLE_SSL_CONNECT_ERROR:
      return {ErrorKind::Other, "error sending request: TLS handshake failed"};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {ErrorKind::Other, "unsupported URL scheme"};
    case CURLE_URL_MALFORMAT:
      return {ErrorKind::Other, "invalid URL"};
    default:
      return {ErrorKind::Other, fmt::format("error sending request: {}", api.easy_strerror(rc))};
  }
}

// The request state carried from one hop to the next; send changes method, body, headers, cookies
// and url in place between hops.
struct Hop {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;
  std::string cookies;
};

// One exchange without following redirects.
std::expected<Response, Error> perform(const CurlApi& api, CURL* h, const Hop& hop, const UrlParts& parts,
                                       std::chrono::milliseconds total,
                                       std::optional<std::chrono::milliseconds> connect) {
  // The handle is reused across hops, so options left by the previous one (POSTFIELDS,
  // CUSTOMREQUEST, COOKIE) must be cleared before this hop sets its own.
  api.easy_reset(h);
  Response response;
  SList headers{api};
  bool ok = true;
  for (const auto& [name, value] : hop.headers) {
    // curl drops "Name:" with nothing after it; "Name;" sends the header with an empty value.
    ok = ok && headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // A 100-continue round trip only slows uploads down; the servers we talk to never need it.
  if (!has_header(hop.headers, "Expect")) ok = ok && headers.add("Expect:");

  // POST, PUT and PATCH count as sending a body even when it is empty, so they get the body
  // options with a size of 0.
  const bool sends_body = !hop.body.empty() || hop.method == "POST" || hop.method == "PUT" ||
                          hop.method == "PATCH";
  // Without this curl labels every body as a form.
  if (sends_body && !has_header(hop.headers, "Content-Type")) ok = ok && headers.add("Content-Type:");
  if (!ok) return std::unexpected(Error{ErrorKind::Other, "error sending request: out of memory"});

  api.easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed, on redirects as well; curl does not follow redirects itself
  // because send checks and rewrites each hop.
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // curl reads a timeout of 0 as none at all, so the remaining time is clamped to at least 1 ms.
  api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, total.count())));
  if (connect) {
    // The connect limit never exceeds what is left of the whole deadline; e.g. connect 5000 ms
    // with 1200 ms left gives 1200.
    auto c = std::min(*connect, total);
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, c.count())));
  }
  // An empty string asks for every encoding curl supports, and curl decodes the body before
  // on_body sees it.
  api.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // An empty proxy turns proxy use off, so loopback requests are never sent through a proxy from
  // the environment.
  if (is_loopback_host(parts.host)) api.easy_setopt(h, CURLOPT_PROXY, "");
  api.easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  if (!hop.cookies.empty()) api.easy_setopt(h, CURLOPT_COOKIE, hop.cookies.c_str());

  // Other methods get the POST body setup when they send one, then CUSTOMREQUEST replaces the
  // verb; e.g. PUT sends its body under "PUT", and DELETE with no body only sets the verb.
  if (hop.method == "GET") {
    api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    api.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (sends_body) {
      api.easy_setopt(h, CURLOPT_POST, 1L);
      api.easy_setopt(h, CURLOPT_POSTFIELDS, hop.body.data());
      api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    }
    if (hop.method != "POST") api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  // The sink and response live on this stack frame; curl holds pointers to them only for the
  // easy_perform call below.
  HeaderSink sink{&response.headers};
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &sink);

  CURLcode rc = api.easy_perform(h);
  long status = 0;
  // Read even on failure: 0 when no status line arrived.
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    long os_errno = 0;
    api.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    Error error = classify(api, rc, os_errno);
    // status >= 200 leaves out interim 1xx replies; the final reply's headers are kept and its
    // partial body is cleared.
    if (sink.complete && status >= 200) {
      // The reply itself arrived; only its body did not. Callers word that apart from a failed send.
      error.kind = ErrorKind::Body;
      if (rc == CURLE_RECV_ERROR) error.message = "error reading response body: connection lost";
      response.status = static_cast<int>(status);
      response.body.clear();
      response.effective_url = hop.url;
      error.reply = std::move(response);
    }
    return std::unexpected(std::move(error));
  }
  response.status = static_cast<int>(status);
  char* effective = nullptr;
  // Redirects are not followed inside a hop, so this normally matches hop.url; hop.url is the
  // fallback when curl gives none.
  if (api.easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    response.effective_url = effective;
  } else {
    response.effective_url = hop.url;
  }
  return response;
}

// The statuses send follows; 300 and 304 are returned as ordinary responses.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The first header with a matching name, in any case; later duplicates are not seen.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

namespace {
// A line break would let a value start a header of its own.
bool safe_field(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Runs before anything is sent. A name containing a line break is reported as "(name)" rather than
// echoed; a colon, space or tab in a name would move where the name ends. Empty values pass and
// are sent as "Name;".
std::optional<Error> check_fields(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !safe_field(name) || name.find_first_of(": \t") != std::string::npos || !safe_field(value)) {
      return Error{ErrorKind::Other, fmt::format("invalid header: {}", safe_field(name) ? name : "(name)")};
    }
  }
  if (!safe_field(request.cookies)) return Error{ErrorKind::Other, "invalid header: Cookie"};
  if (!safe_field(request.method) || request.method.empty() ||
      request.method.find_first_of(" \t") != std::string::npos) {
    return Error{ErrorKind::Other, "invalid request method"};
  }
  return std::nullopt;
}
}  // namespace

// Calls curl_api() only for its effect, discarding the pointer.
void global_init() { curl_api(); }

std::expected<Response, Error> send(const Request& request) {
  if (auto bad = check_fields(request)) return std::unexpected(std::move(*bad));
  const CurlApi* api = curl_api();
  if (api == nullptr) {
    return std::unexpected(Error{ErrorKind::Other, "error sending request: libcurl could not be loaded"});
  }
  Easy easy{*api};
  if (!easy.h) return std::unexpected(Error{ErrorKind::Other, "error sending request: could not start curl"});

  // One deadline for the whole chain: each hop is given only what earlier hops left.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  Hop hop{request.method, request.url, request.headers, request.body, request.cookies};
  bool secret = request.carries_secret;

  for (int redirects = 0;; ++redirects) {
    auto parts = parse_url(*api, hop.url);
    // The host check runs on every hop, so a redirect to a URL without a host fails as "invalid
    // URL".
    if (!parts || parts->host.empty()) return std::unexpected(Error{ErrorKind::Other, "invalid URL"});
    if (parts->scheme != "http" && parts->scheme != "https") {
      return std::unexpected(Error{ErrorKind::Other, fmt::format("unsupported URL scheme: {}", parts->scheme)});
    }
    // Checked on every hop, so a secret-carrying request redirected from https to plain http on
    // another host is refused before it is sent.
    if (secret && parts->scheme == "http" && !is_loopback_host(parts->host)) {
      return std::unexpected(
          Error{ErrorKind::Other, fmt::format("refusing to send a secret over plain http to {}", parts->host)});
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(Error{ErrorKind::Timeout, "operation timed out"});

    auto response = perform(*api, easy.h, hop, *parts, left, request.connect_timeout);
    // Errors, non-redirect replies and, when following is off, redirect replies all go back
    // unchanged.
    if (!response || !request.follow_redirects || !is_redirect(response->status)) return response;

    char* location = nullptr;
    // curl resolves Location against the current URL even with following off; a redirect status
    // without one is returned as it came.
    if (api->easy_getinfo(easy.h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return response;
    if (redirects >= kMaxRedirects) return std::unexpected(Error{ErrorKind::Other, "too many redirects"});

    std::string next_url = location;
    auto next = parse_url(*api, next_url);
    if (!next) return std::unexpected(Error{ErrorKind::Other, "invalid redirect URL"});

    // 303, and 301/302 after a POST, continue as GET without the body (as browsers do).
    const int status = response->status;
    // HEAD stays HEAD on 303; 307 and 308 keep method and body.
    if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.body.clear();
      drop_headers(hop.headers, {"Content-Type", "Content-Length"});
    }

    const bool same_origin = next->scheme == parts->scheme && next->host == parts->host && next->port == parts->port;
    if (!same_origin) {
      drop_headers(hop.headers, {"Authorization", "Proxy-Authorization", "Cookie"});
      hop.cookies.clear();
      if (secret) {
        // A body that survived the method rewrite (e.g. POST answered with 307) cannot be told
        // apart from the secret, so the redirect is refused.
        if (!hop.body.empty()) {
          return std::unexpected(Error{ErrorKind::Other,
                                       fmt::format("refusing to forward a secret to {} on redirect", next->host)});
        }
        // Which of the caller's headers hold the secret is not known here: keep only harmless ones.
        std::erase_if(hop.headers, [](const auto& h) {
          return !(iequals(h.first, "Accept") || iequals(h.first, "Accept-Language") ||
                   iequals(h.first, "User-Agent"));
        });
        // The secret counts as gone once the headers are cut, so later hops no longer apply the
        // plain-http refusal.
        secret = false;
      }
    }
    hop.url = std::move(next_url);
  }
}

// An empty view for any code not listed; status_text relies on that.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// 404 gives "404 Not Found"; 299 gives "299 <unknown status code>".
std::string status_text(int status) {
  auto phrase = reason_phrase(status);
  if (phrase.empty()) return fmt::format("{} <unknown status code>", status);
  return fmt::format("{} {}", status, phrase);
}

// Letters, digits and "-._~" are kept; every other byte becomes %XX in upper case, e.g. "a b/é"
// gives "a%20b%2F%C3%A9".
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Same as percent_encode, so a space becomes "%20", not "+".
std::string form_encode(std::string_view s) { return percent_encode(s); }

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// A '+' is not turned into a space. "%41%zz" gives "A%zz", and a '%' followed by fewer than two
// characters is kept as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];  // a stray '%' stays as it is
  }
  return out;
}

namespace {
// The authority of "scheme://authority/...", or nullopt when the URL has none.
std::optional<std::pair<std::size_t, std::size_t>> authority_span(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  for (std::size_t i = 0; i < sep; ++i) {
    char c = url[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  std::size_t begin = sep + 3;
  std::size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  return std::pair{begin, end};
}
}  // namespace

std::string url_host(std::string_view url) {
  auto span = authority_span(url);
  if (!span) return {};
  std::string_view authority = url.substr(span->first, span->second - span->first);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return lower(host);
}

// Needs no "//": "mailto:x" gives "mailto"; a string with no colon or a bad scheme character gives
// an empty string.
std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return lower(url.substr(0, colon));
}

bool is_loopback_host(std::string_view host) {
  std::string h = lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // In an IPv4-mapped address byte 12 is the first octet of the embedded IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string redact_url(std::string_view url) {
  std::string out;
  if (auto span = authority_span(url)) {
    std::string_view authority = url.substr(span->first, span->second - span->first);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    out.append(url.substr(0, span->first));
    out.append(authority);
    url.remove_prefix(span->second);
  }
  out.append(url.substr(0, url.find_first_of("?#")));
  return out;
}

}  // namespace ostrel::support::http
