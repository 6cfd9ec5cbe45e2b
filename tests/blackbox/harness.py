"""Starts the built master binary in a scratch directory and talks to it."""

import http.client
import os
import re
import signal
import socket
import subprocess
import tempfile
import time

BIN = os.environ.get("QUARN_MASTER_BIN", "")
LOG_PREFIX = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def strip_prefixes(text):
    """The log lines without their date-and-time prefix."""
    lines = []
    for line in text.splitlines():
        m = re.match(LOG_PREFIX + "(.*)$", line)
        lines.append(m.group(1) if m else "UNPREFIXED:" + line)
    return lines


class Master:
    """One master process; stopped by its process id."""

    def __init__(self, cwd, args, port=None):
        self.cwd = cwd
        self.port = port
        self.log_path = os.path.join(cwd, "master-%d.log" % time.monotonic_ns())
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [BIN] + args, cwd=cwd, stdout=self._log, stderr=self._log,
            preexec_fn=lambda: os.umask(0o022))

    def wait_ready(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("master exited early: " + self.log())
            try:
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=2)
                conn.request("GET", "/healthz")
                if conn.getresponse().status == 200:
                    conn.close()
                    return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("master not ready: " + self.log())

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self._log.close()

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self._log.close()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def conn(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)

    def request(self, method, path, body=None, headers=None):
        c = self.conn()
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r, data


class ScratchDir:
    def __enter__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="quarn-bb-")
        return self._tmp.name

    def __exit__(self, *exc):
        self._tmp.cleanup()
