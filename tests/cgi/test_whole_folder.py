"""The whole-folder play (the play form's ALL button) through the real binary: tunlet.m3u8 holds
exactly the files the page lists, in the page's order, each once, as absolute UTF-8 paths; the
test player gets the option words and the playlist's path; a folder that lists no file starts
nothing and leaves the old playlist; a crash before the replace leaves the old one whole."""

import html
import os
import re
import unittest

from harness import REDIRECT, RESOURCE_POLICY, WINDOWS, run_cgi
from players import PlayTestCase
from reliability import FAULT_EXIT, fault_env, shim_available

OPTION = re.compile(rb'<OPTION value="([FM]):([^"]*)">')
OLD_PLAYLIST = b"#EXTM3U\n/old/one.mp3\n/old/two.mp3\n"
# Two pieces that overlap (every "t0*.mp3" matches both), one that lists files of a sub-folder.
PATTERNS = "*.mp3;T0*;*.m3u"


def listed_files(page):
    """The file names the page's FILE list shows, in its order, as the program's bytes."""
    return [html.unescape(name.decode("cp932")).encode("cp932")
            for kind, name in OPTION.findall(page) if kind == b"M"]


@unittest.skipIf(WINDOWS, "the Windows playlist is tested in test_windows")
class WholeFolder(PlayTestCase):
    def setUp(self):
        super().setUp()
        self.album = self.path("album")
        os.mkdir(self.album)
        self.names = []
        for i in range(10000):
            # Half of them match both pieces, a few only the second; upper and lower case.
            name = ("t%05d.mp3" if i % 2 else "T%05d.MP3") if i % 7 else "t%05d.txt"
            self.names.append(name % i)
        self.names += [u"曲 一.mp3", "rock & roll.mp3", "notes.txt", "list.m3u"]
        for name in self.names:
            with open(os.path.join(self.album, name), "wb"):
                pass
        for folder in ("Disc 1", "Disc 2.mp3", "t0 folder"):
            os.mkdir(os.path.join(self.album, folder))

    def page(self):
        r = run_cgi(self.dir)
        self.assertEqual(r.code, 0)
        return r.stdout

    def playlist(self):
        with open(self.path("tunlet.m3u8"), "rb") as f:
            return f.read()

    def test_the_playlist_holds_the_listed_files_once_each_in_order(self):
        self.settings(currentFolder=self.album, popt="--shuffle  --no-video", extension=PATTERNS)
        listed = listed_files(self.page())
        # Each name once, where it was first listed.
        expected = list(dict.fromkeys(listed))
        # The overlap is real: the page lists thousands of files twice.
        self.assertGreater(len(listed) - len(expected), 4000)
        self.assertEqual(len(expected), sum(1 for n in self.names if not n.endswith(".txt")) +
                         sum(1 for n in self.names if n.lower().startswith("t0") and
                             n.endswith(".txt")))
        out, code = self.play([("ALL", u"全曲再生")])
        self.assertEqual((out, code), (REDIRECT, 0))
        argv = self.recorded_argv()
        self.assertEqual(argv, [self.player, "--shuffle", "--no-video", self.path("tunlet.m3u8")])
        data = self.playlist()
        self.assertTrue(data.startswith(b"#EXTM3U\n"))
        lines = data.decode("utf-8").split("\n")
        self.assertEqual(lines[0], "#EXTM3U")
        self.assertEqual(lines[-1], "", "the last line ends")
        paths = lines[1:-1]
        self.assertEqual(paths, [os.path.join(self.album, n.decode("cp932")) for n in expected])
        self.assertIn(os.path.join(self.album, u"曲 一.mp3"), paths)
        self.assertIn(os.path.join(self.album, "rock & roll.mp3"), paths)
        for p in paths[:50] + paths[-50:]:
            self.assertTrue(os.path.isfile(p), p)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["album", "music", "player-log", "tunlet.ini", "tunlet.ini.lock",
                          "tunlet.m3u8"])

    def test_the_button_ahead_of_a_long_selection_is_read(self):
        # The browser posts the button first (it stands before the list): 40 selected entries
        # after it pass the form table's 32 pairs, and the whole folder still plays.
        self.settings(currentFolder=self.music)
        fields = [("ALL", u"全曲再生")] + [("FILE", "M:a.mp3")] * 40
        out, code = self.play(fields)
        self.assertEqual((out, code), (REDIRECT, 0))
        self.assertEqual(self.recorded_argv(), [self.player, self.path("tunlet.m3u8")])
        self.assertEqual(self.playlist().decode("utf-8").split("\n")[1:-1],
                         [os.path.join(self.music, n) for n in
                          ("a.mp3", "b.mp3", "c.mp3", "with  blank.mp3", u"曲.mp3")])

    def test_paths_are_absolute_and_a_piece_with_a_folder_lists_its_own_files(self):
        cases = [
            ("a relative current folder", "album/../music", "*.mp3",
             [os.path.join(self.music, n) for n in
              ("a.mp3", "b.mp3", "c.mp3", "with  blank.mp3", u"曲.mp3")]),
            ("a piece with a folder part", self.path("album"), "../music/c*.mp3;rock*",
             [os.path.join(self.music, "c.mp3"), os.path.join(self.album, "rock & roll.mp3")]),
        ]
        for what, folder, patterns, paths in cases:
            with self.subTest(what):
                self.settings(currentFolder=folder, extension=patterns)
                out, code = self.play([("ALL", "x")])
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.recorded_argv(), [self.player, self.path("tunlet.m3u8")])
                self.assertEqual(self.playlist().decode("utf-8").split("\n")[1:-1], paths)
                self.end_players()
                os.remove(self.record)

    def test_a_name_with_a_line_end_is_left_out(self):
        # Its second line would be a path of its own in the list.
        for name in ("x1.mp3\nx2.mp3", "x2.mp3", "x3\r.mp3"):
            with open(os.path.join(self.music, name), "wb"):
                pass
        self.settings(currentFolder=self.music, extension="x*")
        self.assertEqual(self.play([("ALL", "x")]), (REDIRECT, 0))
        self.assertEqual(self.recorded_argv(), [self.player, self.path("tunlet.m3u8")])
        self.assertEqual(self.playlist(),
                         b"#EXTM3U\n" + os.path.join(self.music, "x2.mp3").encode() + b"\n")

    def test_a_folder_that_lists_no_file_starts_nothing_and_keeps_the_old_playlist(self):
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(OLD_PLAYLIST)
        empty = self.path("empty")
        os.mkdir(empty)
        os.mkdir(os.path.join(empty, "only a folder.mp3"))
        for folder in (empty, self.path("no such folder")):
            with self.subTest(folder):
                self.settings(currentFolder=folder)
                self.assertEqual(
                    self.play([("ALL", "x")], log=b"tunlet: play: the folder lists no file to play\n"),
                    (b"Location: tunlet.exe?said+noplayable" + RESOURCE_POLICY + b"\r\n\r\n", 0))
                self.assert_nothing_started()
                self.assertEqual(self.playlist(), OLD_PLAYLIST)

    @unittest.skipUnless(shim_available(), "fault seam not built")
    def test_a_crash_before_the_replace_leaves_the_old_playlist_whole(self):
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(OLD_PLAYLIST)
        self.settings(currentFolder=self.music)
        out, code = self.play([("ALL", "x")], extra_env=fault_env("exit-at-rename"))
        self.assertEqual(code, FAULT_EXIT)
        self.assertEqual(out, b"")
        self.assert_nothing_started()
        self.assertEqual(self.playlist(), OLD_PLAYLIST)
        # The temporary file of the crash does not stand in the way of the next play.
        self.assertEqual(self.play([("ALL", "x")]), (REDIRECT, 0))
        self.assertEqual(self.recorded_argv(), [self.player, self.path("tunlet.m3u8")])
        self.assertEqual(len(self.playlist().split(b"\n")), 7)


if __name__ == "__main__":
    unittest.main()
