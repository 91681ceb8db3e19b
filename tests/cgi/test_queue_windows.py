"""The queue in the Windows tunlet.exe under Wine, with the Win32 test player as a window of the
class "Winamp v1.x": an addition is one WM_COPYDATA 1100 (IPC_ENQUEUEFILEW) per file with its
path, shuffle and repeat are read with 250/251 and set with 252/253, and what the class cannot
do (play next, removal) is neither offered nor sent. The remote screen shows the list that 120
(IPC_WRITEPLAYLIST) has the player write beside its program when it holds as many entries as
124 tells, else the recorded one."""

import os
import re
import shutil
import time
import unittest

from harness import RESOURCE_POLICY, Platform, sjis
from test_transport_windows import OWN_MESSAGES_CLASS, TransportCase
from test_windows import ONLY_WINDOWS, PlayerLog

NAMES = ["a.mp3", "b.mp3", "c.mp3"]
ASK_SHUFFLE = {"event": "user", "wParam": 0, "lParam": 250}
ASK_REPEAT = {"event": "user", "wParam": 0, "lParam": 251}
ASK_LENGTH = {"event": "user", "wParam": 0, "lParam": 124}
WRITE_LIST = {"event": "user", "wParam": 0, "lParam": 120}
ROW = re.compile(rb"<TR><TD>(.*?)</TD><TD>(.*?)</TD></TR>")
JUMP = re.compile(rb'<BUTTON type="submit" name="AT" value="(\d+)">')


def sent(log, since):
    """The messages the window recorded after the first `since` records, without the pid."""
    return [{k: v for k, v in e.items() if k != "pid"} for e in log.events()[since:]
            if e["event"] in ("appcommand", "command", "user", "copydata")]


@unittest.skipUnless(Platform.windows, ONLY_WINDOWS)
class WinampQueue(TransportCase):
    def start(self):
        self.music = self.path("music")
        os.makedirs(self.music, exist_ok=True)
        for name in NAMES:
            open(os.path.join(self.music, name), "wb").close()
        self.recorded = [Platform.program_path(os.path.join(self.music, n)) for n in NAMES[:1]]
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + b"".join(p.encode() + b"\n" for p in self.recorded))
        self.settings(currentFolder=Platform.program_path(self.music), pclass=OWN_MESSAGES_CLASS,
                      popt=self.klass)
        log = PlayerLog(self.path("winamp.log"))
        self.start_direct(OWN_MESSAGES_CLASS, log)
        return log

    def post(self, log, word, fields, said=b""):
        """The messages `word` sent; it answers with the redirect, with "said+" and `said`
        where it says why it did nothing."""
        since = len(log.events())
        r = self.request([word], fields=fields, env={"HTTP_HOST": "127.0.0.1:8080"})
        place = b"?said+" + said if said else b""
        self.assertEqual(r.stdout, b"Location: tunlet.exe" + place + RESOURCE_POLICY + b"\r\n\r\n")
        return sent(log, since)

    def recorded_list(self):
        with open(self.path("tunlet.m3u8"), "rb") as f:
            return f.read().decode().split("\n")[1:-1]

    def test_add_enqueues_each_file_by_its_path(self):
        log = self.start()
        page = self.request([]).body
        self.assertIn(sjis(u'value="追加" formaction="tunlet.exe?add"'), page)
        self.assertIn(sjis(u'value="全曲追加" formaction="tunlet.exe?add"'), page)
        self.assertNotIn(b"tunlet.exe?playnext", page)
        paths = [Platform.program_path(os.path.join(self.music, n)) for n in ("c.mp3", "b.mp3")]
        self.assertEqual(self.post(log, "add", [("FILE", "M:c.mp3"), ("FILE", "M:b.mp3")]),
                         [{"event": "copydata", "dwData": 1100, "text": p} for p in paths])
        # What plays is not touched, and the recorded list gains the two at its end.
        self.assertEqual(self.log.of("start"), [], "no new player")
        self.assertEqual(self.recorded_list(), self.recorded + paths)

    def test_what_the_class_cannot_do_sends_nothing(self):
        log = self.start()
        # Each says why: what the class cannot do is not taken; nothing selected, a folder or
        # a name with a separator is refused as play refuses it.
        for word, fields, said in [("playnext", [("FILE", "M:b.mp3")], b"nottaken"),
                                   ("remove", [("AT", "0")], b"nottaken"),
                                   ("add", [], b"noselection"),
                                   ("add", [("FILE", "F:..")], b"refused"),
                                   ("add", [("FILE", "M:..\\x.mp3")], b"refused")]:
            with self.subTest(word=word, fields=fields):
                self.assertNotIn("copydata",
                                 [m["event"] for m in self.post(log, word, fields, said)])
        self.assertEqual(self.recorded_list(), self.recorded)

    def test_shuffle_and_repeat_toggle_with_their_messages(self):
        log = self.start()
        page = self.request(["remote"]).body
        self.assertIn(sjis(u'value="シャッフル: オフ"'), page)
        self.assertIn(sjis(u'value="リピート: オフ"'), page)
        self.assertNotIn(sjis(u">削除</BUTTON>"), page)
        # After the shuffle the player's list is asked for, to be recorded (it writes none).
        self.assertEqual(self.post(log, "shuffle", []), [
            ASK_SHUFFLE, ASK_REPEAT, {"event": "user", "wParam": 1, "lParam": 252},
            ASK_SHUFFLE, ASK_REPEAT, ASK_LENGTH, WRITE_LIST])
        self.assertEqual(self.post(log, "repeat", []), [
            ASK_SHUFFLE, ASK_REPEAT, {"event": "user", "wParam": 1, "lParam": 253}])
        page = self.request(["remote"]).body
        self.assertIn(sjis(u'value="シャッフル: オン"'), page)
        self.assertIn(sjis(u'value="リピート: オン"'), page)
        self.assertEqual(self.post(log, "repeat", [])[-1],
                         {"event": "user", "wParam": 0, "lParam": 253})


