"""The control page as a browser receives it: the status row, the folder listing (sub-folders,
then each pattern's files), the setting fields, every value shown as text, and the answer when
memory runs short."""

import os
import re
import shutil
import subprocess
import unittest

import harness
from harness import (ERROR_PAGE, FAIL_ALLOC_LIB, HTML_HEAD, NO_PLAYER, CgiTestCase, Platform,
                     WINDOWS, failing_allocations_env, sjis)
from messages import ja
from players import has_started, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden", "control_page.bin")
DEFAULT_PATTERNS = b"*.mp?;*.m3u"
SELECT_OPEN = b'<SELECT name="FILE" multiple size=12>\r\n'
SELECT_CLOSE = b"</SELECT></TD>\r\n"
OPTION = re.compile(rb'<OPTION value="([FM]):([^"]*)">(.*?)</OPTION>\r\n')
FIELD = re.compile(rb'<INPUT type="TEXT" name="(\w+)" value="([^"]*)" size=48 maxlength=255>')


def to_bytes(value):
    return value if isinstance(value, bytes) else sjis(value)


def escaped(value):
    value = to_bytes(value)
    for raw, entity in ((b"&", b"&amp;"), (b"<", b"&lt;"), (b">", b"&gt;"), (b'"', b"&quot;")):
        value = value.replace(raw, entity)
    return value


def listing(body):
    """The FILE list's options as ("F" or "M", value name); checks each caption on the way."""
    start = body.index(SELECT_OPEN) + len(SELECT_OPEN)
    end = body.index(SELECT_CLOSE, start)
    block = body[start:end]
    options = []
    pos = 0
    for m in OPTION.finditer(block):
        if m.start() != pos:
            raise AssertionError("not an option line: %r" % block[pos:m.start()])
        kind, name, caption = m.group(1), m.group(2), m.group(3)
        if caption != (b"[" + name + b"]" if kind == b"F" else name):
            raise AssertionError("caption %r for %r" % (caption, name))
        options.append((kind.decode(), name))
        pos = m.end()
    if pos != len(block):
        raise AssertionError("not an option line: %r" % block[pos:])
    return options


def fields(body):
    return {m.group(1).decode(): m.group(2) for m in FIELD.finditer(body)}


def without_options(response):
    return OPTION.sub(b"", response)


class PageCase(CgiTestCase):
    def make(self, folder, files=(), dirs=()):
        """Creates `folder` (relative to the served folder) with empty files and sub-folders."""
        root = self.path(folder)
        os.makedirs(root, exist_ok=True)
        for name in dirs:
            os.makedirs(os.path.join(root, name), exist_ok=True)
        for name in files:
            with open(os.path.join(root, name), "wb"):
                pass
        return root

    def page(self, env=None, **settings):
        self.settings(**settings)
        r = self.run_cgi(env=env)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(HTML_HEAD), r.stdout[:80])
        return r

    def assertRuns(self, options, runs):
        """`runs`: the expected runs of entries (the folder run, then one per piece). The order
        within a run is the file system's: sorted on POSIX, the host's under Wine."""
        expected = [entry for run in runs for entry in run]
        if not WINDOWS:
            self.assertEqual(options, expected)
            return
        self.assertEqual(len(options), len(expected), options)
        pos = 0
        for run in runs:
            self.assertEqual(sorted(options[pos:pos + len(run)]), sorted(run))
            pos += len(run)


def folders(*names):
    return [("F", sjis(n)) for n in names]


def files(*names):
    return [("M", sjis(n)) for n in names]


@unittest.skipIf(WINDOWS, "names with < and \" cannot exist on Windows, and the order is the "
                          "file system's")
