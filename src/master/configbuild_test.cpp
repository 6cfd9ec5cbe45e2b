/*
 * Tests buildConfig against a real store in a temporary directory. Expected documents are compared
 * either as exact encoded text, where key order matters, or as decoded JSON values. The fixture
 * creates nodes n1, n2 and n3, which the tests address as ids 1 to 3. site() makes a minimal
 * enabled site, and add() stores it. docText builds the document for a node at version 7 and
 * encodes it, and doc and onlySite decode that text for checks on single fields.
 */
#include "master/configbuild.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quarn::master {
namespace {

class BuildConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::move(store::Store::Open(dir.file("q.db"))).value();
    for (const char* name : {"n1", "n2", "n3"}) {
      store->CreateNode(name, std::string("tok-") + name);
    }
  }

  static store::Site site(std::vector<int64_t> nodes, std::string domain = "a.test") {
    store::Site s;
    s.domains = std::vector<std::string>{std::move(domain)};
    s.originHost = "10.0.0.1";
    s.status = true;
    s.nodeIDs = std::move(nodes);
    return s;
  }
  int64_t add(store::Site s) {
    int64_t id = 0;
    // EXPECT rather than ASSERT, so a failed insert returns id 0 and the test goes on.
    EXPECT_TRUE(store->CreateSite(s, &id).ok());
    return id;
  }
  std::string docText(int64_t nodeID) {
    store::Node n;
    n.id = nodeID;
    // Naming the node from its id makes node 1 "n1", matching the expected text.
    n.name = "n" + std::to_string(nodeID);
    auto doc = buildConfig(*store, n, 7);
    EXPECT_TRUE(doc.ok());
    return json::encodeText(doc.value()).value();
  }
  json::Value doc(int64_t nodeID) { return json::decodeFirst(docText(nodeID)).value(); }
  json::Value onlySite(int64_t nodeID) {
    json::Value d = doc(nodeID);
    // On a count mismatch the whole document is dumped, and element 0 is still returned.
    EXPECT_EQ(d["sites"].size(), 1u) << d.dump();
    return d["sites"][0];
  }

  testing::TempDir dir;
  std::unique_ptr<store::Store> store;
};

// The exact encoding of the fixed global block. The WAF lists are null because globalBlock never
// sets them.
constexpr const char* kGlobal =
    R"("global":{"client_max_body_size":"100m","cache_path":"/usr/local/quarn/node/cache",)"
    R"("cache_max_size":"20g","cc":{"enabled":true,"limit":300,"window":10,"action":"js"},)"
    R"("waf":{"ip_blacklist":null,"ip_whitelist":null,"uri_blacklist":null,"ua_blacklist":null}})";

TEST_F(BuildConfigTest, NodeWithoutSites) {
  add(site({}));  // assigned to no node: in no document
  // No entries, so sites encodes as null.
  EXPECT_EQ(docText(1),
            std::string(R"({"version":7,"generated_at":0,"node":{"id":1,"name":"n1"},)") + kGlobal +
                R"(,"sites":null})");
}

TEST_F(BuildConfigTest, FullSiteEntry) {
  int64_t cert = 0;
  ASSERT_TRUE(store->CreateCert("c", "a.test", "CERT<PEM>", "KEY", &cert).ok());
  store::Site s = site({1});
  // The mixed-case domain appears as "a.test" in the expected document, both in domains and as the
  // defaulted host header.
  s.domains = std::vector<std::string>{"A.test", "www.a.test"};
  s.originScheme = "https";
  // Port 0 with https gives 443 on the primary origin, while the stored pool entries below keep
  // their own ports, 0 included.
  s.originPort = 0;
  s.cacheEnabled = true;
  s.cacheRules = std::vector<store::CacheRuleRaw>{{"ext", "jpg,png", 3600}};
  s.certID = cert;
  s.forceHTTPS = true;
  s.webSocket = true;
  s.ccEnabled = true;
  s.ccLimit = 100;
  s.ccWindow = 5;
  s.ccAction = "captcha";
  s.ccUrl = "/api";
  s.ccBlackTimes = 3;
  s.ccGlobalLimit = 1000;
  s.ccGlobalWindow = 60;
  // splitLines cuts at the comma and the newline and trims the spaces, so the trailing newline
  // adds no entry.
  s.ipBlacklist = "1.2.3.4, 5.6.0.0/16\n";
  s.uaBlacklist = "curl.*";
  s.hotlinkEnabled = true;
  s.hotlinkWhitelist = "cdn.test";
  s.hotlinkAction = "redirect";
  s.hotlinkRedirect = "https://a.test/x.png";
  s.origins = std::vector<store::OriginRaw>{{"10.0.0.1", 0, 2, false}, {"10.0.0.2", 8443, 1, true}};
  s.lbStrategy = "ip_hash";
  s.geoEnabled = true;
  s.geoMode = "allow";
  s.geoCountries = "中国";
  s.geoProvinces = "广东,\n北京";
  // acme is set but appears nowhere in the expected text; buildSite never reads it.
  s.acme = true;
  add(s);
  EXPECT_EQ(
      docText(1),
      std::string(R"({"version":7,"generated_at":0,"node":{"id":1,"name":"n1"},)") + kGlobal +
          R"(,"sites":[{"id":1,"domains":["a.test","www.a.test"],)"
          R"("origin":{"scheme":"https","host":"10.0.0.1","port":443,"host_header":"a.test"},)"
          R"("origins":[{"host":"10.0.0.1","port":0,"weight":2,"backup":false},)"
          R"({"host":"10.0.0.2","port":8443,"weight":1,"backup":true}],"lb_strategy":"ip_hash",)"
          R"("cache":{"enabled":true,"rules":[{"type":"ext","value":"jpg,png","ttl":3600}]},)"
          R"("ssl":{"cert":"CERT\u003cPEM\u003e","key":"KEY","force_https":true},)"
          R"("cc":{"enabled":true,"limit":100,"window":5,"action":"captcha","url_prefix":"/api",)"
          R"("black_times":3,"global_limit":1000,"global_window":60},)"
          R"("waf":{"ip_blacklist":["1.2.3.4","5.6.0.0/16"],"ip_whitelist":[],)"
          R"("uri_blacklist":[],"ua_blacklist":["curl.*"]},)"
          R"("hotlink":{"enabled":true,"whitelist":["cdn.test","a.test","www.a.test"],)"
          R"("allow_empty":false,"action":"redirect","redirect_url":"https://a.test/x.png"},)"
          R"("geo":{"enabled":true,"mode":"allow","countries":["中国"],)"
          R"("provinces":["广东","北京"]},"websocket":true,"status":1}]})");
}

