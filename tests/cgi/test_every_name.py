"""Names in every script through the real binary: listed in the Shift_JIS page (characters the
code page lacks as numeric character references), posted back as a browser posts them, and
reaching the file system, the player, tunlet.m3u8 and tunlet.ini exactly; references that stand
for characters the code page holds stay text; settings files in UTF-8, UTF-16 and with CR line
ends. The Windows build under Wine runs the same table with its own test player."""

import html
import os
import re
import unittest

import test_windows
from harness import WINDOWS, CgiTestCase, Platform, settings_file, sjis
from players import PlayTestCase, form_body

OPTION = re.compile(rb'<OPTION value="([FM]:[^"]*)">([^<]*)</OPTION>')

# (what, the name on disk): every kind of name a music library holds.
NAMES = [
    ("accented Latin", "Café.flac"),
    ("dash and umlaut", "Motörhead – Ace of Spades.flac"),
    ("Nordic", "Sigur Rós.flac"),
    ("Icelandic", "Björk - Jóga.flac"),
    ("Spanish", "Ñandú.flac"),
    ("Turkish", "İstanbul.flac"),
    ("Greek with accents", "Ελληνικά.flac"),
    ("Korean", "한국어 노래.flac"),
    ("simplified Chinese", "音乐.flac"),
    ("emoji", "emoji 🎵.flac"),
    ("a decomposed accent", "Cafe\u0301 decomposed.flac"),
    ("a name holding &amp; as it stands", "a &amp; b.flac"),
    ("Japanese", "日本語の歌.flac"),
    ("a look-alike of the backslash", "¥100.flac"),
]
FOLDER = "Beyoncé"
# A name an old Latin-1 system left: no UTF-8 (Linux only; Windows names are UTF-16).
NOT_UTF8 = b"Bj\xf6rk latin-1.flac"


def held(c):
    """Whether code page 932 holds `c` exactly (Python's codec is the code page's table)."""
    try:
        return c.encode("cp932").decode("cp932") == c
    except UnicodeError:
        return False


def text_of(name):
    """The program's text for a name: code page 932, each character it lacks as "&#N;"."""
    return b"".join(c.encode("cp932") if held(c) else b"&#%d;" % ord(c) for c in name)


def page_of(name):
    """How the page writes a name: its text, the four HTML specials of the name escaped."""
    out = b""
    for c in name:
        out += (html.escape(c).encode("ascii") if c in "&<>\"" else
                c.encode("cp932") if held(c) else b"&#%d;" % ord(c))
    return out


def posted(value):
    """What a browser posts for an option value of the page: the page's text decoded, each
    character Shift_JIS cannot hold sent as "&#N;" again, so the named entities are all that
    change."""
    for entity, byte in ((b"&lt;", b"<"), (b"&gt;", b">"), (b"&quot;", b'"'), (b"&amp;", b"&")):
        value = value.replace(entity, byte)
    return value


class Fixture:
    def make_music(self):
        for _, name in NAMES:
            with open(os.path.join(self.music, name), "wb"):
                pass
        os.mkdir(os.path.join(self.music, FOLDER))
        with open(os.path.join(self.music, FOLDER, "Halo é.flac"), "wb"):
            pass
        if not WINDOWS:
            with open(os.path.join(os.fsencode(self.music), NOT_UTF8), "wb"):
                pass

    def options(self):
        page = self.run_cgi().body
        return {value: caption for value, caption in OPTION.findall(page)}


