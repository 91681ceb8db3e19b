"""What reaches the player after its option words, through the real binary: only absolute paths
of regular files (or the whole-folder playlist), whatever current folder a visitor stores and
whatever entry a visitor forges. The recording test player shows the exact argument list (the
Win32 one under Wine); the real mpv shows what its options and its own folder opening would
have done with what used to get through."""

import os
import shutil
import unittest
import uuid

from harness import REDIRECT, WINDOWS, Platform
from players import PlayTestCase, children, form_body, wait_until
from test_root_folder import SETTLE_SECONDS, ConfinedCase, host_from_program, inside


class JoinedPaths(ConfinedCase):
    """The current folder as a visitor can store it, the entry as a visitor can forge it."""

    def setUp(self):
        super().setUp()
        # Real folders whose names begin like options, inside the root.
        for folder in ("-live", "--log-file=x"):
            os.mkdir(self.path("root", folder))
            with open(self.path("root", folder, "a.mp3"), "wb"):
                pass

    def play_after_change(self, folder, fields, root=True):
        """Stores `folder` through the change command, as a visitor posts it, then posts the
        play form; returns what the player got after its option words (empty: none started)."""
        self.settings(currentFolder=self.p("root"), **({} if root else {"rootFolder": None}))
        self.assertEqual(self.request(["change"], [("CFOLDER", folder)]).stdout, REDIRECT)
        log = self.new_log()
        self.assertEqual(self.request(["play"], fields, self.log_env(log)).stdout, REDIRECT)
        found = wait_until(lambda: self.started(log), SETTLE_SECONDS)
        self.end_players()
        return found[0] if found else []

    def test_a_relative_current_folder_never_makes_an_option(self):
        # The program's current directory is the served folder: "root/-live" is a real folder.
        sep = Platform.separator
        cases = [
            ("a folder beginning with -", "root" + sep + "-live", True),
            ("a folder beginning with --, like an option that writes a file",
             "root" + sep + "--log-file=x", True),
            ("the same without a rootFolder", "root" + sep + "--log-file=x", False),
        ]
        for what, folder, root in cases:
            with self.subTest(what):
                name = folder.split(sep)[-1]
                argv = self.play_after_change(folder, [("FILE", "M:a.mp3")], root)
                expected = self.joined(self.p("root", name), "a.mp3")
                self.assertEqual(argv, [expected])
                # Absolute on either target, so no player reads it as an option.
                self.assertFalse(argv[0].startswith("-"), argv)

    def test_a_relative_folder_that_does_not_exist_starts_nothing(self):
        # "--log-file=." joined to "tunlet.ini" once made mpv write its log over the settings
        # file; there is no such folder, so nothing can be played from it.
        for folder in ("--log-file=.", "-", "--"):
            with self.subTest(folder):
                argv = self.play_after_change(folder, [("FILE", "M:tunlet.ini")], root=False)
                self.assertEqual(argv, [])

    def test_only_files_reach_the_player(self):
        sep = Platform.separator
        cases = [
            ("an empty name: the folder itself", [("FILE", "M:")]),
            (".", [("FILE", "M:.")]),
            ("..", [("FILE", "M:..")]),
            ("a sub-folder", [("FILE", "M:sub")]),
            ("a folder through a name with a separator", [("FILE", "M:sub" + sep + "..")]),
            ("a file through a name with a separator", [("FILE", "M:sub" + sep + "b.mp3")]),
            ("a link to a folder", [("FILE", "M:link-in")]),
            ("a folder entry after a file", [("FILE", "M:a.mp3"), ("FILE", "F:sub")]),
            ("a missing file", [("FILE", "M:no-such.mp3")]),
        ]
        for root in (True, False):
            for what, fields in cases:
                with self.subTest(what, root=root):
                    argv = self.play_after_change(self.p("root"), fields, root)
                    self.assertEqual(argv, [])

    @unittest.skipIf(WINDOWS, "Windows removes \"..\" by text before it looks at the disk, and "
                     "Wine shows a host link to a file as the file itself")
    def test_through_a_link_and_dot_dot_the_kernel_decides(self):
        # "a/link" leads to "b/c": "a/link/.." is "b" to the file system and "a" to the text.
        # "a/song.mp3" is a link to a file outside; "b/song.mp3" is the file the page lists.
        for folder in ("root/a", "root/b/c"):
            os.makedirs(self.path(*folder.split("/")))
        os.symlink("../b/c", self.path("root", "a", "link"))
        os.symlink("../../outside/x.mp3", self.path("root", "a", "song.mp3"))
        with open(self.path("root", "b", "song.mp3"), "wb"):
            pass
        sep = Platform.separator
        folder = self.joined(self.p("root", "a", "link"), "..")
        listed_file = self.joined(self.p("root", "b"), "song.mp3")
        argv = self.play_after_change(folder, [("FILE", "M:song.mp3")])
        self.assertEqual(argv, [listed_file])

        log = self.new_log()
        self.assertEqual(self.request(["play"], [("ALL", "x")], self.log_env(log)).stdout, REDIRECT)
        found = wait_until(lambda: self.started(log), SETTLE_SECONDS)
        with open(self.path("tunlet.m3u8"), "rb") as f:
            lines = [line for line in f.read().decode("utf-8").split("\n")[1:] if line]
        self.assertEqual(found, [[self.p("tunlet.m3u8")]])
        self.assertIn(listed_file, lines)
        for line in lines:
            self.assertNotIn(sep + ".." + sep, line)
            self.assertTrue(inside(host_from_program(line), self.root), line)