def rows(page):
    """The remote screen's list: each entry as shown, and the place its "from here" posts (None
    without one)."""
    found = []
    for shown, buttons in ROW.findall(page):
        jump = JUMP.search(buttons)
        found.append((shown, int(jump.group(1)) if jump else None))
    return found


@unittest.skipUnless(Platform.windows, ONLY_WINDOWS)
class WinampOwnList(TransportCase):
    """A copy of the test player in a folder of this test's own, so that its Winamp.m3u8 is this
    test's alone; tunlet.m3u8 holds a.mp3 alone, the player more."""

    NAMES = ["a.mp3", "b.mp3", "c.mp3", u"Café ♫ 曲.mp3"]

    def setUp(self):
        super().setUp()
        self.music = self.path("music")
        os.makedirs(self.music)
        for name in self.NAMES:
            open(os.path.join(self.music, name), "wb").close()
        self.folder = self.path("winamp")
        os.makedirs(self.folder)
        self.copy = os.path.join(self.folder, "test_player.exe")
        shutil.copy(self.player_host, self.copy)
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + self.entry("a.mp3").encode() + b"\n")
        self.settings(currentFolder=Platform.program_path(self.music), pclass=OWN_MESSAGES_CLASS,
                      popt=self.klass)

    def entry(self, name):
        return Platform.program_path(os.path.join(self.music, name))

    def start(self, entries, mode="list", **env):
        self.starts = getattr(self, "starts", 0) + 1
        log = PlayerLog(self.path("winamp-%d.log" % self.starts))
        self.start_direct(OWN_MESSAGES_CLASS, log, args=entries, host=self.copy,
                          TUNLET_WIN_PLAYER_LIST=str(len(entries)),
                          TUNLET_WIN_PLAYER_OWN_LIST=mode, **env)
        return log

    def screen(self):
        return rows(self.request(["remote"]).body)

    def test_the_screen_shows_the_players_list_and_plays_from_it(self):
        log = self.start([self.entry(n) for n in ("a.mp3", "b.mp3", "c.mp3")])
        # Its titles, the entry it plays marked; each entry plays from its own place.
        self.assertEqual(self.screen(),
                         [(sjis(u"♪<B>a</B>"), 0), (b"b", 1), (b"c", 2)])
        self.post(log, "add", [("FILE", "M:b.mp3")])
        self.assertEqual(self.screen(),
                         [(sjis(u"♪<B>a</B>"), 0), (b"b", 1), (b"c", 2), (b"b", 3)])
        # Entry 2 is not in the recorded list (a, b): the player's own entry 2 plays, in the
        # same process.
        self.assertEqual(self.post(log, "jump", [("AT", "2")])[-2:],
                         [{"event": "user", "wParam": 2, "lParam": 121},
                          {"event": "command", "id": 40045}])
        self.assertEqual(self.log.of("start"), [], "no new player")
        self.assertEqual([shown for shown, _ in self.screen()][2], sjis(u"♪<B>c</B>"))

    def test_a_name_shift_jis_cannot_hold_is_shown_and_played(self):
        # Written as a Windows program may write it: a byte order mark and CR LF line ends.
        log = self.start([self.entry("a.mp3"), self.entry(u"Café ♫ 曲.mp3")], "windows")
        self.assertEqual(self.screen()[1],
                         (b"Caf&#233; &#9835; " + sjis(u"曲"), 1))
        self.assertEqual(self.post(log, "jump", [("AT", "1")])[-2:],
                         [{"event": "user", "wParam": 1, "lParam": 121},
                          {"event": "command", "id": 40045}])

    def test_entries_the_rules_refuse_are_shown_without_their_button(self):
        other = self.path("elsewhere")
        os.makedirs(other)
        open(os.path.join(other, "x.mp3"), "wb").close()
        self.settings(currentFolder=Platform.program_path(self.music), pclass=OWN_MESSAGES_CLASS,
                      popt=self.klass, rootFolder=Platform.program_path(self.music))
        log = self.start([self.entry("a.mp3"), Platform.program_path(os.path.join(other, "x.mp3")),
                          self.entry("gone.mp3"), "b.mp3", self.entry("c.mp3")])
        # Outside the root, missing, not a full path: shown, never played.
        self.assertEqual(self.screen(), [(sjis(u"♪<B>a</B>"), 0), (b"x", None), (b"gone", None),
                                         (b"b", None), (b"c", 4)])
        # The three the rules refuse say so; a place past the list names no entry.
        for at, said in (("1", b"refused"), ("2", b"refused"), ("3", b"refused"),
                         ("5", b"notlisted")):
            with self.subTest(at=at):
                self.assertNotIn({"event": "command", "id": 40045},
                                 self.post(log, "jump", [("AT", at)], said=said))
        self.assertEqual(self.post(log, "jump", [("AT", "4")])[-1],
                         {"event": "command", "id": 40045})
        self.assertEqual(self.log.of("start"), [], "no new player")

    def test_a_file_that_cannot_be_the_list_leaves_the_recorded_one(self):
        entries = [self.entry(n) for n in ("a.mp3", "b.mp3", "c.mp3")]
        elsewhere = self.path("elsewhere.m3u8")
        written = os.path.join(self.folder, "Winamp.m3u8")
        cases = [
            ("short", None),  # one entry fewer than 124 tells
            ("garbage", None),  # a byte that is no UTF-8 in each entry
            ("lines", None),  # 100,000 "#" lines after it
            ("bytes", None),  # beyond 8 MiB
            ("", None),  # no file written
            ("", "stale"),  # none written now, one it wrote an hour ago
            ("list", "folder"),  # a folder where the file would be
            ("list", "link"),  # a link to a file outside the player's folder
        ]
        for mode, place in cases:
            with self.subTest(mode=mode, place=place):
                if os.path.islink(written) or os.path.isfile(written):
                    os.remove(written)
                elif os.path.isdir(written):
                    os.rmdir(written)
                if place == "folder":
                    os.makedirs(written)
                elif place == "stale":
                    with open(written, "wb") as f:
                        f.write(b"#EXTM3U\n" + b"".join(e.encode() + b"\n" for e in entries))
                    hour_ago = time.time() - 3600
                    os.utime(written, (hour_ago, hour_ago))
                elif place == "link":
                    os.symlink(elsewhere, written)
                log = self.start(entries, mode)
                try:
                    # The recorded list: a list of another length marks no entry.
                    self.assertEqual(self.screen(), [(b"a.mp3", 0)])
                    if place == "link":
                        # The player wrote its list, as it is, through the link.
                        with open(elsewhere, "rb") as f:
                            self.assertIn(b"\n" + entries[2].encode() + b"\n", f.read())
                    self.assertIn(WRITE_LIST, sent(log, 0))
                finally:
                    # The next case's player is then the only window of the class.
                    self.close_direct(log)


if __name__ == "__main__":
    unittest.main()
