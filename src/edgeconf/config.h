/*
 * Declares the edge node's configuration records and, in quarn::json, a Schema specialization for
 * each that maps every member to its snake_case JSON key. The records nest from Config down
 * through Global, Site and their parts, so encoding a Config walks the whole tree through these
 * schemas.
 */
#pragma once

// The configuration document an edge node runs from: record types only.
// Members are written in the order declared; optional records and values
// marked "left out when empty" leave their key out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace quarn::edgeconf {

struct NodeInfo {
  int64_t id = 0;
  std::string name;
};

// Used both node-wide as Global::cc, which is always present, and per site as Site::cc, which may
// be absent.
struct CCConfig {
  bool enabled = false;
  int64_t limit = 0;
  int64_t window = 0;
  std::string action;
  std::string urlPrefix;     // left out when empty
  int64_t blackTimes = 0;    // left out when 0
  int64_t globalLimit = 0;   // left out when 0
  int64_t globalWindow = 0;  // left out when 0
};

// Absent lists (the node-wide block) are written as null.
struct WAFConfig {
  // An empty vector is written as [] while nullopt gives null; the two stay distinct because none
  // of these four fields carries kOmitEmpty.
  std::optional<std::vector<std::string>> ipBlacklist;
  std::optional<std::vector<std::string>> ipWhitelist;
  std::optional<std::vector<std::string>> uriBlacklist;
  std::optional<std::vector<std::string>> uaBlacklist;
};

// Its cc and waf are plain members, so their objects are always written, unlike the optional
// per-site records.
struct Global {
  std::string clientMaxBodySize;
  std::string cachePath;
  std::string cacheMaxSize;
  CCConfig cc;
  WAFConfig waf;
};

// The single upstream every site has; the origins list in Site adds further entries and is written
// only when non-empty.
struct Origin {
  std::string scheme;
  std::string host;
  int64_t port = 0;
  std::string hostHeader;
};

struct OriginConfig {
  std::string host;
  int64_t port = 0;
  int64_t weight = 0;
  bool backup = false;
};

struct CacheRule {
  std::string type;
  std::string value;
  int64_t ttl = 0;
};

struct Cache {
  bool enabled = false;
  std::vector<CacheRule> rules;  // [] when there are none
};

struct SSL {
  std::string cert;
  std::string key;
  bool forceHTTPS = false;
};

struct HotlinkConfig {
  bool enabled = false;
  std::vector<std::string> whitelist;
  bool allowEmpty = false;
  std::string action;
  std::string redirectURL;  // left out when empty
};

struct GeoConfig {
  bool enabled = false;
  std::string mode;
  std::vector<std::string> countries;
  std::vector<std::string> provinces;
};

struct Site {
  int64_t id = 0;
  // Optional without kOmitEmpty, so a site with no domain list is written with "domains": null
  // rather than without the key.
  std::optional<std::vector<std::string>> domains;
  Origin origin;
  std::vector<OriginConfig> origins;  // left out when empty
  std::string lbStrategy;             // left out when empty
  Cache cache;
  // ssl, cc, hotlink and geo are optional and marked kOmitEmpty, so an absent record drops its key
  // entirely.
  std::optional<SSL> ssl;
  std::optional<CCConfig> cc;
  WAFConfig waf;
  std::optional<HotlinkConfig> hotlink;
  std::optional<GeoConfig> geo;
  bool webSocket = false;
  int64_t status = 0;
};

struct Challenge {
  std::string domain;
  std::string token;
  std::string keyAuth;
};

struct Config {
  int64_t version = 0;
  int64_t generatedAt = 0;
  NodeInfo node;
  Global global;
  std::optional<std::vector<Site>> sites;  // null when no site qualifies
  std::optional<Challenge> challenge;      // left out when absent
};

}  // namespace quarn::edgeconf

namespace quarn::json {

// In every schema the tuple order is the order keys are written, and it matches the member
// declaration order.
template <>
struct Schema<edgeconf::NodeInfo> {
  using T = edgeconf::NodeInfo;
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("name", &T::name));
};

template <>
struct Schema<edgeconf::CCConfig> {
  using T = edgeconf::CCConfig;
  // Only the last four fields carry kOmitEmpty: an empty urlPrefix or a zero blackTimes,
  // globalLimit or globalWindow vanishes from the output, while limit and window are written even
  // when 0.
  static constexpr auto fields = std::make_tuple(
      field("enabled", &T::enabled), field("limit", &T::limit), field("window", &T::window),
      field("action", &T::action), field("url_prefix", &T::urlPrefix, kOmitEmpty),
      field("black_times", &T::blackTimes, kOmitEmpty),
      field("global_limit", &T::globalLimit, kOmitEmpty),
      field("global_window", &T::globalWindow, kOmitEmpty));
};

