"""tunlet-serve.exe under Wine, driven over HTTP on 127.0.0.1 (and the namespace's home network
address): what it serves and refuses, the program's CGI environment, the bounds of a run, the
password, bad input at the start and on the wire, and the start at logon."""

import concurrent.futures
import os
import re
import socket
import subprocess
import time
import unittest
import urllib.parse

from gateway_harness import (FAKE_PROGRAM, LAN_ADDRESS, GatewayCase, basic, drive_path,
                             free_port, processes_in, wait_for, wine_env)

SECURITY_HEADERS = [("X-Frame-Options", "DENY"),
                    ("Content-Security-Policy", "frame-ancestors 'none'")]


def sjis(text):
    return text.encode("cp932")


def runs(folder):
    try:
        with open(os.path.join(folder, "runs.log"), "rb") as f:
            return f.read().decode().split("\n")[:-1]
    except OSError:
        return []


class RealProgram(GatewayCase):
    """The real tunlet.exe behind it."""

    def setUp(self):
        super().setUp()
        self.music = self.path("music")
        os.makedirs(os.path.join(self.music, "sub"))
        for name in ("a.mp3", "b.mp3"):
            open(os.path.join(self.music, name), "wb").close()
        with open(self.path("tunlet.ini"), "wb") as f:
            f.write(b"[tunlet]\r\ncurrentfolder=" + drive_path(self.music).encode() +
                    b"\r\nsecret=kept\r\n\r\n")
        self.g = self.gateway()

    def assert_whole(self, answer):
        self.assertEqual(int(answer.header("Content-Length")), len(answer.body))
        for name, value in SECURITY_HEADERS:
            self.assertEqual(answer.header(name), value)

    def test_page_at_both_paths_and_a_command_redirected(self):
        for path in ("/", "/tunlet.exe", "/tunlet.exe?"):
            with self.subTest(path):
                a = self.g.request("GET", path)
                self.assertEqual(a.status, 200)
                self.assertEqual(a.header("Content-Type"), "text/html")
                self.assertTrue(a.body.rstrip().endswith(b"</HTML>"), a.body[-80:])
                self.assertIn(b"a.mp3", a.body)
                self.assert_whole(a)
        a = self.g.request("POST", "/tunlet.exe?ext", body=b"EXT=*.mp3%3B*.ogg&CHANGE=x")
        self.assertEqual((a.status, a.header("Location")), (302, "tunlet.exe"))
        self.assert_whole(a)
        with open(self.path("tunlet.ini"), "rb") as f:
            self.assertIn(b"extension=*.mp3;*.ogg\r\n", f.read())

    def test_nothing_else_of_the_folder_is_served(self):
        paths = ["/tunlet.ini", "/TUNLET.INI", "/tunlet.m3u8", "/tunlet-serve.exe",
                 "/tunlet-serve.passwd", "/tunlet.exe/tunlet.ini", "/music/a.mp3", "/music/",
                 "/%74unlet.exe", "/tunlet.exe.", "/./tunlet.ini", "/..%2ftunlet.ini",
                 "/tunlet.ini%00", "/gateway.out", "//tunlet.ini", "/tunlet.exe%3f"]
        for path in paths:
            with self.subTest(path):
                a = self.g.request("GET", path)
                self.assertEqual(a.status, 404, a.body)
                self.assertNotIn(b"kept", a.body)
                self.assert_whole(a)

    def test_trace_and_other_methods_refused(self):
        for method in ("TRACE", "TRACK", "PUT", "DELETE", "OPTIONS"):
            with self.subTest(method):
                a = self.g.request(method, "/tunlet.exe")
                self.assertEqual(a.status, 405)
                self.assertNotIn(b"Host:", a.body)
                self.assert_whole(a)

    def test_the_programs_refusals_arrive_whole(self):
        # A cross-site command, and a player setting that fixedPlayer keeps.
        a = self.g.request("POST", "/tunlet.exe?cf_path", body=b"PATH=evil.exe&CHANGE=x",
                           headers={"Sec-Fetch-Site": "cross-site"})
        self.assertEqual(a.status, 403)
        self.assertTrue(a.header("Content-Type").startswith("text/plain"), a.headers)
        self.assertGreater(len(a.body), 10)
        self.assert_whole(a)
        with open(self.path("tunlet.ini"), "ab") as f:
            f.write(b"fixedPlayer=1\r\n")
        a = self.g.request("POST", "/tunlet.exe?cf_path", body=b"PATH=evil.exe&CHANGE=x")
        self.assertEqual(a.status, 403)
        self.assertGreater(len(a.body), 10)
        self.assert_whole(a)
        with open(self.path("tunlet.ini"), "rb") as f:
            self.assertNotIn(b"evil", f.read())

    def test_a_folder_change_through_it(self):
        a = self.g.request("POST", "/tunlet.exe?change",
                           body=b"CFOLDER=" + urllib.parse.quote(drive_path(
                               os.path.join(self.music, "sub"))).encode() + b"&CHANGE=x")
        self.assertEqual(a.status, 302)
        page = self.g.request("GET", "/").body
        self.assertNotIn(b"a.mp3", page)


