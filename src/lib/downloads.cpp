#include "lib/downloads.hpp"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "platform/paths.hpp"
#include "support/file.hpp"
#include "support/text.hpp"

namespace ostrel::lib {

namespace fs = std::filesystem;

namespace {

// A name the page gives must stay a name: no folders, no way out of the download folder.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  if (!support::text::is_valid_utf8(name)) return false;
  for (const unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// "name.ext" → "name (n).ext"; a leading dot is part of the name, not an extension.
std::string numbered(const fs::path& name, int n) {
  const std::string stem = name.stem().string();
  const std::string ext = name.extension().string();
  return fmt::format("{} ({}){}", stem, n, ext);
}

constexpr int kMaxNumber = 9999;

}  // namespace

Result<fs::path> save_download(const fs::path& folder, std::string_view name, std::string_view bytes) {
  const std::string shown = support::text::escape_controls(name);
  const auto refuse = [&](std::string_view cause) { return fail(fmt::format("Could not save {}: {}", shown, cause)); };
  if (!plain_file_name(name)) return refuse("the name is not a plain file name");

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return refuse(fmt::format("the folder {} cannot be made ({})", folder.string(), ec.message()));
  if (!fs::is_directory(folder, ec)) return refuse(fmt::format("{} is not a folder", folder.string()));

  const fs::path wanted(name);
  auto staged = support::file::StagedFile::write(folder / wanted, bytes);
  if (!staged) return refuse(staged.error());
  for (int n = 0; n <= kMaxNumber; ++n) {
    const fs::path candidate = folder / (n == 0 ? wanted : fs::path(numbered(wanted, n)));
    auto placed = staged->commit_if_free(candidate);
    if (!placed) return refuse(placed.error());
    if (*placed) return candidate;
  }
  return refuse(fmt::format("no free name in {}", folder.string()));
}

Result<fs::path> save_to_downloads(std::string_view name, std::string_view bytes) {
  auto folder = platform::download_dir();
  if (!folder) return fail(fmt::format("Could not save {}: {}", support::text::escape_controls(name), folder.error()));
  return save_download(*folder, name, bytes);
}

}  // namespace ostrel::lib
