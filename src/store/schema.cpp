/*
 * Holds the schema that Store::migrate applies: a script of CREATE TABLE IF NOT EXISTS statements,
 * and the list of columns that ensureColumns adds by ALTER TABLE when a table lacks them. The
 * script runs on every open, so each statement in it must be safe to repeat. A column that older
 * files may lack belongs in kAddedColumns, which adds it whether or not the script declares it.
 * The config_state and acme_account tables hold at most one row each, fixed by their id=1 check.
 */
#include "store/schema.h"

namespace quarn::store {

// On a fresh file the sites table already gets every listed sites column here, so only
// certs.expires_at and nodes.blacklisted are added afterwards. The UNIQUE name and token of nodes
// are what reject duplicate registrations, and site_nodes keys on (site_id, node_id), so each pair
// is stored at most once. The seed INSERT OR IGNORE writes version 1 only while the row is absent,
// so reopening a file never resets the version.
const char* const kSchemaScript = R"sql(
CREATE TABLE IF NOT EXISTS admins (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT UNIQUE NOT NULL,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS nodes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT UNIQUE NOT NULL,
  token TEXT UNIQUE NOT NULL,
  last_seen INTEGER DEFAULT 0,
  last_ip TEXT DEFAULT '',
  agent_version TEXT DEFAULT '',
  cpu_percent REAL DEFAULT 0,
  mem_total INTEGER DEFAULT 0,
  mem_used INTEGER DEFAULT 0,
  disk_total INTEGER DEFAULT 0,
  disk_used INTEGER DEFAULT 0,
  edge_status TEXT DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS certs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  domains TEXT DEFAULT '',
  cert TEXT NOT NULL,
  key TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sites (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  domains TEXT NOT NULL,
  origin_scheme TEXT DEFAULT 'http',
  origin_host TEXT NOT NULL,
  origin_port INTEGER DEFAULT 80,
  origin_host_header TEXT DEFAULT '',
  cache_enabled INTEGER DEFAULT 1,
  cache_rules TEXT DEFAULT '[]',
  cert_id INTEGER DEFAULT 0,
  force_https INTEGER DEFAULT 0,
  websocket INTEGER DEFAULT 1,
  cc_enabled INTEGER DEFAULT 0,
  cc_limit INTEGER DEFAULT 120,
  cc_window INTEGER DEFAULT 10,
  cc_action TEXT DEFAULT 'js',
  ip_blacklist TEXT DEFAULT '',
  ip_whitelist TEXT DEFAULT '',
  uri_blacklist TEXT DEFAULT '',
  ua_blacklist TEXT DEFAULT '',
  hotlink_enabled INTEGER DEFAULT 0,
  hotlink_whitelist TEXT DEFAULT '',
  hotlink_allow_empty INTEGER DEFAULT 1,
  hotlink_action TEXT DEFAULT '403',
  hotlink_redirect TEXT DEFAULT '',
  origins TEXT DEFAULT '[]',
  lb_strategy TEXT DEFAULT '',
  geo_enabled INTEGER DEFAULT 0,
  geo_mode TEXT DEFAULT 'deny',
  geo_countries TEXT DEFAULT '',
  geo_provinces TEXT DEFAULT '',
  acme INTEGER DEFAULT 0,
  cc_url TEXT DEFAULT '',
  cc_black_times INTEGER DEFAULT 0,
  cc_global_limit INTEGER DEFAULT 0,
  cc_global_window INTEGER DEFAULT 10,
  status INTEGER DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS site_nodes (
  site_id INTEGER NOT NULL,
  node_id INTEGER NOT NULL,
  PRIMARY KEY (site_id, node_id)
);
CREATE TABLE IF NOT EXISTS config_state (
  id INTEGER PRIMARY KEY CHECK (id=1),
  version INTEGER NOT NULL
);
INSERT OR IGNORE INTO config_state (id, version) VALUES (1, 1);
CREATE TABLE IF NOT EXISTS stats_minute (
  ts INTEGER NOT NULL,
  node_id INTEGER NOT NULL,
  site_id INTEGER NOT NULL,
  requests INTEGER DEFAULT 0,
  bytes_out INTEGER DEFAULT 0,
  s2xx INTEGER DEFAULT 0,
  s3xx INTEGER DEFAULT 0,
  s4xx INTEGER DEFAULT 0,
  s5xx INTEGER DEFAULT 0,
  cache_hit INTEGER DEFAULT 0,
  PRIMARY KEY (ts, node_id, site_id)
);
CREATE INDEX IF NOT EXISTS idx_stats_ts ON stats_minute (ts);
CREATE TABLE IF NOT EXISTS acme_account (
  id INTEGER PRIMARY KEY CHECK (id=1),
  key_pem TEXT DEFAULT '',
  uri TEXT DEFAULT ''
);
)sql";

// Checked and added in this order. Each definition must be valid after ADD COLUMN, where SQLite
// only accepts a constant default, as each of these has. The entry count must match the size 18 in
// the declaration.
const std::array<AddedColumn, 18> kAddedColumns = {{
    {"sites", "hotlink_enabled", "INTEGER DEFAULT 0"},
    {"sites", "hotlink_whitelist", "TEXT DEFAULT ''"},
    {"sites", "hotlink_allow_empty", "INTEGER DEFAULT 1"},
    {"sites", "hotlink_action", "TEXT DEFAULT '403'"},
    {"sites", "hotlink_redirect", "TEXT DEFAULT ''"},
    {"sites", "origins", "TEXT DEFAULT '[]'"},
    {"sites", "lb_strategy", "TEXT DEFAULT ''"},
    {"sites", "geo_enabled", "INTEGER DEFAULT 0"},
    {"sites", "geo_mode", "TEXT DEFAULT 'deny'"},
    {"sites", "geo_countries", "TEXT DEFAULT ''"},
    {"sites", "geo_provinces", "TEXT DEFAULT ''"},
    {"sites", "acme", "INTEGER DEFAULT 0"},
    {"sites", "cc_url", "TEXT DEFAULT ''"},
    {"sites", "cc_black_times", "INTEGER DEFAULT 0"},
    {"sites", "cc_global_limit", "INTEGER DEFAULT 0"},
    {"sites", "cc_global_window", "INTEGER DEFAULT 10"},
    {"certs", "expires_at", "INTEGER DEFAULT 0"},
    {"nodes", "blacklisted", "INTEGER DEFAULT 0"},
}};

}  // namespace quarn::store
