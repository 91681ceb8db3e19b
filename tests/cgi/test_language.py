"""Which language a visitor sees (the language key, else Accept-Language), the English page as
the Japanese page with each text of the table in English and nothing else changed, the refusals
and the error page in both languages, and a page that a text browser in a UTF-8 locale reads,
since the page names its charset."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import (ERROR_PAGE, FAIL_ALLOC_LIB, RESOURCE_POLICY, WINDOWS, CgiTestCase, Platform,
                     failing_allocations_env, settings_lock_held, sjis)
from messages import ENGLISH_LINES, TABLE, english_of, text, without_names

JAPANESE_NAMES = ["日本語の曲.mp3", "表.mp3"]
JAPANESE_FOLDER = "アルバム"
# The texts of the control page without a controllable player; the row of what plays is
# checked where a player runs (test_transport.py).
PAGE_MESSAGES = ["kPlayerIs", "kNotRunning", "kPlayerIsEnd", "kStop", "kCurrentFolder",
                 "kChange", "kFileList", "kPlayAll", "kPlayOrOpen", "kPatterns", "kSettings",
                 "kPlayerPath", "kPlayerClass", "kPlayerOptions", "kCommentsLead",
                 "kCommentsEnd"]


class LanguageCase(CgiTestCase):
    def setUp(self):
        super().setUp()
        media = self.path("media")
        os.makedirs(os.path.join(media, JAPANESE_FOLDER))
        for name in JAPANESE_NAMES + ["a.mp3"]:
            with open(os.path.join(media, name), "wb"):
                pass

    def page(self, header=None, lines=(), **settings):
        self.settings(*lines, currentFolder="media", **settings)
        r = self.run_cgi(env={"HTTP_ACCEPT_LANGUAGE": header})
        self.assertEqual(r.code, 0, r.stderr)
        return r.stdout


class Choice(LanguageCase):
    """The header decides unless the language key names a language; whatever the header holds,
    the response is one of the two pages, byte for byte."""

    HEADERS = [
        (None, "ja"), ("", "ja"), ("ja", "ja"), ("ja,en;q=0.9", "ja"), ("en", "en"),
        ("en-US,en;q=0.9", "en"), ("en-US,en;q=0.9,ja;q=0.8", "en"),
        ("ja-JP,ja;q=0.9,en-US;q=0.8,en;q=0.7", "ja"), ("en, ja", "ja"), ("fr-FR, de", "en"),
        ("*", "ja"), ("ja-JP-x-private", "ja"), ("EN", "en"), ("en_US", "ja"),
        ("en;q=1.5", "ja"), ("en;q=-1", "ja"), ("en;q=0.0001", "ja"), ("en;q=abc", "ja"),
        ("ja;q=0", "en"), ("en;q=0", "ja"), (",;=\t", "ja"),
        ("x" * 10240, "ja"), ("de;q=0.1, " * 999 + "en;q=0.2", "en"),
        ("en-GB;q=0.5, " * 999 + "ja", "ja"),
    ]
    if not WINDOWS:
        # Wine takes the environment through the host's locale, which has no form for these.
        HEADERS += [(b"\xff\xfe\x80", "ja"), (b"\x83\x41, en", "en")]

    def test_headers(self):
        pages = {"ja": self.page(), "en": self.page("en")}
        self.assertEqual(pages["en"], english_of(pages["ja"]))
        for header, language in self.HEADERS:
            with self.subTest(header=header[:40] if header else header):
                self.assertEqual(self.page(header), pages[language])

    def test_the_language_key(self):
        pages = {"ja": self.page(), "en": self.page("en")}
        for setting, header, language in (("ja", "en", "ja"), ("en", None, "en"),
                                          ("en", "ja", "en"), ("EN", "ja", "en"),
                                          ("fr", "en", "en"), ("fr", None, "ja"),
                                          ("", "en", "en"), ("english", "ja", "ja")):
            with self.subTest(setting=setting, header=header):
                self.assertEqual(self.page(header, language=setting), pages[language])


class EnglishPage(LanguageCase):
    """Every Japanese text of the page has its English one from the table: the English page is
    the Japanese one with each text replaced, and no Japanese is left on it but names."""

    def check(self, **settings):
        japanese = self.page(**settings)
        english = self.page("en", **settings)
        for name in PAGE_MESSAGES:
            self.assertIn(text(name, "ja"), japanese, name)
            self.assertIn(text(name, "en"), english, name)
        self.assertEqual(english, english_of(japanese))
        # Only the names of files and folders are not ASCII.
        rest = without_names(english)
        self.assertTrue(all(b < 0x80 for b in rest),
                        [rest[i - 20:i + 20] for i, b in enumerate(rest) if b >= 0x80][:3])
        for name in JAPANESE_NAMES + [JAPANESE_FOLDER]:
            self.assertIn(sjis(name), english)
        return english

    def test_the_page(self):
        english = self.check()
        self.assertIn(b"The player is <B>not running</B>.", english)

    def test_the_page_with_a_fixed_player(self):
        english = self.check(fixedPlayer="1", ppath="/usr/bin/mpv")
        self.assertNotIn(b'name="PATH"', english)
        self.assertIn(b"<TD>\r\nPlayer path</TD>", english)

    def test_the_lines_of_keys_that_cannot_be_read(self):
        english = self.check(fixedPlayer="yes")
        self.assertIn(b"<P><B>" + text("kFixedPlayerUnreadable", "en") + b"</B></P>", english)
        # An unreadable rootFolder line lists nothing, so the page has no names to keep.
        japanese = self.page(lines=[b"rootFolder media"])
        english = self.page("en", lines=[b"rootFolder media"])
        self.assertIn(b"<P><B>" + text("kRootUnreadable", "ja") + b"</B></P>", japanese)
        self.assertIn(b"<P><B>" + text("kRootUnreadable", "en") + b"</B></P>", english)
        self.assertEqual(english, english_of(japanese))
        self.assertTrue(english.isascii())

    def test_every_english_text_is_ascii(self):
        for name, row in TABLE.items():
            self.assertTrue(row["en"].isascii(), name)
            self.assertNotEqual(row["en"], row["ja"], name)


class RemoteScreen(LanguageCase):
    """The remote screen likewise: its texts are the table's, the recorded list's names stay."""

    def remote(self, header=None):
        self.settings(currentFolder="media")
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + b"".join(
                Platform.program_path(self.path("media", name)).encode("utf-8") + b"\n"
                for name in JAPANESE_NAMES + ["a.mp3"]))
        r = self.run_cgi("remote", env={"HTTP_ACCEPT_LANGUAGE": header})
        self.assertEqual(r.code, 0, r.stderr)
        return r.stdout

    def test_english_screen(self):
        japanese, english = self.remote(), self.remote("en-GB,en;q=0.8")
        for name in ("kRemoteTitle", "kPlayList", "kPlayFromHere", "kFolderLink", "kPlayerIs",
                     "kNotRunning", "kStop"):
            self.assertIn(text(name, "ja"), japanese, name)
            self.assertIn(text(name, "en"), english, name)
        self.assertEqual(english, english_of(japanese))
        rest = re.sub(rb"<TR><TD>[^<]*", b"", english)
        self.assertTrue(rest.isascii(), rest)
        for name in JAPANESE_NAMES:
            self.assertIn(sjis(name), english)


def refusal_head(status, language):
    return (b"Status: " + status + b"\r\nContent-type: text/plain; charset=Shift_JIS" +
            (ENGLISH_LINES if language == "en" else b"") + RESOURCE_POLICY)


class Refusals(CgiTestCase):
    """Each refusal's sentence comes from the table, Japanese by default, English when asked,
    the language key read even where the refusal comes before the settings are."""

    FIXED = [b"fixedPlayer=1"]
    # (the sentence, the command, the request's variables, the settings' hand-written lines,
    #  the status)
    CASES = [
        ("kRefusedSameSite", ["stop"], {"HTTP_SEC_FETCH_SITE": "same-site"}, FIXED),
        ("kRefusedCrossSite", ["ext"], {"HTTP_SEC_FETCH_SITE": "cross-site"}, FIXED),
        ("kRefusedUnknownSite", ["play"], {"HTTP_SEC_FETCH_SITE": "somewhere"}, FIXED),
        ("kRefusedNullOrigin", ["stop"], {"HTTP_ORIGIN": "null"}, FIXED),
        ("kRefusedUnreadableOrigin", ["stop"], {"HTTP_ORIGIN": "ftp://x", "HTTP_HOST": "x"},
         FIXED),
        ("kRefusedNoHost", ["stop"], {"HTTP_ORIGIN": "http://x"}, FIXED),
        ("kRefusedOtherOrigin", ["stop"], {"HTTP_ORIGIN": "http://x", "HTTP_HOST": "y"}, FIXED),
        ("kRefusedFixedPlayer", ["cf_path"], {}, FIXED),
        ("kRefusedFixedPlayerUnreadable", ["cf_path"], {}, [b"fixedPlayer=yes"]),
        ("kRefusedRootUnreadable", ["change"], {}, [b"rootFolder media"]),
        # A body above the bound of 32768 bytes is refused before anything is read.
        ("kRefusedBodyTooLarge", ["ext"], {"CONTENT_LENGTH": "32769"}, [],
         b"413 Content Too Large"),
    ]

    def test_both_languages(self):
        for name, args, env, lines, *status in self.CASES:
            status = status[0] if status else b"403 Forbidden"
            for header, setting, language in ((None, None, "ja"), ("en", None, "en"),
                                              ("ja,en;q=0.9", None, "ja"), (None, "en", "en"),
                                              ("en", "ja", "ja")):
                with self.subTest(name=name, header=header, setting=setting):
                    settings = self.settings(*lines, language=setting)
                    r = self.run_cgi(*args, body=b"PATH=%2Fbin%2Fsh",
                                     env=dict(env, HTTP_ACCEPT_LANGUAGE=header))
                    self.assertEqual(r.code, 0, r.stderr)
                    self.assertEqual(r.head, refusal_head(status, language))
                    self.assertEqual(r.body, text(name, language).replace(b"\n", b"\r\n"))
                    self.assertEqual(self.read_ini(), settings)

    def test_a_lock_held_too_long(self):
        if WINDOWS:
            self.skipTest("the test holds the lock through POSIX locks")
        before = self.settings()
        with settings_lock_held(self.dir):
            for header, language in ((None, "ja"), ("en", "en")):
                with self.subTest(header=header):
                    r = self.run_cgi("ext", body=b"EXT=*.new",
                                     env={"HTTP_ACCEPT_LANGUAGE": header}, timeout=60)
                    self.assertEqual(r.code, 0, r.stderr)
                    self.assertEqual(r.head, refusal_head(b"503 Service Unavailable", language))
                    self.assertEqual(r.body,
                                     text("kRefusedLockHeld", language).replace(b"\n", b"\r\n"))
        self.assertEqual(self.read_ini(), before)


class NoPicture(CgiTestCase):
    """The cover's answer when nothing plays is the table's sentence in either language."""

    def test_both_languages(self):
        self.settings()
        for header, language in ((None, "ja"), ("en", "en")):
            with self.subTest(header=header):
                r = self.run_cgi("art", env={"HTTP_ACCEPT_LANGUAGE": header})
                self.assertEqual(r.head, b"Status: 404 Not Found\r\nContent-type: text/plain; "
                                 b"charset=Shift_JIS" + (ENGLISH_LINES if language == "en" else b"") +
                                 RESOURCE_POLICY)
                self.assertEqual(r.body, text("kNoPicture", language).replace(b"\n", b"\r\n"))


class EveryAnswersHead(CgiTestCase):
    """Each kind of answer has its head once, and names the language only where it holds text
    in it: a redirect, an icon and the manifest are the same bytes whatever the browser asks."""

    def test_each_kind_of_answer(self):
        self.settings()
        html = b"Content-type: text/html"
        cases = [
            # (what, the words, the head in Japanese, whether English adds its lines)
            ("the control page", [], html, True),
            ("the page with what a press said", ["said", "noselection"], html, True),
            ("the remote screen", ["remote"], html, True),
            ("the search page", ["find"], html, True),
            ("no cover", ["art"], b"Status: 404 Not Found\r\nContent-type: text/plain; "
             b"charset=Shift_JIS", True),
            ("a command's redirect", ["stop"], b"Location: tunlet.exe", False),
            ("a redirect that says", ["play"], b"Location: tunlet.exe?said+noselection", False),
            ("no such icon", ["icon", "9"], b"Status: 404 Not Found\r\nContent-type: text/plain",
             False),
        ]
        for what, words, head, in_language in cases:
            for header, language in ((None, "ja"), ("en", "en")):
                with self.subTest(what, language=language):
                    r = self.run_cgi(*words, env={"HTTP_ACCEPT_LANGUAGE": header})
                    self.assertEqual(r.code, 0, r.stderr)
                    english = ENGLISH_LINES if in_language and language == "en" else b""
                    self.assertEqual(r.head, head + english + RESOURCE_POLICY)
        for words in (["icon"], ["manifest"]):
            with self.subTest(words[0]):
                asked = [self.run_cgi(*words, env={"HTTP_ACCEPT_LANGUAGE": header}).stdout
                         for header in (None, "en")]
                self.assertEqual(asked[0], asked[1])
                self.assertNotIn(b"Content-Language", asked[0])


class ErrorPage(LanguageCase):
    """When memory runs short the error page alone goes out, in the request's language."""

    def setUp(self):
        super().setUp()
        if WINDOWS or not FAIL_ALLOC_LIB:
            self.skipTest("the allocation shim is preloaded only into Linux builds without "
                          "the sanitizers")

    def test_both_languages(self):
        # A listing whose body outgrows the limit below, once the language is known.
        big = self.path("big")
        os.makedirs(big)
        for i in range(300):
            with open(os.path.join(big, "%04d%s.mp3" % (i, "x" * 190)), "wb"):
                pass
        self.settings(currentFolder="big")
        english = (b"Content-type: text/html" + ENGLISH_LINES + RESOURCE_POLICY + b"\r\n\r\n"
                   b'<HTML lang="en">\r\n<HEAD>\r\n<TITLE>tunlet' + text("kErrorTitleEnd", "en") +
                   b"</TITLE>\r\n</HEAD>\r\n<BODY >\r\n<HR>\r\nCHtmlOut error message: " +
                   text("kOutOfMemory", "en") + b"<BR>\r\n<HR>\r\n</BODY>\r\n</HTML>\r\n")
        for header, expected in ((None, ERROR_PAGE), ("ja", ERROR_PAGE), ("en", english)):
            with self.subTest(header=header):
                env = failing_allocations_env(40000)
                env["HTTP_ACCEPT_LANGUAGE"] = header
                r = self.run_cgi(env=env)
                self.assertEqual((r.stdout, r.code), (expected, 1))


