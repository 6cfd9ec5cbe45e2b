// quarn-master: the control server of the CDN.

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/allocator_tuning.h"
#include "common/log.h"
#include "common/open_file_limit.h"
#include "master/server.h"
#include "platform/flags/flag_set.h"
#include "platform/http/clean_path.h"
#include "platform/http/server.h"
#include "store/store.h"
#include "webui/ui.h"

namespace {

using quarn::Status;

// Logs through logLine, then exits with status 1. It never returns.
[[noreturn]] void fatal(const std::string& message) {
  quarn::logLine(message);
  std::exit(1);
}

// Creates dir and its missing parents with mode 0755 (before the umask).
Status makeDirectories(const std::string& dir) {
  struct stat st {};
  // A path that already exists succeeds only if it is a directory.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status::OK();
    return Status::Error("mkdir " + dir + ": not a directory");
  }
  std::string trimmed = dir;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  // slash > 0 stops recursion at a leading '/'. A name without a slash has no parent to make.
  if (slash != std::string::npos && slash > 0) {
    Status parent = makeDirectories(trimmed.substr(0, slash));
    if (!parent.ok()) return parent;
  }
  if (::mkdir(trimmed.c_str(), 0755) != 0) {
    int err = errno;
    // EEXIST counts as success if a directory is now there, covering a creation that happened
    // between the stat and the mkdir.
    if (err == EEXIST && ::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return Status::OK();
    }
    return Status::Error("mkdir " + dir + ": " + std::strerror(err));
  }
  return Status::OK();
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a closed peer returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  quarn::raiseOpenFileLimit();
  quarn::tuneAllocator();

  std::string listen, dbPath, dlDir;
  bool acmeStaging = false;
  std::string program = argc > 0 ? argv[0] : "quarn-master";
  quarn::flags::FlagSet flags(program);
  flags.addString("listen", &listen, ":8080", "HTTP 监听地址");
  flags.addString("db", &dbPath, "", "SQLite 数据库文件路径");
  flags.addString("dl-dir", &dlDir, "",
                  "节点程序下载目录（默认与数据库同目录，需含 quarn-agent 文件）");
  flags.addBool("acme-staging", &acmeStaging, false, "使用 Let's Encrypt 测试环境签发证书");

  quarn::flags::parseCommandLineOrExit(flags, argc, argv);

  if (dbPath.empty()) dbPath = "quarn-master-data/quarn.db";
  // When -dl-dir is not given, this is the database's directory, so makeDirectories creates it
  // before Store::Open needs it.
  if (dlDir.empty()) dlDir = quarn::http::dirName(dbPath);

  if (Status st = makeDirectories(dlDir); !st.ok()) fatal("创建数据目录失败: " + st.message());

  auto store = quarn::store::Store::Open(dbPath);
  if (!store.ok()) fatal("打开数据库失败: " + store.status().message());

  auto master = quarn::master::New(*store.value(), quarn::webui::UI(), dlDir, acmeStaging);

  auto password = master->Bootstrap();
  if (!password.ok()) fatal("初始化管理员失败: " + password.status().message());
  // An empty result means no account was created. A non-empty one is logged once, and
  // bench/master_process.cpp reads the password line back from the log.
  if (!password.value().empty()) {
    const std::string rule(53, '=');
    quarn::logLine(rule);
    quarn::logLine("首次启动，已创建管理员账号:");
    quarn::logLine("  用户名: admin");
    quarn::logLine("  密码:   " + password.value());
    quarn::logLine("请登录后立即修改密码！");
    quarn::logLine(rule);
  }

  quarn::logLine("quarn 主控已启动，监听 " + listen + "（数据文件 " + dbPath + "）");

  quarn::http::Server server(master->Handler());
  Status st = server.listen(listen);
  // serve runs only after a successful listen. Reaching fatal either way means the server stopped,
  // and the process exits with status 1.
  if (st.ok()) st = server.serve();
  fatal("HTTP 服务退出: " + st.message());
}
