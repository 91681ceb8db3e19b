"""Bad input through the real binary: bodies and lengths a web server can hand over, settings
files nobody wrote by hand, and folders whose names are not text. Each gets a defined
response and exit code, and tunlet.ini changes only when the request was meant to change it."""

import os
import random
import unittest

from harness import HTML_HEAD, REDIRECT, WINDOWS, CgiTestCase, Platform, settings_file, sjis
from messages import ASK_ENGLISH, ENGLISH_PLAIN_HEAD
from reliability import Summary, parse_ini

SUMMARY = Summary("bad_input", "bad inputs", "answered as defined",
                  "answered as defined: the defined response and exit code, tunlet.ini "
                  "changed only as meant")
MIB = 1024 * 1024


def tearDownModule():
    SUMMARY.write(__name__)


# The answer to a body above the bound of 32768 bytes, to a browser that asks for English.
TOO_LARGE = (b"Status: 413 Content Too Large\r\n" + ENGLISH_PLAIN_HEAD +
             b"This request was refused: its body is larger than the 32768 bytes that tunlet "
             b"reads.\r\n")
OLD = settings_file(extension=b"*.old", ppath=b"/usr/bin/true")


def pairs(count, first=b"", last=b""):
    body = b"&".join(b"p%d=%d" % (i, i) for i in range(count))
    return b"&".join(x for x in (first, body, last) if x)


class BadRequestTest(CgiTestCase):
    """Bad request bodies and lengths, through a command that stores what it finds."""

    # (what, command, body, CONTENT_LENGTH or None for the body's own, stored extension or
    #  None for an unchanged file, or TOO_LARGE for the refusal of a body above the bound, which
    #  changes nothing either)
    CASES = [
        ("CONTENT_LENGTH far larger than the body", "ext", b"EXT=*.big", "32768", b"*.big"),
        ("CONTENT_LENGTH above the bound", "ext", b"EXT=*.big", "100000000", TOO_LARGE),
        ("CONTENT_LENGTH beyond int", "ext", b"EXT=*.big", "99999999999999999999", TOO_LARGE),
        ("CONTENT_LENGTH negative", "ext", b"EXT=*.big", "-5", None),
        ("CONTENT_LENGTH not a number", "ext", b"EXT=*.big", "ten", None),
        ("CONTENT_LENGTH shorter than the body", "ext", b"EXT=*.bigger", "7", b"*.b"),
        ("30 KiB value the file cannot hold", "ext", b"EXT=" + b"a" * (30 * 1024), None, None),
        ("10 MiB value", "ext", b"EXT=" + b"a" * (10 * MIB), None, TOO_LARGE),
        ("30 KiB body after a short field", "ext", b"EXT=*.ten&PAD=" + b"x" * (30 * 1024), None,
         b"*.ten"),
        ("10 MiB body after a short field", "ext", b"EXT=*.ten&PAD=" + b"x" * (10 * MIB), None,
         TOO_LARGE),
        ("3,000 pairs, the field last", "ext", pairs(2999, last=b"EXT=*.late"), None, None),
        ("3,000 pairs, the field first", "ext", pairs(2999, first=b"EXT=*.first"), None,
         b"*.first"),
        ("3,000 repeats of the field", "ext", b"&".join([b"EXT=*.rep"] * 3000), None, None),
        ("NUL byte in the body", "ext", b"EXT=*.n\x00ul&X=1", None, b"*.n"),
        ("escaped NUL in the value", "ext", b"EXT=*.a%00b", None, b"*.a"),
        ("escaped line feed in the value", "ext", b"EXT=*.a%0D%0A[x]", None, None),
        ("invalid Shift_JIS in the value", "ext", b"EXT=%82%FF*.x%81", None,
         b"\x82\xff*.x\x81"),
        ("truncated escape at the end", "ext", b"EXT=*.%4", None, b"*.\x40"),
        ("unknown command word with a huge body", "nosuch", b"EXT=" + b"z" * MIB, None,
         TOO_LARGE),
    ]

    def test_table(self):
        for what, word, body, length, stored in self.CASES:
            with self.subTest(what), SUMMARY.part(what):
                self.write_ini(OLD)
                env = dict(ASK_ENGLISH, **({"CONTENT_LENGTH": length} if length is not None
                                           else {}))
                r = self.run_cgi(word, body=body, env=env, timeout=120)
                answer = TOO_LARGE if stored is TOO_LARGE else REDIRECT
                self.assertEqual((r.code, r.stdout), (0, answer), r.stderr[-2000:])
                after = self.read_ini()
                if stored is None or stored is TOO_LARGE:
                    self.assertEqual(after, OLD)
                else:
                    self.assertEqual(parse_ini(after)[b"tunlet"][b"extension"], stored)
                    self.assertEqual(parse_ini(after)[b"tunlet"][b"ppath"], b"/usr/bin/true")

    @SUMMARY.case("1,500 selected entries")
    def test_many_selected_entries(self):
        """Only 32 fields are read: the first selected folder opens, nothing else happens."""
        os.mkdir(self.path("sub"))
        self.write_ini(settings_file(currentFolder=Platform.program_path(self.dir).encode()))
        body = b"&".join([b"FILE=F%3Asub"] + [b"FILE=M%%3Ax%d.mp3" % i for i in range(1499)])
        r = self.run_cgi("play", body=body, timeout=120)
        self.assertEqual((r.code, r.stdout), (0, REDIRECT))
        folder = parse_ini(self.read_ini())[b"tunlet"][b"currentfolder"]
        self.assertEqual(folder, Platform.program_path(self.path("sub")).encode())