@unittest.skipIf(WINDOWS, "mpv is the Linux player")
@unittest.skipUnless(shutil.which("mpv"), "mpv is not installed")
class RealMpv(PlayTestCase):
    """mpv as the player, under a name of this test's own, with a log file that it writes as
    soon as it starts: what used to get through is what mpv would have acted on."""

    def setUp(self):
        super().setUp()
        self.klass = "tmpv" + uuid.uuid4().hex[:8]
        self.mpv = self.path(self.klass)
        os.symlink(shutil.which("mpv"), self.mpv)
        self.mpv_log = self.path("mpv.log")
        os.mkdir(self.path("outside"))
        with open(self.path("outside", "secret.mp3"), "wb"):
            pass
        os.symlink(self.path("outside"), self.path("music", "sub", "out"))

    def setting_defaults(self):
        """mpv under this test's name, with nothing of the user's and a log of its start."""
        return {"ppath": self.mpv, "pclass": self.klass,
                "popt": "--no-config --no-terminal --ao=null --vo=null --idle=no --log-file=" +
                        self.mpv_log}

    def assert_mpv_never_ran(self):
        self.assertEqual(wait_until(lambda: not children()), True, "mpv still runs")
        self.assertFalse(os.path.exists(self.mpv_log), "mpv was started")

    def test_a_current_folder_beginning_with_dashes_writes_no_file(self):
        # Joined to "tunlet.ini", this current folder used to be mpv's option to write its log
        # over the settings file, and with it over fixedPlayer and rootFolder.
        before = self.settings(currentFolder=self.music)
        body = form_body([("CFOLDER", "--log-file=.")])
        r = self.run_cgi("change", body=body)
        self.assertEqual(r.stdout, REDIRECT)
        stored = self.read_ini()
        self.assertNotEqual(stored, before)
        out, _ = self.play([("FILE", "M:tunlet.ini")])
        self.assertEqual(out, REDIRECT)
        self.assert_mpv_never_ran()
        self.assertEqual(self.read_ini(), stored)

    def test_a_forged_folder_entry_is_not_opened_by_mpv(self):
        # mpv opens a folder itself, every file below it, through links the listing refuses.
        cases = [("M:", []), ("M:.", []), ("M:sub", []), ("M:sub/..", []),
                 ("M:sub", ["rootFolder=" + self.music]), ("M:sub/out", [])]
        for value, extra in cases:
            with self.subTest(value, extra=extra):
                self.settings(*extra, currentFolder=self.music)
                out, _ = self.play([("FILE", value)])
                self.assertEqual(out, REDIRECT)
                self.assert_mpv_never_ran()

    def test_a_file_still_plays(self):
        # The same set-up starts mpv for a listed file: the tests above would see it.
        self.settings(currentFolder=self.music)
        self.play([("FILE", "M:a.mp3")])
        self.assertTrue(wait_until(lambda: os.path.exists(self.mpv_log)), "mpv did not start")
        self.assertEqual(wait_until(lambda: not children()), True, "mpv did not end")


if __name__ == "__main__":
    unittest.main()
