"""Start-up of the built binary: options, paths, banner, fatal exits."""

import json
import os
import re
import socket
import stat
import subprocess
import time
import unittest

from harness import BIN, LOG_PREFIX, Master, ScratchDir, free_port, strip_prefixes


def run_to_exit(cwd, args, timeout=30):
    p = subprocess.run([BIN] + args, cwd=cwd, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class FirstAndSecondStart(unittest.TestCase):
    def test_first_start_prints_banner_then_second_does_not(self):
        with ScratchDir() as cwd:
            port = free_port()
            m = Master(cwd, ["-listen", "127.0.0.1:%d" % port], port)
            try:
                m.wait_ready()
                lines = strip_prefixes(m.log())
                self.assertEqual(lines[0], "=" * 53)
                self.assertEqual(lines[1], "首次启动，已创建管理员账号:")
                self.assertEqual(lines[2], "  用户名: admin")
                self.assertRegex(lines[3], r"^  密码:   [0-9a-f]{12}$")
                self.assertEqual(lines[4], "请登录后立即修改密码！")
                self.assertEqual(lines[5], "=" * 53)
                self.assertEqual(
                    lines[6], "quarn 主控已启动，监听 127.0.0.1:%d（数据文件 quarn-master-data/quarn.db）" % port)
                password = lines[3].split()[-1]

                data_dir = os.path.join(cwd, "quarn-master-data")
                self.assertEqual(stat.S_IMODE(os.stat(data_dir).st_mode), 0o755)
                self.assertTrue(os.path.isfile(os.path.join(data_dir, "quarn.db")))

                r, body = m.request("POST", "/api/admin/login",
                                    json.dumps({"username": "admin", "password": password}))
                self.assertEqual(r.status, 200)
                self.assertEqual(body, b'{"ok":"1"}\n')
                cookie = r.getheader("Set-Cookie")
                self.assertRegex(cookie, r"^quarn_session=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Lax$")
                token = cookie.split(";")[0]
                r, body = m.request("GET", "/api/admin/me", headers={"Cookie": token})
                self.assertEqual((r.status, body), (200, b'{"username":"admin"}\n'))
            finally:
                m.stop()

            m2 = Master(cwd, ["--listen=127.0.0.1:%d" % port], port)
            try:
                m2.wait_ready()
                lines = strip_prefixes(m2.log())
                self.assertEqual(lines[0], "quarn 主控已启动，监听 127.0.0.1:%d（数据文件 quarn-master-data/quarn.db）" % port)
                # Sessions live in memory: a restart ends them.
                r, body = m2.request("GET", "/api/admin/me", headers={"Cookie": token})
                self.assertEqual(r.status, 401)
                self.assertEqual(json.loads(body), {"error": "未登录或会话已过期"})
            finally:
                m2.stop()

    def test_default_listen_address_is_named_in_start_line(self):
        with ScratchDir() as cwd:
            m = Master(cwd, [])
            try:
                lines = []
                for _ in range(400):
                    lines = strip_prefixes(m.log())
                    if len(lines) >= 7:
                        break
                    time.sleep(0.05)
                self.assertEqual(lines[6], "quarn 主控已启动，监听 :8080（数据文件 quarn-master-data/quarn.db）")
            finally:
                m.stop()

    def test_db_option_derives_download_directory(self):
        with ScratchDir() as cwd:
            port = free_port()
            db = os.path.join(cwd, "var", "lib", "x", "master.db")
            m = Master(cwd, ["-db", db, "-listen", "127.0.0.1:%d" % port], port)
            try:
                m.wait_ready()
                self.assertTrue(os.path.isfile(db))
                self.assertFalse(os.path.exists(os.path.join(cwd, "quarn-master-data")))
                self.assertIn("（数据文件 %s）" % db, m.log())
            finally:
                m.stop()


class FatalExits(unittest.TestCase):
    def test_database_in_missing_directory(self):
        with ScratchDir() as cwd:
            dl = os.path.join(cwd, "downloads", "agent")
            code, _, err = run_to_exit(cwd, ["-db", os.path.join(cwd, "nope", "q.db"), "-dl-dir", dl])
            self.assertEqual(code, 1)
            self.assertRegex(err, "^" + LOG_PREFIX + "打开数据库失败: .+\n$")
            self.assertTrue(os.path.isdir(dl))
            self.assertFalse(os.path.exists(os.path.join(cwd, "nope")))

    def test_download_directory_cannot_be_created(self):
        with ScratchDir() as cwd:
            with open(os.path.join(cwd, "file"), "w"):
                pass
            code, _, err = run_to_exit(cwd, ["-dl-dir", os.path.join(cwd, "file", "sub")])
            self.assertEqual(code, 1)
            self.assertRegex(err, "^" + LOG_PREFIX + "创建数据目录失败: .+\n$")

    def test_port_in_use(self):
        with ScratchDir() as cwd, socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            code, _, err = run_to_exit(cwd, ["-listen", "127.0.0.1:%d" % port])
            self.assertEqual(code, 1)
            lines = strip_prefixes(err)
            self.assertTrue(lines[-2].startswith("quarn 主控已启动，监听 127.0.0.1:%d" % port), lines)
            self.assertRegex(lines[-1], "^HTTP 服务退出: .*%d.*[Aa]ddress already in use" % port)


class CommandLine(unittest.TestCase):
    def test_errors_exit_2_with_usage(self):
        cases = [
            (["-nope"], "flag provided but not defined: -nope"),
            (["-listen"], "flag needs an argument: -listen"),
            (["--acme-staging=maybe"], 'invalid boolean value "maybe" for -acme-staging'),
        ]
        with ScratchDir() as cwd:
            for args, message in cases:
                code, out, err = run_to_exit(cwd, args)
                self.assertEqual(code, 2, args)
                self.assertIn(message, err)
                self.assertIn("Usage of", err)
                self.assertIn("-dl-dir string", err)
                self.assertIn('HTTP 监听地址 (default ":8080")', err)
                self.assertEqual(out, "")
                self.assertFalse(os.path.exists(os.path.join(cwd, "quarn-master-data")))

    def test_help_exits_0(self):
        with ScratchDir() as cwd:
            for flag in ["-h", "--help", "-help"]:
                code, _, err = run_to_exit(cwd, [flag])
                self.assertEqual(code, 0, flag)
                self.assertIn("-acme-staging", err)


if __name__ == "__main__":
    unittest.main()