class Golden(PageCase):
    """The whole response for a small folder, byte for byte: the Japanese page, whether the
    browser names no language, Japanese, or Japanese before English, or the settings fix it."""

    def test_whole_response(self):
        self.make("media",
                  files=["a.mp3", "B.MP3", "c.mpg", "list.m3u", "note.txt", "readme",
                         "日本語の曲.mp3", "two words.mp3", 'x&y<z".mp3', "表.M3U"],
                  dirs=["Album", "Live & <Rare>", "Zeta.mp3"])
        settings = dict(currentFolder="media", ppath="/usr/bin/mpv", popt='--title="a&b" <q>')
        if os.environ.get("TUNLET_UPDATE_GOLDEN"):
            os.makedirs(os.path.dirname(GOLDEN), exist_ok=True)
            with open(GOLDEN, "wb") as f:
                f.write(self.page(**settings).stdout)
            self.skipTest("golden file written")
        with open(GOLDEN, "rb") as f:
            golden = f.read()
        for header, language in ((None, None), ("ja", None), ("ja,en;q=0.9", None),
                                 ("en", "ja"), (None, "JA")):
            with self.subTest(header=header, language=language):
                extra = dict(settings, language=language) if language else settings
                r = self.page(env={"HTTP_ACCEPT_LANGUAGE": header}, **extra)
                self.assertEqual(r.stdout, golden)


class PatternPass(PageCase):
    """Pieces are cut at ";" only, empty ones skipped, nothing trimmed; each piece its own run."""

    def setUp(self):
        super().setUp()
        sub = "sub" + Platform.separator
        self.sub = sub
        self.make("m", files=["a.mp3", "b.MP3", "c.m3u", "d.txt", " e.mp3"],
                  dirs=["sub", "dir.mp3"])
        self.make(os.path.join("m", "sub"), files=["s.mp3", "t.txt"])

    def test_table(self):
        mp3 = files(" e.mp3", "a.mp3", "b.MP3")
        sub = self.sub
        cases = [
            ("*.mp3", [mp3]),                      # the folder "dir.mp3" is no file entry
            (";*.mp3", [mp3]),                     # leading ";"
            ("*.mp3;", [mp3]),                     # trailing ";"
            ("*.mp3;;*.m3u", [mp3, files("c.m3u")]),  # doubled ";"
            (";;;", []),
            (" *.mp3", [files(" e.mp3")]),         # the blank belongs to the piece
            ("*.mp3 ", []),                        # so does a trailing one
            ("*.m3u ;  *.mp3", []),
            (sub + "*.mp3", [files("s.mp3")]),     # a folder part; the bare name is shown
            (sub + "*;*.txt", [files("s.mp3", "t.txt"), files("d.txt")]),
            ("a.*;*.mp3", [files("a.mp3"), mp3]),  # a file in two pieces is listed twice
            ("*.mp3;*.mp3", [mp3, mp3]),
            ("*", [files(" e.mp3", "a.mp3", "b.MP3", "c.m3u", "d.txt")]),
            ("*.MP3;?.m3u", [mp3, files("c.m3u")]),  # letters match without regard to case
            ("nothing.here;*.m3u", [files("c.m3u")]),
        ]
        for extension, runs in cases:
            with self.subTest(extension=extension):
                r = self.page(currentFolder="m", extension=extension)
                self.assertRuns(listing(r.body), [folders("..", "dir.mp3", "sub")] + runs)
                self.assertEqual(fields(r.body)["EXT"], sjis(extension))

    def test_absent_or_empty_setting_gives_the_default_list(self):
        for settings in ({}, {"extension": ""}):
            with self.subTest(settings=settings):
                r = self.page(currentFolder="m", **settings)
                self.assertRuns(listing(r.body), [folders("..", "dir.mp3", "sub"),
                                                  files(" e.mp3", "a.mp3", "b.MP3"),
                                                  files("c.m3u")])
                self.assertEqual(fields(r.body)["EXT"], DEFAULT_PATTERNS)