// Ids grow in creation order, so "earlier" gets the largest id. It is assigned to node 2 last, yet
// it is still listed last by id.
TEST_F(BuildConfigTest, AssignmentStatusAndOrder) {
  int64_t both = add(site({1, 2}));
  store::Site disabled = site({1});
  disabled.status = false;
  int64_t off = add(disabled);
  int64_t later = add(site({2}));
  int64_t earlier = add(site({}));
  // Assign the older site last: the document still lists by id.
  store::Site s = site({2});
  s.id = earlier;
  ASSERT_TRUE(store->UpdateSite(s).ok());

  auto ids = [&](int64_t node) {
    std::vector<int64_t> out;
    json::Value d = doc(node);
    // A null sites field counts as no ids.
    if (d["sites"].is_null()) return out;
    for (const auto& e : d["sites"]) out.push_back(e["id"].get<int64_t>());
    return out;
  };
  EXPECT_EQ(ids(1), std::vector<int64_t>{both});
  EXPECT_EQ(ids(2), (std::vector<int64_t>{both, later, earlier}));
  EXPECT_EQ(ids(3), std::vector<int64_t>{});
  EXPECT_TRUE(doc(3)["sites"].is_null());

  disabled.id = off;
  disabled.status = true;
  // Re-enabling the disabled site puts it on node 1 after the lower id, with status 1.
  ASSERT_TRUE(store->UpdateSite(disabled).ok());
  EXPECT_EQ(ids(1), (std::vector<int64_t>{both, off}));
  EXPECT_EQ(doc(1)["sites"][1]["status"], 1);
}

TEST_F(BuildConfigTest, OriginDefaults) {
  struct Case {
    const char* scheme;
    int64_t port;
    const char* wantScheme;
    int64_t wantPort;
  } cases[] = {
      {"", 0, "http", 80},          {"https", 0, "https", 443},     {"HTTPS", 0, "HTTPS", 80},
      {"http", 8080, "http", 8080}, {"https", 8443, "https", 8443},
  };
  for (const auto& c : cases) {
    store::Site s = site({1});
    s.originScheme = c.scheme;
    s.originPort = c.port;
    int64_t id = add(s);
    json::Value entry = onlySite(1);
    EXPECT_EQ(entry["origin"]["scheme"], c.wantScheme) << c.scheme;
    EXPECT_EQ(entry["origin"]["port"], c.wantPort) << c.scheme << " " << c.port;
    // The fallback pool entry takes the defaulted port.
    EXPECT_EQ(entry["origins"][0]["port"], c.port) << "stored origins keep their port";
    // Each case's site is deleted so that onlySite finds exactly one site the next time.
    ASSERT_TRUE(store->DeleteSite(id).ok());
  }
}

