// The node simulator's network side: asynchronous keep-alive HTTP clients on
// a small pool of threads (Boost.Beast).

#include "nodesim/simulator.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "platform/json/json.h"

namespace quarn::nodesim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Nearest-rank percentile found by rounding p*(n-1): for 10 samples and p 0.5 the index is
// 4.5+0.5, truncated to 5. nth_element reorders v in place, and an empty vector gives 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

CallFigures figures(std::vector<double> samples, double seconds) {
  CallFigures f;
  f.calls = samples.size();
  // Calls per second over the given window; a window that is not positive gives 0 instead of a
  // division.
  f.perSecond = seconds > 0 ? static_cast<double>(samples.size()) / seconds : 0;
  f.p50ms = percentile(samples, 0.5);
  f.p99ms = percentile(samples, 0.99);
  f.maxms = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  return f;
}

// Latency samples and errors, shared by all simulated nodes.
class Recorder {
 public:
  // Each sample goes to both the current progress period and the run total.
  void record(const std::string& kind, double ms) {
    std::lock_guard<std::mutex> lock(mu_);
    period_[kind].push_back(ms);
    total_[kind].push_back(ms);
  }
  void error(const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    ++errors_[what];
  }
  // Counts statistics records the master accepted. The counter is atomic, so it takes no lock.
  void records(uint64_t n) { statsRecords_ += n; }

  // Summarises each kind's period samples and then clears them, so the next line covers only the
  // next period. A kind seen once keeps appearing, at 0/s. The error count is the run total,
  // because errors_ is never reset.
  std::string periodLine(double seconds, double elapsed) {
    std::lock_guard<std::mutex> lock(mu_);
    char head[64];
    std::snprintf(head, sizeof head, "[%6.1fs]", elapsed);
    std::string line = head;
    for (auto& [kind, samples] : period_) {
      CallFigures f = figures(samples, seconds);
      char buf[160];
      std::snprintf(buf, sizeof buf, " %s %.0f/s p50 %.1fms p99 %.1fms;", kind.c_str(), f.perSecond,
                    f.p50ms, f.p99ms);
      line += buf;
      samples.clear();
    }
    uint64_t errs = 0;
    for (const auto& [k, n] : errors_) errs += n;
    line += " errors " + std::to_string(errs);
    return line;
  }

  void fill(SimReport& report) {
    std::lock_guard<std::mutex> lock(mu_);
    // report.seconds must already be set, as runSimulation does before calling fill, or every rate
    // comes out 0.
    for (auto& [kind, samples] : total_) report.calls[kind] = figures(samples, report.seconds);
    report.errors = errors_;
    report.statsRecords = statsRecords_;
  }

 private:
  std::mutex mu_;
  // period_ is emptied by periodLine, while total_ keeps every sample for the final report.
  std::map<std::string, std::vector<double>> period_, total_;
  std::map<std::string, uint64_t> errors_;
  std::atomic<uint64_t> statsRecords_{0};
};

// Site ids of a configuration document: each entry of "sites" opens with
// {"id":N, and nothing after "sites" does otherwise.
std::vector<int64_t> siteIDsOf(const std::string& doc) {
  std::vector<int64_t> ids;
  size_t p = doc.find("\"sites\":[");
  if (p == std::string::npos) return ids;
  const std::string marker = "{\"id\":";
  // Scans from the "sites" key to the end of the document. strtoll stops at the first non-digit
  // after each marker.
  while ((p = doc.find(marker, p)) != std::string::npos) {
    p += marker.size();
    ids.push_back(std::strtoll(doc.c_str() + p, nullptr, 10));
  }
  return ids;
}

int64_t leadingNumber(const std::string& body, const std::string& key) {
  size_t p = body.find("\"" + key + "\":");
  // Returns -1 when the key is absent. Otherwise it returns the integer right after the two quotes
  // and the colon (hence +3), or 0 when no digits follow.
  if (p == std::string::npos) return -1;
  return std::strtoll(body.c_str() + p + key.size() + 3, nullptr, 10);
}

