"""Runs the real tunlet binary as a web server runs a CGI program.

Every test gets a fresh folder (the program's current directory, where tunlet.ini lives) and
drives the program through argv, environment and stdin only. The platform table below holds
everything that differs between the Linux build and the Windows build under Wine.
"""

import contextlib
import http.client
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

EXE = os.environ.get("TUNLET_EXE", "")
BUILD_DIR = os.environ.get("TUNLET_BUILD_DIR", "")
TARGET = os.environ.get("TUNLET_TARGET", "Linux")
WINDOWS = TARGET == "Windows"


def sjis(text):
    """The program's own bytes for a text: code page 932."""
    return text.encode("cp932")


# The header line that closes every response's head, after the language's lines.
RESOURCE_POLICY = b"\r\nCross-Origin-Resource-Policy: same-origin"
# The head of a page's response.
HTML_HEAD = b"Content-type: text/html" + RESOURCE_POLICY + b"\r\n\r\n"
# The answer to every command word, known or not.
REDIRECT = b"Location: tunlet.exe" + RESOURCE_POLICY + b"\r\n\r\n"
# The header lines of a refused command, before the language's lines where it has them.
FORBIDDEN_HEAD = b"Status: 403 Forbidden\r\nContent-type: text/plain; charset=Shift_JIS"
# The whole response when memory runs short (exit code 1).
ERROR_PAGE = b"Content-type: text/html" + RESOURCE_POLICY + sjis(
    "\r\n\r\n<HEAD>\r\n<TITLE>tunlet・エラーメッセージ</TITLE>\r\n"
    "</HEAD>\r\n<BODY >\r\n<HR>\r\nCHtmlOut error message: メモリが足りません。<BR>\r\n"
    "<HR>\r\n</BODY>\r\n</HTML>\r\n")
# The allocation shim (tests/fault/fail_alloc.c): preloaded with TUNLET_FAIL_ALLOC_AT, it makes
# every allocation of at least that many bytes fail. Empty where it is not built (Windows, the
# sanitizer build).
FAIL_ALLOC_LIB = os.environ.get("TUNLET_FAIL_ALLOC_LIB", "")


# A player class nothing runs under, so that no stop or status row of a test can reach a real
# player.
NO_PLAYER = "tunlet-test-no-such-player"


def ini_lines(*lines):
    """The bytes of a file of `lines` (text in the program's code page, or bytes as they are),
    each ended by CR LF, as a settings file is written by hand."""
    return b"".join((line if isinstance(line, bytes) else sjis(line)) + b"\r\n"
                    for line in lines)


def settings_file(*lines, **values):
    """The bytes of a tunlet.ini: the program's section line; a `key=value` line for each of
    `values`, in the order given (a text value in the program's code page, bytes as they are;
    a value of None leaves its key out); then `lines` as written by hand; and the blank line
    that ends a section as the program writes it."""
    keyed = [key.encode("ascii") + b"=" + (value if isinstance(value, bytes) else sjis(value))
             for key, value in values.items() if value is not None]
    return ini_lines(b"[tunlet]", *keyed, *lines, b"")


# A settings file that names only a player class nothing runs under.
QUIET_SETTINGS = settings_file(pclass=NO_PLAYER)


def stored_folder(cwd):
    """The current folder that the tunlet.ini in `cwd` holds, as the program's text (code page
    932); None where it has no currentFolder line."""
    with open(os.path.join(cwd, "tunlet.ini"), "rb") as f:
        data = f.read()
    for line in data.split(b"\r\n"):
        if line.startswith(b"currentFolder="):
            return line[len(b"currentFolder="):].decode("cp932")
    return None


def failing_allocations_env(size):
    """Environment entries that make every allocation of `size` bytes or more fail."""
    return {"LD_PRELOAD": FAIL_ALLOC_LIB, "TUNLET_FAIL_ALLOC_AT": str(size)}


