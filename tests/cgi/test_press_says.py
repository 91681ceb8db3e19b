"""What a press says when it did nothing, through the real binary: the word on the redirect
(said+WORD), the one line on standard error, and the sentence on the page that follows, in
each language; a query word that is not one of ours shows the plain page. Then, with the real
mpv and its MPRIS plugin on a private bus: the page right after each kind of start has the row
of what plays, a player that ends at once is said, and play from here keeps the whole list."""

import os
import stat
import subprocess
import unittest

from harness import RESOURCE_POLICY, WINDOWS, run_cgi, sjis
from messages import ASK_ENGLISH, text
from players import PlayTestCase, children, form_body, wait_until
from test_remote import LISTED, REMOTE, RemoteCase
from test_transport import MISSING, PrivateBus, ROW_MARK


def said_location(word, remote=False):
    return b"Location: tunlet.exe?" + (b"remote+" if remote else b"") + b"said+" + word + \
        RESOURCE_POLICY + b"\r\n\r\n"


def sentence(language, *names):
    return b"<P><B>" + b"".join(text(n, language) for n in names) + b"</B></P>"


NOT_STARTED = ("kSaidNotStartedLead", "kSaidNotStartedEnd", "kSaidSetPlayerPath")


class SilentPresses(PlayTestCase):
    """Each press that did nothing, with the test player (or none at all) as the player."""

    def command(self, word, fields, **settings):
        self.settings(**settings)
        body = form_body(fields)
        return run_cgi(self.dir, [word], body=body,
                       env={"TUNLET_TEST_PLAYER_LOG": self.record})

    def page(self, query, env=None, words=True):
        """The page for `query`, its words also given as arguments unless `words` is false (a
        server that passes none)."""
        args = query.split("+") if query and words else []
        response = run_cgi(self.dir, args, query=query, env=env)
        self.assertEqual(response.code, 0, response.stderr)
        return response.stdout

    def cases(self):
        empty = self.path("empty")
        os.mkdir(empty)
        cases = [
            ("nothing selected", "play", [("PLAY", "x")], {"currentFolder": self.music},
             b"noselection", ("kSaidNothingSelected",)),
            ("a folder without a playable file", "play", [("ALL", "x")],
             {"currentFolder": empty}, b"noplayable", ("kSaidNothingPlayable",)),
            ("a player that is not there", "play", [("FILE", "M:a.mp3")],
             {"currentFolder": self.music, "ppath": self.program(self.path("no-player"))},
             b"notfound", NOT_STARTED[:1] + ("kSaidNotFound",) + NOT_STARTED[1:]),
        ]
        if not WINDOWS:
            unrunnable = self.path("not-a-program")
            with open(unrunnable, "wb") as f:
                f.write(b"\x00\x01 no program")
            os.chmod(unrunnable, stat.S_IRUSR | stat.S_IWUSR | stat.S_IXUSR)
            cases += [
                ("a file that is no program", "play", [("FILE", "M:a.mp3")],
                 {"currentFolder": self.music, "ppath": unrunnable}, b"notexec",
                 NOT_STARTED[:1] + ("kSaidNotExecutable",) + NOT_STARTED[1:]),
            ]
        return cases

    def test_each_press_that_did_nothing_says_so(self):
        for what, word, fields, settings, said, names in self.cases():
            with self.subTest(what):
                response = self.command(word, fields, **settings)
                self.assertEqual(response.stdout, said_location(said))
                # One line for the server's log.
                lines = response.stderr.splitlines()  # CR LF on Windows
                self.assertEqual(len(lines), 1, response.stderr)
                self.assertTrue(lines[0].startswith(b"tunlet: "), lines[0])
                self.assertEqual(children(), [], "nothing is started")
                self.assertIn(sentence("ja", *names), self.page("said+" + said.decode()))
                english = self.page("said+" + said.decode(), env=ASK_ENGLISH)
                self.assertIn(sentence("en", *names), english)

    @unittest.skipIf(WINDOWS, "the system's error numbers are POSIX's here")
    def test_any_other_failure_is_said_in_the_systems_words(self):
        # A path through a file: the exec fails with ENOTDIR, neither "not found" nor "not a
        # program".
        path = os.path.join(self.music, "a.mp3", "player")
        response = self.command("play", [("FILE", "M:a.mp3")], currentFolder=self.music,
                                ppath=path)
        self.assertEqual(response.stdout, said_location(b"nostart+20"))
        self.assertEqual(response.stderr, b"tunlet: play: cannot start " +
                         path.encode() + b": Not a directory\n")
        page = self.page("said+nostart+20", env=ASK_ENGLISH)
        self.assertIn(b"<P><B>" + text("kSaidNotStartedLead", "en") + b"Not a directory" +
                      text("kSaidNotStartedEnd", "en") + text("kSaidSetPlayerPath", "en") +
                      b"</B></P>", page)

    def test_back_to_the_remote_screen_with_the_word(self):
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" +
                    self.program(os.path.join(self.music, "a.mp3")).encode("utf-8") + b"\n")
        response = self.command("jump", [("AT", "0"), ("BACK", "remote")],
                                ppath=self.program(self.path("no-player")))
        self.assertEqual(response.stdout, said_location(b"notfound", remote=True))
        screen = self.page("remote+said+notfound")
        self.assertIn(sentence("ja", NOT_STARTED[0], "kSaidNotFound", *NOT_STARTED[1:]), screen)
        # Above everything else of the screen.
        self.assertLess(screen.index(b"<P><B>"), screen.index(b"tunlet.exe?stop"))

    def test_words_that_are_not_ours_show_the_plain_page(self):
        self.settings(currentFolder=self.music)
        plain = self.page("")
        for query in ["said", "said+bogus", "said+nostart", "said+nostart+x1",
                      "said+nostart+99999999999", "said+nostart+-1", "said+noselection+more",
                      "said+notfound+2", "said+NOSELECTION", "said+%6eoselection+x"]:
            with self.subTest(query):
                self.assertEqual(self.page(query), plain)
        screen = self.page("remote")
        self.assertEqual(self.page("remote+said+bogus"), screen)
        # From a server that passes no arguments, the word decoded as every query word is.
        self.assertEqual(self.page("said+%6eoselection", words=False),
                         self.page("said+noselection"))
        self.assertEqual(self.page("said+noselection", words=False),
                         self.page("said+noselection"))
        self.assertNotEqual(self.page("said+noselection"), plain)


