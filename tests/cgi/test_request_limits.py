"""What a request costs before it is judged, through the real binary as a web server runs it:
a refused or oversized request is answered before its body is read, a body above the bound of
32768 bytes is never read whole, the settings lock is taken only after the body is in, and a
post without a command word gets the whole page with its body taken in."""

import array
import fcntl
import os
import select
import subprocess
import termios
import threading
import time
import unittest

from harness import (HTML_HEAD, QUIET_SETTINGS, REDIRECT, WINDOWS, CgiTestCase, Platform, cgi_env,
                     settings_file)
from messages import ASK_ENGLISH, ENGLISH_PLAIN_HEAD
from players import wait_until

BOUND = 32768
# The refusals as a browser that asks for English gets them (both languages: test_language.py).
TOO_LARGE = (b"Status: 413 Content Too Large\r\n" + ENGLISH_PLAIN_HEAD +
             b"This request was refused: its body is larger than the 32768 bytes that tunlet "
             b"reads.\r\n")
FORBIDDEN = b"Status: 403 Forbidden\r\n" + ENGLISH_PLAIN_HEAD
# How long an answer that needs no body may take, and the test waits for what should happen;
# the program waiting for a body that never comes would take for ever.
ANSWER_SECONDS = WAIT_SECONDS = 60


def unread(pipe):
    """The bytes written to `pipe` that its reader has not taken yet."""
    count = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count)
    return count[0]


class PendingRequest:
    """A request whose body the test writes itself, or never: the program's stdin stays open
    until close()."""

    def __init__(self, cwd, word, length, extra=None):
        env = cgi_env(query=word or "", extra=dict(ASK_ENGLISH, **(extra or {})))
        env["REQUEST_METHOD"] = "POST"
        env["CONTENT_LENGTH"] = str(length)
        self.proc = subprocess.Popen(Platform.command([word] if word else []), cwd=cwd,
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)

    def answer(self, seconds=ANSWER_SECONDS):
        """What the program wrote to stdout within `seconds`, once it is complete, or None.
        Complete: stdout closed, or a head and a body that ends its line with nothing more for a
        second (under Wine the program's closing of stdout does not end the pipe, which Wine
        itself holds too)."""
        out = b""
        deadline = time.monotonic() + seconds
        quiet_since = None
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    return out
                out += chunk
                quiet_since = time.monotonic()
            elif self.proc.poll() is not None and out:
                return out
            elif (WINDOWS and b"\r\n\r\n" in out and out.endswith(b"\r\n") and
                  time.monotonic() - quiet_since > 1):
                return out
        return None

    def close(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=60)
        self.proc.stdout.close()


class AnsweredBeforeTheBody(CgiTestCase):
    """Refusals that need nothing of the body: the body is never sent, and the answer comes."""

    def test_refusals_come_before_the_body(self):
        cases = [
            ("from another site", "ext", 20000, {"HTTP_SEC_FETCH_SITE": "cross-site"},
             QUIET_SETTINGS, FORBIDDEN),
            ("the player fixed", "cf_path", 20000, {},
             settings_file(fixedPlayer="1"), FORBIDDEN),
            ("one byte above the bound", "ext", BOUND + 1, {}, QUIET_SETTINGS, TOO_LARGE),
            ("200 MB", "ext", 200 * 1000 * 1000, {}, QUIET_SETTINGS, TOO_LARGE),
            ("beyond int", "ext", 10 ** 20, {}, QUIET_SETTINGS, TOO_LARGE),
            ("200 MB to the page", None, 200 * 1000 * 1000, {}, QUIET_SETTINGS, TOO_LARGE),
        ]
        for what, word, length, extra, ini, head in cases:
            with self.subTest(what):
                self.write_ini(ini)
                request = PendingRequest(self.dir, word, length, extra)
                try:
                    answer = request.answer()
                finally:
                    request.close()
                self.assertIsNotNone(answer, "no answer without the body")
                self.assertTrue(answer.startswith(head), answer[:200])
                self.assertEqual(self.read_ini(), ini)

    def test_the_bound_itself_is_read(self):
        body = b"EXT=" + b"x" * 200 + b"&PAD=" + b"p" * (BOUND - 209)
        self.assertEqual(len(body), BOUND)
        self.write_ini(QUIET_SETTINGS)
        r = self.run_cgi("ext", body=body)
        self.assertEqual(r.stdout, REDIRECT)
        self.assertIn(b"extension=" + b"x" * 200 + b"\r\n", self.read_ini())
        r = self.run_cgi("ext", body=body + b"p", env=ASK_ENGLISH)
        self.assertEqual(r.stdout, TOO_LARGE)


