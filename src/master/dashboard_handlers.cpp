/*
 * Dashboard and statistics handlers of Master. Each one reads from the store, derives its time
 * window from the injected wallClock_ through startBefore, and answers JSON through writeOK or
 * writeErr. Any failed store read answers 500 with that read's message. A site filter of 0 asks
 * the store for every site, as the tests show.
 */
#include <charconv>
#include <limits>

#include "master/json_helpers.h"
#include "master/server.h"

namespace quarn::master {

namespace {

constexpr int64_t kOnlineSeconds = 30;
constexpr int64_t kRecentSeconds = 300;
constexpr int64_t kDefaultRange = 86400;

// now - seconds without overflow: a start beyond the representable range
// stays at the limit instead of wrapping around to the other end.
int64_t startBefore(int64_t now, int64_t seconds) {
  int64_t start = 0;
  if (__builtin_sub_overflow(now, seconds, &start)) {
    return seconds < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return start;
}

// A site filter: not a decimal integer gives 0; beyond the range, the limit.
int64_t parseSiteID(const std::string& text) {
  auto v = parseInt64(text);
  if (v.ok()) return v.value();
  // This depends on the wording of parseInt64's error text. text[0] is safe here because an
  // out-of-range text always has digits.
  if (v.status().message().find("out of range") != std::string::npos) {
    return text[0] == '-' ? std::numeric_limits<int64_t>::min()
                          : std::numeric_limits<int64_t>::max();
  }
  return 0;
}

}  // namespace

void Master::handleDashboard(http::Request&, http::Response& w) {
  auto nodes = store.ListNodes();
  if (!nodes.ok()) return writeErr(w, 500, nodes.status().message());
  auto sites = store.ListSites();
  if (!sites.ok()) return writeErr(w, 500, sites.status().message());
  auto certs = store.ListCerts();
  if (!certs.ok()) return writeErr(w, 500, certs.status().message());
  const int64_t now = wallClock_();
  // A window of 300 s back from now; the tests show that a row exactly 300 s old is counted.
  auto recent = store.StatsTimeseries(startBefore(now, kRecentSeconds), 0);
  if (!recent.ok()) return writeErr(w, 500, recent.status().message());

  int64_t online = 0, blocked = 0, requests = 0, bytes = 0;
  for (const store::Node& n : nodes.value()) {
    // A node is online only if its last heartbeat is less than 30 s old, so exactly 30 s is
    // offline. Blocked IPs are summed over online nodes only.
    if (now - n.lastSeen < kOnlineSeconds) {
      ++online;
      blocked += n.blacklistedNum;
    }
  }
  for (const store::StatsPoint& p : recent.value()) {
    requests += p.requests;
    bytes += p.bytesOut;
  }
  auto version = store.ConfigVersion();  // unreadable: reported as 0

  json::Value answer = json::Value::object();
  answer["nodes_total"] = static_cast<int64_t>(nodes.value().size());
  answer["nodes_online"] = online;
  answer["sites_total"] = static_cast<int64_t>(sites.value().size());
  answer["certs_total"] = static_cast<int64_t>(certs.value().size());
  answer["req_5m"] = requests;
  answer["bytes_5m"] = bytes;
  answer["blocked_ips"] = blocked;
  answer["config_version"] = version.ok() ? version.value() : 0;
  writeOK(w, answer);
}

void Master::handleStatsTimeseries(http::Request& r, http::Response& w) {
  const std::string range = r.queryValue("range");
  int64_t seconds = 0;
  // Matching is exact and case-sensitive; an empty range means 24h.
  if (range.empty() || range == "24h") {
    seconds = 86400;
  } else if (range == "1h") {
    seconds = 3600;
  } else if (range == "7d") {
    seconds = 604800;
  } else {
    return writeErr(w, 400, "range 支持 1h/24h/7d");
  }
  // A non-numeric filter becomes 0, meaning every site. An overlong one is pinned at a limit
  // instead of being rejected.
  const int64_t siteID = parseSiteID(r.queryValue("site_id"));
  auto points = store.StatsTimeseries(startBefore(wallClock_(), seconds), siteID);
  if (!points.ok()) return writeErr(w, 500, points.status().message());
  writeOK(w, points.value());
}

void Master::handleStatsSites(http::Request& r, http::Response& w) {
  auto parsed = parseInt64(r.queryValue("range"));
  // A non-numeric or zero range means one day. A negative range puts the start in the future,
  // which gives an empty list.
  int64_t seconds = parsed.ok() && parsed.value() != 0 ? parsed.value() : kDefaultRange;
  auto sites = store.StatsPerSite(startBefore(wallClock_(), seconds));
  if (!sites.ok()) return writeErr(w, 500, sites.status().message());
  writeOK(w, sites.value());
}

}  // namespace quarn::master
