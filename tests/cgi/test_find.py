"""The search page through the real binary: what a query finds, in what order, what it says of
its bounds, what hostile text does, and the play of a result."""

import os
import re
import unittest
import urllib.parse

import test_windows
from harness import REDIRECT, WINDOWS, CgiTestCase, Platform, sjis
from messages import text
from players import PlayTestCase, wait_until

ROW = re.compile(rb"<TR><TD>(.*?)</TD><TD>(.*?)</TD></TR>")
FILE_VALUE = re.compile(rb'name="FILE" value="M:([^"]*)"')
CFOLDER_VALUE = re.compile(rb'name="CFOLDER" value="([^"]*)"')
SEP = "\\" if WINDOWS else "/"


def query(words, raw=False):
    """The query string the search form sends from a Shift_JIS page for `words` (bytes: as
    they are; text: in code page 932, a character it cannot hold as &#NNN;)."""
    if not isinstance(words, bytes):
        words = words.encode("cp932", "xmlcharrefreplace")
    return "find=&Q=" + urllib.parse.quote_plus(words)


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb"):
        pass


class Search(CgiTestCase):
    """A library of names in several scripts and widths under the current folder."""

    def setUp(self):
        super().setUp()
        self.lib = self.path("lib")
        for name in ["Artist/2001 - Album/01 Halo.mp3", "Artist/2001 - Album/02 Song.mp3",
                     "Artist/2001 - Album/cover.jpg", "Artist/Best.m3u", u"ＡＢＣ/ｶﾗｵｹ.mp3",
                     u"日本語/日本語の歌.mp3", "Joga.mp3", "top.mp3"]:
            touch(os.path.join(self.lib, *name.split("/")))
        self.settings(currentFolder=self.lib)

    def search(self, words, env=None):
        response = self.run_cgi(query=query(words), env=env)
        self.assertEqual((response.code, response.stderr), (0, b""))
        return response

    def found(self, response):
        """Each result as "M:" and a file's path under the searched folder, or "F:" and a
        folder's; the folder each result opens must be the one it is in (or is)."""
        lines = []
        base = sjis(self.lib) + sjis(SEP)
        for shown, forms in ROW.findall(response.body):
            folder = CFOLDER_VALUE.search(forms).group(1)
            self.assertTrue(folder == sjis(self.lib) or folder.startswith(base), folder)
            played = FILE_VALUE.search(forms)
            if played:
                path = played.group(1)
                self.assertEqual(folder, sjis(self.lib) if sjis(SEP) not in path else
                                 base + path.rsplit(sjis(SEP), 1)[0])
                lines.append(b"M:" + path)
            else:
                self.assertTrue(shown.startswith(b"["), shown)
                lines.append(b"F:" + folder[len(base):])
        return [line.decode("cp932").replace(SEP, "/") for line in lines]

    def test_results_and_their_order(self):
        cases = [
            ("halo", ["M:Artist/2001 - Album/01 Halo.mp3"]),
            ("ARTIST album", ["F:Artist/2001 - Album", "M:Artist/2001 - Album/01 Halo.mp3",
                              "M:Artist/2001 - Album/02 Song.mp3"]),
            ("artist", ["F:Artist", "F:Artist/2001 - Album", "M:Artist/2001 - Album/01 Halo.mp3",
                        "M:Artist/2001 - Album/02 Song.mp3", "M:Artist/Best.m3u"]),
            # Widths: full-width letters typed plainly, half-width kana typed full width.
            (u"abc カラオケ", [u"M:ＡＢＣ/ｶﾗｵｹ.mp3"]),
            (u"日本語　歌", [u"M:日本語/日本語の歌.mp3"]),
            # The accent the browser sends as a reference matches the plain letter.
            (u"jóga", ["M:Joga.mp3"]),
            (u"JÓGA", ["M:Joga.mp3"]),
            ("cover", []),  # no file the patterns list
        ]
        for words, found in cases:
            with self.subTest(words):
                self.assertEqual(self.found(self.search(words)), found)

    def test_an_accented_name_on_disk_is_found_by_its_plain_letters(self):
        touch(os.path.join(self.lib, u"Beyoncé", "Halo.mp3"))
        found = self.found(self.search("beyonce halo"))
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("M:Beyonc") and found[0].endswith("/Halo.mp3"))

    def test_the_query_as_a_browser_sends_it(self):
        response = self.run_cgi(query="find=&Q=j%26%23243%3Bga")
        self.assertEqual(self.found(response), ["M:Joga.mp3"])
        # The field shows what was searched: the reference is the character "ó", shown as such.
        self.assertIn(b'name="Q" value="j&#243;ga"', response.body)

    def test_hostile_text_is_only_text(self):
        # A file outside the searched folder that a path or a pattern could reach.
        touch(self.path("outside.mp3"))
        touch(os.path.join(self.lib, "star*name.mp3"))
        cases = [
            (b"*", ["M:star*name.mp3"]),
            (b"?", []),
            (b"h?lo", []),
            (b"..", []),
            (b"../outside", []),
            (b"outside", []),
            (b"/etc/passwd", []),
            (b"%25", []),
            (b"\0", []),
            (b"a\0lbum", []),
            (b"&#47;", []),
            (b"&#104;alo", []),  # a reference to a character the page holds is that text
            (b"<b>", []),
            (b"x" * 10240, []),
            (b" " * 10240, None),
            (b"", None),
        ]
        for words, found in cases:
            with self.subTest(words[:20]):
                response = self.search(words)
                self.assertIn(b'<INPUT type="search" name="Q"', response.body)
                self.assertNotIn(b"<b>", response.body)
                if found is None:
                    # Only the field: no count, no results.
                    self.assertNotIn(b'role="status"', response.body)
                else:
                    self.assertEqual(self.found(response), found)
                self.assertNotIn(b"outside", b"".join(CFOLDER_VALUE.findall(response.body)))

    def test_the_field_alone(self):
        for args, query_string in [(["find"], None), ([], "find"), ([], "find=")]:
            with self.subTest(args=args, query=query_string):
                response = self.run_cgi(*args, query=query_string)
                self.assertEqual(response.code, 0)
                self.assertTrue(response.stdout.startswith(b"Content-type: text/html\r\n"))
                self.assertIn(b'<INPUT type="hidden" name="find" value="">', response.body)
                self.assertNotIn(b"<TABLE>", response.body)

    def test_a_query_whose_first_field_is_not_find_is_the_control_page(self):
        response = self.run_cgi(query="Q=halo&find=")
        self.assertIn(b'<SELECT name="FILE"', response.body)
        response = self.run_cgi(query="finder=&Q=halo")
        self.assertIn(b'<SELECT name="FILE"', response.body)

    def test_the_bounds_are_said(self):
        for i in range(201):
            touch(os.path.join(self.lib, "many", "many %03d.mp3" % i))
        response = self.search("many", env={"HTTP_ACCEPT_LANGUAGE": "en"})
        self.assertEqual(len(ROW.findall(response.body)), 200)
        self.assertIn(text("kSearchMoreResults", "en"), response.body)

        deep = self.lib
        for depth in range(34):
            deep = os.path.join(deep, "d")
        touch(os.path.join(deep, "deepest.mp3"))
        response = self.search("deepest", env={"HTTP_ACCEPT_LANGUAGE": "en"})
        self.assertEqual(self.found(response), [])
        self.assertIn(text("kSearchDepthMet", "en"), response.body)
        self.assertIn(text("kSearchNothing", "en"), response.body)
        self.assertNotIn(text("kSearchMoreResults", "en"), response.body)

    def test_the_entry_bound_is_said(self):
        many = os.path.join(self.lib, "many")
        os.mkdir(many)
        for i in range(100001):
            with open(os.path.join(many, "%06d.txt" % i), "wb"):
                pass
        response = self.search("top")
        self.assertIn(text("kSearchEntriesMet", "ja"), response.body)

    def test_under_a_root_folder_the_root_is_searched(self):
        # The current folder lies below the root; the search covers the whole root.
        self.settings(currentFolder=os.path.join(self.lib, "Artist"), rootFolder=self.lib)
        self.assertEqual(self.found(self.search("top")), ["M:top.mp3"])

    @unittest.skipIf(WINDOWS, "POSIX links")
    def test_links_out_and_back_are_not_followed(self):
        outside = self.path("outside")
        touch(os.path.join(outside, "secret.mp3"))
        os.symlink(outside, os.path.join(self.lib, "out"))
        os.symlink(os.path.join(outside, "secret.mp3"), os.path.join(self.lib, "secret.mp3"))
        os.symlink("..", os.path.join(self.lib, "Artist", "loop"))
        self.assertEqual(self.found(self.search("secret")), [])
        self.assertEqual(self.found(self.search("halo")), ["M:Artist/2001 - Album/01 Halo.mp3"])

    def test_english(self):
        # A page of tunlet's own names its language in Japanese too.
        self.assertIn(b'<HTML lang="ja">', self.search("halo").body)
        response = self.search("halo", env={"HTTP_ACCEPT_LANGUAGE": "en"})
        self.assertIn(b'<HTML lang="en">', response.body)
        self.assertIn(b'value="Play"', response.body)
        self.assertIn(b'value="Folder"', response.body)
        self.assertIn(b"1" + text("kSearchFoundCount", "en"), response.body)