TEST_F(BuildConfigTest, HostHeaderAndPoolFallback) {
  store::Site noDomains = site({1});
  noDomains.domains.reset();
  // Both stored origins have empty hosts, so originPool drops them and falls back to the primary:
  // weight 1, no backup, port 443 from the https default.
  noDomains.origins = std::vector<store::OriginRaw>{{"", 0, 5, true}, {"", 81, 1, false}};
  noDomains.originHost = "ignored";
  noDomains.originScheme = "https";
  add(noDomains);
  json::Value entry = onlySite(1);
  EXPECT_TRUE(entry["domains"].is_null());
  // Domains are absent and no header is stored, so the host header stays empty.
  EXPECT_EQ(entry["origin"]["host_header"], "");
  EXPECT_EQ(entry["origin"]["host"], "");  // the first origin's (empty) host
  EXPECT_EQ(entry["origins"],
            json::Value::parse(R"([{"host":"","port":443,"weight":1,"backup":false}])"));

  store::Site header = site({2}, "b.test");
  // A stored host header wins over the domain fallback.
  header.originHostHeader = "origin.b.test";
  add(header);
  EXPECT_EQ(onlySite(2)["origin"]["host_header"], "origin.b.test");
}

TEST_F(BuildConfigTest, MissingCertificateMeansNoSSL) {
  int64_t cert = 0;
  ASSERT_TRUE(store->CreateCert("c", "", "C", "K", &cert).ok());
  store::Site s = site({1});
  s.certID = cert;
  s.forceHTTPS = true;
  int64_t id = add(s);
  EXPECT_TRUE(onlySite(1).contains("ssl"));
  // A deleted certificate detaches itself; a dangling id behaves the same.
  s.id = id;
  // An id with no certificate behind it: CertMemo records the failed read, and the entry gets no
  // ssl block and no force_https.
  s.certID = cert + 100;
  ASSERT_TRUE(store->UpdateSite(s).ok());
  json::Value entry = onlySite(1);
  EXPECT_FALSE(entry.contains("ssl"));
  EXPECT_EQ(entry.dump().find("force_https"), std::string::npos);
}

// The memo reads the shared certificate once, but its text is still inlined into each of the three
// entries.
TEST_F(BuildConfigTest, SharedCertificateInlinedForEverySite) {
  int64_t cert = 0;
  ASSERT_TRUE(store->CreateCert("c", "", "C", "K", &cert).ok());
  for (int i = 0; i < 3; ++i) {
    store::Site s = site({1});
    s.certID = cert;
    add(s);
  }
  json::Value d = doc(1);
  ASSERT_EQ(d["sites"].size(), 3u);
  for (const auto& e : d["sites"]) EXPECT_EQ(e["ssl"]["cert"], "C");
}

TEST_F(BuildConfigTest, OptionalBlocks) {
  store::Site off = site({1});
  // The same holds for the hotlink whitelist and the geo countries below: stored values alone emit
  // nothing while the feature is off.
  off.ccLimit = 99;  // protection off: no "cc" whatever the stored limits
  off.hotlinkWhitelist = "x";
  off.geoCountries = "y";
  add(off);
  json::Value entry = onlySite(1);
  EXPECT_FALSE(entry.contains("cc"));
  EXPECT_FALSE(entry.contains("hotlink"));
  EXPECT_FALSE(entry.contains("geo"));
  EXPECT_FALSE(entry.contains("lb_strategy"));
  // mergeWAF always returns a list, so the lists are [] even though the global ones are null.
  EXPECT_EQ(entry["waf"],
            json::Value::parse(
                R"({"ip_blacklist":[],"ip_whitelist":[],"uri_blacklist":[],"ua_blacklist":[]})"));
  EXPECT_EQ(entry["cache"]["rules"], json::Value::array());

  store::Site on = site({2});
  on.ccEnabled = true;
  on.hotlinkEnabled = true;
  on.geoEnabled = true;
  // "Allow" is not the exact string "allow", so the mode comes out as "deny".
  on.geoMode = "Allow";
  add(on);
  entry = onlySite(2);
  // Unlike FullSiteEntry, the zero and empty extended cc fields do not appear in the expected
  // object.
  EXPECT_EQ(entry["cc"],
            json::Value::parse(R"({"enabled":true,"limit":0,"window":0,"action":""})"));
  EXPECT_EQ(entry["hotlink"],
            json::Value::parse(
                R"({"enabled":true,"whitelist":["a.test"],"allow_empty":false,"action":""})"));
  EXPECT_EQ(entry["geo"],
            json::Value::parse(R"({"enabled":true,"mode":"deny","countries":[],"provinces":[]})"));
}

TEST(SplitLinesTest, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"a , b\r\n\n  c  ", {"a", "b", "c"}},
      {"two words", {"two words"}},
      {"", {}},
      {" ,\n\r, ", {}},
      {"x,x", {"x", "x"}},
      {"^/a{1,3}$", {"^/a{1", "3}$"}},  // a comma always separates
      {"\tq\t", {"q"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.entries) << c.text;
}

TEST(MergeWAFTest, GlobalEntriesFirst) {
  EXPECT_EQ(mergeWAF(std::vector<std::string>{"g"}, {"s"}), (std::vector<std::string>{"g", "s"}));
  // An absent global list and an empty site list give an empty list.
  EXPECT_EQ(mergeWAF(std::nullopt, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarn::master
