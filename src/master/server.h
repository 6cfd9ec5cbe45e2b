#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/periodic_task.h"
#include "common/status.h"
#include "master/acme_state.h"
#include "master/sessions.h"
#include "platform/http/file_server.h"
#include "platform/http/request.h"
#include "platform/http/router.h"
#include "store/store.h"

namespace quarn::master {

// Test seams; production uses the defaults.
struct MasterOptions {
  Sessions::Clock clock = std::chrono::steady_clock::now;
  // Wall-clock Unix seconds, for the dashboard's online test and statistics ranges.
  std::function<int64_t()> wallClock = store::now;
  RandomSource random = secureRandomBytes;
};

// The central object: every request handler and background task works on it.
// Its members are set once at construction and only read afterwards; what
// changes lives behind the sessions' and the ACME state's own mutexes, or in
// the database.
class Master {
 public:
  Master(store::Store& store, const http::FileTree& web, std::string dlDir, bool acmeStaging,
         MasterOptions options = {});
  ~Master();
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  // Creates the account "admin" when there is no administrator and returns
  // its generated password; "" when an administrator exists.
  Result<std::string> Bootstrap();

  // The complete HTTP handler: router, guards and the request log.
  http::Handler Handler();

  // Guard of every administrator route: a valid "quarn_session" cookie.
  http::Handler requireAdmin(http::Handler next);
  // Guard of the node routes: a node token, the node attached to the request.
  http::Handler requireNode(http::Handler next);
  void setSession(http::Response& w, const std::string& token);
  void clearSession(http::Response& w);

  void handleLogin(http::Request& r, http::Response& w);
  void handleLogout(http::Request& r, http::Response& w);
  void handleMe(http::Request& r, http::Response& w);
  void handlePassword(http::Request& r, http::Response& w);

  void handleListSites(http::Request& r, http::Response& w);
  void handleGetSite(http::Request& r, http::Response& w);
  void handleCreateSite(http::Request& r, http::Response& w);
  void handleUpdateSite(http::Request& r, http::Response& w);
  void handleDeleteSite(http::Request& r, http::Response& w);

  void handleListNodes(http::Request& r, http::Response& w);
  void handleCreateNode(http::Request& r, http::Response& w);
  void handleDeleteNode(http::Request& r, http::Response& w);
  void handleResetNodeToken(http::Request& r, http::Response& w);
  void handleListCerts(http::Request& r, http::Response& w);
  void handleCreateCert(http::Request& r, http::Response& w);
  void handleDeleteCert(http::Request& r, http::Response& w);

  void handleNodeHeartbeat(http::Request& r, http::Response& w);
  void handleNodeConfig(http::Request& r, http::Response& w);
  void handleNodeStats(http::Request& r, http::Response& w);

  void handleDashboard(http::Request& r, http::Response& w);
  void handleStatsTimeseries(http::Request& r, http::Response& w);
  void handleStatsSites(http::Request& r, http::Response& w);

  store::Store& store;
  Sessions sess;
  const http::FileTree& web;
  const std::string dlDir;
  AcmeState acme;

 private:
  void registerRoutes(http::Router& router);
  void gcLoop();

  RandomSource random_;
  std::function<int64_t()> wallClock_;
  http::Router router_;
  bool routesBuilt_ = false;
  std::unique_ptr<PeriodicTask> gcTask_;
};

// Builds the Master and starts its background tasks.
std::unique_ptr<Master> New(store::Store& store, const http::FileTree& web, std::string dlDir,
                            bool acmeStaging, MasterOptions options = {});

}  // namespace quarn::master
