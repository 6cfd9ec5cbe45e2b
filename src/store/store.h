#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"
#include "store/cert.h"
#include "store/node.h"
#include "store/site.h"
#include "store/sqlite.h"
#include "store/stats.h"

namespace quarn::store {

// The store's one not-found error: "记录不存在".
Status ErrNotFound();

// Wall-clock time stamp in whole seconds since the Unix epoch.
int64_t now();
// How booleans are stored: 1 for true, 0 for false.
inline int64_t b2i(bool b) { return b ? 1 : 0; }

struct AdminCredentials {
  int64_t id = 0;
  std::string passwordHash;
};

// The database of the master. Safe for use from any thread: all statements
// share one connection and run one at a time.
class Store {
 public:
  // Opens (creating when missing) and migrates the database file.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  Status Close();

  // Administrators.
  Result<bool> HasAdmin();
  Status CreateAdmin(const std::string& username, const std::string& passwordHash);
  Result<AdminCredentials> GetAdmin(const std::string& username);
  Status UpdateAdminPassword(int64_t id, const std::string& passwordHash);

  // Sites. Each successful change raises the configuration version once,
  // after its writes.
  // Normalises the record's origins in place; *id gets the new id, also when
  // only the version raise failed.
  Status CreateSite(Site& site, int64_t* id);
  Status UpdateSite(Site& site);
  // Ordered by id, node ids filled; an empty list when there are none.
  Result<std::vector<Site>> ListSites();
  // The sites assigned to one node, ordered by id, node ids filled: what
  // ListSites would give filtered by assignment, without reading the others.
  Result<std::vector<Site>> ListSitesOfNode(int64_t nodeID);
  Result<Site> GetSite(int64_t id);
  Status DeleteSite(int64_t id);
  // Replaces the site's node assignments (a repeated id counts once).
  Status SetSiteNodes(int64_t siteID, const std::vector<int64_t>& nodeIDs);

  // Nodes. Creating, re-keying and deleting a node do not raise the
  // configuration version here; the management API does.
  Result<int64_t> CreateNode(const std::string& name, const std::string& token);
  Result<std::vector<Node>> ListNodes();
  // Only id, name, token, last seen, last address and agent version.
  Result<Node> GetNodeByToken(const std::string& token);
  Status ResetNodeToken(int64_t id, const std::string& token);
  Status DeleteNode(int64_t id);
  // Records the node's health and answers the current configuration version.
  Result<int64_t> NodeHeartbeat(int64_t id, const std::string& ip, const Heartbeat& hb);

  // Certificates. Creating, deleting, binding and replacing raise the version.
  // *id gets the new id, also when only the version raise failed.
  Status CreateCert(const std::string& name, const std::string& domains, const std::string& cert,
                    const std::string& key, int64_t* id);
  // Newest first, without chain and key.
  Result<std::vector<Cert>> ListCerts();
  Result<Cert> GetCertFull(int64_t id);
  Status DeleteCert(int64_t id);
  Status SetSiteCert(int64_t siteID, int64_t certID);
  Status UpdateCertContent(int64_t id, const std::string& cert, const std::string& key,
                           int64_t expiresAt);

  // The one ACME account; two empty texts before the first save.
  struct ACMEAccount {
    std::string keyPEM;
    std::string uri;
  };
  Result<ACMEAccount> GetACMEAccount();
  Status SaveACMEAccount(const std::string& keyPEM, const std::string& uri);

  // Traffic statistics. A report is stored all or nothing, in one
  // transaction; counters of the same minute, node and site add up.
  Status AddStats(const std::vector<StatRecord>& records);
  // Per-minute totals from since on, for one site when siteID > 0.
  Result<std::vector<StatsPoint>> StatsTimeseries(int64_t since, int64_t siteID);
  // Per-site totals from since on, largest byte total first.
  Result<std::vector<SiteStats>> StatsPerSite(int64_t since);

  // The global configuration version that nodes watch.
  Result<int64_t> ConfigVersion();
  // Raises the version by one and returns what it then reads.
  Result<int64_t> BumpConfig();

 private:
  explicit Store(std::unique_ptr<Database> db) : db_(std::move(db)) {}
  Status migrate();
  Status ensureColumns();
  Result<Connection> connection();
  // One statement on the shared connection; see Connection::run.
  template <class... Args>
  Status run(std::string_view sql, const Args&... args) {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    return conn.value().run(sql, args...);
  }
  // One statement that must change a row: ErrNotFound when it changed none.
  template <class... Args>
  Status runOnRow(std::string_view sql, const Args&... args) {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    Status st = conn.value().run(sql, args...);
    if (st.ok() && conn.value().changes() == 0) return ErrNotFound();
    return st;
  }
  Status writeSiteRow(Site& site, bool create, int64_t* id);
  Status loadSiteNodes(std::vector<Site>& sites);
  Result<std::vector<Site>> querySites(const std::string& where, int64_t arg);

  std::unique_ptr<Database> db_;
};

}  // namespace quarn::store