class Platform:
    """What differs between the two targets, in one place."""

    windows = WINDOWS
    posix = not WINDOWS
    separator = "\\" if WINDOWS else "/"
    default_folder = "c:\\" if WINDOWS else "/"
    default_player = "winamp.exe" if WINDOWS else "mpv"
    default_class = "Winamp v1.x" if WINDOWS else "mpv"

    _program_paths = {}

    @staticmethod
    def program_path(host_path):
        """The path under which the program sees a folder or file of this machine: the host
        path itself, or under Wine its drive form ("/tmp/x" is "Z:\\tmp\\x")."""
        if not WINDOWS:
            return host_path
        cached = Platform._program_paths.get(host_path)
        if cached is None:
            # A prefix maps the drive Z: to the host's root unless it was changed by hand; the
            # drive form then follows from the path alone, with no Wine process to start (one
            # that can fail on a loaded machine for reasons of Wine's own).
            prefix = wine_env().get("WINEPREFIX") or os.path.expanduser("~/.wine")
            absolute = os.path.abspath(host_path)
            if os.path.realpath(os.path.join(prefix, "dosdevices", "z:")) == "/":
                cached = "Z:" + absolute.replace("/", "\\")
            else:
                warm_up_wine()
                out = subprocess.run(["winepath", "-w", absolute], capture_output=True,
                                     check=True, env=wine_env(), timeout=60)
                cached = out.stdout.decode("utf-8").strip()
            Platform._program_paths[host_path] = cached
        return cached

    @staticmethod
    def search_path_env(host_folders):
        """Environment entries that put `host_folders` first in the program's PATH. Wine
        replaces PATH (and TEMP, TMP) with Windows values of its own and prepends WINEPATH."""
        if WINDOWS:
            return {"WINEPATH": ";".join(Platform.program_path(f) for f in host_folders)}
        return {"PATH": ":".join(list(host_folders) + [os.environ.get("PATH", "/usr/bin:/bin")])}

    @staticmethod
    def stderr_sink(temporary_file):
        """Where the program's stderr goes: a pipe, or under Wine a file. Wine hands its own
        Unix stderr (for its debug output) to every process it starts, detached or not, so a
        started player would hold a stderr pipe open; Windows itself gives it nothing."""
        return temporary_file if WINDOWS else subprocess.PIPE

    @staticmethod
    def command(args):
        """The command line that starts the program with `args`."""
        if WINDOWS:
            warm_up_wine()
            return ["wine", EXE] + list(args)
        return [EXE] + list(args)


_wine_warm = False


def warm_up_wine():
    """Makes sure a wineserver and Wine's services run, started here with no pipe of a test
    for them to inherit and hold open. The test stage starts them before any test; this makes
    a test file run by hand safe as well (the server then ends a minute after the last Wine
    process)."""
    global _wine_warm
    if _wine_warm or not WINDOWS:
        return
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL, "env": wine_env()}
    subprocess.run(["wineserver", "-p60"], timeout=60, **quiet)
    subprocess.run(["wine", "cmd", "/c", "exit"], timeout=120, **quiet)
    _wine_warm = True


def wine_env():
    """What every Wine process of the tests needs: the prefix inside the build folder, no debug
    output, and no offer to install the runtimes that a new prefix lacks."""
    # Wine maps host file names through the locale: without a UTF-8 one, Japanese names vanish.
    env = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": "C.UTF-8",
           "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "HOME": os.environ.get("HOME", "/root")}
    prefix = (os.environ.get("TUNLET_WINEPREFIX") or os.environ.get("WINEPREFIX") or
              (os.path.join(BUILD_DIR, "wineprefix") if BUILD_DIR else ""))
    if prefix:
        env["WINEPREFIX"] = prefix
    return env


class Response:
    def __init__(self, completed):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.code = completed.returncode

    @property
    def head(self):
        """The header block, up to and without the empty line."""
        return self.stdout.split(b"\r\n\r\n", 1)[0]

    @property
    def body(self):
        parts = self.stdout.split(b"\r\n\r\n", 1)
        return parts[1] if len(parts) > 1 else b""


def cgi_env(query="", body=None, method=None, extra=None):
    """The environment a web server gives one request."""
    env = {
        "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_PROTOCOL": "HTTP/1.1",
        "SERVER_SOFTWARE": "test",
        "SERVER_NAME": "127.0.0.1",
        "SERVER_PORT": "8080",
        "REMOTE_ADDR": "127.0.0.1",
        "SCRIPT_NAME": "/tunlet.exe",
        "REQUEST_METHOD": method or ("POST" if body is not None else "GET"),
        "QUERY_STRING": query,
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
    }
    if body is not None:
        env["CONTENT_LENGTH"] = str(len(body))
        env["CONTENT_TYPE"] = "application/x-www-form-urlencoded"
    if WINDOWS:
        env.update(wine_env())
    # The fault a negative control switches on in a TUNLET_TEST_SEAMS build; no other build
    # reads it.
    if os.environ.get("TUNLET_TEST_SEAM"):
        env["TUNLET_TEST_SEAM"] = os.environ["TUNLET_TEST_SEAM"]
    if extra:
        env.update(extra)
    return env


def form_body(fields):
    """Urlencodes (name, value) pairs as a browser posts a Shift_JIS page's form; a value may
    be given as the page's own bytes."""
    def enc(v):
        return urllib.parse.quote_plus(v if isinstance(v, bytes) else sjis(v))
    return "&".join(enc(name) + "=" + enc(value) for name, value in fields).encode("ascii")


