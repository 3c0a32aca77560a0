// Walks over a slides JSON array: collecting the text elements and their accent styles, and
// writing new texts (and their styled runs) back. Keys this code does not touch pass through in
// their order.
#include <fmt/format.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ai/slide_texts.hpp"
#include "ai/text_helpers.hpp"
#include "logging.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace ostrel::ai {

namespace json = support::json;
namespace text = support::text;
using json::Ordered;

namespace {

// Where an element's current text is read from.
enum class TextSource {
  ContentOrText,    // "content", or "text" when "content" is absent; any non-empty string
  NonBlankContent,  // "content" only, and not blank
};

using AccentStyles = std::map<std::string, Ordered>;  // element id → {"fill", "fontWeight", …}

Result<Ordered> parse_slides(std::string_view slides_json) {
  auto parsed = json::parse_generic_ordered(slides_json);
  if (!parsed) return fail(fmt::format("Invalid slides JSON: {}", parsed.error()));
  if (!parsed->is_array()) {
    return fail(fmt::format("Invalid slides JSON: invalid type: {}, expected a sequence",
                            json::describe(json::Value(*parsed))));
  }
  return parsed;
}

// Calls f(element, id) for every text element with a string id, in slide and element order.
template <class Slides, class F>
void for_each_text_element(Slides& slides, F&& f) {
  for (auto& slide : slides) {
    if (!slide.is_object()) continue;
    auto elements = slide.find("elements");
    if (elements == slide.end() || !elements->is_array()) continue;
    for (auto& element : *elements) {
      if (!element.is_object()) continue;
      auto type = element.find("type");
      auto id = element.find("id");
      if (type == element.end() || !type->is_string() || type->template get_ref<const std::string&>() != "text")
        continue;
      if (id == element.end() || !id->is_string()) continue;
      f(element, id->template get_ref<const std::string&>());
    }
  }
}

const Ordered* props_of(const Ordered& element) {
  auto props = element.find("props");
  return props != element.end() && props->is_object() ? &*props : nullptr;
}

Ordered* props_of(Ordered& element) {
  auto props = element.find("props");
  return props != element.end() && props->is_object() ? &*props : nullptr;
}

std::optional<std::string> current_text(const Ordered& props, TextSource source) {
  auto content = props.find("content");
  if (source == TextSource::NonBlankContent) {
    if (content == props.end() || !content->is_string()) return std::nullopt;
    const auto& s = content->get_ref<const std::string&>();
    if (text::trim(s).empty()) return std::nullopt;
    return s;
  }
  const Ordered* value = nullptr;
  if (content != props.end()) {
    value = &*content;
  } else if (auto t = props.find("text"); t != props.end()) {
    value = &*t;
  }
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

// The first run with a string "fill" gives the element's accent style.
std::optional<Ordered> accent_style(const Ordered& props) {
  auto runs = props.find("styledRuns");
  if (runs == props.end() || !runs->is_array()) return std::nullopt;
  for (const auto& run : *runs) {
    if (!run.is_object()) continue;
    auto fill = run.find("fill");
    if (fill == run.end() || !fill->is_string()) continue;
    Ordered style = Ordered::object();
    style["fill"] = *fill;
    for (const char* key : {"fontWeight", "fontStyle", "underline"}) {
      if (auto v = run.find(key); v != run.end()) style[key] = *v;
    }
    return style;
  }
  return std::nullopt;
}

struct Collected {
  std::vector<TextPair> pairs;
  AccentStyles accents;

  std::set<std::string> accent_ids() const {
    std::set<std::string> ids;
    for (const auto& [id, style] : accents) ids.insert(id);
    return ids;
  }
};

Collected collect(const Ordered& slides, TextSource source) {
  Collected out;
  for_each_text_element(slides, [&](const Ordered& element, const std::string& id) {
    const Ordered* props = props_of(element);
    if (!props) return;
    if (auto t = current_text(*props, source)) out.pairs.push_back({id, std::move(*t)});
    if (auto style = accent_style(*props)) out.accents[id] = std::move(*style);
  });
  return out;
}

std::string remove_markers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '*') {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// New headlines into their elements: plain text in "content", accent runs (with the accent's
// weight, style and underline) in "styledRuns". An empty headline leaves its element alone.
void write_back(Ordered& slides, std::span<const TextPair> rewrites, const AccentStyles& accents) {
  std::map<std::string, std::string> by_id;
  for (const auto& r : rewrites) by_id[r.id] = r.text;

  for_each_text_element(slides, [&](Ordered& element, const std::string& id) {
    auto found = by_id.find(id);
    if (found == by_id.end()) return;
    std::string plain;
    Ordered runs = Ordered::array();
    if (auto style = accents.find(id); style != accents.end()) {
      AccentMarkup markup =
          parse_accent_markup(found->second, style->second["fill"].get_ref<const std::string&>());
      plain = std::move(markup.plain);
      for (const auto& run : markup.runs) {
        Ordered r = {{"start", run.start}, {"end", run.end}, {"fill", run.fill}};
        for (const auto& [key, value] : style->second.items()) {
          if (key != "fill") r[key] = value;
        }
        runs.push_back(std::move(r));
      }
    } else {
      plain = remove_markers(found->second);
    }
    if (text::trim(plain).empty()) return;
    if (Ordered* props = props_of(element)) {
      (*props)["content"] = std::move(plain);
      (*props)["styledRuns"] = std::move(runs);
    }
  });
}

// Where the words of runs can land in a new text: whole words (word boundaries at both ends, so
// never inside a cluster), case aside, each place taken by one run at most. The boundaries are
// found once per text, and the places of all the words in one pass over them per word length, so
// many runs on a long text cost about as much as the text, not runs times text.
class WordPlaces {
 public:
  // nullopt when no word break iterator can be had.
  static std::optional<WordPlaces> of(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !words) return std::nullopt;
    words->setText(text);
    WordPlaces places;
    places.folded_ = fold(text, 0, text.length());
    places.is_boundary_.assign(places.folded_.size() + 1, false);
    for (int32_t at = words->first(); at != icu::BreakIterator::DONE; at = words->next()) {
      places.boundaries_.push_back(at);
      places.is_boundary_[static_cast<std::size_t>(at)] = true;
    }
    places.prefix_hash_.assign(places.folded_.size() + 1, 0);
    for (std::size_t i = 0; i < places.folded_.size(); ++i) {
      places.prefix_hash_[i + 1] = places.prefix_hash_[i] * kBase + places.folded_[i];
    }
    return places;
  }

  // Names a stretch of an old text as a word to look for; the same word (case aside) gets the
  // same id.
  std::size_t add(const icu::UnicodeString& text, int32_t from, int32_t to) {
    auto [entry, fresh] = ids_.try_emplace(fold(text, from, to), words_.size());
    if (fresh) words_.push_back(Word{&entry->first, {}, 0});
    return entry->second;
  }

  // Finds the places of every word added.
  void find_all() {
    std::map<std::size_t, std::unordered_multimap<std::uint64_t, std::size_t>> by_length;
    for (std::size_t id = 0; id < words_.size(); ++id) {
      const std::u32string& w = *words_[id].folded;
      by_length[w.size()].emplace(hash_of(w), id);
    }
    for (const auto& [n, wanted] : by_length) {
      if (n > folded_.size()) break;
      std::uint64_t power = 1;
      for (std::size_t i = 0; i < n; ++i) power *= kBase;
      for (const int32_t b : boundaries_) {
        const auto at = static_cast<std::size_t>(b);
        if (at + n > folded_.size()) break;
        if (!is_boundary_[at + n]) continue;
        const std::uint64_t h = prefix_hash_[at + n] - prefix_hash_[at] * power;
        for (auto [it, last] = wanted.equal_range(h); it != last; ++it) {
          Word& word = words_[it->second];
          if (std::u32string_view(folded_).substr(at, n) == *word.folded) word.at.push_back(b);
        }
      }
    }
  }

  // In UTF-16 units, in the old text and in every place found alike.
  std::size_t length(std::size_t id) const { return words_[id].folded->size(); }

  // The first free place of the word, which is then taken: its UTF-16 offset, or -1.
  int32_t take(std::size_t id) {
    Word& word = words_[id];
    const auto n = static_cast<int32_t>(word.folded->size());
    // A place that overlaps a taken one stays blocked, as taken places are never given back.
    while (word.next < word.at.size() && overlaps_taken(word.at[word.next], word.at[word.next] + n)) ++word.next;
    if (word.next == word.at.size()) return -1;
    const int32_t at = word.at[word.next++];
    taken_.emplace(at, at + n);
    return at;
  }

 private:
  static constexpr std::uint64_t kBase = 0x100000001b3ULL;

  struct Word {
    const std::u32string* folded;
    std::vector<int32_t> at;  // ascending
    std::size_t next = 0;     // places before it are taken or overlap a taken one
  };

  static std::u32string fold(const icu::UnicodeString& text, int32_t from, int32_t to) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(to - from));
    for (int32_t i = from; i < to; ++i) out.push_back(static_cast<char32_t>(u_foldCase(text[i], U_FOLD_CASE_DEFAULT)));
    return out;
  }

  static std::uint64_t hash_of(const std::u32string& w) {
    std::uint64_t h = 0;
    for (const char32_t c : w) h = h * kBase + c;
    return h;
  }

  // Taken places never overlap one another, so the last one starting before `end` is the only
  // one that can reach past `start`.
  bool overlaps_taken(int32_t start, int32_t end) const {
    auto after = taken_.lower_bound(end);
    if (after == taken_.begin()) return false;
    return std::prev(after)->second > start;
  }

  std::u32string folded_;                   // each UTF-16 unit of the text case-folded
  std::vector<int32_t> boundaries_;         // ascending, the text's end included
  std::vector<bool> is_boundary_;           // by UTF-16 offset
  std::vector<std::uint64_t> prefix_hash_;  // of folded_[0, i)
  std::map<std::u32string, std::size_t> ids_;
  std::vector<Word> words_;
  std::map<int32_t, int32_t> taken_;  // start → end
};

