// Asynchronous commands whose bodies have not landed yet: each answers that it is not there.
#include <fmt/format.h>

#include "lib/command_impl.hpp"

namespace ostrel::lib::detail {

#define OSTREL_PENDING_COMMANDS(X) \
  X(cmd_fetch_competitor_detail) X(cmd_get_keyword_gaps) X(cmd_get_suggestions) X(cmd_publish_to_store) X(cmd_submit_feedback)

#define OSTREL_PENDING_BODY(name) \
  Result<std::string> name(const Env&) { return fail(fmt::format("Command {} is not available yet", #name)); }
OSTREL_PENDING_COMMANDS(OSTREL_PENDING_BODY)
#undef OSTREL_PENDING_BODY

}  // namespace ostrel::lib::detail
