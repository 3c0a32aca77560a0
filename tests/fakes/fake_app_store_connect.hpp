#pragma once
// A fake App Store Connect API speaking JSON:API as Apple does: app infos and their localizations,
// editable versions and their localizations, screenshot sets, and the three-stage screenshot
// upload (reservation with upload operations that point back at this server, the parts, the
// commit with its MD5 checksum). Every API call must carry an ES256 bearer token that verifies
// with the test key and names its key id, issuer, audience and a lifetime valid at the fake's
// present time; upload parts must carry no Authorization. Every request is recorded and any step
// can be told to answer something else.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace ostrel::fakes {

inline constexpr const char* kTestAscIssuer = "57246542-96fe-1a63-e053-0824d011072a";
inline constexpr const char* kTestAscKeyId = "2X9R4HXF34";

enum class AscStep {
  GetAppInfos,
  GetAppInfoLocalizations,
  PatchAppInfoLocalization,
  PostAppInfoLocalization,
  GetVersions,
  GetVersionLocalizations,
  PatchVersionLocalization,
  PostVersionLocalization,
  GetScreenshotSets,
  GetScreenshots,
  DeleteScreenshot,
  PostScreenshotSet,
  ReserveScreenshot,
  UploadPart,
  CommitScreenshot,
};

struct AscLocalization {
  std::string locale;
  std::map<std::string, std::string> texts;  // attribute name to text ("name", "whatsNew" ...)
};

struct AscScreenshot {
  std::string set_id;
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string bytes;  // the parts as received, placed at their offsets
  struct Op {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string content_type;  // empty: no header asked for
    bool received = false;
  };
  std::vector<Op> ops;  // the upload operations handed out
  bool committed = false;
};

struct AscSet {
  std::string localization_id;
  std::string display_type;
  std::vector<std::string> screenshot_ids;  // in order
};

class FakeAppStoreConnect {
 public:
  FakeAppStoreConnect();  // verifies with ec_test_key()
  ~FakeAppStoreConnect();
  FakeAppStoreConnect(const FakeAppStoreConnect&) = delete;
  FakeAppStoreConnect& operator=(const FakeAppStoreConnect&) = delete;

  std::string base_url() const;
  HttpServer& server();

  void set_now(std::int64_t unix_seconds);
  // The present time read from this function at each request (Unix seconds).
  void set_clock(std::function<std::int64_t()> now);
  // Upload operations per reservation: the file split into this many parts (1 by default).
  void set_parts(std::size_t parts);
  // The nth call (from 1) of that step gets `reply` instead of being carried out.
  void fail_step(AscStep step, Reply reply, std::size_t nth = 1);
  // The reservation's upload operations replaced by this JSON array text (for unusual ones); "{id}"
  // in a text becomes the screenshot id and "{base}" this server's base URL.
  void set_upload_operations(std::optional<std::string> json_array);

  // The app's data before the run.
  void add_app_info(const std::string& app_id, const std::string& app_info_id);
  void add_app_info_localization(const std::string& app_info_id, const std::string& id, const std::string& locale);
  void add_version(const std::string& app_id, const std::string& version_id, const std::string& state);
  void add_version_localization(const std::string& version_id, const std::string& id, const std::string& locale);
  // A set holding `existing` screenshots already uploaded.
  void add_screenshot_set(const std::string& localization_id, const std::string& set_id,
                          const std::string& display_type, std::size_t existing);

  std::vector<RecordedRequest> calls_of(AscStep step) const;
  std::vector<AscStep> steps() const;  // every API call and part, in order
  std::map<std::string, AscLocalization> app_info_localizations() const;
  std::map<std::string, AscLocalization> version_localizations() const;
  std::map<std::string, AscSet> sets() const;
  std::map<std::string, AscScreenshot> screenshots() const;
  std::vector<std::string> rejections() const;  // why tokens or parts were refused

  struct State;

 private:
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::fakes
