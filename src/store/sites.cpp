/*
 * Reads and writes site rows and their node assignments. A write goes through writeSiteRow, which
 * stores list fields as JSON text and domains as comma-joined text; SetSiteNodes then replaces the
 * assignment rows, and BumpConfig raises the configuration version. A read selects kSiteColumns,
 * decodes each row with scanSite, and then loadSiteNodes fills every site's nodeIDs from
 * site_nodes. The column lists, the placeholders, the bind order and the scan order all have to
 * agree position by position.
 */
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "common/strings.h"
#include "store/row_reader.h"
#include "store/store.h"

namespace quarn::store {

namespace {

// Order must match the reads in scanSite: 38 columns, with id first and the two timestamps last.
constexpr const char* kSiteColumns =
    "id, domains, origin_scheme, origin_host, origin_port, origin_host_header, cache_enabled, "
    "cache_rules, cert_id, force_https, websocket, cc_enabled, cc_limit, cc_window, cc_action, "
    "ip_blacklist, ip_whitelist, uri_blacklist, ua_blacklist, hotlink_enabled, "
    "hotlink_whitelist, hotlink_allow_empty, hotlink_action, hotlink_redirect, origins, "
    "lb_strategy, geo_enabled, geo_mode, geo_countries, geo_provinces, acme, cc_url, "
    "cc_black_times, cc_global_limit, cc_global_window, status, created_at, updated_at";

// 37 placeholders: the 35 shared columns bound by bindSiteColumns, then created_at and updated_at.
constexpr const char* kInsertSite =
    "INSERT INTO sites (domains, origin_scheme, origin_host, origin_port, origin_host_header, "
    "cache_enabled, cache_rules, cert_id, force_https, websocket, cc_enabled, cc_limit, "
    "cc_window, cc_action, ip_blacklist, ip_whitelist, uri_blacklist, ua_blacklist, "
    "hotlink_enabled, hotlink_whitelist, hotlink_allow_empty, hotlink_action, hotlink_redirect, "
    "origins, lb_strategy, geo_enabled, geo_mode, geo_countries, geo_provinces, acme, cc_url, "
    "cc_black_times, cc_global_limit, cc_global_window, status, created_at, updated_at) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// Also 37 placeholders: the 35 shared columns, then updated_at and the id; created_at is never
// rewritten.
constexpr const char* kUpdateSite =
    "UPDATE sites SET domains=?, origin_scheme=?, origin_host=?, origin_port=?, "
    "origin_host_header=?, cache_enabled=?, cache_rules=?, cert_id=?, force_https=?, "
    "websocket=?, cc_enabled=?, cc_limit=?, cc_window=?, cc_action=?, ip_blacklist=?, "
    "ip_whitelist=?, uri_blacklist=?, ua_blacklist=?, hotlink_enabled=?, hotlink_whitelist=?, "
    "hotlink_allow_empty=?, hotlink_action=?, hotlink_redirect=?, origins=?, lb_strategy=?, "
    "geo_enabled=?, geo_mode=?, geo_countries=?, geo_provinces=?, acme=?, cc_url=?, "
    "cc_black_times=?, cc_global_limit=?, cc_global_window=?, status=?, updated_at=? WHERE id=?";

// An absent list and an empty one both give empty text. Items are joined as they stand, without
// trimming; splitCSV cleans them when they are read back.
std::string joinComma(const std::optional<std::vector<std::string>>& items) {
  std::string out;
  if (!items) return out;
  for (size_t i = 0; i < items->size(); ++i) {
    if (i) out.push_back(',');
    out += (*items)[i];
  }
  return out;
}

template <class T>
std::string encodeList(const std::optional<std::vector<T>>& list) {
  // Records of strings and integers always encode.
  return json::encodeText(list).value();
}

// Stored JSON lists decode only when non-empty; a text that does not decode
// gives an empty list and never fails the read.
template <class T>
std::optional<std::vector<T>> decodeList(const std::string& text) {
  // Empty text reads as an absent list, not as an empty one.
  if (text.empty()) return std::nullopt;
  auto value = json::decodeExact(text);
  if (!value.ok()) return std::vector<T>{};
  std::optional<std::vector<T>> out;
  // Valid JSON of the wrong shape also gives an empty list.
  if (!json::fromValue(value.value(), out).ok()) return std::vector<T>{};
  return out;
}

Result<Site> scanSite(const Statement& stmt) {
  RowReader r(stmt);
  Site s;
  s.id = r.int64();
  // Stored text such as "A.test, b" becomes ["a.test", "b"]; text with no domains leaves domains
  // absent rather than empty.
  std::vector<std::string> domains = splitCSV(r.text());
  if (!domains.empty()) s.domains = std::move(domains);
  s.originScheme = r.text();
  s.originHost = r.text();
  s.originPort = r.int64();
  s.originHostHeader = r.text();
  s.cacheEnabled = r.flag();
  s.cacheRules = decodeList<CacheRuleRaw>(r.text());
  s.certID = r.int64();
  s.forceHTTPS = r.flag();
  s.webSocket = r.flag();
  s.ccEnabled = r.flag();
  s.ccLimit = r.int64();
  s.ccWindow = r.int64();
  s.ccAction = r.text();
  s.ipBlacklist = r.text();
  s.ipWhitelist = r.text();
  s.uriBlacklist = r.text();
  s.uaBlacklist = r.text();
  s.hotlinkEnabled = r.flag();
  s.hotlinkWhitelist = r.text();
  s.hotlinkAllowEmpty = r.flag();
  s.hotlinkAction = r.text();
  s.hotlinkRedirect = r.text();
  s.origins = decodeList<OriginRaw>(r.text());
  s.lbStrategy = r.text();
  s.geoEnabled = r.flag();
  s.geoMode = r.text();
  // An empty stored mode reads as deny, the column's default.
  if (s.geoMode.empty()) s.geoMode = "deny";
  s.geoCountries = r.text();
  s.geoProvinces = r.text();
  s.acme = r.flag();
  s.ccUrl = r.text();
  s.ccBlackTimes = r.int64();
  s.ccGlobalLimit = r.int64();
  s.ccGlobalWindow = r.int64();
  s.status = r.flag();
  s.createdAt = r.int64();
  s.updatedAt = r.int64();
  // One check covers all 38 columns, since the reader keeps the first failure.
  if (!r.status().ok()) return r.status();
  return s;
}

// Binds the 35 columns shared by insert and update, from domains to status.
void bindSiteColumns(Statement& st, const Site& s, const std::string& cacheRules,
                     const std::string& origins) {
  // Placeholders 1 to 35 in the order of the statements' shared columns; booleans go through b2i,
  // and the caller passes both JSON texts already encoded.
  int i = 1;
  st.bind(i++, joinComma(s.domains));
  st.bind(i++, s.originScheme);
  st.bind(i++, s.originHost);
  st.bind(i++, s.originPort);
  st.bind(i++, s.originHostHeader);
  st.bind(i++, b2i(s.cacheEnabled));
  st.bind(i++, cacheRules);
  st.bind(i++, s.certID);
  st.bind(i++, b2i(s.forceHTTPS));
  st.bind(i++, b2i(s.webSocket));
  st.bind(i++, b2i(s.ccEnabled));
  st.bind(i++, s.ccLimit);
  st.bind(i++, s.ccWindow);
  st.bind(i++, s.ccAction);
  st.bind(i++, s.ipBlacklist);
  st.bind(i++, s.ipWhitelist);
  st.bind(i++, s.uriBlacklist);
  st.bind(i++, s.uaBlacklist);
  st.bind(i++, b2i(s.hotlinkEnabled));
  st.bind(i++, s.hotlinkWhitelist);
  st.bind(i++, b2i(s.hotlinkAllowEmpty));
  st.bind(i++, s.hotlinkAction);
  st.bind(i++, s.hotlinkRedirect);
  st.bind(i++, origins);
  st.bind(i++, s.lbStrategy);
  st.bind(i++, b2i(s.geoEnabled));
  st.bind(i++, s.geoMode);
  st.bind(i++, s.geoCountries);
  st.bind(i++, s.geoProvinces);
  st.bind(i++, b2i(s.acme));
  st.bind(i++, s.ccUrl);
  st.bind(i++, s.ccBlackTimes);
  st.bind(i++, s.ccGlobalLimit);
  st.bind(i++, s.ccGlobalWindow);
  st.bind(i++, b2i(s.status));
}

// Must equal the number of binds in bindSiteColumns, because writeSiteRow binds positions 36 and
// 37 after it.
constexpr int kSharedSiteColumns = 35;

// Reads the (site_id, node_id) rows of a statement into the sites of that id.
Status collectSiteNodes(Statement& st, std::vector<Site>& sites,
                        const std::unordered_multimap<int64_t, size_t>& byID) {
  for (;;) {
    auto row = st.step();
    if (!row.ok()) return row.status();
    if (!row.value()) return Status::OK();
    RowReader r(st);
    int64_t siteID = r.int64();
    int64_t nodeID = r.int64();
    if (!r.status().ok()) return r.status();
    // A multimap because one id can sit at several indexes of sites, and every copy gets the node;
    // rows for ids that are not in sites match nothing and are skipped.
    auto [b, e] = byID.equal_range(siteID);
    // Dereferences nodeIDs, so loadSiteNodes must set every list before this runs.
    for (auto it = b; it != e; ++it) sites[it->second].nodeIDs->push_back(nodeID);
  }
}

}  // namespace

std::vector<std::string> splitCSV(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Uses <= so the piece after the last comma is read too, or the only piece when there is no
  // comma. " A, ,b" gives ["a", "b"], and empty text gives an empty list.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece(trimSpace(std::string_view(text).substr(start, comma - start)));
    if (!piece.empty()) {
      std::transform(piece.begin(), piece.end(), piece.begin(), lowerASCII);
      out.push_back(std::move(piece));
    }
    start = comma + 1;
  }
  return out;
}

