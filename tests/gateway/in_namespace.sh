# Runs inside the network namespace of tests/gateway/netns.py: starts the gateway prefix's
# wineserver and Wine's services here (so that Wine's HTTP service lives in this namespace),
# then the command given, then ends every process of the prefix. A prefix made new is started
# twice: in a brand-new one Wine's HTTP service fails to start (error 1055) until its
# wineserver has been restarted once.
# Usage: in_namespace.sh PREFIX COMMAND [ARGS...]
set -u
# Every Wine process without address randomization (see tunlet_fixed_layout). Applied here
# because the sudo that may have started this does not pass the layout on.
if [ -z "${TUNLET_FIXED_LAYOUT:-}" ]; then
    . "$(dirname "$0")/../../scripts/setup-common"
    TUNLET_FIXED_LAYOUT=1 tunlet_fixed_layout bash "$0" "$@"
    exit
fi
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
# A prefix is made again where its profile folder is another user name's (one made through
# sudo as root by an earlier run): the user's known folders would be missing from it.
if [ ! -e "$WINEPREFIX/.tunlet-ready" ] ||
    [ ! -d "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}" ]; then
    rm -rf "$WINEPREFIX"
    timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1 || exit 1
    timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        </dev/null >/dev/null 2>&1 || exit 1
    timeout 60 wineserver -k
    timeout 60 wineserver -w
    touch "$WINEPREFIX/.tunlet-ready"
fi
timeout 60 wineserver -p || exit 1
timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 || exit 1
# A window shown once (the test player, ending at once), so that the desktop starts here too.
player=${TUNLET_BUILD_DIR:-build-win64}/tests/players/test_player.exe
if [ -e "$player" ]; then
    TUNLET_WIN_PLAYER_LIFETIME=1 timeout 120 wine "$player" tunlet-warm-up \
        </dev/null >/dev/null 2>&1 || exit 1
fi
"$@"
status=$?
timeout 60 wineserver -k 2>/dev/null
timeout 60 wineserver -w 2>/dev/null
exit "$status"
