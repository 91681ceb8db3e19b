"""The play command through the real binary: the player's exact argument list, the opened
folder as stored in tunlet.ini, and the redirect, with our own test player."""

import ctypes
import os
import signal
import subprocess
import time
import unittest
import urllib.parse

from harness import (BUILD_DIR, WINDOWS, CgiTestCase, Platform, cgi_env, sjis)

REDIRECT = b"Location: tunlet.exe\r\n\r\n"
# The longest path the platform's file functions take, in bytes.
MAX_PATH_BYTES = 259 if WINDOWS else 4095
# How long a started player may take to write its record, or a killed one to end.
PLAYER_WAIT_SECONDS = 20

# The started player is detached: once the program has ended it would belong to init. As a
# subreaper this test process inherits it instead, so it can see, wait for and reap every
# process the program left behind.
if not WINDOWS:
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot become a subreaper")


def test_player_path():
    return os.environ.get("TUNLET_TEST_PLAYER") or os.path.join(BUILD_DIR, "tests", "testplayer")


def read_records(log):
    """The test player's records in its log: lists of fields, as bytes."""
    try:
        with open(log, "rb") as f:
            data = f.read()
    except OSError:
        return []
    records, pos = [], 0
    while pos < len(data):
        end = data.index(b"\0", pos)
        count = int(data[pos:end])
        fields = data[end + 1:].split(b"\0", count)[:count]
        records.append(fields)
        pos = end + 1 + sum(len(f) + 1 for f in fields)
    return records


class PlayerStart:
    """One start record: what the player was given."""

    def __init__(self, fields):
        self.pid = int(fields[1])
        self.streams = fields[4].decode().split(",")
        self.other_descriptors = fields[5].decode()
        self.argv = [arg.decode("utf-8", "surrogateescape") for arg in fields[8:]]


def form_body(fields):
    """Urlencodes (name, value) pairs as a browser posts a Shift_JIS page's form."""
    return "&".join(urllib.parse.quote_plus(sjis(name)) + "=" +
                    urllib.parse.quote_plus(sjis(value)) for name, value in fields).encode()


def children():
    """Reaps every ended child and returns the pids of those still alive (none are seen under
    Wine, whose processes are not ours)."""
    alive = []
    if WINDOWS:
        return alive
    try:
        entries = os.listdir("/proc")
    except OSError:
        return alive
    me = os.getpid()
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        state, ppid = fields[0], int(fields[1])
        if ppid != me:
            continue
        if state == "Z":
            try:
                os.waitpid(int(entry), os.WNOHANG)
            except ChildProcessError:
                pass
        else:
            alive.append(int(entry))
    return alive


def wait_until(condition, seconds=PLAYER_WAIT_SECONDS):
    """Polls `condition` until it holds or the time is up; returns its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(0.02)


def end_process(pid):
    """Ends one child: SIGTERM, then SIGKILL if it outlives the wait; reaps it."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
        if wait_until(lambda: pid not in children(), PLAYER_WAIT_SECONDS / 2):
            return


