"""The gateway's own cost: the control page through tunlet-serve.exe against the same
tunlet.exe run directly as a CGI program, both under Wine, rounds interleaved. Runs inside the
network namespace of tests/gateway/netns.py, after tests/gateway/in_namespace.sh started the
prefix's wineserver (run_bench.py --win64 arranges both).

Prints one line: "gateway MEDIAN_GATEWAY_MS MEDIAN_DIRECT_MS ROUNDS FAILURES".
With --login-load, the login's bound instead: a valid user's page, logged in before, with and
without 32 clients that send wrong passwords as fast as they can, on the namespace's home
network address where a password is asked; prints "login MEDIAN_LOADED_MS MEDIAN_UNLOADED_MS
ROUNDS FAILURES WRONG_TRIES REFUSED_401 SLOWED_429 BUSY_503".
Usage: gateway_bench.py --win64 BUILD [--rounds N] [--login-load]
"""

import argparse
import base64
import http.client
import re
import threading
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win64", required=True)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--login-load", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.win64)
    root = tempfile.mkdtemp(prefix="tunlet-bench-gateway-")
    gateway = None
    try:
        music = os.path.join(root, "music")
        os.makedirs(music)
        for i in range(100):
            open(os.path.join(music, "track %03d.mp3" % i), "wb").close()
        served = os.path.join(root, "served")
        os.makedirs(served)
        for name in ("tunlet.exe", "tunlet-serve.exe"):
            shutil.copy(os.path.join(build, name), served)
        with open(os.path.join(served, "tunlet.ini"), "wb") as f:
            f.write(b"[tunlet]\r\ncurrentfolder=Z:" + music.replace("/", "\\").encode() +
                    b"\r\npclass=tunlet-bench-no-player\r\n\r\n")
        port = free_port()
        env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        out = os.path.join(root, "gateway.out")
        # Off the loopback a password is asked: the namespace's home network address.
        address = os.environ.get("TUNLET_LAN_ADDRESS", "") if args.login_load else "127.0.0.1"
        if not address:
            sys.exit("no home network address: run inside tests/gateway/netns.py")
        with open(out, "wb") as o:
            gateway = subprocess.Popen(["wine", os.path.join(served, "tunlet-serve.exe"),
                                        "--listen", "%s:%d" % (address, port)], cwd=served, env=env,
                                       stdin=subprocess.DEVNULL, stdout=o,
                                       stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while b"serving" not in open(out, "rb").read():
            if gateway.poll() is not None or time.monotonic() > deadline:
                sys.exit("tunlet-serve did not start: " + open(out, errors="replace").read())
            time.sleep(0.05)
        if args.login_load:
            login_load(address, port, open(out, errors="replace").read(), args.rounds)
            return
        cgi = dict(env, GATEWAY_INTERFACE="CGI/1.1", SERVER_PROTOCOL="HTTP/1.1",
                   SERVER_NAME="127.0.0.1", SERVER_PORT=str(port), REMOTE_ADDR="127.0.0.1",
                   SCRIPT_NAME="/tunlet.exe", REQUEST_METHOD="GET", QUERY_STRING="",
                   HTTP_HOST="127.0.0.1:%d" % port)

        def direct():
            r = subprocess.run(["wine", os.path.join(served, "tunlet.exe")], cwd=served,
                               env=cgi, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
            return r.returncode == 0 and r.stdout.rstrip().endswith(b"</HTML>")

        def through():
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            try:
                conn.request("GET", "/", headers={"Host": "127.0.0.1:%d" % port})
                response = conn.getresponse()
                return response.status == 200 and response.read().rstrip().endswith(b"</HTML>")
            finally:
                conn.close()

        times = {"gateway": [], "direct": []}
        failures = 0
        for _ in range(3):
            direct()
            through()
        for _ in range(args.rounds):
            for name, run in (("gateway", through), ("direct", direct)):
                started = time.perf_counter()
                ok = run()
                times[name].append((time.perf_counter() - started) * 1000)
                failures += not ok
        print("gateway %.3f %.3f %d %d" % (statistics.median(times["gateway"]),
                                           statistics.median(times["direct"]), args.rounds,
                                           failures))
    finally:
        if gateway and gateway.poll() is None:
            gateway.kill()
            gateway.wait(timeout=30)
        shutil.rmtree(root, ignore_errors=True)


def login_load(address, port, output, rounds):
    """The valid user's page, unloaded and under 32 clients of wrong passwords, rounds
    interleaved in blocks; prints the "login" line."""
    made = re.search(r"user (\S+), password (\S+)", output)
    if not made:
        sys.exit("no password was made: " + output)
    right = "Basic " + base64.b64encode(("%s:%s" % made.groups()).encode()).decode()
    host = "%s:%d" % (address, port)

    def page(authorization):
        conn = http.client.HTTPConnection(address, port, timeout=60)
        try:
            conn.request("GET", "/", headers={"Host": host, "Authorization": authorization})
            response = conn.getresponse()
            body = response.read()
            return response.status, body
        finally:
            conn.close()

    def valid():
        try:
            status, body = page(right)
        except OSError:
            return False  # Wine's HTTP service now and then misses a new connection
        return status == 200 and body.rstrip().endswith(b"</HTML>")

    statuses = {}
    lock = threading.Lock()
    loading = threading.Event()
    stop = threading.Event()

    def attacker(n):
        i = 0
        while not stop.is_set():
            if not loading.wait(0.1):
                continue
            i += 1
            wrong = "Basic " + base64.b64encode(b"%s:wrong-%d-%d" % (
                made.group(1).encode(), n, i)).decode()
            try:
                status = page(wrong)[0]
            except OSError:
                status = "error"
            with lock:
                statuses[status] = statuses.get(status, 0) + 1

    for _ in range(3):
        valid()  # the first login hashes once; the browser's later ones are remembered
    attackers = [threading.Thread(target=attacker, args=(n,)) for n in range(32)]
    for t in attackers:
        t.start()
    times = {"loaded": [], "unloaded": []}
    failures = 0
    try:
        deadline = time.monotonic() + 600
        for _ in range(max(rounds // 5, 2)):
            if time.monotonic() > deadline:
                break
            for name in ("unloaded", "loaded"):
                if name == "loaded":
                    loading.set()
                    time.sleep(1)  # the clients at full speed before the page is asked
                for _ in range(5):
                    started = time.perf_counter()
                    if valid():
                        times[name].append((time.perf_counter() - started) * 1000)
                    else:
                        failures += 1
                loading.clear()
                time.sleep(0.5)  # the last wrong tries answered before the unloaded rounds
    finally:
        stop.set()
        loading.set()
        for t in attackers:
            t.join(timeout=120)
    print("login %.3f %.3f %d %d %d %d %d %d" % (
        statistics.median(times["loaded"]), statistics.median(times["unloaded"]),
        len(times["loaded"]), failures, sum(statuses.values()), statuses.get(401, 0),
        statuses.get(429, 0), statuses.get(503, 0)))


if __name__ == "__main__":
    main()
