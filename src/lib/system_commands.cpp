// Log files, backup of all data, Chrome detection and the font list.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "lib/fonts.hpp"
#include "logging.hpp"
#include "platform/fonts.hpp"
#include "scraper/chrome_profile.hpp"

namespace ostrel::lib::detail {

namespace {
// The viewer reads up to 1 MiB of log text, an export up to 10 MiB.
constexpr std::uint64_t kLogViewBytes = 1048576;
constexpr std::uint64_t kLogExportBytes = 10485760;
}  // namespace

// Sums the sizes of the regular files in the logs folder and returns them as a JSON number.
Result<std::string> cmd_get_logs_size(const Env& env) {
  TRY(dir, env.app_data_dir());
  return json_u64(logging::logs_size(dir));
}

Result<std::string> cmd_get_logs(const Env& env) {
  TRY(dir, env.app_data_dir());
  TRY(text, logging::read_logs(dir, kLogViewBytes));
  return json_text(text);
}

Result<std::string> cmd_export_logs(const Env& env) {
  TRY(dir, env.app_data_dir());
  logging::info("ostrel", "Exporting logs");
  // Same reading as cmd_get_logs, but with the larger export limit.
  TRY(text, logging::read_logs(dir, kLogExportBytes));
  return json_text(text);
}

Result<std::string> cmd_clear_logs(const Env& env) {
  TRY(dir, env.app_data_dir());
  logging::info("ostrel", "Clearing all log files");
  // Deleting through a linked folder would remove files outside the data folder.
  std::error_code ec;
  // The error-code form of is_symlink returns false on error, so a failed check lets clearing go
  // on.
  if (std::filesystem::is_symlink(dir / "logs", ec)) {
    return fail("Failed to read logs directory: the logs folder is a symbolic link");
  }
  // Returns the bytes counted over the files it went through.
  TRY(freed, logging::clear_logs(dir));
  return json_u64(freed);
}

Result<std::string> cmd_export_all_data(const Env& env) {
  TRY(db, env.db());
  TRY(doc, db->export_all_data());
  return json_text(doc);
}

Result<std::string> cmd_import_data(const Env& env) {
  TRY(db, env.db());
  TRY(json_data, env.args.text("jsonData"));
  // The import counts are reported as one readable sentence.
  TRY(counts, db->import_data(json_data));
  return json_text(fmt::format("Imported {} scans, {} keyword results, {} favorites", counts.scans,
                               counts.keyword_results, counts.favorites));
}

// Returns Chrome's path as JSON text, or JSON null when none is found.
Result<std::string> cmd_detect_chrome(const Env&) {
  if (auto path = scraper::find_chrome()) return json_text(*path);
  return json_null();
}

Result<std::string> cmd_list_system_fonts(const Env& env) {
  // The context's catalog is used when given; otherwise one is made here, held by own until the
  // function returns.
  std::unique_ptr<platform::FontCatalog> own;
  platform::FontCatalog* catalog = env.ctx.fonts;
  if (catalog == nullptr) {
    own = platform::make_fontconfig_catalog();
    catalog = own.get();
  }
  // Family names go through font_family_list with the user's locale before being written as a JSON
  // array of strings.
  const auto names = font_family_list(catalog->families(), platform::user_locale());
  Writer w;
  w.begin_array();
  for (const auto& n : names) w.string(n);
  w.end_array();
  return w.take();
}

}  // namespace ostrel::lib::detail
