"""Load through a real Apache on 127.0.0.1: 32 concurrent clients send 2,000 requests in all,
control pages mixed with setting commands, while a reader loop checks that tunlet.ini is whole
at every moment. Every request must be answered (no 5xx) and no stored value may be lost.

How loss is made visible with five keys: each key's writes are numbered in the order they are
sent (one command per key in flight at a time, so the order is known), and each value carries
its number. The values in the file may then only ever grow; a page shows at least every value
whose command had been answered before the page was asked for; and at the end the file holds
each key's last number. Commands for different keys run at the same time, which is where a
command saving a stale table would lose another's value.

Usage: apache_load.py --exe build/tunlet.exe [--clients 32] [--requests 2000]
Exit status 0 when the load held, 1 otherwise; the summary lines go to stdout.
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "cgi"))
from reliability import parse_ini  # noqa: E402

# key in the file, command word, form field, value for write number n
KEYS = [
    ("currentfolder", "change", "CFOLDER", None),  # filled in with the music folder
    ("extension", "ext", "EXT", "*.s%05d;*.mp3"),
    ("ppath", "cf_path", "PATH", "/usr/bin/player-%05d"),
    ("pclass", "cf_class", "CLASS", "class-%05d"),
    ("popt", "cf_opt", "OPT", "--opt=%05d"),
]
NUMBER = re.compile(rb"(\d{5})")
FIELD = re.compile(rb'name="(CFOLDER|EXT|PATH|CLASS|OPT)" value="([^"]*)"')


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def number_of(value):
    m = NUMBER.search(value)
    return int(m.group(1)) if m else -1


class Load:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="tunlet-load-")
        os.chmod(self.root, 0o755)
        self.served = os.path.join(self.root, "served")
        self.music = os.path.join(self.root, "music")
        self.run_dir = os.path.join(self.root, "httpd")
        self.port = free_port()
        self.apache = None
        self.lock = threading.Lock()
        self.key_locks = [threading.Lock() for _ in KEYS]
        self.sent = [0] * len(KEYS)       # last write number handed out, per key
        self.answered = [0] * len(KEYS)   # last write number whose command was answered
        self.tickets = 0
        self.errors = []
        self.counts = {"page": 0, "command": 0, "5xx": 0}
        self.reads = 0
        self.stop = threading.Event()

    def value(self, k, n):
        if k == 0:
            return "%s/d%05d" % (self.music, n)
        return KEYS[k][3] % n

    def fail(self, text):
        with self.lock:
            if len(self.errors) < 20:
                self.errors.append(text)

    # --- setup and teardown ---------------------------------------------------------------
    def start(self):
        os.makedirs(self.served)
        os.makedirs(self.run_dir)
        os.chmod(self.run_dir, 0o755)
        for n in range(0, self.args.requests + 1, 4):
            folder = os.path.join(self.music, "d%05d" % n)
            os.makedirs(folder)
            for name in ("a.mp3", "b.m3u", "c.txt"):
                open(os.path.join(folder, name), "wb").close()
        shutil.copy2(self.args.exe, os.path.join(self.served, "tunlet.exe"))
        with open(os.path.join(self.served, "tunlet.ini"), "wb") as f:
            f.write(b"[tunlet]\r\n")
            for k, (key, _, _, _) in enumerate(KEYS):
                f.write(b"%s=%s\r\n" % (key.encode(), self.value(k, 0).encode()))
            f.write(b"\r\n")
        # A free port can be taken by another process before Apache binds it: a few tries.
        for _ in range(3):
            if self.start_apache():
                return
            self.port = free_port()
        raise RuntimeError("Apache did not start: " + self.log("error.log"))

    def start_apache(self):
        """Starts Apache on self.port; True once it answers, False when it gave up."""
        render = [os.path.join(TOP, "scripts", "apache", "render"), "--server-root",
                  self.run_dir, "--listen", "127.0.0.1:%d" % self.port, "--dir", self.served]
        if os.geteuid() == 0:
            # Apache started as root runs the program as an unprivileged user, who owns the
            # served folder as scripts/serve arranges it.
            subprocess.run(["chown", "-R", "nobody:nogroup", self.served], check=True)
            render += ["--user", "nobody", "--group", "nogroup"]
        conf = os.path.join(self.run_dir, "httpd.conf")
        with open(conf, "wb") as f:
            subprocess.run(render, stdout=f, check=True)
        self.apache = subprocess.Popen(["apache2", "-f", conf, "-DFOREGROUND"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.apache.poll() is not None:
                self.apache = None
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("Apache did not answer within 20 seconds")

    def log(self, name):
        try:
            with open(os.path.join(self.run_dir, name), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def shutdown(self):
        if self.apache and self.apache.poll() is None:
            os.killpg(self.apache.pid, signal.SIGTERM)
            try:
                self.apache.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        if self.apache:
            try:
                os.killpg(self.apache.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.apache.wait(timeout=15)
        shutil.rmtree(self.root, ignore_errors=True)

    # --- the load ---------------------------------------------------------------------------
    def request(self, conn, method, path, body=None):
        headers = {"Host": "127.0.0.1:%d" % self.port}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        conn.request(method, path, body=body, headers=headers)
        response = conn.getresponse()
        return response.status, response.getheader("Location"), \
            response.getheader("Content-Type"), response.read()

    def client(self, index):
        k = index % len(KEYS)
        conn = None
        while not self.stop.is_set():
            with self.lock:
                if self.tickets >= self.args.requests:
                    return
                ticket = self.tickets
                self.tickets += 1
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            try:
                if ticket % 2 == 0:
                    self.page(conn)
                else:
                    self.command(conn, k)
            except (OSError, http.client.HTTPException) as e:
                self.fail("request %d: %r" % (ticket, e))
                conn.close()
                conn = None
        if conn:
            conn.close()

    def page(self, conn):
        before = list(self.answered)
        status, _, ctype, body = self.request(conn, "GET", "/tunlet.exe")
        with self.lock:
            self.counts["page"] += 1
            self.counts["5xx"] += status >= 500
        if status != 200 or not (ctype or "").startswith("text/html"):
            return self.fail("page: %d %s" % (status, ctype))
        if not body.rstrip().endswith(b"</HTML>"):
            return self.fail("page not whole: %r" % body[-80:])
        shown = dict(FIELD.findall(body))
        for k, (_, _, field, _) in enumerate(KEYS):
            n = number_of(shown.get(field.encode(), b""))
            if n < before[k]:
                self.fail("page showed %s=%d after %d was answered" % (field, n, before[k]))

    def command(self, conn, k):
        key, word, field, _ = KEYS[k]
        with self.key_locks[k]:
            n = self.sent[k] + 1
            self.sent[k] = n
            body = urllib.parse.urlencode({field: self.value(k, n), "CHANGE": "x"})
            status, location, _, _ = self.request(conn, "POST", "/tunlet.exe?" + word,
                                                  body.encode("ascii"))
            with self.lock:
                self.counts["command"] += 1
                self.counts["5xx"] += status >= 500
            if status != 302 or not (location or "").endswith("tunlet.exe"):
                self.fail("%s %d: %d %s" % (word, n, status, location))
            self.answered[k] = n

    def reader(self):
        """Reads the file as fast as it can; it must be whole, and no number may go back."""
        path = os.path.join(self.served, "tunlet.ini")
        seen = [0] * len(KEYS)
        while not self.stop.is_set():
            with open(path, "rb") as f:
                data = f.read()
            self.reads += 1
            try:
                section = parse_ini(data)[b"tunlet"]
                numbers = [number_of(section[key.encode()]) for key, _, _, _ in KEYS]
            except (ValueError, KeyError) as e:
                self.fail("torn tunlet.ini (%s): %r" % (e, data[:200]))
                continue
            for k, n in enumerate(numbers):
                if n < seen[k]:
                    self.fail("%s went back from %d to %d" % (KEYS[k][0], seen[k], n))
                seen[k] = max(seen[k], n)

    def run(self):
        reader = threading.Thread(target=self.reader)
        clients = [threading.Thread(target=self.client, args=(i,))
                   for i in range(self.args.clients)]
        started = time.monotonic()
        reader.start()
        for c in clients:
            c.start()
        deadline = started + self.args.time_limit
        for c in clients:
            c.join(max(0.0, deadline - time.monotonic()))
        if any(c.is_alive() for c in clients):
            self.fail("the load did not end within %d s" % self.args.time_limit)
        self.stop.set()
        for c in clients:
            c.join(60)
        reader.join(30)
        elapsed = time.monotonic() - started

        with open(os.path.join(self.served, "tunlet.ini"), "rb") as f:
            final = parse_ini(f.read())[b"tunlet"]
        lost = 0
        for k, (key, _, _, _) in enumerate(KEYS):
            n = number_of(final.get(key.encode(), b""))
            if n != self.answered[k]:
                lost += 1
                self.fail("%s ends at %d, the last answered write was %d" %
                          (key, n, self.answered[k]))
        answered = self.counts["page"] + self.counts["command"]
        print("load held: %d of %d requests answered by %d clients in %.1f s (%d pages, %d "
              "commands), %d with 5xx, %d faults; tunlet.ini read whole %d times"
              % (answered, self.args.requests, self.args.clients, elapsed, self.counts["page"],
                 self.counts["command"], self.counts["5xx"], len(self.errors), self.reads))
        print("values lost: %d of %d stored (last values of %d keys checked; no value went back)"
              % (lost, self.counts["command"], len(KEYS)) if lost == 0 else
              "values lost: %d keys did not end at their last stored value" % lost)
        for e in self.errors:
            print("  " + e)
        ok = not self.errors and answered == self.args.requests
        if not ok:
            print(self.log("error.log"))
        return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--clients", type=int, default=32)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--time-limit", type=int, default=240)
    args = parser.parse_args()
    load = Load(args)
    try:
        load.start()
        ok = load.run()
    finally:
        load.shutdown()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
