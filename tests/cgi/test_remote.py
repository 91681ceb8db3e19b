"""The remote screen (tunlet.exe?remote), seek, play from here, the list being played, the cover
(tunlet.exe?art) and one player at a time, through the real binary with the real mpv and its
MPRIS plugin on a private session bus. What the player does is read back over the bus
(busctl) and from /proc, never through tunlet."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import REDIRECT, RESOURCE_POLICY, WINDOWS, sjis
from messages import ja
from players import children, wait_until
from test_transport import MISSING, TransportCase

REMOTE = b"Location: tunlet.exe?remote" + RESOURCE_POLICY + b"\r\n\r\n"
# (file name, title, artist)
TRACKS = [
    ("one.ogg", "First Song", "Alpha"),
    (u"二曲目.ogg", u"二番目の歌", u"歌手"),
    ("three.ogg", "Third", "Gamma"),
]
# The order the page lists them in, and so the whole-folder play plays them: by name, the
# Japanese one last.
LISTED = [TRACKS[0], TRACKS[2], TRACKS[1]]


def make_jpeg(path):
    """A real JPEG picture, made by mpv's image output from a test pattern."""
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["mpv", "--no-config", "--vo=image", "--vo-image-format=jpg",
                        "--vo-image-outdir=" + out, "--frames=1", "--ao=null",
                        "av://lavfi:testsrc=s=64x64"], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60, check=True)
        shutil.copyfile(os.path.join(out, sorted(os.listdir(out))[0]), path)


@unittest.skipIf(WINDOWS, "the Windows remote is tested with the Win32 test player")
@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class RemoteCase(TransportCase):
    """The transport tests' folder of tagged tracks, bus and mpv, with a cover.jpg beside the
    tracks and mpv under a name of this test's own."""

    TRACKS = TRACKS
    PLAYER_NAME = "rm%07d" % (os.getpid() % 10000000)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cover = os.path.join(cls.music, "cover.jpg")
        make_jpeg(cls.cover)

    def setting_defaults(self):
        """The transport tests' settings, with the tracks alone listed."""
        # mpv would open a cover picture beside the track as a video track of its own, and hang
        # on a FIFO there.
        return dict(super().setting_defaults(), extension="*.ogg",
                    popt="--no-video --ao=null --no-terminal --cover-art-auto=no")

    def command(self, word, fields=(), back=True):
        fields = list(fields) + ([("BACK", "remote")] if back else [])
        self.assertEqual(self.request(word, fields).stdout, REMOTE if back else
                         REDIRECT)

    def remote(self):
        return self.request("remote").body

    def marked(self):
        """The names the screen marks as playing."""
        return re.findall(sjis(u"<TD>♪<B>") + b"(.*?)</B>", self.remote())

    def play_all(self):
        self.command("play", [("ALL", u"全曲再生")], back=False)
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Playing"),
                        "mpv did not start playing on the bus")
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[0][1]))

    def players(self):
        """The live players of this test's class: mpv under the test's name."""
        found = []
        for pid in children():
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == self.PLAYER_NAME:
                        found.append(pid)
            except OSError:
                pass
        return found


class Screen(RemoteCase):
    def test_the_screen_while_mpv_plays(self):
        self.play_all()
        page = self.remote()
        self.assertIn(b"<B>" + ja("kRunning") + b"</B>", page)
        self.assertIn(b"<B>" + ja("kPlaying") + b"</B> Alpha - First Song 0:0", page)
        for caption in ["kPrevious", "kPlayPause", "kNext", "kBack30", "kBack10", "kForward10",
                        "kForward30", "kVolumeDown", "kVolumeUp", "kStop"]:
            self.assertIn(b'value="' + ja(caption) + b'"></FORM>', page, caption)
        # Every form comes back here, but the search's, which shows its own page.
        forms = page.count(b"<FORM ") - page.count(b'<FORM action="tunlet.exe" method="GET"')
        self.assertEqual(page.count(b'<INPUT type="hidden" name="BACK" value="remote">'), forms)
        self.assertIn(b"<B>" + ja("kPlayList") + b"</B>", page)
        self.assertEqual(page.count(b">" + ja("kPlayFromHere") + b"</BUTTON>"), 3)
        self.assertIn(sjis(u'<A href="tunlet.exe">フォルダ</A>'), page)
        # A two-minute track that has just begun: the refresh at its upper bound.
        self.assertIn(b'<META http-equiv="refresh" content="30">', page)
        self.assertEqual(b"<script" in page.lower(), False)

    def test_the_refresh_comes_just_after_the_track_ends(self):
        self.play_all()
        self.command("seek", [("BY", "100")])
        self.assertTrue(wait_until(lambda: self.bus.get("Position") > 99e6))
        delay = int(re.search(rb'<META http-equiv="refresh" content="(\d+)">',
                              self.remote()).group(1))
        # About 19 seconds of the 120 are left.
        self.assertTrue(17 <= delay <= 21, delay)

    def test_the_control_page_links_to_the_screen_only_with_a_player(self):
        self.assertNotIn(b"tunlet.exe?remote", self.request(None).body)
        self.assertNotIn(b"refresh", self.request(None).body)
        self.play_all()
        page = self.request(None).body
        self.assertIn(sjis(u'<A href="tunlet.exe?remote">リモコン</A>'), page)
        self.assertNotIn(b"refresh", page)

    def test_without_a_player(self):
        page = self.remote()
        self.assertIn(b"<B>" + ja("kNotRunning") + b"</B>", page)
        self.assertNotIn(b"refresh", page)
        self.assertNotIn(b"<IMG", page)
        self.assertNotIn(b"tunlet.exe?seek", page)


