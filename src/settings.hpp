#pragma once
// The user's settings file, "settings.json" in the application-data folder. The front end writes
// it; the back end only reads it, afresh on every call.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ostrel::settings {

// Field names are the file's keys; the order is also the order of the positional (array) form.
struct AppSettings {
  std::string apiBaseUrl = "http://localhost:11434/v1";
  std::string apiKey;  // a fallback only; the key normally lives in the credential store
  std::string modelName = "llama3";
  std::string providerType = "ollama";
  std::string chromePath;  // empty: detect Chrome
  bool headless = true;
  bool cliAuthEnabled = true;
  std::uint32_t competitorCacheDays = 7;

  static AppSettings defaults() { return AppSettings{}; }
  bool operator==(const AppSettings&) const = default;
};

// The application-data folder (see platform::app_data_dir). Creates nothing. Fails when APPDATA
// is set but unusable, or no absolute folder can be found, with the platform's own text.
Result<std::filesystem::path> app_data_dir();

// Never fails: an unreadable file or any fault in its content gives all defaults (and a log line).
AppSettings load_settings();
AppSettings load_settings_from(const std::filesystem::path& file);

// The file's reading rules on a text: an object (unknown keys skipped, a repeated key refused) or
// an array in field order; every value strictly typed. The error is the reader's message with
// the line and column where it found the fault.
Result<AppSettings> parse_settings(std::string_view text);

}  // namespace ostrel::settings