// A translated text keeps a run only where the words it covered in the old text are still found:
// the run moves onto them. Any other run with a range goes, so that no accent lands on a random
// stretch of the new text (or splits a cluster). Runs without a range mark nothing and stay.
void move_runs(Ordered& props, const std::string& old_text, const std::string& new_text) {
  auto runs = props.find("styledRuns");
  if (runs == props.end() || !runs->is_array()) return;
  const icu::UnicodeString before = icu::UnicodeString::fromUTF8(old_text);
  std::optional<WordPlaces> places = WordPlaces::of(icu::UnicodeString::fromUTF8(new_text));

  // First every run's words, so that all are looked for at once; then each run in turn takes
  // the first free place of its words.
  constexpr std::size_t kKeep = SIZE_MAX;
  constexpr std::size_t kDrop = SIZE_MAX - 1;
  std::vector<std::size_t> word_of;  // per run: a word id, kKeep or kDrop
  word_of.reserve(runs->size());
  for (const auto& run : *runs) {
    word_of.push_back([&] {
      if (!run.is_object()) return kKeep;
      auto start = run.find("start");
      auto end = run.find("end");
      if (start == run.end() || end == run.end() || !start->is_number() || !end->is_number()) return kKeep;
      if (!places || !start->is_number_unsigned() || !end->is_number_unsigned()) return kDrop;
      const auto s = start->get<std::uint64_t>();
      const auto e = end->get<std::uint64_t>();
      if (s >= e || e > static_cast<std::uint64_t>(before.length())) return kDrop;
      // The covered words without the blanks around them.
      int32_t from = static_cast<int32_t>(s);
      int32_t to = static_cast<int32_t>(e);
      while (from < to && u_isUWhiteSpace(before[from])) ++from;
      while (to > from && u_isUWhiteSpace(before[to - 1])) --to;
      if (from == to) return kDrop;
      return places->add(before, from, to);
    }());
  }
  if (places) places->find_all();

  Ordered kept = Ordered::array();
  for (std::size_t i = 0; i < runs->size(); ++i) {
    Ordered& run = (*runs)[i];
    if (word_of[i] == kDrop) continue;
    if (word_of[i] != kKeep) {
      const int32_t at = places->take(word_of[i]);
      if (at < 0) continue;
      run["start"] = static_cast<std::uint64_t>(at);
      run["end"] = static_cast<std::uint64_t>(at) + places->length(word_of[i]);
    }
    kept.push_back(std::move(run));
  }
  *runs = std::move(kept);
}

}  // namespace

