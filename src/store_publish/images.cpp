/*
 * Turns a listing's image text into bytes, and sorts those bytes into PNG or JPEG by their leading
 * signature.
 */
#include "store_publish/store_publish.hpp"
#include "support/crypto.hpp"

namespace ostrel::store_publish {

Result<std::string> decode_image_data(std::string_view image) {
  // A bare base64 text contains no comma, so it is decoded whole.
  if (const auto comma = image.find(','); comma != std::string_view::npos) image.remove_prefix(comma + 1);
  return support::crypto::base64_decode_strict(image);
}

std::optional<ImageKind> image_kind(std::string_view bytes) {
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
  if (bytes.starts_with(kPng)) return ImageKind{"image/png", ".png"};
  if (bytes.starts_with(kJpeg)) return ImageKind{"image/jpeg", ".jpg"};
  return std::nullopt;
}

}  // namespace ostrel::store_publish
