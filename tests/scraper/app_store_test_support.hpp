/*
 * Loads App Store fixture files and builds canned replies and a StoreRig whose context points both
 * store addresses at one fake. Sleeps are recorded and jitter is replayed. Tests fill the rig's
 * fake, call ctx(), and hand that context to the scraper.
 */
#pragma once
// Shared bits of the App Store tests: fixture files and a context pointed at a fake.
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_app_store.hpp"
#include "scraper/app_store.hpp"
#include "support/clock.hpp"

namespace ostrel::scraper::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // Checked after the copy, so a file that could not be opened throws instead of yielding an empty
  // string.
  if (!in) throw std::runtime_error("cannot read " + path);
  return out.str();
}

inline std::string own_fixture(const std::string& name) {
  return read_file(std::string(OSTREL_TEST_DATA_DIR) + "/app_store/" + name);
}

inline std::string shared_fixture(const std::string& name) {
  return read_file(std::string(OSTREL_FIXTURES_DIR) + "/app_store/" + name);
}

// A fake store, a recording sleeper and replayed jitter; nothing waits for real.
struct StoreRig {
  fakes::FakeAppStore store;
  support::RecordingSleeper sleeper;
  // Replaceable through jitter(), but contexts built earlier keep the old raw pointer.
  std::unique_ptr<support::SequenceRandom> random = jitter({0});

  static std::unique_ptr<support::SequenceRandom> jitter(std::vector<std::uint64_t> values) {
    return std::make_unique<support::SequenceRandom>(std::move(values));
  }

  // The context holds raw pointers into this rig, so the rig must outlive it.
  AppStoreContext ctx() {
    return AppStoreContext{store.base_url(), store.base_url(), &sleeper, random.get()};
  }
};

// Leaves content_type at the Reply default, unlike html_reply.
inline fakes::Reply json_reply(std::string body, int status = 200) {
  fakes::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline fakes::Reply html_reply(std::string body, int status = 200) {
  fakes::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

}  // namespace ostrel::scraper::testing
