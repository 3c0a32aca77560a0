/*
 * Drives Chrome over the DevTools pipe. A Connection owns the two descriptors, a reader thread and
 * a table of waiting commands, and Browser and Page share it through a shared_ptr. Each command
 * goes out as NUL-terminated JSON with a fresh id, and the caller sleeps on a condition variable
 * until the reader matches the reply's id or the deadline passes. Events are not kept: each one
 * only raises a per-session counter, which new_page waits on while it polls for the load. Once the
 * connection closes, through Chrome's end, a read error or shutdown, waiting and later commands
 * fail with the stored reason.
 */
#include "scraper/devtools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/json.hpp"

namespace ostrel::scraper::devtools {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Whole seconds read better in messages: 30000 ms gives "30 s", while 1500 ms stays "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// Compact output; invalid UTF-8 in strings is replaced rather than making dump throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Resets to -1 so that a second call closes nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A string member, or empty when it is missing or of another type.
std::string str_of(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One command's outcome, filled in by the reader or by close_locked under mu_; done is what the
// waiting send looks for.
struct Pending {
  bool done = false;
  bool ok = false;
  json result;
  std::string error;
};

}  // namespace

class Connection {
 public:
  Connection(int to_browser, int from_browser, std::chrono::milliseconds timeout)
      : timeout_(timeout), to_fd_(to_browser), from_fd_(from_browser) {
    // Writes never block past the command's deadline, and a browser that has gone away gives an
    // error instead of SIGPIPE (the descriptors are socket pairs; see send_all).
    int flags = fcntl(to_fd_, F_GETFL);
    if (flags >= 0) fcntl(to_fd_, F_SETFL, flags | O_NONBLOCK);
    // If the wake pipe cannot be made, the reader polls only the browser's descriptor.
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, because the thread reads wake_ and the descriptors set up above.
    reader_ = std::thread([this] { drain_browser_events(); });
  }

  ~Connection() { shutdown(); }

  std::chrono::milliseconds timeout() const { return timeout_; }

  bool connected() {
    std::lock_guard lock(mu_);
    return !closed_;
  }

  std::string closed_reason() {
    std::lock_guard lock(mu_);
    return closed_.value_or("");
  }

  // Sends one command and waits for its reply.
  Result<json> send(std::string_view method, json params, const std::string& session) {
    // Held by send as well as the table, so the result is still readable after the reader erases
    // the entry.
    auto pending = std::make_shared<Pending>();
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mu_);
      if (closed_) return fail(*closed_);
      // Registered before the write, so a reply that comes back before send_all returns still
      // finds its entry.
      id = next_id_++;
      pending_.emplace(id, pending);
    }
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = dump(message);
    // The NUL byte ends each message on the pipe; the reader splits on it the same way.
    text.push_back('\0');

    // One deadline covers both the write and the wait for the reply.
    const auto deadline = Clock::now() + timeout_;
    if (int err = send_all(text, deadline); err != 0) {
      std::lock_guard lock(mu_);
      pending_.erase(id);
      // A browser that has gone away fails the write before or after the reader sees its end;
      // either way the answer is why the connection closed, not which of the two came first.
      if ((err == EPIPE || err == ECONNRESET) && !closed_)
        close_locked("Chrome closed the DevTools connection");
      if (closed_) return fail(*closed_);
      return fail(fmt::format("{} could not be sent: {}", method,
                              err == ETIMEDOUT ? "the browser is not reading" : std::strerror(err)));
    }

