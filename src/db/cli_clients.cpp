// Command-line clients that log in with one-time passwords.
#include "db/database.hpp"
#include "db/sql.hpp"

namespace ostrel::db {

using detail::Row;

Result<std::int64_t> Database::create_cli_client(std::string_view name, std::string_view keychain_ref) const {
  auto s = session();
  // The UNIQUE keychain_ref refuses a second client under a name already in use.
  return s.insert("INSERT INTO cli_clients (name, keychain_ref) VALUES (?1, ?2)", name, keychain_ref);
}

Result<std::vector<CliClient>> Database::list_cli_clients() const {
  auto s = session();
  return s.query_list(
      "SELECT id, name, keychain_ref, last_used_step, created_at FROM cli_clients ORDER BY created_at DESC",
      [](Row& r) { return CliClient{r.u64(0), r.text(1), r.text(2), r.u64(3), r.text(4)}; });
}

Result<bool> Database::update_cli_client_step(std::uint64_t id, std::uint64_t step) const {
  auto s = session();
  // The comparison in the statement makes check and update one step: two logins racing with the
  // same code cannot both record it.
  auto n = s.changed("UPDATE cli_clients SET last_used_step = ?1 WHERE id = ?2 AND last_used_step < ?1", step, id);
  if (!n) return fail(std::move(n.error()));
  return *n == 1;
}

Result<std::string> Database::revoke_cli_client(std::uint64_t id) const {
  auto s = session();
  return s.transaction([&]() -> Result<std::string> {
    auto ref = s.query_one("SELECT keychain_ref FROM cli_clients WHERE id = ?1", [](Row& r) { return r.text(0); }, id);
    if (!ref) return ref;
    if (auto st = s.run("DELETE FROM cli_clients WHERE id = ?1", id); !st) return fail(std::move(st.error()));
    return ref;
  });
}

}  // namespace ostrel::db