class PlayTestCase(CgiTestCase):
    """A served folder with a fixture music folder and the test player as the player."""

    def setUp(self):
        super().setUp()
        self.assertEqual(children(), [], "a process of an earlier test is still running")
        self.addCleanup(self.end_players)
        self.player = test_player_path()
        self.music = self.path("music")
        os.mkdir(self.music)
        os.mkdir(self.path("music", "sub"))
        os.mkdir(self.path("music", "with blank"))
        for name in ("a.mp3", "b.mp3", "c.mp3", "with  blank.mp3", u"曲.mp3"):
            with open(os.path.join(self.music, name), "wb"):
                pass
        self.record = self.path("player-log")
        self.started_pids = set()

    def end_players(self):
        # Every child is ours (a pid cannot be reused before this process reaps it). A
        # recorded player that is no child has ended already, as it would have come to this
        # subreaper; it is signalled only if its pid still names the test player.
        ours = children()
        for pid in ours + [p for p in self.started_pids if p not in ours]:
            if pid in ours or self.is_test_player(pid):
                end_process(pid)
        self.assertEqual(wait_until(lambda: not children()), True,
                         "a started player did not end")

    def is_test_player(self, pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                return f.read().split(b"\0")[0] == os.fsencode(self.player)
        except OSError:
            return False

    def program(self, host_path):
        return Platform.program_path(host_path)

    def settings(self, folder, options="", player=None):
        """tunlet.ini with `player` (the test player unless given), `folder` as the current
        folder and `options`. Returns the file's bytes."""
        player = player or self.program(self.player)
        lines = ["[tunlet]", "currentFolder=" + folder, "ppath=" + player,
                 "pclass=" + os.path.basename(self.player), "popt=" + options, ""]
        self.write_ini("".join(line + "\r\n" for line in lines).encode("cp932"))
        return self.read_ini()

    def play(self, fields, extra_env=None):
        """Posts the play form; returns (stdout, exit code) once stdout reached its end."""
        body = form_body(fields)
        env = cgi_env(query="play", body=body)
        env["TUNLET_TEST_PLAYER_LOG"] = self.record
        env.update(extra_env or {})
        proc = subprocess.Popen(Platform.command(["play"]), cwd=self.dir, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        # Returns at the end of stdout and stderr; a player that kept either open would hold
        # this until the timeout, since it runs until it is told to end.
        out, err = proc.communicate(body, timeout=60)
        self.assertEqual(err, b"")
        return out, proc.returncode

    def starts(self, count=1):
        """The player's start records, once `count` of them are there (a bounded poll)."""
        def enough():
            found = [PlayerStart(r) for r in read_records(self.record) if r[0] == b"start"]
            return found if len(found) >= count else None
        found = wait_until(enough)
        self.assertIsNotNone(found, "the player wrote no start record")
        self.started_pids.update(start.pid for start in found)
        return found

    def recorded_argv(self):
        """The argument list of the one player started."""
        found = self.starts()
        self.assertEqual(len(found), 1)
        return found[0].argv

    def assert_nothing_started(self):
        self.assertEqual(wait_until(lambda: not children()), True, "a process was left")
        self.assertEqual(read_records(self.record), [], "a player was started")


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
            ("a folder entry after a file is passed on like a file", "",
             [("FILE", "M:a.mp3"), ("FILE", "F:with blank")], [], [m("a.mp3"), m("with blank")]),
            ("a value shorter than its prefix is skipped", "",
             [("FILE", "M"), ("FILE", ""), ("FILE", "M:b.mp3")], [], [m("b.mp3")]),
            ("an empty name joins to the folder itself", "", [("FILE", "M:")], [],
             [m("")]),
        ]
        for i, (what, options, fields, words, paths) in enumerate(cases):
            with self.subTest(what):
                self.record = self.path("player-log-%d" % i)
                self.settings(self.music, options)
                out, code = self.play(fields)
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.recorded_argv(), [self.player] + words + paths)
                self.end_players()

    def test_japanese_name_reaches_the_player_as_the_host_path_that_opens_it(self):
        self.settings(self.music)
        out, _ = self.play([("FILE", u"M:曲.mp3")])
        self.assertEqual(out, REDIRECT)
        argv = self.recorded_argv()
        self.assertEqual(argv, [self.player, os.path.join(self.music, u"曲.mp3")])
        with open(argv[1], "rb"):
            pass

    def test_one_separator_after_a_folder_that_ends_in_one(self):
        self.settings(self.music + "/")
        self.play([("FILE", "M:a.mp3")])
        self.assertEqual(self.recorded_argv(), [self.player, os.path.join(self.music, "a.mp3")])

    def test_relative_current_folder_gives_relative_paths(self):
        # The player runs in the program's current directory, where they resolve.
        self.settings("music")
        self.play([("FILE", "M:a.mp3"), ("FILE", "M:b.mp3")])
        self.assertEqual(self.recorded_argv(), [self.player, "music/a.mp3", "music/b.mp3"])

    def test_the_response_ends_while_the_player_still_runs(self):
        self.settings(self.music)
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

    def test_a_second_play_starts_a_second_player(self):
        self.settings(self.music)
        self.play([("FILE", "M:a.mp3")])
        self.starts(1)
        self.play([("FILE", "M:b.mp3")])
        first, second = self.starts(2)
        self.assertEqual(second.argv, [self.player, os.path.join(self.music, "b.mp3")])
        self.assertEqual(sorted(children()), sorted([first.pid, second.pid]))

    def test_a_joined_path_of_the_longest_length_is_passed(self):
        self.settings(self.music)
        name = "n" * (MAX_PATH_BYTES - len(self.music) - 1)
        self.play([("FILE", "M:" + name)])
        argv = self.recorded_argv()
        self.assertEqual(argv, [self.player, os.path.join(self.music, name)])
        self.assertEqual(len(argv[1]), MAX_PATH_BYTES)


