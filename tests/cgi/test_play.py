"""The play command through the real binary: the player's exact argument list, the opened
folder as stored in tunlet.ini (on both targets), and the redirect, with our own test player."""

import os
import unittest

from harness import REDIRECT, RESOURCE_POLICY, WINDOWS, Platform, sjis, stored_folder
from players import PlayTestCase, children, read_records

# The longest path the platform's file functions take, in bytes.
MAX_PATH_BYTES = 259 if WINDOWS else 4095


@unittest.skipIf(WINDOWS, "the Windows test player's record is read by the Windows tests")
class PlayFiles(PlayTestCase):
    """The selection starts the player with its path, the option words and the joined paths."""

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(self.player), self.player)

    def test_argument_lists(self):
        m = lambda name: os.path.join(self.music, name)
        cases = [
            ("one file, a single FILE field", "", [("FILE", "M:a.mp3")], [], [m("a.mp3")]),
            ("three files, numbered by the form reader", "",
             [("FILE", "M:a.mp3"), ("FILE", "M:b.mp3"), ("FILE", "M:c.mp3"), ("PLAY", "x")],
             [], [m("a.mp3"), m("b.mp3"), m("c.mp3")]),
            ("FILE wins over numbered fields", "",
             [("FILE0", "M:b.mp3"), ("FILE", "M:a.mp3"), ("FILE1", "M:c.mp3")],
             [], [m("a.mp3")]),
            ("option words with runs of blanks and a tab", "  --no-video   -v\t-x  --y ",
             [("FILE", "M:a.mp3")], ["--no-video", "-v\t-x", "--y"], [m("a.mp3")]),
            ("one option word", "--fs", [("FILE", "M:a.mp3")], ["--fs"], [m("a.mp3")]),
            ("only blanks as options", "    ", [("FILE", "M:a.mp3")], [], [m("a.mp3")]),
            ("a name with blanks is one argument", "", [("FILE", "M:with  blank.mp3")],
             [], [m("with  blank.mp3")]),
            ("a value shorter than its prefix is skipped", "",
             [("FILE", "M"), ("FILE", ""), ("FILE", "M:b.mp3")], [], [m("b.mp3")]),
        ]
        for i, (what, options, fields, words, paths) in enumerate(cases):
            with self.subTest(what):
                self.record = self.path("player-log-%d" % i)
                self.settings(currentFolder=self.music, popt=options)
                out, code = self.play(fields)
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.recorded_argv(), [self.player] + words + paths)
                self.end_players()

    def test_japanese_name_reaches_the_player_as_the_host_path_that_opens_it(self):
        self.settings(currentFolder=self.music)
        out, _ = self.play([("FILE", u"M:曲.mp3")])
        self.assertEqual(out, REDIRECT)
        argv = self.recorded_argv()
        self.assertEqual(argv, [self.player, os.path.join(self.music, u"曲.mp3")])
        with open(argv[1], "rb"):
            pass

    def test_one_separator_after_a_folder_that_ends_in_one(self):
        self.settings(currentFolder=self.music + "/")
        self.play([("FILE", "M:a.mp3")])
        self.assertEqual(self.recorded_argv(), [self.player, os.path.join(self.music, "a.mp3")])

    def test_relative_current_folder_gives_absolute_paths(self):
        # Taken against the program's current directory, as the listing takes it; a relative
        # path handed on could begin like an option of the player.
        self.settings(currentFolder="music")
        self.play([("FILE", "M:a.mp3"), ("FILE", "M:b.mp3")])
        music = os.path.join(os.path.realpath(self.dir), "music")
        self.assertEqual(self.recorded_argv(),
                         [self.player, os.path.join(music, "a.mp3"), os.path.join(music, "b.mp3")])

    def test_the_response_ends_while_the_player_still_runs(self):
        self.settings(currentFolder=self.music)
        out, _ = self.play([("FILE", "M:a.mp3")])
        # play() has already seen the end of the program's stdout and stderr, and the player
        # only ends when it is told to.
        self.assertEqual(out, REDIRECT)
        start = self.starts()[0]
        self.assertEqual(children(), [start.pid], "the player should still be running")
        self.assertEqual([r[0] for r in read_records(self.record)], [b"start"])
        self.assertEqual(start.other_descriptors, "")
        for stream in start.streams:
            self.assertFalse(stream.startswith("pipe:"), start.streams)

    def test_a_second_play_ends_the_first_player(self):
        # One player at a time: a second player of the class would play its list beside the
        # first one's.
        self.settings(currentFolder=self.music)
        self.play([("FILE", "M:a.mp3")])
        [first] = self.starts(1)
        self.play([("FILE", "M:b.mp3")])
        first, second = self.starts(2)
        self.assertEqual(second.argv, [self.player, os.path.join(self.music, "b.mp3")])
        self.assertEqual(children(), [second.pid])
        self.assertIn([b"term", str(first.pid).encode()],
                      [r[:2] for r in read_records(self.record)])
        # ... and before the second one started.
        kinds = [(r[0], r[1]) for r in read_records(self.record)]
        self.assertLess(kinds.index((b"term", str(first.pid).encode())),
                        kinds.index((b"start", str(second.pid).encode())))

    def test_a_joined_path_of_the_longest_length_is_passed(self):
        # A file must be there: folders of 200-byte names, then a name that fills the rest;
        # the current folder is a link to them, as a settings line holds no such length.
        folder = self.music
        while MAX_PATH_BYTES - len(folder) - 1 > 255:
            folder = os.path.join(folder, "d" * 200)
            os.mkdir(folder)
        name = "n" * (MAX_PATH_BYTES - len(folder) - 1)
        with open(os.path.join(folder, name), "wb"):
            pass
        os.symlink(folder, self.path("deep"))
        self.settings(currentFolder=self.path("deep"))
        self.play([("FILE", "M:" + name)])
        argv = self.recorded_argv()
        self.assertEqual(argv, [self.player, os.path.join(folder, name)])
        self.assertEqual(len(argv[1]), MAX_PATH_BYTES)


