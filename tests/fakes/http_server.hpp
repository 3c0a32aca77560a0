#pragma once
// A loopback HTTP server for tests: binds 127.0.0.1 on a free port, answers from routes or
// scripted reply queues, and records every request. The store and AI fakes build on it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::fakes {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::vector<std::pair<std::string, std::string>> query;    // decoded query parameters
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  std::optional<std::string> param(std::string_view name) const;   // query parameter
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Held back this long before answering (for client time-out tests; keep it short).
  std::chrono::milliseconds delay{0};
  // Close the connection without answering.
  bool drop = false;
  // Send the status, the headers and a Content-Length for the whole body, then only the first
  // half of the body, and close the connection.
  bool cut_body = false;
};

class HttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  HttpServer();  // starts listening at once
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // A handler for every request of that method whose path equals `path` exactly (the query is not
  // part of the path). A later call for the same method and path replaces the earlier one.
  void on(std::string method, std::string path, Handler handler);
  // The same for every path that starts with `prefix`; exact routes are tried first.
  void on_prefix(std::string method, std::string prefix, Handler handler);
  // Replies given in turn, the last one repeated once the list is used up.
  void script(std::string method, std::string path, std::vector<Reply> replies);

  // Requests without a route get 404 with an empty body.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::size_t count(std::string_view path) const;
  void clear_requests();

  // Stops listening; later connections are refused (for "server went away" tests).
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int closed_port();

}  // namespace ostrel::fakes
