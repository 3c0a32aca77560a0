// get-listing --export-screenshots: the listing's slides drawn at the store sizes and written as
// PNG files into a folder.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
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
#include "support/file.hpp"

namespace ostrel::cli {

namespace {

// Renders a listing's slides at one or more screenshot sizes and writes them as PNG files, then
// prints the listing document with the written paths added. export_listing loads the listing,
// turns the size option into a list of sizes, resolves asset references in the slides JSON and
// hands the result to export_slides. That function parses the slides, creates and probes the
// folder, renders every slide at every size, decodes and checks each image, stages each file and
// commits them together, then logs each under kTarget.
constexpr std::string_view kTarget = "ostrel::screenshot_renderer";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";

// n counts from 1. With one size the name holds only the slide number, as "slide-3.png". With
// several sizes the key and the pixel size keep the files apart, so a size with key k, width 100
// and height 200 gives "slide-3-k-100x200.png".
std::string slide_file_name(std::size_t n, const screenshot_renderer::ScreenshotSize& size, bool one_size) {
  return one_size ? fmt::format("slide-{}.png", n)
                  : fmt::format("slide-{}-{}-{}x{}.png", n, size.key, size.width, size.height);
}

}  // namespace

// Returns the written paths slide by slide, with each slide's sizes in the order given. An empty
// array returns an empty list before anything is created, not even the folder.
Result<std::vector<std::string>> export_slides(std::string_view slides_json,
                                               const std::vector<screenshot_renderer::ScreenshotSize>& sizes,
                                               const std::string& folder) {
  auto slides = support::json::parse(slides_json);
  if (!slides) return fail(fmt::format("Invalid slides JSON: {}", slides.error()));
  if (!slides->is_array()) return fail("Invalid slides JSON: expected an array of slides");
  std::vector<std::string> written;
  if (slides->empty()) return written;

  std::error_code ec;
  // A folder that already exists is not an error; ec is set only when creation fails.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create output directory: {}", ec.message()));

  // A folder that cannot take a new file is found before Chrome draws anything.
  if (!sizes.empty()) {
    // The probe takes the name of the first file the loop below writes. It is never committed:
    // only its success is used.
    const auto first = std::filesystem::path(folder) / slide_file_name(1, sizes.front(), sizes.size() == 1);
    if (auto probe = support::file::StagedFile::write(first, ""); !probe) return fail(probe.error());
  }

  // The renderer takes the slides as values and draws them in a private temporary folder.
  auto images = screenshot_renderer::render_slides(support::json::write_compact(*slides), sizes, "png");
  if (!images) return fail(images.error());

  // Every image is staged beside its name first and all go under their names together: a
  // failed export leaves no part of a set behind, and what the folder held stays as it was.
  struct Image {
    std::size_t slide;
    std::string_view size;
  };
  std::vector<support::file::StagedFile> staged;
  std::vector<Image> order;
  for (std::size_t n = 1; n <= slides->size(); ++n) {
    for (const auto& size : sizes) {
      const auto urls = images->find(std::string(size.key));
      // If a size is missing from the renderer's map, or holds fewer images than there are slides,
      // the whole export fails and nothing staged so far reaches commit_together.
      if (urls == images->end() || urls->second.size() < n) {
        return fail(fmt::format("Failed to get PNG data for slide {}: no image at {}", n, size.key));
      }
      std::string_view url = urls->second[n - 1];
      // Data without the prefix goes to the decoder as it is.
      if (url.starts_with(kPngPrefix)) url.remove_prefix(kPngPrefix.size());
      // Strict decoding and a signature check: a bad answer is an error, not a broken file.
      auto bytes = store_publish::decode_image_data(url);
      if (!bytes) return fail(fmt::format("Failed to decode PNG for slide {}: {}", n, bytes.error()));
      const auto kind = store_publish::image_kind(*bytes);
      // Any kind but PNG is refused, and so are bytes image_kind cannot classify.
      if (!kind || kind->extension != ".png") {
        return fail(fmt::format("Failed to decode PNG for slide {}: not a PNG image", n));
      }
      const auto path = std::filesystem::path(folder) / slide_file_name(n, size, sizes.size() == 1);
      auto file = support::file::StagedFile::write(path, *bytes);
      if (!file) return fail(file.error());
      staged.push_back(std::move(*file));
      // order runs parallel to staged, so index i gives the slide and size of file i for the log
      // below.
      order.push_back({n, size.key});
    }
  }
  // The log entries and the returned list come only after every file is in place.
  if (auto placed = support::file::commit_together(staged); !placed) return fail(placed.error());
  for (std::size_t i = 0; i < staged.size(); ++i) {
    const std::string path = staged[i].target().string();
    logging::info(kTarget, "Exported screenshot",
                  {logging::num("slide", static_cast<std::uint64_t>(order[i].slide)),
                   logging::text("size", order[i].size), logging::text("path", path)});
    written.push_back(path);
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
    // An empty list means the size name is unknown. The error names every key of SCREENSHOT_SIZES
    // plus "all".
    const auto sizes = screenshot_renderer::sizes_for(args.size);
    if (sizes.empty()) {
      std::vector<std::string_view> keys;
      for (const auto& row : screenshot_renderer::SCREENSHOT_SIZES) keys.push_back(row.key);
      keys.push_back("all");
      return fail(fmt::format("Unknown size \"{}\". Accepted sizes: {}", args.size, fmt::join(keys, ", ")));
    }
    auto slides = screenshot_renderer::resolve_asset_refs(listing->screenshots_json, listing->image_assets);
    if (!slides) return fail(slides.error());
    // An empty text or "[]" means there is nothing to draw. The folder is not touched, and the
    // document is printed without exported_screenshots.
    if (slides->empty() || *slides == "[]") {
      detail::notice("No screenshots to export.");
    } else {
      std::size_t count = 0;
      // The count serves only the notice. Text that does not parse leaves it at 0, and
      // export_slides then reports the error.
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
  // The key is present only when an export ran, and it holds the paths in the order export_slides
  // wrote them.
  if (exported) doc["exported_screenshots"] = *exported;
  return detail::print_document(support::json::write_pretty(doc));
}

}  // namespace ostrel::cli
