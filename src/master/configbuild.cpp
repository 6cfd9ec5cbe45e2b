/*
 * Builds the configuration document for one edge node. buildConfig reads the node's sites from the
 * store and keeps only those that are assigned to the node and enabled. It turns each one into an
 * entry through buildSite, which in turn uses primaryOrigin, originPool, splitLines and mergeWAF,
 * and then orders the entries by id. One CertMemo lives for the whole build, so a certificate
 * shared by several sites is read from the store once and copied into each of their entries. The
 * global block is built from fixed constants, and its four WAF lists are left absent.
 */
#include "master/configbuild.h"

#include "common/strings.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace quarn::master {

namespace {

edgeconf::Global globalBlock() {
  edgeconf::Global g;
  g.clientMaxBodySize = "100m";
  g.cachePath = "/usr/local/quarn/node/cache";
  g.cacheMaxSize = "20g";
  g.cc.enabled = true;
  g.cc.limit = 300;
  g.cc.window = 10;
  g.cc.action = "js";
  return g;  // the four WAF lists stay absent (null)
}

// Each certificate is read at most once per build; a failed read is
// remembered as missing.
class CertMemo {
 public:
  explicit CertMemo(store::Store& store) : store_(store) {}
  // The first lookup of an id calls GetCertFull and stores the outcome, a failed read as nullopt.
  // Later lookups of that id return the stored copy, or nullptr, without reading again. std::map
  // never moves its nodes on insert, so a returned pointer stays valid while the memo lives.
  const store::Cert* find(int64_t id) {
    auto it = memo_.find(id);
    if (it == memo_.end()) {
      auto cert = store_.GetCertFull(id);
      it = memo_
               .emplace(id, cert.ok() ? std::optional<store::Cert>(std::move(cert).value())
                                      : std::nullopt)
               .first;
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  store::Store& store_;
  std::map<int64_t, std::optional<store::Cert>> memo_;
};

edgeconf::Origin primaryOrigin(const store::Site& s) {
  edgeconf::Origin o;
  // The scheme check is case-sensitive: a stored "HTTPS" with port 0 keeps "HTTPS" and gets port
  // 80, not 443.
  o.scheme = s.originScheme.empty() ? "http" : s.originScheme;
  o.host = s.originHost;
  o.port = s.originPort != 0 ? s.originPort : (o.scheme == "https" ? 443 : 80);
  o.hostHeader = s.originHostHeader;
  // With no stored header, the first domain is used; with domains absent or empty, the header
  // stays empty.
  if (o.hostHeader.empty() && s.domains && !s.domains->empty()) o.hostHeader = s.domains->front();
  return o;
}

std::vector<edgeconf::OriginConfig> originPool(const store::Site& s,
                                               const edgeconf::Origin& primary) {
  std::vector<edgeconf::OriginConfig> pool;
  if (s.origins) {
    for (const store::OriginRaw& o : *s.origins) {
      // Origins with an empty host are dropped. The others keep their stored port as it is, so a
      // port of 0 stays 0 here, unlike the primary origin.
      if (!o.host.empty()) pool.push_back({o.host, o.port, o.weight, o.backup});
    }
  }
  // The fallback entry is the primary with weight 1, not a backup, and it carries the primary's
  // defaulted port, e.g. 443 for https with no port stored.
  if (pool.empty()) pool.push_back({primary.host, primary.port, 1, false});
  return pool;
}

edgeconf::Site buildSite(const store::Site& s, const edgeconf::Global& global, CertMemo& certs) {
  edgeconf::Site e;
  e.id = s.id;
  e.domains = s.domains;
  e.origin = primaryOrigin(s);
  e.origins = originPool(s, e.origin);
  e.lbStrategy = s.lbStrategy;
  e.cache.enabled = s.cacheEnabled;
  if (s.cacheRules) {
    for (const store::CacheRuleRaw& r : *s.cacheRules)
      e.cache.rules.push_back({r.type, r.value, r.ttl});
  }
  // An id of 0 or below means no certificate. An unreadable one also leaves ssl unset, so
  // forceHTTPS is dropped along with it.
  if (s.certID > 0) {
    if (const store::Cert* cert = certs.find(s.certID)) {
      e.ssl = edgeconf::SSL{cert->cert, cert->key, s.forceHTTPS};
    }
  }
  // While protection is off, the stored limits are ignored and no cc block is emitted.
  if (s.ccEnabled) {
    e.cc = edgeconf::CCConfig{true,    s.ccLimit,      s.ccWindow,      s.ccAction,
                              s.ccUrl, s.ccBlackTimes, s.ccGlobalLimit, s.ccGlobalWindow};
  }
  // The global lists are always absent (see globalBlock), so each result holds only the site's own
  // entries. It is still a list, empty when the setting is blank.
  e.waf.ipBlacklist = mergeWAF(global.waf.ipBlacklist, splitLines(s.ipBlacklist));
  e.waf.ipWhitelist = mergeWAF(global.waf.ipWhitelist, splitLines(s.ipWhitelist));
  e.waf.uriBlacklist = mergeWAF(global.waf.uriBlacklist, splitLines(s.uriBlacklist));
  e.waf.uaBlacklist = mergeWAF(global.waf.uaBlacklist, splitLines(s.uaBlacklist));
  if (s.hotlinkEnabled) {
    edgeconf::HotlinkConfig h;
    h.enabled = true;
    h.whitelist = splitLines(s.hotlinkWhitelist);
    // The site's own domains are always allowed, appended after the explicit whitelist entries.
    if (s.domains) h.whitelist.insert(h.whitelist.end(), s.domains->begin(), s.domains->end());
    h.allowEmpty = s.hotlinkAllowEmpty;
    h.action = s.hotlinkAction;
    h.redirectURL = s.hotlinkRedirect;
    e.hotlink = std::move(h);
  }
  if (s.geoEnabled) {
    // Only the exact string "allow" selects allow mode; anything else, including "Allow", becomes
    // "deny".
    e.geo = edgeconf::GeoConfig{true, s.geoMode == "allow" ? "allow" : "deny",
                                splitLines(s.geoCountries), splitLines(s.geoProvinces)};
  }
  e.webSocket = s.webSocket;
  e.status = s.status ? 1 : 0;
  return e;
}

}  // namespace

bool assignedTo(const store::Site& site, int64_t nodeID) {
  if (!site.nodeIDs) return false;
  return std::find(site.nodeIDs->begin(), site.nodeIDs->end(), nodeID) != site.nodeIDs->end();
}

std::vector<std::string> mergeWAF(const std::optional<std::vector<std::string>>& global,
                                  const std::vector<std::string>& site) {
  std::vector<std::string> out;
  if (global) out = *global;
  out.insert(out.end(), site.begin(), site.end());
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Using <= gives the text after the last separator its own pass. Trace "a,b": cut=1 gives "a"
  // and start=2; then npos becomes 3, giving "b" and start=4, and the loop ends. An empty text
  // takes one pass and yields nothing.
  while (start <= text.size()) {
    size_t cut = text.find_first_of(",\n\r", start);
    if (cut == std::string::npos) cut = text.size();
    std::string_view piece = trimSpace(std::string_view(text).substr(start, cut - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = cut + 1;
  }
  return out;
}

Result<edgeconf::Config> buildConfig(store::Store& store, const store::Node& node,
                                     int64_t version) {
  edgeconf::Config doc;
  doc.version = version;
  // Fixed at 0 rather than read from a clock, so the same store contents and version give the same
  // document.
  doc.generatedAt = 0;
  doc.node = {node.id, node.name};
  doc.global = globalBlock();

  // Only the node's own sites are read; the rest would be skipped below.
  auto sites = store.ListSitesOfNode(node.id);
  if (!sites.ok()) return sites.status();
  CertMemo certs(store);
  std::vector<edgeconf::Site> entries;
  for (const store::Site& s : sites.value()) {
    // A second check against the site's own node list, on top of the store's query.
    if (!assignedTo(s, node.id)) continue;
    // Every assigned site is built, certificate read included, before a disabled one is thrown
    // away.
    edgeconf::Site entry = buildSite(s, doc.global, certs);
    if (s.status) entries.push_back(std::move(entry));
  }
  auto byID = [](const edgeconf::Site& a, const edgeconf::Site& b) { return a.id < b.id; };
  // Sorting is skipped when the store already returned the sites in id order; stable_sort keeps
  // the relative order of equal ids.
  if (!std::is_sorted(entries.begin(), entries.end(), byID)) {
    std::stable_sort(entries.begin(), entries.end(), byID);
  }
  // With no entries, sites stays unset, which the tests see encoded as "sites":null rather than
  // [].
  if (!entries.empty()) doc.sites = std::move(entries);
  return doc;
}

}  // namespace quarn::master
