#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/status.h"

namespace quarn::nodesim {

struct SimOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 8080;
  std::vector<std::string> tokens;  // one simulated node per token
  double heartbeatSeconds = 10;
  double statsSeconds = 60;  // one statistics push per node this often
  double durationSeconds = 60;
  double reportSeconds = 5;  // progress line period; 0 for none
  int threads = 2;
  bool fetchConfig = true;
  // Progress lines go here (stderr by default).
  std::function<void(const std::string&)> progress;
  // Called (from a simulator thread) whenever a node has fetched a document.
  std::function<void(size_t node, int64_t version)> onConfigFetched;
};

// Figures of one call kind over a period.
struct CallFigures {
  uint64_t calls = 0;
  double perSecond = 0;
  double p50ms = 0;
  double p99ms = 0;
  double maxms = 0;
};

struct SimReport {
  double seconds = 0;
  std::map<std::string, CallFigures> calls;  // "heartbeat", "config", "stats"
  std::map<std::string, uint64_t> errors;    // "heartbeat 500", "config connect", ...
  uint64_t statsRecords = 0;
  // For each node: the version of the document it holds at the end.
  std::vector<int64_t> heldVersions;
  std::string format() const;
};

// Plays one edge agent per token against a running master over keep-alive
// connections: heartbeats at the set interval (start times spread over one
// interval), a configuration fetch whenever the announced version differs
// from the one held, and one statistics record per assigned site per push.
SimReport runSimulation(const SimOptions& options);

// Logs in as an administrator and makes sure nodes prefix0..prefix(n-1)
// exist; returns their tokens in order.
Result<std::vector<std::string>> provisionNodes(const std::string& host, uint16_t port,
                                                const std::string& user,
                                                const std::string& password,
                                                const std::string& prefix, int count);

}  // namespace quarn::nodesim
