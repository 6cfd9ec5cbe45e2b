/*
 * Stores TLS certificates and the single ACME account row. Each cert write (create, delete, site
 * assignment, content update) finishes by calling BumpConfig, so the config version rises after
 * it; SaveACMEAccount does not. Rows are read with RowReader, which takes columns in SELECT order.
 */
#include "store/row_reader.h"
#include "store/store.h"

namespace quarn::store {

Status Store::CreateCert(const std::string& name, const std::string& domains,
                         const std::string& cert, const std::string& key, int64_t* id) {
  *id = 0;
  {
    // The block ends the connection handle before BumpConfig runs, and it reads the new row id on
    // the same connection that inserted it.
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    Status st = conn.value().run(
        "INSERT INTO certs (name, domains, cert, key, created_at) VALUES (?,?,?,?,?)", name,
        domains, cert, key, now());
    if (!st.ok()) return st;
    *id = conn.value().lastInsertRowid();
  }
  // If the bump fails, the insert stays done and *id already holds the new id.
  return BumpConfig().status();
}

Result<std::vector<Cert>> Store::ListCerts() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  // The list leaves out cert and key, so those members stay empty.
  auto stmt =
      conn.value().prepare("SELECT id, name, domains, created_at FROM certs ORDER BY id DESC");
  if (!stmt.ok()) return stmt.status();
  std::vector<Cert> certs;
  for (;;) {
    auto row = stmt.value().step();
    if (!row.ok()) return row.status();
    if (!row.value()) break;
    RowReader r(stmt.value());
    Cert c;
    // Reads must follow the SELECT's column order.
    c.id = r.int64();
    c.name = r.text();
    c.domains = r.text();
    c.createdAt = r.int64();
    if (!r.status().ok()) return r.status();
    certs.push_back(std::move(c));
  }
  return certs;
}

Result<Cert> Store::GetCertFull(int64_t id) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt =
      conn.value().prepare("SELECT id, name, domains, cert, key, created_at FROM certs WHERE id=?");
  if (!stmt.ok()) return stmt.status();
  auto row = stmt.value().bind(1, id).step();
  if (!row.ok()) return row.status();
  if (!row.value()) return ErrNotFound();
  RowReader r(stmt.value());
  Cert c;
  c.id = r.int64();
  c.name = r.text();
  c.domains = r.text();
  c.cert = r.text();
  c.key = r.text();
  c.createdAt = r.int64();
  if (!r.status().ok()) return r.status();
  return c;
}

Status Store::DeleteCert(int64_t id) {
  // Sites using the cert are reset to cert_id 0 before the row is deleted; an error in either step
  // skips the bump.
  Status st = run("UPDATE sites SET cert_id=0 WHERE cert_id=?", id);
  if (st.ok()) st = runOnRow("DELETE FROM certs WHERE id=?", id);
  if (!st.ok()) return st;
  return BumpConfig().status();
}

Status Store::SetSiteCert(int64_t siteID, int64_t certID) {
  Status st = run("UPDATE sites SET cert_id=?, updated_at=? WHERE id=?", certID, now(), siteID);
  if (!st.ok()) return st;
  return BumpConfig().status();
}

Status Store::UpdateCertContent(int64_t id, const std::string& cert, const std::string& key,
                                int64_t expiresAt) {
  Status st =
      run("UPDATE certs SET cert=?, key=?, expires_at=? WHERE id=?", cert, key, expiresAt, id);
  if (!st.ok()) return st;
  return BumpConfig().status();
}

Result<Store::ACMEAccount> Store::GetACMEAccount() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(
      "SELECT COALESCE(key_pem, ''), COALESCE(uri, '') FROM acme_account WHERE id=1");
  if (!stmt.ok()) return stmt.status();
  auto row = stmt.value().step();
  if (!row.ok()) return row.status();
  // A missing account row yields an empty account rather than an error; COALESCE likewise turns
  // NULL columns into empty strings.
  if (!row.value()) return ACMEAccount{};
  RowReader r(stmt.value());
  ACMEAccount a;
  a.keyPEM = r.text();
  a.uri = r.text();
  if (!r.status().ok()) return r.status();
  return a;
}

Status Store::SaveACMEAccount(const std::string& keyPEM, const std::string& uri) {
  // Upserts the single row with id 1, which GetACMEAccount reads.
  return run(
      "INSERT INTO acme_account (id, key_pem, uri) VALUES (1, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET key_pem=excluded.key_pem, uri=excluded.uri",
      keyPEM, uri);
}

}  // namespace quarn::store