void normalizeOrigins(Site& site) {
  // Worked case: with no origins, originHost "h" and port 80, the list becomes one origin {h, 80,
  // weight 1, not backup}. With neither origins nor a host, the list becomes present but empty.
  if (!site.origins || site.origins->empty()) {
    site.origins.emplace();
    if (!site.originHost.empty()) {
      site.origins->push_back(OriginRaw{site.originHost, site.originPort, 1, false});
    }
  }
  // Given origins overwrite origin_host and origin_port, whatever those held before.
  if (!site.origins->empty()) {
    site.originHost = site.origins->front().host;
    site.originPort = site.origins->front().port;
  }
  for (OriginRaw& o : *site.origins) {
    if (o.weight < 1) o.weight = 1;
  }
}

// normalizeOrigins changes the caller's Site, so after a write its originHost, originPort and
// origins match what was stored; cacheRules is encoded before that and is not normalized.
Status Store::writeSiteRow(Site& site, bool create, int64_t* id) {
  std::string cacheRules = encodeList(site.cacheRules);
  normalizeOrigins(site);
  std::string origins = encodeList(site.origins);
  int64_t t = now();
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(create ? kInsertSite : kUpdateSite);
  if (!stmt.ok()) return stmt.status();
  Statement& st = stmt.value();
  bindSiteColumns(st, site, cacheRules, origins);
  // Insert: created_at and updated_at get the same time. Update: updated_at, then the id for the
  // WHERE clause.
  if (create) {
    st.bind(kSharedSiteColumns + 1, t).bind(kSharedSiteColumns + 2, t);
  } else {
    st.bind(kSharedSiteColumns + 1, t).bind(kSharedSiteColumns + 2, site.id);
  }
  Status run = st.run();
  if (!run.ok()) return run;
  // Read on the same connection that ran the insert, so it is this insert's row id.
  if (create) *id = conn.value().lastInsertRowid();
  return Status::OK();
}

