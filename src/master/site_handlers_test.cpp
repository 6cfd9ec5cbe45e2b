/*
 * Drives the site routes end to end through the administrator fixture. api sends a request with a
 * session, call sends one without, body decodes a JSON answer, and version reads the configuration
 * version. The tests pin exact answer bodies with their trailing newline, status codes for bad and
 * missing ids, and which requests raise the version.
 */
#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "testing/master_fixture.h"

namespace quarn::master {
namespace {

using SiteAPITest = testing::AdminAPIFixture;

TEST_F(SiteAPITest, CreateAnswersIdAndSiteHasAllKeysInOrder) {
  auto created = api("POST", "/api/sites", R"({"domains":["A.test"],"origin_host":"1.2.3.4"})");
  ASSERT_EQ(created.status, 200) << created.body;
  // A fresh fixture store gives the first site id 1.
  EXPECT_EQ(created.body, "{\"id\":1}\n");

  // The stored domain comes back lowercased, and origins is built from origin_host with weight 1.
  auto got = api("GET", "/api/sites/1");
  ASSERT_EQ(got.status, 200);
  // Timestamps are set by the server, so they are zeroed before the exact comparison.
  json::Value v = body(got);
  v["created_at"] = 0;
  v["updated_at"] = 0;
  // Keys omitted from the body take zero values: no defaults are filled in.
  EXPECT_EQ(json::encode(v).value(),
            R"({"id":1,"domains":["a.test"],"origin_scheme":"","origin_host":"1.2.3.4",)"
            R"("origin_port":0,"origin_host_header":"","cache_enabled":false,"cache_rules":null,)"
            R"("cert_id":0,"force_https":false,"websocket":false,"cc_enabled":false,"cc_limit":0,)"
            R"("cc_window":0,"cc_action":"","ip_blacklist":"","ip_whitelist":"",)"
            R"("uri_blacklist":"","ua_blacklist":"","hotlink_enabled":false,)"
            R"("hotlink_whitelist":"","hotlink_allow_empty":false,"hotlink_action":"",)"
            R"("hotlink_redirect":"","origins":[{"host":"1.2.3.4","port":0,"weight":1,)"
            R"("backup":false}],"lb_strategy":"","geo_enabled":false,"geo_mode":"deny",)"
            R"("geo_countries":"","geo_provinces":"","acme":false,"cc_url":"",)"
            R"("cc_black_times":0,"cc_global_limit":0,"cc_global_window":0,"status":false,)"
            R"("node_ids":[],"created_at":0,"updated_at":0})");
}

TEST_F(SiteAPITest, CreateValidation) {
  struct Case {
    const char* body;
    int status;
  } cases[] = {
      {R"({"origin_host":"h"})", 400},
      {R"({"domains":[],"origin_host":"h"})", 400},
      {R"({"domains":["a.test"]})", 400},
      {R"({"domains":["a.test"],"origins":[{"host":"h","port":80}]})", 400},
      {R"({"domains":[""],"origin_host":"h"})", 200},  // counts items, not names
      {R"({"domains":["a.test"],"origin_host":"h","origins":[{"host":"","port":1}]})", 200},
  };
  // Four bodies fail the domains/origin_host check and two pass, so the listing below holds
  // exactly two sites.
  for (const auto& c : cases) {
    auto w = api("POST", "/api/sites", c.body);
    EXPECT_EQ(w.status, c.status) << c.body;
    if (c.status == 400) {
      EXPECT_EQ(w.body, "{\"error\":\"domains 和 origin_host 必填\"}\n");
    }
  }
  auto list = body(api("GET", "/api/sites"));
  ASSERT_EQ(list.size(), 2u);
  // The site saved with only an empty domain name lists domains as null. The one whose origins
  // entry has an empty host lists origin_host as empty.
  EXPECT_TRUE(list[0]["domains"].is_null());
  EXPECT_EQ(list[1]["origin_host"], "");
  // An empty body and a domains value that is not an array also answer 400; their message is not
  // checked.
  EXPECT_EQ(api("POST", "/api/sites", "").status, 400);
  EXPECT_EQ(api("POST", "/api/sites", R"({"domains":"a.test","origin_host":"h"})").status, 400);
}

TEST_F(SiteAPITest, BodyIdAndTimesHaveNoEffect) {
  auto w = api("POST", "/api/sites",
               R"({"id":77,"created_at":5,"updated_at":6,"domains":["a"],"origin_host":"h"})");
  // The body's id and timestamps are ignored: the store assigns id 1 and a real creation time.
  EXPECT_EQ(w.body, "{\"id\":1}\n");
  json::Value site = body(api("GET", "/api/sites/1"));
  EXPECT_GT(site["created_at"].get<int64_t>(), 1000);

  auto upd = api("PUT", "/api/sites/1", R"({"id":9,"domains":["b"]})");
  EXPECT_EQ(upd.body, "{\"ok\":\"1\"}\n");
  EXPECT_EQ(body(api("GET", "/api/sites/1"))["domains"][0], "b");
  // The body id 9 in the update changed nothing but site 1, so no site 9 exists.
  EXPECT_EQ(api("GET", "/api/sites/9").status, 404);
}

TEST_F(SiteAPITest, IdsInThePath) {
  api("POST", "/api/sites", R"({"domains":["a"],"origin_host":"h"})");
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* answer;
  } cases[] = {
      {"GET", "/api/sites/abc", 400, R"({"error":"无效 id"})"},
      {"PUT", "/api/sites/1.5", 400, R"({"error":"无效 id"})"},
      {"DELETE", "/api/sites/x", 400, R"({"error":"无效 id"})"},
      {"GET", "/api/sites/0", 404, R"({"error":"站点不存在"})"},
      {"GET", "/api/sites/-1", 404, R"({"error":"站点不存在"})"},
      {"GET", "/api/sites/99", 404, R"({"error":"站点不存在"})"},
      {"PUT", "/api/sites/0", 500, R"({"error":"记录不存在"})"},
      {"DELETE", "/api/sites/99", 500, R"({"error":"记录不存在"})"},
  };
  // Ids that do not parse as integers answer 400 from the path reader. Ids that parse but match no
  // site answer 404 on GET, but 500 on PUT and DELETE from the store's failure.
  for (const auto& c : cases) {
    auto w = api(c.method, c.path, "{}");
    EXPECT_EQ(w.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(w.body, std::string(c.answer) + "\n") << c.method << " " << c.path;
  }
  // The path reader accepts a leading plus sign and leading zeros.
  EXPECT_EQ(body(api("GET", "/api/sites/+1"))["id"], 1);
  EXPECT_EQ(body(api("GET", "/api/sites/0001"))["id"], 1);
}

TEST_F(SiteAPITest, VersionRisesOncePerSuccessfulChange) {
  int64_t v0 = version();
  api("POST", "/api/sites", R"({"domains":["a"],"origin_host":"h","node_ids":[1,1,2]})");
  EXPECT_EQ(version(), v0 + 1);
  // Duplicate node_ids are stored once, so [1,1,2] reads back as [1,2].
  EXPECT_EQ(body(api("GET", "/api/sites/1"))["node_ids"], json::Value::parse("[1,2]"));

  api("PUT", "/api/sites/1", R"({"domains":["a"]})");  // no node_ids: all removed
  EXPECT_EQ(version(), v0 + 2);
  EXPECT_EQ(body(api("GET", "/api/sites/1"))["node_ids"], json::Value::array());

  // An update of an id with no site still answers 200 and raises the version, yet creates nothing.
  EXPECT_EQ(api("PUT", "/api/sites/50", R"({"domains":["x"]})").status, 200);
  EXPECT_EQ(version(), v0 + 3);
  EXPECT_EQ(body(api("GET", "/api/sites")).size(), 1u);  // no site created

  // A failed delete leaves the version unchanged.
  api("DELETE", "/api/sites/99");
  EXPECT_EQ(version(), v0 + 3);
  EXPECT_EQ(api("DELETE", "/api/sites/1").status, 200);
  EXPECT_EQ(version(), v0 + 4);
  EXPECT_EQ(api("GET", "/api/sites").body, "[]\n");
}

TEST_F(SiteAPITest, RoutesNeedASession) {
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/api/sites"},
                                                        {"POST", "/api/sites"},
                                                        {"GET", "/api/sites/1"},
                                                        {"PUT", "/api/sites/1"},
                                                        {"DELETE", "/api/sites/1"}}) {
    // call sends no session cookie, so the admin guard answers 401 before any handler runs.
    EXPECT_EQ(call(method, path, "{}").status, 401) << method << " " << path;
  }
  // The collection path has no DELETE route, and the answer lists the methods it does have.
  EXPECT_EQ(call("DELETE", "/api/sites").headers.get("Allow"), "GET, HEAD, POST");
}

TEST_F(SiteAPITest, HeadRunsTheListHandler) {
  // HEAD is served by the list handler and keeps its JSON content type.
  auto w = api("HEAD", "/api/sites");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.get("Content-Type"), "application/json; charset=utf-8");
}

}  // namespace
}  // namespace quarn::master
