"""The transport commands and the row of what plays, through the real binary, with the real mpv
and its MPRIS plugin on a private session bus that the test starts and ends. What the player
does is read back over the bus (busctl), never through tunlet."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (FORBIDDEN_HEAD, REDIRECT, RESOURCE_POLICY, WINDOWS, CgiTestCase,
                     settings_lock_held, sjis)
from messages import english_of, ja, without_names
from players import become_subreaper, children, end_process, wait_until

MPRIS_PLUGIN = "/etc/mpv/scripts/mpris.so"
PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player"
# The program's whole budget on the bus is half a second.
BUDGET_SECONDS = 0.5
# A request that cannot reach the player may take the budget and then this many times as long
# as one that needs no wait on the bus at all, measured beside it in the same run, or at least
# MARGIN_SECONDS: the load of the machine slows both alike, while a wait for the player without
# the budget's bound (the bus library's own 25 s, or for ever) stays far above.
BASELINE_FACTOR = 10
MARGIN_SECONDS = 5
# The tracks: (file name, title, artist); the second is all Japanese.
TRACKS = [
    ("one.ogg", "First Song", "Alpha"),
    (u"二曲目.ogg", u"二番目の歌", u"歌手"),
    ("three.ogg", "Third <&>", "Gamma \"G\""),
]
ROW_MARK = b"tunlet.exe?pause"
WORDS = ["pause", "next", "prev", "volup", "voldown"]

MISSING = [tool for tool in ("mpv", "dbus-daemon", "sox", "busctl") if not shutil.which(tool)]
if not os.path.exists(MPRIS_PLUGIN):
    MISSING.append("mpv-mpris")


class PrivateBus:
    """A session bus of the test's own, in a folder of its own; `env` reaches it."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "bus")
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
             "--address=unix:path=" + self.socket],
            capture_output=True, check=True, timeout=30).stdout.decode().split()
        self.address, self.pid = out[0], int(out[1])
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def close(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def busctl(self, *args):
        out = subprocess.run(["busctl", "--user", "--json=short"] + list(args),
                             env=dict(os.environ, **self.env), capture_output=True, timeout=10)
        return json.loads(out.stdout) if out.returncode == 0 and out.stdout.strip() else None

    def mpris_names(self):
        names = self.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "ListNames")
        return [n for n in (names or {"data": [[]]})["data"][0]
                if n.startswith("org.mpris.MediaPlayer2.")]

    def get(self, prop):
        names = self.mpris_names()
        if not names:
            return None
        answer = self.busctl("get-property", names[0], "/org/mpris/MediaPlayer2",
                             PLAYER_INTERFACE, prop)
        return answer and answer["data"]

    def set_volume(self, volume):
        subprocess.run(["busctl", "--user", "set-property", self.mpris_names()[0],
                        "/org/mpris/MediaPlayer2", PLAYER_INTERFACE, "Volume", "d", str(volume)],
                       env=dict(os.environ, **self.env), check=True, timeout=10)

    def title(self):
        metadata = self.get("Metadata") or {}
        return metadata.get("xesam:title", {}).get("data")


class SilentBus:
    """A socket that takes every connection and never says a word; with `accept` False it
    takes none, and reached() tells whether anyone connected."""

    def __init__(self, folder, accept=True):
        self.path = os.path.join(folder, "silent")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(16)
        self.server.settimeout(0.2)
        self.held = []
        self.stopping = False
        self.thread = threading.Thread(target=self._accept, daemon=True)
        if accept:
            self.thread.start()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.path}

    def reached(self):
        """Whether a connection waits to be taken. A client that connected and ended since
        still waits in the queue: once the program has ended, this is the whole answer."""
        self.server.setblocking(False)
        try:
            self.held.append(self.server.accept()[0])
            return True
        except BlockingIOError:
            return False

    def _accept(self):
        deadline = time.monotonic() + 300
        while not self.stopping and time.monotonic() < deadline:
            try:
                self.held.append(self.server.accept()[0])
            except OSError:
                pass

    def close(self):
        self.stopping = True
        if self.thread.is_alive():
            self.thread.join(5)
        for s in self.held:
            s.close()
        self.server.close()
        os.unlink(self.path)


