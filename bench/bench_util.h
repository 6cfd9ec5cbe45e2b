#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "master/server.h"
#include "platform/http/server.h"
#include "store/store.h"
#include "testing/temp_dir.h"
#include "webui/ui.h"

namespace quarn::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// A master serving on a free port of 127.0.0.1, over a database file of its own.
struct RunningMaster {
  RunningMaster() {
    store = std::move(store::Store::Open(dir.file("bench.db"))).value();
    master = master::New(*store, webui::UI(), dir.path(), false);
    password = master->Bootstrap().value();
    server = std::make_unique<http::Server>(master->Handler());
    if (!server->listen("127.0.0.1:0").ok()) std::abort();
    thread = std::thread([this] { server->serve(); });
  }
  ~RunningMaster() {
    server->stop();
    thread.join();
  }
  uint16_t port() const { return server->port(); }
  std::string dbPath() const { return dir.file("bench.db"); }

  testing::TempDir dir;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<master::Master> master;
  std::string password;
  std::unique_ptr<http::Server> server;
  std::thread thread;
};

// The master binary run as a process of its own (descriptors, threads and
// memory of its own, as in production), over a database file prepared here.
class MasterProcess {
 public:
  // prepare gets the database path after the schema exists.
  explicit MasterProcess(const std::function<void(const std::string& db)>& prepare);
  ~MasterProcess();
  uint16_t port() const { return port_; }
  const std::string& password() const { return password_; }
  bool ok() const { return pid_ > 0 && !password_.empty(); }

 private:
  testing::TempDir dir_;
  int pid_ = -1;
  uint16_t port_ = 0;
  std::string password_;
};

// Inserts nodes "bench-N" with tokens "token-N" in one transaction, through a
// connection of its own; returns the tokens.
inline std::vector<std::string> insertNodes(const std::string& dbPath, int count) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO nodes (name, token, created_at) VALUES (?, ?, 1)", -1, &st,
                     nullptr);
  std::vector<std::string> tokens;
  for (int i = 0; i < count; ++i) {
    std::string name = "bench-" + std::to_string(i), token = "token-" + std::to_string(i);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, token.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
    tokens.push_back(token);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return tokens;
}

void benchSites(int count);
void benchBuildConfig(int count);
void benchHTTP();
void benchHeartbeats(int nodes, double seconds);
void benchStatsIngest(int clients, double seconds);
void benchConfigFetch(int nodes, int sites);

}  // namespace quarn::bench
