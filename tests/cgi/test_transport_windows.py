"""The transport commands and the row of what plays in the Windows tunlet.exe under Wine, with the
Win32 test player as the player's window: each command word sends exactly its message to that
window (the class "Winamp v1.x" its own messages, any other class WM_APPCOMMAND), and the row
shows the window's title and, for "Winamp v1.x", its state, times and volume."""

import os
import time
import unittest

from harness import REDIRECT, RESOURCE_POLICY, Platform, sjis
from messages import english_of, ja
from test_windows import ONLY_WINDOWS, WAIT_SECONDS, PlayerLog, WindowsPlayerCase

OWN_MESSAGES_CLASS = "Winamp v1.x"
WORDS = ["pause", "next", "prev", "volup", "voldown"]
# The media-key commands of WM_APPCOMMAND.
APPCOMMANDS = {"pause": 14, "next": 11, "prev": 12, "volup": 10, "voldown": 9}
# The commands of the class with messages of its own (WM_COMMAND).
COMMANDS = {"prev": 40044, "pause": 40046, "next": 40048}
READ_VOLUME = {"event": "user", "wParam": -666, "lParam": 122}
# A jump first asks for the player's own list (shuffle, repeat, its length, the list written
# to its file): this player writes none, so the recorded list counts.
ASK_OWN_LIST = [{"event": "user", "wParam": 0, "lParam": q} for q in (250, 251, 124, 120)]
# A title with a character that code page 932 lacks: "é" goes into the page as its reference.
TITLE = u"曲名 ♪ Café"
TITLE_ON_PAGE = sjis(u"曲名 ♪ Caf") + b"&#233;"
# A picture's first bytes, all that the cover needs to be one.
PNG = b"\x89PNG\r\n\x1a\n" + b"\0\0\0\rIHDR" + bytes(range(64))
# The program's whole budget for the window is half a second; the rest is Wine's start.
BOUND_SECONDS = 10


def messages(log, since):
    """The message records after the first `since` records, without the pid."""
    return [{k: v for k, v in e.items() if k != "pid"} for e in log.events()[since:]
            if e["event"] in ("appcommand", "command", "user")]


@unittest.skipUnless(Platform.windows, ONLY_WINDOWS)
class TransportCase(WindowsPlayerCase):
    def send(self, log, word):
        """Sends one command word; the messages it made the window record."""
        since = len(log.events())
        self.assertEqual(self.request([word], env={"HTTP_HOST": "127.0.0.1:8080"}).stdout,
                         REDIRECT)
        # SendMessageTimeout returns once the window has handled it, so the record is there.
        return messages(log, since)

    def post(self, log, word, fields, said=b""):
        """Posts `word` with `fields` from the remote screen; the messages it made the window
        record. It answers with the redirect back, with "+said+" and `said` where it says why
        it did nothing."""
        since = len(log.events())
        r = self.request([word], fields=fields + [("BACK", "remote")],
                         env={"HTTP_HOST": "127.0.0.1:8080"})
        place = b"+said+" + said if said else b""
        self.assertEqual(r.stdout,
                         b"Location: tunlet.exe?remote" + place + RESOURCE_POLICY + b"\r\n\r\n")
        return messages(log, since)

    def close_direct(self, log):
        """Closes the one player the test started (as tunlet closes it) and waits for its end,
        so that the next one started is the only window of its class."""
        for _ in range(5):
            if log.of("close"):
                break
            self.request(["stop"])
        self.assertTrue(log.of("close"), log.events())
        for proc in self.direct:
            proc.wait(timeout=WAIT_SECONDS)
        self.direct = []


class MediaKeys(TransportCase):
    def test_any_other_class_gets_one_media_key_message_per_word(self):
        self.settings(currentFolder="none")
        log = PlayerLog(self.path("direct.log"))
        self.start_direct(self.klass, log, TUNLET_WIN_PLAYER_TITLE=TITLE)
        for word in WORDS:
            with self.subTest(word):
                self.assertEqual(self.send(log, word),
                                 [{"event": "appcommand", "command": APPCOMMANDS[word]}])
        page = self.request([]).body
        # The title alone: the class tells no state, times or volume.
        self.assertIn(b"<TD colspan=3>\r\n" + TITLE_ON_PAGE + b"<BR>\r\n", page)
        self.assertIn(b'"tunlet.exe?pause"', page)

    def test_without_a_window_no_row_and_no_message(self):
        self.settings(currentFolder="none")
        other = PlayerLog(self.path("other.log"))
        self.start_direct(self.klass + "x", other)
        self.assertNotIn(b"tunlet.exe?pause", self.request([]).body)
        for word in WORDS:
            self.assertEqual(self.send(other, word), [])