@unittest.skipIf(WINDOWS, "the Windows transport is tested with the Win32 test player")
@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class TransportCase(CgiTestCase):
    """A music folder of tagged tracks, a private bus, and mpv as the player under a name of
    this test's own (a link), so that no other mpv of the machine counts as the player."""

    # The tracks (file name, title, artist) and the player's name: one of this process's own
    # (at most 15 bytes, the kernel's process name), so that no test run at the same time, on
    # this machine, sees this test's player as its own.
    TRACKS = TRACKS
    PLAYER_NAME = "tm%07d" % (os.getpid() % 10000000)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        become_subreaper()
        cls.fixture = tempfile.mkdtemp(prefix="tunlet-transport-")
        cls.music = os.path.join(cls.fixture, "music")
        os.mkdir(cls.music)
        for name, title, artist in cls.TRACKS:
            subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "--comment", "TITLE=" + title,
                            "--add-comment", "ARTIST=" + artist, os.path.join(cls.music, name),
                            "synth", "120", "sine", "440"], check=True, timeout=60)
        cls.player = os.path.join(cls.fixture, cls.PLAYER_NAME)
        os.symlink(shutil.which("mpv"), cls.player)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fixture, True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.assertEqual(children(), [], "a process of an earlier test is still running")
        self.bus = PrivateBus(self.dir)
        self.addCleanup(self.bus.close)
        self.addCleanup(self.end_players)
        self.settings()

    def end_players(self):
        for pid in children():
            end_process(pid)
        self.assertTrue(wait_until(lambda: not children()), "a started player did not end")

    def setting_defaults(self):
        """The music folder, and mpv under this test's name with no picture, sound or
        terminal."""
        return {"currentFolder": self.music, "ppath": self.player, "pclass": self.PLAYER_NAME,
                "popt": "--no-video --ao=null --no-terminal"}

    def request_env(self):
        return dict(self.bus.env, HTTP_HOST="127.0.0.1:8080")

    def timed(self, *args, **kwargs):
        """request() and the seconds it took."""
        started = time.monotonic()
        response = self.request(*args, **kwargs)
        return response, time.monotonic() - started

    def assert_within_budget(self, seconds, baselines, what):
        """Fails unless `seconds` is within the bus budget and the margin of the slowest of
        `baselines` (the same binary's requests that wait for nothing)."""
        bound = BUDGET_SECONDS + max(MARGIN_SECONDS, BASELINE_FACTOR * max(baselines))
        self.assertLess(seconds, bound, "%s took %.2f s, one that waits for nothing %.2f s" %
                        (what, seconds, max(baselines)))

    def command(self, word, env=None):
        """A press of `word`'s button: a POST without fields."""
        self.assertEqual(self.request(word, env=env, body=b"").stdout, REDIRECT, word)

    def page(self, env=None):
        return self.request(env=env).body

    def play_all(self):
        response = self.request("play", [("FILE", "M:" + name) for name, _, _ in TRACKS])
        self.assertEqual(response.stdout, REDIRECT)
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Playing"),
                        "mpv did not start playing on the bus")
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[0][1]))


