// The command table and the one entry point. A synchronous body runs on the caller's thread; an
// asynchronous one runs as a task on the shared worker pool and answers when it ends.
#include <fmt/format.h>

#include <cstring>
#include <limits>

#include "db/database.hpp"
#include "lib/command_impl.hpp"
#include "settings.hpp"
#include "support/clock.hpp"
#include "support/worker_pool.hpp"

namespace ostrel::lib {

namespace detail {

// ---- arguments

Args::Args(std::string_view command, std::string_view args_json, bool bytes_payload)
    : command_(command), bytes_(bytes_payload), args_(Value::object()) {
  // A bytes payload or an empty text leaves the arguments as the empty object. For bytes, every
  // later key read fails through readable(). For an empty text, required keys report as missing
  // and optional ones read as absent.
  if (bytes_ || args_json.empty()) return;
  auto parsed = support::json::parse(args_json);
  // A parse error is kept rather than returned, so a command that reads no key still runs. Any key
  // read reports it. A valid text that is not an object, such as an array, is dropped for the
  // empty object.
  if (!parsed) {
    parse_error_ = parsed.error();
  } else if (parsed->is_object()) {
    args_ = std::move(*parsed);
  }
}

// A value already parsed skips the text path entirely. As with text, anything but an object is
// replaced by the empty object.
Args::Args(std::string_view command, Value args) : command_(command), bytes_(false), args_(Value::object()) {
  if (args.is_object()) args_ = std::move(args);
}

// Moves the value out of the arguments. The key stays in place, so a second take of the same key
// finds it but gets the moved-from contents.
Result<Value> Args::take(std::string_view key) {
  auto v = required(key);
  if (!v) return fail(v.error());
  // The arguments are this object's own, and this call may change them.
  return std::move(*const_cast<Value*>(*v));
}

std::string Args::error(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// The bytes check comes before the parse error, so a bytes call never reports a parse problem.
Status Args::readable(std::string_view key) const {
  if (bytes_) {
    return fail(error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       command_, key)));
  }
  if (parse_error_) return fail(error(key, *parse_error_));
  return {};
}

Result<const Value*> Args::required(std::string_view key) const {
  if (auto st = readable(key); !st) return fail(st.error());
  const auto it = args_.find(key);
  if (it == args_.end()) return fail(error(key, fmt::format("command {} missing required key {}", command_, key)));
  return &*it;
}

// A missing key and an explicit JSON null both come back as nullptr, so callers cannot tell them
// apart.
Result<const Value*> Args::optional(std::string_view key) const {
  if (auto st = readable(key); !st) return fail(st.error());
  const auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return static_cast<const Value*>(nullptr);
  return &*it;
}

Result<std::string> Args::text(std::string_view key) const {
  return record<std::string>(key, support::json::as_string);
}

Result<std::uint64_t> Args::id(std::string_view key) const {
  return record<std::uint64_t>(key, support::json::as_u64);
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  return record<std::vector<std::string>>(key, support::json::as_string_list);
}

namespace {

// There are three outcomes. Non-integers get a type error. Negative integers fail and are printed
// as signed, so -1 reads as "integer `-1`". 4294967296 fails for being above the u32 maximum,
// while 4294967295 passes.
Result<std::uint32_t> as_u32(const Value& value) {
  if (!value.is_number_integer()) {
    return fail(fmt::format("invalid type: {}, expected u32", support::json::describe(value)));
  }
  if (!value.is_number_unsigned()) {
    return fail(fmt::format("invalid value: integer `{}`, expected u32", value.get<std::int64_t>()));
  }
  const auto n = value.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("invalid value: integer `{}`, expected u32", n));
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// A missing or null key gives a successful empty optional. A reader failure is rewrapped by
// error() with the key and the command name.
template <class T, class F>
Result<std::optional<T>> Args::optional_of(std::string_view key, F&& read) const {
  auto v = optional(key);
  if (!v) return fail(v.error());
  if (*v == nullptr) return std::optional<T>();
  auto r = read(**v);
  if (!r) return fail(error(key, r.error()));
  return std::optional<T>(std::move(*r));
}

Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  return optional_of<std::string>(key, support::json::as_string);
}

Result<std::optional<std::uint64_t>> Args::opt_id(std::string_view key) const {
  return optional_of<std::uint64_t>(key, support::json::as_u64);
}

Result<std::optional<std::uint32_t>> Args::opt_count(std::string_view key) const {
  return optional_of<std::uint32_t>(key, as_u32);
}

Result<std::optional<std::vector<std::string>>> Args::opt_texts(std::string_view key) const {
  return optional_of<std::vector<std::string>>(key, support::json::as_string_list);
}

Result<std::optional<bool>> Args::opt_flag(std::string_view key) const {
  return optional_of<bool>(key, support::json::as_bool);
}

// ---- state

Result<const db::Database*> Env::db() const {
  // Each piece of state the context lacks becomes a failure naming the command, instead of a null
  // pointer the body would dereference.
  if (ctx.db == nullptr) return fail(fmt::format("state `db` is not managed for command `{}`", command));
  return ctx.db;
}

Result<ScanState*> Env::state() const {
  if (ctx.state == nullptr) return fail(fmt::format("state `state` is not managed for command `{}`", command));
  return ctx.state;
}

Result<std::filesystem::path> Env::app_data_dir() const {
  // A directory resolver in the context takes precedence over the settings lookup. An empty result
  // from either becomes "unknown path".
  auto dir = ctx.app_data_dir ? ctx.app_data_dir() : settings::app_data_dir();
  if (!dir) return fail("unknown path");
  return *dir;
}

// The clock, sleeper and settings each use a context override when one is set, and otherwise the
// real one.
const support::Clock& Env::clock() const { return ctx.clock ? *ctx.clock : support::system_clock(); }

support::Sleeper& Env::sleeper() const { return ctx.sleeper ? *ctx.sleeper : support::real_sleeper(); }

settings::AppSettings Env::settings() const { return ctx.load_settings ? ctx.load_settings() : settings::load_settings(); }

// ---- answers

std::string json_null() { return "null"; }
std::string json_bool(bool b) { return b ? "true" : "false"; }
std::string json_u64(std::uint64_t n) { return std::to_string(n); }
std::string json_i64(std::int64_t n) { return std::to_string(n); }
std::string json_text(std::string_view s) { return support::json::quote(s); }

std::string json_texts(std::span<const std::string> items) {
  Writer w;
  w.begin_array();
  for (const auto& s : items) w.string(s);
  w.end_array();
  return w.take();
}

}  // namespace detail

