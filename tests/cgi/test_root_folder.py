"""The two keys that only a person sets, through the real binary on both targets (under Wine
with the Win32 test player): rootFolder, which keeps the listing, the change command and the
play command inside one folder after ".", ".." and links are resolved; and fixedPlayer, which
takes the player's settings away from the page. The player records its argument list, so what
reached it is known exactly."""

import json
import os
import re
import uuid

from harness import (FORBIDDEN_HEAD, REDIRECT, RESOURCE_POLICY, WINDOWS, Platform, sjis,
                     stored_folder)
from players import PlayTestCase, read_records, wait_until

OPTION = re.compile(rb'<OPTION value="([FM]:[^"]*)">')
CFOLDER = re.compile(rb'<INPUT type="TEXT" name="CFOLDER" value="([^"]*)"')
TEXT_FIELD = re.compile(rb'<INPUT type="TEXT" name="(\w+)"')
# Under Wine a started player's record comes a little after the request has ended; a request
# that started nothing is given this long to show that it did not.
SETTLE_SECONDS = 3


def host_win_player():
    from harness import BUILD_DIR
    return os.path.join(BUILD_DIR, "tests", "players", "test_player.exe")


def host_from_program(path):
    """The host path that a program path of the Windows build names under Wine: drive Z: is
    the host's root, and the file functions remove "." and ".." before links are followed."""
    if not WINDOWS:
        return path
    if not re.match(r"(?i)^z:[\\/]", path):
        return None
    return os.path.normpath("/" + path[3:].replace("\\", "/"))


def inside(host_path, root):
    """Whether a host path lies inside `root`, with links followed and a ".." after a missing
    name taken lexically (the most that any user of the path could make of it)."""
    real = os.path.realpath(host_path)
    root = os.path.realpath(root)
    return real == root or real.startswith(root.rstrip("/") + "/")


class ConfinedCase(PlayTestCase):
    """A served folder holding a root folder and a folder beside it, with links in and out; the
    test player (the Win32 one under Wine) as the player."""

    def setUp(self):
        super().setUp()
        self.root = self.path("root")
        self.outside = self.path("outside")
        for folder in ("root", "root/sub", u"root/表", "outside"):
            os.mkdir(self.path(*folder.split("/")))
        for name in ("root/a.mp3", "root/sub/b.mp3", u"root/表/c.mp3", "outside/x.mp3",
                     "outside/y.mp3"):
            with open(self.path(*name.split("/")), "wb"):
                pass
        os.symlink("sub", self.path("root", "link-in"))
        os.symlink("../outside", self.path("root", "link-out"))
        os.symlink("../outside/x.mp3", self.path("root", "link-out.mp3"))
        if WINDOWS:
            self.klass = "tunlet-test-" + uuid.uuid4().hex[:12]
            self.win_player = Platform.program_path(host_win_player())
        self.logs = 0

    def p(self, *names):
        """The program's path of a host path under the served folder."""
        return Platform.program_path(self.path(*names))

    def joined(self, folder, name):
        return folder + Platform.separator + name

    def setting_defaults(self):
        """The test player (the Win32 one under Wine, its window class as its option word) and
        the root folder."""
        if WINDOWS:
            player = {"ppath": self.win_player, "pclass": self.klass, "popt": self.klass}
        else:
            player = {"ppath": self.player, "pclass": os.path.basename(self.player)}
        return dict(player, rootFolder=self.p("root"))

    def new_log(self):
        self.logs += 1
        return self.path("player-%d.log" % self.logs)

    def log_env(self, log):
        """The variables that make a player a request starts write its record to `log`."""
        if WINDOWS:
            return {"TUNLET_WIN_PLAYER_LOG": Platform.program_path(log),
                    "TUNLET_WIN_PLAYER_LIFETIME": "4000"}
        return {"TUNLET_TEST_PLAYER_LOG": log}

    def started(self, log):
        """The argument lists (after the player path and its option words) of the players
        that wrote to `log`."""
        if WINDOWS:
            try:
                with open(log, "rb") as f:
                    events = [json.loads(line) for line in f.read().split(b"\n")[:-1]]
            except OSError:
                return []
            starts = [e["argv"][2:] for e in events if e["event"] == "start"]
        else:
            starts = [[a.decode("utf-8", "surrogateescape") for a in r[9:]]
                      for r in read_records(log) if r[0] == b"start"]
            for r in read_records(log):
                if r[0] == b"start":
                    self.started_pids.add(int(r[1]))
        return starts

    def listed(self):
        r = self.request([])
        return set(OPTION.findall(r.body)), CFOLDER.search(r.body).group(1)

    def end_players(self):
        if WINDOWS:
            # Each Win32 test player ends by itself within its short lifetime.
            return
        super().end_players()


