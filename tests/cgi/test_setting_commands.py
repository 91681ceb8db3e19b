"""The setting commands, stop, and the cross-site guard, driven through the real binary as a
web server drives it: the form posted as a browser posts it, then tunlet.ini compared byte for
byte."""

import os
import random
import re
import subprocess
import threading
import time
import unittest
import urllib.parse

from harness import (FORBIDDEN_HEAD, QUIET_SETTINGS, REDIRECT, RESOURCE_POLICY, CgiTestCase,
                     Platform, cgi_env, ini_lines, settings_file, sjis)
from messages import TABLE
from reliability import parse_ini, write_figure


# command word, text field, settings key
SETTINGS = [
    ("change", "CFOLDER", "currentFolder"),
    ("ext", "EXT", "extension"),
    ("cf_path", "PATH", "ppath"),
    ("cf_opt", "OPT", "popt"),
    ("cf_class", "CLASS", "pclass"),
]

# What a browser leaves unescaped in an application/x-www-form-urlencoded body.
_PLAIN = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789*-._")


def encode_field(data):
    """Encodes bytes the way a browser serializes a form field: blank as "+", every byte but
    the unreserved ones as %XX with upper-case digits."""
    out = bytearray()
    for b in data:
        if b == 0x20:
            out += b"+"
        elif b in _PLAIN:
            out.append(b)
        else:
            out += b"%%%02X" % b
    return bytes(out)


def browser_body(pairs):
    """The body a browser posts for these (name, value) texts from a Shift_JIS page."""
    return b"&".join(encode_field(sjis(n)) + b"=" + encode_field(sjis(v)) for n, v in pairs)


def setting_form(field, value):
    """A setting form of the control page as posted: its text field, then its button."""
    return browser_body([(field, value), ("CHANGE", "変更")])


def stored(key, value_bytes):
    """tunlet.ini as the first save of one setting writes it."""
    return settings_file(**{key: value_bytes})

# A settings file with what a save does not carry over (a comment, blank lines, a line without
# "=") and another section.
EXISTING = ini_lines(b"; tunlet settings", b"[tunlet]", b"ppath=/usr/bin/player", b"",
                     b"extension=*.mp3", b"no equals sign", b"[other]", b"x=1")