template <>
struct Schema<edgeconf::WAFConfig> {
  using T = edgeconf::WAFConfig;
  static constexpr auto fields = std::make_tuple(
      field("ip_blacklist", &T::ipBlacklist), field("ip_whitelist", &T::ipWhitelist),
      field("uri_blacklist", &T::uriBlacklist), field("ua_blacklist", &T::uaBlacklist));
};

template <>
struct Schema<edgeconf::Global> {
  using T = edgeconf::Global;
  // cc and waf nest their own schemas; Global's waf object always exists, but its list members may
  // still encode as null.
  static constexpr auto fields = std::make_tuple(
      field("client_max_body_size", &T::clientMaxBodySize), field("cache_path", &T::cachePath),
      field("cache_max_size", &T::cacheMaxSize), field("cc", &T::cc), field("waf", &T::waf));
};

template <>
struct Schema<edgeconf::Origin> {
  using T = edgeconf::Origin;
  static constexpr auto fields =
      std::make_tuple(field("scheme", &T::scheme), field("host", &T::host), field("port", &T::port),
                      field("host_header", &T::hostHeader));
};

template <>
struct Schema<edgeconf::OriginConfig> {
  using T = edgeconf::OriginConfig;
  static constexpr auto fields =
      std::make_tuple(field("host", &T::host), field("port", &T::port), field("weight", &T::weight),
                      field("backup", &T::backup));
};

template <>
struct Schema<edgeconf::CacheRule> {
  using T = edgeconf::CacheRule;
  static constexpr auto fields =
      std::make_tuple(field("type", &T::type), field("value", &T::value), field("ttl", &T::ttl));
};

template <>
struct Schema<edgeconf::Cache> {
  using T = edgeconf::Cache;
  // rules has no kOmitEmpty, so an empty list is written as [] and the key always appears.
  static constexpr auto fields =
      std::make_tuple(field("enabled", &T::enabled), field("rules", &T::rules));
};

template <>
struct Schema<edgeconf::SSL> {
  using T = edgeconf::SSL;
  static constexpr auto fields = std::make_tuple(field("cert", &T::cert), field("key", &T::key),
                                                 field("force_https", &T::forceHTTPS));
};

template <>
struct Schema<edgeconf::HotlinkConfig> {
  using T = edgeconf::HotlinkConfig;
  // Only redirect_url can be dropped; an empty whitelist is written as [].
  static constexpr auto fields =
      std::make_tuple(field("enabled", &T::enabled), field("whitelist", &T::whitelist),
                      field("allow_empty", &T::allowEmpty), field("action", &T::action),
                      field("redirect_url", &T::redirectURL, kOmitEmpty));
};

template <>
struct Schema<edgeconf::GeoConfig> {
  using T = edgeconf::GeoConfig;
  static constexpr auto fields =
      std::make_tuple(field("enabled", &T::enabled), field("mode", &T::mode),
                      field("countries", &T::countries), field("provinces", &T::provinces));
};

template <>
struct Schema<edgeconf::Site> {
  using T = edgeconf::Site;
  // Key spellings differ from member names in places: lbStrategy is "lb_strategy" and webSocket is
  // "websocket".
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("domains", &T::domains), field("origin", &T::origin),
      field("origins", &T::origins, kOmitEmpty), field("lb_strategy", &T::lbStrategy, kOmitEmpty),
      field("cache", &T::cache), field("ssl", &T::ssl, kOmitEmpty), field("cc", &T::cc, kOmitEmpty),
      field("waf", &T::waf), field("hotlink", &T::hotlink, kOmitEmpty),
      field("geo", &T::geo, kOmitEmpty), field("websocket", &T::webSocket),
      field("status", &T::status));
};

template <>
struct Schema<edgeconf::Challenge> {
  using T = edgeconf::Challenge;
  static constexpr auto fields = std::make_tuple(
      field("domain", &T::domain), field("token", &T::token), field("key_auth", &T::keyAuth));
};

template <>
struct Schema<edgeconf::Config> {
  using T = edgeconf::Config;
  static constexpr auto fields =
      std::make_tuple(field("version", &T::version), field("generated_at", &T::generatedAt),
                      field("node", &T::node), field("global", &T::global),
                      field("sites", &T::sites), field("challenge", &T::challenge, kOmitEmpty));
};

}  // namespace quarn::json
