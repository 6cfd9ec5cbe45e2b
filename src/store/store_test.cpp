/*
 * Tests the Store through its public methods and checks what it wrote to disk over a second SQLite
 * connection (RawDB). The cases cover the schema of a new file, reopening without changes, adding
 * columns with their defaults to older tables, reporting failures, administrator queries, the
 * configuration version under concurrent raises, and calls after Close. Each test works on its own
 * file in a fresh TempDir, so no state carries between tests.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/raw_db.h"
#include "testing/temp_dir.h"

namespace quarn::store {
namespace {

using testing::RawDB;

// Returns the name of the column with the highest cid, which is the column added last, so a test
// can confirm that added columns sit at the end of a table.
std::string lastColumn(RawDB& raw, const std::string& table) {
  return raw.value("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid DESC LIMIT 1");
}

// Records a non-fatal failure with the store's message and returns nullptr, so the caller's
// ASSERT_TRUE(store) ends the test instead of dereferencing an empty pointer.
std::unique_ptr<Store> open(const std::string& path) {
  auto s = Store::Open(path);
  EXPECT_TRUE(s.ok()) << s.status().message();
  return s.ok() ? std::move(s).value() : nullptr;
}

// A new file gets nine schema objects (eight tables plus the stats index), the seed configuration
// row, WAL journaling and the full column sets.
TEST(StoreOpenTest, NewFileHasTheWholeSchema) {
  testing::TempDir dir;
  auto store = open(dir.file("q.db"));
  ASSERT_TRUE(store);
  RawDB raw(dir.file("q.db"));
  EXPECT_EQ(
      raw.rows("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT "
               "LIKE 'sqlite_%' ORDER BY name"),
      (std::vector<std::string>{"acme_account", "admins", "certs", "config_state", "idx_stats_ts",
                                "nodes", "site_nodes", "sites", "stats_minute"}));
  // rows joins columns with "|", so "1|1" is id 1 with version 1.
  EXPECT_EQ(raw.rows("SELECT id, version FROM config_state"), std::vector<std::string>{"1|1"});
  EXPECT_EQ(lastColumn(raw, "certs"), "expires_at");
  EXPECT_EQ(lastColumn(raw, "nodes"), "blacklisted");
  // WAL mode is recorded in the file itself, so a separate connection reads it back as "wal".
  EXPECT_EQ(raw.rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(raw.rows("SELECT COUNT(*) FROM pragma_table_info('sites')"),
            std::vector<std::string>{"38"});
}

// A second Open over the same file must not reseed or recreate anything: the raised version stays
// 2, the one admin stays one, and nodes keeps 14 columns.
TEST(StoreOpenTest, ReopeningChangesNothing) {
  testing::TempDir dir;
  {
    auto store = open(dir.file("q.db"));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->BumpConfig().ok());
    ASSERT_TRUE(store->CreateAdmin("admin", "h").ok());
  }
  auto store = open(dir.file("q.db"));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->ConfigVersion().value(), 2);
  RawDB raw(dir.file("q.db"));
  EXPECT_EQ(raw.rows("SELECT COUNT(*) FROM admins"), std::vector<std::string>{"1"});
  EXPECT_EQ(raw.rows("SELECT COUNT(*) FROM pragma_table_info('nodes')"),
            std::vector<std::string>{"14"});
}

// A file whose sites, certs and config_state tables predate the added columns must gain them, fill
// existing rows with the column defaults, and keep its stored version.
TEST(StoreOpenTest, OldFileGainsMissingColumnsWithDefaults) {
  testing::TempDir dir;
  {
    RawDB raw(dir.file("old.db"));
    // A sites table from before hot-link, origins, geo, ACME and the CC
    // extensions; certs and nodes without their added columns.
    ASSERT_EQ(
        "",
        raw.exec(
            "CREATE TABLE sites (id INTEGER PRIMARY KEY AUTOINCREMENT, domains TEXT NOT NULL, "
            "origin_scheme TEXT DEFAULT 'http', origin_host TEXT NOT NULL, origin_port INTEGER "
            "DEFAULT 80, origin_host_header TEXT DEFAULT '', cache_enabled INTEGER DEFAULT 1, "
            "cache_rules TEXT DEFAULT '[]', cert_id INTEGER DEFAULT 0, force_https INTEGER DEFAULT "
            "0, "
            "websocket INTEGER DEFAULT 1, cc_enabled INTEGER DEFAULT 0, cc_limit INTEGER DEFAULT "
            "120, "
            "cc_window INTEGER DEFAULT 10, cc_action TEXT DEFAULT 'js', ip_blacklist TEXT DEFAULT "
            "'', "
            "ip_whitelist TEXT DEFAULT '', uri_blacklist TEXT DEFAULT '', ua_blacklist TEXT "
            "DEFAULT "
            "'', status INTEGER DEFAULT 1, created_at INTEGER NOT NULL, updated_at INTEGER NOT "
            "NULL);"
            "INSERT INTO sites (domains, origin_host, created_at, updated_at) VALUES ('a.test', "
            "'1.2.3.4', 1, 1);"
            "CREATE TABLE certs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, domains "
            "TEXT DEFAULT '', cert TEXT NOT NULL, key TEXT NOT NULL, created_at INTEGER NOT NULL);"
            "INSERT INTO certs (name, cert, key, created_at) VALUES ('c', 'C', 'K', 1);"
            "CREATE TABLE config_state (id INTEGER PRIMARY KEY CHECK (id=1), version INTEGER NOT "
            "NULL);"
            "INSERT INTO config_state VALUES (1, 41);"));
  }
  auto store = open(dir.file("old.db"));
  ASSERT_TRUE(store);
  RawDB raw(dir.file("old.db"));
  // The expected row holds the 16 added columns in the order selected: 0, "", 1, 403, "", [], "",
  // 0, deny, "", "", 0, "", 0, 0, 10. Empty-text defaults show as nothing between two bars.
  EXPECT_EQ(raw.rows("SELECT hotlink_enabled, hotlink_whitelist, hotlink_allow_empty, "
                     "hotlink_action, hotlink_redirect, origins, lb_strategy, geo_enabled, "
                     "geo_mode, geo_countries, geo_provinces, acme, cc_url, cc_black_times, "
                     "cc_global_limit, cc_global_window FROM sites"),
            std::vector<std::string>{"0||1|403||[]||0|deny|||0||0|0|10"});
  EXPECT_EQ(raw.rows("SELECT expires_at FROM certs"), std::vector<std::string>{"0"});
  // cc_global_window being the last column shows that the columns were appended after the old
  // ones, in a fixed order.
  EXPECT_EQ(lastColumn(raw, "sites"), "cc_global_window");
  EXPECT_EQ(store->ConfigVersion().value(), 41);  // the seed row never overwrites
}

// Open must report failure in two cases: a path under directories that do not exist, which also
// gives a non-empty message, and a config_state whose single id column cannot accept the seed row.
TEST(StoreOpenTest, FailuresAreReported) {
  testing::TempDir dir;
  auto missingDir = Store::Open(dir.file("no/such/dir/q.db"));
  EXPECT_FALSE(missingDir.ok());
  EXPECT_FALSE(missingDir.status().message().empty());

  {
    RawDB raw(dir.file("bad.db"));
    ASSERT_EQ("", raw.exec("CREATE TABLE config_state (id INTEGER)"));  // the seed row cannot go in
  }
  auto wrongShape = Store::Open(dir.file("bad.db"));
  EXPECT_FALSE(wrongShape.ok());
}

// A fresh store has no admin, and an unknown name gives the store's not-found status and message.
TEST(StoreAdminTest, AdminQueries) {
  testing::TempDir dir;
  auto store = open(dir.file("q.db"));
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->HasAdmin().value());
  auto missing = store->GetAdmin("admin");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.status().isNotFound());
  EXPECT_EQ(missing.status().message(), "记录不存在");

  ASSERT_TRUE(store->CreateAdmin("admin", "hash1").ok());
  EXPECT_TRUE(store->HasAdmin().value());
  // A repeated username is refused by the table's UNIQUE constraint, and SQLite's error text
  // reaches the caller.
  Status dup = store->CreateAdmin("admin", "hash2");
  EXPECT_FALSE(dup.ok());
  EXPECT_NE(dup.message().find("UNIQUE"), std::string::npos) << dup.message();

  auto admin = store->GetAdmin("admin");
  ASSERT_TRUE(admin.ok());
  // The first admin in a fresh file gets id 1, which the password update below relies on.
  EXPECT_EQ(admin.value().id, 1);
  EXPECT_EQ(admin.value().passwordHash, "hash1");
  // Lookup by username is case-sensitive, so "Admin" does not find "admin".
  EXPECT_TRUE(store->GetAdmin("Admin").status().isNotFound());

  ASSERT_TRUE(store->UpdateAdminPassword(1, "hash3").ok());
  EXPECT_EQ(store->GetAdmin("admin").value().passwordHash, "hash3");
  // The update succeeds even when the id matches no row.
  EXPECT_TRUE(store->UpdateAdminPassword(99, "x").ok());  // a missing row is not an error
}

TEST(StoreConfigVersionTest, BumpRaisesByOne) {
  testing::TempDir dir;
  auto store = open(dir.file("q.db"));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->ConfigVersion().value(), 1);
  EXPECT_EQ(store->BumpConfig().value(), 2);
  EXPECT_EQ(store->ConfigVersion().value(), 2);
}

// 8 threads each raise the version 25 times: 200 raises from 1 must give 201, so any lost update
// would show as a lower number.
TEST(StoreConfigVersionTest, ConcurrentBumpsAllCount) {
  testing::TempDir dir;
  auto store = open(dir.file("q.db"));
  ASSERT_TRUE(store);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // A fatal assertion inside the lambda ends only that thread's loop and records the failure.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(store->BumpConfig().ok());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store->ConfigVersion().value(), 201);
}

// After Close, a query must return a failed Result instead of using the closed connection.
TEST(StoreCloseTest, UseAfterCloseFailsCleanly) {
  testing::TempDir dir;
  auto store = open(dir.file("q.db"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Close().ok());
  EXPECT_FALSE(store->ConfigVersion().ok());
}

}  // namespace
}  // namespace quarn::store
