/*
 * Exercises the node API through the master's full handler: token lookup from the header or the
 * query, token reset and deletion, heartbeat bookkeeping, config documents and clientIP splitting.
 * The fixture creates one node with a known token and builds each request by hand.
 */
#include <gtest/gtest.h>

#include "master/node_auth.h"
#include "platform/json/json.h"
#include "testing/master_fixture.h"

namespace quarn::master {
namespace {

class NodeAPITest : public testing::MasterFixture {
 protected:
  void SetUp() override {
    MasterFixture::SetUp();
    // Every test starts with this single node, so ListNodes().at(0) below refers to it.
    nodeID = store->CreateNode("edge", kToken).value();
  }

  // Splits the target into path and query, sets the remote address, and sets the Authorization
  // header only when it is non-empty. It then runs the request through the whole handler.
  http::Response node(const std::string& method, const std::string& target,
                      const std::string& authorization, const std::string& body = "{}",
                      const std::string& remote = "192.0.2.7:40000") {
    http::Request r;
    r.method = method;
    http::splitTarget(target, &r.rawPath, &r.rawQuery);
    r.path = r.rawPath;
    r.body = body;
    r.remoteAddr = remote;
    if (!authorization.empty()) r.headers.set("Authorization", authorization);
    http::Response w;
    handler(r, w);
    return w;
  }

