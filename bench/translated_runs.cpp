// Writing a translated text back into a slide whose text has very many styled runs (broken or
// hostile project data): each run is looked for among the words of the new text. Arguments: the
// number of runs, the length of the texts in characters, and whether the new text holds the
// words of the runs (1) or none of them (0, so every run goes).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/slide_texts.hpp"

namespace {

using ostrel::ai::TextPair;

// A different word for each i.
std::string word(int i) {
  std::string w;
  for (int n = i + 1; n > 0; n /= 26) w.push_back(static_cast<char>('a' + n % 26));
  return w;
}

struct Slide {
  std::string json;
  std::vector<TextPair> translation;
};

// An old text of `chars` characters with `runs` runs spread over its words; the new text holds
// the same words in the opposite order, capitalised (or, when not found, each behind a digit).
Slide make_slide(int runs, int chars, bool found) {
  std::vector<std::string> words;
  std::string old_text;
  for (int i = 0; static_cast<int>(old_text.size()) < chars; ++i) {
    words.push_back(word(i));
    if (!old_text.empty()) old_text += ' ';
    old_text += words.back();
  }
  std::string new_text;
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if (!new_text.empty()) new_text += ' ';
    std::string w = *it;
    if (found) {
      w[0] = static_cast<char>(w[0] - 'a' + 'A');
    } else {
      w.insert(0, "9");
    }
    new_text += w;
  }
  nlohmann::json styled = nlohmann::json::array();
  const std::size_t step = words.size() / static_cast<std::size_t>(runs);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i % step == 0 && styled.size() < static_cast<std::size_t>(runs)) {
      styled.push_back({{"start", offset}, {"end", offset + words[i].size()}, {"fill", "#f0f"}});
    }
    offset += words[i].size() + 1;
  }
  const nlohmann::json slides = {
      {{"elements", {{{"id", "t"}, {"type", "text"}, {"props", {{"content", old_text}, {"styledRuns", styled}}}}}}}};
  return {slides.dump(), {{"t", new_text}}};
}

void BM_TranslatedTextRuns(benchmark::State& state) {
  const Slide slide = make_slide(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
  for (auto _ : state) {
    auto out = ostrel::ai::write_translated_texts(slide.json, slide.translation);
    if (!out) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TranslatedTextRuns)
    ->ArgNames({"runs", "chars", "found"})
    ->Args({1000, 10000, 0})
    ->Args({1000, 10000, 1})
    ->Args({2500, 30000, 0})
    ->Args({2500, 30000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