class OwnMessages(TransportCase):
    def setUp(self):
        super().setUp()
        self.direct_logs = []

    def start(self, **env):
        self.settings(currentFolder="none", pclass=OWN_MESSAGES_CLASS)
        log = PlayerLog(self.path("winamp-%d.log" % len(self.direct_logs)))
        self.direct_logs.append(log)
        self.start_direct(OWN_MESSAGES_CLASS, log, **env)
        return log

    def test_commands_are_its_own_messages(self):
        log = self.start()
        for word, command in COMMANDS.items():
            with self.subTest(word):
                self.assertEqual(self.send(log, word), [{"event": "command", "id": command}])

    def test_volume_steps_of_a_tenth_that_stop_at_the_ends(self):
        # (volume at the start, word, volume set, or None when nothing is set)
        cases = [(128, "volup", 154), (154, "voldown", 129), (250, "volup", 255),
                 (255, "volup", None), (10, "voldown", 0), (0, "voldown", None),
                 (0, "volup", 26)]
        for i, (start, word, stepped) in enumerate(cases):
            with self.subTest(start=start, word=word):
                log = PlayerLog(self.path("volume-%d.log" % i))
                self.settings(currentFolder="none", pclass=OWN_MESSAGES_CLASS)
                self.start_direct(OWN_MESSAGES_CLASS, log, TUNLET_WIN_PLAYER_VOLUME=str(start))
                expected = [READ_VOLUME]
                if stepped is not None:
                    expected.append({"event": "user", "wParam": stepped, "lParam": 122})
                self.assertEqual(self.send(log, word), expected)
                self.close_direct(log)

    def test_the_row_shows_title_state_times_and_volume(self):
        for state, text in [(1, "kPlaying"), (3, "kPaused"), (0, "kStopped")]:
            with self.subTest(state=state):
                log = self.start(TUNLET_WIN_PLAYER_TITLE=TITLE, TUNLET_WIN_PLAYER_STATE=str(state))
                page = self.request([]).body
                self.assertIn(b"<B>" + ja(text) + b"</B> " + TITLE_ON_PAGE +
                              b" 1:23 / 4:05 " + ja("kVolume") + b"50%<BR>", page)
                # In English the row's texts are the table's, and nothing else changes.
                japanese = self.request([]).stdout
                english = self.request([], env={"HTTP_ACCEPT_LANGUAGE": "en"}).stdout
                self.assertEqual(english, english_of(japanese))
                self.assertIn(b" 1:23 / 4:05 Volume 50%<BR>", english)
                self.close_direct(log)

    def test_a_hung_player_holds_neither_the_page_nor_a_command(self):
        log = self.start(TUNLET_WIN_PLAYER_TITLE="hung", TUNLET_WIN_PLAYER_HANG="60000")
        started = time.monotonic()
        page = self.request([]).body
        self.assertLess(time.monotonic() - started, BOUND_SECONDS)
        # What the system knows of the window without asking it: the title alone.
        self.assertIn(b"<TD colspan=3>\r\nhung<BR>\r\n", page)
        for word in WORDS:
            started = time.monotonic()
            self.assertEqual(self.send(log, word), [])
            self.assertLess(time.monotonic() - started, BOUND_SECONDS)


if __name__ == "__main__":
    unittest.main()


class RightAfterTheStart(TransportCase):
    """A player that takes a while to show its window: the play answers once the window is
    there, so the page that the browser asks for next has the row."""

    def test_the_page_right_after_each_start_has_the_row(self):
        music = self.path("music")
        os.makedirs(music)
        for name in ("a.mp3", "b.mp3"):
            open(os.path.join(music, name), "wb").close()
        self.settings(currentFolder=Platform.program_path(music), popt=self.klass)
        delay = {"HTTP_HOST": "127.0.0.1:8080", "TUNLET_WIN_PLAYER_WINDOW_DELAY": "300"}
        for what, word, fields in [("a selection", "play", [("FILE", "M:a.mp3")]),
                                   ("the whole folder", "play", [("ALL", "x")]),
                                   ("play from here", "jump", [("AT", "1")])]:
            with self.subTest(what):
                self.end_players()
                self.assertEqual(self.request([word], fields=fields, env=delay).stdout,
                                 REDIRECT)
                self.assertIn(b"tunlet.exe?pause", self.request([]).body)