  static constexpr const char* kToken = "0123456789abcdef";
  int64_t nodeID = 0;
};

TEST_F(NodeAPITest, TokenSources) {
  const std::string ok = "Bearer " + std::string(kToken);
  const char* missing = "{\"error\":\"缺少节点 token\"}\n";
  const char* invalid = "{\"error\":\"节点 token 无效\"}\n";
  // Only the exact, case-sensitive prefix "Bearer " followed by at least one character counts as a
  // header token; otherwise the query token is used. "Bearer  " with two spaces yields a token
  // beginning with a space, which is invalid rather than missing.
  struct Case {
    std::string target;
    std::string authorization;
    int status;
    const char* body;
  } cases[] = {
      {"/api/node/config", ok, 200, nullptr},
      {"/api/node/config?token=" + std::string(kToken), "", 200, nullptr},
      {"/api/node/config?token=wrong", ok, 200, nullptr},  // the header wins
      {"/api/node/config", "bearer " + std::string(kToken), 401, missing},
      {"/api/node/config?token=" + std::string(kToken), "bearer " + std::string(kToken), 200,
       nullptr},
      {"/api/node/config", "Bearer ", 401, missing},
      {"/api/node/config", "Bearer  " + std::string(kToken), 401, invalid},
      {"/api/node/config", "Basic " + std::string(kToken), 401, missing},
      {"/api/node/config", "Bearer nope", 401, invalid},
      {"/api/node/config", "", 401, missing},
  };
  for (const auto& c : cases) {
    auto w = node("GET", c.target, c.authorization);
    EXPECT_EQ(w.status, c.status) << c.target << " | " << c.authorization;
    if (c.body) {
      EXPECT_EQ(w.body, c.body) << c.target << " | " << c.authorization;
    }
  }
}

// Resetting the token makes the old one fail at once, and deleting the node makes the new one
// fail; both answer 401.
TEST_F(NodeAPITest, ResetAndDeletedTokensStopWorking) {
  std::string admin = login(password);
  call("POST", "/api/nodes/" + std::to_string(nodeID) + "/reset-token", "", admin);
  EXPECT_EQ(node("GET", "/api/node/config", "Bearer " + std::string(kToken)).status, 401);
  std::string fresh = store->ListNodes().value().at(0).token;
  EXPECT_EQ(node("GET", "/api/node/config", "Bearer " + fresh).status, 200);
  call("DELETE", "/api/nodes/" + std::to_string(nodeID), "", admin);
  auto w = node("GET", "/api/node/config", "Bearer " + fresh);
  EXPECT_EQ(w.status, 401);
  EXPECT_EQ(w.body, "{\"error\":\"节点 token 无效\"}\n");
}

TEST_F(NodeAPITest, HeartbeatRecordsHealthAndAnswersVersion) {
  // Bumping first raises the config version to 2, which the heartbeat answer must report.
  store->BumpConfig();
  auto w = node("POST", "/api/node/heartbeat", "Bearer " + std::string(kToken),
                R"({"cpu_percent":42.5,"mem_total":8000,"mem_used":100,"disk_total":9,)"
                R"("disk_used":3,"edge_status":"running","agent_version":"0.9","blacklisted":4,)"
                R"("extra":true})",
                "[2001:db8::9]:5555");
  ASSERT_EQ(w.status, 200) << w.body;
  json::Value answer = json::decodeFirst(w.body).value();
  EXPECT_EQ(answer["config_version"], 2);
  int64_t now = answer["now"].get<int64_t>();
  // now is compared with the store's clock within 5, so an answer in milliseconds would fail.
  EXPECT_NEAR(now, store::now(), 5);  // seconds, not milliseconds
  EXPECT_FALSE(answer.contains("challenge"));
  EXPECT_EQ(w.body.substr(0, 18), "{\"config_version\":");

  store::Node n = store->ListNodes().value().at(0);
  EXPECT_EQ(n.lastIP, "2001:db8::9");
  EXPECT_EQ(n.cpuPercent, 42.5);
  EXPECT_EQ(n.memTotal, 8000u);
  EXPECT_EQ(n.edgeStatus, "running");
  EXPECT_EQ(n.blacklistedNum, 4);
  EXPECT_GT(n.lastSeen, 0);
  EXPECT_EQ(version(), 2);  // a heartbeat raises nothing

  // An empty heartbeat resets the stored health fields to zero or empty, so each heartbeat
  // replaces the last one rather than merging with it.
  ASSERT_EQ(node("POST", "/api/node/heartbeat", "Bearer " + std::string(kToken), "{}").status, 200);
  n = store->ListNodes().value().at(0);
  EXPECT_EQ(n.cpuPercent, 0);
  EXPECT_EQ(n.memTotal, 0u);
  EXPECT_EQ(n.edgeStatus, "");
  EXPECT_EQ(n.lastIP, "192.0.2.7");

  // A negative value for an unsigned field makes readJSON reject the body with 400.
  auto bad =
      node("POST", "/api/node/heartbeat", "Bearer " + std::string(kToken), R"({"mem_total":-1})");
  EXPECT_EQ(bad.status, 400);
}

// Creates a site assigned to the node, then checks that the config answer carries the current
// version, the node's id and name, and the site.
TEST_F(NodeAPITest, ConfigAnswersTheNodesDocument) {
  store::Site s;
  s.domains = std::vector<std::string>{"a.test"};
  s.originHost = "h";
  s.status = true;
  s.nodeIDs = std::vector<int64_t>{nodeID};
  int64_t id = 0;
  ASSERT_TRUE(store->CreateSite(s, &id).ok());
  auto w = node("GET", "/api/node/config", "Bearer " + std::string(kToken));
  ASSERT_EQ(w.status, 200);
  json::Value d = json::decodeFirst(w.body).value();
  EXPECT_EQ(d["version"], version());
  EXPECT_EQ(d["node"], json::Value::parse(R"({"id":1,"name":"edge"})"));
  EXPECT_EQ(d["sites"][0]["id"], id);
  EXPECT_FALSE(d.contains("challenge"));
}

// Bracketed addresses lose their brackets and port; text with several colons and no brackets, or
// with no colon, comes back whole.
TEST(ClientIPTest, Table) {
  struct Case {
    const char* remote;
    const char* ip;
  } cases[] = {
      {"192.0.2.1:80", "192.0.2.1"}, {"[::1]:9", "::1"}, {"[fe80::1%eth0]:9", "fe80::1%eth0"},
      {"no-port", "no-port"},        {"::1", "::1"},     {"", ""},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.remoteAddr = c.remote;
    EXPECT_EQ(clientIP(r), c.ip) << c.remote;
  }
}

}  // namespace
}  // namespace quarn::master
