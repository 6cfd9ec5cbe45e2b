/*
 * Defines the stored edge node record and the heartbeat report, with Schema lists giving their
 * JSON member names and order.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/codec.h"

namespace quarn::store {

// An edge node with its access token and its last reported health.
struct Node {
  int64_t id = 0;
  std::string name;
  std::string token;  // left out of the JSON when empty
  int64_t lastSeen = 0;
  std::string lastIP;
  std::string agentVersion;
  double cpuPercent = 0;
  // Memory and disk sizes are unsigned, so decoding refuses negative or fractional values.
  uint64_t memTotal = 0;
  uint64_t memUsed = 0;
  uint64_t diskTotal = 0;
  uint64_t diskUsed = 0;
  std::string edgeStatus;
  // Written to JSON under the name blacklisted, the same name that Heartbeat's field uses.
  int64_t blacklistedNum = 0;
  int64_t createdAt = 0;
};

// The health report a node sends with each heartbeat.
struct Heartbeat {
  double cpuPercent = 0;
  uint64_t memTotal = 0;
  uint64_t memUsed = 0;
  uint64_t diskTotal = 0;
  uint64_t diskUsed = 0;
  std::string edgeStatus;
  std::string agentVersion;
  int64_t blacklisted = 0;
};

}  // namespace quarn::store

namespace quarn::json {

template <>
struct Schema<store::Node> {
  using T = store::Node;
  // Member names here are the JSON keys; decoding also accepts them in any letter case, as the
  // codec tests show.
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name),
                      field("token", &T::token, kOmitEmpty), field("last_seen", &T::lastSeen),
                      field("last_ip", &T::lastIP), field("agent_version", &T::agentVersion),
                      field("cpu_percent", &T::cpuPercent), field("mem_total", &T::memTotal),
                      field("mem_used", &T::memUsed), field("disk_total", &T::diskTotal),
                      field("disk_used", &T::diskUsed), field("edge_status", &T::edgeStatus),
                      field("blacklisted", &T::blacklistedNum), field("created_at", &T::createdAt));
};

template <>
struct Schema<store::Heartbeat> {
  using T = store::Heartbeat;
  // Holds the same health members as Node under the same JSON names, without the identity, token
  // or timestamps.
  static constexpr auto fields = std::make_tuple(
      field("cpu_percent", &T::cpuPercent), field("mem_total", &T::memTotal),
      field("mem_used", &T::memUsed), field("disk_total", &T::diskTotal),
      field("disk_used", &T::diskUsed), field("edge_status", &T::edgeStatus),
      field("agent_version", &T::agentVersion), field("blacklisted", &T::blacklisted));
};

}  // namespace quarn::json
