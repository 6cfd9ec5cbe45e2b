// Benchmarks of the master, run in-process against real SQLite files and a
// real HTTP server on 127.0.0.1. Prints its figures beside their ceilings;
// asserts nothing.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/allocator_tuning.h"
#include "common/open_file_limit.h"
#include "master/configbuild.h"
#include "platform/json/json.h"
#include "testing/blocking_client.h"
#include "testing/test_certs.h"

namespace quarn::bench {

using testing::BlockingClient;

namespace {

// Sends twenty logins with a wrong password over one client and counts any status other than 401.
// percentile(lat, 1.0) returns the largest sample. The median of 20 samples is index 0.5*19+0.5 =
// 10 of the sorted list.
void benchWrongPasswordLogin(RunningMaster& m) {
  BlockingClient client(m.port());
  std::vector<double> lat;
  int bad = 0;
  for (int i = 0; i < 20; ++i) {
    auto t0 = Clock::now();
    int status =
        client.roundTrip("POST", "/api/admin/login", R"({"username":"admin","password":"nope"})");
    lat.push_back(ms(Clock::now() - t0));
    if (status != 401) ++bad;
  }
  std::printf("login, wrong password: p50 %.1f ms, max %.1f ms (%d of 20 not 401)\n",
              percentile(lat, 0.5), percentile(lat, 1.0), bad);
}

// Starts one thread per connection, and each thread sends perConnection GET /healthz requests in
// sequence. The rate is answered requests over the whole wall time, for example 200 x 50 = 10,000
// requests, of which only 200 answers count.
void benchHealthzConcurrency(RunningMaster& m, int connections, int perConnection) {
  std::atomic<int> answered{0}, failed{0};
  // Each thread has its own latency vector, indexed by c, so no lock is needed while pushing. The
  // vectors are merged only after every join.
  std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
  std::vector<std::thread> threads;
  auto t0 = Clock::now();
  for (int c = 0; c < connections; ++c) {
    // c is captured by value because the loop variable moves on before the thread reads it. All
    // else is shared by reference and outlives the threads, which are all joined below.
    threads.emplace_back([&, c] {
      BlockingClient client(m.port());
      for (int i = 0; i < perConnection; ++i) {
        auto start = Clock::now();
        if (client.roundTrip("GET", "/healthz") == 200) {
          ++answered;
        } else {
          ++failed;
        }
        lat[static_cast<size_t>(c)].push_back(ms(Clock::now() - start));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Divides milliseconds by 1000 to get seconds for the req/s figure.
  double elapsed = ms(Clock::now() - t0) / 1000;
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::printf(
      "/healthz, %d keep-alive connections x %d requests: %d answered, %d failed, "
      "%.0f req/s, p50 %.2f ms, p99 %.2f ms\n",
      connections, perConnection, answered.load(), failed.load(),
      static_cast<double>(answered.load()) / elapsed, percentile(all, 0.5), percentile(all, 0.99));
}

// Requests per second of GET /healthz from keep-alive connections.
double healthzRate(uint16_t port, int connections, double secondsToRun) {
  std::atomic<uint64_t> answered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto t0 = Clock::now();
  for (int c = 0; c < connections; ++c) {
    // A thread returns at its first non-200 answer and adds nothing more, so failures lower the
    // rate rather than being reported.
    threads.emplace_back([&] {
      BlockingClient client(port);
      while (!stop) {
        if (client.roundTrip("GET", "/healthz") != 200) return;
        ++answered;
      }
    });
  }
  // The main thread only sleeps here. Workers read stop between requests, so each one finishes its
  // request in flight before returning.
  std::this_thread::sleep_for(std::chrono::duration<double>(secondsToRun));
  stop = true;
  for (auto& t : threads) t.join();
  // Elapsed time is taken after the joins, so it includes the time the last requests took to
  // finish.
  return static_cast<double>(answered.load()) / seconds(Clock::now() - t0);
}

// The master's /healthz beside the same HTTP server with a handler that only
// answers "ok" (no router, no request log).
void benchHealthzCeiling() {
  double full = 0, minimal = 0;
  {
    // The braces destroy the master, stopping its server, before the bare server starts. Both runs
    // use 50 threads for 5 s.
    RunningMaster m;
    full = healthzRate(m.port(), 50, 5);
  }
  {
    // Port 0 lets the system choose a free port, which is read back with server.port(). A failed
    // listen aborts because there would be nothing to measure.
    http::Server server([](http::Request&, http::Response& w) { w.write("ok"); });
    if (!server.listen("127.0.0.1:0").ok()) std::abort();
    std::thread t([&] { server.serve(); });
    minimal = healthzRate(server.port(), 50, 5);
    // stop is what ends serve() on the thread, so it comes before join.
    server.stop();
    t.join();
  }
  std::printf(
      "/healthz, 50 keep-alive connections: %.0f req/s (ceiling: the bare server %.0f req/s)\n",
      full, minimal);
}

}  // namespace

// Times the site reads over a store holding many sites, each on three nodes.
void benchSites(int count) {
  // dir is declared first, so it is destroyed last and the database file outlives the store.
  testing::TempDir dir;
  auto store = std::move(store::Store::Open(dir.file("sites.db"))).value();
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    store::Site s;
    s.domains = std::vector<std::string>{"s" + std::to_string(i) + ".test",
                                         "www.s" + std::to_string(i) + ".test"};
    s.originHost = "10.0.0." + std::to_string(i % 250);
    s.originPort = 80;
    s.cacheRules = std::vector<store::CacheRuleRaw>{{"ext", "jpg,png,css,js", 3600}};
    s.status = true;
    s.nodeIDs = std::vector<int64_t>{i % 10 + 1, i % 10 + 11, i % 10 + 21};
    int64_t id = 0;
    // Any failed insert aborts, so the reads below always run over count sites.
    if (!store->CreateSite(s, &id).ok()) std::abort();
  }
  double createMs = ms(Clock::now() - t0);

  std::vector<double> list;
  size_t listed = 0;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto sites = store->ListSites();
    list.push_back(ms(Clock::now() - start));
    // Only the median of the five runs is printed. listed keeps the size of the last result.
    listed = sites.value().size();
  }
  std::vector<double> encode;
  // Reads the list once more, outside the timing, so the loop below measures JSON encoding alone.
  auto sites = store->ListSites().value();
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto text = json::encodeText(sites);
    encode.push_back(ms(Clock::now() - start));
  }
  std::vector<double> get;
  for (int i = 0; i < 1000; ++i) {
    auto start = Clock::now();
    // IDs stay within 1..count. For example, with count 10000, i=1 reads 7920 and i=2 reads 5839,
    // so reads jump across the table instead of walking adjacent rows.
    auto s = store->GetSite(1 + (i * 7919) % count);
    get.push_back(ms(Clock::now() - start));
    if (!s.ok()) std::abort();
  }
  std::printf("sites: %d created through the store in %.0f ms (%.2f ms each)\n", count, createMs,
              createMs / count);
  std::printf("sites: ListSites of %zu sites with node assignments: median %.1f ms\n", listed,
              percentile(list, 0.5));
  std::printf("sites: JSON answer of that list: median %.1f ms\n", percentile(encode, 0.5));
  std::printf("sites: GetSite: p50 %.3f ms, p99 %.3f ms\n", percentile(get, 0.5),
              percentile(get, 0.99));
}

// Builds one node's document with many enabled sites, each certificate shared
// by ten sites.
void benchBuildConfig(int count) {
  testing::TempDir dir;
  auto store = std::move(store::Store::Open(dir.file("config.db"))).value();
  // Every site below also lists node ID 2, so edge-1's document is built from sites shared with
  // another node.
  int64_t nodeID = store->CreateNode("edge-1", "token-1").value();
  store->CreateNode("edge-2", "token-2");
  auto cert = testing::makeTestCert("bench", {"DNS:bench.test"});
  std::vector<int64_t> certIDs;
  // Creates one certificate row per ten sites, all from the same test pair. With count 1000 that
  // is 100 rows, and site i uses certIDs[i / 10]. count must be a multiple of ten for that index
  // to stay in range.
  for (int i = 0; i < count / 10; ++i) {
    int64_t id = 0;
    store->CreateCert("c" + std::to_string(i), "bench.test", cert.certPEM, cert.keyPEM, &id);
    certIDs.push_back(id);
  }
  for (int i = 0; i < count; ++i) {
    store::Site s;
    s.domains = std::vector<std::string>{"s" + std::to_string(i) + ".test"};
    s.originHost = "10.0.0.1";
    s.status = true;
    s.ccEnabled = true;
    s.ccLimit = 100;
    s.ipBlacklist = "1.2.3.4\n5.6.7.0/24";
    s.cacheRules = std::vector<store::CacheRuleRaw>{{"ext", "jpg,png", 3600}};
    s.certID = certIDs[static_cast<size_t>(i / 10)];
    s.nodeIDs = std::vector<int64_t>{nodeID, 2};
    int64_t id = 0;
    store->CreateSite(s, &id);
  }
  store::Node node;
  node.id = nodeID;
  node.name = "edge-1";
  std::vector<double> list, build, total;
  // ListSites is timed on its own so the store read can be printed beside the full build.
  for (int i = 0; i < 20; ++i) {
    auto t0 = Clock::now();
    auto sites = store->ListSites();
    list.push_back(ms(Clock::now() - t0));
  }
  size_t bytes = 0;
  for (int i = 0; i < 20; ++i) {
    auto t0 = Clock::now();
    // t1 splits the timing: build covers buildConfig alone, and total adds encodeText. bytes keeps
    // the last document's size, printed in KiB by integer division.
    auto doc = master::buildConfig(*store, node, 1);
    auto t1 = Clock::now();
    auto text = json::encodeText(doc.value());
    auto t2 = Clock::now();
    build.push_back(ms(t1 - t0));
    total.push_back(ms(t2 - t0));
    bytes = text.value().size();
  }
  std::printf(
      "config document: %d enabled sites on one node, %zu certificates shared by ten sites each: "
      "ListSites %.1f ms, build median %.1f ms, build + JSON median %.1f ms (%zu KiB)\n",
      count, certIDs.size(), percentile(list, 0.5), percentile(build, 0.5), percentile(total, 0.5),
      bytes / 1024);
}

void benchHTTP() {
  {
    // This master is stopped before benchHealthzCeiling starts its own master and bare server.
    RunningMaster m;
    benchWrongPasswordLogin(m);
    benchHealthzConcurrency(m, 200, 50);
  }
  benchHealthzCeiling();
}

}  // namespace quarn::bench

// With arguments, only the benchmarks named run: sites, config, http,
// heartbeat, stats, fetch.
int main(int argc, char** argv) {
  using namespace quarn::bench;
  // Runs before any benchmark allocates.
  quarn::tuneAllocator();
  // Simulated nodes and the master share this process: twice the descriptors
  // of a real master. Raise the limit (the hard one too, where allowed).
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Sets both the soft and the hard limit to the larger of the current hard limit and 65536.
  // Raising the hard limit can be refused, and then raiseOpenFileLimit is used instead.
  rlimit raised{std::max<rlim_t>(lim.rlim_max, 65536), std::max<rlim_t>(lim.rlim_max, 65536)};
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) quarn::raiseOpenFileLimit();
  // The master logs every request to standard error; keep that cost (the
  // writes still happen) but not the noise.
  int devnull = open("/dev/null", O_WRONLY);
  // Replaces descriptor 2 only if /dev/null opened. Otherwise standard error stays as it was.
  if (devnull >= 0) dup2(devnull, STDERR_FILENO);
  // Arguments after the program name are the wanted names. With none, wanted accepts every name.
  std::vector<std::string> only(argv + 1, argv + argc);
  auto wanted = [&](const char* name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  // Line buffering makes each result line appear once printed, even when stdout is a pipe or a
  // file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Benchmarks always run in this order, whatever the argument order. Unknown names match nothing.
  if (wanted("sites")) benchSites(10000);
  if (wanted("config")) benchBuildConfig(1000);
  if (wanted("http")) benchHTTP();
  if (wanted("heartbeat")) benchHeartbeats(10000, 30);
  if (wanted("stats")) benchStatsIngest(50, 10);
  if (wanted("fetch")) benchConfigFetch(1000, 1000);
  return 0;
}
