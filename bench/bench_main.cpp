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
      static_cast<double>(answered.load()) / seconds, percentile(all, 0.5),
      percentile(all, 0.99));
}

}  // namespace

int main() {
  RunningMaster m;
  benchWrongPasswordLogin(m);
  benchHealthzConcurrency(m, 200, 200);
  return 0;
}
