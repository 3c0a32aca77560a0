#pragma once
// Base URLs of every outside party. Defaults are the public hosts; tests and local trials point
// them at 127.0.0.1, in code or through the environment.
#include <string>

namespace ostrel::support {

struct Endpoints {
  std::string itunes = "https://itunes.apple.com";                  // search, lookup, review feed
  std::string itunes_hints = "https://search.itunes.apple.com";     // search hints
  std::string play = "https://play.google.com";                     // Google Play web pages and RPCs
  std::string asc = "https://api.appstoreconnect.apple.com";        // App Store Connect API
  std::string play_api = "https://androidpublisher.googleapis.com"; // Google Play Developer API
  std::string google_oauth = "https://oauth2.googleapis.com/token"; // service-account tokens
  std::string feedback;                                              // empty: feedback is off
  std::string feedback_token;  // bearer token of the feedback back end; OSTREL_FEEDBACK_TOKEN

  // Defaults, with OSTREL_ITUNES_URL, OSTREL_ITUNES_HINTS_URL, OSTREL_PLAY_URL, OSTREL_ASC_URL,
  // OSTREL_PLAY_API_URL, OSTREL_GOOGLE_OAUTH_URL and OSTREL_FEEDBACK_URL applied where set and
  // not empty. Trailing slashes are removed.
  static Endpoints from_env();
};

// The process's endpoints: from_env() on first use, replaceable by tests.
const Endpoints& endpoints();
void set_endpoints(Endpoints e);

}  // namespace ostrel::support
