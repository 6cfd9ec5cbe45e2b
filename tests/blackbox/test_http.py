"""The HTTP layer over real sockets: keep-alive, routing answers, body limits, the log."""

import json
import os
import socket
import unittest

from harness import Master, ScratchDir, free_port, strip_prefixes

MAX_BODY = 4 * 1024 * 1024


def read_response(sock_file, head=False):
    """Reads one HTTP/1.1 response with a Content-Length; returns (status, headers, body)."""
    status_line = sock_file.readline().decode()
    status = int(status_line.split()[1])
    headers = {}
    while True:
        line = sock_file.readline().decode()
        if line in ("\r\n", ""):
            break
        name, value = line.split(":", 1)
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    body = sock_file.read(length) if length and not head else b""
    return status, headers, body


class HTTPLayer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = ScratchDir()
        cwd = cls.scratch.__enter__()
        cls.port = free_port()
        cls.master = Master(cwd, ["-listen", "127.0.0.1:%d" % cls.port], cls.port)
        cls.master.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.master.stop()
        cls.scratch.__exit__(None, None, None)

    def raw(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        return s, s.makefile("rb")

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        s, f = self.raw()
        with s:
            for _ in range(5):
                s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
                status, headers, body = read_response(f)
                self.assertEqual((status, body), (200, b"ok"))
                self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
            # Pipelined requests are answered in order.
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /nope HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(read_response(f)[0], 200)
            self.assertEqual(read_response(f)[0], 404)

    def test_router_answers(self):
        cases = [
            ("POST", "/api/admin/me", 405, {"allow": "GET, HEAD"}, b"Method Not Allowed\n"),
            ("GET", "/api//admin/me?a=1", 301, {"location": "/api/admin/me?a=1"}, None),
            ("GET", "/x/../healthz", 301, {"location": "/healthz"}, None),
            ("GET", "/api/other", 404, {}, b"404 page not found\n"),
            ("GET", "/index.html", 301, {"location": "./"}, b""),
            ("GET", "/api/admin/me", 401, {"content-type": "application/json; charset=utf-8"},
             '{"error":"未登录或会话已过期"}\n'.encode()),
        ]
        for method, path, status, want_headers, want_body in cases:
            r, body = self.master.request(method, path)
            self.assertEqual(r.status, status, path)
            for k, v in want_headers.items():
                self.assertEqual(r.getheader(k), v, path)
            if want_body is not None:
                self.assertEqual(body, want_body, path)

    def test_head_has_headers_but_no_body(self):
        s, f = self.raw()
        with s:
            s.sendall(b"HEAD / HTTP/1.1\r\nHost: x\r\n\r\n")
            status, headers, _ = read_response(f, head=True)
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
            self.assertGreater(int(headers["content-length"]), 0)
            # The next answer starts right away: no body bytes came in between.
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(read_response(f)[2], b"ok")

    def test_panel_page(self):
        r, body = self.master.request("GET", "/")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.getheader("Cache-Control"), "no-cache, no-store, must-revalidate")
        self.assertIn("<title>Quarn - CDN管理面板</title>", body.decode())
        for path, ctype in [("/app.js", "text/javascript; charset=utf-8"),
                            ("/style.css", "text/css; charset=utf-8")]:
            r, _ = self.master.request("GET", path)
            self.assertEqual(r.getheader("Content-Type"), ctype)
        r, body = self.master.request("GET", "/app.js", headers={"Range": "bytes=0-5"})
        self.assertEqual((r.status, body), (206, b"'use s"))

    def test_empty_body_is_eof(self):
        r, body = self.master.request("POST", "/api/admin/login", body=b"")
        self.assertEqual(r.status, 400)
        self.assertEqual(json.loads(body), {"error": "请求体 JSON 无效: EOF"})

    def test_body_over_limit_is_refused_and_connection_closed(self):
        for size in (MAX_BODY + 1, MAX_BODY * 2):
            body = b'{"username":"' + b"a" * (size - 15) + b'"}'
            self.assertEqual(len(body), size)
            s, f = self.raw()
            with s:
                s.sendall(b"POST /api/admin/login HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % size)
                try:
                    s.sendall(body)
                except OSError:
                    pass  # the server may stop reading once the limit is passed
                status, headers, answer = read_response(f)
                self.assertEqual(status, 400, size)
                message = json.loads(answer)["error"]
                self.assertTrue(message.startswith("请求体 JSON 无效: "), message)
                self.assertIn("http: request body too large", message)
                self.assertEqual(headers.get("connection"), "close")

    def test_body_at_limit_is_read(self):
        body = b'{"username":"admin","password":"x"}'
        body += b" " * (MAX_BODY - len(body))
        r, answer = self.master.request("POST", "/api/admin/login", body=body)
        self.assertEqual(r.status, 401)

    def test_expect_continue(self):
        s, f = self.raw()
        with s:
            body = b'{"username":"admin","password":"x"}'
            s.sendall(b"POST /api/admin/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body))
            self.assertEqual(f.readline(), b"HTTP/1.1 100 Continue\r\n")
            self.assertEqual(f.readline(), b"\r\n")
            s.sendall(body)
            self.assertEqual(read_response(f)[0], 401)

    def test_malformed_request_gets_400(self):
        s, f = self.raw()
        with s:
            s.sendall(b"GARBAGE\r\n\r\n")
            self.assertTrue(f.readline().startswith(b"HTTP/1.1 400"))

    def test_log_lines(self):
        self.master.request("GET", "/healthz?probe=1")
        self.master.request("DELETE", "/api/some%20thing?q=1")
        lines = strip_prefixes(self.master.log())
        self.assertFalse([l for l in lines if "/healthz" in l])
        logged = [l for l in lines if l.startswith("DELETE ")]
        self.assertEqual(len(logged), 1)
        self.assertRegex(logged[0], r"^DELETE /api/some thing (0s|\d+ms)$")


if __name__ == "__main__":
    unittest.main()
