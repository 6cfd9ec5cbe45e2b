/*
 * Tests the node, certificate and ACME account methods of Store on a fresh database file in a
 * temporary directory. Each test gets a Store opened on the file and a RawDB on the same file, so
 * raw SQL can put rows into states the Store never writes, such as NULLs. Several tests track the
 * configuration version, which starts at 1 from the schema seed and must rise by exactly one for
 * each change to certificates or to a site's certificate.
 */
#include <gtest/gtest.h>

#include "store/store.h"
#include "testing/raw_db.h"
#include "testing/temp_dir.h"

namespace quarn::store {
namespace {

class NodesCertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Open runs the schema script and adds missing columns, so the raw handle opened next sees the
    // full tables.
    store = std::move(Store::Open(dir.file("q.db"))).value();
    raw = std::make_unique<testing::RawDB>(dir.file("q.db"));
  }
  // The raw statement must give back an empty string, which these tests take as success.
  void rawExec(const std::string& sql) { ASSERT_EQ(raw->exec(sql), ""); }
  int64_t version() { return store->ConfigVersion().value(); }
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void;
  // on failure the returned id stays 0.
  int64_t siteWithCert(int64_t certID) {
    Site s;
    s.domains = std::vector<std::string>{"a.test"};
    s.originHost = "h";
    s.certID = certID;
    int64_t id = 0;
    EXPECT_TRUE(store->CreateSite(s, &id).ok());
    return id;
  }

  testing::TempDir dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<testing::RawDB> raw;
};

TEST_F(NodesCertsTest, NodeNamesAndTokensAreUnique) {
  EXPECT_TRUE(store->ListNodes().value().empty());
  // AUTOINCREMENT on a fresh file gives the first node id 1.
  ASSERT_EQ(store->CreateNode("edge-1", "t1").value(), 1);
  auto dupName = store->CreateNode("edge-1", "t2");
  ASSERT_FALSE(dupName.ok());
  EXPECT_NE(dupName.status().message().find("UNIQUE constraint failed: nodes.name"),
            std::string::npos);
  // A new name with a taken token fails on the token's UNIQUE constraint.
  EXPECT_FALSE(store->CreateNode("edge-2", "t1").ok());
  EXPECT_EQ(store->ListNodes().value().size(), 1u);
  EXPECT_EQ(version(), 1);  // nodes raise nothing in the store
}

TEST_F(NodesCertsTest, TokenLookupAndReset) {
  int64_t id = store->CreateNode("edge", "old").value();
  EXPECT_EQ(store->GetNodeByToken("old").value().id, id);
  // Matching is exact: the empty token and a change of case both miss.
  EXPECT_TRUE(store->GetNodeByToken("").status().isNotFound());
  EXPECT_TRUE(store->GetNodeByToken("OLD").status().isNotFound());
  ASSERT_TRUE(store->ResetNodeToken(id, "new").ok());
  EXPECT_TRUE(store->GetNodeByToken("old").status().isNotFound());
  EXPECT_EQ(store->GetNodeByToken("new").value().name, "edge");
  EXPECT_TRUE(store->ResetNodeToken(99, "x").isNotFound());
}

TEST_F(NodesCertsTest, HeartbeatStoresHealthAndAnswersVersion) {
  int64_t id = store->CreateNode("edge", "tok").value();
  Heartbeat hb;
  hb.cpuPercent = 12.5;
  hb.memTotal = 18446744073709551615ULL;  // survives the signed column bit for bit
  hb.memUsed = 1024;
  hb.diskTotal = 5;
  hb.diskUsed = 4;
  hb.edgeStatus = "running";
  hb.agentVersion = "1.2.3";
  hb.blacklisted = 7;
  // The heartbeat answers the seed version 1, because creating a node raised nothing.
  EXPECT_EQ(store->NodeHeartbeat(id, "2001:db8::1", hb).value(), 1);
  Node n = store->ListNodes().value().at(0);
  EXPECT_GT(n.lastSeen, 0);
  EXPECT_EQ(n.lastIP, "2001:db8::1");
  EXPECT_EQ(n.cpuPercent, 12.5);
  EXPECT_EQ(n.memTotal, 18446744073709551615ULL);
  EXPECT_EQ(n.edgeStatus, "running");
  EXPECT_EQ(n.blacklistedNum, 7);
  EXPECT_EQ(n.token, "tok");
  EXPECT_EQ(store->NodeHeartbeat(99, "x", hb).value(), 1);  // a missing node changes nothing

  Node byToken = store->GetNodeByToken("tok").value();
  EXPECT_EQ(byToken.agentVersion, "1.2.3");
  EXPECT_EQ(byToken.cpuPercent, 0);  // not part of the token lookup
}

TEST_F(NodesCertsTest, NullBlacklistedReadsZero) {
  store->CreateNode("edge", "tok");
  // blacklisted is read with int64OrZero, so NULL gives 0.
  rawExec("UPDATE nodes SET blacklisted=NULL");
  EXPECT_EQ(store->ListNodes().value().at(0).blacklistedNum, 0);
  rawExec("UPDATE nodes SET last_ip=NULL");
  // last_ip is read with text(), which rejects NULL, so the whole list fails rather than skipping
  // that row.
  EXPECT_FALSE(store->ListNodes().ok());
}

