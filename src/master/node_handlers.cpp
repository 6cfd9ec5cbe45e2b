/*
 * Implements the admin handlers that list, create, reset and delete nodes. Each mutating handler
 * changes the store first and then bumps the config version, so one successful change raises the
 * version by one. A failure at any step answers 500 with that step's message and skips the
 * remaining steps. Tokens come from the master's random source.
 */
#include "master/json_helpers.h"
#include "master/rand_token.h"
#include "master/server.h"

namespace quarn::master {
namespace {

struct CreateNodeRequest {
  std::string name;
};

}  // namespace
}  // namespace quarn::master

namespace quarn::json {
// Lets readJSON decode the body's "name" field into CreateNodeRequest.
template <>
struct Schema<master::CreateNodeRequest> {
  static constexpr auto fields = std::make_tuple(field("name", &master::CreateNodeRequest::name));
};
}  // namespace quarn::json

namespace quarn::master {

void Master::handleListNodes(http::Request&, http::Response& w) {
  auto nodes = store.ListNodes();
  if (!nodes.ok()) {
    writeErr(w, 500, nodes.status().message());
    return;
  }
  writeOK(w, nodes.value());
}

void Master::handleCreateNode(http::Request& r, http::Response& w) {
  CreateNodeRequest body;
  if (!readJSON(w, r, body)) return;
  // A missing field also leaves name empty, so it is refused here too, while a name made of blanks
  // passes.
  if (body.name.empty()) {
    writeErr(w, 400, "节点名称必填");
    return;
  }
  // The token is made before anything is stored, so a failing random source leaves the store
  // untouched.
  auto token = randToken(random_);
  if (!token.ok()) {
    writeErr(w, 500, token.status().message());
    return;
  }
  auto id = store.CreateNode(body.name, token.value());
  if (!id.ok()) {
    writeErr(w, 500, id.status().message());
    return;
  }
  // BumpConfig runs only after CreateNode has succeeded, so a failed creation leaves the version
  // alone.
  if (Status st = store.BumpConfig().status(); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  json::Value answer = json::Value::object();
  answer["id"] = id.value();
  answer["token"] = token.value();
  writeOK(w, answer);
}

void Master::handleResetNodeToken(http::Request& r, http::Response& w) {
  int64_t id = 0;
  // readPathID answers the error itself, so returning is enough.
  if (!readPathID(w, r, &id)) return;
  auto token = randToken(random_);
  if (!token.ok()) {
    writeErr(w, 500, token.status().message());
    return;
  }
  if (Status st = store.ResetNodeToken(id, token.value()); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  if (Status st = store.BumpConfig().status(); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  json::Value answer = json::Value::object();
  answer["token"] = token.value();
  writeOK(w, answer);
}

void Master::handleDeleteNode(http::Request& r, http::Response& w) {
  int64_t id = 0;
  if (!readPathID(w, r, &id)) return;
  if (Status st = store.DeleteNode(id); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  if (Status st = store.BumpConfig().status(); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  writeOK(w, okValue());
}

}  // namespace quarn::master
