"""The queue in the Windows tunlet.exe under Wine, with the Win32 test player as a window of the
class "Winamp v1.x": an addition is one WM_COPYDATA 1100 (IPC_ENQUEUEFILEW) per file with its
path, shuffle and repeat are read with 250/251 and set with 252/253, and what the class cannot
do (play next, removal) is neither offered nor sent."""

import os
import unittest

from harness import RESOURCE_POLICY, Platform, sjis
from test_transport_windows import OWN_MESSAGES_CLASS, TransportCase
from test_windows import ONLY_WINDOWS, PlayerLog

NAMES = ["a.mp3", "b.mp3", "c.mp3"]
ASK_SHUFFLE = {"event": "user", "wParam": 0, "lParam": 250}
ASK_REPEAT = {"event": "user", "wParam": 0, "lParam": 251}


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
        self.assertEqual(self.post(log, "shuffle", []), [
            ASK_SHUFFLE, ASK_REPEAT, {"event": "user", "wParam": 1, "lParam": 252},
            ASK_SHUFFLE, ASK_REPEAT])
        self.assertEqual(self.post(log, "repeat", []), [
            ASK_SHUFFLE, ASK_REPEAT, {"event": "user", "wParam": 1, "lParam": 253}])
        page = self.request(["remote"]).body
        self.assertIn(sjis(u'value="シャッフル: オン"'), page)
        self.assertIn(sjis(u'value="リピート: オン"'), page)
        self.assertEqual(self.post(log, "repeat", [])[-1],
                         {"event": "user", "wParam": 0, "lParam": 253})


if __name__ == "__main__":
    unittest.main()