class StandIn(GatewayCase):
    """The stand-in program behind it: what a web server must give it and take from it."""

    def start(self, *args):
        return self.gateway(program=FAKE_PROGRAM, args=args)

    def environment(self, body):
        text = body.decode("cp932")
        head, env = text.split("--environment--\n", 1)
        variables = {}
        for line in env.split("\n"):
            if "=" in line[1:]:
                name, value = line.split("=", 1) if not line.startswith("=") else ("", line)
                variables[name.upper()] = value
        return head, variables

    def test_meta_variables_arguments_input_and_folder(self):
        g = self.start()
        body = b"A=1&B=%82%A0"
        a = g.request("POST", "/tunlet.exe?echo+two%20words+a%2Bb+", body=body,
                      headers={"X-Custom": "yes", "X-Custom-2": "a, b",
                               "X-Under_Score": "dropped", "Proxy": "http://evil",
                               "Authorization": "Basic eDp5"})
        self.assertEqual(a.status, 200, a.body)
        head, env = self.environment(a.body)
        self.assertEqual(head.split("\n")[:3], ["arg=echo", "arg=two words", "arg=a+b"])
        self.assertIn("cwd=" + drive_path(self.dir).lower(), head.lower())
        self.assertIn("stdin=A=1&B=%82%A0\n", head)
        expected = {
            "GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "POST",
            "QUERY_STRING": "echo+two%20words+a%2Bb+", "CONTENT_LENGTH": str(len(body)),
            "CONTENT_TYPE": "application/x-www-form-urlencoded", "SCRIPT_NAME": "/tunlet.exe",
            "SERVER_NAME": "127.0.0.1", "SERVER_PORT": str(g.port),
            "SERVER_PROTOCOL": "HTTP/1.1", "REMOTE_ADDR": "127.0.0.1",
            "HTTP_HOST": "127.0.0.1:%d" % g.port, "HTTP_X_CUSTOM": "yes",
            "HTTP_X_CUSTOM_2": "a, b"}
        for name, value in expected.items():
            self.assertEqual(env.get(name), value, name)
        for name in ("HTTP_X_UNDER_SCORE", "HTTP_PROXY", "HTTP_AUTHORIZATION",
                     "HTTP_CONTENT_LENGTH", "HTTP_CONTENT_TYPE"):
            self.assertNotIn(name, env)

    def test_a_query_with_equals_gives_no_arguments(self):
        g = self.start()
        a = g.request("GET", "/?a=b+c")
        head, env = self.environment(a.body)
        self.assertNotIn("arg=", head)
        self.assertEqual(env["QUERY_STRING"], "a=b+c")
        self.assertNotIn("CONTENT_LENGTH", env)

    def test_the_programs_status_location_and_headers(self):
        g = self.start()
        a = g.request("GET", "/tunlet.exe?status")
        self.assertEqual((a.status, a.reason, a.body), (404, "Not Here", b"not here\n"))
        self.assertEqual(a.header("X-Extra"), "one")
        self.assertIsNone(a.header("Connection"))
        a = g.request("GET", "/tunlet.exe?location")
        self.assertEqual((a.status, a.header("Location")), (302, "tunlet.exe"))

    def test_output_that_is_no_response_is_502_and_nothing_is_left(self):
        g = self.start()
        for word in ("noheader", "malformed", "huge"):
            with self.subTest(word):
                a = g.request("GET", "/tunlet.exe?" + word, timeout=120)
                self.assertEqual(a.status, 502, a.body[:200])
                self.assertNotIn(b"xxxx", a.body)
        self.assertEqual(wait_for(lambda: processes_in(self.dir) == [g.proc.pid], 20), True,
                         processes_in(self.dir))

    def test_a_hanging_run_is_ended_and_answered_504(self):
        g = self.start("--cgi-timeout", "3")
        started = time.monotonic()
        a = g.request("GET", "/tunlet.exe?hang")
        self.assertEqual(a.status, 504)
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(wait_for(lambda: processes_in(self.dir) == [g.proc.pid], 20), True,
                         processes_in(self.dir))
        self.assertEqual(g.request("GET", "/tunlet.exe?location").status, 302)

    def test_the_body_bound(self):
        g = self.start()
        a = g.request("POST", "/tunlet.exe?echo", body=b"x" * 32768)
        self.assertEqual(a.status, 200)
        self.assertIn(b"stdin=" + b"x" * 32768 + b"\n", a.body)
        before = len(runs(self.dir))
        for size in (32769, 100000):
            with self.subTest(size):
                a = g.request("POST", "/tunlet.exe?echo", body=b"x" * size)
                self.assertEqual((a.status, a.reason), (413, "Content Too Large"))
        self.assertEqual(len(runs(self.dir)), before, "the program ran for a refused body")

    def test_requests_are_answered_at_the_same_time(self):
        g = self.start()
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda _: g.request("GET", "/tunlet.exe?slow"), range(8)))
        self.assertEqual([a.status for a in answers], [200] * 8)
        # One after another they would take 16 seconds and more.
        self.assertLess(time.monotonic() - started, 12)

    def test_bad_requests_on_the_wire(self):
        g = self.start()

        def raw(data, read_answer=True, hold=0.0):
            with socket.create_connection(("127.0.0.1", g.port), timeout=30) as s:
                try:
                    s.sendall(data)
                except OSError:
                    return b""
                time.sleep(hold)
                if not read_answer:
                    return b""
                got = b""
                try:
                    while True:
                        piece = s.recv(65536)
                        if not piece:
                            break
                        got += piece
                        if b"\r\n\r\n" in got:
                            break
                except OSError:
                    pass
                return got

        host = b"Host: 127.0.0.1:%d\r\n" % g.port
        cases = [
            ("a 10 MB header", b"GET / HTTP/1.1\r\n" + host + b"X-Big: " + b"a" * 10_000_000 +
             b"\r\n\r\n"),
            ("thousands of headers", b"GET / HTTP/1.1\r\n" + host +
             b"".join(b"X-H%d: v\r\n" % i for i in range(5000)) + b"\r\n"),
        ]
        for name, data in cases:
            with self.subTest(name):
                # Refused by Wine's HTTP service or by the gateway, or the connection dropped.
                answer = raw(data)
                self.assertNotIn(b"HTTP/1.1 200", answer[:20])
                self.assertEqual(g.request("GET", "/tunlet.exe?location").status, 302)
        with self.subTest("a Content-Length larger than the body sent"):
            # The gateway awaits each part of a body a bounded time (10 s, then 408 and the
            # connection closed) and sets the same timeouts for the service, so that on Windows
            # a body that never ends holds no worker. Wine's HTTP service refuses those timeouts
            # (error 120) and never hands such a request over, not even once the rest of the
            # body came 2 s late; meanwhile it answers no connection at all, now and then for
            # minutes after that client left (seen: 90 s and more), which would stop every later
            # test in this namespace. So no such body is sent to it.
            self.skipTest("Wine's HTTP service stops answering every connection while a body "
                          "is incomplete, and keeps no timeout for it")
        with self.subTest("a client that stops reading"):
            # Wine's HTTP service answers no other connection while an answer is stuck on a
            # client that does not read (seen for 90 s and more, whatever the gateway's waits
            # and the timeouts it sets, which Windows' service keeps by cutting such a client
            # off). What Wine shows: the gateway lives on, and answers once that client left.
            with socket.create_connection(("127.0.0.1", g.port), timeout=30) as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(b"GET /tunlet.exe?big HTTP/1.1\r\n" + host + b"\r\n")
                time.sleep(3)
                self.assertEqual(g.proc.poll(), None, g.output())
            self.assertEqual(g.request("GET", "/tunlet.exe?location").status, 302)
        self.assertEqual(g.proc.poll(), None, g.output())


