#pragma once
// A small Chrome DevTools Protocol client over a pipe pair (Chrome's --remote-debugging-pipe:
// NUL-terminated JSON messages). One reader thread per connection reads every reply and event, so
// commands are answered however many events Chrome sends; page commands go through flattened
// target sessions (the sessionId rides on each message). Every call blocks its caller until the
// reply arrives, the command time-out passes or the connection ends.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace ostrel::scraper::devtools {

inline constexpr std::chrono::milliseconds kCommandTimeout{30000};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // as Chrome reports it, ".example.com" for a domain cookie
};

// What an evaluation returned, by value.
struct RemoteValue {
  std::string type;                 // "string", "number", "undefined", "object" ...
  std::optional<std::string> text;  // the value when it is a string
  std::string json;                 // the value as JSON text; empty when it has none
};

class Connection;

// One page (target) with its flattened session. Usable while the browser connection lasts.
class Page {
 public:
  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }

  // Runtime.evaluate in the page's main frame. A thrown exception is an error.
  Result<RemoteValue> evaluate(std::string_view expression) const;
  // Network.getCookies without urls: the cookies of the page's address and its frames.
  Result<std::vector<Cookie>> get_cookies() const;
  // Page.close.
  Status close() const;
  // Any command on the page's session. params and the result are JSON object texts.
  Result<std::string> call(std::string_view method, std::string_view params_json = "{}") const;

 private:
  friend class Browser;
  std::shared_ptr<Connection> conn_;
  std::string target_id_;
  std::string session_id_;
};

class Browser {
 public:
  // Takes over both descriptors: `to_browser` is written (Chrome's fd 3), `from_browser` is read
  // (Chrome's fd 4). The reader thread starts at once.
  static Browser over_pipe(int to_browser, int from_browser,
                           std::chrono::milliseconds command_timeout = kCommandTimeout);

  Browser(Browser&&) noexcept;
  Browser& operator=(Browser&&) noexcept;
  ~Browser();  // closes the connection

  // A command on the browser target. params and the result are JSON object texts.
  Result<std::string> call(std::string_view method, std::string_view params_json = "{}") const;

  // Target.createTarget at the address, attached with a flattened session. Waits (at most the
  // command time-out) for the first document to finish loading; a page still loading then is
  // handed back all the same.
  Result<Page> new_page(std::string_view url) const;

  // False once Chrome closed its end or close() ran.
  bool connected() const;
  // Ends the connection: the reader thread stops, pending and later commands fail.
  void close();

 private:
  explicit Browser(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}
  std::shared_ptr<Connection> conn_;
};

}  // namespace ostrel::scraper::devtools
