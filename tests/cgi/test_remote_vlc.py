"""Play from here with a second real MPRIS player, one that holds a track list: Debian's VLC
(cvlc with its D-Bus control) on a private session bus. Its TrackList's Tracks is the list it
was given, so a jump is its GoTo with the id read from Tracks: the same VLC process goes on
with the chosen entry. VLC refuses to run as root, so under root the bus, VLC and the program
run as the unprivileged user "nobody" (as a web server runs the program); what VLC does is
read back over the bus with busctl, as that user. VLC runs as a copy under a name of this
process's own, which is its class too: a play ends the running player of its class first, and
under the name "vlc" it would end the user's own VLC, or another test run's."""

import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import (EXE, REDIRECT, RESOURCE_POLICY, WINDOWS, cgi_env, request, settings_file,
                     sjis)
from messages import text
from players import become_subreaper, children, end_process, wait_until

PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player"
TRACKS = [("a-one.ogg", "One"), ("b-two.ogg", "Two"), ("c-three.ogg", "Three")]
# cvlc's own words: VLC without its interface.
OPTIONS = "-I dummy --control dbus --aout dummy --no-video --no-loop"
MISSING = [t for t in ("vlc", "dbus-daemon", "sox", "busctl") if not shutil.which(t)]
# At most 15 bytes, the kernel's process name.
PLAYER_NAME = "tv%07d" % (os.getpid() % 10000000)
AS_ROOT = os.getuid() == 0
RUN_USER = "nobody"


