#!/usr/bin/env bash
# Shows that scripts/serve, as a new user runs it, serves the control page: starts it with its
# defaults on a free port of 127.0.0.1 (it installs, builds and lays out what it needs), fetches
# the page over HTTP, checks it, stops the script with SIGTERM and checks that no Apache of it
# is left. Meant for a fresh minimal Debian 12 (a new container or virtual machine with this
# tree in it, run as root or as a user with sudo), but runs anywhere scripts/serve may run. Needs nothing beyond a minimal Debian: the page is
# fetched with bash's /dev/tcp. Arguments go to scripts/serve (e.g. --dir DIR).
# It also checks that serving left no system web server behind: no apache2.service enabled or
# running (unless the machine had the apache2 package before), nothing listening on port 80.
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

# listens_on PORT: true when a socket of this machine listens on TCP PORT, on any address
# (the kernel's own tables: nothing is sent, and no tool beyond a minimal Debian is needed).
listens_on() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v port=":$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
        END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# apache2_service_state: "enabled" / "active" words of Debian's apache2.service, empty when
# systemd has none (or there is no systemd).
apache2_service_state() {
    command -v systemctl >/dev/null 2>&1 || return 0
    local enabled active
    enabled=$(systemctl is-enabled apache2.service 2>/dev/null || true)
    active=$(systemctl is-active apache2.service 2>/dev/null || true)
    echo "${enabled:-none}/${active:-none}"
}

had_apache2=0
dpkg-query -W -f='${Status}' apache2 2>/dev/null | grep -q "install ok installed" && had_apache2=1
service_before=$(apache2_service_state)
port80_before=0
listens_on 80 && port80_before=1

# A port of this run's own, drawn at random from those the kernel does not hand out by itself:
# two runs at once do not take the same one.
port=""
for _ in $(seq 100); do
    candidate=$((20000 + RANDOM % 12000))
    answers "$candidate" || { port=$candidate; break; }
done
[ -n "$port" ] || fail "no free port among 100 tried from 20000 to 31999"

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
timeout 120 cat <&3 >"$work/response" || fail "the page did not arrive within 120 seconds"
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
# Apache's processes may take a moment to go after the script: waited for, at most a minute.
deadline=$((SECONDS + 60))
while [ -n "$(apaches)" ] || answers "$port"; do
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
done
[ -z "$(apaches)" ] || fail "Apache processes are left: $(apaches | tr '\n' ' ')"
! answers "$port" || fail "127.0.0.1:$port still answers"
[ -z "$(ls -A "$work/tmp")" ] || fail "Apache's own folder is left: $(ls -A "$work/tmp")"

# Only the server program was installed: no system web server is left enabled or listening.
if [ "$had_apache2" -eq 0 ]; then
    ! dpkg-query -W -f='${Status}' apache2 2>/dev/null | grep -q "install ok installed" ||
        fail "the package apache2 (with its system service) was installed"
    state=$(apache2_service_state)
    case $state in
        '' | none/* | disabled/inactive | not-found/* | masked/*) ;;
        *) fail "apache2.service is left $state" ;;
    esac
    say "no apache2.service enabled (${state:-no systemd})"
else
    [ "$(apache2_service_state)" = "$service_before" ] ||
        fail "apache2.service was $service_before before, and is $(apache2_service_state) now"
    say "the apache2 that was installed before is as it was ($service_before)"
fi
if [ "$port80_before" -eq 0 ]; then
    ! listens_on 80 || fail "something listens on port 80 after scripts/serve"
    say "nothing listens on port 80"
fi
say "ok"
