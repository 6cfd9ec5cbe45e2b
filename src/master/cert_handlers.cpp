/*
 * Lists, uploads and deletes certificates through the store, answering in JSON. On upload the host
 * names come from the certificate text through certDomains and are both stored and returned with
 * the new id.
 */
#include "master/cert_domains.h"
#include "master/json_helpers.h"
#include "master/server.h"

namespace quarn::master {
namespace {

// The upload form; unlike the Cert record it carries the private key in.
struct CertUpload {
  std::string name;
  std::string cert;
  std::string key;
};

}  // namespace
}  // namespace quarn::master

namespace quarn::json {
template <>
struct Schema<master::CertUpload> {
  using T = master::CertUpload;
  static constexpr auto fields =
      std::make_tuple(field("name", &T::name), field("cert", &T::cert), field("key", &T::key));
};
}  // namespace quarn::json

namespace quarn::master {

void Master::handleListCerts(http::Request&, http::Response& w) {
  auto certs = store.ListCerts();
  if (!certs.ok()) {
    writeErr(w, 500, certs.status().message());
    return;
  }
  writeOK(w, certs.value());
}

void Master::handleCreateCert(http::Request& r, http::Response& w) {
  CertUpload body;
  if (!readJSON(w, r, body)) return;
  // All three fields must be non-empty; beyond that the text is not checked, so one with no
  // readable certificate is stored with empty domains.
  if (body.name.empty() || body.cert.empty() || body.key.empty()) {
    writeErr(w, 400, "name、cert、key 必填");
    return;
  }
  std::string domains = certDomains(body.cert);
  int64_t id = 0;
  // The new row's id comes back through the out-parameter.
  if (Status st = store.CreateCert(body.name, domains, body.cert, body.key, &id); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  json::Value answer = json::Value::object();
  answer["id"] = id;
  answer["domains"] = domains;
  writeOK(w, answer);
}

void Master::handleDeleteCert(http::Request& r, http::Response& w) {
  int64_t id = 0;
  if (!readPathID(w, r, &id)) return;
  if (Status st = store.DeleteCert(id); !st.ok()) {
    writeErr(w, 500, st.message());
    return;
  }
  writeOK(w, okValue());
}

}  // namespace quarn::master
