#pragma once
// Holds a fake's request (one scan step's AI call) until let go, and tells when one has arrived:
// a test can act while a scan is certainly in that step, without timing.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "fakes/fake_ai.hpp"
#include "fakes/fake_app_store.hpp"
#include "fakes/fake_google_play.hpp"

namespace ostrel::testing {

class RequestGate {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool wait_arrival(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, bound, [&] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  bool is_open() {
    std::lock_guard lock(mu_);
    return open_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// Both stores and the AI endpoint for a one-keyword scan ("habit tracker") whose review step is
// held at the gate: a test ends the app or kills the scan while it certainly runs.
struct HeldScanFakes {
  HeldScanFakes() {
    fakes::FakePlayApp habit{"g.habit", "Habit Tracker Pro"};
    play.set_search("habit tracker", {habit});
    play.add_app(habit);
    play.set_reviews("g.habit", 3, {{"Crashes a lot", 1}});
    play.set_reviews("g.habit", 2, {{"Crashes a lot", 1}});
    app_store.set_search("habit tracker", {fakes::FakeStoreApp{"Habit AS", 101}});
    app_store.add_app(fakes::FakeStoreApp{"Habit AS", 101});
    app_store.set_reviews(101, {{"Too pricey", "2"}});
    ai.respond([this](const fakes::ChatCall& call) {
      const std::string system = call.system_prompt();
      std::string content = R"(["habit tracker"])";
      if (system.find("product analyst") != std::string::npos) {
        if (!gate.is_open()) gate.arrive_and_wait();
        content = R"([{"label":"Crashes","description":"The app crashes.","severity":"high",)"
                  R"("keywords":[],"source_apps":["Habit Tracker Pro"]}])";
      } else if (system.find("keyword researcher") != std::string::npos) {
        content = "[]";  // nothing new from the competitors
      }
      fakes::Reply r;
      r.body = fakes::chat_body({content});
      return r;
    });
  }
  // Let go first, so that no held request outlives the servers.
  ~HeldScanFakes() { gate.open(); }

  RequestGate gate;
  fakes::FakeAi ai;
  fakes::FakeAppStore app_store;
  fakes::FakeGooglePlay play;
};

}  // namespace ostrel::testing
