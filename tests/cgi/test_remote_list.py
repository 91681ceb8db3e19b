"""The list being played on the remote screen and play from here, with the POSIX test player
(which holds no track list, so every jump starts it anew): a tunlet.m3u8 edited by hand, the
fields AT and BACK with bad values, a list of 10,000 entries and one too long for the
player's argument list."""

import os
import re
import unittest

from harness import REDIRECT, RESOURCE_POLICY, WINDOWS, sjis
from messages import ja
from players import PlayTestCase, children, form_body, read_records

REMOTE = b"Location: tunlet.exe?remote" + RESOURCE_POLICY + b"\r\n\r\n"
PAGE = REDIRECT


def said(word, remote=False):
    """The redirect of a jump that did nothing and says why (app/said.h)."""
    return b"Location: tunlet.exe?" + (b"remote+" if remote else b"") + b"said+" + word + \
        RESOURCE_POLICY + b"\r\n\r\n"


@unittest.skipIf(WINDOWS, "the Windows remote is tested with the Win32 test player")
class RemoteList(PlayTestCase):
    def setUp(self):
        super().setUp()
        self.settings(currentFolder=self.music)

    def write_list(self, lines, raw=False):
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + b"".join(
                (line if raw else line.encode()) + b"\n" for line in lines))

    @staticmethod
    def touch(*paths):
        for path in paths:
            open(path, "wb").close()

    def post(self, word, fields):
        body = form_body(fields)
        response = self.run_cgi(word, body=body, env={"TUNLET_TEST_PLAYER_LOG": self.record})
        self.assertEqual(response.code, 0, response.stderr)
        return response.stdout

    def rows(self):
        """The screen's list: (shown text, the AT of its button or None)."""
        page = self.run_cgi("remote").body
        self.assertIn(b"<B>" + ja("kPlayList") + b"</B>", page)
        return [(m.group(1), m.group(3) and int(m.group(3))) for m in re.finditer(
            rb"<TR><TD>(.*?)</TD><TD>(<BUTTON type=\"submit\" name=\"AT\" value=\"(\d+)\">"
            + re.escape(ja("kPlayFromHere")) + rb"</BUTTON>)?</TD></TR>", page)]

    def test_a_list_edited_by_hand(self):
        self.settings(currentFolder=self.music, rootFolder=self.music)
        a, b = os.path.join(self.music, "a.mp3"), os.path.join(self.music, "b.mp3")
        self.touch(os.path.join(self.music, "<&>.mp3"),
                   os.path.join(self.music, "\xff.mp3").encode("latin-1"))
        too_long = "/" + "x" * 4100
        lines = [a.encode(), b"#EXTINF:1,a comment", b"", (b + "\r").encode(),
                 b"music/c.mp3", b"/etc/passwd", os.path.join(self.music, "\xff.mp3").encode(
                     "latin-1"), too_long.encode(), os.path.join(self.music, "<&>.mp3").encode(),
                 os.path.join(self.music, u"曲.mp3").encode()]
        self.write_list(lines, raw=True)
        rows = self.rows()
        self.assertEqual(rows, [
            (b"a.mp3", 0), (b"b.mp3", 1),
            # Shown as they stand, never played.
            (b"music/c.mp3", None), (b"/etc/passwd", None),
            # A name that is not UTF-8 plays, its stray byte shown as the replacement mark.
            (b"&#65533;.mp3", 4), (too_long.encode(), None),
            (b"&lt;&amp;&gt;.mp3", 6), (sjis(u"曲.mp3"), 7)])
        for at in (2, 3, 5):
            with self.subTest(at=at):
                self.assertEqual(self.post("jump", [("AT", str(at)), ("BACK", "remote")]),
                                 said(b"refused", remote=True))
                self.assert_nothing_started()
        # From the second on: the playable entries only.
        self.assertEqual(self.post("jump", [("AT", "1")]), PAGE)
        self.assertEqual(self.recorded_argv(), [
            self.player, b, os.fsdecode(os.path.join(self.music, "\xff.mp3").encode("latin-1")),
            os.path.join(self.music, "<&>.mp3"), os.path.join(self.music, u"曲.mp3")])
        # The recorded list is left as it was.
        with open(self.path("tunlet.m3u8"), "rb") as f:
            self.assertEqual(f.read().count(b"\n"), len(lines) + 1)

    def test_only_regular_files_reach_the_player(self):
        # Lines written by hand that name no regular file: the player would open a folder
        # itself, following its links out of the root.
        outside = self.path("outside")
        os.mkdir(outside)
        os.symlink(outside, os.path.join(self.music, "link out"))
        os.symlink(os.path.join(self.music, "sub"), os.path.join(self.music, "link in"))
        os.mkfifo(os.path.join(self.music, "pipe.mp3"))
        a = os.path.join(self.music, "a.mp3")
        lines = [os.path.join(self.music, "sub"), os.path.join(self.music, "link out"),
                 os.path.join(self.music, "link in"), os.path.join(self.music, "pipe.mp3"),
                 os.path.join(self.music, "gone.mp3"), self.music + "/", a]
        self.write_list(lines)
        for root in (None, self.music):
            with self.subTest(rootFolder=root):
                self.settings(currentFolder=self.music, rootFolder=root)
                rows = self.rows()
                self.assertEqual([at for _, at in rows], [None] * 6 + [6], rows)
                for at in range(6):
                    self.assertEqual(self.post("jump", [("AT", str(at))]), said(b"refused"))
                    self.assert_nothing_started()
                self.assertEqual(self.post("jump", [("AT", "6")]), PAGE)
                self.assertEqual(self.recorded_argv(), [self.player, a])
                self.end_players()
                os.remove(self.record)

    def test_bad_at_values_start_nothing(self):
        self.write_list([os.path.join(self.music, n) for n in ("a.mp3", "b.mp3", "c.mp3")])
        for fields in ([], [("AT", "")], [("AT", "x")], [("AT", "-1")], [("AT", "3")],
                       [("AT", "1"), ("AT", "1")], [("AT", " 1")], [("AT", "1.0")],
                       [("AT", "+1")], [("AT", "99999999999999999999999")], [("AT", "0x1")]):
            with self.subTest(fields=fields):
                self.assertEqual(self.post("jump", fields + [("BACK", "remote")]),
                                 said(b"notlisted", remote=True))
                self.assert_nothing_started()

    def test_without_a_list_nothing_starts(self):
        self.assertEqual(self.rows(), [])
        self.assertEqual(self.post("jump", [("AT", "0")]), said(b"notlisted"))
        self.assert_nothing_started()

    def test_only_back_remote_leads_back(self):
        cases = [([("BACK", "remote")], REMOTE), ([("BACK", "remote2")], PAGE),
                 ([("BACK", "Remote")], PAGE), ([("BACK", "")], PAGE), ([], PAGE),
                 ([("BACK", "http://127.0.0.1/x")], PAGE), ([("BACK", "remote ")], PAGE),
                 ([("BACK", "remote"), ("BACK", "remote")], PAGE)]
        for word in ("seek", "pause", "no-such-word", "ext"):
            for fields, answer in cases:
                with self.subTest(word=word, fields=fields):
                    self.assertEqual(self.post(word, fields), answer)

    def test_a_list_of_10000_entries_is_shown_whole(self):
        paths = [os.path.join(self.music, "track %05d.mp3" % i) for i in range(10000)]
        self.touch(*paths)
        self.write_list(paths)
        rows = self.rows()
        self.assertEqual(len(rows), 10000)
        self.assertEqual(rows[9999], (b"track 09999.mp3", 9999))

    def test_the_rest_of_a_long_list_goes_as_one_list_file(self):
        # More entries from AT on than the player's argument list holds.
        paths = [os.path.join(self.music, "t%03d.mp3" % i) for i in range(400)]
        self.touch(*paths)
        self.write_list(paths)
        self.assertEqual(self.post("jump", [("AT", "10")]), PAGE)
        tail = self.path("tunlet.m3u8.tail.m3u8")
        self.assertEqual(self.recorded_argv(), [self.player, tail])
        with open(tail, "rb") as f:
            self.assertEqual(f.read(), b"#EXTM3U\n" + b"".join(
                p.encode() + b"\n" for p in paths[10:]))
        self.assertEqual(len(read_records(self.record)), 1)

    def test_play_records_the_selection(self):
        self.assertEqual(self.post("play", [("FILE", "M:c.mp3"), ("FILE", "M:a.mp3")]), PAGE)
        self.starts(1)
        self.assertEqual(self.rows(), [(b"c.mp3", 0), (b"a.mp3", 1)])
        # A play that starts nothing (a path that does not fit) leaves the list as it was.
        self.assertEqual(self.post("play", [("FILE", "M:" + "n" * 5000)]), PAGE)
        self.assertEqual(self.rows(), [(b"c.mp3", 0), (b"a.mp3", 1)])
        self.assertEqual(len(children()), 1)


if __name__ == "__main__":
    unittest.main()
