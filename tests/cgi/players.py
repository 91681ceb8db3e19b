"""What the black-box tests share about players: waiting on events, the form a browser posts,
the POSIX test player's records (tests/players/test_player.cpp), the processes a test leaves,
and PlayTestCase, a served folder with the POSIX test player as the player."""

import atexit
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

# form_body is the tests' own way to a posted form, imported from here by many of them.
from harness import BUILD_DIR, WINDOWS, CgiTestCase, Platform, cgi_env, form_body  # noqa: F401

# How long a started player may take to write its record, or a killed one to end.
PLAYER_WAIT_SECONDS = 60


def wait_until(condition, seconds=PLAYER_WAIT_SECONDS):
    """Polls `condition` until it holds or the time is up; returns its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(0.02)


def test_player_path():
    """The POSIX test player of this build."""
    return os.environ.get("TUNLET_TEST_PLAYER") or os.path.join(BUILD_DIR, "tests", "testplayer")


def read_records(log):
    """The POSIX test player's records in its log: lists of fields, as bytes. The player writes
    each record in one write, so a record is never seen in part."""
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


def has_started(log):
    """Whether the log holds a start record."""
    return any(record[0] == b"start" for record in read_records(log))


class PlayerStart:
    """One start record: what the player was given."""

    def __init__(self, fields):
        self.pid = int(fields[1])
        self.streams = fields[4].decode().split(",")
        self.other_descriptors = fields[5].decode()
        self.argv = [arg.decode("utf-8", "surrogateescape") for arg in fields[8:]]


_subreaper = False


def become_subreaper():
    """A started player is detached: once the program has ended it would belong to init. As a
    subreaper this test process inherits it instead, so it can see, wait for and reap every
    process the program left behind. Nothing to do under Wine, whose processes are not ours."""
    global _subreaper
    if _subreaper or WINDOWS:
        return
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot become a subreaper")
    _subreaper = True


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


def end_process(pid):
    """Ends one child: SIGTERM, then SIGKILL if it outlives the wait; reaps it."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
        if wait_until(lambda: pid not in children(), PLAYER_WAIT_SECONDS / 2):
            return


_own_player = None


def own_test_player():
    """A copy of the test player under a name of this process's own (at most 15 bytes: the
    kernel's process name), in a folder of its own that goes with the process: a play ends the
    running player of its class first, and test files that run at the same time must not end
    each other's players."""
    global _own_player
    if _own_player is None:
        folder = tempfile.mkdtemp(prefix="tunlet-player-")
        atexit.register(shutil.rmtree, folder, True)
        _own_player = os.path.join(folder, "tp%07d" % (os.getpid() % 10000000))
        shutil.copy2(test_player_path(), _own_player)
    return _own_player


class PlayTestCase(CgiTestCase):
    """A served folder with a fixture music folder and the test player as the player."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        become_subreaper()

    def setUp(self):
        super().setUp()
        self.assertEqual(children(), [], "a process of an earlier test is still running")
        self.addCleanup(self.end_players)
        self.player = test_player_path()
        if not WINDOWS:
            self.player = own_test_player()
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

    def setting_defaults(self):
        """The test player, with no option words."""
        return {"ppath": self.program(self.player), "pclass": os.path.basename(self.player),
                "popt": ""}

    def play(self, fields, extra_env=None, log=b""):
        """Posts the play form; returns (stdout, exit code) once stdout reached its end. What
        the program writes to standard error must be `log` (a failure it says is one line);
        None leaves it unchecked."""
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
        if log is not None:
            # Standard error is a text stream on Windows: its line ends are CR LF.
            self.assertEqual(err.replace(b"\r\n", b"\n") if WINDOWS else err, log)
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
