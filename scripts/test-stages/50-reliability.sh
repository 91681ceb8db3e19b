# Reliability stage, sourced by scripts/test after the builds and their ctest runs: the load
# test through a real Apache on 127.0.0.1, then one summary line per reliability figure (the
# fault and bad-input lines were written by this run's black-box tests in both builds).
# Sets status=1 on failure.

reliability_load_log="$top/build-release/reliability-load.txt"

reliability_run() {
    # util-linux: setpriv and unshare, used by the fault tests when run as root.
    tunlet_need_packages apache2 python3 util-linux || return 1
    # timeout signals the whole process group; the load test stops Apache on its way out.
    timeout --kill-after=15 300 python3 tests/load/apache_load.py \
        --exe "$top/build-release/tunlet.exe" --clients 32 --requests 2000 \
        >"$reliability_load_log" 2>&1 || { cat "$reliability_load_log"; return 1; }
}

echo "=== reliability: 2,000 requests by 32 clients through Apache"
rm -f "$reliability_load_log"
reliability_run || status=1
echo "=== reliability figures"
grep -h '^\(load held\|values lost\):' "$reliability_load_log" 2>/dev/null ||
    echo "load held: no (the load test did not finish)"
for reliability_build in release sanitize; do
    for reliability_file in "$top/build-$reliability_build"/reliability/*.txt; do
        [ -e "$reliability_file" ] && echo "$reliability_build: $(head -n 1 "$reliability_file")"
    done
done
