"""The entry as a web server meets it: which requests get the page, which the redirect."""

import os
import select
import subprocess
import unittest

from harness import (ERROR_PAGE, FAIL_ALLOC_LIB, HTML_HEAD, QUIET_SETTINGS, REDIRECT,
                     RESOURCE_POLICY, WINDOWS, CgiTestCase, Platform, cgi_env,
                     failing_allocations_env)


class CommandWords(CgiTestCase):
    def setUp(self):
        super().setUp()
        self.write_ini(QUIET_SETTINGS)

    def test_every_command_word_known_or_not_gets_the_redirect_alone(self):
        words = ["stop", "change", "play", "ext", "cf_path", "cf_opt", "cf_class",
                 "Stop", "STOP", "stop ", "", "unknown", "show"]
        for word in words:
            with self.subTest(word=word):
                r = self.run_cgi(word)
                # A play of nothing says so on its redirect (test_press_says.py).
                self.assertEqual(r.stdout, REDIRECT if word != "play" else
                                 b"Location: tunlet.exe?said+noselection" + RESOURCE_POLICY + b"\r\n\r\n")
                self.assertEqual(r.code, 0)
                self.assertEqual(self.read_ini(), QUIET_SETTINGS)

    def test_only_the_first_argument_counts(self):
        r = self.run_cgi("stop", "play")
        self.assertEqual((r.stdout, r.code), (REDIRECT, 0))

    def test_no_argument_gets_the_page(self):
        r = self.run_cgi()
        self.assertTrue(r.stdout.startswith(HTML_HEAD), r.stdout[:80])
        self.assertEqual(r.code, 0)

    def test_a_command_without_body_reads_no_form(self):
        # No CONTENT_LENGTH: the form is empty, the command finds no field, the file stays.
        r = self.run_cgi("ext", env={"CONTENT_LENGTH": None})
        self.assertEqual((r.stdout, r.code), (REDIRECT, 0))
        self.assertEqual(self.read_ini(), QUIET_SETTINGS)


class RefusedCommandReadsItsBody(CgiTestCase):
    """A web server may still be writing the body when the program answers; a program that ends
    without reading it can make the server reset the connection and lose the answer."""

    def test_body_is_read_before_the_refusal(self):
        self.write_ini(QUIET_SETTINGS)
        body = b"EXT=" + b"x" * 30000
        read_end, write_end = os.pipe()
        os.write(write_end, body)
        os.close(write_end)
        env = cgi_env(query="ext", body=body, extra={"HTTP_SEC_FETCH_SITE": "cross-site"})
        completed = subprocess.run(Platform.command(["ext"]), cwd=self.dir, env=env,
                                   stdin=read_end, capture_output=True, timeout=60)
        left = os.read(read_end, len(body)) if select.select([read_end], [], [], 0)[0] else b""
        os.close(read_end)
        self.assertTrue(completed.stdout.startswith(b"Status: 403 Forbidden\r\n"))
        self.assertEqual(left, b"", "the body was left unread")
        self.assertEqual(self.read_ini(), QUIET_SETTINGS)


class CommandOutOfMemory(CgiTestCase):
    """Memory that runs short while a command runs gets the answer of a body that cannot grow:
    the error page alone and exit code 1, not an abort without any response."""

    def setUp(self):
        super().setUp()
        if WINDOWS or not FAIL_ALLOC_LIB:
            self.skipTest("the allocation shim is preloaded only into Linux builds without the "
                          "sanitizers")
        # A full settings file: saving it builds a text of some 50 kB, which cannot grow past
        # the limit below, while reading it and the form needs no block that large.
        self.ini = self.settings(*[b"k%03d=%s" % (i, b"v" * 240) for i in range(200)])

    def test_every_saving_command(self):
        for word, field, key in (("change", b"CFOLDER", b"currentFolder"),
                                 ("ext", b"EXT", b"extension"), ("cf_path", b"PATH", b"ppath"),
                                 ("cf_opt", b"OPT", b"popt"), ("cf_class", b"CLASS", b"pclass")):
            with self.subTest(word=word):
                self.write_ini(self.ini)
                r = self.run_cgi(word, body=field + b"=x", env=failing_allocations_env(32768))
                self.assertEqual((r.stdout, r.code), (ERROR_PAGE, 1), r.stderr)
                self.assertEqual(self.read_ini(), self.ini)
                # The shim alone changes nothing: the same request is carried out.
                r = self.run_cgi(word, body=field + b"=x", env=failing_allocations_env(1 << 40))
                self.assertEqual((r.stdout, r.code), (REDIRECT, 0), r.stderr)
                self.assertIn(b"\r\n" + key + b"=x\r\n", self.read_ini())