class TheServersLog(PlayTestCase):
    """Standard error is the web server's error log: a failed command writes exactly one line
    there, its word first, and one that did what it was asked writes nothing."""

    command = SilentPresses.command

    def line(self, response):
        return response.stderr.replace(b"\r\n", b"\n") if WINDOWS else response.stderr

    def test_a_failed_start_is_one_line_that_names_the_command_and_the_program(self):
        missing = self.program(self.path("no-player"))
        cases = [("a missing program", "play", [("FILE", "M:a.mp3")], missing,
                  b"No such file or directory")]
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + self.program(os.path.join(self.music, "a.mp3"))
                    .encode("utf-8") + b"\n")
        cases.append(("play from here, a missing program", "jump", [("AT", "0")], missing,
                      b"No such file or directory"))
        if not WINDOWS:
            # A file that may be read but not run.
            unrunnable = self.path("not-runnable")
            with open(unrunnable, "wb") as f:
                f.write(b"#!/bin/sh\n")
            os.chmod(unrunnable, stat.S_IRUSR | stat.S_IWUSR)
            cases.append(("a program that cannot be executed", "play", [("FILE", "M:a.mp3")],
                          unrunnable, b"Permission denied"))
        for what, word, fields, player, reason in cases:
            with self.subTest(what):
                response = self.command(word, fields, currentFolder=self.music, ppath=player)
                lead = b"tunlet: " + word.encode() + b": cannot start " + player.encode() + b": "
                if WINDOWS:
                    # The system's words for it are Wine's own.
                    [line] = self.line(response).splitlines()
                    self.assertTrue(line.startswith(lead), line)
                else:
                    self.assertEqual(self.line(response), lead + reason + b"\n")
                self.assertEqual(children(), [], "nothing is started")

    def test_a_press_no_player_took_is_one_line(self):
        cases = [
            ("a class", "pause", "tunlet-no-such-player", b"tunlet-no-such-player"),
            ("another word", "volup", "tunlet-no-such-player", b"tunlet-no-such-player"),
            # A hand-written setting's control bytes cannot start a line or an escape of the
            # log's own.
            ("control bytes in the class", "next", "no\x1b[2Jsuch\tplayer",
             b"no\\x1b[2Jsuch\\x09player"),
        ]
        for what, word, klass, logged in cases:
            with self.subTest(what):
                response = self.command(word, [("X", "x")], pclass=klass)
                self.assertEqual(response.stdout,
                                 b"Location: tunlet.exe" + RESOURCE_POLICY + b"\r\n\r\n")
                self.assertEqual(self.line(response),
                                 b"tunlet: " + word.encode() + b": no running player of the class "
                                 + logged + b" takes commands\n")

    def test_a_command_that_did_what_it_was_asked_writes_nothing(self):
        # The Windows test player's record is read by the Windows tests.
        cases = [] if WINDOWS else [
            ("a play", "play", [("FILE", "M:a.mp3")]),
            ("a stop", "stop", [("STOP", "x")]),
        ]
        cases += [
            ("a stop with nothing running", "stop", [("STOP", "x")]),
            ("a setting", "ext", [("EXT", "*.mp3")]),
        ]
        for what, word, fields in cases:
            with self.subTest(what):
                response = self.command(word, fields, currentFolder=self.music)
                self.assertEqual(response.code, 0)
                self.assertEqual(response.stderr, b"", response.stderr.decode(errors="replace"))
                if word == "play":
                    self.starts()
        self.assertTrue(wait_until(lambda: not children()), "the stop ended the player")


