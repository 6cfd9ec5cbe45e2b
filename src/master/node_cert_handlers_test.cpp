/*
 * Tests the admin routes for nodes and certificates: creating, listing, resetting and deleting
 * nodes, uploading and deleting certificates, how the config version moves with each change, and
 * that every route needs a session.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/json/json.h"
#include "testing/master_fixture.h"
#include "testing/test_certs.h"

namespace quarn::master {
namespace {

class NodeCertAPITest : public testing::AdminAPIFixture {
 protected:
  // Produces a quoted and escaped JSON string, so PEM text with newlines can be embedded in a
  // request body.
  static std::string quote(const std::string& s) {
    std::string out;
    json::appendQuoted(out, s);
    return out;
  }
};

TEST_F(NodeCertAPITest, CreateNodeAnswersIdAndToken) {
  int64_t v = version();
  auto a = api("POST", "/api/nodes", R"({"name":"edge-1"})");
  ASSERT_EQ(a.status, 200) << a.body;
  json::Value va = body(a);
  EXPECT_EQ(a.body.substr(0, 15), "{\"id\":1,\"token\"");
  std::string tokenA = va["token"];
  // Tokens are 48 lowercase hex digits, which is randToken's 24 random bytes.
  EXPECT_TRUE(std::regex_match(tokenA, std::regex("[0-9a-f]{48}")));
  EXPECT_EQ(version(), v + 1);

  // A duplicate name fails in the store with a UNIQUE message that is passed through as 500. The
  // version stays put because CreateNode fails before BumpConfig runs.
  auto dup = api("POST", "/api/nodes", R"({"name":"edge-1"})");
  EXPECT_EQ(dup.status, 500);
  EXPECT_NE(body(dup)["error"].get<std::string>().find("UNIQUE"), std::string::npos);
  EXPECT_EQ(version(), v + 1);

  // Only an empty name is refused; a name made of spaces is kept as it is.
  auto b = api("POST", "/api/nodes", R"({"name":"  "})");  // blanks are a name
  ASSERT_EQ(b.status, 200);
  EXPECT_NE(body(b)["token"], tokenA);

  auto list = body(api("GET", "/api/nodes"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["token"], tokenA);
  std::vector<std::string> keys;
  for (const auto& [k, unused] : list[0].items()) keys.push_back(k);
  // The listed keys come in a fixed order, and each listed node includes its token.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "token", "last_seen", "last_ip",
                                            "agent_version", "cpu_percent", "mem_total", "mem_used",
                                            "disk_total", "disk_used", "edge_status", "blacklisted",
                                            "created_at"}));

  // A missing name and an empty name both decode to empty and give the same 400.
  for (const char* bad : {"{}", R"({"name":""})"}) {
    auto w = api("POST", "/api/nodes", bad);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "{\"error\":\"节点名称必填\"}\n");
  }
}

TEST_F(NodeCertAPITest, ResetAndDeleteNode) {
  std::string old = body(api("POST", "/api/nodes", R"({"name":"n"})"))["token"];
  int64_t v = version();
  auto reset = api("POST", "/api/nodes/1/reset-token");
  ASSERT_EQ(reset.status, 200);
  std::string fresh = body(reset)["token"];
  EXPECT_NE(fresh, old);
  EXPECT_EQ(reset.body, "{\"token\":\"" + fresh + "\"}\n");
  EXPECT_EQ(version(), v + 1);
  // Reset replaces the old token in the store, so looking up the old token reports not found.
  EXPECT_TRUE(store->GetNodeByToken(old).status().isNotFound());
  EXPECT_EQ(body(api("GET", "/api/nodes"))[0]["token"], fresh);

  // An unknown id answers 500 with the store's not-found message, not 404, and leaves the version
  // unchanged.
  auto missing = api("POST", "/api/nodes/9/reset-token");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "{\"error\":\"记录不存在\"}\n");
  EXPECT_EQ(version(), v + 1);

  api("POST", "/api/sites", R"({"domains":["a"],"origin_host":"h","node_ids":[1]})");
  v = version();
  EXPECT_EQ(api("DELETE", "/api/nodes/1").body, "{\"ok\":\"1\"}\n");
  EXPECT_EQ(version(), v + 1);
  // Deleting a node removes it from the node_ids of every site that referenced it.
  EXPECT_EQ(body(api("GET", "/api/sites/1"))["node_ids"], json::Value::array());
  EXPECT_EQ(api("DELETE", "/api/nodes/1").status, 500);
  EXPECT_EQ(version(), v + 1);
  // A non-numeric path id is rejected with 400 by readPathID.
  EXPECT_EQ(api("DELETE", "/api/nodes/x").status, 400);
  EXPECT_EQ(api("GET", "/api/nodes").body, "[]\n");
}

// Builds a second master whose random source always fails, showing that token creation answers 500
// before anything is stored.
TEST_F(NodeCertAPITest, RandomFailureAnswers500AndStoresNothing) {
  master::MasterOptions options;
  options.random = [](unsigned char*, size_t) { return Status::Error("random: source failed"); };
  auto broken = master::New(*store, tree, dir.path(), false, options);
  // Without randomness no session can be made either: call the handler itself.
  http::Request r;
  r.method = "POST";
  r.rawPath = r.path = "/api/nodes";
  r.body = R"({"name":"n"})";
  http::Response w;
  broken->handleCreateNode(r, w);
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "{\"error\":\"random: source failed\"}\n");
  EXPECT_TRUE(store->ListNodes().value().empty());
}

TEST_F(NodeCertAPITest, UploadListAndDeleteCertificates) {
  testing::TestCert ca = testing::makeTestCert("Quarn Test CA", {});
  testing::TestCert leaf = testing::makeTestCert("leaf", {"DNS:a.test", "DNS:www.a.test"}, &ca);
  int64_t v = version();
  auto up = api("POST", "/api/certs",
                R"({"name":"a","cert":)" + quote(leaf.certPEM + ca.certPEM) + R"(,"key":)" +
                    quote(leaf.keyPEM) + "}");
  ASSERT_EQ(up.status, 200) << up.body;
  // The domains come from names in the uploaded chain: here both SAN entries of the leaf and the
  // CA's common name.
  EXPECT_EQ(up.body, "{\"id\":1,\"domains\":\"a.test,www.a.test,Quarn Test CA\"}\n");
  EXPECT_EQ(version(), v + 1);

  auto garbage = api("POST", "/api/certs", R"({"name":"g","cert":"junk","key":"junk"})");
  // Unparsable PEM is still stored, with an empty domain list.
  EXPECT_EQ(garbage.body, "{\"id\":2,\"domains\":\"\"}\n");

  auto list = api("GET", "/api/certs");
  // Listed certificates carry neither the chain nor the key, and the newest comes first.
  EXPECT_EQ(list.body.find("BEGIN"), std::string::npos);  // neither chain nor key
  json::Value items = body(list);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], 2);
  EXPECT_FALSE(items[0].contains("cert"));
  EXPECT_FALSE(items[0].contains("key"));

  // Leaving out any of name, cert or key gives the same 400.
  for (const char* bad :
       {R"({"cert":"c","key":"k"})", R"({"name":"n","key":"k"})", R"({"name":"n","cert":"c"})"}) {
    auto w = api("POST", "/api/certs", bad);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "{\"error\":\"name、cert、key 必填\"}\n");
  }

  api("POST", "/api/sites", R"({"domains":["a"],"origin_host":"h","cert_id":1})");
  api("POST", "/api/sites", R"({"domains":["b"],"origin_host":"h","cert_id":1})");
  v = version();
  // Deleting a certificate sets cert_id to 0 on each site that used it; deleting it again answers
  // 500 and leaves the version unchanged.
  EXPECT_EQ(api("DELETE", "/api/certs/1").body, "{\"ok\":\"1\"}\n");
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(body(api("GET", "/api/sites/1"))["cert_id"], 0);
  EXPECT_EQ(body(api("GET", "/api/sites/2"))["cert_id"], 0);
  auto again = api("DELETE", "/api/certs/1");
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body, "{\"error\":\"记录不存在\"}\n");
  EXPECT_EQ(version(), v + 1);
}

TEST_F(NodeCertAPITest, RoutesNeedASession) {
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/api/nodes"},
                                                        {"POST", "/api/nodes"},
                                                        {"DELETE", "/api/nodes/1"},
                                                        {"POST", "/api/nodes/1/reset-token"},
                                                        {"GET", "/api/certs"},
                                                        {"POST", "/api/certs"},
                                                        {"DELETE", "/api/certs/1"}}) {
    // Calls made without a session get 401 on every node and certificate route.
    EXPECT_EQ(call(method, path, "{}").status, 401) << method << " " << path;
  }
}

}  // namespace
}  // namespace quarn::master