@unittest.skipIf(WINDOWS, "the Windows test player's record is read by the Windows class below")
class EveryName(Fixture, PlayTestCase):
    def setUp(self):
        super().setUp()
        self.make_music()
        self.settings(currentFolder=self.music, extension="*.flac")

    def test_listed_with_references_and_played_one_at_a_time(self):
        options = self.options()
        for what, name in NAMES:
            with self.subTest(what):
                value = b"M:" + page_of(name)
                self.assertEqual(options.get(value), page_of(name))
                self.record = self.path("log-" + what)
                out, _ = self.play([("FILE", posted(value))])
                self.assertEqual(self.recorded_argv(), [self.player, os.path.join(self.music, name)])
                self.end_players()
        self.assertEqual(options.get(b"F:" + page_of(FOLDER)), b"[" + page_of(FOLDER) + b"]")

    def test_a_name_that_is_not_utf8_is_listed_once_and_plays(self):
        options = self.options()
        value = b"M:Bj&#63478;rk latin-1.flac"
        self.assertEqual(options.get(value), b"Bj&#65533;rk latin-1.flac")
        self.assertEqual(sum(1 for v in options if b"latin-1" in v), 1)
        self.play([("FILE", value)])
        self.assertEqual(self.recorded_argv(),
                         [self.player, os.fsdecode(os.path.join(os.fsencode(self.music), NOT_UTF8))])

    def test_several_at_once_and_the_remote_screen_jumps_to_them(self):
        picked = [name for _, name in NAMES[:6]]
        self.play([("FILE", b"M:" + text_of(n)) for n in picked])
        self.assertEqual(self.recorded_argv(),
                         [self.player] + [os.path.join(self.music, n) for n in picked])
        remote = self.run_cgi("remote").body
        for name in picked:
            self.assertIn(b"<TR><TD>" + page_of(name) + b"</TD>", remote)
        self.end_players()
        self.record = self.path("log-jump")
        body = form_body([("AT", "2")])
        self.run_cgi("jump", body=body, env={"TUNLET_TEST_PLAYER_LOG": self.record})
        self.assertEqual(self.recorded_argv(),
                         [self.player] + [os.path.join(self.music, n) for n in picked[2:]])

    def test_played_whole_the_list_holds_every_name_exactly(self):
        with open(os.path.join(self.music, "line\u2028end.flac"), "wb"):
            pass
        with open(os.path.join(self.music, "next\u0085line.flac"), "wb"):
            pass
        # A name that literally holds "&#10;" is that text: one line of its own.
        with open(os.path.join(self.music, "cut&#10;here.flac"), "wb"):
            pass
        self.play([("ALL", "x")])
        self.recorded_argv()
        with open(self.path("tunlet.m3u8"), "rb") as f:
            lines = f.read().split(b"\n")
        music = os.fsencode(self.music)
        expected = {os.path.join(music, os.fsencode(n)) for _, n in NAMES}
        expected.add(os.path.join(music, NOT_UTF8))
        expected.add(os.path.join(music, b"cut&#10;here.flac"))
        self.assertEqual(lines[0], b"#EXTM3U")
        self.assertEqual(lines[-1], b"")
        # Each exactly once; a name that a reader takes for two lines is left out.
        self.assertEqual(sorted(lines[1:-1]), sorted(expected))

    def test_opened_as_a_folder_typed_into_the_field_and_used_as_root(self):
        inside = os.path.join(self.music, FOLDER)
        self.play([("FILE", b"F:" + text_of(FOLDER))])
        self.assertIn(b"currentFolder=" + text_of(inside) + b"\r\n", self.read_ini())
        self.assertIn(b"M:Halo &#233;.flac", self.options())
        self.settings(currentFolder="/", extension="*.flac")
        self.run_cgi("change", body=form_body([("CFOLDER", text_of(inside))]))
        self.assertIn(b"currentFolder=" + text_of(inside) + b"\r\n", self.read_ini())
        self.settings(currentFolder=text_of(inside), rootFolder=text_of(inside),
                      extension="*.flac")
        options = self.options()
        self.assertIn(b"M:Halo &#233;.flac", options)
        self.assertNotIn(b"F:..", options)
        self.play([("FILE", b"M:Halo &#233;.flac")])
        self.assertEqual(self.recorded_argv(), [self.player, os.path.join(inside, "Halo é.flac")])

    def test_references_to_characters_the_code_page_holds_stay_text(self):
        # Each would be a separator, a dot, a line end or no character if it were read.
        with open(os.path.join(self.music, "&#47;.flac"), "wb"):
            pass
        hostile = ["&#0;", "&#10;", "&#13;&#10;", "&#47;", "&#46;&#46;", "&#46;&#46;&#47;x",
                   "&#55296;", "&#56320;", "&#1114112;", "&#4294967343;",
                   "&#" + "9" * 5000 + ";", "&#", "&#233", "&#x2F;", "&#0047;"]
        for text in hostile:
            with self.subTest(text=text[:20]):
                self.record = self.path("log-hostile")
                self.play([("FILE", "M:" + text)])
                self.assert_nothing_started()
                # Stored as the text it is, on one line, or (too long) not at all.
                self.run_cgi("change", body=form_body([("CFOLDER", "/tmp/" + text)]))
                ini = self.read_ini()
                self.assertEqual(ini.count(b"\n"), ini.count(b"\r\n"))
                self.assertEqual(ini.count(b"\r"), ini.count(b"\r\n"))
                if len(text) < 200:
                    self.assertIn(b"currentFolder=/tmp/" + text.encode() + b"\r\n", ini)
        # A name that literally holds "&#47;" is that text, listed and played as such.
        self.settings(currentFolder=self.music, extension="*.flac")
        self.assertIn(b"M:&amp;#47;.flac", self.options())
        self.play([("FILE", "M:&#47;.flac")])
        self.assertEqual(self.recorded_argv(), [self.player, os.path.join(self.music, "&#47;.flac")])

    def test_a_stored_reference_never_breaks_a_line_of_the_settings(self):
        for text in ("&#10;", "&#13;", "&#8232;", "&#133;"):
            with self.subTest(text=text):
                os.makedirs(os.path.join(self.music, "x" + html.unescape(text) + "y"))
                self.run_cgi("change", body=form_body([("CFOLDER", self.music + "/x" + text + "y")]))
                lines = self.read_ini().split(b"\r\n")
                self.assertTrue(all(b"\n" not in l and b"\r" not in l for l in lines))