class RowAndCommands(TransportCase):
    def test_the_row_shows_what_plays(self):
        self.play_all()
        page = self.page()
        self.assertIn(b"<B>" + ja("kPlaying") + b"</B> Alpha - First Song 0:0", page)
        self.assertIn(b" / 2:00 " + ja("kVolume") + b"100%", page)
        for word, caption in [("prev", "kPrevious"), ("pause", "kPlayPause"), ("next", "kNext"),
                              ("voldown", "kVolumeDown"), ("volup", "kVolumeUp")]:
            self.assertIn(sjis(u'<FORM action="tunlet.exe?%s" method="POST"' % word), page)
            self.assertIn(b'value="' + ja(caption) + b'"></FORM>', page)
        # Between the status row and the folder row.
        self.assertLess(page.index(ja("kRunning")), page.index(ROW_MARK))
        self.assertLess(page.index(ROW_MARK), page.index(b"tunlet.exe?change"))

    def test_the_row_in_english(self):
        self.play_all()
        self.command("pause")
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Paused"))
        japanese = self.request()
        english = self.request(env={"HTTP_ACCEPT_LANGUAGE": "en-US,en;q=0.9"})
        self.assertIn(b"<B>Paused</B> Alpha - First Song 0:0", english.stdout)
        self.assertIn(b'value="Play/Pause"></FORM>', english.stdout)
        # The row's texts are the table's; apart from the names listed, all ASCII.
        self.assertEqual(english.stdout, english_of(japanese.stdout))
        self.assertTrue(without_names(english.stdout).isascii())

    def test_without_an_address_the_bus_of_the_runtime_folder(self):
        self.play_all()
        # The private bus's socket is "bus" in the test's folder.
        page = self.page(env={"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": self.dir})
        self.assertIn(b"<B>" + ja("kPlaying") + b"</B> Alpha - First Song ", page)

    def test_pause_next_and_prev(self):
        self.play_all()
        self.command("pause")
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Paused"))
        self.assertIn(b"<B>" + ja("kPaused") + b"</B>", self.page())
        self.command("pause")
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Playing"))
        self.command("next")
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[1][1]), self.bus.title())
        # The Japanese title and artist, on the page in code page 932.
        self.assertIn(b"<B>" + ja("kPlaying") + b"</B> " + sjis(u"歌手 - 二番目の歌 "),
                      self.page())
        self.command("next")
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[2][1]))
        # Every value is escaped.
        self.assertIn(b"Gamma &quot;G&quot; - Third &lt;&amp;&gt; ", self.page())
        self.command("prev")
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[1][1]))

    def test_the_service_named_for_the_class(self):
        # The class is the plugin's own name: the command finds the player by that name and
        # the owner of it, the page by the process; both ways reach the same player.
        self.play_all()
        self.settings(pclass="mpv")
        self.command("pause")
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Paused"))
        self.assertIn(b"<B>" + ja("kPaused") + b"</B> Alpha - First Song ", self.page())
        self.command("next")
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[1][1]))

    def test_volume_moves_by_a_tenth_and_stops_at_the_ends(self):
        self.play_all()
        # (start, word, expected after it)
        cases = [(1.0, "voldown", 0.9), (0.9, "volup", 1.0), (1.0, "volup", 1.0),
                 (0.5, "voldown", 0.4), (0.1, "voldown", 0.0), (0.0, "voldown", 0.0),
                 (0.0, "volup", 0.1), (0.05, "voldown", 0.0), (0.95, "volup", 1.0)]
        for start, word, expected in cases:
            with self.subTest(start=start, word=word):
                self.bus.set_volume(start)
                self.assertTrue(wait_until(lambda: abs(self.bus.get("Volume") - start) < 1e-6))
                self.command(word)
                self.assertTrue(
                    wait_until(lambda: abs(self.bus.get("Volume") - expected) < 1e-6, 5),
                    self.bus.get("Volume"))
        self.bus.set_volume(0.4)
        self.assertTrue(wait_until(lambda: ja("kVolume") + b"40%" in self.page()))

    def test_each_word_from_another_site_is_refused(self):
        self.play_all()
        for word in WORDS:
            with self.subTest(word):
                volume, status = self.bus.get("Volume"), self.bus.get("PlaybackStatus")
                response = self.request(word, env={"HTTP_SEC_FETCH_SITE": "cross-site"},
                                        body=b"")
                self.assertEqual(response.head, FORBIDDEN_HEAD + RESOURCE_POLICY)
                # A command sent waits for the player's reply before the program ends, so the
                # player has handled it by now; a change of track shows only once the next file
                # is loaded, so the refused press is also sent to a bus that notes whether it is
                # reached at all.
                self.assertEqual((self.bus.get("Volume"), self.bus.get("PlaybackStatus"),
                                  self.bus.title()), (volume, status, TRACKS[0][1]))
                silent = SilentBus(self.dir, accept=False)
                try:
                    response = self.request(word, env=dict(silent.env,
                                                           HTTP_SEC_FETCH_SITE="cross-site"),
                                            body=b"")
                    self.assertEqual(response.head, FORBIDDEN_HEAD + RESOURCE_POLICY)
                    self.assertFalse(silent.reached(), "the refused press reached for the bus")
                finally:
                    silent.close()

    def test_the_commands_take_no_settings_lock(self):
        # A lock held by another command all the while: a command that waited for it would be
        # given up after the lock wait and answered 503, and change nothing.
        self.play_all()
        with settings_lock_held(self.dir):
            self.command("pause")
            self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Paused"))


