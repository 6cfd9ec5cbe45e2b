#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn::master {

// One PEM block: its type ("CERTIFICATE") and decoded content.
struct PEMBlock {
  std::string type;
  std::string der;
};

// Every well-formed PEM block of the text, in order; malformed ones skipped.
std::vector<PEMBlock> pemBlocks(std::string_view text);

// The host names of every certificate in a PEM text: each certificate's SAN
// DNS names in order, or else its subject common name; repeats removed
// keeping the first; joined with ",". Other blocks and unparseable
// certificates are skipped.
std::string certDomains(std::string_view pem);

}  // namespace quarn::master