Result<std::vector<TextPair>> collect_content_pairs(std::string_view slides_json) {
  auto slides = parse_slides(slides_json);
  if (!slides) return fail(slides.error());
  return collect(*slides, TextSource::NonBlankContent).pairs;
}

Result<std::string> write_translated_texts(std::string_view slides_json,
                                           std::span<const TextPair> translations) {
  auto slides = parse_slides(slides_json);
  if (!slides) return fail(slides.error());
  std::map<std::string, std::string> by_id;
  for (const auto& t : translations) by_id[t.id] = t.text;
  for_each_text_element(*slides, [&](Ordered& element, const std::string& id) {
    auto found = by_id.find(id);
    Ordered* props = props_of(element);
    if (found == by_id.end() || !props) return;
    auto content = props->find("content");
    const std::string old_text = content != props->end() && content->is_string() ? content->get<std::string>() : "";
    move_runs(*props, old_text, found->second);
    (*props)["content"] = found->second;
  });
  return json::write_compact(*slides);
}

Result<std::string> regenerate_slide_texts(std::string_view slides_json, std::string_view app_name,
                                           std::string_view subtitle,
                                           std::span<const std::string> keywords,
                                           std::string_view language, const AIConfig& config,
                                           UsageTarget usage, const ClientOptions& options) {
  auto slides = parse_slides(slides_json);
  if (!slides) return fail(slides.error());
  if (slides->empty()) return std::string(slides_json);
  Collected found = collect(*slides, TextSource::NonBlankContent);
  if (found.pairs.empty()) return std::string(slides_json);

  const std::string app_context =
      subtitle.empty() ? text::join(keywords, ", ") : fmt::format("{} — {}", app_name, subtitle);
  auto rewrites = rewrite_screenshot_texts(found.pairs, app_context, language, config,
                                           found.accent_ids(), usage, options);
  if (!rewrites) return fail(rewrites.error());
  write_back(*slides, *rewrites, found.accents);
  return json::write_compact(*slides);
}

}  // namespace ostrel::ai

