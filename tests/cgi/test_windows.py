"""The Windows tunlet.exe under Wine with our own Win32 test player (a window of a class named on
its command line, never a real player): the status row, stop, play with the exact argument list
the player's C runtime reads, the player search, the refusal for batch-file players, Japanese
names in Shift_JIS (opened folders on both targets are in test_play.py). The last two classes
(defaults, binary standard streams) run on both targets: they hold what the platform layer must
make the same or as the table says."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import uuid

from harness import (BUILD_DIR, QUIET_SETTINGS, REDIRECT, RESOURCE_POLICY, CgiTestCase, Platform,
                     cgi_env, sjis, wine_env)
from messages import ja
from players import form_body, wait_until
STATUS = re.compile(re.escape(ja("kPlayerIs") + b"<B>") + rb"(.*?)</B>")
OPTION = re.compile(rb'<OPTION value="([FM]:[^"]*)">')
RUNNING = ja("kRunning")
NOT_RUNNING = ja("kNotRunning")
# How long a player may take to show its window or to end; and a request to answer. A request
# that outlives it has hung (a handle of its output held by the player, a stop without bound).
WAIT_SECONDS = 60
REQUEST_SECONDS = 60
# Characters the command interpreter reads specially on a batch file's command line.
BATCH_SPECIALS = ["&", "|", "<", ">", "^", "%", "!", "(", ")", '"']

ONLY_WINDOWS = "window classes, WM_CLOSE and batch files exist only on Windows; the POSIX " \
               "player is tested in test_play.py"


def host_player():
    return os.path.join(BUILD_DIR, "tests", "players", "test_player.exe")


class PlayerLog:
    """The records of the test players that share one log file."""

    def __init__(self, host_path):
        self.host_path = host_path

    def events(self):
        try:
            with open(self.host_path, "rb") as f:
                data = f.read()
        except OSError:
            return []
        # A line still being written has no line feed yet.
        return [json.loads(line) for line in data.split(b"\n")[:-1]]

    def of(self, event):
        return [e for e in self.events() if e["event"] == event]

    def live(self):
        """Pids of players that showed their window and have not ended."""
        ended = {e["pid"] for e in self.events() if e["event"] in ("close", "expired")}
        return [e["pid"] for e in self.of("ready") if e["pid"] not in ended]

    def wait_ready(self, count=1):
        ready = wait_until(lambda: len(self.of("ready")) >= count, WAIT_SECONDS)
        if not ready:
            raise AssertionError("no player window after %ss: %r" % (WAIT_SECONDS,
                                                                     self.events()))


@unittest.skipUnless(Platform.windows, ONLY_WINDOWS)
class WindowsPlayerCase(CgiTestCase):
    """A served folder, a window class of this test alone, and the test player as the player."""

    def setUp(self):
        super().setUp()
        self.klass = "tunlet-test-" + uuid.uuid4().hex[:12]
        self.player_host = host_player()
        self.assertTrue(os.path.exists(self.player_host), self.player_host)
        self.player = Platform.program_path(self.player_host)
        self.log = PlayerLog(self.path("player.log"))
        self.direct = []
        self.addCleanup(self.end_players)

    def end_players(self):
        for proc in self.direct:
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=WAIT_SECONDS)
        # Players that tunlet started are closed the way tunlet closes them.
        for _ in range(len(self.log.live()) + 5):
            if not self.log.live():
                break
            self.request(["stop"])
        self.assertEqual(wait_until(lambda: not self.log.live(), WAIT_SECONDS), True,
                         "a player still runs")

    def setting_defaults(self):
        """The test player, under this test's window class."""
        return {"pclass": self.klass, "ppath": self.player}

    def player_env(self, log, **extra):
        env = {"TUNLET_WIN_PLAYER_LOG": Platform.program_path(log.host_path),
               "TUNLET_WIN_PLAYER_LIFETIME": str(WAIT_SECONDS * 4 * 1000)}
        env.update(extra)
        return env

    # A request that does not end within this fails the test.
    request_seconds = REQUEST_SECONDS

    def request_env(self):
        return self.player_env(self.log)

    def start_direct(self, klass, log, args=(), host=None, **extra):
        """A test player started by the test itself, its window shown; `log` is its own (the
        test's log is for the players that tunlet starts). `args` follow the class on its
        command line; `host` is another copy of the player to start. Under a loaded Wine a
        start now and then never reaches the program (its log stays empty): that start is ended
        and made once more, since it is the test's own set-up, not the program under test, that
        failed.
        """
        env = wine_env()
        env.update(self.player_env(log, **extra))
        for attempt in (1, 2):
            with open(self.path("direct-%d.err" % len(self.direct)), "wb") as err:
                proc = subprocess.Popen(["wine", host or self.player_host, klass, *args],
                                        cwd=self.dir, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=err)
            self.direct.append(proc)
            if attempt == 1 and not wait_until(lambda: log.events(), WAIT_SECONDS):
                proc.kill()
                proc.wait(timeout=WAIT_SECONDS)
                continue
            log.wait_ready()
            return proc

    def status(self):
        r = self.request([])
        return STATUS.search(r.body).group(1)


