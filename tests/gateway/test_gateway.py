"""tunlet-serve.exe under Wine, driven over HTTP on 127.0.0.1 (and the namespace's home network
address): what it serves and refuses, the program's CGI environment, the bounds of a run, the
password, bad input at the start and on the wire, and the start at logon."""

import concurrent.futures
import glob
import os
import re
import socket
import subprocess
import time
import unittest
import urllib.parse

from gateway_harness import (FAKE_PROGRAM, LAN_ADDRESS, PREFIX, TEST_PLAYER, GatewayCase, basic,
                             drive_path, free_port, processes_in, wait_for, wine_env)

SECURITY_HEADERS = [("X-Frame-Options", "DENY"),
                    ("Content-Security-Policy", "frame-ancestors 'none'"),
                    ("Cross-Origin-Resource-Policy", "same-origin")]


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
            self.assertEqual([v for k, v in answer.headers if k.lower() == name.lower()],
                             [value], name)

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

    def test_the_gateways_own_request_variables_stay_behind(self):
        # Variables of the gateway's own session that a web server sets for a request would
        # tell the program of a request that is not this one (HTTPS "on" over plain HTTP).
        g = self.gateway(program=FAKE_PROGRAM, env={
            "HTTPS": "on", "DOCUMENT_ROOT": "C:\\elsewhere", "REDIRECT_STATUS": "200",
            "REMOTE_PORT": "1", "SSL_PROTOCOL": "TLSv1.3", "TUNLET_SESSION_9F3": "kept"})
        a = g.request("GET", "/?a=1")
        self.assertEqual(a.status, 200, a.body)
        head, env = self.environment(a.body)
        self.assertEqual(env.get("TUNLET_SESSION_9F3"), "kept")
        self.assertEqual(env.get("QUERY_STRING"), "a=1")
        for name in ("HTTPS", "DOCUMENT_ROOT", "REDIRECT_STATUS", "REMOTE_PORT", "SSL_PROTOCOL"):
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
        self.assertEqual(wait_for(lambda: processes_in(self.dir) == [g.proc.pid]), True,
                         processes_in(self.dir))

    def test_a_hanging_run_is_ended_and_answered_504(self):
        g = self.start("--cgi-timeout", "3")
        started = time.monotonic()
        a = g.request("GET", "/tunlet.exe?hang")
        self.assertEqual(a.status, 504)
        # The run was ended after the 3 s asked for, not after the 30 s without the option:
        # 20 s tells the two apart with room for a loaded machine.
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(wait_for(lambda: processes_in(self.dir) == [g.proc.pid]), True,
                         processes_in(self.dir))
        self.assertEqual(g.request("GET", "/tunlet.exe?location").status, 302)

    def test_the_body_bound(self):
        g = self.start()
        a = g.request("POST", "/tunlet.exe?echo", body=b"x" * 32768)
        self.assertEqual(a.status, 200)
        self.assertIn(b"stdin=" + b"x" * 32768 + b"\n", a.body)
        before = len(runs(self.dir))
        # Past the bound the rest is read and dropped, and the client gets the refusal whole.
        # (Wine's HTTP service closes the connection of a request of 500 KB or more before it
        # hands it over, so the 5 and 50 MB posts are tried through Apache only.)
        for size in (32769, 100000):
            with self.subTest(size):
                a = g.request("POST", "/tunlet.exe?echo", body=b"x" * size, timeout=120)
                self.assertEqual((a.status, a.reason), (413, "Content Too Large"))
        self.assertEqual(len(runs(self.dir)), before, "the program ran for a refused body")

    def test_requests_are_answered_at_the_same_time(self):
        # Each run waits until all 8 have begun: they ran at the same time when every one
        # began before any ended.
        g = self.start()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda _: g.request("GET", "/tunlet.exe?slow+8"), range(8)))
        self.assertEqual([a.status for a in answers], [200] * 8)
        kinds = [line.split()[0] for line in runs(self.dir)]
        kinds = [kind for kind in kinds if kind.startswith("slow")]
        self.assertGreaterEqual(kinds.index("slow-end"), 8, kinds)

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

    def made_file(self):
        """Makes the password file with a first start; returns its line and the credentials."""
        g = self.gateway(address=LAN_ADDRESS)
        made = re.search(r"user (\S+), password (\S+)", g.output())
        self.assertTrue(made, g.output())
        g.stop()
        with open(self.path("tunlet-serve.passwd"), "rb") as f:
            return f.read(), basic(made.group(1), made.group(2))

    def test_the_file_as_an_editor_saves_it(self):
        line, right = self.made_file()
        passwd = self.path("tunlet-serve.passwd")
        # Notepad's "UTF-8 with BOM", and blanks and blank lines around the line, are read;
        # UTF-16 (Notepad's "Unicode") is refused in one line that says so.
        for contents in (b"\xef\xbb\xbf" + line, b"\r\n  " + line.rstrip() + b" \r\n\r\n"):
            with self.subTest(contents):
                with open(passwd, "wb") as f:
                    f.write(contents)
                g = self.gateway(address=LAN_ADDRESS, port=free_port())
                self.assertEqual(g.request("GET", "/", headers={"Authorization": right}).status,
                                 200)
                g.stop()
        with open(passwd, "wb") as f:
            f.write(b"\xff\xfe" + line.decode().encode("utf-16-le"))
        g = self.gateway(start=False, address=LAN_ADDRESS, port=free_port())
        self.assertNotEqual(g.run_to_end(), 0)
        out = g.output().strip()
        self.assertIn("UTF-16", out)
        self.assertEqual(len(out.splitlines()), 1, out)

    def test_failures_from_one_address_are_slowed(self):
        line, right = self.made_file()
        g = self.gateway(address=LAN_ADDRESS, port=free_port())
        self.assertEqual(g.request("GET", "/", headers={"Authorization": right}).status, 200)
        # A long password is refused at once; it counts as one of the five free failures.
        wrong = [basic("x", "y" * 8192)] + [basic("x", "wrong%d" % i) for i in range(4)]
        for credentials in wrong:
            self.assertEqual(
                g.request("GET", "/", headers={"Authorization": credentials}).status, 401)
        # Past the five, one try a second is weighed: of tries sent at the same moment all but
        # the first are slowed. One sent after the last would be weighed if that one's hash
        # and round trip took a second, as they may on a loaded machine; so a few at once, in
        # up to five such bursts, until one is slowed.
        def again(i):
            return g.request("GET", "/", headers={"Authorization": basic("x", "again%d" % i)})

        answers = []
        for _ in range(5):
            with concurrent.futures.ThreadPoolExecutor(3) as pool:
                answers += [(a.status, a.header("Retry-After")) for a in pool.map(again, range(3))]
            if (429, "1") in answers:
                break
        self.assertIn((429, "1"), answers)
        # The others were weighed (401), or turned away while the hashes ran (503).
        self.assertEqual([a for a in answers if a != (429, "1") and a[0] not in (401, 503)], [],
                         answers)
        # The browser that logged in before is let in all the same.
        self.assertEqual(g.request("GET", "/", headers={"Authorization": right}).status, 200)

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
        # Started at logon without a console window, logging to a file.
        self.assertEqual(run_value(), '"%s" --logon --listen 127.0.0.1:%d' % (exe, g.port))
        self.assertIn("shows no window and writes its lines to ", g.output())
        self.assertIn("starts at every logon", g.output())
        u = self.gateway(start=False, address=None, args=["--uninstall"])
        self.assertEqual(u.run_to_end(), 0, u.output())
        self.assertIn("removed the start at logon", u.output())
        self.assertIsNone(run_value())
        self.assertEqual(u.run_to_end(), 0)
        self.assertIn("there was no start at logon", u.output())

    def logon_log(self):
        found = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local",
                                       "tunlet", "tunlet-serve.log"))
        return found[0] if found else None

    def read_log(self):
        path = self.logon_log()
        if not path:
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def test_the_logon_start_logs_to_a_file_and_stop_ends_it(self):
        previous = self.logon_log()
        if previous:
            os.remove(previous)
        # As the Run value starts it.
        g = self.gateway(start=False, args=["--logon"])
        with open(g.out_path, "wb") as out:
            g.proc = subprocess.Popen(g.command(), cwd=self.dir, env=wine_env(),
                                      stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT)
        self.assertTrue(wait_for(lambda: "tunlet-serve: serving " in self.read_log(), 60),
                        self.read_log() + g.output())
        # Its lines are in the file, none on the console it left.
        self.assertEqual(g.output(), "")
        self.assertEqual(g.request("GET", "/").status, 200)
        # A second start on its port says who has it.
        second = self.gateway(start=False, port=g.port)
        self.assertNotEqual(second.run_to_end(), 0)
        self.assertIn("in use by tunlet-serve itself", second.output())
        self.assertIn("tunlet-serve --stop ends it", second.output())
        stop = self.gateway(start=False, address=None, args=["--stop"])
        self.assertEqual(stop.run_to_end(), 0, stop.output())
        self.assertRegex(stop.output(), r"ended tunlet-serve \(process \d+\)")
        g.proc.wait(timeout=30)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", g.port), timeout=5).close()
        self.assertEqual(stop.run_to_end(), 0)
        self.assertIn("no tunlet-serve started at logon is running", stop.output())