class BadSettingsTest(CgiTestCase):
    """Settings files and folders the program did not write."""

    def assert_page(self):
        r = self.run_cgi(timeout=120)
        self.assertEqual(r.code, 0, r.stderr[-2000:])
        self.assertTrue(r.stdout.startswith(HTML_HEAD), r.stdout[:200])
        return r.body

    def assert_command(self, word, body):
        r = self.run_cgi(word, body=body, timeout=120)
        self.assertEqual((r.code, r.stdout), (0, REDIRECT), r.stderr[-2000:])

    @SUMMARY.case("settings of random bytes")
    def test_settings_of_random_bytes(self):
        data = random.Random(932).randbytes(64 * 1024)
        self.write_ini(data)
        self.assert_page()
        self.assertEqual(self.read_ini(), data, "a page never writes")
        # Noise holds NUL bytes, as UTF-16 does: what it says cannot be told, so a command
        # answers but never replaces it (the page says so in one line).
        self.assert_command("ext", b"EXT=*.rnd")
        self.assertEqual(self.read_ini(), data)
        self.assertIn(sjis("tunlet.ini は UTF-16"), self.assert_page())

    @SUMMARY.case("settings of 100,000 lines")
    def test_settings_of_100000_lines(self):
        lines = b"".join(b"key%d=value %d\r\n" % (i, i) for i in range(100000))
        full = b"[tunlet]\r\npopt=old\r\n" + lines + b"currentFolder=/nowhere\r\n\r\n"
        self.write_ini(full)
        self.assert_page()
        self.assertEqual(self.read_ini(), full)
        # The first 256 lines fill the store: a new key is refused and nothing is written.
        self.assert_command("ext", b"EXT=*.full")
        self.assertEqual(self.read_ini(), full)
        # A key among the first 256 is replaced; the file keeps what the store holds.
        self.assert_command("cf_opt", b"OPT=--x")
        saved = parse_ini(self.read_ini())[b"tunlet"]
        self.assertEqual(len(saved), 256)
        self.assertEqual((saved[b"popt"], saved[b"key254"]), (b"--x", b"value 254"))

    @SUMMARY.case("settings line of 1 MiB")
    def test_settings_line_of_one_mebibyte(self):
        # Read in pieces: the first holds the key and the head of the value, the rest have no
        # "=" and are passed over.
        head = b"currentFolder=/" + b"y" * (MIB - 15)
        self.write_ini(b"[tunlet]\r\n" + head + b"\r\nppath=/usr/bin/true\r\n\r\n")
        body = self.assert_page()
        self.assertIn(b'value="/' + b"y" * 200, body)
        self.assert_command("ext", b"EXT=*.mib")
        saved = parse_ini(self.read_ini())[b"tunlet"]
        self.assertEqual(saved[b"extension"], b"*.mib")
        self.assertEqual(saved[b"ppath"], b"/usr/bin/true")
        self.assertTrue(head.startswith(b"currentFolder=" + saved[b"currentfolder"]))
        self.assertLess(len(saved[b"currentfolder"]), 255)

    @SUMMARY.case("settings with NUL bytes")
    def test_settings_with_nul_bytes(self):
        self.write_ini(b"[tunlet]\r\nextension=*.a\x00junk\r\nppath=/usr/bin/\x00true\r\n\r\n")
        body = self.assert_page()
        self.assertIn(b'name="EXT" value="*.a"', body)
        # A file with NUL bytes (UTF-16, or appended to) is never replaced by a command.
        before = self.read_ini()
        self.assert_command("ext", b"EXT=*.c")
        self.assertEqual(self.read_ini(), before)

    @SUMMARY.case("current folder of 10,000 bytes")
    def test_current_folder_of_10000_bytes(self):
        long_folder = settings_file(currentFolder=b"/" + b"d" * 9999)
        self.write_ini(long_folder)
        self.assert_page()
        self.assertEqual(self.read_ini(), long_folder)
        self.write_ini(OLD)
        self.assert_command("change", b"CFOLDER=/" + b"d" * 9999)
        self.assertEqual(self.read_ini(), OLD, "a folder the file cannot hold is refused")

    @SUMMARY.case("current folder of invalid Shift_JIS")
    def test_current_folder_of_invalid_shift_jis(self):
        data = settings_file(currentFolder=b"/tmp/\x82\xff\x81")
        self.write_ini(data)
        self.assert_page()
        self.assertEqual(self.read_ini(), data)

    @SUMMARY.case("folder of names that are not UTF-8")
    @unittest.skipIf(WINDOWS, "file names there are UTF-16")
    def test_folder_of_names_that_are_not_utf8(self):
        music = self.path("music")
        os.mkdir(music)
        for name in (b"\xff\xfe.mp3", b"caf\xe9.mp3", b"\xe3\x81.m3u", b"ok.mp3"):
            open(os.path.join(os.fsencode(music), name), "wb").close()
        os.mkdir(os.path.join(os.fsencode(music), b"\xc3("))
        data = settings_file(currentFolder=music.encode())
        self.write_ini(data)
        body = self.assert_page()
        self.assertIn(b"ok.mp3", body)
        self.assertEqual(self.read_ini(), data)


if __name__ == "__main__":
    unittest.main()
