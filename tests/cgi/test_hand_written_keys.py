"""rootFolder and fixedPlayer as people write them in an editor, through the real binary on both
targets: blanks around the key, the "=" and the value, a byte-order mark, blanks inside the
section brackets all keep the protection; a line that names one of them but cannot be read
keeps it too (fail closed), and the page says why in one line."""

import re

from harness import REDIRECT, RESOURCE_POLICY, sjis, stored_folder
from messages import ASK_ENGLISH, ENGLISH_LINES
from test_root_folder import FORBIDDEN_HEAD, OPTION, TEXT_FIELD, ConfinedCase

PLAYER_FIELDS = [b"CFOLDER", b"Q", b"EXT", b"PATH", b"CLASS", b"OPT"]
FIXED_FIELDS = [b"CFOLDER", b"Q", b"EXT"]
ROOT_LINE = sjis("tunlet.ini の rootFolder の行が読めないため、フォルダの一覧・移動と再生はできません。")
FIXED_LINE = sjis("tunlet.ini の fixedPlayer の行が読めないため、プレイヤーの設定はここでは変更できません。")


class HandWrittenKeys(ConfinedCase):

    def write_lines(self, section_line, lines, bom=False):
        """tunlet.ini of the test player's settings, a current folder inside the root, and
        `lines` as written by hand, under `section_line` after a byte-order mark if `bom`;
        returns its bytes."""
        data = self.settings(*lines, currentFolder=self.p("root"), rootFolder=None)
        data = (b"\xef\xbb\xbf" if bom else b"") + section_line + data[len(b"[tunlet]"):]
        self.write_ini(data)
        return data

    def test_fixed_player_as_written_by_hand(self):
        cases = [
            ("blanks around =", b"[tunlet]", [b"fixedPlayer = 1"], False),
            ("a leading blank and a tab", b"[tunlet]", [b" \tfixedPlayer=1"], False),
            ("a trailing blank", b"[tunlet]", [b"fixedPlayer=1 "], False),
            ("letters in other case", b"[tunlet]", [b"FIXEDPLAYER\t=\t1"], False),
            ("a byte-order mark before the section", b"[tunlet]", [b"fixedPlayer=1"], True),
            ("blanks inside the brackets", b"[ tunlet ]", [b"fixedPlayer=1"], False),
            ("a blank before the bracket", b" [tunlet]", [b"fixedPlayer = 1"], True),
            # The store reads a long line in pieces of 255 bytes: its second piece is the key.
            ("the exact key in a long line's second piece", b"[tunlet]",
             [b"x" * 255 + b"fixedPlayer=1"], False),
        ]
        for what, section, lines, bom in cases:
            with self.subTest(what):
                before = self.write_lines(section, lines, bom)
                page = self.request([]).body
                self.assertEqual(TEXT_FIELD.findall(page), FIXED_FIELDS)
                self.assertNotIn(FIXED_LINE, page)
                r = self.request(["cf_path"], [("PATH", "/bin/sh")])
                self.assertTrue(r.stdout.startswith(FORBIDDEN_HEAD), r.stdout)
                self.assertEqual(self.read_ini(), before)

    def test_root_folder_as_written_by_hand(self):
        root = self.p("root").encode("cp932")
        cases = [
            ("blanks around =", b"[tunlet]", [b"rootFolder = " + root], False),
            ("a trailing blank", b"[tunlet]", [b"rootFolder=" + root + b" "], False),
            ("a byte-order mark before the section", b"[tunlet]", [b"rootFolder=" + root],
             True),
            ("blanks inside the brackets", b"[ tunlet ]", [b"  RootFolder\t= " + root], False),
        ]
        for what, section, lines, bom in cases:
            with self.subTest(what):
                self.write_lines(section, lines, bom)
                # A way out through a link inside is refused, the root's list has no "..".
                self.assertEqual(self.request(["change"], [("CFOLDER", self.p("outside"))])
                                 .stdout, REDIRECT)
                options, folder = self.listed()
                self.assertEqual(folder, root)
                self.assertNotIn(b"F:..", options)
                self.assertEqual(self.request(["play"], [("FILE", "F:..")]).stdout, REDIRECT)
                self.assertEqual(stored_folder(self.dir), self.p("root"))

    def test_a_line_that_cannot_be_read_fails_closed(self):
        root = self.p("root").encode("cp932")
        fixed_cases = [
            ("a value that is neither 0 nor 1", [b"fixedPlayer=yes"]),
            ("no =", [b"fixedPlayer 1"]),
            ("the key alone", [b"fixedPlayer"]),
            ("a colon for =", [b"fixedPlayer: 1"]),
            ("a readable line and an unreadable one", [b"fixedPlayer=0", b"fixedPlayer = on"]),
            ("two lines that disagree", [b"fixedPlayer=0", b"fixedPlayer=1"]),
        ]
        for what, lines in fixed_cases:
            with self.subTest(what):
                before = self.write_lines(b"[tunlet]", lines)
                page = self.request([]).body
                self.assertIn(FIXED_LINE, page)
                self.assertEqual(page.count(FIXED_LINE), 1)
                self.assertEqual(TEXT_FIELD.findall(page), FIXED_FIELDS)
                for command, field in (("cf_path", "PATH"), ("cf_class", "CLASS"),
                                       ("cf_opt", "OPT")):
                    r = self.request([command], [(field, "/bin/sh")], ASK_ENGLISH)
                    self.assertEqual(r.stdout, FORBIDDEN_HEAD + ENGLISH_LINES + RESOURCE_POLICY +
                                     b"\r\n\r\nThe player cannot be "
                                     b"changed here: tunlet.ini has a fixedPlayer line that "
                                     b"cannot be read.\r\n")
                self.assertEqual(self.read_ini(), before)

        root_cases = [
            ("no =", [b"rootFolder " + root]),
            ("the key alone", [b"rootFolder"]),
            ("a readable line and an unreadable one", [b"rootFolder=" + root,
                                                       b"rootFolder: " + root]),
            ("two lines that disagree", [b"rootFolder=" + root,
                                         b"rootFolder=" + self.p("outside").encode("cp932")]),
        ]
        for what, lines in root_cases:
            with self.subTest(what):
                before = self.write_lines(b"[tunlet]", lines)
                page = self.request([]).body
                self.assertIn(ROOT_LINE, page)
                self.assertEqual(OPTION.findall(page), [], "a listing under an unreadable root")
                for command, fields in (("change", [("CFOLDER", self.p("outside"))]),
                                        ("play", [("FILE", "M:a.mp3")]),
                                        ("play", [("ALL", "x")])):
                    log = self.new_log()
                    r = self.request([command], fields, dict(self.log_env(log), **ASK_ENGLISH))
                    self.assertEqual(r.stdout, FORBIDDEN_HEAD + ENGLISH_LINES + RESOURCE_POLICY +
                                     b"\r\n\r\nThis command was "
                                     b"refused: tunlet.ini has a rootFolder line that cannot be "
                                     b"read.\r\n")
                    self.assertEqual(self.started(log), [])
                self.assertEqual(self.read_ini(), before)

    def test_lines_that_name_another_key_change_nothing(self):
        # Read as before: the player's fields stay, the page has no line about them.
        for line in (b"fixedPlayerOld=1", b"#fixedPlayer=1", b";fixedPlayer=1",
                     b"fixed Player=1", b"fixedPlayer=0", b"fixedPlayer = "):
            with self.subTest(line):
                self.write_lines(b"[tunlet]", [line])
                page = self.request([]).body
                self.assertEqual(TEXT_FIELD.findall(page), PLAYER_FIELDS)
                self.assertNotIn(FIXED_LINE, page)
                self.assertNotIn(ROOT_LINE, page)
        # The same line in another section is not the program's.
        self.write_lines(b"[tunlet]", [b"[other]", b"fixedPlayer=1", b"rootFolder"])
        page = self.request([]).body
        self.assertEqual(TEXT_FIELD.findall(page), PLAYER_FIELDS)
        self.assertNotIn(ROOT_LINE, page)
        self.assertTrue(re.search(rb'<OPTION value="M:a\.mp3">', page))


if __name__ == "__main__":
    import unittest
    unittest.main()
