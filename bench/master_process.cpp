/*
 * Runs the quarn-master binary, found beside this program, as a child process over a database
 * prepared here. The constructor creates the schema by opening and closing a store, lets the
 * caller fill the file, picks a loopback port and spawns the binary with standard error sent to a
 * log file. It then polls /healthz and scans that log for the first administrator password. The
 * destructor kills and reaps the child.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "bench_util.h"
#include "testing/blocking_client.h"

extern char** environ;

namespace quarn::bench {

namespace {

// Binds port 0 on loopback so the kernel picks a port, reads it back and closes the socket.
uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string besideThisProgram(const std::string& name) {
  char self[PATH_MAX] = {0};
  // readlink does not add a terminator, so only n bytes are used. On failure the path is empty,
  // rfind gives npos, and the result is the bare name.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

MasterProcess::MasterProcess(const std::function<void(const std::string& db)>& prepare) {
  const std::string db = dir_.file("master.db");
  {
    // Opening creates the schema, and the braces close the store before prepare and the child use
    // the file.
    auto store = store::Store::Open(db);
    if (!store.ok()) return;
  }
  prepare(db);
  port_ = freePort();
  const std::string binary = besideThisProgram("quarn-master");
  const std::string listen = "127.0.0.1:" + std::to_string(port_);
  const std::string log = dir_.file("master.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {binary, "-db", db, "-listen", listen};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) return;
  posix_spawn_file_actions_destroy(&actions);
  pid_ = pid;
  // Polls up to 200 times at 50 ms intervals, about 10 s, and stops once a password is found.
  for (int i = 0; i < 200 && password_.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    testing::BlockingClient probe(port_);
    if (!probe.connected() || probe.roundTrip("GET", "/healthz") != 200) continue;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      // Matches the prefix the master logs before its generated password, and takes the rest of
      // the line as the password. A later match overwrites an earlier one.
      size_t p = line.find("密码:   ");
      if (p != std::string::npos) password_ = line.substr(p + std::string("密码:   ").size());
    }
  }
}

// SIGKILL gives the master no shutdown. waitpid reaps the child.
MasterProcess::~MasterProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace quarn::bench
