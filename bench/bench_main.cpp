// Benchmarks of the master, run in-process against a real SQLite file and a
// real HTTP server on 127.0.0.1. Prints its figures; asserts nothing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "blocking_client.h"
#include "master/server.h"
#include "platform/http/server.h"
#include "platform/json/json.h"
#include "testing/temp_dir.h"
#include "webui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// A running master on a free port of 127.0.0.1.
struct RunningMaster {
  RunningMaster() {
    store = std::move(quarn::store::Store::Open(dir.file("bench.db"))).value();
    master = quarn::master::New(*store, quarn::webui::UI(), dir.path(), false);
    master->Bootstrap();
    server = std::make_unique<quarn::http::Server>(master->Handler());
    if (!server->listen("127.0.0.1:0").ok()) std::abort();
    thread = std::thread([this] { server->serve(); });
  }
  ~RunningMaster() {
    server->stop();
    thread.join();
  }
  uint16_t port() const { return server->port(); }

  quarn::testing::TempDir dir;
  std::unique_ptr<quarn::store::Store> store;
  std::unique_ptr<quarn::master::Master> master;
  std::unique_ptr<quarn::http::Server> server;
  std::thread thread;
};

void benchWrongPasswordLogin(RunningMaster& m) {
  quarn::bench::BlockingClient client(m.port());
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

void benchHealthzConcurrency(RunningMaster& m, int connections, int perConnection) {
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
  std::vector<std::thread> threads;
  auto t0 = Clock::now();
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      quarn::bench::BlockingClient client(m.port());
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
  double seconds = ms(Clock::now() - t0) / 1000;
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::printf(
      "/healthz, %d keep-alive connections x %d requests: %d answered, %d failed, "
      "%.0f req/s, p50 %.2f ms, p99 %.2f ms\n",
      connections, perConnection, answered.load(), failed.load(),
      static_cast<double>(answered.load()) / seconds, percentile(all, 0.5), percentile(all, 0.99));
}

// Times the site reads over a store holding many sites, each on three nodes.
void benchSites(int count) {
  quarn::testing::TempDir dir;
  auto store = std::move(quarn::store::Store::Open(dir.file("sites.db"))).value();
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    quarn::store::Site s;
    s.domains = std::vector<std::string>{"s" + std::to_string(i) + ".test",
                                         "www.s" + std::to_string(i) + ".test"};
    s.originHost = "10.0.0." + std::to_string(i % 250);
    s.originPort = 80;
    s.cacheRules = std::vector<quarn::store::CacheRuleRaw>{{"ext", "jpg,png,css,js", 3600}};
    s.status = true;
    s.nodeIDs = std::vector<int64_t>{i % 10 + 1, i % 10 + 11, i % 10 + 21};
    int64_t id = 0;
    if (!store->CreateSite(s, &id).ok()) std::abort();
  }
  double createMs = ms(Clock::now() - t0);

  std::vector<double> list;
  size_t listed = 0;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto sites = store->ListSites();
    list.push_back(ms(Clock::now() - start));
    listed = sites.value().size();
  }
  std::vector<double> encode;
  auto sites = store->ListSites().value();
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto text = quarn::json::encodeText(sites);
    encode.push_back(ms(Clock::now() - start));
  }
  std::vector<double> get;
  for (int i = 0; i < 1000; ++i) {
    auto start = Clock::now();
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

}  // namespace

int main() {
  benchSites(10000);
  RunningMaster m;
  benchWrongPasswordLogin(m);
  benchHealthzConcurrency(m, 200, 200);
  return 0;
}