class PlayRefused(PlayTestCase):
    """Requests that start nothing and store nothing: the redirect alone."""

    def test_requests_that_start_no_player(self):
        music = self.program(self.music)
        too_long = "n" * (MAX_PATH_BYTES - len(sjis(music)))
        cases = [
            ("no FILE field", [("PLAY", "x")]),
            ("an empty body", []),
            ("numbered from FILE1", [("FILE1", "M:a.mp3"), ("FILE2", "M:b.mp3")]),
            ("lower-case field name", [("file", "M:a.mp3")]),
            ("a single value shorter than its prefix", [("FILE", "M")]),
            ("a single empty value", [("FILE", "")]),
            ("a joined path one byte too long", [("FILE", "M:" + too_long)]),
            ("one path too long refuses the whole selection",
             [("FILE", "M:a.mp3"), ("FILE", "M:" + too_long), ("FILE", "M:b.mp3")]),
        ]
        for what, fields in cases:
            with self.subTest(what):
                before = self.settings(music)
                out, code = self.play(fields)
                self.assertEqual((out, code), (REDIRECT, 0))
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
                before = self.settings(self.program(self.music), player=player)
                out, code = self.play([("FILE", "M:a.mp3")])
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assert_nothing_started()
                self.assertEqual(self.read_ini(), before)
            self.end_players()


class PlayOpensFolder(PlayTestCase):
    """A first entry that is a folder becomes the stored current folder; nothing is played."""

    def stored_folder(self):
        for line in self.read_ini().split(b"\r\n"):
            if line.startswith(b"currentFolder="):
                return line[len(b"currentFolder="):].decode("cp932")
        return None

    def test_opened_folders(self):
        p = self.program
        music = p(self.music)
        sub = p(os.path.join(self.music, "sub"))
        cases = [
            ("a folder entry, single field", music, [("FILE", "F:sub")], sub),
            ("a folder entry first, files after it ignored", music,
             [("FILE", "F:sub"), ("FILE", "M:a.mp3"), ("FILE", "F:with blank")], sub),
            ("a folder name with a blank", music, [("FILE", "F:with blank")],
             p(os.path.join(self.music, "with blank"))),
            ("..", music, [("FILE", "F:..")], p(self.dir)),
            (".. of a folder that ends in a separator", music + Platform.separator,
             [("FILE", "F:..")], p(self.dir)),
            (".. at the root stays at the root", Platform.default_folder, [("FILE", "F:..")],
             Platform.default_folder),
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
                self.settings(folder)
                out, code = self.play(fields)
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.stored_folder(), expected)
                self.assert_nothing_started()

    def test_the_next_page_lists_the_opened_folder(self):
        self.settings(self.program(self.music))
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
                before = self.settings(music)
                out, code = self.play([("FILE", value), ("FILE", "M:a.mp3")])
                self.assertEqual((out, code), (REDIRECT, 0))
                self.assertEqual(self.read_ini(), before)
                self.assert_nothing_started()
            self.end_players()


if __name__ == "__main__":
    unittest.main()
