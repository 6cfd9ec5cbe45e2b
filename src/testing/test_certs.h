#pragma once

#include <string>
#include <vector>

namespace quarn::testing {

// A certificate made in the test with OpenSSL: an EC P-256 key, a subject
// common name, subject-alternative-name entries in OpenSSL's notation
// ("DNS:a.test", "IP:10.0.0.1", "email:x@a.test"), signed by the issuer or by
// itself.
struct TestCert {
  std::string certPEM;
  std::string keyPEM;
};

TestCert makeTestCert(const std::string& commonName, const std::vector<std::string>& altNames,
                      const TestCert* issuer = nullptr);

}  // namespace quarn::testing