namespace ostrel::lib {

std::string rewrite_slide_texts(std::string_view slides_json, std::string_view app_context,
                                std::span<const std::string> keywords, std::string_view language,
                                const ai::AIConfig& config, ai::UsageTarget usage,
                                const ai::ClientOptions& options) {
  const std::string unchanged(slides_json);
  if (slides_json.empty() || slides_json == "[]") return unchanged;
  auto slides = ai::parse_slides(slides_json);
  if (!slides) return unchanged;
  ai::Collected found = ai::collect(*slides, ai::TextSource::ContentOrText);
  if (found.pairs.empty()) return unchanged;

  const std::string context = app_context.empty() && !keywords.empty()
                                    ? support::text::join(keywords, ", ")
                                    : std::string(app_context);
  auto rewrites = ai::rewrite_screenshot_texts(found.pairs, context, language, config,
                                               found.accent_ids(), usage, options);
  if (!rewrites) {
    logging::warn("ostrel", "Failed to rewrite screenshot texts — keeping originals",
                  {logging::display("error", rewrites.error())});
    return unchanged;
  }
  ai::write_back(*slides, *rewrites, found.accents);
  return support::json::write_compact(*slides);
}

std::string rewrite_slide_texts(std::string_view slides_json, std::string_view app_context,
                                std::string_view language, const ai::AIConfig& config,
                                ai::UsageTarget usage, const ai::ClientOptions& options) {
  return rewrite_slide_texts(slides_json, app_context, std::span<const std::string>{}, language,
                             config, usage, options);
}

}  // namespace ostrel::lib
