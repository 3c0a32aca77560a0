/*
 * Tests turning web pages into markdown-like text through a real Chrome, plus one case driven by a
 * scripted browser. One browser is launched for the whole suite under a temporary HOME, and one
 * fake HTTP server serves each case's HTML at its own path. fetch_url_markdown opens the page,
 * waits once, runs the extraction script and closes the page. The cases pin the conversion rules,
 * the log events, the single 3000 ms wait, the refusal of non-http addresses, load errors found
 * before the wait, a stop ending the wait, and the error text of each failing DevTools step.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chrome_test_support.hpp"
#include "fake_devtools_peer.hpp"
#include "fakes/http_server.hpp"
#include "logging.hpp"
#include "scraper/chrome_launch.hpp"
#include "scraper/page_text.hpp"

namespace ostrel::scraper {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The content type defaults to UTF-8 HTML, so non-ASCII bytes in a body, such as the é in the
// logging case, are read as UTF-8.
fakes::Reply page_reply(std::string body, std::string type = "text/html; charset=utf-8") {
  fakes::Reply r;
  r.content_type = std::move(type);
  r.body = std::move(body);
  return r;
}

// One real Chrome for the whole suite; every case opens its own page in it.
class PageText : public ::testing::Test {
 protected:
  // Runs once before any case. HOME points at a temporary directory from the launch until
  // teardown. A failed launch does not abort the suite here; its error is stored so that every
  // case then fails in SetUp with that reason.
  static void SetUpTestSuite() {
    home_ = std::make_unique<testing::TempDir>();
    env_ = std::make_unique<testing::ScopedEnv>("HOME", home_->path().string());
    server_ = std::make_unique<fakes::HttpServer>();
    support::RecordingSleeper sleeper;
    auto launched = launch_chrome(std::nullopt, true, sleeper);
    if (launched) {
      chrome_ = std::make_unique<LaunchedChrome>(std::move(*launched));
    } else {
      launch_error_ = launched.error();
    }
  }
  // Resets in reverse order of creation, so the browser goes first, before the server and the
  // temporary HOME it used.
  static void TearDownTestSuite() {
    chrome_.reset();
    server_.reset();
    env_.reset();
    home_.reset();
  }
  // Each case stops here when the suite-wide launch failed, and the stored launch error is
  // printed.
  void SetUp() override { ASSERT_TRUE(chrome_) << launch_error_; }

  // Serves the page at a fresh path and converts it.
  static Result<std::string> convert(const std::string& html,
                                     std::string type = "text/html; charset=utf-8") {
    // A counter shared by the suite gives every conversion its own path, so no two cases register
    // a handler for the same address.
    const std::string path = "/page" + std::to_string(++pages_);
    fakes::Reply reply = page_reply(html, std::move(type));
    // The reply is captured by value because the handler outlives this function call.
    server_->on("GET", path, [reply](const fakes::RecordedRequest&) { return reply; });
    support::RecordingSleeper sleeper;
    return fetch_url_markdown(*chrome_, server_->base_url() + path, sleeper);
  }

  static inline std::unique_ptr<testing::TempDir> home_;
  static inline std::unique_ptr<testing::ScopedEnv> env_;
  static inline std::unique_ptr<fakes::HttpServer> server_;
  static inline std::unique_ptr<LaunchedChrome> chrome_;
  static inline std::string launch_error_;
  // Static, so paths stay distinct across all cases of the run, not just within one case.
  static inline int pages_ = 0;
};

TEST_F(PageText, ConversionRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"heading then paragraph, no white space between", "<h1>Big Title</h1><p>Some words.</p>",
       "# Big Title\n\nSome words."},
      {"white space between blocks leaves a line with one space", "<h1>Big Title</h1>\n<p>Words</p>",
       "# Big Title\n \nWords"},
      {"bold keeps the paragraph's own spaces", "<p>a <b>bold</b> word</p>", "a **bold** word"},
      {"spaces at the edges of inline content are dropped",
       "<p><span>one </span><span>two</span></p>", "onetwo"},
      {"line break between words", "<p>one<br>two</p>", "one\ntwo"},
      {"nested and numbered lists are flattened",
       "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul><ol><li>d</li></ol>", "- a\n- b\n- c\n- d"},
      {"white space between list items survives as one space", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>",
       "- a\n - b"},
      {"links: fragment and script links give their text, relative ones stay, image-only gives "
       "nothing",
       "<p><a href=\"#top\">Top</a> <a href=\"javascript:void(0)\">JS</a> <a href=\"/rel/x?a=1\">Rel</a> "
       "<a href=\"\">Empty</a> <a href=\"https://example.invalid/\"><img alt=\"\"></a></p>",
       "Top JS [Rel](/rel/x?a=1) Empty"},
      {"emphasis, code and headings of every level",
       "<h3>Three</h3><h6>Six</h6><p><em>e</em> <code>c</code> <strong>s</strong> <i>i</i></p>",
       "### Three\n\n###### Six\n\n*e* `c` **s** *i*"},
      {"quotes mark every line", "<blockquote>line1<br>line2</blockquote>", "> line1\n> line2"},
      {"main wins over the rest of the body", "<p>outside</p><main><h2>Inside</h2></main>",
       "## Inside"},
      {"article when there is no main", "<p>outside</p><article><p>story</p></article>", "story"},
      {"a main emptied by the removals gives nothing", "<p>outside</p><main><nav>links</nav></main>",
       ""},
      {"furniture removed, hidden text kept",
       "<header>H</header><nav>N</nav><script>var x = 1;</script><style>p{color:red}</style>"
       "<div class=\"cookie-banner\">C</div><div id=\"newsletter-modal\">M</div>"
       "<div class=\"unavailable\">U</div><div role=\"complementary\">R</div>"
       "<div class=\"Cookie\">case as written</div>"
       "<p style=\"display:none\">hidden</p><footer>F</footer><p>kept</p>",
       "case as written\n\nhidden\n\nkept"},
      {"three or more line feeds become two", "<p>a</p><br><br><p>b</p>", "a\n\nb"},
      {"lines holding a space are not empty", "<p>a</p>\n<br>\n<p>b</p>", "a\n \n \nb"},
      {"non-breaking spaces and tabs collapse", "<p>x&nbsp;&nbsp;\t y</p>", "x y"},
  };
  // Every body is wrapped in the same minimal document with a head and title, so each expected
  // text shows only what the body yields.
  for (const Case& c : cases) {
    auto text = convert("<!doctype html><html><head><title>t</title></head><body>" + c.body +
                        "</body></html>");
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.expected) << c.name;
  }
}

TEST_F(PageText, LogsWaitsAndClosesThePage) {
  logging::Capture capture;
  const std::string path = "/logged";
  server_->on("GET", path, [](const fakes::RecordedRequest&) {
    return page_reply("<html><body><p>caf\xC3\xA9</p></body></html>");
  });
  support::RecordingSleeper sleeper;
  const std::string url = server_->base_url() + path;
  auto text = fetch_url_markdown(*chrome_, url, sleeper);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "caf\xC3\xA9");
  // The recording sleeper lists each wait it was asked for. A successful fetch asks for exactly
  // one wait, of 3000 ms.
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{3000ms}));

  std::vector<logging::Event> events;
  // Only events from the scraper target are kept, so log lines from the browser connection do not
  // change the count.
  for (const auto& e : capture.events())
    if (e.target == "ostrel::scraper") events.push_back(e);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "Fetching URL with Chrome for markdown extraction");
  EXPECT_EQ(events[0].field("url"), url);
  EXPECT_EQ(events[1].message, "Extracted markdown from URL");
  // "café" is four characters but five UTF-8 bytes, so the chars field counts the bytes of the
  // extracted text.
  EXPECT_EQ(events[1].field("chars"), "5");

  // Chrome answers Page.close before the target is gone; give it a moment.
  bool closed = false;
  // Polls at most 100 times, 20 ms apart (about 2 s), until no target mentions the URL.
  for (int i = 0; i < 100 && !closed; ++i) {
    auto targets = chrome_->browser.call("Target.getTargets");
    ASSERT_TRUE(targets) << targets.error();
    // The raw reply text is searched for the URL, so any target still showing that address counts
    // as open.
    closed = targets->find(url) == std::string::npos;
    if (!closed) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(closed) << "the page was closed";
}

TEST_F(PageText, ADocumentWithoutBodyMakesTheScriptThrow) {
  // XHTML is parsed as written: no body element is made up.
  auto text = convert(
      "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>"
      "</head></html>",
      "application/xhtml+xml");
  // The extraction script's uncaught TypeError comes back as the error text, after the fixed
  // prefix.
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("Failed to extract content: Uncaught TypeError")) << text.error();
}

// Each of these addresses is refused before anything is opened: the error is fixed text and no
// wait is recorded. A host with no scheme and the empty string fail the same way.
TEST_F(PageText, OnlyHttpAndHttpsAreOpened) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,<p>x</p>",
                          "chrome://settings", "about:blank", "127.0.0.1/page", ""}) {
    support::RecordingSleeper sleeper;
    auto text = fetch_url_markdown(*chrome_, url, sleeper);
    ASSERT_FALSE(text) << url;
    EXPECT_EQ(text.error(), "Only http and https addresses can be turned into text");
    EXPECT_TRUE(sleeper.waits().empty());
  }
}

// Chrome answers Page.close before the target is gone: looks again for up to 2 s.
bool no_target_shows(LaunchedChrome& chrome, const std::string& url) {
  for (int i = 0; i < 100; ++i) {
    auto targets = chrome.browser.call("Target.getTargets");
    // A failed Target.getTargets call does not end the loop; it only counts as one more try.
    if (targets && targets->find(url) == std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A loopback https server whose certificate nobody trusts: made and signed by itself at start.
class SelfSignedServer {
 public:
  SelfSignedServer() {
    // A P-256 EC key signs its own certificate, so the issuer name is set to the subject name
    // below.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version value 2 means an X.509 v3 certificate, which is needed to carry the subjectAltName
    // extension.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour ago to a day ahead, so neither expiry nor clock skew
    // can be why Chrome rejects it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // The address matches, so the only fault is the issuer.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // If the extension cannot be built, the certificate is signed without it.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
      X509_add_ext(cert, san, -1);
      X509_EXTENSION_free(san);
    }
    X509_sign(cert, key, EVP_sha256());
    // The key and certificate are written as PEM files in the temporary directory because the SSL
    // server is built from file paths.
    write_pem(dir_.path() / "key.pem", [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    write_pem(dir_.path() / "cert.pem", [&](FILE* f) { return PEM_write_X509(f, cert); });
    // The in-memory objects are freed once written; from here on the server only reads the files.
    X509_free(cert);
    EVP_PKEY_free(key);

    server_ = std::make_unique<httplib::SSLServer>((dir_.path() / "cert.pem").c_str(),
                                                   (dir_.path() / "key.pem").c_str());
    // Any path answers. The counter lets the test show that no request got past the TLS handshake.
    server_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("<html><body><p>secret text</p></body></html>", "text/html");
    });
    // Binds a free loopback port first, so the URL is known before listening starts on its own
    // thread.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits up to about 5 s for the listener to run. A failed bind (port not positive) skips the
    // wait, and valid() then reports false.
    for (int i = 0; i < 5000 && port_ > 0 && !server_->is_running(); ++i) std::this_thread::sleep_for(1ms);
  }
  ~SelfSignedServer() {
    // Stopping comes before joining; otherwise listen_after_bind would not return and the join
    // would block.
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  bool valid() const { return port_ > 0 && server_->is_valid() && server_->is_running(); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_; }

 private:
  template <class F>
  static void write_pem(const std::filesystem::path& p, F write) {
    FILE* f = std::fopen(p.c_str(), "w");
    if (!f) return;
    write(f);
    std::fclose(f);
  }
  testing::TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  // Atomic because the handler runs on the server's threads while the test reads the count.
  std::atomic<int> requests_{0};
};

TEST_F(PageText, PagesThatFailToLoadAreErrorsNotText) {
  SelfSignedServer tls;
  ASSERT_TRUE(tls.valid());
  // A port with nothing listening, so the connection is refused.
  const std::string closed = "http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/";
  const std::pair<std::string, std::string> cases[] = {
      {closed, "ERR_CONNECTION_REFUSED"},
      {tls.url(), "ERR_CERT_AUTHORITY_INVALID"},
  };
  for (const auto& [url, code] : cases) {
    support::RecordingSleeper sleeper;
    auto text = fetch_url_markdown(*chrome_, url, sleeper);
    ASSERT_FALSE(text) << url << " gave: " << *text;
    EXPECT_TRUE(text.error().starts_with("Failed to open page: ")) << text.error();
    // The Chrome net error code must appear somewhere in the message.
    EXPECT_NE(text.error().find(code), std::string::npos) << text.error();
    // Found before the settle wait.
    EXPECT_TRUE(sleeper.waits().empty()) << url;
  }
  // The certificate was checked: the page behind it was never asked for.
  EXPECT_EQ(tls.requests(), 0);

  // Nor is a page left open for them.
  EXPECT_TRUE(no_target_shows(*chrome_, closed));
  // Both failed loads must leave no target behind, checked by polling as elsewhere in the suite.
  EXPECT_TRUE(no_target_shows(*chrome_, tls.url()));
}

TEST_F(PageText, AStopEndsTheWaitAndClosesThePage) {
  const std::string path = "/stopped";
  server_->on("GET", path, [](const fakes::RecordedRequest&) { return page_reply("<p>never read</p>"); });
  support::RecordingSleeper sleeper;
  std::stop_source stop;
  // The sleeper's hook requests the stop while the 3000 ms wait is under way, so the fetch sees
  // the stop during its only wait.
  sleeper.on_wait([&](std::chrono::milliseconds) { stop.request_stop(); });
  const std::string url = server_->base_url() + path;
  auto text = fetch_url_markdown(*chrome_, url, sleeper, stop.get_token());
  ASSERT_FALSE(text);
  // A stopped fetch gives the fixed error Stopped and still closes its page.
  EXPECT_EQ(text.error(), "Stopped");
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{3000ms}));
  // The sleeper counts that one wait as cut short by the stop.
  EXPECT_EQ(sleeper.stopped_waits(), 1u);
  EXPECT_TRUE(no_target_shows(*chrome_, url));
}

// The failures of the browser's commands, from a scripted browser.
TEST(PageTextSteps, EachFailingStepGivesItsError) {
  struct Case {
    const char* failing;  // the method that gets an error reply
    std::string expected;
  };
  // In each case one DevTools step answers with an error whose message is "no"; the prefix of the
  // resulting error names the failing step.
  const Case cases[] = {
      {"Target.createTarget", "Failed to open page: no"},
      {"extract", "Failed to extract content: Uncaught Error: no"},
      {"Page.close", "Failed to close page: no"},
      {"", ""},  // nothing fails; the script's value is a number, which gives the empty text
  };
  for (const Case& c : cases) {
    std::vector<std::string> methods;
    // The peer records every method it is sent and scripts the replies. createTarget gives target
    // T and attachToTarget gives session S. An evaluate whose expression lacks nodeToMarkdown gets
    // boolean true, and the extraction evaluate gets either an exception or the number 7.
    testing::FakeDevToolsPeer peer([&](testing::FakeDevToolsPeer& p, const json& cmd) {
      const std::string method = cmd["method"];
      methods.push_back(method);
      if (method == c.failing)
        return p.send({{"id", cmd["id"]}, {"error", {{"code", -32000}, {"message", "no"}}}});
      if (method == "Target.createTarget") return p.reply(cmd, {{"targetId", "T"}});
      if (method == "Target.attachToTarget") return p.reply(cmd, {{"sessionId", "S"}});
      if (method == "Runtime.evaluate") {
        if (cmd["params"]["expression"].get<std::string>().find("nodeToMarkdown") == std::string::npos)
          return p.reply(cmd, {{"result", {{"type", "boolean"}, {"value", true}}}});
        // For the extract case the reply carries exceptionDetails; the error joins their text with
        // the exception's description.
        if (std::string_view(c.failing) == "extract")
          return p.reply(cmd, {{"result", json::object()},
                               {"exceptionDetails",
                                {{"text", "Uncaught"}, {"exception", {{"description", "Error: no"}}}}}});
        return p.reply(cmd, {{"result", {{"type", "number"}, {"value", 7}}}});
      }
      // Any other method gets an empty result, so steps such as Page.close succeed by default.
      p.reply(cmd, json::object());
    });
    // A default lock, temp dir and process wrap only the scripted connection, so no real browser
    // is started.
    LaunchedChrome chrome(ProfileLock(), ChromeTempDir(), ChromeProcess(), peer.connect());
    support::RecordingSleeper sleeper;
    auto text = fetch_url_markdown(chrome, "https://example.invalid/", sleeper);
    if (c.expected.empty()) {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, "");
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), c.expected);
    }
    chrome.browser.close();
    // Page.close is sent only when extraction got through, or when Page.close is itself the
    // failing step. A failure at createTarget or at extract leaves it unsent.
    const bool closed = std::find(methods.begin(), methods.end(), "Page.close") != methods.end();
    EXPECT_EQ(closed, std::string_view(c.failing) == "Page.close" || c.expected.empty())
        << c.failing << ": a failed extraction leaves the page open";
  }
}

}  // namespace
}  // namespace ostrel::scraper