class ListBeingPlayed(RemoteCase):
    def test_the_playing_entry_is_marked_and_moves_with_next(self):
        self.play_all()
        self.assertEqual(self.marked(), [b"one.ogg"])
        self.command("next")
        self.assertTrue(wait_until(lambda: self.bus.title() == LISTED[1][1]))
        self.assertEqual(self.marked(), [b"three.ogg"])
        self.command("next")
        self.assertTrue(wait_until(lambda: self.bus.title() == LISTED[2][1]))
        self.assertEqual(self.marked(), [sjis(LISTED[2][0])])

    def test_a_selection_is_recorded_in_the_order_the_player_gets_it(self):
        self.command("play", [("FILE", "M:three.ogg"), ("FILE", "M:one.ogg")], back=False)
        self.assertTrue(wait_until(lambda: self.bus.title() == "Third"))
        with open(self.path("tunlet.m3u8"), "rb") as f:
            self.assertEqual(f.read(), b"#EXTM3U\n" + b"".join(
                os.path.join(self.music, n).encode() + b"\n" for n in ("three.ogg", "one.ogg")))
        self.assertEqual(self.marked(), [b"three.ogg"])

    def test_play_from_the_third_entry_plays_the_third(self):
        self.play_all()
        [first] = self.players()
        self.command("jump", [("AT", "2")])
        self.assertTrue(wait_until(lambda: self.bus.title() == LISTED[2][1]), self.bus.title())
        # mpv holds no track list: it was started anew, alone, with the whole list and told
        # where to begin (test_press_says.py: then "previous" goes back).
        [player] = self.players()
        self.assertNotEqual(player, first)
        whole = [os.path.join(self.music, name).encode() for name, _, _ in LISTED]
        with open("/proc/%d/cmdline" % player, "rb") as f:
            self.assertEqual(f.read().split(b"\0")[-5:], [b"--playlist-start=2"] + whole + [b""])
        # The recorded list stays whole; the screen shows all of it, the third marked.
        self.assertEqual(self.remote().count(b">" + ja("kPlayFromHere") + b"</BUTTON>"), 3)
        self.assertEqual(self.marked(), [sjis(LISTED[2][0])])
        # From the second on.
        self.command("jump", [("AT", "1")])
        self.assertTrue(wait_until(lambda: self.bus.title() == LISTED[1][1]), self.bus.title())
        [player] = self.players()
        with open("/proc/%d/cmdline" % player, "rb") as f:
            self.assertEqual(f.read().split(b"\0")[-5:], [b"--playlist-start=1"] + whole + [b""])

    def test_a_second_play_leaves_exactly_one_mpv(self):
        self.play_all()
        [first] = self.players()
        self.command("play", [("FILE", "M:three.ogg")], back=False)
        self.assertTrue(wait_until(lambda: self.bus.title() == "Third"))
        # The program has ended, and every player it started runs by now; the first one was
        # told to end.
        self.assertTrue(wait_until(lambda: first not in self.players()), self.players())
        [second] = self.players()
        self.assertNotEqual(second, first)
        self.command("play", [("ALL", "x")], back=False)
        self.assertTrue(wait_until(lambda: self.bus.title() == TRACKS[0][1]))
        self.assertEqual(len(self.players()), 1)


