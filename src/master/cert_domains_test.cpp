/*
 * Checks certDomains against certificates built by makeTestCert, covering chains, SAN variants,
 * keys beside certificates, repeats, malformed input and CRLF line ends.
 */
#include "master/cert_domains.h"

#include <gtest/gtest.h>

#include "testing/test_certs.h"

namespace quarn::master {
namespace {

using testing::makeTestCert;
using testing::TestCert;

TEST(CertDomainsTest, LeafNamesThenIntermediateCommonName) {
  TestCert ca = makeTestCert("Test Root CA", {});
  TestCert intermediate = makeTestCert("Test Intermediate", {}, &ca);
  // The leaf's common name is skipped because it has SAN DNS names; the intermediate has none, so
  // its common name follows.
  TestCert leaf = makeTestCert("ignored.test", {"DNS:www.A.test", "DNS:a.test"}, &intermediate);
  EXPECT_EQ(certDomains(leaf.certPEM + intermediate.certPEM),
            "www.A.test,a.test,Test Intermediate");
}

TEST(CertDomainsTest, Table) {
  // Only the two DNS entries count, in their listed order; the IP and email entries are ignored.
  TestCert sans =
      makeTestCert("cn.test", {"DNS:b.test", "IP:10.0.0.1", "email:x@b.test", "DNS:c.test"});
  TestCert cnOnly = makeTestCert("only-cn.test", {});
  TestCert ipOnly = makeTestCert("ip-cn.test", {"IP:10.0.0.2"});
  // An empty common name and no SAN give no name at all.
  TestCert nothing = makeTestCert("", {});
  // Shares c.test with sans, so in the repeat case c.test appears once, at its first place.
  TestCert again = makeTestCert("x", {"DNS:c.test", "DNS:d.test"});
  struct Case {
    std::string name;
    std::string pem;
    std::string domains;
  } cases[] = {
      {"SAN DNS names only, in order", sans.certPEM, "b.test,c.test"},
      {"no SAN: the common name", cnOnly.certPEM, "only-cn.test"},
      {"SAN without DNS names: the common name", ipOnly.certPEM, "ip-cn.test"},
      {"no names at all", nothing.certPEM, ""},
      {"key after the certificate is ignored", cnOnly.certPEM + cnOnly.keyPEM, "only-cn.test"},
      {"key before the certificate is ignored", cnOnly.keyPEM + cnOnly.certPEM, "only-cn.test"},
      {"repeats removed keeping the first", sans.certPEM + again.certPEM + sans.certPEM,
       "b.test,c.test,d.test"},
      {"garbage", "not a certificate at all", ""},
      {"empty", "", ""},
      {"broken base64 skipped",
       "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n" + cnOnly.certPEM,
       "only-cn.test"},
      {"valid base64 but not a certificate",
       "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", ""},
      {"CRLF line ends",
       [&] {
         // Inserts a CR before every LF to make a CRLF copy of the certificate.
         std::string s;
         for (char c : cnOnly.certPEM) {
           if (c == '\n') s += '\r';
           s += c;
         }
         return s;
       }(),
       "only-cn.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(certDomains(c.pem), c.domains) << c.name;
}

}  // namespace
}  // namespace quarn::master
