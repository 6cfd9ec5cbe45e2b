#pragma once

#include <cstdint>
#include <string>

namespace quarn::testing {

// A minimal blocking HTTP/1.1 client over one keep-alive connection, enough
// for load checks against 127.0.0.1.
class BlockingClient {
 public:
  explicit BlockingClient(uint16_t port);
  ~BlockingClient();
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends one request and reads the answer; returns the status, or -1 on a
  // broken connection.
  int roundTrip(const std::string& method, const std::string& path, const std::string& body = "",
                std::string* responseBody = nullptr);
  int roundTripWithCookie(const std::string& method, const std::string& path,
                          const std::string& cookie);
  // Logs in as admin; returns "quarn_session=<token>" or "".
  std::string loginCookie(const std::string& password);

 private:
  bool readMore();
  int exchange(const std::string& request, std::string* responseBody, std::string* headers);

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace quarn::testing