class Seek(RemoteCase):
    def test_seek_moves_the_position(self):
        self.play_all()
        self.command("pause")
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Paused"))
        # (field, seconds it moves); "+10" is not a number of the form and moves nothing,
        # which the next seek shows: it moves from where "+10" must have left the position.
        before = self.bus.get("Position")
        for by, moves in (("30", 30), ("+10", 0), ("-10", -10), ("-30", -30)):
            self.command("seek", [("BY", by)])
            if not moves:
                continue
            expected = max(0, before + moves * 1000000)
            self.assertTrue(wait_until(lambda: abs(self.bus.get("Position") - expected) < 1.5e6),
                            (by, before, self.bus.get("Position")))
            before = self.bus.get("Position")

    def test_bad_seek_fields_change_nothing(self):
        self.play_all()
        self.command("pause")
        self.assertTrue(wait_until(lambda: self.bus.get("PlaybackStatus") == "Paused"))
        self.command("seek", [("BY", "30")])
        self.assertTrue(wait_until(lambda: self.bus.get("Position") > 29e6))
        before = self.bus.get("Position")
        for fields in ([("BY", "")], [("BY", "x")], [("BY", "3601")], [("BY", "-3601")],
                       [("BY", "10"), ("BY", "10")], [("BY", " 10")], [("BY", "10.5")],
                       [("BY", "0x10")], [("BY", "99999999999999999999")], []):
            with self.subTest(fields=fields):
                self.command("seek", fields)
        # A good seek after them moves from where they must have left the position: once the
        # player has handled it, it has handled them.
        self.command("seek", [("BY", "-10")])
        self.assertTrue(wait_until(lambda: abs(self.bus.get("Position") - (before - 10e6)) < 1.5e6),
                        (before, self.bus.get("Position")))
        self.assertEqual(self.bus.title(), TRACKS[0][1])


class Cover(RemoteCase):
    def art(self):
        response = self.request("art", query="art+0123abc")
        return response.head, response.stdout.split(b"\r\n\r\n", 1)[1]

    def test_the_cover_comes_back_with_its_type(self):
        self.play_all()
        head, data = self.art()
        with open(self.cover, "rb") as f:
            picture = f.read()
        self.assertEqual(head, b"Content-type: image/jpeg\r\nContent-Length: %d" % len(picture) +
                         RESOURCE_POLICY)
        self.assertEqual(data, picture)
        key = re.search(rb'<IMG src="tunlet.exe\?art\+([0-9a-z]+)" alt="">', self.remote())
        self.assertIsNotNone(key)
        # The key changes with the picture.
        os.utime(self.cover, (1, 1))
        self.assertNotIn(key.group(0), self.remote())

    def test_no_player_no_cover(self):
        head, data = self.art()
        self.assertEqual(head, b"Status: 404 Not Found\r\nContent-type: text/plain; charset=Shift_JIS" +
                         RESOURCE_POLICY)


class BadCovers(RemoteCase):
    """Covers that are not sent, each beside a track that mpv plays, under a rootFolder."""

    def test_covers_that_are_refused(self):
        outside = os.path.join(self.dir, "outside.jpg")
        shutil.copyfile(self.cover, outside)
        cases = [
            ("a link out of the root", lambda p: os.symlink(outside, p)),
            ("a FIFO", lambda p: os.mkfifo(p)),
            ("a 9 MiB file", lambda p: self.write(p, b"\xff\xd8\xff" + b"\0" * (9 << 20))),
            ("a .jpg holding HTML", lambda p: self.write(p, b"<html><body>x</body></html>")),
        ]
        for what, make in cases:
            with self.subTest(what):
                folder = os.path.join(self.dir, "album-%d" % cases.index((what, make)))
                os.mkdir(folder)
                shutil.copyfile(os.path.join(self.music, "one.ogg"),
                                os.path.join(folder, "one.ogg"))
                make(os.path.join(folder, "cover.jpg"))
                self.settings(currentFolder=folder, rootFolder=folder)
                self.command("play", [("FILE", "M:one.ogg")], back=False)
                self.assertTrue(wait_until(lambda: self.bus.title() == "First Song" and
                                           len(self.players()) == 1))
                # A program that waited on the FIFO for a writer would never end: the request's
                # bound fails it.
                response = self.request("art")
                self.assertEqual(response.head,
                                 b"Status: 404 Not Found\r\nContent-type: text/plain; charset=Shift_JIS" +
                                 RESOURCE_POLICY)
                self.assertNotIn(b"<IMG", self.remote())

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    unittest.main()
