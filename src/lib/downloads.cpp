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

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxNumber = 9999;

// A name the page gives must stay a name: no folders, no way out of the download folder.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  if (!support::text::is_valid_utf8(name)) return false;
  for (const unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// "name.ext" → "name (n).ext"; a leading dot is part of the name, not an extension. The stem gives
// up whole characters at its end until the name fits the file system's limit again; an extension
// too long to leave any of the stem is cut like the rest of the name.
std::string numbered(const fs::path& name, int n) {
  const std::string whole = name.string();
  const std::string stem = name.stem().string();
  std::string ext = name.extension().string();
  const std::string mark = fmt::format(" ({})", n);
  const std::size_t fixed = mark.size() + ext.size();
  std::string_view kept = support::text::cut_bytes(stem, fixed < kMaxNameBytes ? kMaxNameBytes - fixed : 0);
  if (kept.empty() && !stem.empty()) {
    kept = support::text::cut_bytes(whole, kMaxNameBytes - mark.size());
    ext.clear();
  }
  return fmt::format("{}{}{}", kept, mark, ext);
}

fs::path name_for(const fs::path& wanted, int n) { return n == 0 ? wanted : fs::path(numbered(wanted, n)); }

std::string shown(std::string_view name) { return support::text::escape_controls(name); }

std::unexpected<std::string> refused(std::string_view name, std::string_view cause) {
  return fail(fmt::format("Could not save {}: {}", shown(name), cause));
}

// The folder made when missing; the cause when it cannot be used.
Status ready_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("the folder {} cannot be made ({})", folder.string(), ec.message()));
  if (!fs::is_directory(folder, ec)) return fail(fmt::format("{} is not a folder", folder.string()));
  return {};
}

}  // namespace

Result<fs::path> save_download(const fs::path& folder, std::string_view name, std::string_view bytes) {
  if (!plain_file_name(name)) return refused(name, "the name is not a plain file name");
  if (auto ready = ready_folder(folder); !ready) return refused(name, ready.error());

  const fs::path wanted(name);
  auto staged = support::file::StagedFile::write(folder / wanted, bytes);
  if (!staged) return refused(name, staged.error());
  for (int n = 0; n <= kMaxNumber; ++n) {
    const fs::path candidate = folder / name_for(wanted, n);
    auto placed = staged->commit_if_free(candidate);
    if (!placed) return refused(name, placed.error());
    if (*placed) return candidate;
  }
  return refused(name, fmt::format("no free name in {}", folder.string()));
}

Result<fs::path> save_to_downloads(std::string_view name, std::string_view bytes) {
  auto folder = platform::download_dir();
  if (!folder) return refused(name, folder.error());
  return save_download(*folder, name, bytes);
}

}  // namespace ostrel::lib
