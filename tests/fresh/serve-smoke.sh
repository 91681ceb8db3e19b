#!/usr/bin/env bash
# Shows that scripts/serve, as a new user runs it, serves the control page: starts it with its
# defaults on a free port of 127.0.0.1 (it installs, builds and lays out what it needs), fetches
# the page over HTTP, checks it, stops the script with SIGTERM and checks that no Apache of it
# is left. Meant for a fresh minimal Debian 12 (a new container or virtual machine with this
# tree in it, run as root or as a user with sudo), but runs anywhere scripts/serve may run. Needs nothing beyond a minimal Debian: the page is
# fetched with bash's /dev/tcp. Arguments go to scripts/serve (e.g. --dir DIR).
# Prints "serve-smoke: ok" and exits 0 when every check holds; otherwise says what failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

say() { echo "serve-smoke: $*"; }
fail() {
    say "FAILED: $*" >&2
    exit 1
}

# answers PORT: true when something accepts connections on 127.0.0.1:PORT.
answers() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

port=""
for candidate in $(seq 18080 18179); do
    answers "$candidate" || { port=$candidate; break; }
done
[ -n "$port" ] || fail "no free port from 18080 to 18179"

# The script's own Apache folder goes under a TMPDIR of ours, so that its processes can be
# told from any other Apache's; the program's user must reach it.
work=$(mktemp -d "${TMPDIR:-/tmp}/tunlet-serve-smoke.XXXXXX")
chmod 755 "$work"
mkdir -m 755 "$work/tmp"
serve_pid=""

# apaches: the pids of Apache processes started from a configuration under our TMPDIR.
apaches() {
    local d
    for d in /proc/[0-9]*; do
        [ "$(sed 's/^.*) \([A-Za-z]\).*$/\1/' "$d/stat" 2>/dev/null)" = Z ] && continue
        { tr '\0' ' ' <"$d/cmdline"; } 2>/dev/null | grep -q "^apache2 .*$work/tmp/" && echo "${d#/proc/}"
    done
    return 0
}

cleanup() {
    trap - EXIT
    if [ -n "$serve_pid" ]; then
        kill -TERM "$serve_pid" 2>/dev/null || true
        wait "$serve_pid" 2>/dev/null || true
    fi
    local p
    for p in $(apaches); do kill -KILL "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say "scripts/serve --listen 127.0.0.1:$port $*"
TMPDIR=$work/tmp "$top/scripts/serve" --listen "127.0.0.1:$port" "$@" >"$work/stdout" 2>"$work/stderr" &
serve_pid=$!

# Installing the packages and building take minutes on a fresh machine: up to 30 of them.
deadline=$((SECONDS + 1800))
until grep -q 'open http://' "$work/stdout"; do
    if ! kill -0 "$serve_pid" 2>/dev/null; then
        wait "$serve_pid" && code=0 || code=$?
        serve_pid=""
        cat "$work/stdout" "$work/stderr" >&2
        fail "scripts/serve ended with status $code before it served"
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "scripts/serve did not serve within 30 minutes"
    sleep 1
done
sed 's/^/  /' "$work/stderr" "$work/stdout"
url=$(grep -o 'open http://[^ ]*' "$work/stdout" | head -n 1)
url=${url#open }
[ "$url" = "http://127.0.0.1:$port/" ] || fail "it printed $url, not http://127.0.0.1:$port/"

# One GET of the page, as a browser's first visit.
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "nothing answers on 127.0.0.1:$port"
printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&3
timeout 30 cat <&3 >"$work/response" || fail "the page did not arrive within 30 seconds"
exec 3<&-
status=$(head -n 1 "$work/response" | tr -d '\r')
say "response: $status, $(wc -c <"$work/response") bytes"
case $status in "HTTP/1."[01]" 200 "*) ;; *) fail "the page's status is $status" ;; esac
grep -qai '^Content-Type: text/html' "$work/response" || fail "the page is not text/html"
# The page is in code page 932: the player's status and the form that sends the commands.
iconv -c -f CP932 -t UTF-8 <"$work/response" >"$work/page" 2>/dev/null || true
for expected in '起動していません' '<FORM' 'name="FILE"'; do
    grep -qi -- "$expected" "$work/page" || fail "the page lacks $expected"
    say "the page shows $expected"
done

kill -TERM "$serve_pid"
wait "$serve_pid" && code=0 || code=$?
serve_pid=""
say "scripts/serve stopped on SIGTERM (status $code)"
sleep 1
[ -z "$(apaches)" ] || fail "Apache processes are left: $(apaches | tr '\n' ' ')"
! answers "$port" || fail "127.0.0.1:$port still answers"
[ -z "$(ls -A "$work/tmp")" ] || fail "Apache's own folder is left: $(ls -A "$work/tmp")"
say "ok"
