#include "store/row_reader.h"
#include "store/store.h"

namespace quarn::store {

Status Store::CreateCert(const std::string& name, const std::string& domains,
                         const std::string& cert, const std::string& key, int64_t* id) {
  *id = 0;
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    auto stmt = conn.value().prepare(
        "INSERT INTO certs (name, domains, cert, key, created_at) VALUES (?,?,?,?,?)");
    if (!stmt.ok()) return stmt.status();
    Status st =
        stmt.value().bind(1, name).bind(2, domains).bind(3, cert).bind(4, key).bind(5, now()).run();
    if (!st.ok()) return st;
    *id = conn.value().lastInsertRowid();
  }
  return BumpConfig().status();
}

Result<std::vector<Cert>> Store::ListCerts() {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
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
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    {
      auto stmt = conn.value().prepare("UPDATE sites SET cert_id=0 WHERE cert_id=?");
      if (!stmt.ok()) return stmt.status();
      Status st = stmt.value().bind(1, id).run();
      if (!st.ok()) return st;
    }
    auto stmt = conn.value().prepare("DELETE FROM certs WHERE id=?");
    if (!stmt.ok()) return stmt.status();
    Status st = stmt.value().bind(1, id).run();
    if (!st.ok()) return st;
    if (conn.value().changes() == 0) return ErrNotFound();
  }
  return BumpConfig().status();
}

Status Store::SetSiteCert(int64_t siteID, int64_t certID) {
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    auto stmt = conn.value().prepare("UPDATE sites SET cert_id=?, updated_at=? WHERE id=?");
    if (!stmt.ok()) return stmt.status();
    Status st = stmt.value().bind(1, certID).bind(2, now()).bind(3, siteID).run();
    if (!st.ok()) return st;
  }
  return BumpConfig().status();
}

Status Store::UpdateCertContent(int64_t id, const std::string& cert, const std::string& key,
                                int64_t expiresAt) {
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    auto stmt = conn.value().prepare("UPDATE certs SET cert=?, key=?, expires_at=? WHERE id=?");
    if (!stmt.ok()) return stmt.status();
    Status st = stmt.value().bind(1, cert).bind(2, key).bind(3, expiresAt).bind(4, id).run();
    if (!st.ok()) return st;
  }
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
  if (!row.value()) return ACMEAccount{};
  RowReader r(stmt.value());
  ACMEAccount a;
  a.keyPEM = r.text();
  a.uri = r.text();
  if (!r.status().ok()) return r.status();
  return a;
}

Status Store::SaveACMEAccount(const std::string& keyPEM, const std::string& uri) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(
      "INSERT INTO acme_account (id, key_pem, uri) VALUES (1, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET key_pem=excluded.key_pem, uri=excluded.uri");
  if (!stmt.ok()) return stmt.status();
  return stmt.value().bind(1, keyPEM).bind(2, uri).run();
}

}  // namespace quarn::store