class FieldOnPages(CgiTestCase):
    def test_the_control_page_and_the_remote_screen_hold_the_field(self):
        self.settings(currentFolder=self.dir)
        for args in ([], ["remote"]):
            with self.subTest(args):
                body = self.run_cgi(*args).body
                self.assertIn(b'<FORM action="tunlet.exe" method="GET"', body)
                self.assertIn(b'<INPUT type="hidden" name="find" value="">', body)
                self.assertIn(b'name="Q"', body)


@unittest.skipIf(WINDOWS, "the Windows test player's record is read by the Windows tests")
class PlayFound(PlayTestCase):
    """A result's play form: the file it names under the searched folder plays, and nothing
    else does, however the form is forged."""

    def setUp(self):
        super().setUp()
        touch(os.path.join(self.music, "sub", "deep.mp3"))
        touch(os.path.join(self.music, "sub", "notes.txt"))
        touch(self.path("outside.mp3"))

    def test_a_result_plays_its_file(self):
        for settings in [{"currentFolder": self.music},
                         {"currentFolder": os.path.join(self.music, "sub"),
                          "rootFolder": self.music}]:
            with self.subTest(settings):
                self.record = self.path("log-%d" % len(settings))
                self.settings(**settings)
                out, code = self.play([("FOUND", "1"), ("FILE", "M:sub/deep.mp3")])
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.recorded_argv(),
                                 [self.player, os.path.join(self.music, "sub", "deep.mp3")])
                self.end_players()

    def test_a_forged_result_plays_nothing(self):
        os.symlink(self.path("outside.mp3"), os.path.join(self.music, "out.mp3"))
        self.settings(currentFolder=self.music)
        for fields in [
                [("FILE", "M:../outside.mp3")],
                [("FILE", "M:" + self.path("outside.mp3"))],
                [("FILE", "M:/sub/deep.mp3")],
                [("FILE", "M:sub/../a.mp3")],
                [("FILE", "M:./a.mp3")],
                [("FILE", "M:sub//deep.mp3")],
                [("FILE", "M:sub")],
                [("FILE", "F:sub")],
                [("FILE", "M:sub/notes.txt")],
                [("FILE", "M:out.mp3")],
                [("FILE", "M:missing.mp3")],
                [("FILE", "M:a.mp3"), ("FILE", "M:b.mp3")]]:
            with self.subTest(fields):
                out, code = self.play([("FOUND", "1")] + fields)
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assert_nothing_started()