Status Store::CreateSite(Site& site, int64_t* id) {
  *id = 0;
  int64_t newID = 0;
  Status st = writeSiteRow(site, true, &newID);
  if (!st.ok()) return st;
  // An absent node list means no assignments.
  st = SetSiteNodes(newID, site.nodeIDs.value_or(std::vector<int64_t>{}));
  if (!st.ok()) return st;  // the row stays, without its assignments
  *id = newID;
  // The version rises only after the row and its assignments are written; if the raise fails, *id
  // is still set.
  return BumpConfig().status();
}

Status Store::UpdateSite(Site& site) {
  // AUTOINCREMENT ids start at 1, so id 0 is rejected before any write.
  if (site.id == 0) return ErrNotFound();
  Status st = writeSiteRow(site, false, nullptr);
  if (!st.ok()) return st;
  st = SetSiteNodes(site.id, site.nodeIDs.value_or(std::vector<int64_t>{}));
  if (!st.ok()) return st;
  return BumpConfig().status();
}

Status Store::SetSiteNodes(int64_t siteID, const std::vector<int64_t>& nodeIDs) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  // Replaces the whole set: the old rows go first, then each id is inserted, and INSERT OR IGNORE
  // turns a repeated id into one row. The loop stops at the first failed statement and keeps the
  // rows inserted so far.
  Status st = conn.value().run("DELETE FROM site_nodes WHERE site_id=?", siteID);
  for (size_t i = 0; st.ok() && i < nodeIDs.size(); ++i) {
    st = conn.value().run("INSERT OR IGNORE INTO site_nodes (site_id, node_id) VALUES (?,?)",
                          siteID, nodeIDs[i]);
  }
  return st;
}