// One simulated node: a strictly sequential chain of heartbeat, optional config fetch and optional
// stats upload on its own keep-alive connection, driven by a timer until the deadline. Each async
// callback holds a shared_ptr, and that keeps the node alive with no other owner.
class SimNode : public std::enable_shared_from_this<SimNode> {
 public:
  SimNode(asio::io_context& ioc, const SimOptions& o, tcp::endpoint ep, std::string token,
          size_t index, Recorder& rec, Clock::time_point deadline, int64_t* heldSlot,
          std::function<void()> onEnd)
      : onEnd_(std::move(onEnd)),
        o_(o),
        ep_(ep),
        token_(std::move(token)),
        index_(index),
        rec_(rec),
        deadline_(deadline),
        held_(heldSlot),
        socket_(ioc),
        timer_(ioc),
        rng_(static_cast<uint32_t>(index * 2654435761u + 17)) {}

  // The first tick fires after delay, and the first stats upload is due one stats interval after
  // that.
  void start(Clock::duration delay) {
    nextTick_ = Clock::now() + delay;
    nextStats_ = nextTick_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(o_.statsSeconds));
    wait();
  }

 private:
  using Done = std::function<void(int status, std::string body)>;

  void wait() {
    // The node ends once the next tick would fall at or after the deadline. std::exchange clears
    // onEnd_, so it runs at most once.
    if (nextTick_ >= deadline_) {
      beast::error_code ec;
      socket_.close(ec);
      if (onEnd_) std::exchange(onEnd_, nullptr)();
      return;
    }
    timer_.expires_at(nextTick_);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // A cancelled or failed wait does nothing further.
      if (!ec) self->tick();
    });
  }

  void tick() {
    // The next tick is set from the previous scheduled time, not from when the response arrives,
    // so ticks keep a fixed rate. A slow call makes the next wait expire at once.
    nextTick_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(o_.heartbeatSeconds));
    std::uniform_real_distribution<double> cpu(3, 60);
    char body[256];
    std::snprintf(body, sizeof body,
                  "{\"cpu_percent\":%.1f,\"mem_total\":8589934592,\"mem_used\":%llu,"
                  "\"disk_total\":107374182400,\"disk_used\":21474836480,"
                  "\"edge_status\":\"running\",\"agent_version\":\"sim-1.0\","
                  "\"blacklisted\":%u}",
                  cpu(rng_), 2147483648ULL + (rng_() % 1073741824ULL),
                  static_cast<unsigned>(rng_() % 4));
    call("heartbeat", bhttp::verb::post, "/api/node/heartbeat", body,
         [self = shared_from_this()](int status, std::string answer) {
           // A failed heartbeat skips the config fetch and stats until the next tick.
           if (status != 200) return self->wait();
           int64_t version = leadingNumber(answer, "config_version");
           // The held version starts at -1, so the first successful heartbeat fetches the
           // configuration whenever fetchConfig is on and the answer carries a version.
           if (self->o_.fetchConfig && version != *self->held_) return self->fetchConfig();
           self->maybeStats();
         });
  }

  void fetchConfig() {
    call("config", bhttp::verb::get, "/api/node/config", "",
         [self = shared_from_this()](int status, std::string doc) {
           // On success the version goes into this node's own slot of the report and the site ids
           // are replaced. On failure both keep their old values.
           if (status == 200) {
             *self->held_ = leadingNumber(doc, "version");
             self->sites_ = siteIDsOf(doc);
             if (self->o_.onConfigFetched) self->o_.onConfigFetched(self->index_, *self->held_);
           }
           self->maybeStats();
         });
  }

  void maybeStats() {
    auto now = Clock::now();
    // Stats are sent only once they are due and only while a configuration with at least one site
    // is held.
    if (now < nextStats_ || sites_.empty()) return wait();
    nextStats_ +=
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.statsSeconds));
    // Wall-clock seconds rounded down to the start of the minute: 125 becomes 120.
    int64_t minute = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() /
                     60 * 60;
    std::string body = "{\"records\":[";
    for (size_t i = 0; i < sites_.size(); ++i) {
      // Each site gets 50 to 549 requests. The status buckets take 9/10, 1/20 and 1/25, and s5xx
      // the rest, so they always sum to requests: 100 gives 90, 5, 4 and 1.
      auto requests = static_cast<uint32_t>(50 + rng_() % 500);
      char rec[256];
      std::snprintf(rec, sizeof rec,
                    "%s{\"ts\":%lld,\"site_id\":%lld,\"requests\":%u,\"bytes_out\":%llu,"
                    "\"s2xx\":%u,\"s3xx\":%u,\"s4xx\":%u,\"s5xx\":%u,\"cache_hit\":%u}",
                    i ? "," : "", static_cast<long long>(minute), static_cast<long long>(sites_[i]),
                    requests, static_cast<unsigned long long>(requests) * (8000 + rng_() % 40000),
                    requests * 9 / 10, requests / 20, requests / 25,
                    requests - requests * 9 / 10 - requests / 20 - requests / 25,
                    requests * 7 / 10);
      body += rec;
    }
    body += "]}";
    // The count is taken before body is moved, so the callback can credit that many records on a
    // 200.
    const uint64_t n = sites_.size();
    call("stats", bhttp::verb::post, "/api/node/stats", std::move(body),
         [self = shared_from_this(), n](int status, std::string) {
           if (status == 200) self->rec_.records(n);
           self->wait();
         });
  }

  // One request on the node's keep-alive connection, (re)connecting first.
  void call(const std::string& kind, bhttp::verb method, const std::string& target,
            std::string body, Done done) {
    // Only one call is in flight per node, so req_, kind_ and done_ are reused for each request.
    req_ = {};
    req_.method(method);
    req_.target(target);
    req_.version(11);
    req_.set(bhttp::field::host, o_.host);
    req_.set(bhttp::field::authorization, "Bearer " + token_);
    if (method == bhttp::verb::post) req_.set(bhttp::field::content_type, "application/json");
    req_.body() = std::move(body);
    req_.prepare_payload();
    started_ = Clock::now();
    kind_ = kind;
    done_ = std::move(done);
    // Reuses a connection that is still open. Otherwise it connects first and disables Nagle,
    // ignoring any error from that option.
    if (socket_.is_open()) return write();
    socket_.async_connect(ep_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail("connect: " + ec.message());
      beast::error_code ignored;
      self->socket_.set_option(tcp::no_delay(true), ignored);
      self->write();
    });
  }

  void write() {
    bhttp::async_write(socket_, req_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->fail("write: " + ec.message());
      // A fresh parser is made for each response, since a parser handles one message.
      self->parser_.emplace();
      self->parser_->body_limit(256 * 1024 * 1024);
      bhttp::async_read(self->socket_, self->buffer_, *self->parser_,
                        [self](beast::error_code ec, size_t) {
                          if (ec) return self->fail("read: " + ec.message());
                          self->finish();
                        });
    });
  }

  void finish() {
    // Latency runs from started_ and covers connect, write and read. Every completed response is
    // timed, and a non-200 one is also counted as an error by kind and status.
    auto res = parser_->release();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    int status = static_cast<int>(res.result_int());
    rec_.record(kind_, ms);
    if (status != 200) rec_.error(kind_ + " " + std::to_string(status));
    // When the server will not keep the connection, it is closed so the next call reconnects.
    if (!res.keep_alive()) {
      beast::error_code ec;
      socket_.close(ec);
    }
    // done_ is moved out first because the callback may start the next call, which assigns done_
    // again.
    auto done = std::move(done_);
    done(status, std::move(res.body()));
  }

  // A transport failure drops the pending callback, closes the connection and discards buffered
  // bytes so the next call starts clean. It then waits for the next tick.
  void fail(const std::string& what) {
    rec_.error(kind_ + " " + what);
    beast::error_code ec;
    socket_.close(ec);
    buffer_.clear();
    wait();
  }

  std::function<void()> onEnd_;
  const SimOptions& o_;
  tcp::endpoint ep_;
  std::string token_;
  size_t index_;
  Recorder& rec_;
  Clock::time_point deadline_;
  int64_t* held_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::minstd_rand rng_;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> req_;
  std::optional<bhttp::response_parser<bhttp::string_body>> parser_;
  Clock::time_point started_, nextTick_, nextStats_;
  std::string kind_;
  Done done_;
  std::vector<int64_t> sites_;
};

}  // namespace