    std::unique_lock lock(mu_);
    // close_locked also sets done, so a closing connection wakes this wait at once with its
    // reason.
    cv_.wait_until(lock, deadline, [&] { return pending->done; });
    if (!pending->done) {
      // Dropping the entry makes a late reply fall through in dispatch.
      pending_.erase(id);
      return fail(fmt::format("{} timed out after {}", method, duration_text(timeout_)));
    }
    if (!pending->ok) return fail(pending->error);
    return std::move(pending->result);
  }

  // 0 when the session has had no event yet. The counter is shared by all sessions, so any newer
  // event has a larger number.
  std::uint64_t event_seq(const std::string& session) {
    std::lock_guard lock(mu_);
    auto it = last_event_.find(session);
    return it == last_event_.end() ? 0 : it->second;
  }

  // True when an event of the session newer than `seq` arrived before the deadline.
  bool wait_event_after(const std::string& session, std::uint64_t seq, Clock::time_point deadline) {
    // False both on timeout and when the connection has closed; callers check connected() to tell
    // the two apart.
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, deadline, [&] {
      if (closed_) return true;
      auto it = last_event_.find(session);
      return it != last_event_.end() && it->second > seq;
    }) && !closed_;
  }

  // The order matters: waiting commands fail first, then the reader is woken and joined, and the
  // descriptors close only under write_mu_, so a concurrent send_all sees -1 and returns EBADF
  // instead of using a closed descriptor.
  void shutdown() {
    {
      std::lock_guard lock(mu_);
      if (!closed_) close_locked("DevTools connection closed");
    }
    if (wake_[1] >= 0) {
      char b = 1;
      [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard wlock(write_mu_);
    close_fd(to_fd_);
    close_fd(from_fd_);
    close_fd(wake_[0]);
    close_fd(wake_[1]);
  }

 private:
  // 0, or the errno of the failed write (ETIMEDOUT when the browser stopped reading, EBADF once
  // the connection is shut down).
  int send_all(std::string_view data, Clock::time_point deadline) {
    std::lock_guard wlock(write_mu_);
    if (to_fd_ < 0) return EBADF;
    std::size_t off = 0;
    while (off < data.size()) {
      // MSG_NOSIGNAL turns a dead peer into EPIPE; a plain pipe answers ENOTSOCK and is written
      // with write instead.
      ssize_t n = ::send(to_fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) n = ::write(to_fd_, data.data() + off, data.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The descriptor is non-blocking, so a full buffer waits in poll for room until the
      // deadline; with no time left the send gives ETIMEDOUT.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{to_fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
        continue;
      }
      // A zero-byte write counts as EIO.
      return n < 0 ? errno : EIO;
    }
    return 0;
  }

  // The reader: every reply goes to its waiting command, every event is counted and dropped.
  // Ends when Chrome closes its end or the connection is shut down.
  void drain_browser_events() {
    // Holds a message split across reads until its NUL arrives.
    std::string buffer;
    char chunk[65536];
    for (;;) {
      pollfd fds[2] = {{from_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return end(fmt::format("DevTools connection failed: {}", std::strerror(errno)));
      }
      // A wake byte means shutdown, which has already recorded the reason, so the reader just
      // returns.
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      ssize_t got = ::read(from_fd_, chunk, sizeof chunk);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) return end(fmt::format("DevTools connection failed: {}", std::strerror(errno)));
      if (got == 0) return end("Chrome closed the DevTools connection");
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::size_t start = 0;
      // With "A\0B\0C" buffered, A and B are dispatched and "C" stays for the next read.
      for (auto nul = buffer.find('\0'); nul != std::string::npos;
           nul = buffer.find('\0', start)) {
        dispatch(std::string_view(buffer).substr(start, nul - start));
        start = nul + 1;
      }
      buffer.erase(0, start);
    }
  }

  void dispatch(std::string_view text) {
    // Text that is not JSON is dropped, as is nesting past the readers' cap: the replies to our
    // commands and the events we wait on are shallow.
    auto parsed = support::json::parse_generic(text);
    if (!parsed || !parsed->is_object()) return;
    json& msg = *parsed;
    std::lock_guard lock(mu_);
    // Replies carry the unsigned id we sent; events have no id and fall through to the method
    // check.
    if (auto id = msg.find("id"); id != msg.end() && id->is_number_unsigned()) {
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end()) return;  // timed out already
      Pending& p = *it->second;
      if (auto err = msg.find("error"); err != msg.end()) {
        p.ok = false;
        p.error = error_text(*err);
      } else {
        p.ok = true;
        auto res = msg.find("result");
        // A reply without an object result still succeeds, with an empty object.
        p.result = res != msg.end() && res->is_object() ? std::move(*res) : json::object();
      }
      p.done = true;
      pending_.erase(it);
      cv_.notify_all();
      return;
    }
    if (msg.contains("method")) {
      std::string session;
      if (auto s = msg.find("sessionId"); s != msg.end() && s->is_string()) session = *s;
      // Events without a sessionId count under the empty string, the browser's own session.
      last_event_[session] = ++event_counter_;
      cv_.notify_all();
    }
  }

  // {"message":"Not found","data":"x"} gives "Not found: x"; anything without a message gives
  // "DevTools error".
  static std::string error_text(const json& err) {
    std::string text = "DevTools error";
    if (err.is_object()) {
      if (auto m = err.find("message"); m != err.end() && m->is_string()) text = *m;
      if (auto d = err.find("data"); d != err.end() && d->is_string()) text += ": " + d->get<std::string>();
    }
    return text;
  }

  // The first reason wins; later ends leave it as it was.
  void end(std::string reason) {
    std::lock_guard lock(mu_);
    if (!closed_) close_locked(std::move(reason));
  }

  // Every waiting command fails at once with the reason.
  void close_locked(std::string reason) {
    closed_ = std::move(reason);
    for (auto& [id, p] : pending_) {
      p->done = true;
      p->ok = false;
      p->error = *closed_;
    }
    pending_.clear();
    cv_.notify_all();
  }

  const std::chrono::milliseconds timeout_;
  int to_fd_;
  int from_fd_;
  int wake_[2] = {-1, -1};

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
  std::uint64_t next_id_ = 1;
  std::optional<std::string> closed_;
  std::map<std::string, std::uint64_t> last_event_;
  std::uint64_t event_counter_ = 0;

  // Serializes writers, so messages from different threads are not interleaved on the pipe, and
  // guards the closing of to_fd_.
  std::mutex write_mu_;
  std::thread reader_;
};