class WithoutControl(TransportCase):
    """Where nothing can be controlled, the page is the one without the row, within the
    bound, and each command is a redirect that changes nothing."""

    def state(self):
        return (self.bus.get("PlaybackStatus"), self.bus.get("Volume"), self.bus.title())

    def baseline(self, word=None):
        """The seconds of a request of `word` (None: the page) that waits for nothing: its bus
        address leads nowhere."""
        _, seconds = self.timed(word, env={"DBUS_SESSION_BUS_ADDRESS":
                                           "unix:path=" + self.path("no-bus")},
                                body=None if word is None else b"")
        return seconds

    def check_no_control(self, env, running, player_state=None):
        # Each timed request has a baseline just before it, so that a load that comes and goes
        # meets both.
        baselines = [self.baseline()]
        page, seconds = self.timed(env=env)
        self.assert_within_budget(seconds, baselines, "the page")
        self.assertNotIn(ROW_MARK, page.body)
        self.assertIn(b"<B>" + ja("kRunning" if running else "kNotRunning") + b"</B>",
                      page.body)
        ini = self.read_ini()
        for word in WORDS:
            baselines.append(self.baseline(word))
            response, seconds = self.timed(word, env=env, body=b"")
            self.assertEqual(response.stdout, REDIRECT, word)
            self.assert_within_budget(seconds, baselines, word)
        # Each program has ended: what it saves is saved.
        self.assertEqual(self.read_ini(), ini)
        if player_state is not None:
            self.assertEqual(self.state(), player_state)

    def test_no_bus(self):
        self.play_all()
        before = self.state()
        for what, env in [
                ("a bus address that leads nowhere",
                 {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.path("no-bus")}),
                ("no address and no runtime folder",
                 {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": None}),
                ("a runtime folder without a bus",
                 {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": self.music})]:
            with self.subTest(what):
                self.check_no_control(env, True, before)

    def test_a_silent_bus(self):
        self.play_all()
        before = self.state()
        silent = SilentBus(self.dir)
        self.addCleanup(silent.close)
        self.check_no_control(silent.env, True, before)

    def test_a_player_without_the_interface(self):
        self.settings(popt="--no-video --ao=null --no-terminal --load-scripts=no")
        response = self.request("play", [("FILE", "M:" + TRACKS[0][0])])
        self.assertEqual(response.stdout, REDIRECT)
        self.assertTrue(wait_until(lambda: b"<B>" + ja("kRunning") + b"</B>" in self.page()))
        self.check_no_control({}, True)
        self.assertEqual(self.bus.mpris_names(), [])

    def test_a_player_that_never_replies(self):
        self.play_all()
        pid = children()[0]
        os.kill(pid, signal.SIGSTOP)
        try:
            self.check_no_control({}, True)
        finally:
            os.kill(pid, signal.SIGCONT)

    def test_no_player(self):
        self.check_no_control({}, False)


if __name__ == "__main__":
    unittest.main()