@unittest.skipUnless(WINDOWS, "the POSIX build is tested by the class above")
class EveryNameOnWindows(Fixture, test_windows.WindowsPlayerCase):
    """The same table through the Windows build under Wine: names are UTF-16 there."""

    def setUp(self):
        super().setUp()
        self.music = self.path("music")
        os.mkdir(self.music)
        self.make_music()
        self.folder = Platform.program_path(self.music)
        self.settings(currentFolder=text_of(self.folder), popt=self.klass, extension="*.flac")

    def options(self):
        return {value: caption for value, caption in OPTION.findall(self.request([]).body)}

    def joined(self, *names):
        return "\\".join([self.folder] + list(names))

    def started(self, count):
        self.log.wait_ready(count)
        return self.log.of("start")

    def test_listed_played_opened_and_played_whole(self):
        options = self.options()
        for what, name in NAMES:
            with self.subTest(what):
                self.assertEqual(options.get(b"M:" + page_of(name)), page_of(name))
        self.assertEqual(options.get(b"F:" + page_of(FOLDER)), b"[" + page_of(FOLDER) + b"]")
        # Every name at once, as the browser posts the page's values back.
        self.request(["play"], [("FILE", posted(b"M:" + page_of(n))) for _, n in NAMES])
        [start] = self.started(1)
        self.assertEqual(start["argv"], [self.player, self.klass] +
                         [self.joined(n) for _, n in NAMES])
        remote = self.request(["remote"]).body
        for _, name in NAMES:
            self.assertIn(b"<TR><TD>" + page_of(name) + b"</TD>", remote)
        # The whole folder: tunlet.m3u8 in UTF-8, every name exactly.
        self.request(["play"], [("ALL", "x")])
        self.started(2)
        with open(self.path("tunlet.m3u8"), "rb") as f:
            lines = f.read().decode("utf-8").split("\n")
        self.assertEqual(sorted(lines[1:-1]), sorted(self.joined(n) for _, n in NAMES))
        # Typed into the folder field, opened as a folder, then as the root.
        self.request(["change"], [("CFOLDER", text_of(self.joined(FOLDER)))])
        self.assertIn(b"M:Halo &#233;.flac", self.options())
        self.settings(currentFolder=text_of(self.folder), popt=self.klass, extension="*.flac")
        self.request(["play"], [("FILE", b"F:" + text_of(FOLDER))])
        self.assertIn(b"currentFolder=" + text_of(self.joined(FOLDER)) + b"\r\n", self.read_ini())
        self.assertIn(b"M:Halo &#233;.flac", self.options())
        self.settings(currentFolder=text_of(self.joined(FOLDER)),
                      rootFolder=text_of(self.joined(FOLDER)), popt=self.klass,
                      extension="*.flac")
        options = self.options()
        self.assertIn(b"M:Halo &#233;.flac", options)
        self.assertNotIn(b"F:..", options)
        self.request(["play"], [("FILE", b"M:Halo &#233;.flac")])
        self.assertEqual(self.started(3)[2]["argv"],
                         [self.player, self.klass, self.joined(FOLDER, "Halo é.flac")])


