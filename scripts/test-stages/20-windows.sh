# Stage: the Windows build (MinGW-w64, static) and all of its tests under Wine: the unit tests
# through the emulator and the black-box tests against the Windows tunlet.exe. Sourced by
# scripts/test (which provides tunlet_need_packages, $jobs and $status); sets status=1 when the
# build or a test fails. The Wine prefix lives in the build folder; every Wine step is bounded.

tunlet_windows_dir=build-win64
tunlet_windows_prefix="$PWD/$tunlet_windows_dir/wineprefix"

# tunlet_wine SECONDS COMMAND...: runs a command that starts Wine processes (Wine itself, or
# ctest) on the build's prefix, bounded in time, without debug output or offers to install
# runtimes the prefix lacks, and in a UTF-8 locale whatever the caller's (LC_ALL would override
# LANG): Wine maps host file names through the locale, and Japanese names need UTF-8. Its
# processes run without address randomization where the machine allows it
# (tunlet_fixed_layout: otherwise a rare Wine start fails silently).
tunlet_wine() {
    local seconds=$1
    shift
    WINEPREFIX="$tunlet_windows_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        LANG=C.UTF-8 LC_ALL=C.UTF-8 tunlet_fixed_layout timeout "$seconds" "$@"
}

tunlet_windows_stop_wine() {
    [ -d "$tunlet_windows_prefix" ] || return 0
    # Ends the wineserver and every process of the prefix, a player left running included.
    tunlet_wine 60 wineserver -k 2>/dev/null || true
    tunlet_wine 60 wineserver -w 2>/dev/null || true
    return 0
}

tunlet_windows_stage() {
    tunlet_need_packages g++-mingw-w64-x86-64 wine wine64 || return 1
    local dir=$tunlet_windows_dir

    echo "=== windows: configure and build"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DTUNLET_WERROR=ON -DTUNLET_TEST_SEAMS=OFF >/dev/null || return 1
    cmake --build "$dir" -j "$jobs" || return 1

    # A new prefix takes a few seconds; without a display, windows need the null graphics
    # driver, which only a restarted wineserver takes up.
    if [ ! -e "$tunlet_windows_prefix/.tunlet-ready" ]; then
        echo "=== windows: new Wine prefix"
        rm -rf "$tunlet_windows_prefix"
        tunlet_wine 300 wine cmd /c exit </dev/null >/dev/null 2>&1 || return 1
        tunlet_wine 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
            </dev/null >/dev/null 2>&1 || return 1
        tunlet_wine 60 wineserver -k || true
        tunlet_wine 60 wineserver -w || true
        touch "$tunlet_windows_prefix/.tunlet-ready"
    fi

    # The wineserver, Wine's services and the desktop process are started here, outside any
    # test's pipe: started by a test, they would inherit its output pipe and hold it open. A
    # server left from an earlier run (a test file run by hand) is ended first, and with it any
    # process of the prefix. A window is shown once (the test player, ending at once) so that
    # the desktop starts too.
    tunlet_windows_stop_wine
    tunlet_wine 60 wineserver -p || { echo "tunlet: wineserver -p failed" >&2; return 1; }
    tunlet_wine 120 wine cmd /c exit </dev/null >/dev/null 2>&1 ||
        { echo "tunlet: the Wine warm-up failed" >&2; return 1; }
    TUNLET_WIN_PLAYER_LIFETIME=1 tunlet_wine 120 wine "$dir/tests/players/test_player.exe" \
        tunlet-warm-up </dev/null >/dev/null 2>&1 ||
        { echo "tunlet: the test player cannot show a window under Wine" >&2; return 1; }

    local layout
    layout=$(tunlet_wine 10 cat /proc/self/personality) || layout=0
    if (((0x$layout & 0x0040000) != 0)); then
        echo "=== windows: test under Wine (no address randomization)"
    else
        echo "=== windows: test under Wine (setarch -R is refused here: a rare Wine start may exit 1)"
    fi
    tunlet_wine 1800 ctest --test-dir "$dir" --output-on-failure -j "$jobs" || return 1
}

if ! tunlet_windows_stage; then
    echo "tunlet: the Windows build or its tests under Wine failed" >&2
    status=1
fi
tunlet_windows_stop_wine
