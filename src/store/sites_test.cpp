/*
 * Tests the site methods of Store on a fresh database file per test. Each case checks what a write
 * leaves in the sites and site_nodes tables, read through a separate raw handle on the same file,
 * against what the read methods return. Writes keep values as given while reads normalise them,
 * absent and empty values stay distinct, and each counted change raises the config version by one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store/store.h"
#include "testing/raw_db.h"
#include "testing/temp_dir.h"

namespace quarn::store {
namespace {

class SitesTest : public ::testing::Test {
 protected:
  // The Store is opened first so its tables exist before the raw handle opens the same file; raw
  // SQL then inspects or alters rows behind the Store's back.
  void SetUp() override {
    auto s = Store::Open(dir.file("q.db"));
    ASSERT_TRUE(s.ok());
    store = std::move(s).value();
    raw = std::make_unique<testing::RawDB>(dir.file("q.db"));
  }

  void rawExec(const std::string& sql) { ASSERT_EQ(raw->exec(sql), ""); }
  std::string rawText(const std::string& sql) { return raw->value(sql); }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void, so on failure the test carries on with id 0.
  int64_t create(Site s) {
    int64_t id = 0;
    Status st = store->CreateSite(s, &id);
    EXPECT_TRUE(st.ok()) << st.message();
    return id;
  }

  static Site basic() {
    Site s;
    s.domains = std::vector<std::string>{"a.test"};
    s.originHost = "10.0.0.1";
    s.originPort = 8080;
    return s;
  }

  int64_t version() { return store->ConfigVersion().value(); }

  testing::TempDir dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<testing::RawDB> raw;
};

TEST_F(SitesTest, DomainsStoredAsGivenReadNormalised) {
  Site s = basic();
  // Upper case, padding, an empty entry and a wildcard: the column keeps them comma-joined
  // exactly, while GetSite trims, lower-cases and drops the empty entry.
  s.domains = std::vector<std::string>{" WWW.A.Test ", "", "b.test", "*.C.test"};
  int64_t id = create(s);
  EXPECT_EQ(rawText("SELECT domains FROM sites"), " WWW.A.Test ,,b.test,*.C.test");
  Site got = store->GetSite(id).value();
  EXPECT_EQ(got.domains, (std::vector<std::string>{"www.a.test", "b.test", "*.c.test"}));

  // A stored list with no non-blank entry reads back as no domains at all, not as an empty list.
  for (const char* stored : {"", " , ,,\t"}) {
    rawExec(std::string("UPDATE sites SET domains='") + stored + "'");
    EXPECT_FALSE(store->GetSite(id).value().domains.has_value()) << stored;
  }
}

TEST(SplitCSVTest, Table) {
  // Entries are trimmed of spaces and newlines, lower-cased, and empty ones dropped, so an empty
  // input gives an empty vector.
  EXPECT_EQ(splitCSV("A.com, b.COM ,,"), (std::vector<std::string>{"a.com", "b.com"}));
  EXPECT_EQ(splitCSV(""), std::vector<std::string>{});
  EXPECT_EQ(splitCSV("x\n,y"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(SitesTest, CacheRulesNullVersusEmpty) {
  Site absent = basic();
  int64_t a = create(absent);
  // An unset rule list is written as the JSON literal null and reads back unset.
  EXPECT_EQ(rawText("SELECT cache_rules FROM sites WHERE id=" + std::to_string(a)), "null");
  EXPECT_FALSE(store->GetSite(a).value().cacheRules.has_value());

  Site empty = basic();
  // An emplaced empty list is kept apart from an unset one: it is stored as [] and read back
  // present but empty.
  empty.cacheRules.emplace();
  int64_t e = create(empty);
  EXPECT_EQ(rawText("SELECT cache_rules FROM sites WHERE id=" + std::to_string(e)), "[]");
  auto got = store->GetSite(e).value().cacheRules;
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());

  Site rules = basic();
  rules.cacheRules = std::vector<CacheRuleRaw>{{"ext", "jpg,png", 3600}, {"prefix", "/<s>", 60}};
  int64_t r = create(rules);
  EXPECT_EQ(rawText("SELECT cache_rules FROM sites WHERE id=" + std::to_string(r)),
            R"([{"type":"ext","value":"jpg,png","ttl":3600},)"
            R"({"type":"prefix","value":"/\u003cs\u003e","ttl":60}])");
  EXPECT_EQ(store->GetSite(r).value().cacheRules->at(1).value, "/<s>");
}

TEST_F(SitesTest, OriginNormalisation) {
  // A lone origin_host becomes one origin.
  Site lone = basic();
  int64_t a = create(lone);
  Site got = store->GetSite(a).value();
  ASSERT_TRUE(got.origins.has_value());
  ASSERT_EQ(got.origins->size(), 1u);
  EXPECT_EQ(got.origins->at(0).host, "10.0.0.1");
  EXPECT_EQ(got.origins->at(0).port, 8080);
  EXPECT_EQ(got.origins->at(0).weight, 1);
  EXPECT_FALSE(got.origins->at(0).backup);

  // The first origin wins over origin_host/port; weights below 1 become 1.
  Site many = basic();
  // The first origin has an empty host, port 0 and weight -5. originHost and originPort are read
  // from it, not from basic()'s values, its weight is raised to 1 and its backup flag kept, while
  // the second origin's weight 7 is untouched.
  many.origins = std::vector<OriginRaw>{{"", 0, -5, true}, {"10.0.0.3", 81, 7, false}};
  int64_t b = create(many);
  got = store->GetSite(b).value();
  EXPECT_EQ(got.originHost, "");
  EXPECT_EQ(got.originPort, 0);
  EXPECT_EQ(got.origins->at(0).weight, 1);
  EXPECT_TRUE(got.origins->at(0).backup);
  EXPECT_EQ(got.origins->at(1).weight, 7);

  // Neither origins nor origin_host: stored as [].
  Site none;
  none.domains = std::vector<std::string>{"n.test"};
  int64_t c = create(none);
  // With no origins and no origin host the column holds an empty JSON array, not null.
  EXPECT_EQ(rawText("SELECT origins FROM sites WHERE id=" + std::to_string(c)), "[]");
}

TEST_F(SitesTest, NodeAssignmentsDeduplicatedAndReplaced) {
  Site s = basic();
  s.nodeIDs = std::vector<int64_t>{5, 3, 5, 99};
  int64_t id = create(s);
  // Assignments come back sorted with the duplicate removed: {5, 3, 5, 99} reads as {3, 5, 99}.
  EXPECT_EQ(store->GetSite(id).value().nodeIDs, (std::vector<int64_t>{3, 5, 99}));

  Site u = basic();
  u.id = id;
  u.nodeIDs = std::vector<int64_t>{7};
  ASSERT_TRUE(store->UpdateSite(u).ok());
  EXPECT_EQ(store->GetSite(id).value().nodeIDs, (std::vector<int64_t>{7}));

  Site noNodes = basic();
  noNodes.id = id;
  // Updating with nodeIDs unset removes every assignment, and the read gives an empty vector
  // rather than an unset one.
  ASSERT_TRUE(store->UpdateSite(noNodes).ok());
  EXPECT_EQ(store->GetSite(id).value().nodeIDs, std::vector<int64_t>{});
}

TEST_F(SitesTest, ListOrdersByIdWithNodes) {
  EXPECT_TRUE(store->ListSites().value().empty());
  Site a = basic();
  a.nodeIDs = std::vector<int64_t>{2, 1};
  Site b = basic();
  b.nodeIDs = std::vector<int64_t>{1};
  int64_t ia = create(a), ib = create(b), ic = create(basic());
  auto list = store->ListSites().value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, ia);
  EXPECT_EQ(list[0].nodeIDs, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(list[1].id, ib);
  EXPECT_EQ(list[1].nodeIDs, (std::vector<int64_t>{1}));
  EXPECT_EQ(list[2].id, ic);
  EXPECT_EQ(list[2].nodeIDs, std::vector<int64_t>{});
}

TEST_F(SitesTest, SitesOfANodeMatchTheFilteredList) {
  // Enough sites to take both ways of loading assignments (few and many).
  for (int i = 0; i < 300; ++i) {
    Site s = basic();
    // Site i gets node 1, 2 or 3 from i % 3, always node 4, and node 10 or 11 from i % 2. Every
    // seventh site (i = 0, 7, ...) gets none, and node 99 matches no site.
    s.nodeIDs = std::vector<int64_t>{1 + i % 3, 4, 10 + i % 2};
    if (i % 7 == 0) s.nodeIDs = std::vector<int64_t>{};
    create(s);
  }
  auto all = store->ListSites().value();
  for (int64_t node : {1, 2, 4, 11, 99}) {
    std::vector<int64_t> want, got;
    for (const Site& s : all) {
      if (std::find(s.nodeIDs->begin(), s.nodeIDs->end(), node) != s.nodeIDs->end()) {
        want.push_back(s.id);
      }
    }
    auto mine = store->ListSitesOfNode(node).value();
    for (const Site& s : mine) {
      got.push_back(s.id);
      // Indexing by id - 1 relies on a fresh database giving ids 1 to 300 in creation order, so
      // each site is compared with its own entry in the full list.
      EXPECT_EQ(s.nodeIDs, all[static_cast<size_t>(s.id - 1)].nodeIDs) << s.id;
    }
    EXPECT_EQ(got, want) << node;
  }
}

TEST_F(SitesTest, VersionRisesOncePerChange) {
  int64_t v0 = version();
  int64_t id = create(basic());
  EXPECT_EQ(version(), v0 + 1);
  Site u = basic();
  u.id = id;
  ASSERT_TRUE(store->UpdateSite(u).ok());
  EXPECT_EQ(version(), v0 + 2);
  ASSERT_TRUE(store->DeleteSite(id).ok());
  EXPECT_EQ(version(), v0 + 3);
}

TEST_F(SitesTest, UpdateAndDeleteOfMissingRows) {
  int64_t v0 = version();
  Site zero = basic();
  // A Site with the default id 0 is refused as not found with a fixed message and leaves the
  // version alone.
  Status st = store->UpdateSite(zero);
  EXPECT_TRUE(st.isNotFound());
  EXPECT_EQ(st.message(), "记录不存在");
  EXPECT_EQ(version(), v0);

  Site missing = basic();
  missing.id = 42;
  // Updating id 42, which was never created, still reports success and raises the version, yet
  // creates no row.
  EXPECT_TRUE(store->UpdateSite(missing).ok());
  EXPECT_EQ(version(), v0 + 1);
  EXPECT_TRUE(store->GetSite(42).status().isNotFound());

  Status del = store->DeleteSite(42);
  // Deleting a missing row is reported as not found and does not raise the version.
  EXPECT_TRUE(del.isNotFound());
  EXPECT_EQ(version(), v0 + 1);
}

TEST_F(SitesTest, DeleteRemovesAssignments) {
  Site s = basic();
  s.nodeIDs = std::vector<int64_t>{1, 2};
  int64_t id = create(s);
  ASSERT_TRUE(store->DeleteSite(id).ok());
  EXPECT_EQ(rawText("SELECT COUNT(*) FROM site_nodes"), "0");
  EXPECT_TRUE(store->GetSite(id).status().isNotFound());
}

TEST_F(SitesTest, UpdateReplacesEveryFieldButCreatedAt) {
  Site s = basic();
  s.status = true;
  s.ccLimit = 50;
  int64_t id = create(s);
  // Both timestamps are backdated so that keeping created_at and refreshing updated_at show
  // against 5.
  rawExec("UPDATE sites SET created_at=5, updated_at=5");
  Site u;
  u.id = id;
  u.domains = std::vector<std::string>{"z.test"};
  // u sets only id and domains, so status, ccLimit and originHost fall back to their defaults.
  ASSERT_TRUE(store->UpdateSite(u).ok());
  Site got = store->GetSite(id).value();
  EXPECT_FALSE(got.status);
  EXPECT_EQ(got.ccLimit, 0);
  EXPECT_EQ(got.originHost, "");
  EXPECT_EQ(got.createdAt, 5);
  EXPECT_GT(got.updatedAt, 5);
}

TEST_F(SitesTest, ReadsAreLenientAboutStoredValues) {
  int64_t id = create(basic());
  rawExec(
      "UPDATE sites SET status=2, websocket=-1, cache_enabled=1, cache_rules='{not json', "
      "origins='[{\"host\":5}]', geo_mode=''");
  // Only a stored 1 reads as true: status 2 and websocket -1 both read false. Unparsable
  // cache_rules and origins with a wrong-typed host read as present but empty, and an empty
  // geo_mode reads as deny.
  Site got = store->GetSite(id).value();
  EXPECT_FALSE(got.status);
  EXPECT_FALSE(got.webSocket);
  EXPECT_TRUE(got.cacheEnabled);
  ASSERT_TRUE(got.cacheRules.has_value());
  EXPECT_TRUE(got.cacheRules->empty());
  ASSERT_TRUE(got.origins.has_value());
  EXPECT_TRUE(got.origins->empty());
  EXPECT_EQ(got.geoMode, "deny");

  // A non-empty geo_mode comes back unchanged, case included. An empty cache_rules and the literal
  // null in origins both read as unset.
  rawExec("UPDATE sites SET geo_mode='Allow', cache_rules='', origins='null'");
  got = store->GetSite(id).value();
  EXPECT_EQ(got.geoMode, "Allow");
  EXPECT_FALSE(got.cacheRules.has_value());
  EXPECT_FALSE(got.origins.has_value());
}

TEST_F(SitesTest, UnreadableRowFailsTheRead) {
  int64_t id = create(basic());
  create(basic());
  // Non-numeric text in cc_limit fails GetSite with a message naming the column, and one bad row
  // fails the whole ListSites; a NULL there fails the read too.
  rawExec("UPDATE sites SET cc_limit='lots' WHERE id=" + std::to_string(id));
  auto one = store->GetSite(id);
  ASSERT_FALSE(one.ok());
  EXPECT_NE(one.status().message().find("cc_limit"), std::string::npos) << one.status().message();
  EXPECT_FALSE(store->ListSites().ok());

  rawExec("UPDATE sites SET cc_limit=NULL WHERE id=" + std::to_string(id));
  EXPECT_FALSE(store->GetSite(id).ok());
}

}  // namespace
}  // namespace quarn::store
