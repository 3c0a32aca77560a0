/*
 * Keeps JSON-object documents, one per file name in the data folder, cached in memory after first
 * use. open is the single gate: it checks the name, then returns the cached document or reads the
 * file once. set and remove change the cached document and then rewrite the whole file through
 * save.
 */
#include "lib/kv_store.hpp"

#include "logging.hpp"
#include "support/file.hpp"

namespace ostrel::lib {

namespace {

// A plain ".json" name: the store's own files in the same folder (the database, its journals,
// the logs) never end so, and a page that could name them could overwrite them.
bool plain_json_file_name(std::string_view name) {
  // Letters, digits, dot, underscore and hyphen only, so no separator can lead out of the folder:
  // "../x.json" fails on its slash, and the leading-dot rule refuses hidden names such as ".json".
  if (!name.ends_with(".json") || name.size() > 255 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The settings are among these files: each must survive a crash once saved.
Status write_file(const std::filesystem::path& file, const std::string& text) {
  if (auto ec = support::file::create_private_directories(file.parent_path())) {
    return fail("Failed to create " + file.parent_path().string() + ": " + ec.message());
  }
  // Written with mode 0600 and the durable option, replacing the file as a whole.
  return support::file::write_replacing(file, text, {.mode = 0600, .durable = true});
}

}  // namespace

Result<support::json::Ordered*> KvStore::open(std::string_view path) {
  if (!plain_json_file_name(path)) {
    return fail("Store path must be a .json file name in the data folder: " + std::string(path));
  }
  // Once cached, a document is never read from disk again, so outside edits to the file are not
  // seen.
  if (auto it = stores_.find(path); it != stores_.end()) return &it->second;
  support::json::Ordered doc = support::json::Ordered::object();
  const std::filesystem::path file = dir_ / std::string(path);
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto text = support::file::read_utf8(file);
    // An unreadable file, or one that is not a JSON object, is logged and treated as empty; the
    // next set or save then writes over it.
    auto parsed = text ? support::json::parse_generic_ordered(*text) : Result<support::json::Ordered>(fail("unreadable"));
    if (parsed && parsed->is_object()) {
      doc = std::move(*parsed);
    } else {
      logging::warn("ostrel::lib", "Store file is not a JSON object; starting empty",
                    {logging::display("path", file.string())});
    }
  }
  // std::map nodes do not move, so the returned pointer stays valid as other files are opened.
  return &stores_.emplace(std::string(path), std::move(doc)).first->second;
}

Status KvStore::load(std::string_view path) {
  auto doc = open(path);
  if (!doc) return fail(doc.error());
  return {};
}

Result<support::json::Ordered> KvStore::get(std::string_view path, std::string_view key) {
  auto doc = open(path);
  if (!doc) return fail(doc.error());
  auto it = (*doc)->find(key);
  // A missing key reads as JSON null, the same as a stored null.
  if (it == (*doc)->end()) return support::json::Ordered(nullptr);
  return *it;
}

Status KvStore::set(std::string_view path, std::string_view key, support::json::Ordered value) {
  auto doc = open(path);
  if (!doc) return fail(doc.error());
  (**doc)[std::string(key)] = std::move(value);
  return save(path);
}

Status KvStore::remove(std::string_view path, std::string_view key) {
  auto doc = open(path);
  if (!doc) return fail(doc.error());
  // Removing an absent key writes nothing.
  if ((*doc)->erase(std::string(key)) == 0) return {};
  return save(path);
}

Status KvStore::save(std::string_view path) {
  auto doc = open(path);
  if (!doc) return fail(doc.error());
  return write_file(dir_ / std::string(path), support::json::write_pretty(**doc) + "\n");
}

Result<std::vector<std::string>> KvStore::keys(std::string_view path) {
  auto doc = open(path);
  if (!doc) return fail(doc.error());
  std::vector<std::string> out;
  for (auto it = (*doc)->begin(); it != (*doc)->end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace ostrel::lib
