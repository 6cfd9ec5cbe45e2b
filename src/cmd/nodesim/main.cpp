// quarn-nodesim: plays many edge agents against a running master, to size it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/open_file_limit.h"
#include "nodesim/simulator.h"
#include "platform/flags/flag_set.h"

namespace {

// Accepts only text strtod consumes entirely. Empty text fails, "10s" fails, and "1e3" gives 1000.
bool parseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  quarn::raiseOpenFileLimit();
  // Every numeric option is registered as a string and checked below, so one message covers any
  // bad value.
  std::string master, nodes, interval, stats, duration, report, threads, user, password, prefix,
      tokensFile;
  quarn::flags::FlagSet flags("quarn-nodesim");
  flags.addString("master", &master, "127.0.0.1:8080", "master address, host:port");
  flags.addString("nodes", &nodes, "100", "number of simulated nodes");
  flags.addString("interval", &interval, "10", "heartbeat interval, seconds");
  flags.addString("stats-interval", &stats, "60", "statistics push interval, seconds");
  flags.addString("duration", &duration, "60", "length of the run, seconds");
  flags.addString("report", &report, "5", "progress line period, seconds (0: none)");
  flags.addString("threads", &threads, "2", "client threads");
  flags.addString("user", &user, "admin", "administrator user name (to create nodes)");
  flags.addString("password", &password, "", "administrator password (to create nodes)");
  flags.addString("prefix", &prefix, "sim-", "name prefix of the simulated nodes");
  flags.addString("tokens", &tokensFile, "",
                  "file with one node token a line (instead of creating nodes)");
  quarn::flags::parseCommandLineOrExit(flags, argc, argv);

  quarn::nodesim::SimOptions o;
  size_t colon = master.rfind(':');
  double n = 0, threadCount = 0, port = 0;
  if (colon == std::string::npos || !parseNumber(master.substr(colon + 1), &port) ||
      !parseNumber(nodes, &n) || !parseNumber(interval, &o.heartbeatSeconds) ||
      !parseNumber(stats, &o.statsSeconds) || !parseNumber(duration, &o.durationSeconds) ||
      !parseNumber(report, &o.reportSeconds) || !parseNumber(threads, &threadCount)) {
    std::fprintf(stderr, "bad option value\n%s", flags.usage().c_str());
    return 2;
  }
  o.host = master.substr(0, colon);
  o.port = static_cast<uint16_t>(port);
  // Counts given as fractions are truncated by the casts, so "2.5" threads gives 2.
  o.threads = static_cast<int>(threadCount);

  // A tokens file takes precedence and -nodes is then not used. Blank lines are skipped, and an
  // unreadable file yields no tokens.
  if (!tokensFile.empty()) {
    std::ifstream in(tokensFile);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) o.tokens.push_back(line);
    }
  } else {
    // Without a tokens file, nodes are created through the administrator API, which needs the
    // password.
    if (password.empty()) {
      std::fprintf(stderr, "give -password (to create the nodes) or -tokens\n");
      return 2;
    }
    auto tokens =
        quarn::nodesim::provisionNodes(o.host, o.port, user, password, prefix, static_cast<int>(n));
    if (!tokens.ok()) {
      std::fprintf(stderr, "provisioning nodes: %s\n", tokens.status().message().c_str());
      return 1;
    }
    o.tokens = std::move(tokens).value();
  }
  std::fprintf(stderr, "simulating %zu nodes against %s\n", o.tokens.size(), master.c_str());
  // Blocks for the whole run. The final report goes to stdout, while the messages above go to
  // stderr.
  auto result = quarn::nodesim::runSimulation(o);
  std::fputs(result.format().c_str(), stdout);
  return 0;
}