class FolderPass(PageCase):
    def test_dot_never_dotdot_and_hidden_folders_always(self):
        self.make("m", files=["x.mp3"], dirs=[".hidden", "b", "A"])
        r = self.page(currentFolder="m")
        self.assertRuns(listing(r.body), [folders("..", ".hidden", "A", "b"), files("x.mp3")])

    def test_folder_ending_in_a_trail_byte_0x5c_is_listed(self):
        # "ソ" and "表" end in the byte of a backslash; they are characters, not separators.
        for name in ("ソ", "表", "曲ソ"):
            with self.subTest(folder=name):
                self.make(name, files=["a.mp3"], dirs=["in"])
                r = self.page(currentFolder=name)
                self.assertRuns(listing(r.body), [folders("..", "in"), files("a.mp3")])
                self.assertEqual(fields(r.body)["CFOLDER"], sjis(name))

    def test_folder_with_a_trailing_separator_gets_no_second_one(self):
        self.make("m", files=["a.mp3"], dirs=["in"])
        r = self.page(currentFolder="m" + Platform.separator)
        self.assertRuns(listing(r.body), [folders("..", "in"), files("a.mp3")])

    def test_ten_thousand_entries_are_listed_completely(self):
        names = ["t%05d.mp3" % i for i in range(10000)]
        self.make("big", files=names + ["n%03d.txt" % i for i in range(100)],
                  dirs=["d%02d" % i for i in range(20)])
        r = self.page(currentFolder="big")
        self.assertRuns(listing(r.body),
                        [folders("..", *["d%02d" % i for i in range(20)]), files(*names)])


class UnusableFolder(PageCase):
    """A folder that cannot be listed gives an empty list; every other byte of the page stays."""

    def assertEmptyListOtherwiseWhole(self, broken, whole):
        self.assertIn(SELECT_OPEN + SELECT_CLOSE, broken.stdout)
        self.assertNotIn(b"<OPTION", broken.stdout)
        self.assertGreater(len(listing(whole.body)), 0)
        self.assertEqual(broken.stdout, without_options(whole.stdout))

    def test_missing_folder(self):
        missing = self.page(currentFolder="gone")
        self.make("gone", files=["a.mp3"], dirs=["sub"])
        self.assertEmptyListOtherwiseWhole(missing, self.page(currentFolder="gone"))

    def test_a_file_in_place_of_the_folder(self):
        self.make(".", files=["plain"])
        broken = self.page(currentFolder="plain")
        os.remove(self.path("plain"))
        self.make("plain", files=["a.mp3"])
        self.assertEmptyListOtherwiseWhole(broken, self.page(currentFolder="plain"))

    @unittest.skipIf(WINDOWS, "POSIX permissions")
    def test_unreadable_folder(self):
        root = self.make("locked", files=["a.mp3"], dirs=["sub"])
        self.settings(currentFolder="locked")
        whole = self.run_as_other_user()
        os.chmod(root, 0)
        self.addCleanup(os.chmod, root, 0o755)
        broken = self.run_as_other_user()
        self.assertEqual((whole.code, broken.code), (0, 0))
        self.assertEmptyListOtherwiseWhole(broken, whole)

    def run_as_other_user(self):
        """As root the folder's mode would not keep the program out: run it as nobody then,
        with no group of root's. Nobody may not reach the build folder (a checkout in a
        private home, such as /root), so it runs a copy in the served folder, where a web
        server's program sits anyway."""
        preexec = None
        command = Platform.command([])
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o755)
            os.chmod(self.path("tunlet.ini"), 0o644)
            copy = self.path("tunlet.exe")
            if not os.path.exists(copy):
                shutil.copy(harness.EXE, copy)
                os.chmod(copy, 0o755)
            command = [copy]

            def preexec():
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        env = harness.cgi_env()
        completed = subprocess.run(command, cwd=self.dir, env=env, input=b"",
                                   capture_output=True, timeout=60, preexec_fn=preexec)
        return harness.Response(completed)


