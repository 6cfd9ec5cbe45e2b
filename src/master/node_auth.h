#pragma once

#include <string>

#include "platform/http/request.h"
#include "store/node.h"

namespace quarn::master {

// The token a node presents: after exactly "Bearer " in the Authorization
// header, else the "token" query parameter; "" when neither.
std::string bearerToken(const http::Request& r);

// Attaches the authenticated node to the request, and takes it back.
void withNode(http::Request& r, const store::Node& node);
const store::Node& nodeFrom(const http::Request& r);

// The host part of the connection's remote address (no port, no brackets);
// the whole text when it does not split.
std::string clientIP(const http::Request& r);

}  // namespace quarn::master
