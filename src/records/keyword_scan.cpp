/*
 * Reads and writes the keyword-scan records as JSON. Readers go through the shared read_record and
 * read_list loops, which are driven by one FieldSpec table per record giving each key, whether it
 * is required, and how to read it. Writers come in two forms: the streaming Writer, fed by the
 * local put overloads with keys in field order, and generic Value trees built by to_value and the
 * to_json functions, whose key order is that of the Value type. The scrape cache reader falls back
 * to empty lists, while review insights are read strictly, with a fallback from array to single
 * object for model replies.
 */
#include "records/keyword_scan.hpp"

#include <array>
#include <cmath>
#include <fmt/format.h>

#include "logging.hpp"
#include "records/record_reader.hpp"

namespace ostrel {

namespace {

using records_detail::FieldSpec;
using records_detail::WhenMissing;
using support::json::Value;
using support::json::Writer;

constexpr auto Keep = WhenMissing::Keep;
constexpr auto Required = WhenMissing::Required;

// Generic values hold non-finite floats as null, so every writer of them agrees.
Value float_value(double d) { return std::isfinite(d) ? Value(d) : Value(nullptr); }

template <class T>
Value opt_value(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

// This non-template overload is chosen for optional<double>, so a stored NaN or infinity becomes
// null through float_value instead of entering the Value as a number.
Value opt_value(const std::optional<double>& v) { return v ? float_value(*v) : Value(nullptr); }

// AppMetadata

using M = AppMetadata;

// The key is the member name stringified, so the JSON key and the member it fills cannot drift
// apart.
#define OSTREL_OPT_TEXT(k) \
  FieldSpec<M> { #k, Keep, [](const Value& v, M& o) { return records_detail::read_opt_string(v, o.k); } }

// Table order is also the position order for the array form. Because every field is Keep, a short
// array or a missing key leaves that member absent, and a null reads as absent too.
const std::array<FieldSpec<M>, 7> kMetadataFields = {
    FieldSpec<M>{"avg_rating", Keep,
                 [](const Value& v, M& o) { return records_detail::read_opt_f64(v, o.avg_rating); }},
    FieldSpec<M>{"rating_count", Keep,
                 [](const Value& v, M& o) { return records_detail::read_opt_u64(v, o.rating_count); }},
    OSTREL_OPT_TEXT(download_count),
    OSTREL_OPT_TEXT(developer),
    OSTREL_OPT_TEXT(category),
    OSTREL_OPT_TEXT(app_id),
    OSTREL_OPT_TEXT(store_url),
};

#undef OSTREL_OPT_TEXT

// The record name appears in type errors as "... expected struct AppMetadata".
Result<M> read_metadata(const Value& v) {
  return records_detail::read_record<M>(v, "struct AppMetadata", kMetadataFields);
}

// ReviewInsight

using I = ReviewInsight;

// The first four fields are Required, so the array form accepts four or five values. With three
// values the read fails with "invalid length 3, expected struct ReviewInsight with 5 elements".
const std::array<FieldSpec<I>, 5> kInsightFields = {
    FieldSpec<I>{"label", Required,
                 [](const Value& v, I& o) { return records_detail::read_string(v, o.label); }},
    FieldSpec<I>{"description", Required,
                 [](const Value& v, I& o) { return records_detail::read_string(v, o.description); }},
    FieldSpec<I>{"severity", Required,
                 [](const Value& v, I& o) { return records_detail::read_string(v, o.severity); }},
    FieldSpec<I>{"keywords", Required,
                 [](const Value& v, I& o) { return records_detail::read_string_list(v, o.keywords); }},
    FieldSpec<I>{"source_apps", Keep,
                 [](const Value& v, I& o) { return records_detail::read_string_list(v, o.source_apps); }},
};

void put_strings(Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

// Always writes all five keys; an empty keywords or source_apps list is written as [] rather than
// left out.
void put(Writer& w, const I& r) {
  w.begin_object()
      .field("label", r.label)
      .field("description", r.description)
      .field("severity", r.severity);
  w.key("keywords");
  put_strings(w, r.keywords);
  w.key("source_apps");
  put_strings(w, r.source_apps);
  w.end_object();
}

// KeywordResult

void put(Writer& w, const KeywordResult& r) {
  // The top_app_urls key is left out only when the whole list is absent. Inside a present list, an
  // absent entry becomes null so positions still line up with the apps; for example, {"a", absent}
  // is written as ["a",null].
  w.begin_object()
      .field("language", r.language)
      .field("english_keyword", r.english_keyword)
      .field("translated_keyword", r.translated_keyword)
      .field_u64("opportunity_score", r.opportunity_score)
      .field("score_label", r.score_label);
  w.key("top_app_titles");
  put_strings(w, r.top_app_titles);
  if (r.top_app_urls) {
    w.key("top_app_urls").begin_array();
    for (const auto& u : *r.top_app_urls) {
      if (u) {
        w.string(*u);
      } else {
        w.null();
      }
    }
    w.end_array();
  }
  w.field("store", r.store);
  // The tests check presence, not value, so a present rating of 0.0 or a volume_score of 0 is
  // still written.
  if (r.avg_rating) w.field_f64("avg_rating", *r.avg_rating);
  if (r.rating_count) w.field_u64("rating_count", *r.rating_count);
  if (r.download_count) w.field("download_count", *r.download_count);
  if (r.developer) w.field("developer", *r.developer);
  if (r.category) w.field("category", *r.category);
  if (r.volume_score) w.field_f64("volume_score", *r.volume_score);
  if (r.difficulty_score) w.field_f64("difficulty_score", *r.difficulty_score);
  w.end_object();
}

// Mirrors put, with the same omissions, but builds a Value; floats go through float_value, so NaN
// or infinity is stored as null.
Value to_value(const KeywordResult& r) {
  Value o = Value::object();
  o["language"] = r.language;
  o["english_keyword"] = r.english_keyword;
  o["translated_keyword"] = r.translated_keyword;
  o["opportunity_score"] = r.opportunity_score;
  o["score_label"] = r.score_label;
  o["top_app_titles"] = r.top_app_titles;
  if (r.top_app_urls) {
    Value urls = Value::array();
    for (const auto& u : *r.top_app_urls) urls.push_back(opt_value(u));
    o["top_app_urls"] = std::move(urls);
  }
  o["store"] = r.store;
  if (r.avg_rating) o["avg_rating"] = float_value(*r.avg_rating);
  if (r.rating_count) o["rating_count"] = *r.rating_count;
  if (r.download_count) o["download_count"] = *r.download_count;
  if (r.developer) o["developer"] = *r.developer;
  if (r.category) o["category"] = *r.category;
  if (r.volume_score) o["volume_score"] = float_value(*r.volume_score);
  if (r.difficulty_score) o["difficulty_score"] = float_value(*r.difficulty_score);
  return o;
}

}  // namespace

Result<std::vector<AppMetadata>> AppMetadata::from_json(const Value& v) {
  return records_detail::read_list<AppMetadata>(v, read_metadata);
}

// Unlike KeywordResult, every object carries all seven keys, with absent written as null. Because
// the read_opt readers turn null back into absent, from_json restores the list, except that a
// non-finite avg_rating comes back absent.
Value AppMetadata::to_json(std::span<const AppMetadata> list) {
  Value out = Value::array();
  for (const AppMetadata& m : list) {
    Value o = Value::object();
    o["avg_rating"] = opt_value(m.avg_rating);
    o["rating_count"] = opt_value(m.rating_count);
    o["download_count"] = opt_value(m.download_count);
    o["developer"] = opt_value(m.developer);
    o["category"] = opt_value(m.category);
    o["app_id"] = opt_value(m.app_id);
    o["store_url"] = opt_value(m.store_url);
    out.push_back(std::move(o));
  }
  return out;
}

Value titles_to_json(std::span<const std::string> titles) {
  Value out = Value::array();
  for (const auto& t : titles) out.push_back(t);
  return out;
}

Result<std::vector<std::string>> titles_from_json(const Value& v) { return support::json::as_string_list(v); }

Result<ScrapeCacheValue> read_scrape_cache_value(std::string_view text) {
  auto parsed = support::json::parse(text);
  if (!parsed) return fail(parsed.error());
  ScrapeCacheValue out;
  if (!parsed->is_object()) {
    if (auto titles = titles_from_json(*parsed)) out.titles = std::move(*titles);
    return out;
  }
  // A failed read only skips the move, and its error is discarded, so out keeps its default empty
  // vector for that key while the other key is still read.
  if (auto it = parsed->find("titles"); it != parsed->end()) {
    if (auto titles = titles_from_json(*it)) out.titles = std::move(*titles);
  }
  if (auto it = parsed->find("metadata"); it != parsed->end()) {
    if (auto metadata = AppMetadata::from_json(*it)) out.metadata = std::move(*metadata);
  }
  return out;
}

std::string write_scrape_cache_value(std::span<const std::string> titles,
                                     std::span<const AppMetadata> metadata) {
  Value o = Value::object();
  // The keys are inserted here in any order; the order in the text comes from write_compact and
  // the Value type.
  o["metadata"] = AppMetadata::to_json(metadata);
  o["titles"] = titles_to_json(titles);
  return support::json::write_compact(o);
}

std::string KeywordResult::write_json() const {
  // The function-pointer parameter of write_one, of type std::type_identity_t<R>, selects the
  // KeywordResult overload of put out of the overloads in this file, while R is deduced from *this
  // alone.
  return records_detail::write_one(*this, Writer::Style::Compact, put);
}

std::string KeywordResult::write_json(std::span<const KeywordResult> results) {
  return records_detail::write_list(results, Writer::Style::Compact, put);
}

Value KeywordResult::to_json(std::span<const KeywordResult> results) {
  Value out = Value::array();
  for (const KeywordResult& r : results) out.push_back(to_value(r));
  return out;
}

std::string ReviewInsight::write_json() const {
  return records_detail::write_one(*this, Writer::Style::Compact, put);
}

std::string ReviewInsight::write_json(std::span<const ReviewInsight> insights) {
  return records_detail::write_list(insights, Writer::Style::Compact, put);
}

Result<ReviewInsight> ReviewInsight::from_json(const Value& v) {
  return records_detail::read_record<I>(v, "struct ReviewInsight", kInsightFields);
}

// A parse error is passed through unchanged; only text that parses is checked against the record
// rules.
Result<ReviewInsight> ReviewInsight::from_json_text(std::string_view text) {
  auto parsed = support::json::parse(text);
  if (!parsed) return fail(parsed.error());
  return from_json(*parsed);
}

Result<std::vector<ReviewInsight>> ReviewInsight::list_from_json(const Value& v) {
  return records_detail::read_list<ReviewInsight>(v, [](const Value& e) { return from_json(e); });
}

Result<std::vector<ReviewInsight>> ReviewInsight::list_from_json_text(std::string_view text) {
  auto parsed = support::json::parse(text);
  if (!parsed) return fail(parsed.error());
  return list_from_json(*parsed);
}

// The array read is tried first. For example, the text {"label":"x"} fails it as "expected a
// sequence", then fails the single read with "missing field `description`", and the error returned
// carries the sequence message. Text that is not JSON fails both reads with the same parse error.
Result<std::vector<ReviewInsight>> read_review_insights_reply(std::string_view text,
                                                              std::optional<std::string_view> raw) {
  auto list = ReviewInsight::list_from_json_text(text);
  if (list) return list;
  if (auto one = ReviewInsight::from_json_text(text)) {
    logging::warn("ostrel::ai", "AI returned single review insight object instead of array, wrapping");
    return std::vector<ReviewInsight>{std::move(*one)};
  }
  return fail(fmt::format("Failed to parse review insights: {}\nRaw: {}", list.error(), raw.value_or(text)));
}

}  // namespace ostrel
