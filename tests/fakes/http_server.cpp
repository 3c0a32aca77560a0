#include "fakes/http_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/http.hpp"

namespace ostrel::fakes {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Query values as a form sends them: '+' is a space.
std::string decode_query_part(std::string_view s) {
  std::string plus_as_space(s);
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return support::http::percent_decode(plus_as_space);
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view target) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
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

// httplib offers no way to close a connection unanswered, so the handler shuts the accepted socket
// down itself: found by its two port numbers among the process's open sockets. The write of the
// response that follows then fails, and the client sees the connection close with no reply.
void shut_connection(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t len = sizeof local;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != local_port) {
      continue;
    }
    len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != remote_port) {
      continue;
    }
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(dir);
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string key = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  for (const auto& [n, v] : query) {
    if (n == name) return v;
  }
  return std::nullopt;
}

struct HttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool stopped = false;

  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, Handler> exact;
  std::vector<std::pair<std::pair<std::string, std::string>, Handler>> prefixes;
  std::vector<RecordedRequest> recorded;

  Handler find(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mu);
    if (auto it = exact.find({method, path}); it != exact.end()) return it->second;
    const Handler* best = nullptr;
    std::size_t best_len = 0;
    for (const auto& [key, handler] : prefixes) {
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
      recorded.push_back(r);
    }

    Handler handler = find(r.method, r.path);
    if (!handler) {
      res.status = 404;
      return;
    }
    Reply reply;
    try {
      reply = handler(r);
    } catch (const std::exception& e) {
      reply = Reply{};
      reply.status = 500;
      reply.body = e.what();
      reply.content_type = "text/plain";
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (reply.drop) {
      shut_connection(req.local_port, req.remote_port);
      res.status = 500;
      res.set_header("Connection", "close");
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.cut_body) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), reply.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;  // abandons the reply: the connection is closed
                               });
      return;
    }
    if (!reply.body.empty() || !reply.content_type.empty()) res.set_content(reply.body, reply.content_type);
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  // A dropped connection makes the server write to a closed socket.
  std::signal(SIGPIPE, SIG_IGN);
  auto& s = impl_->server;
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  const std::string any = ".*";
  s.Get(any, handler);
  s.Post(any, handler);
  s.Put(any, handler);
  s.Patch(any, handler);
  s.Delete(any, handler);
  s.Options(any, handler);
  s.set_keep_alive_timeout(1);
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake http server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void HttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->exact[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  auto& list = impl_->prefixes;
  std::erase_if(list, [&](const auto& p) { return p.first.first == method && p.first.second == prefix; });
  list.emplace_back(std::pair{std::move(method), std::move(prefix)}, std::move(handler));
}

void HttpServer::script(std::string method, std::string path, std::vector<Reply> replies) {
  struct Queue {
    std::mutex mu;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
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
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int closed_port() {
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