class QueryStringFallback(CgiTestCase):
    """Servers that pass no arguments still deliver the command word in QUERY_STRING."""

    def setUp(self):
        super().setUp()
        self.write_ini(QUIET_SETTINGS)

    def test_table(self):
        cases = [
            ("stop", True),
            ("cf_path", True),
            ("%73top", True),        # URL-decoded
            ("stop+extra", True),    # the first "+"-separated word
            ("Stop", True),          # a command word all the same: no handler, the redirect
            ("a=b", False),          # a query with "=" carries no command word
            ("stop=1", False),
            ("", False),
        ]
        for query, is_command in cases:
            with self.subTest(query=query):
                r = self.run_cgi(query=query)
                self.assertEqual(r.code, 0)
                if is_command:
                    self.assertEqual(r.stdout, REDIRECT)
                else:
                    self.assertTrue(r.stdout.startswith(HTML_HEAD))

    def test_argument_wins_over_query(self):
        r = self.run_cgi("stop", query="a=b")
        self.assertEqual(r.stdout, REDIRECT)


class NoOtherOriginEmbedsAnAnswer(CgiTestCase):
    """Every answer says Cross-Origin-Resource-Policy: same-origin once, so that an <IMG> or
    <SCRIPT> of another site's page cannot load it (the cover would tell that page what
    plays)."""

    def test_every_kind_of_answer(self):
        self.write_ini(QUIET_SETTINGS)
        cases = [
            ("the control page", [], {}, None),
            ("the remote screen", ["remote"], {}, None),
            ("a command's redirect", ["stop"], {}, None),
            ("no cover", ["art"], {}, None),
            ("a refusal", ["ext"], {"HTTP_SEC_FETCH_SITE": "cross-site"}, b"EXT=*.x"),
            ("a body too large", ["ext"], {"CONTENT_LENGTH": "40000"}, b"x" * 40000),
            ("in English", ["art"], {"HTTP_ACCEPT_LANGUAGE": "en"}, None),
        ]
        if FAIL_ALLOC_LIB and not WINDOWS:
            # The page's body block is the first allocation above 20000 bytes.
            cases.append(("the error page", [], failing_allocations_env(20000), None))
        for what, args, env, body in cases:
            with self.subTest(what):
                r = self.run_cgi(*args, env=env, body=body)
                if what == "the error page":
                    self.assertEqual(r.stdout, ERROR_PAGE)
                lines = r.head.split(b"\r\n")
                self.assertEqual(lines.count(RESOURCE_POLICY[2:]), 1, r.head)
                self.assertEqual(
                    [line for line in lines if line.lower().startswith(b"cross-origin")],
                    [RESOURCE_POLICY[2:]])


class SettingsFileIsNeverTouchedByThePage(CgiTestCase):
    """Whatever state the settings file is in, the page request reads it and changes nothing."""

    def test_table(self):
        files = {
            "missing": None,
            "empty": b"",
            "binary": bytes(range(256)) * 4,
            "truncated": b"[tunlet]\r\nppath=/usr/bin/mp",
            "no_line_end_after_section": b"[tunl",
        }
        for name, data in files.items():
            with self.subTest(file=name):
                ini = self.path("tunlet.ini")
                if os.path.exists(ini):
                    os.remove(ini)
                if data is not None:
                    self.write_ini(data)
                r = self.run_cgi()
                self.assertEqual(r.code, 0)
                self.assertTrue(r.stdout.startswith(HTML_HEAD))
                if data is None:
                    self.assertFalse(os.path.exists(ini))
                else:
                    self.assertEqual(self.read_ini(), data)
                self.assertFalse(os.path.exists(ini + ".tmp"))


if __name__ == "__main__":
    unittest.main()
