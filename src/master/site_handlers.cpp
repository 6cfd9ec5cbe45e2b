/*
 * Administrator handlers for sites. Each one reads a path id, a JSON body or both through the
 * shared helpers, calls one store method, and writes the store's result or an error. The helpers
 * write their own 400 answer on bad input, so a false return ends the handler. Only handleGetSite
 * tells a missing record (404) apart from other store failures; every other failure answers 500
 * with the store's message.
 */
#include "master/json_helpers.h"
#include "master/server.h"

namespace quarn::master {

namespace {

json::Value idValue(int64_t id) {
  json::Value v = json::Value::object();
  v["id"] = id;
  return v;
}

}  // namespace

void Master::handleListSites(http::Request&, http::Response& w) {
  auto sites = store.ListSites();
  if (!sites.ok()) {
    writeErr(w, 500, sites.status().message());
    return;
  }
  writeOK(w, sites.value());
}

void Master::handleGetSite(http::Request& r, http::Response& w) {
  int64_t id = 0;
  if (!readPathID(w, r, &id)) return;
  auto site = store.GetSite(id);
  if (!site.ok()) {
    if (site.status().isNotFound()) {
      writeErr(w, 404, "站点不存在");
    } else {
      writeErr(w, 500, site.status().message());
    }
    return;
  }
  writeOK(w, site.value());
}

void Master::handleCreateSite(http::Request& r, http::Response& w) {
  store::Site site;
  if (!readJSON(w, r, site)) return;
  // This counts list items, not names, so a list holding one empty string passes.
  if (!site.domains || site.domains->empty() || site.originHost.empty()) {
    writeErr(w, 400, "domains 和 origin_host 必填");
    return;
  }
  int64_t id = 0;
  Status st = store.CreateSite(site, &id);
  if (!st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  writeOK(w, idValue(id));
}

void Master::handleUpdateSite(http::Request& r, http::Response& w) {
  int64_t id = 0;
  if (!readPathID(w, r, &id)) return;
  store::Site site;
  if (!readJSON(w, r, site)) return;
  // The path id overrides any id sent in the body.
  site.id = id;
  Status st = store.UpdateSite(site);
  if (!st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  writeOK(w, okValue());
}

void Master::handleDeleteSite(http::Request& r, http::Response& w) {
  int64_t id = 0;
  if (!readPathID(w, r, &id)) return;
  Status st = store.DeleteSite(id);
  if (!st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  writeOK(w, okValue());
}

}  // namespace quarn::master
