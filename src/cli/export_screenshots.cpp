// get-listing --export-screenshots: the listing's slides drawn at the store sizes and written as
// PNG files into a folder.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/common.hpp"
#include "logging.hpp"
#include "screenshot_renderer/image_assets.hpp"
#include "screenshot_renderer/renderer.hpp"
#include "screenshot_renderer/sizes.hpp"
#include "store_publish/store_publish.hpp"

namespace ostrel::cli {

namespace {

constexpr std::string_view kTarget = "ostrel::screenshot_renderer";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";

// Written to a new file beside the name and renamed over it, so that a link (or anything else)
// already at the name is replaced rather than written through.
Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto failed = [&](int cause) {
    return fail(fmt::format("Failed to write {}: {}", path.string(), cause != 0 ? std::strerror(cause) : "write error"));
  };
  std::random_device seed;
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = path.parent_path() / fmt::format(".{}.{:08x}.tmp", path.filename().string(), seed());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return failed(errno);
  }
  if (fd < 0) return failed(EEXIST);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int cause = n < 0 ? errno : 0;
      ::close(fd);
      ::unlink(tmp.c_str());
      return failed(cause);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const int cause = errno;
    ::unlink(tmp.c_str());
    return failed(cause);
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> export_slides(std::string_view slides_json,
                                               const std::vector<screenshot_renderer::ScreenshotSize>& sizes,
                                               const std::string& folder) {
  auto slides = support::json::parse(slides_json);
  if (!slides) return fail(fmt::format("Invalid slides JSON: {}", slides.error()));
  if (!slides->is_array()) return fail("Invalid slides JSON: expected an array of slides");
  std::vector<std::string> written;
  if (slides->empty()) return written;

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create output directory: {}", ec.message()));

  // The renderer takes the slides as values and draws them in a private temporary folder.
  auto images = screenshot_renderer::render_slides(support::json::write_compact(*slides), sizes, "png");
  if (!images) return fail(images.error());

  for (std::size_t n = 1; n <= slides->size(); ++n) {
    for (const auto& size : sizes) {
      const auto urls = images->find(std::string(size.key));
      if (urls == images->end() || urls->second.size() < n) {
        return fail(fmt::format("Failed to get PNG data for slide {}: no image at {}", n, size.key));
      }
      std::string_view url = urls->second[n - 1];
      if (url.starts_with(kPngPrefix)) url.remove_prefix(kPngPrefix.size());
      // Strict decoding and a signature check: a bad answer is an error, not a broken file.
      auto bytes = store_publish::decode_image_data(url);
      if (!bytes) return fail(fmt::format("Failed to decode PNG for slide {}: {}", n, bytes.error()));
      const auto kind = store_publish::image_kind(*bytes);
      if (!kind || kind->extension != ".png") {
        return fail(fmt::format("Failed to decode PNG for slide {}: not a PNG image", n));
      }
      const std::string name = sizes.size() == 1 ? fmt::format("slide-{}.png", n)
                                                 : fmt::format("slide-{}-{}-{}x{}.png", n, size.key, size.width,
                                                               size.height);
      const std::string path = (std::filesystem::path(folder) / name).string();
      if (auto st = write_file(path, *bytes); !st) return fail(st.error());
      logging::info(kTarget, "Exported screenshot",
                    {logging::num("slide", static_cast<std::uint64_t>(n)), logging::text("size", size.key),
                     logging::text("path", path)});
      written.push_back(path);
    }
  }
  return written;
}

Status export_listing(const GetListing& args) {
  auto database = detail::open_database();
  if (!database) return fail(database.error());
  auto listing = detail::listing_by_id(*database, args.id);
  if (!listing) return fail(listing.error());

  std::optional<std::vector<std::string>> exported;
  {
    const auto sizes = screenshot_renderer::sizes_for(args.size);
    if (sizes.empty()) {
      std::vector<std::string_view> keys;
      for (const auto& row : screenshot_renderer::SCREENSHOT_SIZES) keys.push_back(row.key);
      keys.push_back("all");
      return fail(fmt::format("Unknown size \"{}\". Accepted sizes: {}", args.size, fmt::join(keys, ", ")));
    }
    auto slides = screenshot_renderer::resolve_asset_refs(listing->screenshots_json, listing->image_assets);
    if (!slides) return fail(slides.error());
    if (slides->empty() || *slides == "[]") {
      detail::notice("No screenshots to export.");
    } else {
      std::size_t count = 0;
      if (auto parsed = support::json::parse(*slides); parsed && parsed->is_array()) count = parsed->size();
      detail::notice(fmt::format("Rendering {} screenshot(s) at {} size(s)...", count, sizes.size()));
      auto files = export_slides(*slides, sizes, *args.export_screenshots);
      if (!files) return fail(files.error());
      detail::notice(fmt::format("Exported {} image(s) to {}", files->size(), *args.export_screenshots));
      exported = std::move(*files);
    }
  }

  support::json::Value doc = listing->to_json();
  if (!args.include_assets) remove_image_assets(doc);
  if (exported) doc["exported_screenshots"] = *exported;
  return detail::print_document(support::json::write_pretty(doc));
}

}  // namespace ostrel::cli
