#pragma once
// The schema and how older files reach the current version. Private to the module.
#include <cstdint>
#include <sqlite3.h>

#include "support/result.hpp"

namespace ostrel::db::detail {

// Runs the statements of one migration step (1 to 30) on the connection. The caller wraps the
// step and its version row in one transaction.
Status run_migration_step(sqlite3* db, std::uint32_t step);

}  // namespace ostrel::db::detail