class DrainedAfterTheRefusal(CgiTestCase):
    """A body above the bound is refused at once, and then read and dropped (up to 64 MiB and
    10 seconds), so that a web server still writing it can hand the refusal on instead of
    resetting the connection: the writer here is that server."""

    def send(self, word, length, sent, stop_after=None):
        """Posts `sent` bytes of a body that announces `length` to `word` from a thread; returns
        (answer, bytes the program took before its end or `stop_after` seconds)."""
        self.write_ini(QUIET_SETTINGS)
        request = PendingRequest(self.dir, word, length)
        taken = [0]

        def write():
            piece = b"x" * 65536
            try:
                while taken[0] < sent:
                    n = min(len(piece), sent - taken[0])
                    request.proc.stdin.write(piece[:n])
                    request.proc.stdin.flush()
                    taken[0] += n
            except (BrokenPipeError, OSError):
                pass

        writer = threading.Thread(target=write)
        writer.start()
        try:
            answer = request.answer(seconds=120)
            if stop_after is None:
                writer.join(timeout=120)
            else:
                # The body stops coming, the connection stays: the program ends by itself.
                writer.join(timeout=120)
                request.proc.wait(timeout=stop_after)
        finally:
            request.close()
            writer.join(timeout=60)
        self.assertFalse(writer.is_alive(), "the writer was left waiting")
        return answer, taken[0]

    def test_the_refused_body_is_taken_in(self):
        for word, size in (("ext", 5 * 1000 * 1000), (None, 5 * 1000 * 1000),
                           ("remote", 5 * 1000 * 1000), ("art", 5 * 1000 * 1000),
                           ("ext", 50 * 1000 * 1000)):
            with self.subTest(word=word, size=size):
                answer, taken = self.send(word, size, size)
                self.assertTrue(answer and answer.startswith(TOO_LARGE), (answer or b"")[:200])
                self.assertEqual(taken, size, "the program ended with the body unread")

    def test_past_the_drain_bound_the_program_ends(self):
        size = 100 * 1000 * 1000
        answer, taken = self.send("ext", size, size)
        self.assertTrue(answer and answer.startswith(TOO_LARGE), (answer or b"")[:200])
        self.assertGreaterEqual(taken, 64 << 20)
        self.assertLess(taken, size)

    def test_a_body_that_stops_coming_ends_the_drain_in_time(self):
        # 10 seconds of the program's own bound, and room for a loaded machine.
        answer, taken = self.send("ext", 5 * 1000 * 1000, 1000 * 1000, stop_after=60)
        self.assertTrue(answer and answer.startswith(TOO_LARGE), (answer or b"")[:200])
        self.assertEqual(taken, 1000 * 1000)


class PostToThePage(CgiTestCase):
    """A post without a command word: the page, whole, and the body taken in."""

    def test_the_page_takes_in_the_body(self):
        self.write_ini(QUIET_SETTINGS)
        for size in (1, 20000, BOUND):
            with self.subTest(size):
                body = b"x" * size
                read_end, write_end = os.pipe()
                os.write(write_end, body)
                os.close(write_end)
                env = cgi_env(body=body)
                completed = subprocess.run(Platform.command([]), cwd=self.dir, env=env,
                                           stdin=read_end, capture_output=True, timeout=60)
                left = os.read(read_end, size) if select.select([read_end], [], [], 0)[0] \
                    else b""
                os.close(read_end)
                self.assertEqual(left, b"", "the body was left unread")
                self.assertTrue(completed.stdout.startswith(HTML_HEAD))
                self.assertTrue(completed.stdout.endswith(b"</HTML>\r\n"), completed.stdout[-80:])


class TheLockAfterTheBody(CgiTestCase):
    """A client slow to send its body holds no lock; only the read and the write of the file
    are under it."""

    def test_a_slow_body_holds_up_no_other_command(self):
        self.write_ini(QUIET_SETTINGS)
        slow = PendingRequest(self.dir, "ext", 100)
        try:
            # The slow one has begun to read its body: where the lock came first, it holds it.
            slow.proc.stdin.write(b"E")
            slow.proc.stdin.flush()
            self.assertTrue(wait_until(lambda: unread(slow.proc.stdin) == 0, WAIT_SECONDS),
                            "the slow request did not read its body")
            r = self.run_cgi("cf_opt", body=b"OPT=--quick", timeout=60)
            # A command that waited for the slow one's lock would be given up after the lock
            # wait, answered 503, and change nothing.
            self.assertEqual(r.stdout, REDIRECT, "the other command waited for the slow one's lock")
            self.assertIn(b"popt=--quick\r\n", self.read_ini())
            slow.proc.stdin.write(b"XT=*.slow")
        finally:
            slow.close()
        self.assertIn(b"extension=*.slow\r\n", self.read_ini())
        self.assertIn(b"popt=--quick\r\n", self.read_ini())


if __name__ == "__main__":
    unittest.main()