@unittest.skipIf(WINDOWS, "VLC's D-Bus control is the Linux side")
@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class VlcJump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        become_subreaper()

    def setUp(self):
        self.assertEqual(children(), [], "a process of an earlier test is still running")
        self.dir = tempfile.mkdtemp(prefix="tunlet-vlc-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.chmod(self.dir, 0o755)
        self.music = os.path.join(self.dir, "music")
        os.mkdir(self.music)
        for name, title in TRACKS:
            subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "--comment", "TITLE=" + title,
                            os.path.join(self.music, name), "synth", "120", "sine", "440"],
                           check=True, timeout=60)
        self.served = os.path.join(self.dir, "served")
        os.mkdir(self.served)
        player = os.path.join(self.dir, PLAYER_NAME)
        shutil.copy2(os.path.realpath(shutil.which("vlc")), player)
        with open(os.path.join(self.served, "tunlet.ini"), "wb") as f:
            f.write(settings_file(currentFolder=self.music, ppath=player, pclass=PLAYER_NAME,
                                  popt=OPTIONS, extension="*.ogg"))
        # The program runs from the test's own folder: the checkout may lie in a home that the
        # unprivileged user cannot enter (/root).
        self.exe = os.path.join(self.dir, "tunlet.exe")
        shutil.copy2(EXE, self.exe)
        if AS_ROOT:
            user = pwd.getpwnam(RUN_USER)
            for folder, _, files in os.walk(self.dir):
                for p in [folder] + [os.path.join(folder, n) for n in files]:
                    os.chown(p, user.pw_uid, user.pw_gid)
        self.socket = os.path.join(self.dir, "bus")
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
             "--address=unix:path=" + self.socket], capture_output=True, check=True, timeout=30,
            **self.as_user()).stdout.decode().split()
        self.bus_pid = int(out[1])
        self.addCleanup(self.end_all)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.socket, "HOME": self.dir}

    def as_user(self):
        return {"user": RUN_USER, "group": "nogroup", "extra_groups": []} if AS_ROOT else {}

    def end_all(self):
        for pid in children():
            end_process(pid)
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.assertTrue(wait_until(lambda: not children()), "a started process did not end")

    def request(self, word, fields):
        """The answer to one request, by this test's copy of the program as its user."""
        return request(self, self.served, word, fields, dict(self.env, HTTP_HOST="127.0.0.1"),
                       command=[self.exe, word], run_as=self.as_user()).stdout

    def page(self, query="remote"):
        env = cgi_env(query=query, extra=self.env)
        return subprocess.run([self.exe] + query.split("+"), cwd=self.served, env=env,
                              capture_output=True, timeout=60, **self.as_user()).stdout

    def busctl(self, *args):
        out = subprocess.run(["busctl", "--user", "--json=short"] + list(args),
                             env=dict(os.environ, **self.env), capture_output=True, timeout=10,
                             **self.as_user())
        return json.loads(out.stdout) if out.returncode == 0 and out.stdout.strip() else None

    def title(self):
        meta = self.busctl("get-property", "org.mpris.MediaPlayer2.vlc", "/org/mpris/MediaPlayer2",
                           PLAYER_INTERFACE, "Metadata")
        return meta and meta["data"].get("xesam:title", {}).get("data")

    def vlc(self):
        found = []
        for pid in children():
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == PLAYER_NAME:
                        found.append(pid)
            except OSError:
                pass
        return found

    def check_jump(self, play_fields):
        self.assertEqual(self.request("play", play_fields), REDIRECT)
        self.assertTrue(wait_until(lambda: self.title() == "One"), "VLC did not play on the bus")
        [player] = self.vlc()
        # The list is VLC's own, with the titles its metadata gives.
        self.assertIn(sjis(u"<TD>♪<B>One</B>"), self.page())
        answer = self.request("jump", [("AT", "2"), ("BACK", "remote")])
        self.assertEqual(answer, b"Location: tunlet.exe?remote" + RESOURCE_POLICY + b"\r\n\r\n")
        self.assertTrue(wait_until(lambda: self.title() == "Three"), self.title())
        # The same VLC: it went to the entry in its own list, nobody started it anew.
        self.assertEqual(self.vlc(), [player])
        self.assertTrue(wait_until(lambda: sjis(u"<TD>♪<B>Three</B>") in self.page()))
        self.request("jump", [("AT", "1")])
        self.assertTrue(wait_until(lambda: self.title() == "Two"), self.title())
        self.assertEqual(self.vlc(), [player])

    def test_goto_in_the_list_of_a_selection(self):
        self.check_jump([("FILE", "M:" + name) for name, _ in TRACKS])

    def test_goto_in_the_whole_folder_it_was_given_as_one_list(self):
        self.check_jump([("ALL", "x")])

    def rows(self):
        """The names on the screen's list, the playing one with "*"."""
        return [(b"*" if m.group(1) else b"") + m.group(2) for m in re.finditer(
            b"<TR><TD>(" + sjis(u"♪") + b"<B>)?(.*?)(?:</B>)?</TD>", self.page())]

    def recorded(self):
        with open(os.path.join(self.served, "tunlet.m3u8"), "rb") as f:
            return [os.path.basename(line).decode() for line in f.read().split(b"\n")[1:-1]]

    def loop_and_shuffle(self):
        return [self.busctl("get-property", "org.mpris.MediaPlayer2.vlc",
                            "/org/mpris/MediaPlayer2", PLAYER_INTERFACE, name)["data"]
                for name in ("LoopStatus", "Shuffle")]

    def test_remove_shuffle_and_repeat_through_mpris(self):
        self.request("play", [("FILE", "M:" + name) for name, _ in TRACKS])
        self.assertTrue(wait_until(lambda: self.rows() == [b"*One", b"Two", b"Three"]),
                        self.rows())
        [player] = self.vlc()
        page = self.page()
        self.assertIn(sjis(u'value="シャッフル: オフ"'), page)
        self.assertIn(sjis(u'value="リピート: オフ"'), page)
        # VLC's Tracks do not show a track added until the track changes: no addition offered,
        # and one asked for all the same is said not taken, VLC's list and the recorded one as
        # they were.
        self.assertNotIn(b"tunlet.exe?add", self.request_page())
        self.assertNotIn(b"tunlet.exe?playnext", self.request_page())
        with open(os.path.join(self.served, "tunlet.m3u8"), "rb") as f:
            recorded = f.read()
        for word in ("add", "playnext"):
            with self.subTest(word=word):
                self.assertEqual(self.request(word, [("FILE", "M:b-two.ogg"), ("BACK", "remote")]),
                                 b"Location: tunlet.exe?remote+said+nottaken" + RESOURCE_POLICY +
                                 b"\r\n\r\n")
                with open(os.path.join(self.served, "tunlet.m3u8"), "rb") as f:
                    self.assertEqual(f.read(), recorded)
        self.assertIn(b"<P><B>" + text("kSaidPlayerDidNotTake", "ja") + b"</B></P>",
                      self.page("remote+said+nottaken"))
        self.assertEqual(self.rows(), [b"*One", b"Two", b"Three"])
        self.request("remove", [("AT", "1")])
        self.assertTrue(wait_until(lambda: self.rows() == [b"*One", b"Three"]), self.rows())
        self.assertEqual(self.recorded(), ["a-one.ogg", "c-three.ogg"])
        for bad in ("2", "-1", "x"):
            self.request("remove", [("AT", bad)])
        self.assertEqual(self.rows(), [b"*One", b"Three"])
        # The same VLC all along.
        self.assertEqual(self.vlc(), [player])
        self.request("repeat", [])
        self.request("shuffle", [])
        self.assertTrue(wait_until(lambda: self.loop_and_shuffle() == ["Playlist", True]),
                        self.loop_and_shuffle())
        page = self.page()
        self.assertIn(sjis(u'value="シャッフル: オン"'), page)
        self.assertIn(sjis(u'value="リピート: オン"'), page)

    def request_page(self):
        env = cgi_env(extra=self.env)
        return subprocess.run([self.exe], cwd=self.served, env=env, capture_output=True,
                              timeout=60, **self.as_user()).stdout

    def test_a_list_of_another_length_starts_vlc_anew(self):
        self.request("play", [("FILE", "M:a-one.ogg"), ("FILE", "M:b-two.ogg")])
        self.assertTrue(wait_until(lambda: self.title() == "One"))
        [first] = self.vlc()
        # The recorded list is now longer than VLC's.
        with open(os.path.join(self.served, "tunlet.m3u8"), "ab") as f:
            f.write(os.path.join(self.music, "c-three.ogg").encode() + b"\n")
        self.request("jump", [("AT", "2")])
        self.assertTrue(wait_until(lambda: self.title() == "Three"), self.title())
        self.assertTrue(wait_until(lambda: len(self.vlc()) == 1 and self.vlc() != [first]))


if __name__ == "__main__":
    unittest.main()
