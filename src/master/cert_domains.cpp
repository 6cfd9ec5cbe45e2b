/*
 * Extracts PEM blocks from text and the host names of the certificates among them. pemBlocks scans
 * for BEGIN lines at line starts, decodes each body with OpenSSL's base64 and skips malformed
 * blocks; certDomains parses the CERTIFICATE blocks as DER and merges their names in order.
 */
#include "master/cert_domains.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace quarn::master {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

bool base64Decode(std::string_view text, std::string* out) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Line breaks and blanks inside the body are dropped before decoding, so CRLF files decode
    // too.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    clean.push_back(c);
  }
  // EVP_DecodeBlock needs whole 4-character groups; an empty body is refused as well.
  if (clean.empty() || clean.size() % 4 != 0) return false;
  std::string buf(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buf.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes, so they are cut off: "AA==" decodes to n = 3
  // with padding 2, leaving 1 byte.
  size_t padding = 0;
  if (clean.back() == '=') ++padding;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++padding;
  buf.resize(static_cast<size_t>(n) - padding);
  *out = std::move(buf);
  return true;
}

// Finds "-----BEGIN " at the start of a line, from pos on.
size_t findBegin(std::string_view text, size_t pos) {
  for (;;) {
    size_t p = text.find(kBegin, pos);
    // Only a BEGIN at the text start or right after a newline counts; a mid-line match is passed
    // over and the search resumes one character later.
    if (p == std::string_view::npos || p == 0 || text[p - 1] == '\n') return p;
    pos = p + 1;
  }
}

// Decodes the block whose BEGIN line starts at p; false when malformed.
bool decodeBlockAt(std::string_view text, size_t p, PEMBlock* block, size_t* next) {
  size_t lineEnd = text.find('\n', p);
  std::string_view line =
      text.substr(p, lineEnd == std::string_view::npos ? text.size() - p : lineEnd - p);
  // Trailing CR, space and tab are trimmed so CRLF line ends still leave the line ending in
  // dashes.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (line.size() < kBegin.size() + kDashes.size() ||
      line.substr(line.size() - kDashes.size()) != kDashes) {
    return false;
  }
  // The type is the text between "-----BEGIN " and the closing dashes, such as "CERTIFICATE", and
  // it names the END line to look for.
  std::string type(line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size()));
  if (lineEnd == std::string_view::npos) return false;
  std::string end = "-----END " + type + "-----";
  size_t endPos = text.find(end, lineEnd + 1);
  if (endPos == std::string_view::npos) return false;
  std::string_view body = text.substr(lineEnd + 1, endPos - lineEnd - 1);
  if (body.find(':') != std::string_view::npos) return false;  // encrypted or with headers
  if (!base64Decode(body, &block->der)) return false;
  block->type = std::move(type);
  *next = endPos + end.size();
  return true;
}

std::string asString(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

std::vector<std::string> namesOf(X509* cert) {
  std::vector<std::string> names;
  auto* sans =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (sans != nullptr) {
    for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
      const GENERAL_NAME* gn = sk_GENERAL_NAME_value(sans, i);
      // Only DNS entries are taken; IP and email entries are ignored.
      if (gn->type == GEN_DNS) names.push_back(asString(gn->d.dNSName));
    }
    GENERAL_NAMES_free(sans);
  }
  // The common name is used only when the SAN extension is missing or holds no DNS entries.
  if (!names.empty()) return names;
  // The subject's common name; with several, the last one counts.
  X509_NAME* subject = X509_get_subject_name(cert);
  int idx = -1, last = -1;
  while ((idx = X509_NAME_get_index_by_NID(subject, NID_commonName, idx)) >= 0) last = idx;
  if (last >= 0) {
    std::string cn = asString(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last)));
    if (!cn.empty()) names.push_back(cn);
  }
  return names;
}

}  // namespace

std::vector<PEMBlock> pemBlocks(std::string_view text) {
  std::vector<PEMBlock> blocks;
  size_t pos = 0;
  for (;;) {
    size_t p = findBegin(text, pos);
    if (p == std::string_view::npos) break;
    PEMBlock block;
    size_t next = 0;
    if (decodeBlockAt(text, p, &block, &next)) {
      blocks.push_back(std::move(block));
      pos = next;
    } else {
      // On a malformed block the scan moves past this BEGIN, so a later valid block is still
      // found.
      pos = p + kBegin.size();
    }
  }
  return blocks;
}

std::string certDomains(std::string_view pem) {
  std::vector<std::string> names;
  for (const PEMBlock& block : pemBlocks(pem)) {
    if (block.type != "CERTIFICATE") continue;
    const auto* p = reinterpret_cast<const unsigned char*>(block.der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        d2i_X509(nullptr, &p, static_cast<long>(block.der.size())), X509_free);
    // d2i_X509 advances p; if it stops short of the end, bytes followed the certificate and the
    // block is skipped.
    if (!cert || p != reinterpret_cast<const unsigned char*>(block.der.data()) + block.der.size()) {
      continue;  // unparseable, or trailing data after the certificate
    }
    for (std::string& n : namesOf(cert.get())) {
      // A linear search keeps each name at its first position.
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
    }
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out.push_back(',');
    out += names[i];
  }
  return out;
}

}  // namespace quarn::master