class RootFolder(ConfinedCase):
    def root_listing(self):
        names = {b"F:link-in", b"F:sub", b"F:" + sjis("表"), b"M:a.mp3"}
        if WINDOWS:
            # Wine shows a host link to a file as a plain file (no reparse point): it is
            # listed there, and still neither played nor opened.
            names.add(b"M:link-out.mp3")
        return names

    def test_ways_out_and_ways_that_stay_inside(self):
        root, outside = self.p("root"), self.p("outside")
        abs_outside_file = self.p("outside", "x.mp3")
        top = "c:\\" if WINDOWS else "/"
        sub_listing = {b"F:..", b"M:b.mp3"}
        # (what, settings, request words, form, the stored folder afterwards (None: the file
        # unchanged), what the page then lists, what the player got)
        cases = [
            ("change to a folder outside", {}, ["change"], [("CFOLDER", outside)], None,
             self.root_listing(), []),
            ("change to a link out", {}, ["change"],
             [("CFOLDER", self.joined(root, "link-out"))], None, self.root_listing(), []),
            ("change to ROOT/..", {}, ["change"], [("CFOLDER", self.joined(root, ".."))], None,
             self.root_listing(), []),
            ("change to the top of the file system", {}, ["change"], [("CFOLDER", top)], None,
             self.root_listing(), []),
            ("change to a sub-folder", {}, ["change"], [("CFOLDER", self.joined(root, "sub"))],
             self.joined(root, "sub"), sub_listing, []),
            ("change to a link that stays inside", {}, ["change"],
             [("CFOLDER", self.joined(root, "link-in"))], self.joined(root, "link-in"),
             sub_listing, []),
            ("play M:../outside/x.mp3", {}, ["play"],
             [("FILE", "M:.." + Platform.separator + "outside" + Platform.separator + "x.mp3")],
             None, self.root_listing(), []),
            ("play a link out", {}, ["play"], [("FILE", "M:link-out.mp3")], None,
             self.root_listing(), []),
            ("play a file outside through a link out", {}, ["play"],
             [("FILE", "M:link-out" + Platform.separator + "x.mp3")], None, self.root_listing(),
             []),
            ("play a selection with one way out in it", {}, ["play"],
             [("FILE", "M:a.mp3"), ("FILE", "M:link-out.mp3")], None, self.root_listing(), []),
            ("open F:.. at the root", {}, ["play"], [("FILE", "F:..")], None,
             self.root_listing(), []),
            ("open a link out", {}, ["play"], [("FILE", "F:link-out")], None,
             self.root_listing(), []),
            ("open a sub-folder", {}, ["play"], [("FILE", "F:sub")], self.joined(root, "sub"),
             sub_listing, []),
            ("play one file inside", {}, ["play"], [("FILE", "M:a.mp3")], None,
             self.root_listing(), [self.joined(root, "a.mp3")]),
            ("patterns ../* and link-out/* list nothing outside",
             {"extension": ".." + Platform.separator + "*;link-out" + Platform.separator + "*"},
             [], None, None, {b"F:link-in", b"F:sub", b"F:" + sjis("表")}, []),
            ("a pattern with a folder part inside lists its files",
             {"extension": "sub" + Platform.separator + "*.mp3"}, [], None, None,
             {b"F:link-in", b"F:sub", b"F:" + sjis("表"), b"M:b.mp3"}, []),
            ("a current folder outside shows and plays the root", {"currentFolder": outside},
             ["play"], [("FILE", "M:a.mp3")], None, self.root_listing(),
             [self.joined(root, "a.mp3")]),
            ("a root that does not exist lists, stores and plays nothing",
             {"rootFolder": self.p("no-such-root"), "currentFolder": root}, ["play"],
             [("FILE", "M:a.mp3")], None, set(), []),
            ("a root that does not exist stores no change",
             {"rootFolder": self.p("no-such-root")}, ["change"],
             [("CFOLDER", self.joined(root, "sub"))], None, set(), []),
            ("a root that is a file lists and plays nothing",
             {"rootFolder": self.p("root", "a.mp3"), "currentFolder": root}, ["play"],
             [("FILE", "M:a.mp3")], None, set(), []),
        ]
        # A name with a separator was listed by no page: it reaches no player.
        cases.append(("the absolute path of a file outside, joined to the folder",
                      {}, ["play"], [("FILE", "M:" + abs_outside_file)], None,
                      self.root_listing(), []))
        results = []
        for what, values, args, fields, stored, listing, argv in cases:
            values.setdefault("currentFolder", root)
            before = self.settings(**values)
            log = self.new_log()
            r = self.request(args, fields, self.log_env(log)) if args else None
            if r is not None:
                self.assertEqual(r.stdout, REDIRECT, what)
            after, found = self.read_ini(), stored_folder(self.dir)
            options, shown = self.listed()
            results.append((what, before, after, found, stored, options, listing, shown, log,
                            argv))
        # The players' records come after the requests; those that started none are given a
        # moment to show it.
        for *_, log, argv in results:
            if argv:
                wait_until(lambda: self.started(log))
        wait_until(lambda: False, SETTLE_SECONDS)
        for what, before, after, found, stored, options, listing, shown, log, argv in results:
            with self.subTest(what):
                if stored is None:
                    self.assertEqual(after, before)
                else:
                    self.assertEqual(found, stored)
                self.assertEqual(options, listing)
                self.assertEqual(self.started(log), [argv] if argv else [])
                if "outside shows" in what:
                    self.assertEqual(shown, sjis(self.p("root")))

    def test_the_whole_folder_play_plays_only_what_lies_inside(self):
        # "in-deep" leads two levels down, so "in-deep/../.." is the root to the file system
        # and the folder above it when taken lexically.
        os.mkdir(self.path("root", "sub", "inner"))
        os.symlink("sub/inner", self.path("root", "in-deep"))
        with open(self.path("a.mp3"), "wb"):
            pass
        sep = Platform.separator
        self.settings(currentFolder=self.p("root"), extension=";".join(
            ["*.mp3", "link-out" + sep + "*", ".." + sep + "outside" + sep + "*",
             "in-deep" + sep + ".." + sep + ".." + sep + "*.mp3", "sub" + sep + "*.mp3"]))
        log = self.new_log()
        self.assertEqual(self.request(["play"], [("ALL", "全曲再生")], self.log_env(log)).stdout,
                         REDIRECT)
        found = wait_until(lambda: self.started(log))
        self.assertEqual(found, [[self.p("tunlet.m3u8")]])
        with open(self.path("tunlet.m3u8"), "rb") as f:
            lines = f.read().decode("utf-8").split("\n")
        self.assertEqual(lines[0], "#EXTM3U")
        played = [line for line in lines[1:] if line]
        expected = [self.joined(self.p("root"), "a.mp3")]
        if WINDOWS:
            # Listed under Wine, which shows a host link to a file as a plain file (see
            # root_listing); Windows marks such a link as a reparse point.
            expected.append(self.joined(self.p("root"), "link-out.mp3"))
        expected.append(self.joined(self.p("root"), "sub" + sep + "b.mp3"))
        self.assertEqual(played, expected)

    def test_the_root_has_no_parent_entry_and_its_sub_folders_have_one(self):
        self.settings(currentFolder=self.p("root"))
        options, _ = self.listed()
        self.assertNotIn(b"F:..", options)
        # Written with a separator at its end, or through a link to it: still the root.
        self.settings(currentFolder=self.p("root") + Platform.separator)
        self.assertNotIn(b"F:..", self.listed()[0])
        self.settings(currentFolder=self.joined(self.p("root"), "sub"))
        self.assertIn(b"F:..", self.listed()[0])


