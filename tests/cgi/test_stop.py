"""The stop command against a running test player: it closes the player the lookup finds, one
at a time, with or without a request body."""

import os
import shutil
import subprocess
import unittest

from harness import REDIRECT, WINDOWS, sjis
from messages import ja
from players import PlayTestCase, children, form_body, read_records, test_player_path


@unittest.skipIf(WINDOWS, "the Windows tests stop their own window player")
class Stop(PlayTestCase):
    def setUp(self):
        super().setUp()
        # A copy under a name of this test's own, so a stop here can only ever find the players
        # this test started, whatever other tests run at the same time (at most 15 bytes: the
        # kernel's process name).
        self.player = self.path("tp%07d" % (os.getpid() % 10000000))
        shutil.copy2(test_player_path(), self.player)
        self.settings(currentFolder=self.music)

    def start_players(self, count):
        """Starts `count` players of the class: the first through the play command, the others
        directly, since a play ends the running player first."""
        out, code = self.play([("FILE", "M:a.mp3")])
        self.assertEqual((out, code), (REDIRECT, 0))
        self.starts(1)
        for n in range(1, count):
            env = dict(os.environ, TUNLET_TEST_PLAYER_LOG=self.record)
            subprocess.Popen([self.player, "extra"], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.starts(n + 1)

    def terms(self):
        return [r for r in read_records(self.record) if r[0] == b"term"]

    def status(self):
        body = self.run_cgi().body
        start = body.index(sjis("プレイヤーは<B>")) + len(sjis("プレイヤーは<B>"))
        return body[start:body.index(b"</B>", start)]

    def stop(self, body):
        kwargs = {"body": body} if body is not None else {"env": {"CONTENT_LENGTH": None}}
        r = self.run_cgi("stop", **kwargs)
        self.assertEqual((r.stdout, r.code), (REDIRECT, 0))

    def test_stop_closes_the_running_player_with_or_without_a_body(self):
        for body in (form_body([("STOP", ja("kStop"))]), None, b""):
            with self.subTest(body=body):
                before = len(self.terms())
                self.start_players(1)
                self.assertEqual(self.status(), ja("kRunning"))
                self.stop(body)
                # The stop returns once the player has ended (or its wait has passed).
                self.assertEqual(len(self.terms()), before + 1)
                self.assertEqual(self.status(), ja("kNotRunning"))

    def test_stop_closes_one_player_at_a_time(self):
        self.start_players(2)
        self.stop(b"")
        self.assertEqual(len(self.terms()), 1)
        self.assertEqual(self.status(), ja("kRunning"))
        self.stop(b"")
        self.assertEqual(len(self.terms()), 2)
        self.assertEqual(self.status(), ja("kNotRunning"))

    def test_stop_without_a_player_changes_nothing(self):
        # A player runs, but under another name than the class the settings give: for the
        # stop there is no player, and the one running is none of its business.
        other = self.path("tq%07d" % (os.getpid() % 10000000))
        shutil.copy2(test_player_path(), other)
        before = self.settings(currentFolder=self.music, ppath=other)
        out, code = self.play([("FILE", "M:a.mp3")])
        self.assertEqual((out, code), (REDIRECT, 0))
        [start] = self.starts(1)
        self.assertEqual(self.status(), ja("kNotRunning"))
        self.stop(b"STOP=x")
        self.assertEqual(self.terms(), [], "the stop signalled a player of another name")
        self.assertIn(start.pid, children(), "the other player has ended")
        self.assertEqual(self.read_ini(), before)


if __name__ == "__main__":
    unittest.main()
