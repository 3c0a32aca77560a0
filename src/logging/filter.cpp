/*
 * Turns a comma-separated spec into directives of a target prefix and a lowest level, then answers
 * per call whether a level and target pass. Parsing keeps the last directive given for each target
 * and orders the list longest target first, so enabled can stop at the first directive whose
 * target is a prefix of the call's target. A spec with any bad part is refused whole, and
 * filter_from_environment then uses the fallback.
 */
#include <algorithm>
#include <cstdlib>

#include "support/text.hpp"
#include "logging/internal.hpp"

namespace ostrel::logging::detail {
namespace {

// One above the highest level parse_level returns (error is 4), so a level compared with >= never
// reaches it.
constexpr int kOff = 5;

std::string_view trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Case is ignored, so "WARN" and "Warn" both give 3; any other word, such as "warning", is not a
// level.
std::optional<int> parse_level(std::string_view s) {
  const std::string lower = support::text::to_lower_ascii(s);
  if (lower == "trace") return 0;
  if (lower == "debug") return 1;
  if (lower == "info") return 2;
  if (lower == "warn") return 3;
  if (lower == "error") return 4;
  if (lower == "off") return kOff;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    // Span filters ("[span{field}]") are not supported; spaces and control bytes never appear in
    // a target.
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == '=' || static_cast<unsigned char>(c) <= ' ')
      return false;
  }
  return true;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter f;
  bool any = false;
  while (true) {
    auto comma = spec.find(',');
    std::string_view part = trim(spec.substr(0, comma));
    if (!part.empty()) {
      any = true;
      auto eq = part.find('=');
      // A bare word is tried as a level first, so a target spelled like a level can only be given
      // as "name=level"; a bare target gets 0, which lets every level through.
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(part)) {
          f.directives_.push_back({"", *level});
        } else if (valid_target(part)) {
          f.directives_.push_back({std::string(part), 0});
        } else {
          return std::nullopt;
        }
      } else {
        std::string_view target = trim(part.substr(0, eq));
        auto level = parse_level(trim(part.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        f.directives_.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  // Later directives for the same target replace earlier ones; the longest target decides.
  std::vector<Directive> unique;
  // Walking backwards keeps the last directive per target: "ostrel=warn,ostrel=debug" keeps debug.
  for (auto it = f.directives_.rbegin(); it != f.directives_.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  std::stable_sort(unique.begin(), unique.end(), [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  f.directives_ = std::move(unique);
  return f;
}

Filter Filter::fallback() { return *parse("info,ostrel=debug"); }

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    // A plain byte prefix, not split at "::". With the fallback, "ostrel::cli" at debug gives 1 >=
    // 1, true, while "other" reaches the empty default, 1 >= 2, false. A target no directive
    // matches is disabled.
    if (target.starts_with(d.target)) return static_cast<int>(level) >= d.min_level;
  }
  return false;
}

Filter filter_from_environment() {
  const char* spec = std::getenv("OSTREL_LOG");
  if (spec == nullptr || !support::text::is_valid_utf8(spec)) return Filter::fallback();
  if (auto f = Filter::parse(spec)) return std::move(*f);
  return Filter::fallback();
}

}  // namespace ostrel::logging::detail
