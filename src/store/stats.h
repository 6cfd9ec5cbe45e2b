/*
 * Defines the traffic counter records the store writes and reads, and maps each onto JSON for the
 * codec. StatRecord is one reported row, keyed by minute, node and site. StatsPoint and SiteStats
 * hold sums over those rows per minute and per site. Each Schema specialisation lists its JSON
 * keys in snake case.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/codec.h"

namespace quarn::store {

// One node's counters for one site and minute.
struct StatRecord {
  int64_t ts = 0;
  int64_t nodeID = 0;
  int64_t siteID = 0;
  int64_t requests = 0;
  int64_t bytesOut = 0;
  int64_t s2xx = 0;
  int64_t s3xx = 0;
  int64_t s4xx = 0;
  int64_t s5xx = 0;
  int64_t cacheHit = 0;
};

// Totals of one minute.
struct StatsPoint {
  int64_t ts = 0;
  int64_t requests = 0;
  int64_t bytesOut = 0;
  int64_t cacheHit = 0;
};

// Totals of one site; domains is the stored text, "" for a deleted site.
struct SiteStats {
  int64_t siteID = 0;
  std::string domains;
  int64_t requests = 0;
  int64_t bytesOut = 0;
  int64_t cacheHit = 0;
};

}  // namespace quarn::store

namespace quarn::json {

// These keys match the stats_minute column names used by the upsert.
template <>
struct Schema<store::StatRecord> {
  using T = store::StatRecord;
  static constexpr auto fields = std::make_tuple(
      field("ts", &T::ts), field("node_id", &T::nodeID), field("site_id", &T::siteID),
      field("requests", &T::requests), field("bytes_out", &T::bytesOut), field("s2xx", &T::s2xx),
      field("s3xx", &T::s3xx), field("s4xx", &T::s4xx), field("s5xx", &T::s5xx),
      field("cache_hit", &T::cacheHit));
};

template <>
struct Schema<store::StatsPoint> {
  using T = store::StatsPoint;
  static constexpr auto fields =
      std::make_tuple(field("ts", &T::ts), field("requests", &T::requests),
                      field("bytes_out", &T::bytesOut), field("cache_hit", &T::cacheHit));
};

// domains is serialised as the stored text, not split into a list.
template <>
struct Schema<store::SiteStats> {
  using T = store::SiteStats;
  static constexpr auto fields = std::make_tuple(
      field("site_id", &T::siteID), field("domains", &T::domains), field("requests", &T::requests),
      field("bytes_out", &T::bytesOut), field("cache_hit", &T::cacheHit));
};

}  // namespace quarn::json
