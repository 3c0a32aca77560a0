/*
 * A loopback HTTP fake built on cpp-httplib. HttpServer's Impl owns an httplib server subclass
 * that listens on a background thread, and a catch-all route sends every request into
 * Impl::handle. handle records the request, picks a route (exact path first, then the longest
 * matching prefix), calls it outside the lock and turns its Reply into a response, including
 * delays, dropped connections and truncated bodies. The subclass serves each accepted connection
 * itself through ConnectionStream and publishes the socket in a thread-local, which lets a handler
 * running on that thread cut off only its own connection. Routes and recorded requests are shared
 * between the test thread and the serving threads under Impl's mutex.
 */
#include "fakes/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/http.hpp"

namespace ostrel::fakes {

namespace {

// Lower-cases ASCII only, independent of locale; used for header names.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Query values as a form sends them: '+' is a space.
std::string decode_query_part(std::string_view s) {
  // Plus signs are replaced before percent-decoding, so an encoded "%2B" survives as a plus:
  // "a+b%2Bc" becomes "a b+c".
  std::string plus_as_space(s);
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return support::http::percent_decode(plus_as_space);
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view target) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  // The fragment is not part of the query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    // Empty pieces from "&&" or a trailing "&" are skipped; a name without "=" gets an empty
    // value, the same as "x=".
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(decode_query_part(part), std::string());
      } else {
        out.emplace_back(decode_query_part(part.substr(0, eq)), decode_query_part(part.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// One accepted connection, read and written on the thread that serves it (what httplib's own
// socket stream does, with a small read buffer).
class ConnectionStream final : public httplib::Stream {
 public:
  // Time-outs are in milliseconds and go straight to poll.
  ConnectionStream(int sock, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), read_ms_(read_timeout_ms), write_ms_(write_timeout_ms) {}

  // Buffered bytes count as readable because poll only sees what is still in the kernel.
  bool is_readable() const override { return off_ < len_ || ready(POLLIN, read_ms_); }
  bool is_writable() const override { return ready(POLLOUT, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    // The buffer is refilled only once drained, so a read returns at most what one recv brought:
    // asking 30 of 100 buffered bytes gives 30 and leaves off_ at 30.
    if (off_ == len_) {
      // Returns -1 on time-out and 0 when the peer has closed, as recv reports it.
      if (!ready(POLLIN, read_ms_)) return -1;
      ssize_t n = 0;
      do {
        n = ::recv(sock_, buf_, sizeof buf_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    const std::size_t take = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, take);
    off_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!ready(POLLOUT, write_ms_)) return -1;
    ssize_t n = 0;
    do {
      // MSG_NOSIGNAL makes a send on a connection that the peer or shut_serving_connection has
      // closed fail with an error instead of raising SIGPIPE.
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  int socket() const override { return sock_; }

  // A request has begun to arrive (or is buffered already).
  bool has_request(int timeout_ms) const { return off_ < len_ || ready(POLLIN, timeout_ms); }

 private:
  // Any returned event, including an error or hang-up, counts as ready; the recv or send that
  // follows then reports it.
  bool ready(short events, int timeout_ms) const {
    pollfd p{sock_, events, 0};
    int n = 0;
    do {
      n = ::poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  template <typename Get>
  void address(Get get, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Only IPv4 addresses are filled in, the only family this server binds; otherwise ip and port
    // keep their values.
    if (get(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(addr.sin_port);
  }

  int sock_;
  int read_ms_;
  int write_ms_;
  char buf_[4096];
  std::size_t off_ = 0;
  std::size_t len_ = 0;
};

// The accepted socket of the connection this thread is serving, -1 when none.
thread_local int serving_socket = -1;

// httplib offers no way to close a connection unanswered, so the connections are served here
// (the same keep-alive loop as httplib's own) and a handler can shut down the socket of its own
// connection: the write of the response that follows then fails, and the client sees the
// connection close with no reply. No other descriptor of the process is touched.
class Server final : public httplib::Server {
 private:
  bool process_and_close_socket(int sock) override {
    bool ok = false;
    {
      // httplib keeps time-outs as seconds plus microseconds; 5 s and 0 µs become 5000 ms.
      ConnectionStream strm(sock, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                            static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
      // Set only while serve runs, so a handler on this thread finds its socket, and reset before
      // the descriptor is closed and the number can be reused.
      serving_socket = sock;
      ok = serve(strm);
      serving_socket = -1;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  bool serve(ConnectionStream& strm) {
    bool ok = false;
    // process_request is told when this is the last request the keep-alive count allows (left ==
    // 1), so it can close after answering; a failed or closed exchange ends the loop.
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!next_request(strm)) break;
      bool closed = false;
      ok = process_request(strm, left == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    return ok;
  }

  // Waits for the next request of a kept-alive connection, at most the keep-alive time-out and
  // no longer than the server runs.
  bool next_request(const ConnectionStream& strm) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    // Waits in 20 ms slices so that stop, which invalidates the listening socket, ends an idle
    // kept-alive connection within one slice rather than after the full time-out.
    while (svr_sock_ != INVALID_SOCKET) {
      if (strm.has_request(20)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
  }
};

void shut_serving_connection() {
  // shutdown, not close: the descriptor stays open for process_and_close_socket to close, while
  // the pending response write fails and the client sees end of stream.
  if (serving_socket >= 0) ::shutdown(serving_socket, SHUT_RDWR);
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Stored names are lower-cased, so lower-casing the asked name makes the match case-insensitive;
  // the first of repeated headers wins.
  const std::string key = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  // Names are compared exactly; for a repeated parameter the first value is returned.
  for (const auto& [n, v] : query) {
    if (n == name) return v;
  }
  return std::nullopt;
}

struct HttpServer::Impl {
  Server server;
  std::thread thread;
  int port = 0;
  bool stopped = false;

  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, Handler> exact;
  std::vector<std::pair<std::pair<std::string, std::string>, Handler>> prefixes;
  std::vector<RecordedRequest> recorded;

  // Returns a copy of the handler so handle can run it after the lock is released; a handler may
  // then call requests() or on() without deadlocking.
  Handler find(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mu);
    if (auto it = exact.find({method, path}); it != exact.end()) return it->second;
    const Handler* best = nullptr;
    std::size_t best_len = 0;
    for (const auto& [key, handler] : prefixes) {
      // The longest matching prefix wins, so "/v1/" beats "/" for "/v1/x".
      if (key.first == method && path.starts_with(key.second) && (!best || key.second.size() >= best_len)) {
        best = &handler;
        best_len = key.second.size();
      }
    }
    return best ? *best : Handler{};
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [name, value] : req.headers) {
      // httplib adds the socket addresses as pseudo headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
        continue;
      }
      r.headers.emplace_back(lower(name), value);
    }
    r.query = parse_query(req.target);
    r.body = req.body;
    {
      std::lock_guard lock(mu);
      // Recorded before routing, so requests that end in a 404, an exception or a drop appear in
      // the record too.
      recorded.push_back(r);
    }

    Handler handler = find(r.method, r.path);
    if (!handler) {
      res.status = 404;
      return;
    }
    Reply reply;
    try {
      // A throwing handler becomes a 500 whose plain-text body is the exception's message.
      reply = handler(r);
    } catch (const std::exception& e) {
      reply = Reply{};
      reply.status = 500;
      reply.body = e.what();
      reply.content_type = "text/plain";
    }
    // The sleep holds only this connection's serving thread.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (reply.drop) {
      // The 500 never reaches the client; it only gives httplib a response whose write fails on
      // the shut socket.
      shut_serving_connection();
      res.status = 500;
      res.set_header("Connection", "close");
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.cut_body) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // The declared length is the whole body while only half is written, and returning false
      // makes httplib abandon the response: a 10-byte body sends 5 bytes under Content-Length 10.
      res.set_content_provider(body->size(), reply.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;  // abandons the reply: the connection is closed
                               });
      return;
    }
    // A Reply with no body and no content type produces neither a body nor a Content-Type header,
    // as script's 404 does.
    if (!reply.body.empty() || !reply.content_type.empty()) res.set_content(reply.body, reply.content_type);
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  // A dropped connection makes the server write to a closed socket.
  std::signal(SIGPIPE, SIG_IGN);
  auto& s = impl_->server;
  // The lambda keeps a raw pointer to Impl, which stays alive until the destructor's stop has
  // joined the serving thread.
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // One regular-expression route per listed method sends every path to handle.
  const std::string any = ".*";
  s.Get(any, handler);
  s.Post(any, handler);
  s.Put(any, handler);
  s.Patch(any, handler);
  s.Delete(any, handler);
  s.Options(any, handler);
  // Bounds how long next_request holds an idle connection open.
  s.set_keep_alive_timeout(1);
  // Binds a port the system picks; a result of 0 or less is a failure.
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake http server: cannot bind 127.0.0.1");
  // The constructor then spins until the server reports running, so a test may connect as soon as
  // it returns.
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void HttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  // Assigning through the map replaces an earlier handler for the same method and path.
  impl_->exact[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  auto& list = impl_->prefixes;
  // An existing route with the same method and prefix is removed first, so on_prefix replaces it
  // rather than adding a second entry.
  std::erase_if(list, [&](const auto& p) { return p.first.first == method && p.first.second == prefix; });
  list.emplace_back(std::pair{std::move(method), std::move(prefix)}, std::move(handler));
}

void HttpServer::script(std::string method, std::string path, std::vector<Reply> replies) {
  struct Queue {
    std::mutex mu;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  // The queue is shared by every copy of the handler and has its own mutex because requests can
  // arrive on several threads at once.
  auto queue = std::make_shared<Queue>();
  queue->replies = std::move(replies);
  on(std::move(method), std::move(path), [queue](const RecordedRequest&) {
    std::lock_guard lock(queue->mu);
    if (queue->replies.empty()) {
      Reply none;
      none.status = 404;
      none.content_type.clear();
      return none;
    }
    // next stops growing at size, so the index clamps to the last reply: with three replies,
    // successive calls get 0, 1, 2, 2, 2.
    Reply r = queue->replies[std::min(queue->next, queue->replies.size() - 1)];
    if (queue->next < queue->replies.size()) ++queue->next;
    return r;
  });
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::vector<RecordedRequest> HttpServer::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded) {
    // Compares the path without its query.
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t HttpServer::count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  return static_cast<std::size_t>(
      std::count_if(impl_->recorded.begin(), impl_->recorded.end(), [&](const auto& r) { return r.path == path; }));
}

void HttpServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
}

void HttpServer::stop() {
  // The flag makes a second call, such as the destructor's after an explicit stop, do nothing.
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int closed_port() {
  // Binding to port 0 lets the system pick a free port; without listen nothing accepts on it, and
  // closing the socket releases it. Port 1 is returned when any step fails.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 1;  // nothing listens on port 1 either
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 1;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace ostrel::fakes