class RemoteMessages(TransportCase):
    """Seek, play from here and the list being played with the class's own messages
    (IPC_GETOUTPUTTIME, IPC_JUMPTOTIME, IPC_GETLISTLENGTH, IPC_GETLISTPOS, IPC_SETPLAYLISTPOS and
    the play command 40045), answered by the test player as the class documents them."""

    NAMES = ["a.mp3", "b.mp3", "c.mp3"]

    def start(self, **env):
        music = self.path("music")
        os.makedirs(music, exist_ok=True)
        for name in self.NAMES:
            open(os.path.join(music, name), "wb").close()
        with open(os.path.join(music, "cover.png"), "wb") as f:
            f.write(PNG)
        # The list that the program recorded, as a play of the three would have.
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + b"".join(
                Platform.program_path(os.path.join(music, n)).encode() + b"\n"
                for n in self.NAMES))
        # A player started anew opens a window of the test's own class (its first word), which
        # the test's stops then find.
        self.settings(currentFolder="none", pclass=OWN_MESSAGES_CLASS, popt=self.klass)
        log = PlayerLog(self.path("winamp.log"))
        self.start_direct(OWN_MESSAGES_CLASS, log, **env)
        return log

    def test_seek_reads_the_position_and_jumps_to_it_plus_by(self):
        log = self.start()
        get = {"event": "user", "wParam": 0, "lParam": 105}
        for by, target in [(30, 113000), (-10, 103000), (-3600, 0)]:
            with self.subTest(by=by):
                self.assertEqual(self.post(log, "seek", [("BY", str(by))]),
                                 [get, {"event": "user", "wParam": target, "lParam": 106}])
        for bad in ("3601", "", "x", "1e3"):
            with self.subTest(bad=bad):
                self.assertEqual(self.post(log, "seek", [("BY", bad)]), [])

    def test_jump_in_a_list_of_the_recorded_length(self):
        log = self.start()
        self.assertEqual(self.post(log, "jump", [("AT", "2")]), ASK_OWN_LIST + [
            {"event": "user", "wParam": 0, "lParam": 124},
            {"event": "user", "wParam": 2, "lParam": 121},
            {"event": "command", "id": 40045}])
        self.assertEqual(self.log.of("start"), [], "no new player")
        page = self.request(["remote"]).body
        self.assertIn(b"<TR><TD>" + sjis(u"♪") + b"<B>c.mp3</B></TD>", page)
        self.assertEqual(page.count(sjis(u"♪")), 1)
        for caption in (u"−30秒", u"+30秒"):
            self.assertIn(sjis(u'value="%s">' % caption), page)

    def test_a_list_of_another_length_starts_the_player_anew(self):
        log = self.start(TUNLET_WIN_PLAYER_LIST="4")
        self.assertEqual(self.post(log, "jump", [("AT", "1")]),
                         ASK_OWN_LIST + [{"event": "user", "wParam": 0, "lParam": 124}])
        self.log.wait_ready()
        [start] = self.log.of("start")
        music = self.path("music")
        self.assertEqual(start["argv"][1:], [self.klass] + [
            Platform.program_path(os.path.join(music, n)) for n in ("b.mp3", "c.mp3")])
        # Its list does not have the recorded length: no entry is marked.
        self.assertNotIn(sjis(u"♪"), self.request(["remote"]).body)
        self.settings(currentFolder="none")

    def test_the_cover_of_the_entry_at_the_list_position(self):
        self.start()
        r = self.request(["art"])
        self.assertEqual(r.head, b"Content-type: image/png\r\nContent-Length: %d" % len(PNG) +
                         RESOURCE_POLICY)
        self.assertEqual(r.stdout.split(b"\r\n\r\n", 1)[1], PNG)
        self.assertIn(b'<IMG src="tunlet.exe?art+', self.request(["remote"]).body)


class RemoteMediaKeys(TransportCase):
    def test_another_class_has_no_seek_buttons_and_takes_no_seek(self):
        self.settings(currentFolder="none")
        log = PlayerLog(self.path("direct.log"))
        self.start_direct(self.klass, log)
        page = self.request(["remote"]).body
        self.assertIn(b'value="' + ja("kNext") + b'">', page)
        self.assertNotIn(b"tunlet.exe?seek", page)
        since = len(log.events())
        self.request(["seek"], fields=[("BY", "10")], env={"HTTP_HOST": "127.0.0.1:8080"})
        self.assertEqual(messages(log, since), [])
