#pragma once

#include <string>
#include <vector>

#include "platform/http/request.h"

namespace quarn::http {

// A method-and-path router. Patterns are literal segments and named
// one-segment wildcards ("/api/sites/{id}"); a pattern ending in "/" also
// matches every path below it ("/" matches all paths). The most specific
// matching pattern wins; GET patterns serve HEAD too. Unclean paths are
// redirected (301) to their clean form; a path that some pattern matches only
// under another method gets 405 with a sorted Allow header.
class Router {
 public:
  void handle(const std::string& method, const std::string& pattern, Handler handler);
  void serve(Request& r, Response& w) const;

  // Adapts serve() to the Handler type; the router must outlive it.
  Handler asHandler() const;

 private:
  struct Segment {
    std::string text;
    bool wildcard = false;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    bool subtree = false;  // pattern ended with "/": matches everything below
    Handler handler;
  };

  static bool matchPath(const Route& route, const std::vector<std::string>& segments,
                        std::map<std::string, std::string>* values);
  static bool moreSpecific(const Route& a, const Route& b);

  std::vector<Route> routes_;
};

}  // namespace quarn::http