TEST_F(NodesCertsTest, DeleteNodeRemovesItsAssignments) {
  int64_t n1 = store->CreateNode("a", "ta").value();
  int64_t n2 = store->CreateNode("b", "tb").value();
  Site s;
  s.domains = std::vector<std::string>{"x"};
  s.originHost = "h";
  s.nodeIDs = std::vector<int64_t>{n1, n2};
  int64_t siteID = 0;
  ASSERT_TRUE(store->CreateSite(s, &siteID).ok());
  ASSERT_TRUE(store->DeleteNode(n1).ok());
  EXPECT_EQ(store->GetSite(siteID).value().nodeIDs, std::vector<int64_t>{n2});
  // The second delete finds no node row and reports NotFound.
  EXPECT_TRUE(store->DeleteNode(n1).isNotFound());
}

TEST_F(NodesCertsTest, CertificatesListNewestFirstWithoutContent) {
  int64_t a = 0, b = 0;
  ASSERT_TRUE(store->CreateCert("first", "a.test", "CERT-A", "KEY-A", &a).ok());
  ASSERT_TRUE(store->CreateCert("second", "", "CERT-B", "KEY-B", &b).ok());
  // Seed version 1 plus one raise for each created certificate.
  EXPECT_EQ(version(), 3);
  auto list = store->ListCerts().value();
  ASSERT_EQ(list.size(), 2u);
  // Newest first: the second certificate leads the list.
  EXPECT_EQ(list[0].id, b);
  EXPECT_EQ(list[1].name, "first");
  // Listed certificates carry no content: their JSON has no cert key and their key field is empty.
  EXPECT_EQ(json::encodeText(list[1]).value().find("cert\""), std::string::npos);
  EXPECT_TRUE(list[1].key.empty());

  Cert full = store->GetCertFull(a).value();
  EXPECT_EQ(full.cert, "CERT-A");
  EXPECT_EQ(full.key, "KEY-A");
  std::string text = json::encodeText(full).value();
  EXPECT_NE(text.find("\"cert\":\"CERT-A\""), std::string::npos);
  EXPECT_EQ(text.find("KEY-A"), std::string::npos);  // the key never goes to JSON
  EXPECT_TRUE(store->GetCertFull(99).status().isNotFound());
}

TEST_F(NodesCertsTest, DeleteCertDetachesSitesAndRaisesOnce) {
  int64_t cert = 0;
  ASSERT_TRUE(store->CreateCert("c", "", "C", "K", &cert).ok());
  // other points at an id that is not this certificate, so deleting the certificate must leave
  // that site alone.
  int64_t s1 = siteWithCert(cert), s2 = siteWithCert(cert), other = siteWithCert(cert + 1);
  // A known updated_at lets the test check that detaching leaves it untouched.
  rawExec("UPDATE sites SET updated_at=5");
  int64_t v = version();
  ASSERT_TRUE(store->DeleteCert(cert).ok());
  // Two sites are detached, yet the version rises only once.
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(store->GetSite(s1).value().certID, 0);
  EXPECT_EQ(store->GetSite(s2).value().certID, 0);
  EXPECT_EQ(store->GetSite(s2).value().updatedAt, 5);
  EXPECT_EQ(store->GetSite(other).value().certID, cert + 1);
  EXPECT_TRUE(store->DeleteCert(cert).isNotFound());
  // A failed delete raises nothing.
  EXPECT_EQ(version(), v + 1);
}

TEST_F(NodesCertsTest, BindingAndRenewalRaiseTheVersion) {
  int64_t cert = 0;
  ASSERT_TRUE(store->CreateCert("c", "a.test", "C1", "K1", &cert).ok());
  int64_t site = siteWithCert(0);
  rawExec("UPDATE sites SET updated_at=5");
  int64_t v = version();
  ASSERT_TRUE(store->SetSiteCert(site, cert).ok());
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(store->GetSite(site).value().certID, cert);
  // Unlike DeleteCert, SetSiteCert refreshes updated_at.
  EXPECT_GT(store->GetSite(site).value().updatedAt, 5);

  ASSERT_TRUE(store->UpdateCertContent(cert, "C2", "K2", 1234).ok());
  EXPECT_EQ(version(), v + 2);
  Cert full = store->GetCertFull(cert).value();
  EXPECT_EQ(full.cert, "C2");
  EXPECT_EQ(full.key, "K2");
  // New content replaces cert and key but keeps the domains given at creation.
  EXPECT_EQ(full.domains, "a.test");
}

TEST_F(NodesCertsTest, ACMEAccountUpsert) {
  // With no account saved yet, both fields read as empty strings instead of failing.
  auto empty = store->GetACMEAccount().value();
  EXPECT_EQ(empty.keyPEM, "");
  EXPECT_EQ(empty.uri, "");
  ASSERT_TRUE(store->SaveACMEAccount("K1", "U1").ok());
  // The second save replaces the first, since the table holds at most one row.
  ASSERT_TRUE(store->SaveACMEAccount("K2", "U2").ok());
  auto got = store->GetACMEAccount().value();
  EXPECT_EQ(got.keyPEM, "K2");
  EXPECT_EQ(got.uri, "U2");
  rawExec("UPDATE acme_account SET uri=NULL");
  // A NULL uri reads as empty text.
  EXPECT_EQ(store->GetACMEAccount().value().uri, "");
}

}  // namespace
}  // namespace quarn::store
