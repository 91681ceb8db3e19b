# Stage: tunlet-serve.exe, the Windows gateway, built by the Windows stage: its imports (no DLL
# beyond Windows' own), then its tests under Wine with the real Windows tunlet.exe, the Win32
# test player and Chromium, and the reliability load through it. Wine's HTTP service takes a
# port on every address whatever URL it is given, so all of it runs in a network namespace of
# its own (tests/gateway/netns.py) with a Wine prefix of its own, whose wineserver starts in
# there. Sourced by scripts/test after the end-to-end stage (whose npm install gives the
# screenshot its playwright-core); sets status=1 on failure.

gateway_build=build-win64
gateway_prefix="$top/$gateway_build/wineprefix-gateway"

# The DLLs a Windows installation has in System32 as it comes: nothing else may be imported.
gateway_check_imports() {
    local exe=$1 dll bad=0
    while read -r dll; do
        case "${dll,,}" in
            kernel32.dll | advapi32.dll | msvcrt.dll | httpapi.dll | bcrypt.dll | iphlpapi.dll | \
                ws2_32.dll | user32.dll | shell32.dll | ole32.dll | oleaut32.dll) ;;
            *) echo "tunlet: $exe imports $dll, which Windows does not bring" >&2; bad=1 ;;
        esac
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    return "$bad"
}

gateway_stage() {
    # util-linux: unshare; iproute2: the namespace's home network address.
    tunlet_need_packages util-linux iproute2 python3 binutils-mingw-w64-x86-64 zip || return 1
    local exe
    for exe in "$gateway_build/tunlet-serve.exe" "$gateway_build/tunlet.exe"; do
        [ -e "$exe" ] || { echo "tunlet: $exe was not built" >&2; return 1; }
        gateway_check_imports "$exe" || return 1
    done
    echo "=== gateway: scripts/package-windows"
    local zip="$top/$gateway_build/gateway/tunlet-windows.zip"
    rm -f "$zip"
    scripts/package-windows --out "$zip" >/dev/null || return 1
    python3 - "$zip" <<'PY' || return 1
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(z.namelist())
    readme = z.read("README.txt").decode("ascii")
assert names == ["README.txt", "tunlet-serve.exe", "tunlet.exe"], names
assert "tunlet-serve --lan --install" in readme and "\r\n" in readme, readme[:200]
for said in ("tunlet-serve --stop", "tunlet-serve --find-player", "tunlet-serve.log",
             "netsh advfirewall", "App Paths"):
    assert said in readme, said
PY
    echo "=== gateway: tests under Wine (tunlet-serve.exe in a network namespace)"
    rm -f "$top/$gateway_build/reliability-gateway-load.txt"
    # timeout signals the whole process group: the tests and the load stop their gateways, and
    # in_namespace.sh ends the prefix's processes on its way out.
    (cd tests/gateway && TUNLET_BUILD_DIR="$top/$gateway_build" TUNLET_GATEWAY_WINEPREFIX="$gateway_prefix" \
        timeout --kill-after=30 1500 python3 netns.py -- bash in_namespace.sh "$gateway_prefix" \
        bash -c '
            failed=0
            python3 -m unittest -v test_gateway test_gateway_story || failed=1
            echo "=== gateway: 2,000 requests by 32 clients through tunlet-serve.exe"
            timeout --kill-after=15 400 python3 ../load/apache_load.py \
                --exe "$TUNLET_BUILD_DIR/tunlet.exe" --gateway "$TUNLET_BUILD_DIR/tunlet-serve.exe" \
                --clients 32 --requests 2000 --time-limit 300 \
                >"$TUNLET_BUILD_DIR/reliability-gateway-load.txt" 2>&1 ||
                { cat "$TUNLET_BUILD_DIR/reliability-gateway-load.txt"; failed=1; }
            exit "$failed"
        ') || return 1
}

if ! gateway_stage; then
    echo "tunlet: tunlet-serve.exe or its tests under Wine failed" >&2
    status=1
fi
echo "=== gateway figures"
gateway_figures=$(grep -h '^\(load\|values lost\|stalls\)' \
    "$top/$gateway_build/reliability-gateway-load.txt" 2>/dev/null || true)
echo "${gateway_figures:-load: not measured (the load test ended before its figures)}" |
    sed 's/^/gateway: /'
