// Serving the embedded front end by path.
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "lib/frontend_assets.hpp"

namespace ostrel::lib {

namespace {

// Every answer, errors included, carries the same Content-Security-Policy and nosniff headers.
platform::SchemeResponse answer(int status, std::string_view mime, std::string body) {
  platform::SchemeResponse r;
  r.status = status;
  r.mime = std::string(mime);
  r.body = std::move(body);
  r.headers = {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
               {"X-Content-Type-Options", "nosniff"}};
  return r;
}

// Binary search: the assets must be sorted by path in byte order, or lower_bound can miss an entry
// that is there; only an exact path match counts.
const EmbeddedAsset* find(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

// A path whose last part has an extension names a file; anything else is a route of the page.
bool names_a_file(std::string_view path) {
  // Anything under /assets/ is a file even without an extension; otherwise only the last segment
  // is looked at, so "/v1.2/settings" is a route and "/docs/readme.md" a file.
  if (path.starts_with("/assets/")) return true;
  const auto slash = path.rfind('/');
  const std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  return last.find('.') != std::string_view::npos;
}

}  // namespace

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  // The first suffix that matches wins, in table order, and the path must be longer than the
  // suffix, so a bare ".js" falls through to the default. Example: "/assets/app.mjs" gives
  // text/javascript.
  for (const auto& [ext, type] : kTypes) {
    if (path.size() > ext.size() && path.ends_with(ext)) return type;
  }
  if (path.ends_with(".txt")) return "text/plain";
  return "application/octet-stream";
}

platform::SchemeResponse serve_frontend(std::span<const EmbeddedAsset> assets, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* file = find(assets, path);
  if (file == nullptr) {
    // A missing path that looks like a file is a 404, but an unknown route such as "/projects/7"
    // is answered with index.html; without an index.html it is a 404 too.
    if (names_a_file(path)) return answer(404, "text/plain", "Not found");
    path = "/index.html";
    file = find(assets, path);
    if (file == nullptr) return answer(404, "text/plain", "Not found");
  }
  // The buffer is sized to the recorded plain size; the decoder sets `size` to the bytes it wrote,
  // and a failed or short decode is a 500.
  std::string body(file->size, '\0');
  std::size_t size = body.size();
  const auto status =
      BrotliDecoderDecompress(file->brotli.size(), reinterpret_cast<const std::uint8_t*>(file->brotli.data()), &size,
                              reinterpret_cast<std::uint8_t*>(body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file->size) {
    return answer(500, "text/plain", "The embedded file is damaged");
  }
  // The type comes from the path actually served, so a route fallback answers as text/html.
  return answer(200, mime_type(path), std::move(body));
}

}  // namespace ostrel::lib
