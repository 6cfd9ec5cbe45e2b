// Many connections at once through the real HTTP server: administrators,
// node heartbeats and statistics pushes sharing the store and the sessions.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "master/server.h"
#include "platform/http/server.h"
#include "testing/blocking_client.h"
#include "testing/temp_dir.h"

namespace quarn::master {
namespace {

TEST(ConcurrencyTest, MixedTrafficIsAllAnswered) {
  testing::TempDir dir;
  auto store = std::move(store::Store::Open(dir.file("q.db"))).value();
  http::FileTree tree;
  auto master = New(*store, tree, dir.path(), false);
  std::string password = master->Bootstrap().value();
  const int kNodes = 6;
  for (int i = 0; i < kNodes; ++i) {
    store->CreateNode("n" + std::to_string(i), "tok" + std::to_string(i));
  }
  http::ServerOptions options;
  options.threads = 4;
  http::Server server(master->Handler(), options);
  ASSERT_TRUE(server.listen("127.0.0.1:0").ok());
  std::thread serving([&] { server.serve(); });

  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kNodes; ++i) {
    clients.emplace_back([&, i] {
      testing::BlockingClient c(server.port());
      const std::string auth = "?token=tok" + std::to_string(i);
      for (int k = 0; k < 20; ++k) {
        if (c.roundTrip("POST", "/api/node/heartbeat" + auth, "{\"cpu_percent\":1}") != 200) {
          ++failures;
        }
        std::string records = R"({"records":[{"ts":60,"site_id":1,"requests":1}]})";
        if (c.roundTrip("POST", "/api/node/stats" + auth, records) != 200) ++failures;
        if (c.roundTrip("GET", "/api/node/config" + auth) != 200) ++failures;
      }
    });
  }
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&] {
      testing::BlockingClient c(server.port());
      std::string cookie = c.loginCookie(password);
      for (int k = 0; k < 10; ++k) {
        if (cookie.empty() || c.roundTripWithCookie("GET", "/api/dashboard", cookie) != 200) {
          ++failures;
        }
        if (c.roundTrip("GET", "/healthz") != 200) ++failures;
      }
    });
  }
  for (auto& t : clients) t.join();
  server.stop();
  serving.join();
  EXPECT_EQ(failures.load(), 0);
  auto points = store->StatsTimeseries(0, 0).value();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].requests, kNodes * 20);
}

}  // namespace
}  // namespace quarn::master
