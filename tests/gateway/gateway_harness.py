"""The real tunlet-serve.exe under Wine, serving a folder of its own on a free port: started,
asked over HTTP, and stopped, with the processes it ran checked afterwards.

Only run inside the network namespace of netns.py (Wine's HTTP service takes the port on
every address). TUNLET_BUILD_DIR is the Windows build; TUNLET_GATEWAY_WINEPREFIX the prefix
whose wineserver was started inside the namespace.
"""

import base64
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
# The black-box tests' helpers: waiting, and the Win32 test player's log.
sys.path.insert(0, os.path.join(TOP, "tests", "cgi"))
from harness import answer_probe, free_port, sent_again_after_probe  # noqa: E402,F401
from players import wait_until  # noqa: E402
BUILD_DIR = os.environ.get("TUNLET_BUILD_DIR", os.path.join(TOP, "build-win64"))
GATEWAY = os.path.join(BUILD_DIR, "tunlet-serve.exe")
PROGRAM = os.path.join(BUILD_DIR, "tunlet.exe")
FAKE_PROGRAM = os.path.join(BUILD_DIR, "tests", "gateway", "fake_program.exe")
TEST_PLAYER = os.path.join(BUILD_DIR, "tests", "players", "test_player.exe")
PREFIX = os.environ.get("TUNLET_GATEWAY_WINEPREFIX",
                        os.path.join(BUILD_DIR, "wineprefix-gateway"))
LAN_ADDRESS = os.environ.get("TUNLET_LAN_ADDRESS", "")
IN_NAMESPACE = os.environ.get("TUNLET_NETNS") == "1"
# How long the gateway may take to start under Wine, and a request to be answered.
START_SECONDS = 60
REQUEST_SECONDS = 60


def wine_env(extra=None):
    env = {"WINEPREFIX": PREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=",
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
           "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "HOME": os.environ.get("HOME", "/root")}
    # The user name Wine made the prefix's profile under (see netns.py), where one is set.
    if "USER" in os.environ:
        env["USER"] = os.environ["USER"]
    env.update(extra or {})
    return env


def drive_path(host_path):
    """The Windows form of a host path under the prefix's Z: drive."""
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


def processes_in(folder):
    """Pids of the processes whose command line names `folder` (the programs a gateway of
    that folder ran, and the gateway itself)."""
    marks = (os.path.basename(folder.rstrip("/")).encode(),)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/stat" % entry, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if state != b"Z" and any(m in cmdline for m in marks):
            found.append(int(entry))
    return found


class Answer:
    def __init__(self, response, body):
        self.status = response.status
        self.reason = response.reason
        self.headers = response.getheaders()
        self.body = body

    def header(self, name):
        values = [v for k, v in self.headers if k.lower() == name.lower()]
        return values[0] if values else None


class Gateway:
    """One tunlet-serve.exe serving `folder` (a copy of it and of the program placed there)."""

    def __init__(self, folder, program=PROGRAM, args=(), env=None, address="127.0.0.1",
                 port=None):
        self.folder = folder
        self.address = address
        self.port = port or free_port()
        self.args = list(args)
        self.env = env or {}
        self.proc = None
        self.waker = None
        self.out_path = os.path.join(folder, "gateway.out")
        shutil.copy(GATEWAY, os.path.join(folder, "tunlet-serve.exe"))
        if program:
            shutil.copy(program, os.path.join(folder, "tunlet.exe"))

    def command(self):
        listen = ["--listen", "%s:%d" % (self.address, self.port)] if self.address is not None \
            else []
        return ["wine", os.path.join(self.folder, "tunlet-serve.exe")] + listen + self.args

    def start(self):
        """Starts it and waits for its line that it serves (True) or for its end (False)."""
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(self.command(), cwd=self.folder,
                                         env=wine_env(self.env), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if "tunlet-serve: serving " in self.output():
                self.arm_waker()
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        raise AssertionError("tunlet-serve neither served nor ended: " + self.output())

    def arm_waker(self):
        """An idle connection that Wine's HTTP service takes and watches, kept for wake()."""
        self.drop_waker()
        try:
            self.waker = socket.create_connection((self.address or LAN_ADDRESS, self.port), 10)
        except OSError:
            self.waker = None

    def drop_waker(self):
        if self.waker is not None:
            self.waker.close()
            self.waker = None

    def wake(self):
        """Wine's HTTP service waits on one event for every socket it serves, and now and then
        misses a listening socket's new connection: from then on no connection to that port is
        taken (the kernel's backlog fills) until some other socket of the service stirs it.
        Closing the idle connection is such a stir; it changes nothing the gateway sees, so a
        gateway that hung still leaves the probe unanswered."""
        self.drop_waker()

    def run_to_end(self, seconds=START_SECONDS):
        """Runs it to its end (a refusal, --uninstall); returns the exit status."""
        with open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(self.command(), cwd=self.folder,
                                         env=wine_env(self.env), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT)
        return self.proc.wait(timeout=seconds)

    def output(self):
        try:
            with open(self.out_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def stop(self):
        self.drop_waker()
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        if self.proc:
            self.proc.wait(timeout=60)

    def connection(self, timeout=REQUEST_SECONDS):
        return http.client.HTTPConnection(self.address or LAN_ADDRESS, self.port,
                                          timeout=timeout)

    def request(self, method, path, body=None, headers=None, host=None,
                timeout=REQUEST_SECONDS):
        """Sends one request on a new connection. Wine's HTTP service now and then stops
        taking new connections (see wake()): a request unanswered in `timeout` is followed by
        a wake and a probe on a new connection, and, when the probe is answered (a stalled
        service, said on stderr), sent once more; when the probe is not, the gateway hung and
        the timeout is raised."""
        all_headers = {"Host": host or "%s:%d" % (self.address or LAN_ADDRESS, self.port)}
        if body is not None:
            all_headers["Content-Type"] = "application/x-www-form-urlencoded"
        all_headers.update(headers or {})
        def send():
            conn = self.connection(timeout)
            try:
                conn.request(method, path, body=body, headers=all_headers)
                response = conn.getresponse()
                return Answer(response, response.read())
            finally:
                conn.close()
        return sent_again_after_probe(send, self.probe)

    def probe(self):
        self.wake()
        answer_probe(self.address or LAN_ADDRESS, self.port)
        self.arm_waker()
        sys.stderr.write("gateway_harness: the HTTP service stalled; answered a probe, "
                         "request sent again\n")


def wait_for(condition, seconds=REQUEST_SECONDS):
    return wait_until(condition, seconds)


@unittest.skipUnless(IN_NAMESPACE, "the gateway runs only in the network namespace of netns.py")
class GatewayCase(unittest.TestCase):
    """A served folder of this test's own, and the gateways it started stopped at its end, with
    nothing they ran left running."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tunlet-gateway-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.gateways = []
        self.addCleanup(self.stop_all)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def gateway(self, start=True, **kwargs):
        g = Gateway(self.dir, **kwargs)
        self.gateways.append(g)
        if start:
            self.assertTrue(g.start(), g.output())
        return g

    def stop_all(self):
        for g in self.gateways:
            g.stop()
        self.assertEqual(wait_for(lambda: not processes_in(self.dir)), True,
                         "processes left running: %r" % processes_in(self.dir))
