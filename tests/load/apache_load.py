"""Load through a real Apache on 127.0.0.1 (or with --gateway through tunlet-serve.exe under
Wine, inside the network namespace of tests/gateway/netns.py): 32 concurrent clients send 2,000 requests in all,
while a reader records every state of tunlet.ini it sees. Every request must be answered (no
5xx), no read may find the file torn, and no change may be lost.

How a lost change is seen: each of the five keys has one writer client of its own, which sets
it to 1, 2, 3, ... one request after another (half of all requests); the other clients load
control pages and post the commands that store none of the five keys (stop, play of nothing).
Writers of different keys run at the same time, which is where a command saving a stale table
would put another key back. A write is lost when the file (as the reader sees it, or as a page
shows it after the write was answered) holds an older value of its key after having held it,
or when the key's final value is not its writer's last.

Usage: apache_load.py --exe build/tunlet.exe [--clients 32] [--requests 2000]
                      [--seam NAME]  (a TUNLET_TEST_SEAMS build: the fault to switch on)
                      [--gateway build-win64/tunlet-serve.exe]  (with the Windows tunlet.exe)

Wine's HTTP service now and then stops noticing new connections until another request arrives.
Through the gateway, a request unanswered for a while is therefore followed by a probe on a new
connection: when the probe is answered the service had stalled (counted, and the request sent
once more), when it is not the gateway hangs and the run fails.
Exit status 0 when the load held, 1 otherwise; the figure lines go to stdout.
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
from harness import answer_probe, free_port, sent_again_after_probe  # noqa: E402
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


def number_of(value):
    """The write number a value carries: its last run of five digits (the folder's own path
    may hold digits too); -1 for none."""
    found = NUMBER.findall(value)
    return int(found[-1]) if found else -1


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
        # Half of the requests are writes, shared out evenly among the keys' writers.
        self.writes_per_key = args.requests // 2 // len(KEYS)
        self.answered = [0] * len(KEYS)   # last write number whose command was answered
        self.lost = [set() for _ in KEYS]  # write numbers seen undone, per key
        self.tickets = 0                  # requests handed out to the other clients
        self.errors = []
        self.counts = {"page": 0, "write": 0, "other": 0, "5xx": 0}
        self.reads = 0
        self.stalls = 0
        self.torn = 0
        self.states = 0
        self.reader_error = None
        self.reader_done = False
        self.stop = threading.Event()

    def value(self, k, n):
        if k == 0:
            return self.program_path("%s/d%05d" % (self.music, n))
        return KEYS[k][3] % n

    def program_path(self, host_path):
        """A folder as the program names it: under Wine its Z: drive form."""
        if self.args.gateway:
            return "Z:" + host_path.replace("/", "\\")
        return host_path

    def fail(self, text):
        with self.lock:
            if len(self.errors) < 20:
                self.errors.append(text)

    def undone(self, k, shown, held):
        """Notes that key k showed write `shown` after having held write `held`: the writes
        in between were lost."""
        if shown < held:
            with self.lock:
                self.lost[k].update(range(max(shown, 0) + 1, held + 1))

    # --- setup and teardown ---------------------------------------------------------------
    def start(self):
        os.makedirs(self.served)
        os.makedirs(self.run_dir)
        os.chmod(self.run_dir, 0o755)
        for n in range(0, self.writes_per_key + 1):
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
        if self.args.gateway:
            return self.start_gateway()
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
        if self.args.seam:
            render += ["--env", "TUNLET_TEST_SEAM=" + self.args.seam]
        if os.geteuid() == 0:
            # Apache started as root runs the program as an unprivileged user, who owns the
            # served folder as scripts/serve arranges it.
            subprocess.run(["chown", "-R", "nobody:nogroup", self.served], check=True)
            render += ["--user", "nobody", "--group", "nogroup"]
        conf = os.path.join(self.run_dir, "httpd.conf")
        with open(conf, "wb") as f:
            subprocess.run(render, stdout=f, check=True)
        # Debian's apache2 is in /usr/sbin, which an ordinary user's PATH lacks.
        apache2 = shutil.which("apache2", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "apache2"
        self.apache = subprocess.Popen([apache2, "-f", conf, "-DFOREGROUND"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        # A start on a loaded machine may take many seconds; one that fails ends Apache.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.apache.poll() is not None:
                self.apache = None
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("Apache did not answer within 60 seconds")

    def start_gateway(self):
        """Starts tunlet-serve.exe beside the program under Wine; it prints a line once it
        serves."""
        shutil.copy2(self.args.gateway, os.path.join(self.served, "tunlet-serve.exe"))
        out_path = os.path.join(self.run_dir, "error.log")
        env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        with open(out_path, "wb") as out:
            self.apache = subprocess.Popen(
                ["wine", os.path.join(self.served, "tunlet-serve.exe"), "--listen",
                 "127.0.0.1:%d" % self.port], cwd=self.served, env=env,
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                start_new_session=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if b"tunlet-serve: serving" in open(out_path, "rb").read():
                return
            if self.apache.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("tunlet-serve did not start: " + self.log("error.log"))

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
        def send():
            try:
                conn.request(method, path, body=body, headers=headers)
                response = conn.getresponse()
                return response.status, response.getheader("Location"), \
                    response.getheader("Content-Type"), response.read()
            except TimeoutError:
                conn.close()
                raise
        return sent_again_after_probe(send, self.probe, retry=bool(self.args.gateway))

    def probe(self):
        """After a request went unanswered: a page on a new connection tells a stalled HTTP
        service (answered) from a hung gateway (raises)."""
        answer_probe("127.0.0.1", self.port)
        with self.lock:
            self.stalls += 1

    def writer(self, k):
        """The one client that writes key k: writes 1, 2, 3, ... each after the last was
        answered."""
        conn = None
        for n in range(1, self.writes_per_key + 1):
            if self.stop.is_set():
                return
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", self.port,
                                                  timeout=self.request_seconds())
            try:
                self.write(conn, k, n)
            except (OSError, http.client.HTTPException) as e:
                self.fail("write %s %d: %r" % (KEYS[k][0], n, e))
                conn.close()
                conn = None
        if conn:
            conn.close()

    def client(self, index):
        """One of the other clients: pages and the commands that store none of the keys."""
        others = self.args.requests - self.writes_per_key * len(KEYS)
        conn = None
        while not self.stop.is_set():
            with self.lock:
                if self.tickets >= others:
                    break
                ticket = self.tickets
                self.tickets += 1
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", self.port,
                                                  timeout=self.request_seconds())
            try:
                if ticket % 2 == 0:
                    self.page(conn)
                else:
                    self.other_command(conn, ticket)
            except (OSError, http.client.HTTPException) as e:
                self.fail("request %d: %r" % (ticket, e))
                conn.close()
                conn = None
        if conn:
            conn.close()

    def request_seconds(self):
        return 20 if self.args.gateway else 60

    def page(self, conn):
        before = list(self.answered)
        status, _, ctype, body = self.request(conn, "GET", "/tunlet.exe")
        self.count("page", status)
        if status != 200 or not (ctype or "").startswith("text/html"):
            return self.fail("page: %d %s" % (status, ctype))
        if not body.rstrip().endswith(b"</HTML>"):
            return self.fail("page not whole: %r" % body[-80:])
        shown = dict(FIELD.findall(body))
        for k, (_, _, field, _) in enumerate(KEYS):
            n = number_of(shown.get(field.encode(), b""))
            if n < before[k]:
                self.fail("page showed %s=%d after %d was answered" % (field, n, before[k]))
                self.undone(k, n, before[k])

    def other_command(self, conn, ticket):
        # A play of nothing is answered with the page that says so.
        word, body, back = (("stop", "STOP=x", "tunlet.exe") if ticket % 4 == 1 else
                            ("play", "PLAY=x", "tunlet.exe?said+noselection"))
        self.command(conn, "other", word, body, word, back)

    def write(self, conn, k, n):
        key, word, field, _ = KEYS[k]
        body = urllib.parse.urlencode({field: self.value(k, n), "CHANGE": "x"})
        self.command(conn, "write", word, body, "%s %d" % (word, n))
        self.answered[k] = n

    def command(self, conn, kind, word, body, what, back="tunlet.exe"):
        """Posts the command `word` with the form `body`, counted as `kind`; an answer other
        than the redirect to `back` (the page) is an error, told as `what`."""
        status, location, _, _ = self.request(conn, "POST", "/tunlet.exe?" + word,
                                              body.encode("ascii"))
        self.count(kind, status)
        if status != 302 or not (location or "").endswith(back):
            self.fail("%s: %d %s" % (what, status, location))

    def count(self, kind, status):
        """Counts one answered request of `kind`, and among all of them those with a 5xx."""
        with self.lock:
            self.counts[kind] += 1
            self.counts["5xx"] += status >= 500

    def reader(self):
        """Reads the file as fast as it can until the load ends, and records every state it
        sees: a torn or unreadable one is counted, a value older than one already seen is a
        lost write. Any other fault of its own is kept for the run to fail on."""
        try:
            path = os.path.join(self.served, "tunlet.ini")
            seen = [0] * len(KEYS)
            last = None
            while not self.stop.is_set():
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError as e:
                    data = e
                self.reads += 1
                if data == last:
                    continue
                last = data
                self.states += 1
                try:
                    if isinstance(data, OSError):
                        raise ValueError("cannot be read: %s" % data)
                    section = parse_ini(data)[b"tunlet"]
                    numbers = [number_of(section[key.encode()]) for key, _, _, _ in KEYS]
                except (ValueError, KeyError) as e:
                    self.torn += 1
                    self.fail("torn tunlet.ini (%s): %r" % (e, data[:120]))
                    continue
                for k, n in enumerate(numbers):
                    if n < seen[k]:
                        self.fail("%s went back from %d to %d" % (KEYS[k][0], seen[k], n))
                        self.undone(k, n, seen[k])
                    seen[k] = max(seen[k], n)
            self.reader_done = True
        except BaseException as e:  # noqa: B902 - the run reports it and fails
            self.reader_error = e

    def run(self):
        reader = threading.Thread(target=self.reader)
        writers = [threading.Thread(target=self.writer, args=(k,)) for k in range(len(KEYS))]
        clients = writers + [threading.Thread(target=self.client, args=(i,))
                             for i in range(self.args.clients - len(KEYS))]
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
        if reader.is_alive():
            self.fail("the reader did not end")
        elif self.reader_error is not None:
            self.fail("the reader failed: %r" % (self.reader_error,))
        elif not self.reader_done or self.reads == 0:
            self.fail("the reader ended before the load did")

        with open(os.path.join(self.served, "tunlet.ini"), "rb") as f:
            data = f.read()
        try:
            final = parse_ini(data)[b"tunlet"]
        except (ValueError, KeyError) as e:
            self.fail("the final tunlet.ini is torn (%s): %r" % (e, data[:200]))
            final = {}
        for k, (key, _, _, _) in enumerate(KEYS):
            n = number_of(final.get(key.encode(), b""))
            if n != self.answered[k]:
                self.fail("%s ends at %d, its writer's last write was %d" %
                          (key, n, self.answered[k]))
                self.undone(k, n, self.answered[k])
        answered = self.counts["page"] + self.counts["write"] + self.counts["other"]
        lost = sum(len(s) for s in self.lost)
        ok = not self.errors and answered == self.args.requests and lost == 0 and \
            self.torn == 0
        print("load: %s, %d of %d requests answered by %d clients in %.1f s (%d writes, %d "
              "pages, %d other commands), %d with 5xx, %d errors"
              % ("held" if ok else "FAILED", answered, self.args.requests, self.args.clients,
                 elapsed, self.counts["write"], self.counts["page"], self.counts["other"],
                 self.counts["5xx"], len(self.errors)))
        print("values lost: %d of %d writes (%s); reads of tunlet.ini torn or unreadable: %d "
              "of %d (%d states seen)"
              % (lost, self.counts["write"],
                 ", ".join("%s %d" % (KEYS[k][0], len(s)) for k, s in enumerate(self.lost)),
                 self.torn, self.reads, self.states))
        if self.args.gateway:
            print("stalls of the HTTP service: %d (each followed by an answered probe and the "
                  "request sent again)" % self.stalls)
        for e in self.errors:
            print("  " + e)
        if not ok:
            print(self.log("error.log"))
        return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--clients", type=int, default=32)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--time-limit", type=int, default=240)
    parser.add_argument("--gateway", default="",
                        help="tunlet-serve.exe: serve through it under Wine, not Apache")
    parser.add_argument("--seam", default="",
                        help="TUNLET_TEST_SEAM for the program (a TUNLET_TEST_SEAMS build)")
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
