/*
 * Implements a blocking HTTP/1.1 client that keeps one TCP connection to the loopback address. The
 * constructor connects, and each public call builds a request text and passes it to exchange.
 * exchange sends the whole request, reads into buffer_ until the headers and Content-Length body
 * bytes have arrived, then removes exactly that response. Bytes of a later response therefore stay
 * at the front of buffer_ for the next call. A failed connect leaves fd_ at -1, and every later
 * call then returns -1.
 */
#include "testing/blocking_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quarn::testing {

BlockingClient::BlockingClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // TCP_NODELAY sends small requests at once instead of holding them back under Nagle's algorithm.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    // Resetting to -1 is what connected() and exchange test, so the destructor closes nothing
    // twice.
    fd_ = -1;
  }
}

BlockingClient::~BlockingClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Appends at most 16 KiB per call; returns false on end of stream or error, which callers turn
// into -1.
bool BlockingClient::readMore() {
  char buf[16384];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

int BlockingClient::roundTrip(const std::string& method, const std::string& path,
                              const std::string& body, std::string* responseBody) {
  if (fd_ < 0) return -1;
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // An empty POST still gets "Content-Length: 0", so the server does not wait for a body.
  if (!body.empty() || method == "POST") {
    req +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  return exchange(req, responseBody, nullptr);
}

int BlockingClient::roundTripWithCookie(const std::string& method, const std::string& path,
                                        const std::string& cookie) {
  return exchange(
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n",
      nullptr, nullptr);
}

std::string BlockingClient::loginCookie(const std::string& password) {
  std::string body = "{\"username\":\"admin\",\"password\":\"" + password + "\"}";
  std::string headers;
  int status = exchange("POST /api/admin/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body,
                        nullptr, &headers);
  // The cookie runs from "quarn_session=" up to the next ';'. With "quarn_session=ab12; Path=/"
  // the result is "quarn_session=ab12"; with no ';', find gives npos and substr takes the rest of
  // the headers.
  size_t p = headers.find("quarn_session=");
  if (status != 200 || p == std::string::npos) return "";
  return headers.substr(p, headers.find(';', p) - p);
}

int BlockingClient::exchange(const std::string& req, std::string* responseBody,
                             std::string* headersOut) {
  if (fd_ < 0) return -1;
  // A HEAD response may carry Content-Length without a body, so its length is forced to 0 below.
  bool head = req.compare(0, 5, "HEAD ") == 0;
  size_t sent = 0;
  while (sent < req.size()) {
    ssize_t n = ::send(fd_, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  size_t headerEnd;
  while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore()) return -1;
  }
  // The status code begins at offset 9, right after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives
  // 404.
  int status = std::atoi(buffer_.c_str() + 9);
  size_t length = 0;
  std::string headers = buffer_.substr(0, headerEnd);
  // Both spellings are 16 characters long, which is why the value is read at p + 16; when neither
  // is found the length stays 0.
  for (const char* name : {"Content-Length: ", "content-length: "}) {
    size_t p = headers.find(name);
    if (p != std::string::npos) length = std::strtoul(headers.c_str() + p + 16, nullptr, 10);
  }
  if (head) length = 0;
  if (headersOut) *headersOut = headers;
  // Worked example: headerEnd 40 and length 5 give 40 + 4 (the blank line) + 5 = 49 bytes to wait
  // for.
  size_t total = headerEnd + 4 + length;
  while (buffer_.size() < total) {
    if (!readMore()) return -1;
  }
  if (responseBody) *responseBody = buffer_.substr(headerEnd + 4, length);
  // Erases only this response, so any bytes already read of a following response stay in the
  // buffer.
  buffer_.erase(0, total);
  return status;
}

}  // namespace quarn::testing