class ValuesAsText(PageCase):
    """Markup in a setting, a pattern or a name is shown as text, never taken as markup."""

    def test_settings_and_patterns(self):
        values = {
            "currentFolder": 'nowhere"><b>&amp;',
            "extension": '<i>*.mp3;"x"&',
            "ppath": '"><script>alert(1)</script>',
            "pclass": "<b>no-such-player</b>",
            "popt": 'a&b "c" <d>',
        }
        r = self.page(**values)
        shown = fields(r.body)
        for key, name in (("currentFolder", "CFOLDER"), ("extension", "EXT"), ("ppath", "PATH"),
                          ("pclass", "CLASS"), ("popt", "OPT")):
            with self.subTest(key=key):
                self.assertEqual(shown[name], escaped(values[key]))
        for markup in (b"<b>", b"<i>", b"<script>", b"<d>", b'"c"'):
            self.assertNotIn(markup, r.body)
        self.assertIn(b"<B>" + ja("kNotRunning") + b"</B>", r.body)

    def test_names(self):
        names = ["a&b.mp3", "&amp;.mp3"]
        dirs = ["x&y"]
        if not WINDOWS:
            names += ['<i>.mp3', 'q".mp3', "g>.mp3"]
            dirs += ['<script>', 'd"q']
        self.make("m", files=names, dirs=dirs)
        r = self.page(currentFolder="m", extension="*.mp3")
        entries = listing(r.body)
        self.assertEqual(sorted(entries),
                         sorted([("F", b"..")] + [("F", escaped(d)) for d in dirs] +
                                [("M", escaped(n)) for n in names]))
        self.assertNotIn(b"<script>", r.body)
        self.assertNotIn(b"<i>", r.body)


class PlayerStatus(PageCase):
    STATUS = re.compile(re.escape(ja("kPlayerIs") + b"<B>") + rb"(.*?)</B>")

    def status(self, pclass):
        r = self.page(currentFolder="none", pclass=pclass)
        return self.STATUS.search(r.body).group(1)

    def test_not_running(self):
        self.assertEqual(self.status(NO_PLAYER), ja("kNotRunning"))

    def test_running(self):
        source = os.environ.get("TUNLET_TEST_PLAYER", "")
        if not source:
            self.skipTest("no test player in this build")
        # The class the player is found by is its process name. The test players that other
        # tests start at the same time run as "testplayer", so this one runs under a name of
        # this test's own (at most 15 bytes: the kernel's process name).
        name = "tc%07d" % (os.getpid() % 10000000)
        player = self.path(name)
        shutil.copy2(source, player)
        log = self.path("player.log")
        proc = subprocess.Popen([player], env=dict(os.environ, TUNLET_TEST_PLAYER_LOG=log),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: proc.poll() is not None or has_started(log))
            self.assertIsNone(proc.poll(), "the test player ended at once")
            self.assertTrue(has_started(log), "the test player did not start")
            self.assertEqual(self.status(name), ja("kRunning"))
            # Another class is not this player.
            self.assertEqual(self.status(name + "x"), ja("kNotRunning"))
        finally:
            proc.terminate()
            proc.wait(timeout=30)
        self.assertEqual(self.status(name), ja("kNotRunning"))


class OutOfMemory(PageCase):
    """When memory runs short while the page is built, the error page goes out alone."""

    def setUp(self):
        super().setUp()
        if WINDOWS or not FAIL_ALLOC_LIB:
            self.skipTest("the allocation shim is preloaded only into Linux builds without the sanitizers")
        # Long names: the body outgrows every other block, so the limits below reach both the
        # enumeration's own blocks and the body.
        self.make("big", files=["%04d%s.mp3" % (i, "x" * 190) for i in range(1000)])
        self.settings(currentFolder="big")

    def run_failing_at(self, size):
        return self.run_cgi(env=failing_allocations_env(size))

    def test_error_page_alone_and_exit_code_1(self):
        normal = self.run_cgi()
        self.assertEqual(normal.code, 0)
        self.assertGreater(len(normal.stdout), 420000)
        # Limits below the page's largest block: the body or a text being built cannot grow.
        for size in (40000, 80000, 160000, 300000, 420000):
            with self.subTest(fail_at=size):
                r = self.run_failing_at(size)
                self.assertEqual((r.stdout, r.code), (ERROR_PAGE, 1))

    def test_shim_without_failure_changes_nothing(self):
        normal = self.run_cgi()
        r = self.run_failing_at(1 << 40)
        self.assertEqual((r.stdout, r.code), (normal.stdout, 0))


if __name__ == "__main__":
    unittest.main()
