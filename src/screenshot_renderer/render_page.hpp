#pragma once
// The slide render page: one self-contained HTML document (drawing script inlined, pictures only
// from data: and blob: addresses) built from ui/src/canvas by the build and embedded here.
#include <string_view>

namespace ostrel::screenshot_renderer {

extern const std::string_view RENDER_PAGE_HTML;

}  // namespace ostrel::screenshot_renderer
