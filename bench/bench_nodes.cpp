// Benchmarks of the node API under simulated load: heartbeats, statistics
// ingest and configuration fetches after a change.

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "nodesim/simulator.h"
#include "testing/blocking_client.h"

namespace quarn::bench {

using testing::BlockingClient;

namespace {

// Latency of the administrator's dashboard, sampled while a load runs.
class AdminProbe {
 public:
  // thread_ is assigned in the body, after every member including stop_ and mu_ is constructed, so
  // run() never touches an unbuilt member.
  AdminProbe(uint16_t port, const std::string& password) : port_(port), password_(password) {
    thread_ = std::thread([this] { run(); });
  }
  // stopNow joins once. A second call finds thread_ no longer joinable and returns.
  ~AdminProbe() { stopNow(); }
  void stopNow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Returns a copy taken under the lock, so the caller can read it while the thread keeps
  // appending.
  std::vector<double> samples() {
    std::lock_guard<std::mutex> lock(mu_);
    return samples_;
  }

 private:
  // One dashboard request every 250 ms on a fresh connection, as a browser
  // tab coming back to the panel would.
  void run() {
    // Logs in once on a throwaway connection. Every later request reuses that session cookie.
    const std::string session = BlockingClient(port_).loginCookie(password_);
    while (!stop_) {
      auto t0 = Clock::now();
      // A new client per request puts connection setup inside each sample.
      BlockingClient c(port_);
      int status = c.roundTripWithCookie("GET", "/api/dashboard", session);
      double took = ms(Clock::now() - t0);
      // Only 200 answers are kept, so failed requests leave no trace. An empty list makes
      // percentile print 0.
      if (status == 200) {
        std::lock_guard<std::mutex> lock(mu_);
        samples_.push_back(took);
      }
      // stop_ is read only after the sleep, so stopNow can wait up to 250 ms plus one request.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  uint16_t port_;
  std::string password_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<double> samples_;
  std::thread thread_;
};

void printSim(const nodesim::SimReport& r) {
  std::string text = r.format();
  std::printf("%s", text.c_str());
}

}  // namespace

void benchHeartbeats(int nodeCount, double runSeconds) {
  // Ceiling: the heartbeat's two statements in a tight loop on the same kind
  // of file (one connection, write-ahead log, default synchronous mode).
  double ceilingRate = 0, ceilingP99 = 0;
  {
    testing::TempDir dir;
    auto store = std::move(store::Store::Open(dir.file("ceiling.db"))).value();
    // insertNodes writes through a second connection while the store keeps its own open. Its 5 s
    // busy timeout covers that.
    insertNodes(dir.file("ceiling.db"), nodeCount);
    store::Heartbeat hb;
    hb.cpuPercent = 12.5;
    hb.edgeStatus = "running";
    std::vector<double> lat;
    auto t0 = Clock::now();
    int i = 0;
    // Runs a tight loop for five seconds, cycling node IDs 1..nodeCount. With 10000 nodes, call
    // 10001 returns to node 1. Any failure aborts the whole benchmark.
    while (seconds(Clock::now() - t0) < 5) {
      auto start = Clock::now();
      if (!store->NodeHeartbeat(1 + i++ % nodeCount, "127.0.0.1", hb).ok()) std::abort();
      lat.push_back(ms(Clock::now() - start));
    }
    ceilingRate = static_cast<double>(lat.size()) / seconds(Clock::now() - t0);
    ceilingP99 = percentile(lat, 0.99);
  }

  // The master runs as its own process here: 10,000 connections on each side
  // would not fit one process's descriptor limit.
  nodesim::SimOptions o;
  // The callback runs after the schema exists and before the process is spawned. It fills o.tokens
  // with one token per inserted node.
  MasterProcess m([&](const std::string& db) { o.tokens = insertNodes(db, nodeCount); });
  // ok() is false if the store failed to open, the spawn failed, or no password appeared in the
  // log within the startup wait.
  if (!m.ok()) {
    std::printf("heartbeats: the master process did not start\n");
    return;
  }
  o.port = m.port();
  o.heartbeatSeconds = 10;
  // The statistics interval lies far past the run's length. A report period of 0 turns progress
  // lines off, as the nodesim flag help states.
  o.statsSeconds = 1e9;
  o.durationSeconds = runSeconds;
  o.reportSeconds = 0;
  // The probe starts before the simulation and is stopped right after it, so its samples cover the
  // load.
  AdminProbe admin(m.port(), m.password());
  auto report = nodesim::runSimulation(o);
  admin.stopNow();
  const auto& hb = report.calls["heartbeat"];
  std::printf(
      "heartbeats, %d simulated nodes every 10 s for %.0f s: %.0f/s, p50 %.1f ms, p99 %.1f ms "
      "(ceiling: the two statements alone %.0f/s, p99 %.2f ms)\n",
      nodeCount, runSeconds, hb.perSecond, hb.p50ms, hb.p99ms, ceilingRate, ceilingP99);
  auto adminSamples = admin.samples();
  std::printf("  administrator's dashboard meanwhile: %zu requests, p50 %.1f ms, p99 %.1f ms\n",
              adminSamples.size(), percentile(adminSamples, 0.5), percentile(adminSamples, 0.99));
  printSim(report);
}

void benchStatsIngest(int clients, double runSeconds) {
  constexpr int kRecords = 100;
  // Builds a body of kRecords records for time ts, with site IDs 1 to 100 and fixed counts. For ts
  // 60 the first record begins {"ts":60,"site_id":1.
  auto reportBody = [&](int64_t ts) {
    std::string body = "{\"records\":[";
    for (int s = 0; s < kRecords; ++s) {
      // A comma precedes every record except the first.
      body += (s ? "," : "") + std::string("{\"ts\":") + std::to_string(ts) +
              ",\"site_id\":" + std::to_string(s + 1) +
              ",\"requests\":120,\"bytes_out\":987654,\"s2xx\":100,\"s3xx\":10,\"s4xx\":8,"
              "\"s5xx\":2,\"cache_hit\":90}";
    }
    return body + "]}";
  };

  // Ceiling: the same upserts, 100 to a transaction, straight into the store.
  double ceiling = 0;
  {
    testing::TempDir dir;
    auto store = std::move(store::Store::Open(dir.file("ceiling.db"))).value();
    std::vector<store::StatRecord> records(kRecords);
    auto t0 = Clock::now();
    int64_t n = 0, ts = 0;
    // Each round of 100 records goes in through one AddStats call with a fresh ts. n grows by
    // kRecords per call, so the ceiling is in records per second.
    while (seconds(Clock::now() - t0) < 5) {
      ts += 60;
      for (int s = 0; s < kRecords; ++s) {
        records[static_cast<size_t>(s)] = {ts, 1 + n % clients, s + 1, 120, 987654, 100, 10, 8, 2,
                                           90};
      }
      if (!store->AddStats(records).ok()) std::abort();
      n += kRecords;
    }
    ceiling = static_cast<double>(n) / seconds(Clock::now() - t0);
  }

  RunningMaster m;
  // Nodes are inserted straight into the running master's database file, through another
  // connection.
  auto tokens = insertNodes(m.dbPath(), clients);
  std::atomic<uint64_t> accepted{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::mutex latMu;
  std::vector<double> lat;
  auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c) {
    // Each thread collects latencies locally and merges them once under latMu at the end, so the
    // lock is not taken per request.
    threads.emplace_back([&, c] {
      BlockingClient client(m.port());
      std::vector<double> mine;
      int64_t ts = 0;
      while (!stop) {
        // Each thread's ts starts at 60 and rises by 60 per report, under its own node token.
        ts += 60;
        auto start = Clock::now();
        int status = client.roundTrip(
            "POST", "/api/node/stats?token=" + tokens[static_cast<size_t>(c)], reportBody(ts));
        mine.push_back(ms(Clock::now() - start));
        // accepted counts records, 100 per 200 answer, while failed counts whole reports.
        if (status == 200) {
          accepted += kRecords;
        } else {
          ++failed;
        }
      }
      std::lock_guard<std::mutex> lock(latMu);
      lat.insert(lat.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
  stop = true;
  for (auto& t : threads) t.join();
  double rate = static_cast<double>(accepted.load()) / seconds(Clock::now() - t0);
  std::printf(
      "statistics ingest, %d nodes pushing reports of %d records: %.0f records/s, report p50 "
      "%.1f ms, p99 %.1f ms, %llu failed (ceiling: the upserts alone %.0f records/s)\n",
      clients, kRecords, rate, percentile(lat, 0.5), percentile(lat, 0.99),
      static_cast<unsigned long long>(failed.load()), ceiling);
}

void benchConfigFetch(int nodeCount, int siteCount) {
  RunningMaster m;
  nodesim::SimOptions o;
  o.port = m.port();
  o.tokens = insertNodes(m.dbPath(), nodeCount);
  // Each site is served by one group of a tenth of the nodes.
  const int groups = 10, perGroup = nodeCount / groups;
  for (int i = 0; i < siteCount; ++i) {
    store::Site s;
    s.domains = std::vector<std::string>{"s" + std::to_string(i) + ".test"};
    s.originHost = "10.0.0.1";
    s.status = true;
    s.cacheRules = std::vector<store::CacheRuleRaw>{{"ext", "jpg,png", 3600}};
    std::vector<int64_t> ids;
    for (int k = 0; k < perGroup; ++k) ids.push_back(1 + (i % groups) * perGroup + k);
    s.nodeIDs = ids;
    int64_t id = 0;
    if (!m.store->CreateSite(s, &id).ok()) std::abort();
  }
  const int64_t before = m.store->ConfigVersion().value();
  // Fetches count only once a node reports a version of at least target, one past the version left
  // by setup.
  const int64_t target = before + 1;
  std::mutex mu;
  // One slot per simulator node index. A slot left default-constructed means that node never
  // reached target.
  std::vector<Clock::time_point> fetchedAt(static_cast<size_t>(nodeCount));
  std::atomic<int> holding{0};
  o.heartbeatSeconds = 10;
  o.statsSeconds = 1e9;
  o.durationSeconds = 40;
  o.reportSeconds = 0;
  // Called from simulator threads, hence the mutex.
  o.onConfigFetched = [&](size_t node, int64_t version) {
    if (version < target) return;
    std::lock_guard<std::mutex> lock(mu);
    fetchedAt[node] = Clock::now();
    ++holding;
  };
  Clock::time_point changedAt;
  // Waits 12 s, longer than the 10 s heartbeat, then turns on ccEnabled for site 1. changedAt is
  // read just before the update, so delays include the write.
  std::thread changer([&] {
    // Let every node fetch its first document, then change one site.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    store::Site s = m.store->GetSite(1).value();
    s.ccEnabled = true;
    changedAt = Clock::now();
    if (!m.store->UpdateSite(s).ok()) std::abort();
  });
  // Blocks for the 40 s run, leaving about 28 s after the change.
  auto report = nodesim::runSimulation(o);
  changer.join();
  double last = 0;
  std::vector<double> delays;
  for (const auto& t : fetchedAt) {
    // Skips nodes whose slot was never set.
    if (t.time_since_epoch().count() == 0) continue;
    // Delay from the change, converted to seconds. last keeps the largest.
    delays.push_back(ms(t - changedAt) / 1000);
    last = std::max(last, delays.back());
  }
  const auto& cfg = report.calls["config"];
  std::printf(
      "config fetch after a change, %d nodes (heartbeat every 10 s), %d sites (each on %d "
      "nodes): %d of %d nodes hold the new document, the last %.1f s after the change "
      "(median %.1f s); document fetch p50 %.1f ms, p99 %.1f ms\n",
      nodeCount, siteCount, perGroup, holding.load(), nodeCount, last, percentile(delays, 0.5),
      cfg.p50ms, cfg.p99ms);
}

}  // namespace quarn::bench
