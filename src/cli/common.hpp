#pragma once
// Plumbing shared by the command-line handlers.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "db/database.hpp"
#include "support/result.hpp"

namespace ostrel::cli::detail {

// The application-data folder's database; "DB init failed: {}" when it cannot be opened.
Result<db::Database> open_database();

// The texts one after another on `out`, flushed at once; "Failed to write the output: {}" when
// they could not be written.
Status write_output(std::FILE* out, std::initializer_list<std::string_view> parts);

// One JSON document and a line break on standard output, flushed at once; fails when it could
// not be written.
Status print_document(std::string_view json);

// A notice line on standard error.
void notice(std::string_view line);

// Row ids are never negative: a negative id names no row.
inline std::optional<std::uint64_t> row_id(std::int64_t id) {
  if (id < 0) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

inline constexpr std::string_view kNoRows = "Query returned no rows";

// The listing a command-line id names; "Query returned no rows" for a negative id.
inline Result<StoreListing> listing_by_id(db::Database& database, std::int64_t id) {
  auto row = row_id(id);
  if (!row) return std::unexpected(std::string(kNoRows));
  return database.get_listing_by_id(*row);
}

}  // namespace ostrel::cli::detail