class Startup(GatewayCase):
    """What it refuses before it serves, each in one line and a non-zero status."""

    def refusal(self, **kwargs):
        g = self.gateway(start=False, **kwargs)
        code = g.run_to_end()
        out = g.output()
        self.assertNotEqual(code, 0, out)
        self.assertNotIn("serving", out)
        return out

    def test_refusals(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            self.assertIn("port %d is in use" % port, self.refusal(port=port))
        self.assertIn("10.9.8.7 is not an address of this computer",
                      self.refusal(address="10.9.8.7"))
        self.assertIn("unknown option --bogus", self.refusal(args=["--bogus"]))
        os.remove(self.path("tunlet.exe"))
        self.assertIn("there is no tunlet.exe in", self.refusal(program=None))

    def test_off_the_loopback_only_with_a_good_password_file(self):
        passwd = self.path("tunlet-serve.passwd")
        for contents in (b"", b"garbage\r\n", b"me:pbkdf2-sha256:600000:00:00\r\n",
                         b"me:md5:1:" + b"00" * 16 + b":" + b"00" * 32 + b"\r\n"):
            with self.subTest(contents):
                with open(passwd, "wb") as f:
                    f.write(contents)
                out = self.refusal(address=LAN_ADDRESS)
                self.assertIn("the password file", out)
                self.assertIn("is damaged", out)
        os.remove(passwd)
        os.mkdir(passwd)
        self.assertIn("cannot be read", self.refusal(address=LAN_ADDRESS))


class Password(GatewayCase):
    def test_made_once_then_required_off_the_loopback(self):
        g = self.gateway(address=LAN_ADDRESS)
        out = g.output()
        made = re.search(r"user (\S+), password (\S+)", out)
        self.assertTrue(made, out)
        user, password = made.group(1), made.group(2)
        with open(self.path("tunlet-serve.passwd"), "rb") as f:
            line = f.read()
        self.assertRegex(line, rb"^%s:pbkdf2-sha256:600000:[0-9a-f]{32}:[0-9a-f]{64}\r\n$" %
                         re.escape(user.encode()))
        self.assertNotIn(password.encode(), line)
        a = g.request("GET", "/")
        self.assertEqual(a.status, 401)
        self.assertIn("Basic", a.header("WWW-Authenticate"))
        for wrong in (basic(user, password + "x"), basic(user + "x", password), "Basic !!",
                      "Bearer " + password):
            self.assertEqual(g.request("GET", "/", headers={"Authorization": wrong}).status,
                             401, wrong)
        # Every path asks for it, the ones not served too.
        self.assertEqual(g.request("GET", "/tunlet.ini").status, 401)
        right = {"Authorization": basic(user, password)}
        a = g.request("GET", "/", headers=right)
        self.assertEqual(a.status, 200)
        self.assertIn(b"</HTML>", a.body)
        self.assertEqual(g.request("GET", "/tunlet.ini", headers=right).status, 404)
        # The Host check: only the names it serves. (Wine's HTTP service hands over only a
        # request whose Host names the port.)
        for host in ("evil.example:%d" % g.port, "10.77.0.3:%d" % g.port):
            self.assertEqual(g.request("GET", "/", headers=right, host=host).status, 421)
        self.assertEqual(g.request("GET", "/", headers=right,
                                   host="localhost:%d" % g.port).status, 200)
        g.stop()
        # Started again: the same file, and no password shown.
        again = self.gateway(address=LAN_ADDRESS, port=free_port())
        self.assertNotIn("password", again.output().replace("its password", ""))
        self.assertEqual(again.request("GET", "/", headers=right).status, 200)
        with open(self.path("tunlet-serve.passwd"), "rb") as f:
            self.assertEqual(f.read(), line)

    def test_lan_finds_the_home_address(self):
        g = self.gateway(address=None, args=["--lan", "--listen", ":%d" % free_port()])
        self.assertIn("on http://%s:" % LAN_ADDRESS, g.output())
        g.port = int(re.search(r"http://[\d.]+:(\d+)/", g.output()).group(1))
        g.address = LAN_ADDRESS
        self.assertEqual(g.request("GET", "/").status, 401)

    def test_no_auth_is_explicit(self):
        g = self.gateway(address=LAN_ADDRESS, args=["--no-auth"])
        self.assertEqual(g.request("GET", "/").status, 200)
        self.assertFalse(os.path.exists(self.path("tunlet-serve.passwd")))


RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def run_value():
    r = subprocess.run(["wine", "reg", "query", RUN_KEY, "/v", "tunlet-serve"],
                       capture_output=True, env=wine_env(), timeout=60)
    text = r.stdout.decode("utf-8", "replace")
    found = re.search(r"tunlet-serve\s+REG_SZ\s+(.*?)\r?$", text, re.M)
    return found.group(1) if found else None


class StartAtLogon(GatewayCase):
    def test_install_writes_the_run_value_and_uninstall_removes_it(self):
        g = self.gateway(args=["--install"])
        g.stop()
        exe = drive_path(self.path("tunlet-serve.exe"))
        self.assertEqual(run_value(), '"%s" --listen 127.0.0.1:%d' % (exe, g.port))
        self.assertIn("starts at every logon", g.output())
        u = self.gateway(start=False, address=None, args=["--uninstall"])
        self.assertEqual(u.run_to_end(), 0, u.output())
        self.assertIn("removed the start at logon", u.output())
        self.assertIsNone(run_value())
        self.assertEqual(u.run_to_end(), 0)
        self.assertIn("there was no start at logon", u.output())


if __name__ == "__main__":
    unittest.main()
