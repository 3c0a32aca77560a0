#pragma once
// The schema and how older files reach the current version. Private to the module.
#include <cstdint>
#include <functional>
#include <sqlite3.h>

#include "support/result.hpp"

namespace ostrel::db::detail {

// Runs the statements of one migration step (1 to 30) on the connection. The caller wraps the
// step and its version row in one transaction.
Status run_migration_step(sqlite3* db, std::uint32_t step);

// Brings the file to the current version, one step per write transaction (BEGIN IMMEDIATE).
// `seen_version` is the version the caller read without a lock; each step is chosen from the
// version read again under the lock, so processes opening the file at the same moment never run
// a step twice. `on_step` (when set) runs after each step is committed.
Status migrate(sqlite3* db, std::uint32_t seen_version, const std::function<void()>& on_step = {});

}  // namespace ostrel::db::detail
