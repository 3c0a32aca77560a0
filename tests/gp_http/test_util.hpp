#pragma once
// Helpers of the Google Play tests: captured pages, the endpoints pointed at a fake.
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/http_server.hpp"
#include "gp_http/cookie_cache.hpp"
#include "support/endpoints.hpp"

namespace ostrel::gp_http::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string real_fixture(const std::string& name) {
  return read_file(std::string(OSTREL_FIXTURES_DIR) + "/google_play/" + name);
}

inline std::string own_fixture(const std::string& name) {
  return read_file(std::string(OSTREL_TEST_DATA_DIR) + "/google_play/" + name);
}

inline fakes::Reply status_reply(int status) {
  fakes::Reply r;
  r.status = status;
  return r;
}

inline fakes::Reply body_reply(std::string body) {
  fakes::Reply r;
  r.body = std::move(body);
  return r;
}

// Points the Google Play host at `base_url` for the life of the object, with an empty cookie cache.
class PlayAt {
 public:
  explicit PlayAt(const std::string& base_url) : saved_(support::endpoints()) {
    support::Endpoints e = saved_;
    e.play = base_url;
    support::set_endpoints(e);
    lock_cookie_cache().set(std::nullopt);
  }
  ~PlayAt() {
    support::set_endpoints(saved_);
    lock_cookie_cache().set(std::nullopt);
  }
  PlayAt(const PlayAt&) = delete;
  PlayAt& operator=(const PlayAt&) = delete;

 private:
  support::Endpoints saved_;
};

}  // namespace ostrel::gp_http::testing