namespace {

using detail::Body;

struct Entry {
  std::string_view name;
  CommandKind kind;
  Body body;
};

// Each name in the two command lists becomes an entry holding its own spelling and a pointer to
// detail's function of the same name. The sync commands come first, then the async ones.
#define OSTREL_SYNC_ENTRY(name) Entry{#name, CommandKind::Sync, &detail::name},
#define OSTREL_ASYNC_ENTRY(name) Entry{#name, CommandKind::Async, &detail::name},
constexpr Entry kTable[] = {OSTREL_SYNC_COMMANDS(OSTREL_SYNC_ENTRY) OSTREL_ASYNC_COMMANDS(OSTREL_ASYNC_ENTRY)};
#undef OSTREL_SYNC_ENTRY
#undef OSTREL_ASYNC_ENTRY

// The count must match the length of kCommands, which copies this table index by index. Adding a
// command means changing both 74s.
static_assert(std::size(kTable) == 74);

// Length first, then the bytes in place: no string is built.
const Entry* find(std::string_view name) {
  for (const Entry& e : kTable) {
    if (e.name.size() == name.size() && std::memcmp(e.name.data(), name.data(), name.size()) == 0) return &e;
  }
  return nullptr;
}

// Parsed arguments take precedence over the text. They are then reset so the call object holds no
// moved-from value. Any exception a body throws becomes a failed answer. A success carries the
// body's JSON as is, while a failure's message is quoted as a JSON string.
Answer run_body(const Context& ctx, const Entry& e, Call& call) {
  detail::Args args = call.args ? detail::Args(e.name, std::move(*call.args))
                                : detail::Args(e.name, call.args_json, call.bytes_payload);
  call.args.reset();
  detail::Env env{ctx, args, e.name};
  Result<std::string> r = [&]() -> Result<std::string> {
    try {
      return e.body(env);
    } catch (const std::exception& ex) {
      return fail(ex.what());
    }
  }();
  if (r) return Answer{true, std::move(*r)};
  return Answer{false, detail::json_text(r.error())};
}

}  // namespace

// Built once at static initialisation, in the table's order: names and kinds only, without the
// bodies.
const std::array<CommandName, 74> kCommands = [] {
  std::array<CommandName, 74> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = CommandName{kTable[i].name, kTable[i].kind};
  return out;
}();

// Returns false only for a name absent from the table, with no reply made. Otherwise it returns
// true at once. For a synchronous command, the reply has already run on this thread by then. For
// an asynchronous one, the reply may come later from another thread.
bool invoke_handler(const Context& ctx, Call call) {
  const Entry* e = find(call.name);
  if (e == nullptr) return false;
  if (e->kind == CommandKind::Sync) {
    Answer a = run_body(ctx, *e, call);
    if (call.reply) call.reply(std::move(a));
    return true;
  }
  // The task owns a copy of the context and the call: nothing of it stays with the caller.
  auto task = [ctx, e, call = std::move(call)]() mutable {
    Answer a = run_body(ctx, *e, call);
    if (call.reply) call.reply(std::move(a));
  };
  // A spawn function in the context takes precedence over the shared worker pool.
  if (ctx.spawn) {
    ctx.spawn(std::move(task));
  } else {
    support::WorkerPool::shared().submit(std::move(task));
  }
  return true;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace ostrel::lib