NOTHING_SELECTED = b"Location: tunlet.exe?said+noselection" + RESOURCE_POLICY + b"\r\n\r\n"
NOT_FOUND = b"Location: tunlet.exe?said+notfound" + RESOURCE_POLICY + b"\r\n\r\n"


class PlayRefused(PlayTestCase):
    """Requests that start nothing and store nothing: the redirect, with the word for nothing
    selected where nothing was (test_press_says.py), alone otherwise."""

    def test_requests_that_start_no_player(self):
        music = self.program(self.music)
        too_long = "n" * (MAX_PATH_BYTES - len(sjis(music)))
        selected_nothing = [
            ("no FILE field", [("PLAY", "x")]),
            ("an empty body", []),
            ("numbered from FILE1", [("FILE1", "M:a.mp3"), ("FILE2", "M:b.mp3")]),
            ("lower-case field name", [("file", "M:a.mp3")]),
            ("a single value shorter than its prefix", [("FILE", "M")]),
            ("a single empty value", [("FILE", "")]),
        ]
        cases = [
            ("a joined path one byte too long", [("FILE", "M:" + too_long)]),
            ("one path too long refuses the whole selection",
             [("FILE", "M:a.mp3"), ("FILE", "M:" + too_long), ("FILE", "M:b.mp3")]),
            # Only files reach the player (more in test_player_arguments.py).
            ("a folder entry after a file refuses the whole selection",
             [("FILE", "M:a.mp3"), ("FILE", "F:with blank")]),
            ("an empty name, the folder itself", [("FILE", "M:")]),
        ]
        for what, fields, said in ([c + (True,) for c in selected_nothing] +
                                   [c + (False,) for c in cases]):
            with self.subTest(what):
                before = self.settings(currentFolder=music)
                out, code = self.play(
                    fields, log=b"tunlet: play: nothing was selected\n" if said else b"")
                self.assertEqual((out, code), (NOTHING_SELECTED if said else REDIRECT, 0))
                self.assert_nothing_started()
                self.assertEqual(self.read_ini(), before)
            self.end_players()

    def test_a_missing_player(self):
        cases = [
            ("absolute path", self.program(self.path("no-such-player"))),
            ("name searched in PATH", "no-such-tunlet-player"),
        ]
        for what, player in cases:
            with self.subTest(what):
                before = self.settings(currentFolder=self.program(self.music), ppath=player)
                # The system's words for it are Wine's own under Wine.
                log = None if WINDOWS else (
                    "tunlet: play: cannot start %s: No such file or directory\n"
                    % player).encode()
                out, code = self.play([("FILE", "M:a.mp3")], log=log)
                self.assertEqual((out, code), (NOT_FOUND, 0))
                self.assert_nothing_started()
                self.assertEqual(self.read_ini(), before)
            self.end_players()