class FixedPlayer(ConfinedCase):
    def test_the_player_settings_are_shown_and_cannot_be_changed(self):
        before = self.settings(currentFolder=self.p("root"), fixedPlayer="1", rootFolder=None,
                               popt=(self.klass + " " if WINDOWS else "") + "--x <&>")
        page = self.request([]).body
        self.assertEqual(TEXT_FIELD.findall(page), [b"CFOLDER", b"Q", b"EXT"])
        for command in (b"cf_path", b"cf_class", b"cf_opt"):
            self.assertNotIn(b"tunlet.exe?" + command, page)
        self.assertIn(b"<TD>\r\n" + sjis("mp3プレイヤーのオプション") + b"</TD>\r\n<TD>\r\n" +
                      (sjis(self.klass + " ") if WINDOWS else b"") + b"--x &lt;&amp;&gt;</TD>",
                      page)
        player = self.win_player if WINDOWS else self.player
        self.assertIn(b"<TD>\r\n" + sjis(player) + b"</TD>", page)

        for command, field in (("cf_path", "PATH"), ("cf_class", "CLASS"), ("cf_opt", "OPT")):
            with self.subTest(command):
                r = self.request([command], [(field, "/bin/sh")])
                self.assertTrue(r.stdout.startswith(FORBIDDEN_HEAD + RESOURCE_POLICY + b"\r\n\r\n"), r.stdout)
                self.assertEqual(r.body, sjis("プレイヤーは tunlet.ini で固定されている"
                                              "（fixedPlayer=1）ため、ここでは変更できません。\r\n"))
                self.assertEqual(self.read_ini(), before)

        # The play command uses the file's values.
        log = self.new_log()
        self.request(["play"], [("FILE", "M:a.mp3")], self.log_env(log))
        found = wait_until(lambda: self.started(log))
        self.assertEqual(found, [["--x", "<&>", self.joined(self.p("root"), "a.mp3")]])

    def test_other_values_leave_the_fields(self):
        # "1 " and values that cannot be read fix the player (test_hand_written_keys.py).
        for value in ("0", ""):
            with self.subTest(value):
                before = self.settings(currentFolder=self.p("root"), fixedPlayer=value)
                page = self.request([]).body
                self.assertEqual(TEXT_FIELD.findall(page),
                                 [b"CFOLDER", b"Q", b"EXT", b"PATH", b"CLASS", b"OPT"])
                self.assertEqual(self.request(["cf_opt"], [("OPT", "--y")]).stdout, REDIRECT)
                self.assertNotEqual(self.read_ini(), before)


if __name__ == "__main__":
    import unittest
    unittest.main()
