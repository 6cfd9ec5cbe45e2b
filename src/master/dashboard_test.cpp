/*
 * Drives the dashboard, timeseries, site-ranking and node stats-push endpoints through
 * AdminAPIFixture, with the wall clock pinned at kNow. setLastSeen writes heartbeat times and
 * blacklist counts straight into the database file through RawDB, so online status can be placed
 * exactly at the 30-second edge. Stats rows are inserted directly with AddStats at chosen offsets
 * from kNow, and each range or filter case then checks a summed request count or a list of site
 * ids.
 */
#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "testing/master_fixture.h"
#include "testing/raw_db.h"

namespace quarn::master {
namespace {

constexpr int64_t kNow = 1'800'000'000;

// The dashboard and statistics endpoints with a wall clock fixed at kNow.
class DashboardTest : public testing::AdminAPIFixture {
 protected:
  void SetUp() override {
    // Set before the fixture's own SetUp runs.
    wallNow = kNow;
    AdminAPIFixture::SetUp();
  }
  json::Value get(const std::string& target, int status = 200) {
    auto w = api("GET", target);
    EXPECT_EQ(w.status, status) << target << " " << w.body;
    return json::decodeFirst(w.body).value();
  }
  void setLastSeen(int64_t node, int64_t lastSeen, int64_t blacklisted) {
    testing::RawDB raw(dir.file("q.db"));
    ASSERT_EQ(raw.exec("UPDATE nodes SET last_seen=" + std::to_string(lastSeen) + ", blacklisted=" +
                       std::to_string(blacklisted) + " WHERE id=" + std::to_string(node)),
              "");
  }
};

TEST_F(DashboardTest, EmptyNetwork) {
  // Key order is part of the expected text. The configuration version is 1 before any change.
  EXPECT_EQ(call("GET", "/api/dashboard", "", token).body,
            "{\"nodes_total\":0,\"nodes_online\":0,\"sites_total\":0,\"certs_total\":0,"
            "\"req_5m\":0,\"bytes_5m\":0,\"blocked_ips\":0,\"config_version\":1}\n");
}

TEST_F(DashboardTest, OnlineMeansHeartbeatUnder30Seconds) {
  int64_t a = store->CreateNode("a", "ta").value();
  int64_t b = store->CreateNode("b", "tb").value();
  store->CreateNode("never", "tn");
  // a at 29 s is online and b at exactly 30 s is not, so only a's 5 blocked IPs count.
  setLastSeen(a, kNow - 29, 5);
  setLastSeen(b, kNow - 30, 7);
  // The row at 300 s is inside the window and the one at 301 s is outside, so the totals are 10+1
  // = 11 requests and 1000+1 = 1001 bytes.
  store->AddStats({{kNow - 300, a, 1, 10, 1000, 0, 0, 0, 0, 0},
                   {kNow - 301, a, 1, 99, 99, 0, 0, 0, 0, 0},
                   {kNow, b, 2, 1, 1, 0, 0, 0, 0, 0}});
  json::Value d = get("/api/dashboard");
  EXPECT_EQ(d["nodes_total"], 3);
  EXPECT_EQ(d["nodes_online"], 1);
  EXPECT_EQ(d["blocked_ips"], 5);
  EXPECT_EQ(d["req_5m"], 11);  // the row exactly 300 s old counts
  EXPECT_EQ(d["bytes_5m"], 1001);

  wallNow += 1;  // now a is 30 s old too
  d = get("/api/dashboard");
  EXPECT_EQ(d["nodes_online"], 0);
  EXPECT_EQ(d["blocked_ips"], 0);
}

TEST_F(DashboardTest, TimeseriesRanges) {
  // Requests 1, 2, 4 and 8, at 7 days, 24 hours, 1 hour and 60 s old; the last row belongs to site
  // 2. A 24h window includes its boundary row: 2+4+8 = 14. 1h gives 4+8 = 12, 7d gives 15, and
  // site 1 within 24h gives 2+4 = 6.
  store->AddStats({{kNow - 604800, 1, 1, 1, 0, 0, 0, 0, 0, 0},
                   {kNow - 86400, 1, 1, 2, 0, 0, 0, 0, 0, 0},
                   {kNow - 3600, 1, 1, 4, 0, 0, 0, 0, 0, 0},
                   {kNow - 60, 1, 2, 8, 0, 0, 0, 0, 0, 0}});
  auto sum = [](const json::Value& points) {
    int64_t n = 0;
    for (const auto& p : points) n += p["requests"].get<int64_t>();
    return n;
  };
  struct Case {
    const char* query;
    int64_t requests;
  } cases[] = {
      {"", 14},
      {"?range=", 14},
      {"?range=24h", 14},
      {"?range=1h", 12},
      {"?range=7d", 15},
      {"?site_id=1", 6},
      {"?site_id=2&range=7d", 8},
      {"?site_id=abc", 14},
      {"?site_id=-1", 14},
      {"?site_id=99999999999999999999", 0},  // clamped to the largest id: no such site
      {"?site_id=-99999999999999999999", 14},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sum(get(std::string("/api/stats/timeseries") + c.query)), c.requests) << c.query;
  }
  // Range names match exactly, so case variants and bare second counts are rejected.
  for (const char* bad : {"2h", "1H", "3600", "7D", "1d"}) {
    json::Value e = get(std::string("/api/stats/timeseries?range=") + bad, 400);
    EXPECT_EQ(e["error"], "range 支持 1h/24h/7d") << bad;
  }
  // The answer is a JSON array of points, each starting with its ts key.
  EXPECT_EQ(call("GET", "/api/stats/timeseries?range=1h", "", token).body.substr(0, 7),
            "[{\"ts\":");
}

TEST_F(DashboardTest, SiteRankingRanges) {
  store->AddStats({{kNow - 86400, 1, 1, 1, 10, 0, 0, 0, 0, 0},
                   {kNow - 3600, 1, 2, 1, 20, 0, 0, 0, 0, 0},
                   {kNow - 10, 1, 3, 1, 5, 0, 0, 0, 0, 0}});
  auto ids = [&](const std::string& q) {
    std::vector<int64_t> out;
    for (const auto& s : get("/api/stats/sites" + q)) out.push_back(s["site_id"].get<int64_t>());
    return out;
  };
  // The ranking order 2, 1, 3 follows the byte totals 20, 10 and 5. range=3600 drops the day-old
  // row, and range=11 keeps only the 10 s row.
  EXPECT_EQ(ids(""), (std::vector<int64_t>{2, 1, 3}));
  EXPECT_EQ(ids("?range=3600"), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(ids("?range=1h"), (std::vector<int64_t>{2, 1, 3}));  // not a number: 86400
  EXPECT_EQ(ids("?range=0"), (std::vector<int64_t>{2, 1, 3}));
  EXPECT_EQ(ids("?range=11"), (std::vector<int64_t>{3}));
  EXPECT_EQ(ids("?range=-5"), std::vector<int64_t>{});                    // a start in the future
  EXPECT_EQ(ids("?range=-9223372036854775808"), std::vector<int64_t>{});  // no wrap-around
  // An empty ranking encodes as [], not null.
  EXPECT_EQ(call("GET", "/api/stats/sites?range=-1", "", token).body, "[]\n");
}

TEST_F(DashboardTest, NodeStatsPush) {
  int64_t node = store->CreateNode("edge", "tok").value();
  store->CreateNode("other", "tok2");
  // Calls the handler directly, authenticated with node "edge"'s bearer token.
  auto push = [&](const std::string& body) {
    http::Request r;
    r.method = "POST";
    r.rawPath = r.path = "/api/node/stats";
    r.headers.set("Authorization", "Bearer tok");
    r.body = body;
    http::Response w;
    handler(r, w);
    return w;
  };
  auto w = push(R"({"records":[{"ts":60,"node_id":2,"site_id":1,"requests":3},)"
                R"({"ts":60,"node_id":2,"site_id":1,"requests":4}]})");
  // The two records share ts and site, so they end up as one row with 3+4 = 7 requests.
  EXPECT_EQ(w.body, "{\"accepted\":2}\n");
  // A missing, empty or null records field accepts nothing without an error; a string ts is a 400.
  EXPECT_EQ(push("{}").body, "{\"accepted\":0}\n");
  EXPECT_EQ(push(R"({"records":[]})").body, "{\"accepted\":0}\n");
  EXPECT_EQ(push(R"({"records":null})").body, "{\"accepted\":0}\n");
  EXPECT_EQ(push(R"({"records":[{"ts":"x"}]})").status, 400);
  // Stored under the caller's id, not the one sent.
  EXPECT_EQ(testing::RawDB(dir.file("q.db")).rows("SELECT node_id, requests FROM stats_minute"),
            std::vector<std::string>{std::to_string(node) + "|7"});
}

}  // namespace
}  // namespace quarn::master