class StatusRow(WindowsPlayerCase):
    def test_status_follows_the_window_of_the_class(self):
        self.settings(currentFolder="none")
        self.assertEqual(self.status(), NOT_RUNNING)
        # A window of another class, even one that starts with the class name, does not count.
        self.start_direct(self.klass + "x", PlayerLog(self.path("other.log")))
        self.assertEqual(self.status(), NOT_RUNNING)
        self.start_direct(self.klass, PlayerLog(self.path("direct.log")))
        self.assertEqual(self.status(), RUNNING)
        self.assertEqual(self.request(["stop"]).stdout, REDIRECT)
        self.assertEqual(self.status(), NOT_RUNNING)


class Stop(WindowsPlayerCase):
    def test_stop_closes_only_the_first_window_of_the_class(self):
        self.settings()
        first, second = PlayerLog(self.path("1.log")), PlayerLog(self.path("2.log"))
        other = PlayerLog(self.path("other.log"))
        self.start_direct(self.klass, first)
        self.start_direct(self.klass, second)
        self.start_direct(self.klass + "x", other)
        closed = lambda: [bool(log.of("close")) for log in (first, second, other)]

        # The stop returns once the window has handled WM_CLOSE, so the record is there.
        self.assertEqual(self.request(["stop"]).stdout, REDIRECT)
        self.assertIn(closed(), ([True, False, False], [False, True, False]))
        self.assertEqual(self.request(["stop"]).stdout, REDIRECT)
        self.assertEqual(closed(), [True, True, False])
        # Nothing of the class is left: the stop changes nothing.
        self.assertEqual(self.request(["stop"]).stdout, REDIRECT)
        self.assertEqual(closed(), [True, True, False])
        self.assertEqual(len(first.of("close")) + len(second.of("close")), 2)

    def test_a_hung_player_cannot_hold_the_stop(self):
        # The player handles no message for longer than a request may take.
        self.settings()
        hung = PlayerLog(self.path("hung.log"))
        self.start_direct(self.klass, hung, TUNLET_WIN_PLAYER_HANG=str(REQUEST_SECONDS * 2 * 1000))
        self.assertEqual(self.request(["stop"]).stdout, REDIRECT)
        self.assertEqual(hung.of("close"), [])


class PlayCase(WindowsPlayerCase):
    NAMES = ["a.mp3", "with  blank.mp3", "曲 名.mp3", "曲 表", "ソ.mp3", "safe name.mp3"]

    def setUp(self):
        super().setUp()
        self.music = self.path("music")
        os.mkdir(self.music)
        for name in self.NAMES:
            with open(os.path.join(self.music, name), "wb"):
                pass
        self.folder = Platform.program_path(self.music)

    def joined(self, name):
        return self.folder + "\\" + name

    def started(self, count=1):
        self.log.wait_ready(count)
        return self.log.of("start")


class Play(PlayCase):
    def test_the_player_reads_exactly_the_arguments(self):
        self.settings(currentFolder=self.folder, popt="  %s  --opt " % self.klass)
        names = ["a.mp3", "with  blank.mp3", "曲 名.mp3", "曲 表"]
        r = self.request(["play"], [("FILE", "M:" + n) for n in names] + [("PLAY", "x")])
        # The request has ended (its output closed) while the player runs on.
        self.assertEqual(r.stdout, REDIRECT)
        [start] = self.started()
        self.assertEqual(start["argv"], [self.player, self.klass, "--opt"] +
                         [self.joined(n) for n in names])
        # Quoted only where needed; "表" (0x95 0x5C) ends a quoted argument without its second
        # byte being taken for a backslash.
        self.assertEqual(start["commandLine"], " ".join(
            [self.player, self.klass, "--opt", self.joined("a.mp3"),
             '"%s"' % self.joined("with  blank.mp3"), '"%s"' % self.joined("曲 名.mp3"),
             '"%s"' % self.joined("曲 表")]))
        self.assertEqual(self.log.live(), [start["pid"]])
        self.assertEqual(self.log.of("close"), [])

    def test_the_player_runs_detached_from_the_request(self):
        self.settings(currentFolder=self.folder, popt=self.klass)
        # The response pipe must reach its end while the player runs: no inherited handle.
        body = form_body([("FILE", "M:a.mp3")])
        env = cgi_env(query="play", body=body)
        env.update(self.player_env(self.log))
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(Platform.command(["play"]), cwd=self.dir, env=env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=Platform.stderr_sink(err))
            try:
                out, _ = proc.communicate(body, timeout=REQUEST_SECONDS)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        self.assertEqual(out, REDIRECT)
        [start] = self.started()
        self.assertEqual(self.log.live(), [start["pid"]])
        # A second play starts a second player, whether or not one runs.
        self.request(["play"], [("FILE", "M:with  blank.mp3")])
        self.assertEqual(len(self.started(2)), 2)


