# Reliability stage, sourced by scripts/test after the builds and their ctest runs: the load
# test through a real Apache on 127.0.0.1, with the release and with the sanitizer build; the
# negative controls, which switch a safeguard off in a build of their own and must see the
# loss; then one line per reliability figure (the fault, bad-input and concurrent-commands
# lines were written by this run's black-box tests in each build, the Windows ones under Wine
# included; scripts/test removed every earlier run's). Sets status=1 on failure.

# reliability_load BUILD LOG [ARGS...]: 2,000 requests by 32 clients to that build's program,
# its output kept in LOG for the figures below. Returns the load test's status.
reliability_load() {
    local exe="$top/build-$1/tunlet.exe" log=$2
    shift 2
    rm -f "$log"
    # timeout signals the whole process group; the load test stops Apache on its way out.
    timeout --kill-after=15 300 python3 tests/load/apache_load.py \
        --exe "$exe" --clients 32 --requests 2000 "$@" >"$log" 2>&1
}

# The figure lines of a load log, or "not measured" when the test ended before printing them.
reliability_load_figures() {
    grep -h '^\(load\|values lost\):' "$1" 2>/dev/null ||
        echo "load: not measured (the load test ended before its figures)"
}

# One build with the test seams on, never shipped or served: the settings lock or the atomic
# save switched off by TUNLET_TEST_SEAM. Each control must report the fault it switched on,
# or the checks could not see it either.
reliability_seams_dir=build-seams
reliability_controls_ok=0
reliability_negative_controls() {
    cmake -S . -B "$reliability_seams_dir" -G Ninja -DTUNLET_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
        -DTUNLET_TESTS=OFF -DTUNLET_TEST_SEAMS=ON >/dev/null || return 1
    cmake --build "$reliability_seams_dir" -j "$jobs" --target tunlet >/dev/null || return 1
    local seam failed=0 log dir
    for seam in no-lock in-place-save; do
        log="$top/$reliability_seams_dir/reliability-load-$seam.txt"
        # The load fails by design here; what counts is that it saw the fault.
        reliability_load seams "$log" --seam "$seam" || true
        dir="$top/$reliability_seams_dir/reliability/$seam"
        mkdir -p "$dir"
        (cd tests/cgi && TUNLET_TEST_SEAM=$seam TUNLET_EXE="$top/$reliability_seams_dir/tunlet.exe" \
            TUNLET_FIGURES_DIR="$dir" timeout 300 python3 -m unittest \
            test_setting_commands.ConcurrentCommandsTest >"$dir/unittest.txt" 2>&1) || true
        # no-lock must lose changes; in-place-save must be caught torn.
        local want='values lost: [1-9]'
        [ "$seam" = in-place-save ] && want='torn or unreadable: [1-9]'
        if ! grep -q "$want" "$log" 2>/dev/null; then
            echo "tunlet: the load test did not see the fault $seam switches on" >&2
            failed=1
        fi
        if ! grep -q "$want" "$dir/concurrent_commands.txt" 2>/dev/null; then
            echo "tunlet: the concurrent-commands test did not see the fault $seam switches on" >&2
            failed=1
        fi
    done
    return "$failed"
}

# util-linux: setpriv and unshare, used by the fault tests when run as root.
if tunlet_need_packages apache2-bin python3 util-linux; then
    for reliability_build in release sanitize; do
        echo "=== reliability: 2,000 requests by 32 clients through Apache ($reliability_build)"
        reliability_load "$reliability_build" "$top/build-$reliability_build/reliability-load.txt" ||
            { cat "$top/build-$reliability_build/reliability-load.txt"; status=1; }
    done
    echo "=== reliability: negative controls (settings lock off, save in place)"
    reliability_negative_controls && reliability_controls_ok=1 || status=1
else
    status=1
fi

echo "=== reliability figures"
for reliability_build in release sanitize win64; do
    if [ "$reliability_build" != win64 ]; then
        reliability_load_figures "$top/build-$reliability_build/reliability-load.txt" |
            sed "s/^/$reliability_build: /"
    fi
    # The Windows build's lines come from its black-box tests under Wine, where it was built.
    for reliability_name in faults bad_input concurrent_commands; do
        reliability_file="$top/build-$reliability_build/reliability/$reliability_name.txt"
        if [ -e "$reliability_file" ]; then
            echo "$reliability_build: $(head -n 1 "$reliability_file")"
        else
            echo "$reliability_build: $reliability_name: not measured (its test ended before" \
                "writing the figure, or did not run)"
        fi
    done
done
for reliability_seam in no-lock in-place-save; do
    reliability_load_figures "$top/$reliability_seams_dir/reliability-load-$reliability_seam.txt" |
        sed "s/^/negative control $reliability_seam: /"
    reliability_file="$top/$reliability_seams_dir/reliability/$reliability_seam/concurrent_commands.txt"
    if [ -e "$reliability_file" ]; then
        echo "negative control $reliability_seam: $(head -n 1 "$reliability_file")"
    else
        echo "negative control $reliability_seam: concurrent commands: not measured"
    fi
done
echo "negative controls: $([ "$reliability_controls_ok" = 1 ] && echo "each fault seen by both tests" ||
    echo "FAILED: a fault switched on was not seen, or the controls did not run")"
