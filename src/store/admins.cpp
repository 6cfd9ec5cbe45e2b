/*
 * Reads and writes the admins table through the Store's connection, prepared statements and run
 * helper. Password hashes are stored as given.
 */
#include "store/store.h"

namespace quarn::store {

Result<bool> Store::HasAdmin() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare("SELECT COUNT(*) FROM admins");
  if (!stmt.ok()) return stmt.status();
  auto row = stmt.value().step();
  if (!row.ok()) return row.status();
  // COUNT(*) returns one row, so the result is false only when that count is zero or no row came
  // back.
  return row.value() && stmt.value().int64(0) > 0;
}

Status Store::CreateAdmin(const std::string& username, const std::string& passwordHash) {
  return run("INSERT INTO admins (username, password_hash, created_at) VALUES (?,?,?)", username,
             passwordHash, now());
}

Result<AdminCredentials> Store::GetAdmin(const std::string& username) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare("SELECT id, password_hash FROM admins WHERE username=?");
  if (!stmt.ok()) return stmt.status();
  Statement& s = stmt.value().bind(1, username);
  auto row = s.step();
  if (!row.ok()) return row.status();
  // A missing username is reported as ErrNotFound, not as an empty record.
  if (!row.value()) return ErrNotFound();
  return AdminCredentials{s.int64(0), s.text(1)};
}

Status Store::UpdateAdminPassword(int64_t id, const std::string& passwordHash) {
  return run("UPDATE admins SET password_hash=? WHERE id=?", passwordHash, id);
}

}  // namespace quarn::store