@unittest.skipIf(WINDOWS, "a bus is Linux's")
class EndedAtOnce(PlayTestCase):
    def test_a_player_that_ends_at_once_is_said(self):
        bus = PrivateBus(self.dir)
        self.addCleanup(bus.close)
        false = "/bin/false"
        self.settings(currentFolder=self.music, ppath=false, pclass="false")
        response = run_cgi(self.dir, ["play"], body=form_body([("FILE", "M:a.mp3")]),
                           env=bus.env)
        self.assertEqual(response.stdout, said_location(b"ended"))
        self.assertEqual(response.stderr, b"tunlet: play: the player ended at once: /bin/false\n")
        self.assertIn(sentence("ja", "kSaidPlayerEnded"), run_cgi(self.dir, ["said", "ended"])
                      .stdout)


class RightAfterTheStart(RemoteCase):
    """mpv appears on the bus some time after its start: the page the press sends the browser
    to is asked for at once, as a browser asks for it."""

    def test_the_page_right_after_each_start_has_the_row(self):
        starts = [
            ("a selection", "play", [("FILE", "M:one.ogg")]),
            ("the whole folder", "play", [("ALL", "x")]),
            ("play from here", "jump", [("AT", "1")]),
        ]
        # Each start ends the player before it (one player at a time), which had offered
        # control: so each is waited for.
        for what, word, fields in starts:
            with self.subTest(what):
                response = self.request(word, fields)
                self.assertEqual(response.stdout, b"Location: tunlet.exe" + RESOURCE_POLICY + b"\r\n\r\n",
                                 response.stderr)
                self.assertIn(ROW_MARK, self.request(None).body)

    def test_the_remote_screen_right_after_play_from_here_has_the_controls(self):
        self.play_all()
        self.command("jump", [("AT", "2")])
        self.assertIn(b"tunlet.exe?pause", self.remote())

    def test_play_from_here_then_previous_plays_the_entry_before(self):
        self.play_all()
        self.command("jump", [("AT", "2")])
        self.assertTrue(wait_until(lambda: self.bus.title() == LISTED[2][1]), self.bus.title())
        # The whole list, told where to begin: the list mpv plays is the one the screen shows.
        [player] = self.players()
        with open("/proc/%d/cmdline" % player, "rb") as f:
            words = f.read().split(b"\0")
        self.assertIn(b"--playlist-start=2", words)
        self.assertEqual(words[-4:], [os.path.join(self.music, name).encode()
                                      for name, _, _ in LISTED] + [b""])
        self.command("prev")
        self.assertTrue(wait_until(lambda: self.bus.title() == LISTED[1][1]), self.bus.title())
        self.assertEqual(self.marked(), [sjis(LISTED[1][0])])

    def test_mpv_that_ends_at_once_is_said(self):
        self.settings(popt="--no-such-option-of-mpv")
        response = self.request("play", [("FILE", "M:one.ogg"), ("BACK", "remote")])
        self.assertEqual(response.stdout, said_location(b"ended", remote=True))
        self.assertIn(sentence("ja", "kSaidPlayerEnded"), self.remote_with("said", "ended"))

    def remote_with(self, *words):
        return self.request(None, query="+".join(("remote",) + words)).body


if __name__ == "__main__":
    unittest.main()