class SettingsFileForms(Fixture, CgiTestCase):
    """tunlet.ini in the forms people's editors write."""

    def setUp(self):
        super().setUp()
        self.music = self.path("music")
        os.mkdir(self.music)
        self.make_music()
        self.inside = Platform.program_path(os.path.join(self.music, FOLDER))

    def test_utf8_with_its_mark_is_read_and_written_as_utf8(self):
        self.write_ini(b"\xef\xbb\xbf[tunlet]\r\nrootFolder=" + self.inside.encode() +
                       b"\r\ncurrentFolder=" + self.inside.encode() + b"\r\nextension=*.flac\r\n")
        self.assertIn(b"M:Halo &#233;.flac", self.options())
        # A change keeps the file UTF-8, the mark first.
        self.run_cgi("ext", body=form_body([("EXT", "*.flac;*.mp3")]))
        data = self.read_ini()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf["), data[:20])
        self.assertIn(b"rootFolder=" + self.inside.encode() + b"\r\n", data)
        self.assertIn(b"*.flac;*.mp3", data)

    def test_cr_line_ends_keep_the_root(self):
        self.write_ini(b"[tunlet]\rrootFolder=" + text_of(self.inside) + b"\rcurrentFolder=" +
                       text_of(Platform.program_path(self.music)) + b"\rextension=*.flac\r")
        options = self.options()
        self.assertIn(b"M:Halo &#233;.flac", options)  # confined to the root, shown from it
        self.assertNotIn(b"F:..", options)

    def test_utf16_is_refused_with_one_line_and_never_replaced(self):
        ini = ("[tunlet]\r\nrootFolder=%s\r\nfixedPlayer=1\r\n" % self.inside)
        cases = [("UTF-16LE with its mark", b"\xff\xfe" + ini.encode("utf-16-le")),
                 ("UTF-16LE without", ini.encode("utf-16-le")),
                 ("UTF-16BE with its mark", b"\xfe\xff" + ini.encode("utf-16-be")),
                 ("appended to a Shift_JIS file",
                  settings_file(currentFolder=text_of(Platform.program_path(self.music))) +
                  ini.encode("utf-16-le"))]
        for what, data in cases:
            with self.subTest(what):
                self.write_ini(data)
                page = self.run_cgi().body
                self.assertEqual(page.count(sjis("tunlet.ini は UTF-16")), 1)
                self.assertNotIn(sjis("rootFolder の行が読めない"), page)
                self.assertEqual(OPTION.findall(page), [])
                for word, fields in (("play", [("FILE", "M:Caf&#233;.flac")]),
                                     ("change", [("CFOLDER", text_of(self.inside))]),
                                     ("cf_path", [("PATH", "x")])):
                    r = self.run_cgi(word, body=form_body(fields))
                    self.assertTrue(r.stdout.startswith(b"Status: 403"), (word, r.stdout[:80]))
                self.run_cgi("ext", body=form_body([("EXT", "*.x")]))
                self.assertEqual(self.read_ini(), data)

    def test_a_line_that_is_not_shift_jis_is_named(self):
        self.write_ini(b"[tunlet]\r\nextension=*.flac\r\npopt=\x81\r\n")
        page = self.run_cgi().body
        self.assertIn(sjis("tunlet.ini の 3 行目は Shift_JIS"), page)
        self.write_ini(b"\xef\xbb\xbf[tunlet]\r\n; ok\r\npopt=\xff\r\n")
        self.assertIn(sjis("tunlet.ini の 3 行目は Shift_JIS"), self.run_cgi().body)
        self.write_ini(settings_file(extension="*.flac"))
        self.assertNotIn(sjis("行目は"), self.run_cgi().body)


if __name__ == "__main__":
    unittest.main()