class PlayOpensFolder(PlayTestCase):
    """A first entry that is a folder becomes the stored current folder; nothing is played. On
    both targets: the rows name the separator and the root of the one under test."""

    def test_opened_folders(self):
        p = self.program
        music = p(self.music)
        sub = p(os.path.join(self.music, "sub"))
        os.mkdir(os.path.join(self.music, "表"))
        cases = [
            # (what, the current folder, the form, the stored folder afterwards)
            ("a folder entry, single field", music, [("FILE", "F:sub")], sub),
            ("a folder entry first, files after it ignored", music,
             [("FILE", "F:sub"), ("FILE", "M:a.mp3"), ("FILE", "F:with blank")], sub),
            ("a folder name with a blank", music, [("FILE", "F:with blank")],
             p(os.path.join(self.music, "with blank"))),
            ("..", music, [("FILE", "F:..")], p(self.dir)),
            (".. of a folder that ends in a separator", music + Platform.separator,
             [("FILE", "F:..")], p(self.dir)),
            # The second byte of "表" (0x95 0x5C) is the byte of a backslash, no separator:
            # ".." leaves the whole folder.
            (".. of a folder whose name ends in the byte 0x5C", p(os.path.join(self.music, "表")),
             [("FILE", "F:..")], music),
            (".. at the root stays at the root", Platform.default_folder, [("FILE", "F:..")],
             Platform.default_folder),
            ("forward slashes in the entry are separators", music, [("FILE", "F:a/../b")],
             p(os.path.join(self.music, "b"))),
            # A backslash is a separator on Windows; on POSIX it is a byte of a name like any.
            ("a backslash in the entry", music, [("FILE", "F:a\\..\\b")],
             p(os.path.join(self.music, "b" if WINDOWS else "a\\..\\b"))),
            ("a relative current folder is stored absolute", "music", [("FILE", "F:sub")],
             p(os.path.join(os.path.realpath(self.dir), "music", "sub"))),
            ("a missing folder is stored all the same", music, [("FILE", "F:gone")],
             p(os.path.join(self.music, "gone"))),
            ("a value shorter than its prefix is skipped", music,
             [("FILE", "F"), ("FILE", "F:sub")], sub),
            ("a Japanese folder name", music, [("FILE", u"F:曲")],
             p(os.path.join(self.music, u"曲"))),
        ]
        for what, folder, fields, expected in cases:
            with self.subTest(what):
                self.settings(currentFolder=folder)
                out, code = self.play(fields)
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(stored_folder(self.dir), expected)
                self.assert_nothing_started()

    def test_the_next_page_lists_the_opened_folder(self):
        self.settings(currentFolder=self.program(self.music))
        self.play([("FILE", "F:sub")])
        with open(self.path("music", "sub", "inside.mp3"), "wb"):
            pass
        page = self.run_cgi()
        self.assertIn(b"inside.mp3", page.body)

    def test_folders_that_cannot_be_opened_change_nothing(self):
        music = self.program(self.music)
        cases = [
            ("a path one byte too long", "F:" + "n" * (MAX_PATH_BYTES - len(sjis(music)))),
            ("a name the settings file cannot carry", "F:sub\nx"),
            ("a name with a carriage return", "F:sub\r"),
        ]
        for what, value in cases:
            with self.subTest(what):
                before = self.settings(currentFolder=music)
                out, code = self.play([("FILE", value), ("FILE", "M:a.mp3")])
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.read_ini(), before)
                self.assert_nothing_started()
            self.end_players()


if __name__ == "__main__":
    unittest.main()