Status Store::loadSiteNodes(std::vector<Site>& sites) {
  std::unordered_multimap<int64_t, size_t> byID;
  for (size_t i = 0; i < sites.size(); ++i) {
    // Every site gets a present list before any query runs, empty when it has no assignments;
    // collectSiteNodes depends on this.
    sites[i].nodeIDs.emplace();
    byID.emplace(sites[i].id, i);
  }
  if (sites.empty()) return Status::OK();
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  // A few sites: their own rows, found by the key's prefix; many: one pass
  // over every row. Node ids come in ascending order either way.
  constexpr size_t kFewSites = 256;
  // Above 256 sites one full scan of site_nodes is used; at or below, one query for each distinct
  // id.
  if (sites.size() > kFewSites) {
    auto stmt =
        conn.value().prepare("SELECT site_id, node_id FROM site_nodes ORDER BY site_id, node_id");
    if (!stmt.ok()) return stmt.status();
    return collectSiteNodes(stmt.value(), sites, byID);
  }
  for (const auto& [siteID, index] : byID) {
    if (!sites[index].nodeIDs->empty()) continue;  // a repeated id, already read
    auto stmt = conn.value().prepare(
        "SELECT site_id, node_id FROM site_nodes WHERE site_id=? ORDER BY node_id");
    if (!stmt.ok()) return stmt.status();
    stmt.value().bind(1, siteID);
    Status st = collectSiteNodes(stmt.value(), sites, byID);
    if (!st.ok()) return st;
  }
  return Status::OK();
}

Result<std::vector<Site>> Store::querySites(const std::string& where, int64_t arg) {
  std::vector<Site> sites;
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(std::string("SELECT ") + kSiteColumns + " FROM sites " + where +
                                   " ORDER BY id");
  if (!stmt.ok()) return stmt.status();
  // Only a non-empty where clause carries a placeholder, so arg is ignored without one.
  if (!where.empty()) stmt.value().bind(1, arg);
  for (;;) {
    auto row = stmt.value().step();
    if (!row.ok()) return row.status();
    if (!row.value()) break;
    auto site = scanSite(stmt.value());
    if (!site.ok()) return site.status();
    sites.push_back(std::move(site).value());
  }
  return sites;
}

Result<std::vector<Site>> Store::ListSites() {
  auto sites = querySites("", 0);
  if (!sites.ok()) return sites;
  Status st = loadSiteNodes(sites.value());
  if (!st.ok()) return st;
  return sites;
}

Result<std::vector<Site>> Store::ListSitesOfNode(int64_t nodeID) {
  // Sites assigned to this node, each with its full list of nodes rather than only this one.
  auto sites = querySites("WHERE id IN (SELECT site_id FROM site_nodes WHERE node_id=?)", nodeID);
  if (!sites.ok()) return sites;
  Status st = loadSiteNodes(sites.value());
  if (!st.ok()) return st;
  return sites;
}

Result<Site> Store::GetSite(int64_t id) {
  std::vector<Site> one;
  {
    auto conn = connection();
    if (!conn.ok()) return conn.status();
    auto stmt =
        conn.value().prepare(std::string("SELECT ") + kSiteColumns + " FROM sites WHERE id=?");
    if (!stmt.ok()) return stmt.status();
    auto row = stmt.value().bind(1, id).step();
    if (!row.ok()) return row.status();
    if (!row.value()) return ErrNotFound();
    auto site = scanSite(stmt.value());
    if (!site.ok()) return site.status();
    one.push_back(std::move(site).value());
  }
  // A single site always takes the per-id path of loadSiteNodes.
  Status st = loadSiteNodes(one);
  if (!st.ok()) return st;
  return std::move(one.front());
}

Status Store::DeleteSite(int64_t id) {
  Status st = run("DELETE FROM site_nodes WHERE site_id=?", id);
  // Assignments go first; the row delete reports NotFound for an unknown id, and then the version
  // is not raised.
  if (st.ok()) st = runOnRow("DELETE FROM sites WHERE id=?", id);
  if (!st.ok()) return st;
  return BumpConfig().status();
}

}  // namespace quarn::store
