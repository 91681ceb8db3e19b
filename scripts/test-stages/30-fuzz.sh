# Stage: the fuzz targets of the form decoder, the settings reader, the Accept-Language
# reader and the reader of mpv's IPC replies, each run for a bounded number of inputs and time
# under AddressSanitizer and UndefinedBehaviorSanitizer. Sourced by scripts/test (which provides tunlet_need_packages,
# $jobs and $status); sets status=1 on a finding or when the targets cannot be built.

tunlet_fuzz_stage() {
    tunlet_need_packages clang libclang-rt-14-dev || return 1
    local dir=build-fuzz
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DTUNLET_FUZZ=ON -DTUNLET_TESTS=OFF \
        -DTUNLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
    cmake --build "$dir" -j "$jobs" --target tunlet_fuzz_parse_form tunlet_fuzz_ini_load \
        tunlet_fuzz_accept_language tunlet_fuzz_mpv_reply || return 1

    # Scratch files of the settings target go to memory where there is some.
    local scratch=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
    local failed=0 target dict runs
    rm -rf "$dir/fuzz-artifacts"
    for target in parse_form ini_load accept_language mpv_reply; do
        # About the same time for each: the settings target writes a scratch file per input.
        case $target in
            parse_form) dict=fuzz/form.dict runs=1000000 ;;
            ini_load) dict=fuzz/ini.dict runs=300000 ;;
            accept_language) dict=fuzz/accept_language.dict runs=1000000 ;;
            mpv_reply) dict=fuzz/mpv_reply.dict runs=1000000 ;;
        esac
        # A fresh working corpus each run, grown from the seeds; findings land in artifacts/.
        rm -rf "$dir/fuzz-work/$target"
        mkdir -p "$dir/fuzz-work/$target" "$dir/fuzz-artifacts"
        echo "--- fuzz $target"
        if ! TMPDIR=$scratch "$dir/fuzz/tunlet_fuzz_$target" -runs="${TUNLET_FUZZ_RUNS:-$runs}" \
            -max_total_time="${TUNLET_FUZZ_SECONDS:-60}" -max_len=4096 -dict="$dict" \
            -print_final_stats=1 -artifact_prefix="$dir/fuzz-artifacts/$target-" \
            "$dir/fuzz-work/$target" "fuzz/corpus/$target" >"$dir/fuzz-$target.log" 2>&1; then
            echo "tunlet: fuzz target $target found a fault; see $dir/fuzz-$target.log and" \
                "$dir/fuzz-artifacts/" >&2
            tail -n 30 "$dir/fuzz-$target.log" >&2
            failed=1
        else
            grep -E '^Done|stat::number_of_executed_units' "$dir/fuzz-$target.log" | tail -n 2
        fi
    done
    return "$failed"
}

tunlet_fuzz_stage || status=1
