# Reliability stage, sourced by scripts/test after the builds and their ctest runs: the load
# test through a real Apache on 127.0.0.1, with the release and with the sanitizer build, then
# one summary line per reliability figure (the fault and bad-input lines were written by this
# run's black-box tests in each build, the Windows one under Wine included). Sets status=1 on
# failure.

# reliability_load BUILD: 2,000 requests by 32 clients to that build's program; its output is
# kept in the build folder for the figures below.
reliability_load() {
    local log="$top/build-$1/reliability-load.txt"
    rm -f "$log"
    # timeout signals the whole process group; the load test stops Apache on its way out.
    timeout --kill-after=15 300 python3 tests/load/apache_load.py \
        --exe "$top/build-$1/tunlet.exe" --clients 32 --requests 2000 >"$log" 2>&1 ||
        { cat "$log"; return 1; }
}

# util-linux: setpriv and unshare, used by the fault tests when run as root.
if tunlet_need_packages apache2 python3 util-linux; then
    for reliability_build in release sanitize; do
        echo "=== reliability: 2,000 requests by 32 clients through Apache ($reliability_build)"
        reliability_load "$reliability_build" || status=1
    done
else
    status=1
fi

echo "=== reliability figures"
for reliability_build in release sanitize win64; do
    if [ "$reliability_build" != win64 ]; then
        grep -h '^\(load held\|values lost\):' \
            "$top/build-$reliability_build/reliability-load.txt" 2>/dev/null |
            sed "s/^/$reliability_build: /" ||
            echo "$reliability_build: load held: no (the load test did not finish)"
    fi
    # The Windows build's lines come from its black-box tests under Wine, where it was built.
    for reliability_file in "$top/build-$reliability_build"/reliability/*.txt; do
        [ -e "$reliability_file" ] && echo "$reliability_build: $(head -n 1 "$reliability_file")"
    done
done