class TextBrowser(LanguageCase):
    """w3m with its defaults in a UTF-8 locale reads the page as the charset line names it:
    the Japanese texts and a Japanese file name come out readable, in both languages."""

    def dump(self, response):
        w3m = shutil.which("w3m")
        if not w3m:
            self.fail("w3m is not installed (scripts/test installs it)")
        home = tempfile.mkdtemp(prefix="tunlet-w3m-")
        self.addCleanup(shutil.rmtree, home, True)
        body = response.split(b"\r\n\r\n", 1)[1]
        env = {"LANG": "C.UTF-8", "HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "TERM": "dumb"}
        out = subprocess.run([w3m, "-dump", "-T", "text/html", "-cols", "200"], input=body,
                             capture_output=True, env=env, timeout=60, check=True)
        return out.stdout.decode("utf-8")

    def test_japanese_page(self):
        shown = self.dump(self.page())
        for name in ("kPlayerIs", "kNotRunning", "kCurrentFolder", "kFileList", "kSettings",
                     "kPlayerPath", "kCommentsLead"):
            self.assertIn(TABLE[name]["ja"], shown, name)
        for name in JAPANESE_NAMES:
            self.assertIn(name, shown)
        self.assertIn("[" + JAPANESE_FOLDER + "]", shown)

    def test_remote_screen(self):
        self.settings(currentFolder="media")
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + Platform.program_path(
                self.path("media", JAPANESE_NAMES[0])).encode("utf-8") + b"\n")
        shown = self.dump(self.run_cgi("remote").stdout)
        for name in ("kPlayList", "kPlayFromHere", "kFolderLink", "kNotRunning"):
            self.assertIn(TABLE[name]["ja"], shown, name)
        self.assertIn(JAPANESE_NAMES[0], shown)

    def test_english_page(self):
        shown = self.dump(self.page("en"))
        self.assertIn("The player is not running.", shown)
        for name in JAPANESE_NAMES:
            self.assertIn(name, shown)


if __name__ == "__main__":
    unittest.main()