class PlayerSearch(PlayCase):
    """Where the player path leads: the current folder, the four extensions in order, PATH."""

    def place(self, *relative):
        for name in relative:
            target = self.path(*name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(self.player_host, target)

    def test_search_rules(self):
        cases = [
            # (what, files to place, player path, the file that runs)
            ("the extension is tried", ["tp.exe"], "tp", "tp.exe"),
            (".com comes before .exe", ["tp.exe", "tp.com"], "tp", "tp.com"),
            (".exe comes before .bat and .cmd", ["tp.cmd", "tp.bat", "tp.exe"], "tp", "tp.exe"),
            ("a path with a dot is taken as it is", ["tp.exe", "tp.x.exe", "tp.x"], "tp.x",
             "tp.x"),
            ("a folder part is kept", ["sub/tp.exe"], "sub\\tp", "sub/tp.exe"),
            ("a folder part with a slash", ["sub/tp.exe"], "sub/tp", "sub/tp.exe"),
            ("found in a PATH folder", ["bin/tpx.exe"], "tpx", "bin/tpx.exe"),
            ("the current folder before PATH", ["tpx.exe", "bin/tpx.exe"], "tpx", "tpx.exe"),
            ("a folder part searched in PATH", ["bin/deep/tp.exe"], "deep\\tp",
             "bin/deep/tp.exe"),
        ]
        env = Platform.search_path_env([self.path("bin")])
        for what, files, ppath, runs in cases:
            with self.subTest(what):
                self.place(*files)
                self.settings(currentFolder=self.folder, ppath=ppath, popt=self.klass)
                self.assertEqual(self.request(["play"], [("FILE", "M:a.mp3")], env).stdout,
                                 REDIRECT)
                [start] = self.started()
                self.assertEqual(start["module"].lower(),
                                 Platform.program_path(self.path(*runs.split("/"))).lower())
                # The first word is the player path as set, not the file found.
                self.assertEqual(start["argv"], [ppath, self.klass, self.joined("a.mp3")])
                self.end_players()
                os.remove(self.log.host_path)
                for name in files:
                    os.remove(self.path(*name.split("/")))

    def wine_reg(self, *args):
        subprocess.run(["wine", "reg"] + list(args), env=wine_env(), check=True, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def program_files(self, which, *relative):
        """A copy of the test player under the prefix's Program Files folder `which`, in
        folders of this test's own (removed at its end)."""
        prefix = wine_env().get("WINEPREFIX") or os.path.expanduser("~/.wine")
        top = os.path.join(prefix, "drive_c", which, relative[0])
        self.addCleanup(shutil.rmtree, top, True)
        target = os.path.join(prefix, "drive_c", which, *relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(self.player_host, target)
        return "C:\\" + "\\".join((which,) + relative)

    def test_a_bare_name_is_found_where_windows_installs_it(self):
        tag = uuid.uuid4().hex[:8]
        # App Paths: the user's entry names a file in a folder that is on no search path.
        app = self.path("elsewhere", "tp.exe")
        os.makedirs(os.path.dirname(app))
        shutil.copyfile(self.player_host, app)
        app_key = ("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tpapp%s.exe"
                   % tag)
        self.wine_reg("add", app_key, "/ve", "/d", '"%s"' % Platform.program_path(app), "/f")
        self.addCleanup(self.wine_reg, "delete", app_key, "/f")
        one_level = self.program_files("Program Files (x86)", "tunlet-x86-" + tag,
                                       "tpx86%s.exe" % tag)
        two_levels = self.program_files("Program Files", "tunlet-" + tag, "inner",
                                        "tpdeep%s.exe" % tag)
        cases = [
            # (what, player path, the file that runs, as the program names it)
            ("the App Paths entry, quoted", "tpapp" + tag, Platform.program_path(app)),
            ("a folder of Program Files (x86)", "tpx86%s.exe" % tag, one_level),
            ("two folders down in Program Files", "tpdeep" + tag, two_levels),
        ]
        for what, ppath, runs in cases:
            with self.subTest(what):
                self.settings(currentFolder=self.folder, ppath=ppath, popt=self.klass)
                self.assertEqual(self.request(["play"], [("FILE", "M:a.mp3")]).stdout, REDIRECT)
                try:
                    [start] = self.started()
                    self.assertEqual(start["module"].lower(), runs.lower())
                    self.assertEqual(start["argv"], [ppath, self.klass, self.joined("a.mp3")])
                finally:
                    self.end_players()
                    if os.path.exists(self.log.host_path):
                        os.remove(self.log.host_path)

    def test_a_bare_name_is_found_as_the_running_player_of_its_class(self):
        # Its own file name, in any case, with or without ".exe".
        for ppath in ["TEST_PLAYER.EXE", "test_player"]:
            with self.subTest(ppath):
                # The player runs from a folder on no search path; its window names its file.
                direct = PlayerLog(self.path("direct.log"))
                self.start_direct(self.klass, direct)
                # Another name is not taken for it, though a window of the class runs: nothing
                # starts, as the one start below shows.
                self.settings(currentFolder=self.folder, ppath="tunlet-other-player",
                              pclass=self.klass, popt=self.klass)
                self.assertEqual(self.request(["play"], [("FILE", "M:a.mp3")]).stdout,
                                 b"Location: tunlet.exe?said+notfound" + RESOURCE_POLICY +
                                 b"\r\n\r\n")
                self.settings(currentFolder=self.folder, ppath=ppath, pclass=self.klass,
                              popt=self.klass)
                self.assertEqual(self.request(["play"], [("FILE", "M:a.mp3")]).stdout, REDIRECT)
                [start] = self.started()
                self.assertEqual(start["module"].lower(),
                                 Platform.program_path(self.player_host).lower())
                self.assertEqual(start["argv"], [ppath, self.klass, self.joined("a.mp3")])
                self.end_players()
                os.remove(self.log.host_path)
                os.remove(direct.host_path)

    def test_a_slash_keeps_the_search_out_of_path(self):
        self.place("bin/deep/tp.exe", "tp.exe")
        env = Platform.search_path_env([self.path("bin")])
        # Refused at once; the request after it shows that requests reach the player.
        self.settings(currentFolder=self.folder, ppath="deep/tp", popt=self.klass)
        self.assertEqual(self.request(["play"], [("FILE", "M:a.mp3")], env).stdout,
                         b"Location: tunlet.exe?said+notfound" + RESOURCE_POLICY + b"\r\n\r\n")
        self.settings(currentFolder=self.folder, ppath="tp", popt=self.klass)
        self.assertEqual(self.request(["play"], [("FILE", "M:ソ.mp3")], env).stdout, REDIRECT)
        [start] = self.started()
        self.assertEqual(start["argv"][-1], self.joined("ソ.mp3"))


class BatchPlayer(PlayCase):
    """A ".bat" or ".cmd" player is read by the command interpreter, where quoting does not
    protect: an argument with one of its special characters is refused."""

    def write_batch(self, name):
        with open(self.path(name), "wb") as f:
            f.write(b'@"' + self.player.encode("ascii") + b'" %*\r\n')
        return Platform.program_path(self.path(name))

    def test_special_characters_are_refused_and_plain_names_run(self):
        for batch in ("play.cmd", "PLAY.BAT"):
            with self.subTest(batch):
                ppath = self.write_batch(batch)
                refused = [("popt", self.klass, "M:a%sb.mp3" % c) for c in BATCH_SPECIALS]
                refused.append(("popt", self.klass + " --x&calc", "M:a.mp3"))
                for _, options, entry in refused:
                    self.settings(currentFolder=self.folder, ppath=ppath, popt=options)
                    # Refused as ERROR_BAD_ARGUMENTS, said in the system's words (or, for a
                    # name no file has, refused before: the plain redirect).
                    self.assertIn(self.request(["play"], [("FILE", entry)]).stdout,
                                  [b"Location: tunlet.exe?said+nostart+160" + RESOURCE_POLICY + b"\r\n\r\n", REDIRECT])
                # A plain selection through the same player runs: only it is recorded.
                self.settings(currentFolder=self.folder, ppath=ppath, popt=self.klass)
                self.request(["play"], [("FILE", "M:safe name.mp3"), ("FILE", "M:a.mp3")])
                [start] = self.started()
                self.assertEqual(start["argv"][1:], [self.klass, self.joined("safe name.mp3"),
                                                     self.joined("a.mp3")])
                self.end_players()
                os.remove(self.log.host_path)


class JapaneseNames(PlayCase):
    def test_listed_in_shift_jis_and_played_back_from_that_form(self):
        os.mkdir(os.path.join(self.music, "表"))
        with open(os.path.join(self.music, "表", "内.mp3"), "wb"):
            pass
        self.settings(currentFolder=self.folder, popt=self.klass)
        values = OPTION.findall(self.request([]).body)
        for name in ("曲 名.mp3", "ソ.mp3"):
            self.assertIn(b"M:" + sjis(name), values)
        self.assertIn(b"F:" + sjis("表"), values)

        # The page's bytes posted back unchanged reach the player as the file's name.
        picked = [v for v in values if v in (b"M:" + sjis("曲 名.mp3"), b"M:" + sjis("ソ.mp3"))]
        self.request(["play"], [("FILE", v) for v in picked])
        [start] = self.started()
        self.assertEqual(sorted(start["argv"][2:]),
                         sorted([self.joined("曲 名.mp3"), self.joined("ソ.mp3")]))

        # The folder entry opens the folder; the next page lists what is in it.
        self.request(["play"], [("FILE", b"F:" + sjis("表"))])
        self.assertIn(b"currentFolder=" + sjis(self.joined("表")), self.read_ini())
        self.assertIn(b"M:" + sjis("内.mp3"), OPTION.findall(self.request([]).body))


class WholeFolder(PlayCase):
    def test_the_playlist_holds_windows_paths_in_utf8(self):
        os.mkdir(os.path.join(self.music, "sub"))
        # "曲 名.mp3" matches both pieces and is listed once.
        self.settings(currentFolder=self.folder, popt=self.klass, extension="*.mp3;曲*")
        listed = [v[2:] for v in OPTION.findall(self.request([]).body) if v.startswith(b"M:")]
        once = list(dict.fromkeys(listed))
        self.assertLess(len(once), len(listed))
        self.assertEqual(self.request(["play"], [("ALL", "全曲再生")]).stdout, REDIRECT)
        [start] = self.started()
        playlist = Platform.program_path(self.path("tunlet.m3u8"))
        self.assertEqual(start["argv"], [self.player, self.klass, playlist])
        with open(self.path("tunlet.m3u8"), "rb") as f:
            lines = f.read().decode("utf-8").split("\n")
        self.assertEqual(lines, ["#EXTM3U"] + [self.joined(n.decode("cp932")) for n in once] + [""])
        self.assertIn(self.joined("ソ.mp3"), lines)

    def test_an_empty_folder_starts_nothing(self):
        os.mkdir(self.path("empty"))
        self.settings(currentFolder=Platform.program_path(self.path("empty")), popt=self.klass)
        self.assertEqual(self.request(["play"], [("ALL", "x")]).stdout,
                         b"Location: tunlet.exe?said+noplayable" + RESOURCE_POLICY + b"\r\n\r\n")
        self.assertFalse(os.path.exists(self.path("tunlet.m3u8")))
        self.assertEqual(self.log.events(), [])


class Defaults(CgiTestCase):
    """Without a settings file each target shows its own defaults (the platform table)."""

    FIELD = re.compile(rb'<INPUT type="TEXT" name="(\w+)" value="([^"]*)" size=48 maxlength=255>')

    def test_page_without_settings(self):
        r = self.run_cgi()
        self.assertEqual(r.code, 0)
        fields = {m.group(1).decode(): m.group(2) for m in self.FIELD.finditer(r.body)}
        self.assertEqual(fields, {"CFOLDER": sjis(Platform.default_folder),
                                  "Q": b"", "EXT": b"*.mp?;*.m3u",
                                  "PATH": sjis(Platform.default_player),
                                  "CLASS": sjis(Platform.default_class), "OPT": b""})
        self.assertFalse(os.path.exists(self.path("tunlet.ini")))


class BinaryStreams(CgiTestCase):
    """Line ends go out as the program writes them, and the posted body is read whole: a text
    mode stream would double the CR and stop reading at the byte 0x1A."""

    def test_body_with_0x1a_and_line_ends_on_the_wire(self):
        self.write_ini(QUIET_SETTINGS)
        body = b"PAD=\x1a\x1a&CFOLDER=after%1Aend&CHANGE=x"
        r = self.run_cgi("change", body=body)
        self.assertEqual((r.stdout, r.code), (REDIRECT, 0))
        self.assertIn(b"currentFolder=after\x1aend\r\n", self.read_ini())


if __name__ == "__main__":
    unittest.main()