def run_cgi(cwd, args=(), query=None, body=None, env=None, timeout=60, command=None,
            run_as=None):
    """Runs one request in `cwd`. `args` are the command-line words; `query` defaults to them
    joined by "+", as a web server passes a query without "=". `env` entries override (a value
    of None removes the variable). `command` is the program's command line where it is not
    the build's; `run_as` the user and groups to run it as (subprocess.run's keywords).
    Returns a Response."""
    if query is None:
        query = "+".join(args)
    full_env = cgi_env(query=query, body=body)
    for key, value in (env or {}).items():
        if value is None:
            full_env.pop(key, None)
        else:
            full_env[key] = value
    with tempfile.TemporaryFile() as err:
        completed = subprocess.run(Platform.command(args) if command is None else command,
                                   cwd=cwd, env=full_env,
                                   input=body if body is not None else b"",
                                   stdout=subprocess.PIPE, stderr=Platform.stderr_sink(err),
                                   timeout=timeout, **(run_as or {}))
        if completed.stderr is None:
            err.seek(0)
            completed.stderr = err.read()
    return Response(completed)


def request(case, cwd, words=None, fields=None, env=None, *, body=None, query=None,
            timeout=60, command=None, run_as=None):
    """One request in `cwd` that must end with exit code 0 (else `case` fails, with the
    program's stderr). `words` are the command-line words (a text is one word, None none);
    `fields` the form posted, as (name, value) pairs that form_body encodes, else `body` as it
    is (None: a GET). The rest as run_cgi takes them. Returns the Response."""
    if words is None:
        words = []
    elif isinstance(words, str):
        words = [words]
    if fields is not None:
        body = form_body(fields)
    response = run_cgi(cwd, words, query=query, body=body, env=env, timeout=timeout,
                       command=command, run_as=run_as)
    case.assertEqual(response.code, 0, response.stderr)
    return response


class CgiTestCase(unittest.TestCase):
    """A test with its own served folder in self.dir."""

    # How long one request() may take.
    request_seconds = 60

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tunlet-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write_ini(self, data):
        with open(self.path("tunlet.ini"), "wb") as f:
            f.write(data)

    def setting_defaults(self):
        """What settings() writes for each key a test leaves out: a player class nothing runs
        under. A kind of test with a player of its own gives that player here."""
        return {"pclass": NO_PLAYER}

    def settings(self, *lines, **values):
        """Writes tunlet.ini (settings_file) of `values`, then the defaults of this kind of test
        that `values` does not name, then the hand-written `lines`; returns its bytes."""
        for key, value in self.setting_defaults().items():
            values.setdefault(key, value)
        data = settings_file(*lines, **values)
        self.write_ini(data)
        return data

    def read_ini(self):
        with open(self.path("tunlet.ini"), "rb") as f:
            return f.read()

    def run_cgi(self, *args, **kwargs):
        return run_cgi(self.dir, args, **kwargs)

    def request_env(self):
        """The variables each request() of this kind of test carries (its bus, the log its
        players write); `env` of a request goes over them."""
        return {}

    def request(self, words=None, fields=None, env=None, **options):
        """request() above, in this test's folder, within request_seconds."""
        full_env = dict(self.request_env())
        full_env.update(env or {})
        options.setdefault("timeout", self.request_seconds)
        return request(self, self.dir, words, fields, full_env, **options)


def free_port():
    """A port of 127.0.0.1 that no socket holds at this moment, as the kernel picks one."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answer_probe(address, port, timeout=60):
    """A control page asked on a new connection to `address`:`port`; raises when it is not
    answered within `timeout`."""
    conn = http.client.HTTPConnection(address, port, timeout=timeout)
    try:
        conn.request("GET", "/tunlet.exe", headers={"Host": "%s:%d" % (address, port)})
        conn.getresponse().read()
    finally:
        conn.close()


def sent_again_after_probe(send, probe, retry=True):
    """What `send()` returns. Wine's HTTP service now and then stops taking new connections
    until another of its sockets stirs: a `send()` unanswered in its time (TimeoutError) is
    followed by `probe()`, which tells a stalled service (answered) from a hung server (raises),
    and is sent once more; a second timeout is raised, and so is the first where not `retry`.
    `send` closes its connection itself, so the probe's is the only one open."""
    try:
        return send()
    except TimeoutError:
        if not retry:
            raise
    probe()
    return send()


@contextlib.contextmanager
def settings_lock_held(cwd):
    """Holds the settings lock of the program in `cwd` from another process for the block
    (POSIX). The holder takes both kinds of POSIX lock, so the test does not depend on which
    kind the program uses."""
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, sys\n"
         "f = open('tunlet.ini.lock', 'a')\n"
         "fcntl.flock(f, fcntl.LOCK_EX)\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "sys.stdin.read()\n"],
        cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([holder.stdout], [], [], 30)
        if not (ready and holder.stdout.readline() == b"held\n"):
            raise AssertionError("lock not taken")
        yield
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
        holder.stdout.close()
