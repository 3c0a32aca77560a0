#pragma once
// The front end's key-value stores: one JSON object per file in the application-data folder,
// written out on every change. "settings.json" is the settings file the back end reads.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json.hpp"
#include "support/result.hpp"

namespace ostrel::lib {

class KvStore {
 public:
  explicit KvStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Every call names its file by a plain ".json" file name; the page cannot reach outside the
  // folder, nor the database beside the files.
  Status load(std::string_view path);
  Result<support::json::Ordered> get(std::string_view path, std::string_view key);
  Status set(std::string_view path, std::string_view key, support::json::Ordered value);
  Status remove(std::string_view path, std::string_view key);
  Status save(std::string_view path);
  Result<std::vector<std::string>> keys(std::string_view path);

 private:
  Result<support::json::Ordered*> open(std::string_view path);

  std::filesystem::path dir_;
  std::map<std::string, support::json::Ordered, std::less<>> stores_;
};

}  // namespace ostrel::lib
