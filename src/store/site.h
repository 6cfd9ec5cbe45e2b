#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace quarn::store {

// One cache rule: "ext" (value: comma-separated extensions) or "prefix"
// (value: a URL path prefix), cached for ttl seconds.
struct CacheRuleRaw {
  std::string type;
  std::string value;
  int64_t ttl = 0;
};

// One origin server; the first of a site's list is the primary.
struct OriginRaw {
  std::string host;
  int64_t port = 0;
  int64_t weight = 0;
  bool backup = false;
};

// One accelerated site, in the shape the API, the panel, the document
// builder and certificate automation share. Absent lists encode as null.
struct Site {
  int64_t id = 0;
  std::optional<std::vector<std::string>> domains;
  std::string originScheme;
  std::string originHost;
  int64_t originPort = 0;
  std::string originHostHeader;
  bool cacheEnabled = false;
  std::optional<std::vector<CacheRuleRaw>> cacheRules;
  int64_t certID = 0;
  bool forceHTTPS = false;
  bool webSocket = false;
  bool ccEnabled = false;
  int64_t ccLimit = 0;
  int64_t ccWindow = 0;
  std::string ccAction;
  std::string ipBlacklist;
  std::string ipWhitelist;
  std::string uriBlacklist;
  std::string uaBlacklist;
  bool hotlinkEnabled = false;
  std::string hotlinkWhitelist;
  bool hotlinkAllowEmpty = false;
  std::string hotlinkAction;
  std::string hotlinkRedirect;
  std::optional<std::vector<OriginRaw>> origins;
  std::string lbStrategy;
  bool geoEnabled = false;
  std::string geoMode;
  std::string geoCountries;
  std::string geoProvinces;
  bool acme = false;
  std::string ccUrl;
  int64_t ccBlackTimes = 0;
  int64_t ccGlobalLimit = 0;
  int64_t ccGlobalWindow = 0;
  bool status = false;
  std::optional<std::vector<int64_t>> nodeIDs;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
};

// Splits the stored domains text at commas; pieces are trimmed, empty ones
// dropped, the rest lower-cased, in order.
std::vector<std::string> splitCSV(const std::string& text);

// Makes the origin list the one truth about the primary origin: a lone
// origin_host becomes one origin; origin_host/port follow the first origin;
// weights below 1 become 1.
void normalizeOrigins(Site& site);

}  // namespace quarn::store

namespace quarn::json {

template <>
struct Schema<store::CacheRuleRaw> {
  using T = store::CacheRuleRaw;
  static constexpr auto fields =
      std::make_tuple(field("type", &T::type), field("value", &T::value), field("ttl", &T::ttl));
};

template <>
struct Schema<store::OriginRaw> {
  using T = store::OriginRaw;
  static constexpr auto fields =
      std::make_tuple(field("host", &T::host), field("port", &T::port), field("weight", &T::weight),
                      field("backup", &T::backup));
};

template <>
struct Schema<store::Site> {
  using T = store::Site;
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("domains", &T::domains), field("origin_scheme", &T::originScheme),
      field("origin_host", &T::originHost), field("origin_port", &T::originPort),
      field("origin_host_header", &T::originHostHeader), field("cache_enabled", &T::cacheEnabled),
      field("cache_rules", &T::cacheRules), field("cert_id", &T::certID),
      field("force_https", &T::forceHTTPS), field("websocket", &T::webSocket),
      field("cc_enabled", &T::ccEnabled), field("cc_limit", &T::ccLimit),
      field("cc_window", &T::ccWindow), field("cc_action", &T::ccAction),
      field("ip_blacklist", &T::ipBlacklist), field("ip_whitelist", &T::ipWhitelist),
      field("uri_blacklist", &T::uriBlacklist), field("ua_blacklist", &T::uaBlacklist),
      field("hotlink_enabled", &T::hotlinkEnabled),
      field("hotlink_whitelist", &T::hotlinkWhitelist),
      field("hotlink_allow_empty", &T::hotlinkAllowEmpty),
      field("hotlink_action", &T::hotlinkAction), field("hotlink_redirect", &T::hotlinkRedirect),
      field("origins", &T::origins), field("lb_strategy", &T::lbStrategy),
      field("geo_enabled", &T::geoEnabled), field("geo_mode", &T::geoMode),
      field("geo_countries", &T::geoCountries), field("geo_provinces", &T::geoProvinces),
      field("acme", &T::acme), field("cc_url", &T::ccUrl),
      field("cc_black_times", &T::ccBlackTimes), field("cc_global_limit", &T::ccGlobalLimit),
      field("cc_global_window", &T::ccGlobalWindow), field("status", &T::status),
      field("node_ids", &T::nodeIDs), field("created_at", &T::createdAt),
      field("updated_at", &T::updatedAt));
};

}  // namespace quarn::json
