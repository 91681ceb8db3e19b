"""The transport commands and the row of what plays in the Windows tunlet.exe under Wine, with the
Win32 test player as the player's window: each command word sends exactly its message to that
window (the class "Winamp v1.x" its own messages, any other class WM_APPCOMMAND), and the row
shows the window's title and, for "Winamp v1.x", its state, times and volume."""

import time
import unittest

from harness import REDIRECT, Platform, sjis
from messages import english_of
from test_windows import ONLY_WINDOWS, WAIT_SECONDS, PlayerLog, WindowsPlayerCase

OWN_MESSAGES_CLASS = "Winamp v1.x"
WORDS = ["pause", "next", "prev", "volup", "voldown"]
# The media-key commands of WM_APPCOMMAND.
APPCOMMANDS = {"pause": 14, "next": 11, "prev": 12, "volup": 10, "voldown": 9}
# The commands of the class with messages of its own (WM_COMMAND).
COMMANDS = {"prev": 40044, "pause": 40046, "next": 40048}
READ_VOLUME = {"event": "user", "wParam": -666, "lParam": 122}
# A title with a character that code page 932 lacks ("é" comes out as "?").
TITLE = u"曲名 ♪ Café"
TITLE_ON_PAGE = sjis(u"曲名 ♪ Caf") + b"?"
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
        for state, text in [(1, u"再生中"), (3, u"一時停止中"), (0, u"停止中")]:
            with self.subTest(state=state):
                log = self.start(TUNLET_WIN_PLAYER_TITLE=TITLE, TUNLET_WIN_PLAYER_STATE=str(state))
                page = self.request([]).body
                self.assertIn(sjis(u"<B>%s</B> " % text) + TITLE_ON_PAGE +
                              sjis(u" 1:23 / 4:05 音量 50%<BR>"), page)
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
