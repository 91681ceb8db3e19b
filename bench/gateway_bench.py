"""The gateway's own cost: the control page through tunlet-serve.exe against the same
tunlet.exe run directly as a CGI program, both under Wine, rounds interleaved. Runs inside the
network namespace of tests/gateway/netns.py, after tests/gateway/in_namespace.sh started the
prefix's wineserver (run_bench.py --win64 arranges both).

Prints one line: "gateway MEDIAN_GATEWAY_MS MEDIAN_DIRECT_MS ROUNDS FAILURES".
Usage: gateway_bench.py --win64 BUILD [--rounds N]
"""

import argparse
import http.client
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
        with open(out, "wb") as o:
            gateway = subprocess.Popen(["wine", os.path.join(served, "tunlet-serve.exe"),
                                        "--listen", "127.0.0.1:%d" % port], cwd=served, env=env,
                                       stdin=subprocess.DEVNULL, stdout=o,
                                       stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while b"serving" not in open(out, "rb").read():
            if gateway.poll() is not None or time.monotonic() > deadline:
                sys.exit("tunlet-serve did not start: " + open(out, errors="replace").read())
            time.sleep(0.05)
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


if __name__ == "__main__":
    main()