class SettingCommandsTest(CgiTestCase):

    def assert_redirect(self, response):
        self.assertEqual(response.stdout, REDIRECT)
        self.assertEqual(response.code, 0, response.stderr)

    def post(self, command, body, **kwargs):
        response = self.run_cgi(command, body=body, **kwargs)
        self.assert_redirect(response)
        return response

    def assert_bodies_change_nothing(self, command, bodies):
        """Each (what, body) of `bodies` posted to `command` gets the redirect and leaves
        EXISTING byte for byte."""
        for what, body in bodies:
            with self.subTest(command=command, case=what):
                self.write_ini(EXISTING)
                self.post(command, body)
                self.assertEqual(self.read_ini(), EXISTING)

    def test_each_form_stores_its_value_as_decoded(self):
        cases = [
            ("plain", "*.mp3;*.ogg", b"*.mp3;*.ogg"),
            ("escaped bytes", "a+b&c=d%e/f", b"a+b&c=d%e/f"),
            ("blanks inside and around", "  two  words  ", b"  two  words  "),
            ("Japanese with a 0x5C trail byte", "音楽/表示フォルダ", sjis("音楽/表示フォルダ")),
            ("empty", "", b""),
            ("server-side include", '<!--#include virtual="/x"-->',
             b'<!-- include virtual="/x"-->'),
            ("two openers", "<!--#exec<!--#echo", b"<!-- exec<!-- echo"),
        ]
        for command, field, key in SETTINGS:
            for what, value, expected in cases:
                with self.subTest(command=command, case=what):
                    if os.path.exists(self.path("tunlet.ini")):
                        os.remove(self.path("tunlet.ini"))
                    self.post(command, setting_form(field, value))
                    self.assertEqual(self.read_ini(), stored(key, expected))

    def test_a_store_rewrites_the_file_in_its_format(self):
        for command, field, key in SETTINGS:
            with self.subTest(command=command):
                self.write_ini(EXISTING)
                self.post(command, setting_form(field, "new value"))
                tunlet = [b"ppath=/usr/bin/player", b"extension=*.mp3"]
                line = key.encode() + b"=new value"
                replaced = [line if t.split(b"=")[0] == key.encode() else t for t in tunlet]
                if line not in replaced:
                    replaced.append(line)
                self.assertEqual(self.read_ini(),
                                 ini_lines(b"[tunlet]", *replaced, b"", b"[other]", b"x=1", b""))

    def test_texts_the_file_held_are_written_back_as_they_read(self):
        # A section line without "]" names a section that ends in its line feed; that line feed
        # goes out as CR LF like every other, so the file reads back the same.
        cases = [
            ("section line without ]", ini_lines(b"[tunlet", b"ppath=x"),
             ini_lines(b"[tunlet", b"]", b"ppath=x", b"", b"[tunlet]", b"extension=new", b"")),
            ("lone CR in a value", ini_lines(b"[tunlet]", b"ppath=a\rb", b"extension=old"),
             ini_lines(b"[tunlet]", b"ppath=a\rb", b"extension=new", b"")),
        ]
        for what, before, after in cases:
            with self.subTest(case=what):
                self.write_ini(before)
                self.post("ext", setting_form("EXT", "new"))
                self.assertEqual(self.read_ini(), after)
                # Saved again, the file does not change.
                self.post("ext", setting_form("EXT", "new"))
                self.assertEqual(self.read_ini(), after)

    def test_a_key_in_other_letter_case_keeps_its_spelling(self):
        self.write_ini(ini_lines(b"[TUNLET]", b"PPath=old"))
        self.post("cf_path", setting_form("PATH", "new"))
        self.assertEqual(self.read_ini(), ini_lines(b"[TUNLET]", b"PPath=new", b""))

    def test_values_the_file_cannot_carry_back_change_nothing(self):
        for command, field, key in SETTINGS:
            # The key line, key "=" value, must come back in one read piece of 255 bytes; its
            # line end may start the next piece, which then reads as an empty line.
            longest = 255 - len(key) - 1
            bodies = [
                ("line feed", field.encode() + b"=a%0Ab&CHANGE=x"),
                ("carriage return", field.encode() + b"=a%0Db"),
                ("CR LF in the body", field.encode() + b"=a\r\nb"),
                ("one byte too long", setting_form(field, "x" * (longest + 1))),
                ("Japanese too long", setting_form(field, "表" * ((longest + 2) // 2))),
                ("30 KiB", field.encode() + b"=" + b"y" * (30 * 1024)),
            ]
            self.assert_bodies_change_nothing(command, bodies)
            with self.subTest(command=command, case="the longest value that fits"):
                if os.path.exists(self.path("tunlet.ini")):
                    os.remove(self.path("tunlet.ini"))
                self.post(command, setting_form(field, "x" * longest))
                self.assertEqual(self.read_ini(), stored(key, b"x" * longest))
                # Read back by the next command and saved again, it is still whole.
                other = [s for s in SETTINGS if s[0] != command][0]
                self.post(other[0], setting_form(other[1], "v"))
                self.assertIn(b"\r\n" + key.encode() + b"=" + b"x" * longest + b"\r\n",
                              self.read_ini())

    def test_a_missing_field_changes_nothing(self):
        for command, field, key in SETTINGS:
            bodies = [
                ("posted twice", browser_body([(field, "a"), (field, "b"), ("CHANGE", "変更")])),
                ("lower-case name", setting_form(field.lower(), "a")),
                ("only the button", browser_body([("CHANGE", "変更")])),
                ("no body", None),
                ("empty body", b""),
            ]
            self.assert_bodies_change_nothing(command, bodies)
            with self.subTest(command=command, case="no settings file and no field"):
                os.remove(self.path("tunlet.ini"))
                self.post(command, browser_body([("CHANGE", "変更")]))
                self.assertFalse(os.path.exists(self.path("tunlet.ini")))

    def test_content_length_decides_what_is_read(self):
        body = b"EXT=abcdefgh"  # 12 bytes
        cases = [
            (None, None),
            ("0", None),
            (" 12", b"abcdefgh"),
            ("+12", b"abcdefgh"),
            ("12xyz", b"abcdefgh"),
            ("-5", None),
            ("abc", None),
            # Above the bound of 32768 bytes: refused, unread (test_request_limits.py).
            ("-2147483649", None),
            ("100", b"abcdefgh"),  # a body shorter than announced: what arrived
            ("6", b"ab"),  # never more than announced
        ]
        for length, expected in cases:
            with self.subTest(content_length=length):
                self.write_ini(EXISTING)
                self.post("ext", body, env={"CONTENT_LENGTH": length})
                if expected is None:
                    self.assertEqual(self.read_ini(), EXISTING)
                else:
                    self.assertEqual(
                        self.read_ini(),
                        ini_lines(b"[tunlet]", b"ppath=/usr/bin/player",
                                  b"extension=" + expected, b"", b"[other]", b"x=1", b""))

    def test_a_body_that_arrives_in_pieces_is_read_whole(self):
        body = setting_form("PATH", "/opt/player/bin/" + "p" * 100)
        process = subprocess.Popen(Platform.command(["cf_path"]), cwd=self.dir,
                                   env=cgi_env(query="cf_path", body=body),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            for start in range(0, len(body), 40):
                process.stdin.write(body[start:start + 40])
                process.stdin.flush()
                time.sleep(0.02)
            process.stdin.close()
            out = process.stdout.read()
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()
            process.stderr.close()
        self.assertEqual(out, REDIRECT)
        self.assertEqual(self.read_ini(), stored("ppath", b"/opt/player/bin/" + b"p" * 100))

    def test_any_body_gets_the_redirect_and_leaves_a_whole_file(self):
        rng = random.Random(5)
        alphabet = b"=&%+<!-#\r\n\x00ab0F\x82\xa0\xff"
        for n in range(25):
            command, field, key = SETTINGS[n % len(SETTINGS)]
            size = rng.choice([1, 7, 64, 300, 5000])
            noise = bytes(rng.choice(alphabet) for _ in range(size))
            body = noise if n % 2 else field.encode() + b"=" + noise
            with self.subTest(n=n, command=command):
                self.write_ini(EXISTING)
                self.post(command, body)
                data = self.read_ini()
                if n % 2:
                    # The noise cannot spell a field name: nothing to store, nothing written.
                    self.assertEqual(data, EXISTING)
                    continue
                raw = noise.split(b"&", 1)[0]
                decoded = urllib.parse.unquote_to_bytes(raw.replace(b"+", b" ")).split(b"\0")[0]
                # Refused only for a line end or a line longer than the file's pieces.
                refusable = b"\r" in decoded or b"\n" in decoded or len(raw) > 200
                if data == EXISTING and refusable:
                    continue
                # Stored: the file is the old one with that one key replaced, whole.
                lines = data.split(b"\r\n")
                self.assertEqual(lines[0], b"[tunlet]", data[:200])
                self.assertEqual(lines[-5:], [b"", b"[other]", b"x=1", b"", b""])
                changed = [ln for ln in lines if ln.lower().startswith(key.lower().encode() + b"=")]
                self.assertEqual(len(changed), 1, data[:400])
                others = {b"ppath", b"extension"} - {key.lower().encode()}
                for line in lines[1:-5]:
                    if line not in changed:
                        self.assertIn(line.split(b"=", 1)[0], others, data[:400])
                if not set(raw) & set(b"%+\0"):
                    # Nothing to decode: the value is the bytes up to the first "&".
                    self.assertEqual(changed[0].split(b"=", 1)[1], raw)

    def test_stop_answers_with_the_redirect_with_or_without_a_body(self):
        # The player side of stop is tested with the test player; here only the request.
        self.write_ini(QUIET_SETTINGS)
        for body in (None, b"", browser_body([("STOP", TABLE["kStop"]["ja"])]), b"\xff" * 1000):
            with self.subTest(body=body[:20] if body else body):
                self.post("stop", body)
                self.assertEqual(self.read_ini(), QUIET_SETTINGS)
        with self.subTest(case="typed-in address"):
            self.post("stop", None, env={"HTTP_SEC_FETCH_SITE": "none"})
            self.assertEqual(self.read_ini(), QUIET_SETTINGS)


class CrossSiteGuardTest(CgiTestCase):
    HOST = "127.0.0.1:8080"

    # (Sec-Fetch-Site, Origin, Host) -> carried out, or the word the refusal names.
    CASES = [
        (None, None, HOST, True),
        ("same-origin", None, HOST, True),
        ("none", None, HOST, True),
        ("same-origin", "http://evil.example", HOST, True),
        ("same-site", None, HOST, "Sec-Fetch-Site: same-site"),
        ("cross-site", None, HOST, "Sec-Fetch-Site: cross-site"),
        ("cross-site", "http://" + HOST, HOST, "Sec-Fetch-Site: cross-site"),
        ("SAME-ORIGIN", None, HOST, "Sec-Fetch-Site header"),
        ("", None, HOST, "Sec-Fetch-Site header"),
        (None, "http://" + HOST, HOST, True),
        (None, "http://LocalHost:8080", "localhost:8080", True),
        (None, "http://example.com", "example.com:80", True),
        (None, "http://example.com:80", "example.com", True),
        (None, "https://example.com", "example.com", True),
        (None, "https://example.com:443", "example.com:", True),
        (None, "http://[::1]:8080", "[::1]:8080", True),
        (None, "http://example.com", "example.com:8080", "does not match"),
        (None, "https://example.com", "example.com:80", "does not match"),
        (None, "http://127.0.0.1:8081", HOST, "does not match"),
        (None, "http://evil.example", HOST, "does not match"),
        (None, "http://127.0.0.1.evil.example:8080", HOST, "does not match"),
        (None, "http://[::1]:8080", "[::2]:8080", "does not match"),
        (None, "null", HOST, "Origin: null"),
        (None, "garbage", HOST, "cannot be read"),
        (None, "ftp://" + HOST, HOST, "cannot be read"),
        (None, "http://", HOST, "cannot be read"),
        (None, "http://user@" + HOST, HOST, "cannot be read"),
        (None, "http://" + HOST + "/", HOST, "cannot be read"),
        (None, "http://127.0.0.1:99999", HOST, "cannot be read"),
        (None, "http://127.0.0.1:80a", HOST, "cannot be read"),
        (None, "http://" + HOST, None, "no Host header"),
        (None, "http://" + HOST, "127.0.0.1:8080 x", "no Host header"),
    ]

    def test_commands_from_another_site_are_refused(self):
        before = ini_lines(b"; kept", b"[tunlet]", b"ppath=/usr/bin/player")
        for site, origin, host, expected in self.CASES:
            with self.subTest(site=site, origin=origin, host=host):
                self.write_ini(before)
                response = self.run_cgi(
                    "cf_path", body=setting_form("PATH", "/tmp/evil"),
                    env={"HTTP_SEC_FETCH_SITE": site, "HTTP_ORIGIN": origin, "HTTP_HOST": host,
                         "HTTP_ACCEPT_LANGUAGE": "en"})
                self.assertEqual(response.code, 0, response.stderr)
                if expected is True:
                    self.assertEqual(response.stdout, REDIRECT)
                    self.assertEqual(self.read_ini(), settings_file(ppath=b"/tmp/evil"))
                    continue
                self.assertEqual(response.head, FORBIDDEN_HEAD +
                                 b"\r\nContent-Language: en\r\nVary: Accept-Language" +
                                 RESOURCE_POLICY)
                body = response.body
                self.assertTrue(body.startswith(b"This command was refused: "), body)
                self.assertTrue(body.endswith(b".\r\n"), body)
                self.assertEqual(body.count(b"\n"), 1, body)
                self.assertIn(expected.encode(), body)
                self.assertEqual(self.read_ini(), before)

    def test_a_refused_stop_leaves_the_settings_file_alone(self):
        self.write_ini(QUIET_SETTINGS)
        response = self.run_cgi("stop", env={"HTTP_SEC_FETCH_SITE": "cross-site"})
        self.assertTrue(response.stdout.startswith(b"Status: 403 Forbidden\r\n"))
        self.assertEqual(response.code, 0)
        self.assertEqual(self.read_ini(), QUIET_SETTINGS)


class ConcurrentCommandsTest(CgiTestCase):
    """Commands for every key at the same moment, round after round, each key's value numbered
    by its round, while a reader records every state of tunlet.ini. A change is lost when a key
    goes back to an older value at any moment, or does not hold its round's value once the
    round is over; a read that finds the file torn counts too."""

    ROUNDS = 20 if Platform.windows else 40
    NUMBER = re.compile(rb"^r(\d{3})-")

    def value(self, round_number, k):
        return "r%03d-%s" % (round_number, "値" * (k % 3))

    def numbers(self, data):
        """Each key's round number in a saved file; raises ValueError for a torn file."""
        section = parse_ini(data).get(b"tunlet")
        if section is None:
            raise ValueError("no [tunlet] section")
        found = []
        for _, _, key in SETTINGS:
            m = self.NUMBER.match(section.get(key.lower().encode(), b""))
            if not m:
                raise ValueError("%s missing" % key)
            found.append(int(m.group(1)))
        return found

    def read_until(self, stop, record):
        """The reader: every state of the file until `stop` is set, into `record`."""
        try:
            seen = [0] * len(SETTINGS)
            last = None
            while not stop.is_set():
                try:
                    data = self.read_ini()
                except OSError as e:
                    data = e
                record["reads"] += 1
                if data == last:
                    continue
                last = data
                try:
                    if isinstance(data, OSError):
                        raise ValueError("cannot be read: %s" % data)
                    numbers = self.numbers(data)
                except ValueError as e:
                    record["torn"].append("%s: %r" % (e, data[:120]))
                    continue
                for k, n in enumerate(numbers):
                    if n < seen[k]:
                        record["lost"][k].update(range(n + 1, seen[k] + 1))
                    seen[k] = max(seen[k], n)
            record["done"] = True
        except BaseException as e:  # noqa: B902 - the test fails on it
            record["error"] = repr(e)

    def run_round(self, round_number):
        """Starts one command per key, every one before any body is written, so that all of
        them contend for the settings file at once; each must answer with the redirect."""
        started = []
        # Each write end is closed exactly once: the reader thread opens files all the while,
        # and a second close could hit a descriptor that is its by then.
        unclosed = set()
        try:
            for k, (command, field, _) in enumerate(SETTINGS):
                body = setting_form(field, self.value(round_number, k))
                read_end, write_end = os.pipe()
                unclosed.add(write_end)
                try:
                    process = subprocess.Popen(
                        Platform.command([command]), cwd=self.dir,
                        env=cgi_env(query=command, body=body), stdin=read_end,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                finally:
                    os.close(read_end)
                started.append((process, write_end, body))
            for process, write_end, body in started:
                os.write(write_end, body)
            for process, write_end, body in started:
                unclosed.discard(write_end)
                os.close(write_end)
            for process, _, _ in started:
                out, err = process.communicate(timeout=120)
                self.assertEqual(out, REDIRECT, err)
                self.assertEqual(process.returncode, 0, err)
        finally:
            for write_end in unclosed:
                os.close(write_end)
            for process, _, _ in started:
                if process.poll() is None:
                    process.kill()
                    process.communicate()

    def test_simultaneous_commands_all_keep_their_change(self):
        self.write_ini(ini_lines(b"[tunlet]", *[sjis("%s=%s" % (key, self.value(0, k)))
                                                for k, (_, _, key) in enumerate(SETTINGS)], b""))
        record = {"reads": 0, "torn": [], "lost": [set() for _ in SETTINGS], "done": False,
                  "error": None}
        stop = threading.Event()
        reader = threading.Thread(target=self.read_until, args=(stop, record))
        reader.start()
        rounds_run = 0
        try:
            for round_number in range(1, self.ROUNDS + 1):
                self.run_round(round_number)
                rounds_run = round_number
                for k, n in enumerate(self.numbers(self.read_ini())):
                    # A lost change leaves an older round's value after the round.
                    record["lost"][k].update(range(n + 1, round_number + 1))
        finally:
            stop.set()
            reader.join(60)
            lost = sum(len(s) for s in record["lost"])
            write_figure(
                "concurrent_commands",
                "concurrent commands: values lost: %d of %d writes; reads of tunlet.ini torn "
                "or unreadable: %d of %d" % (lost, rounds_run * len(SETTINGS),
                                            len(record["torn"]), record["reads"]),
                "%d rounds of one command per key at once; lost per key: %s" % (
                    rounds_run, ", ".join("%s %d" % (key, len(record["lost"][k]))
                                          for k, (_, _, key) in enumerate(SETTINGS))))
        self.assertFalse(reader.is_alive(), "the reader did not end")
        self.assertIsNone(record["error"], "the reader failed")
        self.assertTrue(record["done"] and record["reads"] > 0, "the reader ended early")
        self.assertEqual(record["torn"], [])
        self.assertEqual([sorted(s) for s in record["lost"]], [[] for _ in SETTINGS])


if __name__ == "__main__":
    unittest.main()