std::string SimReport::format() const {
  std::string out;
  char buf[256];
  // The node count comes from heldVersions, which holds one slot per token.
  std::snprintf(buf, sizeof buf, "simulated %zu nodes for %.1f s\n", heldVersions.size(), seconds);
  out += buf;
  for (const auto& [kind, f] : calls) {
    std::snprintf(buf, sizeof buf,
                  "  %-9s %8llu calls  %8.1f/s  p50 %7.2f ms  p99 %7.2f ms  max %7.1f ms\n",
                  kind.c_str(), static_cast<unsigned long long>(f.calls), f.perSecond, f.p50ms,
                  f.p99ms, f.maxms);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, "  statistics records accepted: %llu\n",
                static_cast<unsigned long long>(statsRecords));
  out += buf;
  if (errors.empty()) out += "  errors: none\n";
  for (const auto& [what, n] : errors) {
    std::snprintf(buf, sizeof buf, "  errors %-20s %llu\n", what.c_str(),
                  static_cast<unsigned long long>(n));
    out += buf;
  }
  return out;
}

SimReport runSimulation(const SimOptions& o) {
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  // Resolves once and uses the first endpoint for every node.
  tcp::endpoint ep = *resolver.resolve(o.host, std::to_string(o.port)).begin();
  Recorder rec;
  SimReport report;
  // One slot per node, -1 until that node fetches a configuration. The vector is never resized
  // afterwards, so the pointers handed to the nodes stay valid.
  report.heldVersions.assign(o.tokens.size(), -1);
  const auto begin = Clock::now();
  const auto deadline = begin + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(o.durationSeconds));
  const auto interval = std::chrono::duration<double>(o.heartbeatSeconds);
  asio::steady_timer progress(ioc);
  asio::steady_timer stop(ioc);
  // Counts the nodes still running. Nodes may end on any pool thread, hence the atomic.
  std::atomic<size_t> active{o.tokens.size()};
  auto onEnd = [&] {
    // The last node to end cancels both timers, so ioc.run returns without waiting for the stop
    // timer.
    if (--active == 0) {
      asio::post(ioc, [&] {
        progress.cancel();
        stop.cancel();
      });
    }
  };
  // For example, 4 tokens and a 10 s interval give delays of 0, 2.5, 5 and 7.5 s.
  for (size_t i = 0; i < o.tokens.size(); ++i) {
    // Spread the first heartbeats evenly over one interval.
    auto delay = std::chrono::duration_cast<Clock::duration>(
        interval * (static_cast<double>(i) / static_cast<double>(o.tokens.size())));
    std::make_shared<SimNode>(ioc, o, ep, o.tokens[i], i, rec, deadline, &report.heldVersions[i],
                              onEnd)
        ->start(delay);
  }
  // Re-arms the progress timer after each line. It stops when reportSeconds is not positive or
  // when the next line would fall after the deadline. Lines go to o.progress when it is set, and
  // to stderr otherwise.
  std::function<void()> schedule = [&] {
    if (o.reportSeconds <= 0) return;
    auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(o.reportSeconds));
    if (next > deadline) return;
    progress.expires_at(next);
    progress.async_wait([&](beast::error_code ec) {
      if (ec) return;
      std::string line = rec.periodLine(
          o.reportSeconds, std::chrono::duration<double>(Clock::now() - begin).count());
      if (o.progress) {
        o.progress(line);
      } else {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
      schedule();
    });
  };
  schedule();
  // Requests still running at the deadline get a little time to finish.
  stop.expires_at(deadline + std::chrono::seconds(10));
  // Nodes still busy 10 s after the deadline are abandoned by ioc.stop.
  stop.async_wait([&](beast::error_code ec) {
    if (!ec) ioc.stop();
  });
  std::vector<std::thread> threads;
  // o.threads minus one extra threads join the calling one; a value of 1 or less runs everything
  // on the caller.
  for (int t = 1; t < o.threads; ++t) threads.emplace_back([&] { ioc.run(); });
  ioc.run();
  for (auto& t : threads) t.join();
  // Measured after run returns, so the time includes any grace spent after the deadline.
  report.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  rec.fill(report);
  return report;
}

