"""Whole-process benchmarks of tunlet against floor programs measured in the same run.

Makes the fixture folders in a temporary folder, runs every configuration many times through
bench_spawn_timer (its own bounded loop: posix_spawn, stdout on a drained pipe, wait4 for the
peak RSS; configurations interleaved round by round), and prints each figure as a ratio of
medians with its goal. Exit status 0 even when a goal is missed: this reports, it does not test.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_PATTERNS = "*.mp?;*.m3u"
# Eight pieces that match exactly the files the default two match: only the piece count differs.
EIGHT_PATTERNS = "*.mp?;*.m3u;*.flac;*.ogg;*.wav;*.aac;*.wma;*.opus"
# Every other name matches the default patterns: half the files are playable.
KINDS = [".mp3", ".txt", ".mp2", ".jpg", ".m3u", ".log", ".mp3", ".doc", ".mpa", ".png"]


def make_folder(path, files, folders):
    os.makedirs(path)
    for i in range(files):
        open(os.path.join(path, "track %06d%s" % (i, KINDS[i % 10])), "wb").close()
    for i in range(folders):
        os.mkdir(os.path.join(path, "album %05d" % i))


# The search's library: albums of 20 names each (three in four listed), 25 albums to an artist,
# one artist in ten with an accented name and one with a Japanese one; one file in 1,000 (a
# listed one) holds the word searched.
SEARCH_SIZES = [5000, 50000, 200000]
SEARCH_WORD = "zebra"


def make_library(path, files):
    os.makedirs(path)
    kinds = [".mp3", ".flac.mp3", ".m3u", ".jpg"]
    for album in range(files // 20):
        artist = album // 25
        name = ("Artíst %03d" if artist % 10 == 3 else
                u"歌手 %03d" if artist % 10 == 7 else "Artist %03d") % artist
        folder = os.path.join(path, name, "%04d - Album %05d" % (2000 + album % 25, album))
        os.makedirs(folder)
        for track in range(20):
            number = album * 20 + track
            title = SEARCH_WORD if number % 1000 == 998 else "Title"
            open(os.path.join(folder, "%02d %s %06d%s" % (track + 1, title, number,
                                                          kinds[track % 4])), "wb").close()
# Names a library outside Japan holds: each has characters Shift_JIS cannot hold.
FOREIGN = ["Café", "Björk - Jóga", "한국어 노래", "emoji 🎵", "İstanbul", "Ελληνικά"]


def make_named_folder(path, foreign_every):
    """10,000 files: every `foreign_every`-th one (none when 0) named with characters Shift_JIS
    cannot hold, the others with Japanese names that it holds."""
    os.makedirs(path)
    for i in range(10000):
        if foreign_every and i % foreign_every == 0:
            name = "%s %06d.mp3" % (FOREIGN[i // foreign_every % len(FOREIGN)], i)
        else:
            name = "日本語の歌 %06d.mp3" % i
        open(os.path.join(path, name), "wb").close()


def make_workdir(root, name, settings):
    """A served folder: the program's current directory holding its tunlet.ini. Unless the
    settings name a player class, the class is one that no process has: a page is then the
    page with no player whatever else runs on the machine (an "mpv" of other work would make
    it load the bus client and ask that player)."""
    settings = dict({"pclass": "tunlet-bench-no-player"}, **settings)
    work = os.path.join(root, "work-" + name)
    os.makedirs(work)
    with open(os.path.join(work, "tunlet.ini"), "wb") as f:
        f.write(b"[tunlet]\r\n")
        for key, value in settings.items():
            f.write(("%s=%s\r\n" % (key, value)).encode())
        f.write(b"\r\n")
    return work


def post_fixture(root, word, form):
    """A posted command as a web server hands it on: the body `form` in a file of `root` (the
    program's standard input) and the environment of a POST of it to tunlet.exe?WORD."""
    body = os.path.join(root, word + "-body")
    with open(body, "wb") as f:
        f.write(form)
    return body, cgi_env({"REQUEST_METHOD": "POST", "QUERY_STRING": word,
                          "CONTENT_TYPE": "application/x-www-form-urlencoded",
                          "CONTENT_LENGTH": str(len(form))})


def cgi_env(extra=None):
    env = {
        "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_PROTOCOL": "HTTP/1.1",
        "SERVER_NAME": "127.0.0.1",
        "SERVER_PORT": "80",
        "REMOTE_ADDR": "127.0.0.1",
        "SCRIPT_NAME": "/tunlet.exe",
        "REQUEST_METHOD": "GET",
        "QUERY_STRING": "",
        "PATH": "/usr/bin:/bin",
    }
    env.update(extra or {})
    return env


class Cmd:
    def __init__(self, name, args, cwd=".", stdin="/dev/null", env=None):
        self.name, self.args, self.cwd, self.stdin = name, args, cwd, stdin
        self.env = env if env is not None else {}

    def timer_lines(self):
        lines = ["cmd " + self.name, "cwd " + self.cwd, "stdin " + self.stdin]
        lines += ["env %s=%s" % kv for kv in self.env.items()]
        lines += ["arg " + a for a in self.args]
        lines.append("end")
        return lines


def measure(timer, cmds, rounds, warmup):
    """Runs `cmds` interleaved; returns {name: [(wall_ns, rss_kb, status, bytes), ...]}."""
    script = ["warmup %d" % warmup, "rounds %d" % rounds]
    for c in cmds:
        script += c.timer_lines()
    out = subprocess.run([timer], input="\n".join(script) + "\n", capture_output=True, text=True,
                         timeout=3600)
    if out.returncode != 0:
        sys.exit("bench: the timer failed: " + out.stderr.strip())
    samples = {c.name: [] for c in cmds}
    for line in out.stdout.splitlines():
        if line.startswith("timer "):
            TIMER_RSS.append(int(line.split()[1]))
            continue
        name, wall, rss, status, size = line.split()
        samples[name].append((int(wall), int(rss), int(status), int(size)))
    for name, runs in samples.items():
        bad = sorted({s[2] for s in runs if s[2] != 0})
        if bad:
            sys.exit("bench: %s exited with %s" % (name, bad))
    return samples


# What the run found worth saying beside its figures (a check that failed, a figure left out);
# printed as it is found, and written with the figures.
NOTES = []


def say(text):
    print(text)
    NOTES.append(text)


# The timer's own peak RSS per measure() call: a child's peak RSS is its own only above it.
TIMER_RSS = []


def median_ms(runs):
    return statistics.median(r[0] for r in runs) / 1e6


def ratio_row(label, m, measured, floor, goal):
    """A figure line: the median of `measured` against that of `floor` (both in the medians
    `m`, in ms), with its goal and the two medians."""
    return (label, m[measured] / m[floor], goal, "%.3f / %.3f ms" % (m[measured], m[floor]))


def median_rss(runs):
    return statistics.median(r[1] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a release build with -DTUNLET_BENCH=ON")
    parser.add_argument("--rounds", type=int, default=200, help="runs of each fast command")
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--keep", action="store_true", help="keep the fixture folder")
    parser.add_argument("--before", help="an earlier tunlet.exe: its page with no player is "
                        "measured beside this build's in the same rounds")
    parser.add_argument("--no-player", action="store_true",
                        help="leave out the figures with mpv playing on a bus of the run's own")
    parser.add_argument("--win64", help="a Windows build: its page through tunlet-serve.exe "
                        "against tunlet.exe run directly, both under Wine (bench/gateway_bench.py)")
    parser.add_argument("--tmp", help="make the fixtures and settings files here (default: the "
                        "system's temporary folder); e.g. /dev/shm to leave the disk out")
    parser.add_argument("--write", help="also write the figures to this Markdown file "
                        "(scripts/bench: docs/performance.md)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    exe = os.path.join(build, "tunlet.exe")
    floor_page = os.path.join(build, "bench", "bench_floor_page")
    floor_dir = os.path.join(build, "bench", "bench_floor_dir")
    floor_store = os.path.join(build, "bench", "bench_floor_store")
    floor_play = os.path.join(build, "bench", "bench_floor_play")
    timer = os.path.join(build, "bench", "bench_spawn_timer")

    load_start = os.getloadavg()
    root = tempfile.mkdtemp(prefix="tunlet-bench-", dir=args.tmp)
    try:
        print("fixtures in %s (%s)" % (root, fs_type(root)), flush=True)
        sizes = [100, 1000, 10000, 100000]
        folders = {}
        for n in sizes:
            folders[n] = os.path.join(root, "files%d" % n)
            make_folder(folders[n], n, n // 20)
        empty = os.path.join(root, "empty")
        os.makedirs(empty)

        page = cgi_env()
        # A class that no process has: this is the page with no player, whatever else runs.
        work_empty = make_workdir(root, "empty", {"currentFolder": empty,
                                                  "pclass": "tunlet-bench-no-player"})
        work = {n: make_workdir(root, str(n), {"currentFolder": folders[n]}) for n in sizes}
        work8 = make_workdir(root, "eight", {"currentFolder": folders[10000],
                                             "extension": EIGHT_PATTERNS})
        # The same folder under a rootFolder that holds it: the same page, every ".." and link
        # judged and the root resolved once.
        work_rooted = make_workdir(root, "rooted", {"currentFolder": folders[10000],
                                                    "rootFolder": root})
        # Names of every script against names that Shift_JIS holds, the same count of files.
        foreign_folder = os.path.join(root, "foreign10000")
        make_named_folder(foreign_folder, 3)
        japanese_folder = os.path.join(root, "japanese10000")
        make_named_folder(japanese_folder, 0)
        work_foreign = make_workdir(root, "foreign", {"currentFolder": foreign_folder})
        work_japanese = make_workdir(root, "japanese", {"currentFolder": japanese_folder})
        work_cmd = make_workdir(root, "command", {"currentFolder": empty})
        # The whole-folder play of the 10,000-file folder; the player is a program that ends at
        # once, and no process has its class, so the play is all that is measured.
        stand_in_player = shutil.which("true") or "/bin/true"
        work_all = make_workdir(root, "all", {"currentFolder": folders[10000],
                                              "ppath": stand_in_player,
                                              "pclass": "tunlet-bench-no-such-player"})
        all_body, all_env = post_fixture(root, "play", b"ALL=%91S%8B%C8%8D%C4%90%B6")
        # Its floor writes a list of its own in a folder of its own, and starts the same player.
        floor_play_work = os.path.join(root, "floor-play")
        os.makedirs(floor_play_work)
        floor_play_list = os.path.join(floor_play_work, "tunlet.m3u8")
        # The remote screen of a recorded list of 10,000 entries, with no player.
        work_list = make_workdir(root, "remote-list", {"currentFolder": empty,
                                                       "pclass": "tunlet-bench-no-player"})
        list_file = os.path.join(work_list, "tunlet.m3u8")
        # Its entries are real files: only a regular file gets its button.
        list_music = os.path.join(root, "list-music")
        os.makedirs(list_music)
        for i in range(10000):
            open(os.path.join(list_music, "track %05d.mp3" % i), "wb").close()
        with open(list_file, "wb") as f:
            f.write(b"#EXTM3U\n" + b"".join(("%s/track %05d.mp3\n" % (list_music, i)).encode()
                                            for i in range(10000)))
        floor_list = os.path.join(build, "bench", "bench_floor_remote_list")
        body, command_env = post_fixture(root, "ext", b"EXT=*.mp3%3B*.m3u&CHANGE=x")
        # The durable store's floor keeps a settings file of its own, as large as the command's.
        store_work = make_workdir(root, "store", {"currentFolder": empty,
                                                  "extension": "*.mp3;*.m3u"})
        store_ini = os.path.join(store_work, "tunlet.ini")
        # A post of 200 MB, which is refused for its size: the body (a sparse file, so the disk
        # holds none of it) is there to be read, and must not be.
        big_body = os.path.join(root, "big-body")
        with open(big_body, "wb") as f:
            f.truncate(200 * 1000 * 1000)
        big_env = cgi_env({"REQUEST_METHOD": "POST", "QUERY_STRING": "ext",
                           "CONTENT_TYPE": "application/x-www-form-urlencoded",
                           "CONTENT_LENGTH": str(200 * 1000 * 1000)})

        def page_cmd(name, cwd, env=page):
            return Cmd(name, [exe], cwd=cwd, env=env)

        # The page of one folder as an English and a Japanese browser ask for it, and with an
        # Accept-Language of 10 KB (1,000 ranges, weights of every kind) that must cost nothing.
        english = cgi_env({"HTTP_ACCEPT_LANGUAGE": "en-US,en;q=0.9,ja;q=0.8"})
        japanese = cgi_env({"HTTP_ACCEPT_LANGUAGE": "ja,en-US;q=0.9,en;q=0.8"})
        hostile = cgi_env({"HTTP_ACCEPT_LANGUAGE":
                           ",".join(["en-GB-x-private;q=0.5", "fr;q=1.5", "*", "de;q=abc"] * 250)})

        def dir_cmd(name, folder):
            return Cmd(name, [floor_dir, folder, DEFAULT_PATTERNS], env=page)

        fast = [Cmd("floor_page", [floor_page, "tunlet-bench-no-player"], env=page),
                page_cmd("page_empty", work_empty),
                Cmd("ext_command", [exe, "ext"], cwd=work_cmd, stdin=body, env=command_env),
                Cmd("floor_store", [floor_store, store_ini], cwd=store_work, stdin=body,
                    env=command_env),
                Cmd("post_200mb", [exe, "ext"], cwd=work_cmd, stdin=big_body, env=big_env),
                page_cmd("page_100", work[100]), dir_cmd("floor_dir_100", folders[100]),
                page_cmd("page_1000", work[1000]), dir_cmd("floor_dir_1000", folders[1000]),
                page_cmd("page_1000_en", work[1000], english),
                page_cmd("page_1000_ja", work[1000], japanese),
                page_cmd("page_1000_hostile", work[1000], hostile)]
        big = [page_cmd("page_10000", work[10000]), page_cmd("page_10000_8", work8),
               page_cmd("page_10000_foreign", work_foreign),
               page_cmd("page_10000_japanese", work_japanese),
               page_cmd("page_10000_root", work_rooted),
               dir_cmd("floor_dir_10000", folders[10000]),
               Cmd("play_all_10000", [exe, "play"], cwd=work_all, stdin=all_body, env=all_env),
               Cmd("floor_play_10000", [floor_play, folders[10000], DEFAULT_PATTERNS,
                                        floor_play_list, stand_in_player,
                                        "tunlet-bench-no-such-player"],
                   cwd=floor_play_work, stdin=all_body, env=all_env),
               Cmd("remote_list_10000", [exe, "remote"], cwd=work_list,
                   env=cgi_env({"QUERY_STRING": "remote"})),
               Cmd("floor_remote_list", [floor_list, list_file], env=page)]
        # The search over libraries of each size, and its floor (i) over the same tree.
        floor_find = os.path.join(build, "bench", "bench_floor_find")
        libraries = {n: os.path.join(root, "library%d" % n) for n in SEARCH_SIZES}
        search = []
        for n in SEARCH_SIZES:
            make_library(libraries[n], n)
            work_find = make_workdir(root, "find%d" % n, {"currentFolder": libraries[n]})
            search.append(Cmd("find_%d" % n, [exe], cwd=work_find,
                              env=cgi_env({"QUERY_STRING": "find=&Q=" + SEARCH_WORD})))
            search.append(Cmd("floor_find_%d" % n, [floor_find, libraries[n], DEFAULT_PATTERNS,
                                                    SEARCH_WORD], env=page))
        huge = [page_cmd("page_100000", work[100000]),
                dir_cmd("floor_dir_100000", folders[100000])]
        if args.before:
            fast.append(Cmd("page_empty_before", [os.path.abspath(args.before)], cwd=work_empty,
                            env=page))
        s = {}
        s.update(measure(timer, fast, args.rounds, args.warmup))
        s.update(measure(timer, big, max(args.rounds // 5, 10), args.warmup))
        s.update(measure(timer, huge, max(args.rounds // 20, 5), 2))
        s.update(measure(timer, search, max(args.rounds // 10, 5), 2))

        # The search and its floor must find the same files, or their figure compares
        # different work.
        for n in SEARCH_SIZES:
            found = {}
            for c in search:
                if c.name.endswith("_%d" % n):
                    found[c.name] = subprocess.run(c.args, cwd=c.cwd, env=c.env,
                                                   capture_output=True, timeout=120
                                                   ).stdout.count(b"<TR>")
            say("search of %d files: %s" % (n, ", ".join("%s %d results" % kv
                                                         for kv in sorted(found.items()))))
            if len(set(found.values())) != 1:
                say("warning: the search and floor (i) found different numbers of results "
                    "in %d files" % n)

        listed = s["page_10000"][0][3]
        if listed < 10000 * 20:
            say("warning: the 10,000-file page is only %d bytes: the listing is not built "
                  "yet, so the figures below do not measure it" % listed)
        if s["page_10000_root"][0][3] != listed:
            say("warning: the page under rootFolder is %d bytes, not %d: it lists another "
                  "folder, so its figure compares two different pages" %
                  (s["page_10000_root"][0][3], listed))
        foreign_refs = subprocess.run([exe], cwd=work_foreign, env=page, capture_output=True,
                                      timeout=60).stdout.count(b'<OPTION value="M:')
        if foreign_refs != 10000:
            say("warning: the page of names in every script lists %d files, not 10,000: its "
                "figure compares less work" % foreign_refs)
        if s["page_1000_en"][0][3] == s["page_1000_ja"][0][3]:
            say("warning: the English page is as long as the Japanese one: it is not built "
                "yet, so its figure compares the same page")
        with open(os.path.join(work_cmd, "tunlet.ini"), "rb") as f:
            if b"extension=*.mp3;*.m3u" not in f.read():
                say("warning: the ext command stored nothing: the form reader is not built "
                      "yet, so the command figure measures no save")

        # What the whole-folder play wrote: its playlist must hold every listed file, and so
        # must its floor's.
        def list_lines(path):
            try:
                with open(path, "rb") as f:
                    return f.read().count(b"\n") - 1
            except OSError:
                return 0
        playlist_lines = list_lines(os.path.join(work_all, "tunlet.m3u8"))
        say("whole-folder play: the last playlist holds %d paths (the page lists %d files)" %
              (playlist_lines, 10000 // 2))
        if playlist_lines != 10000 // 2:
            say("warning: the whole-folder play did not write the whole listing, so its "
                  "figure does not measure it")
        if list_lines(floor_play_list) != 10000 // 2:
            say("warning: floor (h) wrote %d paths, not %d: its figure compares less work" %
                (list_lines(floor_play_list), 10000 // 2))

        shown = subprocess.run([exe, "remote"], cwd=work_list, env=cgi_env({"QUERY_STRING": "remote"}),
                               capture_output=True, timeout=60).stdout
        say("remote screen of the 10,000-entry list: %d buttons" % shown.count(b'name="AT"'))
        if shown.count(b'name="AT"') != 10000:
            say("warning: the remote screen does not show the whole list, so its figure does "
                  "not measure it")

        m = {name: median_ms(runs) for name, runs in s.items()}
        rows = [
            ratio_row("page of an empty folder / floor (a)", m, "page_empty", "floor_page", 1.2),
            ratio_row("page of 10,000 files + 500 folders / floor (b)",
                      m, "page_10000", "floor_dir_10000", 1.2),
            ratio_row("same folder, 8 patterns / 2 patterns",
                      m, "page_10000_8", "page_10000", 1.15),
            ratio_row("same page under rootFolder / without",
                      m, "page_10000_root", "page_10000", 1.1),
            ratio_row("10,000 files, a third with names Shift_JIS cannot hold ÷ all Shift_JIS names",
                      m, "page_10000_foreign", "page_10000_japanese", 1.1),
            ratio_row("English page / Japanese page, 1,000 files",
                      m, "page_1000_en", "page_1000_ja", 1.05),
            ratio_row("10 KB Accept-Language / Japanese page, 1,000 files",
                      m, "page_1000_hostile", "page_1000_ja", 1.05),
            ratio_row("ext command (lock, durable save) / floor (g)",
                      m, "ext_command", "floor_store", 1.5),
            ratio_row("whole-folder play, 10,000 files / floor (h)",
                      m, "play_all_10000", "floor_play_10000", 1.5),
            ratio_row("remote screen, 10,000 entries, no player / floor (e)",
                      m, "remote_list_10000", "floor_remote_list", 1.2),
            ratio_row("search, 50,000 files in 2,500 folders / floor (i)",
                      m, "find_50000", "floor_find_50000", 1.3),
            ("peak RSS, search of 50,000 files / 10,000-file page",
             median_rss(s["find_50000"]) / median_rss(s["page_10000"]), 1.5,
             "%d / %d KiB" % (median_rss(s["find_50000"]), median_rss(s["page_10000"]))),
            ("peak RSS, refused 200 MB post / empty page",
             median_rss(s["post_200mb"]) / median_rss(s["page_empty"]), 1.5,
             "%d / %d KiB" % (median_rss(s["post_200mb"]), median_rss(s["page_empty"]))),
            ("peak RSS, 10,000-file page / floor (b)",
             median_rss(s["page_10000"]) / median_rss(s["floor_dir_10000"]), 1.5,
             "%d / %d KiB" % (median_rss(s["page_10000"]), median_rss(s["floor_dir_10000"]))),
        ]
        if args.before:
            rows.append(ratio_row("page with no player / the --before build",
                                  m, "page_empty", "page_empty_before", 1.05))
        if not args.no_player:
            rows += player_rows(build, exe, timer, root, empty, args)
            rows += queue_rows(exe, timer, root, args)
        if args.win64:
            rows += gateway_rows(args.win64, args.rounds)
        # The cores this process may run on, as nproc counts them; the load average says how
        # busy the machine was with other work, at the start of the run and at its end.
        load_end = os.getloadavg()
        report = []
        report.append("cores: %d; load average %.1f at the start, %.1f at the end; medians of "
                      "%d / %d / %d runs per command" %
                      (len(os.sched_getaffinity(0)), load_start[0], load_end[0], args.rounds,
                       max(args.rounds // 5, 10), max(args.rounds // 20, 5)))
        width = max(len(row[0]) for row in rows)
        report.append("%-*s %7s %6s  %-6s %s" % (width, "figure", "ratio", "goal", "", "medians"))
        for label, ratio, goal, detail in rows:
            report.append("%-*s %7.2f %6.2f  %-6s %s" % (width, label, ratio, goal,
                                                         "ok" if ratio <= goal else "MISSED",
                                                         detail))
        floor_rss = median_rss(s["floor_dir_10000"])
        if floor_rss <= max(TIMER_RSS) + 64:
            report.append("warning: the floor's peak RSS (%d KiB) is not above the timer's own "
                          "(%d KiB): the memory ratio is too low" % (floor_rss, max(TIMER_RSS)))
        report.append("timer's own peak RSS: %d KiB" % max(TIMER_RSS))
        report.append("")
        report.append("growth: page / floor (b) on the same folder (files + files/20 sub-folders)")
        report.append("%8s %12s %12s %7s" % ("files", "page ms", "floor ms", "ratio"))
        for n in sizes:
            p, d = m["page_%d" % n], m["floor_dir_%d" % n]
            report.append("%8d %12.3f %12.3f %7.2f" % (n, p, d, p / d))
        report.append("")
        report.append("growth: search / floor (i) on the same library (files in files/20 "
                      "album folders; 200,000 meets the 100,000-entry bound)")
        report.append("%8s %12s %12s %7s" % ("files", "search ms", "floor ms", "ratio"))
        for n in SEARCH_SIZES:
            p, d = m["find_%d" % n], m["floor_find_%d" % n]
            report.append("%8d %12.3f %12.3f %7.2f" % (n, p, d, p / d))
        print()
        print("\n".join(report))
        if args.write:
            write_report(args.write, report, root)
    finally:
        if args.keep:
            print("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)


def gateway_rows(win64, rounds):
    """The page through tunlet-serve.exe / tunlet.exe run directly, both under Wine, measured by
    bench/gateway_bench.py in a network namespace of its own with a Wine prefix of its own."""
    here = os.path.dirname(os.path.abspath(__file__))
    gateway_tests = os.path.join(os.path.dirname(here), "tests", "gateway")
    build = os.path.abspath(win64)
    try:
        r = subprocess.run([sys.executable, os.path.join(gateway_tests, "netns.py"), "--", "bash",
                            os.path.join(gateway_tests, "in_namespace.sh"),
                            os.path.join(build, "wineprefix-gateway"), sys.executable,
                            os.path.join(here, "gateway_bench.py"), "--win64", build,
                            "--rounds", str(max(rounds // 5, 20))],
                           capture_output=True, timeout=900,
                           env=dict(os.environ, TUNLET_BUILD_DIR=build))
        fields = r.stdout.decode().split()
        gateway_ms, direct_ms = float(fields[1]), float(fields[2])
        counted, failed = int(fields[3]), int(fields[4])
    except (OSError, subprocess.TimeoutExpired, ValueError, IndexError):
        say("note: the gateway figure was not measured: %s" %
              (locals().get("r") and r.stderr.decode(errors="replace")[-300:]))
        return []
    rows = [("page through tunlet-serve.exe / tunlet.exe, Wine", gateway_ms / direct_ms, 1.3,
             "%.3f / %.3f ms (%d rounds, %d failed)" % (gateway_ms, direct_ms, counted, failed))]
    # The login's bound: a valid user's page while 32 clients send wrong passwords as fast as
    # they can, against the same page unloaded, in the same run.
    try:
        r = subprocess.run([sys.executable, os.path.join(gateway_tests, "netns.py"), "--", "bash",
                            os.path.join(gateway_tests, "in_namespace.sh"),
                            os.path.join(build, "wineprefix-gateway"), sys.executable,
                            os.path.join(here, "gateway_bench.py"), "--win64", build,
                            "--rounds", str(max(rounds // 5, 20)), "--login-load"],
                           capture_output=True, timeout=900,
                           env=dict(os.environ, TUNLET_BUILD_DIR=build))
        line = [l for l in r.stdout.decode().splitlines() if l.startswith("login ")][-1]
        fields = line.split()
        loaded, unloaded = float(fields[1]), float(fields[2])
        counted, failed, tries, refused, slowed, busy = (int(f) for f in fields[3:9])
    except (OSError, subprocess.TimeoutExpired, ValueError, IndexError):
        say("note: the login figure was not measured: %s" %
              (locals().get("r") and r.stderr.decode(errors="replace")[-300:]))
        return rows
    rows.append(("valid page under 32 clients of wrong passwords / unloaded, Wine",
                 loaded / unloaded, 2.0,
                 "%.3f / %.3f ms (%d rounds, %d failed; %d wrong tries: %d hashed, %d slowed, "
                 "%d turned away)" % (loaded, unloaded, counted, failed, tries, refused, slowed,
                                      busy)))
    return rows


def start_bus(folder):
    """A session bus of the run's own, its socket in `folder`: its variables and its pid."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                          "--print-pid=1", "--address=unix:path=" + os.path.join(folder, "bus")],
                         capture_output=True, text=True, check=True, timeout=30).stdout.split()
    return {"DBUS_SESSION_BUS_ADDRESS": out[0]}, int(out[1])


def stop_bus(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass


def end_player(player):
    """Ends a player the run started: asked first, killed after 10 s."""
    player.terminate()
    try:
        player.wait(timeout=10)
    except subprocess.TimeoutExpired:
        player.kill()
        player.wait(timeout=10)


def make_track(path):
    """A 10-second tone at `path` (the format its name ends with)."""
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", "10", "sine", "440"],
                   check=True, timeout=60)


def player_rows(build, exe, timer, root, empty, args):
    """The figures with mpv playing and speaking MPRIS on a session bus of this run's own: the
    page (with its row), the cover and a transport command, each against a floor of ours that
    links sd-bus (bench/baseline_mpris.cpp). Empty, with a note, where mpv, its plugin,
    dbus-daemon or sox is missing."""
    missing = [t for t in ("mpv", "dbus-daemon", "sox") if not shutil.which(t)]
    if not os.path.exists("/etc/mpv/scripts/mpris.so"):
        missing.append("mpv-mpris")
    if missing:
        say("note: no player figures (missing: %s)" % ", ".join(missing))
        return []
    floor = os.path.join(build, "bench", "bench_floor_mpris")
    bus_folder = os.path.join(root, "bus")
    os.makedirs(bus_folder)
    bus_env, bus_pid = start_bus(bus_folder)
    player = None
    try:
        # A track of an album with a 500 KB cover beside it.
        album = os.path.join(root, "album")
        os.makedirs(album)
        track = os.path.join(album, "track.wav")
        cover = os.path.join(album, "cover.jpg")
        with open(cover, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0" + os.urandom(500 * 1000 - 4))
        make_track(track)
        # Under a name of the run's own, so that no other mpv of the machine is taken for it.
        mpv = os.path.join(root, "benchmpv")
        os.symlink(shutil.which("mpv"), mpv)
        player = subprocess.Popen([mpv, "--ao=null", "--no-video", "--no-terminal",
                                   "--loop-file=inf", track], env=dict(os.environ, **bus_env),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        service = "org.mpris.MediaPlayer2.mpv"
        for _ in range(200):
            if subprocess.run([floor, "page", service, "mpv"], env=bus_env,
                              stdout=subprocess.DEVNULL, timeout=10).returncode == 0:
                break
            time.sleep(0.05)
        else:
            say("note: no player figures (mpv did not appear on the bus)")
            return []
        # The class mpv: the plugin's own name, so the command finds the player by the owner of
        # that name, as it does for a user who keeps the default.
        work = make_workdir(root, "player", {"currentFolder": empty, "pclass": "mpv"})
        page_env = cgi_env(bus_env)
        command_env = cgi_env(dict(bus_env, REQUEST_METHOD="POST", QUERY_STRING="pause",
                                   CONTENT_LENGTH="0", HTTP_HOST="127.0.0.1"))
        remote_env = cgi_env(dict(bus_env, QUERY_STRING="remote"))
        art_env = cgi_env(dict(bus_env, QUERY_STRING="art+key"))
        cmds = [Cmd("page_player", [exe], cwd=work, env=page_env),
                Cmd("remote_player", [exe, "remote"], cwd=work, env=remote_env),
                Cmd("art_player", [exe, "art", "key"], cwd=work, env=art_env),
                Cmd("floor_mpris_art", [floor, "art", service, "mpv"], env=page_env),
                Cmd("floor_mpris_page", [floor, "page", service, "mpv"], env=page_env),
                Cmd("pause_command", [exe, "pause"], cwd=work, env=command_env),
                Cmd("floor_mpris_call", [floor, "call", service, "PlayPause", "mpv"], env=page_env)]
        s = measure(timer, cmds, args.rounds, args.warmup)
        m = {name: median_ms(runs) for name, runs in s.items()}
        page_bytes = s["page_player"][0][3]
        shown = subprocess.run([exe], cwd=work, env=page_env, capture_output=True, timeout=30)
        if b"tunlet.exe?pause" not in shown.stdout:
            say("warning: the page with mpv playing has no row (%d bytes): the figure below "
                  "does not measure the bus" % page_bytes)
        art = subprocess.run([exe, "art", "key"], cwd=work, env=art_env, capture_output=True,
                             timeout=30).stdout
        floor_art = subprocess.run([floor, "art", service, "mpv"], env=page_env,
                                   capture_output=True, timeout=30).stdout
        with open(cover, "rb") as f:
            picture = f.read()
            if not art.endswith(picture):
                say("warning: tunlet.exe?art did not send the cover: its figure does not "
                      "measure it")
            if not floor_art.endswith(picture):
                say("warning: floor (f) did not send the cover: its figure compares less work")
        remote = subprocess.run([exe, "remote"], cwd=work, env=remote_env, capture_output=True,
                                timeout=30).stdout
        if b"tunlet.exe?seek" not in remote or b"<IMG" not in remote:
            say("warning: the remote screen with mpv playing has no controls or no cover")
        # The start's wait is measured with no other mpv on the bus, whose name the new one's
        # would otherwise have to work around.
        player.terminate()
        player.wait(timeout=10)
        player = None
        appear = appear_row(exe, floor, root, track, bus_env, args.rounds)
        return appear + [
            ratio_row("remote screen / control page, mpv playing",
                      m, "remote_player", "page_player", 1.1),
            ratio_row("art, 500 KB cover / floor (f)", m, "art_player", "floor_mpris_art", 1.2),
            ratio_row("page while mpv plays (row) / floor (c)",
                      m, "page_player", "floor_mpris_page", 1.2),
            ratio_row("pause command / floor (d)", m, "pause_command", "floor_mpris_call", 1.2),
        ]
    finally:
        if player:
            end_player(player)
        stop_bus(bus_pid)


def appear_row(exe, floor, root, track, bus_env, rounds):
    """The play command, which answers once the player it started is on the bus, against the
    time mpv takes to appear there when started directly (the floor: mpv started, the bus
    asked every 5 ms, by floor (c), until its name answers). Each round starts from no player,
    so neither side pays for closing one. At most 20 rounds and two minutes."""
    mpv = os.path.join(root, "appearmpv")
    os.symlink(shutil.which("mpv"), mpv)
    options = ["--ao=null", "--no-video", "--no-terminal", "--loop-file=inf"]
    work = make_workdir(root, "appear", {"currentFolder": os.path.dirname(track), "ppath": mpv,
                                         "pclass": "appearmpv", "popt": " ".join(options),
                                         "extension": "*.wav"})
    body = ("FILE=M%%3A%s" % os.path.basename(track)).encode()
    play_env = cgi_env(dict(bus_env, REQUEST_METHOD="POST", QUERY_STRING="play",
                            CONTENT_LENGTH=str(len(body)), HTTP_HOST="127.0.0.1"))
    service = "org.mpris.MediaPlayer2.mpv"

    def on_bus():
        return subprocess.run([floor, "page", service, "mpv"], env=bus_env,
                              stdout=subprocess.DEVNULL, timeout=10).returncode == 0

    def end_mpv(pids):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while on_bus() and time.monotonic() < deadline:
            time.sleep(0.01)

    def appear_pids():
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/comm" % entry) as f:
                    if entry.isdigit() and f.read().strip() == "appearmpv":
                        found.append(int(entry))
            except OSError:
                pass
        return found

    plays, floors, shown = [], [], 0
    deadline = time.monotonic() + 120
    for _ in range(min(rounds, 20)):
        if time.monotonic() > deadline:
            break
        started = time.monotonic()
        direct = subprocess.Popen([mpv] + options + [track], env=dict(os.environ, **bus_env),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        while not on_bus() and time.monotonic() - started < 10:
            time.sleep(0.005)
        floors.append(time.monotonic() - started)
        end_mpv([direct.pid])
        direct.wait(timeout=10)
        started = time.monotonic()
        subprocess.run([exe, "play"], cwd=work, env=play_env, input=body, capture_output=True,
                       timeout=30)
        plays.append(time.monotonic() - started)
        page = subprocess.run([exe], cwd=work, env=cgi_env(bus_env), capture_output=True,
                              timeout=30).stdout
        shown += b"tunlet.exe?pause" in page
        end_mpv(appear_pids())
    if not plays:
        say("note: no figure for the start's wait (no round within its time)")
        return []
    if shown != len(plays):
        say("warning: the page right after play had no row in %d of %d rounds"
            % (len(plays) - shown, len(plays)))
    play_ms, floor_ms = statistics.median(plays) * 1000, statistics.median(floors) * 1000
    return [("play / the time mpv needs to appear on the bus (%d rounds)" % len(plays),
             play_ms / floor_ms, 1.2, "%.1f / %.1f ms" % (play_ms, floor_ms))]
def queue_rows(exe, timer, root, args):
    """The queue with mpv reached through its IPC socket: an addition of a folder's 31 files to
    what plays against the whole-folder play of the same 31 files (with the stand-in player, as
    the play figures above), and the remote screen of a 10,000-entry list read from mpv against
    the same screen from the recorded list alone (mpv playing, but without the socket's folder,
    so that the screen asks MPRIS for what it can). Each mpv in a runtime folder of its own,
    under a name of the run's own."""
    missing = [t for t in ("mpv", "dbus-daemon", "sox") if not shutil.which(t)]
    if missing:
        say("note: no queue figures (missing: %s)" % ", ".join(missing))
        return []
    folder = os.path.join(root, "queue")
    os.makedirs(folder)
    bus_env, bus_pid = start_bus(folder)
    players = []
    try:
        track = os.path.join(folder, "track.wav")
        make_track(track)
        album = os.path.join(folder, "album")
        os.makedirs(album)
        for i in range(31):
            shutil.copyfile(track, os.path.join(album, "%02d.mp3" % i))
        long_list = os.path.join(folder, "long.m3u8")
        with open(long_list, "wb") as f:
            f.write(b"#EXTM3U\n" + ("%s\n" % track).encode() * 10000)

        def start(name, playlist):
            runtime = os.path.join(folder, "run-" + name)
            os.makedirs(runtime, 0o700)
            link = os.path.join(folder, name)
            os.symlink(shutil.which("mpv"), link)
            socket_path = os.path.join(runtime, "tunlet-mpv.sock")
            players.append(subprocess.Popen(
                [link, "--no-config", "--ao=null", "--no-video", "--no-terminal",
                 "--loop-file=inf", "--input-ipc-server=" + socket_path, playlist],
                env=dict(os.environ, **bus_env), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            return runtime

        # The whole run's additions go to this one's list; the long list is the other's.
        add_runtime = start("benchqa", track)
        list_runtime = start("benchql", long_list)
        work_add = make_workdir(root, "queue-add", {"currentFolder": album, "pclass": "benchqa"})
        work_list = make_workdir(root, "queue-list", {"currentFolder": album,
                                                      "pclass": "benchql"})
        work_recorded = make_workdir(root, "queue-recorded", {"currentFolder": album,
                                                              "pclass": "benchql"})
        # The list as tunlet records it when it starts mpv on it: the screen with the socket asks
        # mpv whether its list is still that one, the other reads the file alone.
        shutil.copyfile(long_list, os.path.join(work_recorded, "tunlet.m3u8"))
        shutil.copyfile(long_list, os.path.join(work_list, "tunlet.m3u8"))
        work_play = make_workdir(root, "queue-play", {"currentFolder": album,
                                                      "ppath": shutil.which("true") or "/bin/true",
                                                      "pclass": "tunlet-bench-no-such-player"})
        form = b"ALL=x"
        add_body, add_env = post_fixture(root, "add", form)
        play_body, play_env = post_fixture(root, "play-queue", form)
        play_env["QUERY_STRING"] = "play"
        add_env.update(bus_env, XDG_RUNTIME_DIR=add_runtime, HTTP_HOST="127.0.0.1")
        play_env.update(HTTP_HOST="127.0.0.1")
        remote_ipc = cgi_env(dict(bus_env, QUERY_STRING="remote", XDG_RUNTIME_DIR=list_runtime))
        remote_recorded = cgi_env(dict(bus_env, QUERY_STRING="remote"))

        def screen(work, env):
            return subprocess.run([exe, "remote"], cwd=work, env=env, capture_output=True,
                                  timeout=60).stdout

        removal = 'formaction="tunlet.exe?remove"'.encode()
        if not wait_until_true(lambda: screen(work_list, remote_ipc).count(removal) == 10000):
            say("note: no queue figures (mpv's list did not come through its socket)")
            return []
        rounds = max(args.rounds // 5, 10)
        cmds = [Cmd("queue_add_31", [exe, "add"], cwd=work_add, stdin=add_body, env=add_env),
                Cmd("queue_play_all_31", [exe, "play"], cwd=work_play, stdin=play_body,
                    env=play_env),
                Cmd("remote_ipc_10000", [exe, "remote"], cwd=work_list, env=remote_ipc),
                Cmd("remote_recorded_10000", [exe, "remote"], cwd=work_recorded,
                    env=remote_recorded)]
        s = measure(timer, cmds, rounds, 2)
        m = {name: median_ms(runs) for name, runs in s.items()}
        with open(os.path.join(work_add, "tunlet.m3u8"), "rb") as f:
            added = f.read().count(b"\n") - 1
        say("queue: the added-to list holds %d entries after %d additions of 31 files" %
            (added, rounds + 2))
        if added != 1 + 31 * (rounds + 2):
            say("warning: not every addition reached mpv's list: the add figure measures less")
        if screen(work_recorded, remote_recorded).count(b'name="AT"') != 10000:
            say("warning: the recorded list's screen does not show 10,000 entries")
        return [
            ratio_row("add of 31 files / whole-folder play of 31 files",
                      m, "queue_add_31", "queue_play_all_31", 1.0),
            ratio_row("remote screen, 10,000 entries from mpv's IPC / recorded",
                      m, "remote_ipc_10000", "remote_recorded_10000", 1.2),
        ]
    finally:
        for player in players:
            end_player(player)
        stop_bus(bus_pid)


def wait_until_true(condition, seconds=30):
    """Polls `condition` for at most `seconds`; its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def write_report(path, report, root):
    """Writes the run's figures to the Markdown file `path`: what was measured where, the
    figures as printed, and what the run noted. Every line comes from this run."""
    commit = subprocess.run(["git", "describe", "--always", "--dirty"], capture_output=True,
                            text=True, cwd=os.path.dirname(os.path.abspath(__file__))).stdout
    lines = [
        "# Performance figures",
        "",
        "Written by `scripts/bench` (bench/run_bench.py) at the end of its run; never edited by "
        "hand. Each figure is the ratio of two medians measured in the same run, the command "
        "against a floor program that does the work the same request needs and nothing else "
        "(bench/baseline_*.cpp: (a) a trivial CGI that also scans the process table for the "
        "player; (b) one that reads the folder, keeps the folders and the files the patterns "
        "match, converts the names to the page's code page, sorts and escapes them; (c) the "
        "process table scanned for the player as (a), the owner of its bus name asked and its "
        "properties read in one sd-bus call, a 4 KiB page; (d) the owner of the player's bus "
        "name asked, that process looked at and the one sd-bus method call made; "
        "(e) the list's rows, each entry stat(2)ed for its button; (f) the owner of the "
        "player's bus name asked, that process looked at, its Metadata read over sd-bus and the file of its artUrl sent; (g) the durable "
        "store: the file written, synced, renamed, its folder synced; (h) the folder read and "
        "its matching files kept and sorted as (b), their full paths written durably as (g), "
        "the process table scanned as (a), the same stand-in player started detached by one "
        "posix_spawn in a session of its own; (i) the library walked as the search walks it, each "
        "folder's identity looked at and the folder read and sorted as (b), each name folded "
        "by utf8proc and tested for the words, within the same bounds). The goal is 1.2 for a page, 1.5 for a command "
        "that syncs to disk.",
        "",
        "Run of `%s` (%s UTC), fixtures on %s." %
        (commit.strip() or "an unknown tree", time.strftime("%Y-%m-%d %H:%M", time.gmtime()),
         fs_type(root)),
        "",
        "```",
    ]
    lines += report
    lines.append("```")
    if NOTES:
        lines += ["", "Noted during the run:", ""] + ["- " + note for note in NOTES]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("figures written to %s" % path)


def fs_type(path):
    out = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return out.stdout.strip() or "unknown file system"


if __name__ == "__main__":
    main()