class FirstRun(GatewayCase):
    """A folder without tunlet.ini: the page opens on the user's Music folder."""

    def settings(self):
        with open(self.path("tunlet.ini"), "rb") as f:
            return f.read()

    def test_the_music_folder_is_the_start_and_the_root(self):
        cases = [
            # (arguments, address, the file's last line, the page's status)
            ([], "127.0.0.1", None, 200),
            # Offered to the home network, the page may not change the player either.
            (["--lan", "--listen", ":%d" % free_port()], None, b"fixedPlayer=1\r\n", 401),
        ]
        for args, address, last, status in cases:
            with self.subTest(args):
                g = self.gateway(args=args, address=address)
                if address is None:
                    g.port = int(re.search(r"http://[\d.]+:(\d+)/", g.output()).group(1))
                made = self.settings()
                found = re.match(rb"^\[tunlet\]\r\ncurrentFolder=(C:\\users\\[^\\\r]+\\Music)\r\n"
                                 rb"rootFolder=\1\r\n(.*)$", made, re.I | re.S)
                self.assertTrue(found, made)
                self.assertEqual(found.group(2), last or b"")
                self.assertIn("the page opens on your Music folder", g.output())
                self.assertEqual(g.request("GET", "/").status, status)
                g.stop()
                os.remove(self.path("tunlet.ini"))

    def test_an_existing_file_is_left_as_it_is(self):
        with open(self.path("tunlet.ini"), "wb") as f:
            f.write(b"[tunlet]\r\ncurrentFolder=c:\\\r\n")
        g = self.gateway()
        self.assertEqual(self.settings(), b"[tunlet]\r\ncurrentFolder=c:\\\r\n")
        self.assertNotIn("Music", g.output())