namespace {

// An empty string stands for no parameters, {}.
Result<json> parse_params(std::string_view params_json) {
  auto params = support::json::parse_generic(params_json.empty() ? std::string_view("{}") : params_json);
  if (!params || !params->is_object()) return fail("DevTools command parameters must be a JSON object");
  return std::move(*params);
}

// An empty string counts as missing: both give "<method> gave no <key>".
Result<std::string> string_member(const json& obj, const char* key, std::string_view method) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return fail(fmt::format("{} gave no {}", method, key));
  return it->get<std::string>();
}

// First line of an exception's description, after the "Uncaught" that Chrome puts in front.
std::string exception_text(const json& details) {
  std::string head = str_of(details, "text");
  if (head.empty()) head = "Uncaught";
  std::string desc;
  if (auto ex = details.find("exception"); ex != details.end() && ex->is_object()) {
    desc = str_of(*ex, "description");
    if (desc.empty()) {
      if (auto v = ex->find("value"); v != ex->end()) desc = v->is_string() ? v->get<std::string>() : dump(*v);
    }
  }
  if (auto nl = desc.find('\n'); nl != std::string::npos) desc.resize(nl);
  return desc.empty() ? head : fmt::format("{} {}", head, desc);
}

}  // namespace

Browser Browser::over_pipe(int to_browser, int from_browser,
                           std::chrono::milliseconds command_timeout) {
  return Browser(std::make_shared<Connection>(to_browser, from_browser, command_timeout));
}

Browser::Browser(Browser&&) noexcept = default;
// The connection this object held is shut down before it takes the other's.
Browser& Browser::operator=(Browser&& other) noexcept {
  if (this != &other) {
    close();
    conn_ = std::move(other.conn_);
  }
  return *this;
}
// Shuts the shared connection even while Pages still hold it; their commands then fail with the
// closing reason.
Browser::~Browser() { close(); }

void Browser::close() {
  if (conn_) conn_->shutdown();
}

bool Browser::connected() const { return conn_ && conn_->connected(); }

// Browser-level command with no session; the answer is the result object as JSON text.
Result<std::string> Browser::call(std::string_view method, std::string_view params_json) const {
  if (!conn_) return fail("DevTools connection closed");
  auto params = parse_params(params_json);
  if (!params) return fail(params.error());
  auto r = conn_->send(method, std::move(*params), {});
  if (!r) return fail(r.error());
  return dump(*r);
}

