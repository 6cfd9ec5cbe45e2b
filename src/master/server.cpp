/*
 * Builds the master's HTTP service. The constructor wires up the store, sessions, static web
 * files, download directory and option hooks, and starts a periodic session purge. Handler
 * registers the routes once, with admin routes behind requireAdmin, node routes behind
 * requireNode, and health and static files open, then wraps the router in request logging.
 * Bootstrap creates the first admin account when none exists.
 */
#include "master/server.h"

#include "master/middleware.h"
#include "master/passwords.h"

namespace quarn::master {

namespace {

// Expired sessions are purged every 10 minutes by the periodic task.
constexpr std::chrono::minutes kSessionPurgePeriod{10};

// Answers "ok" without any auth; logMiddleware leaves this path out of its log.
void handleHealthz(http::Request&, http::Response& w) { w.write("ok"); }

}  // namespace

Master::Master(store::Store& s, const http::FileTree& webTree, std::string downloadDir,
               bool acmeStaging, MasterOptions options)
    : store(s),
      sess(options.clock, options.random),
      web(webTree),
      dlDir(std::move(downloadDir)),
      acme(acmeStaging),
      random_(options.random),
      wallClock_(options.wallClock) {
  // Created in the constructor body, after sess exists, because the callback purges sess through
  // this.
  gcTask_ = std::make_unique<PeriodicTask>(kSessionPurgePeriod, [this] { gcLoop(); });
}

Master::~Master() = default;

std::unique_ptr<Master> New(store::Store& store, const http::FileTree& web, std::string dlDir,
                            bool acmeStaging, MasterOptions options) {
  return std::make_unique<Master>(store, web, std::move(dlDir), acmeStaging, std::move(options));
}

void Master::gcLoop() { sess.gc(); }

// Returns the new admin password when it has just created the admin, and an empty string when an
// admin already exists. Six random bytes give a 12-digit hex password, well within bcrypt's
// 72-byte limit.
Result<std::string> Master::Bootstrap() {
  auto exists = store.HasAdmin();
  if (!exists.ok()) return exists.status();
  if (exists.value()) return std::string();
  auto password = randomHex(6, random_);
  if (!password.ok()) return password.status();
  auto hash = hashPassword(password.value());
  if (!hash.ok()) return hash.status();
  Status st = store.CreateAdmin("admin", hash.value());
  if (!st.ok()) return st;
  return password;
}

void Master::registerRoutes(http::Router& r) {
  // Turns a member handler into a closure over this, so the registered routes depend on the Master
  // staying alive.
  auto bind = [this](void (Master::*h)(http::Request&, http::Response&)) -> http::Handler {
    return [this, h](http::Request& req, http::Response& w) { (this->*h)(req, w); };
  };
  auto admin = [&](void (Master::*h)(http::Request&, http::Response&)) {
    return requireAdmin(bind(h));
  };

  r.handle("POST", "/api/admin/login", bind(&Master::handleLogin));
  r.handle("POST", "/api/admin/logout", admin(&Master::handleLogout));
  r.handle("GET", "/api/admin/me", admin(&Master::handleMe));
  r.handle("POST", "/api/admin/password", admin(&Master::handlePassword));

  r.handle("GET", "/api/sites", admin(&Master::handleListSites));
  r.handle("POST", "/api/sites", admin(&Master::handleCreateSite));
  r.handle("GET", "/api/sites/{id}", admin(&Master::handleGetSite));
  r.handle("PUT", "/api/sites/{id}", admin(&Master::handleUpdateSite));
  r.handle("DELETE", "/api/sites/{id}", admin(&Master::handleDeleteSite));

  r.handle("GET", "/api/nodes", admin(&Master::handleListNodes));
  r.handle("POST", "/api/nodes", admin(&Master::handleCreateNode));
  r.handle("DELETE", "/api/nodes/{id}", admin(&Master::handleDeleteNode));
  r.handle("POST", "/api/nodes/{id}/reset-token", admin(&Master::handleResetNodeToken));
  r.handle("GET", "/api/certs", admin(&Master::handleListCerts));
  r.handle("POST", "/api/certs", admin(&Master::handleCreateCert));
  r.handle("DELETE", "/api/certs/{id}", admin(&Master::handleDeleteCert));

  // Node routes get requireNode, which attaches the node that nodeFrom reads in their handlers.
  auto node = [&](void (Master::*h)(http::Request&, http::Response&)) {
    return requireNode(bind(h));
  };
  r.handle("POST", "/api/node/heartbeat", node(&Master::handleNodeHeartbeat));
  r.handle("GET", "/api/node/config", node(&Master::handleNodeConfig));
  r.handle("POST", "/api/node/stats", node(&Master::handleNodeStats));

  r.handle("GET", "/api/dashboard", admin(&Master::handleDashboard));
  r.handle("GET", "/api/stats/timeseries", admin(&Master::handleStatsTimeseries));
  r.handle("GET", "/api/stats/sites", admin(&Master::handleStatsSites));

  r.handle("GET", "/healthz", handleHealthz);
  // Static files are served with caching forbidden.
  r.handle("GET", "/", noCache(http::fileServer(&web)));
}

http::Handler Master::Handler() {
  // Routes are added to router_ only on the first call, so a second call does not register them
  // twice. Each call still returns a fresh logging wrapper around the same router.
  if (!routesBuilt_) {
    registerRoutes(router_);
    routesBuilt_ = true;
  }
  // Logging wraps the whole router, so rejected and unmatched requests are logged as well.
  return logMiddleware(router_.asHandler());
}

}  // namespace quarn::master