class FindPlayer(GatewayCase):
    def test_it_lists_the_class_and_program_of_a_running_window(self):
        klass = "tunlet-find-" + os.urandom(4).hex()
        player = subprocess.Popen(["wine", TEST_PLAYER, klass], cwd=self.dir,
                                  env=wine_env({"TUNLET_WIN_PLAYER_LIFETIME": "60000"}),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(player.wait, 30)
        self.addCleanup(player.kill)
        g = self.gateway(start=False, address=None, args=["--find-player"])
        listed = []

        def lists_it():
            self.assertEqual(g.run_to_end(), 0, g.output())
            listed[:] = [line for line in g.output().splitlines() if line.startswith(klass)]
            return bool(listed)
        self.assertTrue(wait_for(lists_it, 60), g.output())
        # The test player never shows its window, as a player in the tray does not.
        self.assertEqual(listed[0].split("\t"), [klass, listed[0].split("\t")[1], "(hidden)"])
        self.assertEqual(listed[0].split("\t")[1].lower(), drive_path(TEST_PLAYER).lower())
        self.assertIn("window class (pclass), then the program (ppath)", g.output())


class Firewall(GatewayCase):
    def test_lan_reads_the_firewall_and_names_the_one_line(self):
        g = self.gateway(address=LAN_ADDRESS, args=["--no-auth"])
        lines = g.output().splitlines()
        # Wine's firewall API answers no state that can be read: the gateway says so and gives
        # the line all the same (a real Windows names the network's profile, or says nothing
        # when the port is let in). Either way one sentence, then the one netsh line.
        said = [i for i, line in enumerate(lines)
                if line.startswith("tunlet-serve: ") and "firewall" in line]
        self.assertEqual(len(said), 1, lines)
        self.assertRegex(lines[said[0]], r"^tunlet-serve: (the firewall's settings cannot be "
                         r"read|Windows' firewall lets no connection to port %d)" % g.port)
        self.assertRegex(lines[said[0] + 1], r'^netsh advfirewall firewall add rule '
                         r'name="tunlet-serve" dir=in action=allow protocol=TCP '
                         r'localport=%d profile=(private|public|domain)$' % g.port)
        # On the loopback it is not asked.
        g.stop()
        loop = self.gateway()
        self.assertNotIn("firewall", loop.output())

if __name__ == "__main__":
    unittest.main()