Result<Page> Browser::new_page(std::string_view url) const {
  if (!conn_) return fail("DevTools connection closed");
  // The target is made, then attached with flatten so that its session's messages share this pipe
  // and carry a sessionId. Page.enable is what makes page events arrive to wake the loop below.
  auto created = conn_->send("Target.createTarget", {{"url", url}}, {});
  if (!created) return fail(created.error());
  auto target = string_member(*created, "targetId", "Target.createTarget");
  if (!target) return fail(target.error());
  auto attached = conn_->send("Target.attachToTarget", {{"targetId", *target}, {"flatten", true}}, {});
  if (!attached) return fail(attached.error());
  auto session = string_member(*attached, "sessionId", "Target.attachToTarget");
  if (!session) return fail(session.error());

  Page page;
  page.conn_ = conn_;
  page.target_id_ = std::move(*target);
  page.session_id_ = std::move(*session);
  if (auto enabled = conn_->send("Page.enable", json::object(), page.session_id_); !enabled)
    return fail(enabled.error());

  // The new target shows its initial blank document until the navigation commits, so "complete"
  // only counts once the address has changed. Each page event is a cue to look again.
  const bool blank = url.starts_with("about:");
  const std::string probe = blank ? "document.readyState === 'complete'"
                                  : "document.readyState === 'complete' && "
                                    "location.href !== 'about:blank'";
  const auto deadline = Clock::now() + conn_->timeout();
  for (;;) {
    // Taken before the probe, so an event that arrives while it runs still ends the wait.
    std::uint64_t seq = conn_->event_seq(page.session_id_);
    auto ready = conn_->send("Runtime.evaluate", {{"expression", probe}, {"returnByValue", true}},
                             page.session_id_);
    if (ready) {
      auto res = ready->find("result");
      if (res != ready->end() && res->is_object() && res->contains("value") &&
          (*res)["value"] == json(true))
        break;
    }
    if (!conn_->connected()) return fail(conn_->closed_reason());
    // A page still loading at the deadline is returned all the same; only a closed connection is
    // an error here.
    if (Clock::now() >= deadline) break;
    if (!conn_->wait_event_after(page.session_id_, seq, deadline)) {
      if (!conn_->connected()) return fail(conn_->closed_reason());
      break;
    }
  }
  return page;
}

Result<std::string> Page::call(std::string_view method, std::string_view params_json) const {
  if (!conn_) return fail("DevTools connection closed");
  auto params = parse_params(params_json);
  if (!params) return fail(params.error());
  auto r = conn_->send(method, std::move(*params), session_id_);
  if (!r) return fail(r.error());
  return dump(*r);
}

Result<RemoteValue> Page::evaluate(std::string_view expression) const {
  if (!conn_) return fail("DevTools connection closed");
  auto r = conn_->send("Runtime.evaluate",
                       {{"expression", expression}, {"returnByValue", true}}, session_id_);
  if (!r) return fail(r.error());
  // A thrown script error fails the call with its first line.
  if (auto ex = r->find("exceptionDetails"); ex != r->end() && ex->is_object())
    return fail(exception_text(*ex));
  RemoteValue out;
  auto res = r->find("result");
  // A reply without a result object gives an empty RemoteValue.
  if (res == r->end() || !res->is_object()) return out;
  out.type = str_of(*res, "type");
  if (auto v = res->find("value"); v != res->end()) {
    // json is set for every value; text only when the value is a string.
    out.json = dump(*v);
    if (v->is_string()) out.text = v->get<std::string>();
  }
  return out;
}

Result<std::vector<Cookie>> Page::get_cookies() const {
  if (!conn_) return fail("DevTools connection closed");
  auto r = conn_->send("Network.getCookies", json::object(), session_id_);
  if (!r) return fail(r.error());
  std::vector<Cookie> cookies;
  auto list = r->find("cookies");
  // Entries that are not objects are skipped; missing fields come out empty.
  if (list == r->end() || !list->is_array()) return fail("Network.getCookies gave no cookies list");
  for (const json& c : *list) {
    if (!c.is_object()) continue;
    Cookie cookie;
    cookie.name = str_of(c, "name");
    cookie.value = str_of(c, "value");
    cookie.domain = str_of(c, "domain");
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

Status Page::close() const {
  if (!conn_) return fail("DevTools connection closed");
  // Sent on the page's own session.
  auto r = conn_->send("Page.close", json::object(), session_id_);
  if (!r) return fail(r.error());
  return {};
}

}  // namespace ostrel::scraper::devtools