Result<std::vector<std::string>> provisionNodes(const std::string& host, uint16_t port,
                                                const std::string& user,
                                                const std::string& password,
                                                const std::string& prefix, int count) {
  // Any exception from resolving, connecting, writing or reading becomes an error Status.
  try {
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    beast::tcp_stream stream(ioc);
    stream.connect(resolver.resolve(host, std::to_string(port)));
    beast::flat_buffer buffer;
    std::string cookie;
    // Blocking request on the one connection, sending the session cookie once it is known.
    auto call = [&](bhttp::verb method, const std::string& target, const std::string& body) {
      bhttp::request<bhttp::string_body> req{method, target, 11};
      req.set(bhttp::field::host, host);
      if (!cookie.empty()) req.set(bhttp::field::cookie, cookie);
      if (method == bhttp::verb::post) req.set(bhttp::field::content_type, "application/json");
      req.body() = body;
      req.prepare_payload();
      bhttp::write(stream, req);
      bhttp::response_parser<bhttp::string_body> parser;
      parser.body_limit(512 * 1024 * 1024);
      bhttp::read(stream, buffer, parser);
      return parser.release();
    };
    json::Value login = json::Value::object();
    login["username"] = user;
    login["password"] = password;
    auto res = call(bhttp::verb::post, "/api/admin/login", login.dump());
    if (res.result_int() != 200) return Status::Error("login failed: " + res.body());
    std::string setCookie(res[bhttp::field::set_cookie]);
    // Keeps only name=value from Set-Cookie and drops its attributes. With no such header the
    // cookie stays empty.
    cookie = setCookie.substr(0, setCookie.find(';'));

    std::map<std::string, std::string> tokenByName;
    res = call(bhttp::verb::get, "/api/nodes", "");
    auto list = json::decodeFirst(res.body());
    // The listing's status code is not checked; only a JSON array body is required.
    if (!list.ok() || !list.value().is_array()) return Status::Error("cannot list nodes");
    for (const auto& n : list.value()) {
      // Maps name to token; a repeated name keeps the later token.
      tokenByName[n.value("name", "")] = n.value("token", "");
    }
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i) {
      char name[64];
      // Names are the prefix plus a five-digit, zero-padded index: prefix "n" and i 7 give
      // "n00007".
      std::snprintf(name, sizeof name, "%s%05d", prefix.c_str(), i);
      auto it = tokenByName.find(name);
      // Existing nodes are reused, so a rerun with the same prefix creates only the missing ones.
      if (it != tokenByName.end()) {
        tokens.push_back(it->second);
        continue;
      }
      json::Value body = json::Value::object();
      body["name"] = name;
      res = call(bhttp::verb::post, "/api/nodes", body.dump());
      auto created = json::decodeFirst(res.body());
      if (res.result_int() != 200 || !created.ok()) {
        return Status::Error(std::string("creating ") + name + " failed: " + res.body());
      }
      tokens.push_back(created.value().value("token", ""));
    }
    return tokens;
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
}

}  // namespace quarn::nodesim