@unittest.skipUnless(WINDOWS, test_windows.ONLY_WINDOWS)
class PlayFoundWindows(test_windows.PlayCase):
    """The same under Windows: the file a result names under the folder, nothing else."""

    def test_a_result_plays_its_file_and_a_forged_one_nothing(self):
        touch(os.path.join(self.music, "sub", "deep.mp3"))
        touch(self.path("outside.mp3"))
        self.settings(currentFolder=self.folder, popt=self.klass)
        for forged in ["M:..\\outside.mp3", "M:" + Platform.program_path(self.path("outside.mp3")),
                       "M:c:outside.mp3", "M:sub\\..\\a.mp3", "M:sub", "M:\\sub\\deep.mp3"]:
            with self.subTest(forged):
                r = self.request(["play"], [("FOUND", "1"), ("FILE", forged)])
                self.assertEqual(r.stdout, REDIRECT)
        r = self.request(["play"], [("FOUND", "1"), ("FILE", "M:sub\\deep.mp3")])
        self.assertEqual(r.stdout, REDIRECT)
        # Started after every forged one: a forged start would be recorded before it.
        starts = wait_until(lambda: self.log.of("start"), test_windows.WAIT_SECONDS)
        self.assertEqual(len(starts), 1, starts)
        [start] = starts
        self.assertEqual(start["argv"], [self.player, self.klass, self.joined("sub\\deep.mp3")])


if __name__ == "__main__":
    unittest.main()
