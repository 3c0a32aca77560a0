// JSON forms of the chat-completion records: the request is written by hand (fixed key order),
// the reply is read strictly but skips every key it does not name.
#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "ai/client.hpp"

namespace ostrel::ai {

namespace json = support::json;

// Keys are written as model, messages, temperature, then max_tokens only when it is set; each
// message is an object with role before content.
std::string write_request_json(const ChatCompletionRequest& request) {
  json::Writer w;
  w.begin_object();
  w.field("model", request.model);
  w.key("messages").begin_array();
  for (const auto& m : request.messages) {
    w.begin_object().field("role", m.role).field("content", m.content).end_object();
  }
  w.end_array();
  w.key("temperature").f32(request.temperature);
  if (request.max_tokens) w.field_u64("max_tokens", *request.max_tokens);
  w.end_object();
  return w.take();
}

namespace {

// A record arrives as an object, or as an array holding its fields in declaration order.
struct RecordView {
  const json::Value* object = nullptr;
  const json::Value* array = nullptr;
};

// An array must hold exactly the given number of fields, with one message for too few and another
// for too many: a 2-element TokenUsage fails with "invalid length 2, expected struct TokenUsage
// with 3 elements". Any type other than object or array is refused with its description.
Result<RecordView> record_view(const json::Value& v, std::string_view name, std::size_t fields) {
  if (v.is_object()) return RecordView{&v, nullptr};
  if (v.is_array()) {
    if (v.size() < fields) {
      return fail(fmt::format("invalid length {}, expected struct {} with {} element{}", v.size(),
                              name, fields, fields == 1 ? "" : "s"));
    }
    if (v.size() > fields) {
      return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    }
    return RecordView{nullptr, &v};
  }
  return fail(fmt::format("invalid type: {}, expected struct {}", json::describe(v), name));
}

// The field at `index` of an array record, or the key of an object record (null when absent).
const json::Value* field_of(const RecordView& r, std::size_t index, const char* key) {
  // The index is in range because record_view has already matched the array's length to the field
  // count and every caller passes an index below it.
  if (r.array) return &(*r.array)[index];
  auto it = r.object->find(key);
  return it == r.object->end() ? nullptr : &*it;
}

Result<const json::Value*> required(const RecordView& r, std::size_t index, const char* key) {
  const json::Value* v = field_of(r, index, key);
  if (!v) return fail(fmt::format("missing field `{}`", key));
  return v;
}

Result<std::uint32_t> read_u32(const json::Value& v) {
  auto n = json::as_u64(v);
  if (!n) return fail(n.error());
  // Values above the u32 maximum, 4294967295, are refused rather than truncated by the cast below.
  if (*n > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("invalid value: integer `{}`, expected u32", *n));
  }
  return static_cast<std::uint32_t>(*n);
}

Result<TokenUsage> read_usage(const json::Value& v) {
  auto r = record_view(v, "TokenUsage", 3);
  if (!r) return fail(r.error());
  TokenUsage u;
  // keys and slots pair up by index, in the same order the array form uses.
  const char* keys[] = {"prompt_tokens", "completion_tokens", "total_tokens"};
  std::uint32_t* slots[] = {&u.prompt_tokens, &u.completion_tokens, &u.total_tokens};
  for (std::size_t i = 0; i < 3; ++i) {
    auto f = required(*r, i, keys[i]);
    if (!f) return fail(f.error());
    auto n = read_u32(**f);
    if (!n) return fail(n.error());
    *slots[i] = *n;
  }
  return u;
}

// A choice must hold a message whose content is a string; a choice or message in array form has
// exactly one element.
Result<Choice> read_choice(const json::Value& v) {
  auto r = record_view(v, "Choice", 1);
  if (!r) return fail(r.error());
  auto m = required(*r, 0, "message");
  if (!m) return fail(m.error());
  auto mr = record_view(**m, "ResponseMessage", 1);
  if (!mr) return fail(mr.error());
  auto c = required(*mr, 0, "content");
  if (!c) return fail(c.error());
  auto text = json::as_string(**c);
  if (!text) return fail(text.error());
  return Choice{ResponseMessage{std::move(*text)}};
}

Result<ChatCompletionResponse> read_response(const json::Value& v) {
  auto r = record_view(v, "ChatCompletionResponse", 2);
  if (!r) return fail(r.error());
  ChatCompletionResponse out;
  auto choices = required(*r, 0, "choices");
  if (!choices) return fail(choices.error());
  // choices is required and must be an array; the first choice that fails to read fails the whole
  // response.
  if (!(*choices)->is_array()) {
    return fail(fmt::format("invalid type: {}, expected a sequence", json::describe(**choices)));
  }
  for (const auto& c : **choices) {
    auto choice = read_choice(c);
    if (!choice) return fail(choice.error());
    out.choices.push_back(std::move(*choice));
  }
  // usage is optional: absent or null leaves out.usage as it was, anything else must read as a
  // TokenUsage.
  const json::Value* usage = field_of(*r, 1, "usage");
  if (usage && !usage->is_null()) {
    auto u = read_usage(*usage);
    if (!u) return fail(u.error());
    out.usage = *u;
  }
  return out;
}

}  // namespace

Result<ChatCompletionResponse> parse_response(std::string_view body) {
  auto v = json::parse(body);
  if (!v) return fail(v.error());
  // Exceptions thrown while reading the parsed value become failures carrying their message.
  try {
    return read_response(*v);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// In array form all three fields exist, so the missing-field checks at the end only apply to
// objects; api_key may be absent or null and then keeps its default.
Result<AIConfig> AIConfig::deserialize(const json::Value& value) {
  auto r = record_view(value, "AIConfig", 3);
  if (!r) return fail(r.error());
  AIConfig config;
  // Declaration order, as the fields are met in an array.
  if (auto f = field_of(*r, 0, "api_base_url")) {
    auto s = json::as_string(*f);
    if (!s) return fail(s.error());
    config.api_base_url = std::move(*s);
  }
  if (auto f = field_of(*r, 1, "api_key"); f && !f->is_null()) {
    auto s = json::as_string(*f);
    if (!s) return fail(s.error());
    config.api_key = std::move(*s);
  }
  if (auto f = field_of(*r, 2, "model_name")) {
    auto s = json::as_string(*f);
    if (!s) return fail(s.error());
    config.model_name = std::move(*s);
  }
  // Presence is checked after reading, so a present field of the wrong type is reported before
  // another field's absence.
  if (!field_of(*r, 0, "api_base_url")) return fail("missing field `api_base_url`");
  if (!field_of(*r, 2, "model_name")) return fail("missing field `model_name`");
  return config;
}

}  // namespace ostrel::ai
