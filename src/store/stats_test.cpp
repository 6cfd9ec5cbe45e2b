/*
 * Tests Store's statistics methods on a fresh database per test. A raw handle on the same file
 * counts stats_minute rows and installs a trigger that makes inserts fail. The cases cover summing
 * of repeated keys, all-or-nothing batches, the inclusive start and site filter of the time
 * series, and per-site totals for sites that no longer exist.
 */
#include <gtest/gtest.h>

#include "store/store.h"
#include "testing/raw_db.h"
#include "testing/temp_dir.h"

namespace quarn::store {
namespace {

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::move(Store::Open(dir.file("q.db"))).value();
    raw = std::make_unique<testing::RawDB>(dir.file("q.db"));
  }
  void rawExec(const std::string& sql) { ASSERT_EQ(raw->exec(sql), ""); }
  int64_t rows() { return std::stoll(raw->value("SELECT COUNT(*) FROM stats_minute")); }
  static StatRecord rec(int64_t ts, int64_t node, int64_t site, int64_t requests, int64_t bytes = 0,
                        int64_t hits = 0) {
    // The status counters are fixed at 1, 2, 3 and 4, so their sums show how many records merged
    // into a row.
    return StatRecord{ts, node, site, requests, bytes, 1, 2, 3, 4, hits};
  }

  testing::TempDir dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<testing::RawDB> raw;
};

TEST_F(StatsTest, SameKeySumsWithinAndAcrossReports) {
  ASSERT_TRUE(store->AddStats({rec(60, 1, 1, 10, 100, 5), rec(60, 1, 1, 1, 1, 1)}).ok());
  ASSERT_TRUE(store->AddStats({rec(60, 1, 1, 100, 1000, 50)}).ok());
  // Three records share one key: 10+1+100 = 111 requests, 100+1+1000 = 1101 bytes, 5+1+50 = 56
  // hits, s2xx 3 × 1 = 3 and s5xx 3 × 4 = 12.
  EXPECT_EQ(rows(), 1);
  auto points = store->StatsTimeseries(0, 0).value();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].requests, 111);
  EXPECT_EQ(points[0].bytesOut, 1101);
  EXPECT_EQ(points[0].cacheHit, 56);
  EXPECT_EQ(raw->rows("SELECT s2xx, s5xx FROM stats_minute"), std::vector<std::string>{"3|12"});
}

TEST_F(StatsTest, AFailingRecordStoresNoneOfTheReport) {
  rawExec(
      "CREATE TRIGGER refuse_site_13 BEFORE INSERT ON stats_minute WHEN NEW.site_id = 13 "
      "BEGIN SELECT RAISE(ABORT, 'site 13 refused'); END");
  Status st =
      store->AddStats({rec(60, 1, 1, 1), rec(60, 1, 2, 1), rec(60, 1, 13, 1), rec(60, 1, 4, 1)});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "site 13 refused");
  // The trigger aborts the third record and no row remains, so the two before it were rolled back;
  // the trigger's message comes through unchanged.
  EXPECT_EQ(rows(), 0);
  // The connection is usable afterwards: nothing is left open.
  ASSERT_TRUE(store->AddStats({rec(60, 1, 1, 1)}).ok());
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(store->AddStats({}).ok());
}

TEST_F(StatsTest, TimeseriesFilterAndStart) {
  ASSERT_TRUE(store
                  ->AddStats({rec(60, 1, 1, 1), rec(60, 2, 1, 2), rec(60, 1, 2, 4),
                              rec(120, 1, 2, 8), rec(0, 1, 1, 16)})
                  .ok());
  auto all = store->StatsTimeseries(60, 0).value();  // a minute exactly at the start counts
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ts, 60);
  // Minute 60 sums 1 + 2 + 4 = 7 requests over both nodes and sites; the ts 0 record lies before
  // the start.
  EXPECT_EQ(all[0].requests, 7);
  EXPECT_EQ(all[1].requests, 8);
  auto one = store->StatsTimeseries(60, 1).value();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].requests, 3);
  EXPECT_EQ(store->StatsTimeseries(60, -5).value().size(), 2u);  // not above 0: all sites
  EXPECT_TRUE(store->StatsTimeseries(121, 0).value().empty());
}

TEST_F(StatsTest, PerSiteTotalsIncludeDeletedSites) {
  Site s;
  s.domains = std::vector<std::string>{" A.test", "b.test"};
  s.originHost = "h";
  int64_t live = 0;
  ASSERT_TRUE(store->CreateSite(s, &live).ok());
  ASSERT_TRUE(store
                  ->AddStats({rec(60, 1, live, 1, 10), rec(60, 2, live, 1, 10),
                              rec(60, 1, 99, 5, 500), rec(0, 1, 98, 1, 9999)})
                  .ok());
  auto sites = store->StatsPerSite(60).value();
  ASSERT_EQ(sites.size(), 2u);
  // Site 99 has no row in sites yet leads with 500 bytes against the live site's 10 + 10 = 20.
  // Site 98 only has ts 0 and is left out.
  EXPECT_EQ(sites[0].siteID, 99);
  EXPECT_EQ(sites[0].domains, "");
  EXPECT_EQ(sites[0].bytesOut, 500);
  EXPECT_EQ(sites[1].domains, " A.test,b.test");  // as stored
  EXPECT_EQ(sites[1].requests, 2);
  EXPECT_TRUE(store->StatsPerSite(1000).value().empty());
}

}  // namespace
}  // namespace quarn::store
