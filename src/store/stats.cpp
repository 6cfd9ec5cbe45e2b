/*
 * Implements Store's traffic statistics over the stats_minute table. AddStats upserts a batch
 * inside one transaction, summing counters whenever a record's minute, node and site already have
 * a row. StatsTimeseries totals per minute and StatsPerSite per site, from a start minute on. Both
 * readers step rows and take columns in order through RowReader, checking its status after each
 * row.
 */
#include "store/row_reader.h"
#include "store/store.h"

namespace quarn::store {

namespace {

// Rolls the transaction back on every exit that did not commit.
class Transaction {
 public:
  explicit Transaction(Connection& c) : c_(c) {}
  // ROLLBACK's status is ignored. It runs only when begin succeeded and commit did not.
  ~Transaction() {
    if (open_) c_.exec("ROLLBACK");
  }
  Status begin() {
    Status st = c_.exec("BEGIN");
    open_ = st.ok();
    return st;
  }
  Status commit() {
    Status st = c_.exec("COMMIT");
    // A failed COMMIT leaves open_ set, so the destructor still rolls back.
    if (st.ok()) open_ = false;
    return st;
  }

 private:
  Connection& c_;
  bool open_ = false;
};

// Two records keyed (60, 1, 1) with requests 10 and 1 leave one row with 11. ON CONFLICT needs a
// unique constraint on ts, node_id and site_id.
constexpr const char* kUpsertStat =
    "INSERT INTO stats_minute (ts, node_id, site_id, requests, bytes_out, s2xx, s3xx, s4xx, "
    "s5xx, cache_hit) VALUES (?,?,?,?,?,?,?,?,?,?) ON CONFLICT(ts, node_id, site_id) DO UPDATE "
    "SET requests=requests+excluded.requests, bytes_out=bytes_out+excluded.bytes_out, "
    "s2xx=s2xx+excluded.s2xx, s3xx=s3xx+excluded.s3xx, s4xx=s4xx+excluded.s4xx, "
    "s5xx=s5xx+excluded.s5xx, cache_hit=cache_hit+excluded.cache_hit";

}  // namespace

Status Store::AddStats(const std::vector<StatRecord>& records) {
  // An empty batch returns before taking the connection or opening a transaction.
  if (records.empty()) return Status::OK();
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  Transaction tx(conn.value());
  if (Status st = tx.begin(); !st.ok()) return st;
  for (const StatRecord& r : records) {
    // Preparing per record reuses the cached statement, because the previous iteration's Statement
    // was reset and released at the end of its loop.
    auto stmt = conn.value().prepare(kUpsertStat);
    if (!stmt.ok()) return stmt.status();
    Statement& s = stmt.value();
    s.bind(1, r.ts).bind(2, r.nodeID).bind(3, r.siteID).bind(4, r.requests).bind(5, r.bytesOut);
    s.bind(6, r.s2xx).bind(7, r.s3xx).bind(8, r.s4xx).bind(9, r.s5xx).bind(10, r.cacheHit);
    // Returning here leaves the transaction open, so its destructor rolls back every record of the
    // batch.
    if (Status st = s.run(); !st.ok()) return st;
  }
  return tx.commit();
}

Result<std::vector<StatsPoint>> Store::StatsTimeseries(int64_t since, int64_t siteID) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  std::string sql =
      "SELECT ts, SUM(requests), SUM(bytes_out), SUM(cache_hit) FROM stats_minute WHERE ts>=?";
  // Only a siteID above 0 adds the filter and its second parameter; zero or negative covers all
  // sites.
  if (siteID > 0) sql += " AND site_id=?";
  sql += " GROUP BY ts ORDER BY ts";
  auto stmt = conn.value().prepare(sql);
  if (!stmt.ok()) return stmt.status();
  stmt.value().bind(1, since);
  if (siteID > 0) stmt.value().bind(2, siteID);
  std::vector<StatsPoint> points;
  for (;;) {
    auto row = stmt.value().step();
    if (!row.ok()) return row.status();
    if (!row.value()) break;
    RowReader r(stmt.value());
    StatsPoint p;
    p.ts = r.int64();
    p.requests = r.int64();
    p.bytesOut = r.int64();
    p.cacheHit = r.int64();
    if (!r.status().ok()) return r.status();
    points.push_back(p);
  }
  return points;
}

Result<std::vector<SiteStats>> Store::StatsPerSite(int64_t since) {
  auto conn = connection();
  if (!conn.ok()) return conn.status();
  auto stmt = conn.value().prepare(
      "SELECT m.site_id, COALESCE(s.domains, ''), SUM(m.requests), SUM(m.bytes_out), "
      "SUM(m.cache_hit) FROM stats_minute m LEFT JOIN sites s ON s.id = m.site_id "
      "WHERE m.ts>=? GROUP BY m.site_id ORDER BY SUM(m.bytes_out) DESC");
  if (!stmt.ok()) return stmt.status();
  stmt.value().bind(1, since);
  std::vector<SiteStats> out;
  for (;;) {
    auto row = stmt.value().step();
    if (!row.ok()) return row.status();
    if (!row.value()) break;
    RowReader r(stmt.value());
    SiteStats s;
    s.siteID = r.int64();
    s.domains = r.text();
    s.requests = r.int64();
    s.bytesOut = r.int64();
    s.cacheHit = r.int64();
    if (!r.status().ok()) return r.status();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace quarn::store
