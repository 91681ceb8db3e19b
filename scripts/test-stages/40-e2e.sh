# End-to-end stage, sourced by scripts/test after the builds: the release build under a real
# Apache (and lighttpd), driven by the system's Chromium, with a real mpv as the player.
# Sets status=1 on failure.

# qrencode draws scripts/serve --lan's code and zbar-tools reads it back; systemd and
# desktop-file-utils check what --install makes; iproute2 makes the test's network namespaces.
e2e_packages=(apache2-bin apache2-utils mpv mpv-mpris dbus-daemon systemd chromium lighttpd sox fonts-ipafont-gothic
    qrencode zbar-tools desktop-file-utils iproute2)
# Node may come from elsewhere than Debian, with npm bundled (and Debian's npm in conflict with
# it): the Debian packages only when the commands are missing.
command -v node >/dev/null || e2e_packages+=(nodejs)
command -v npm >/dev/null || e2e_packages+=(npm)

e2e_run() {
    tunlet_need_packages "${e2e_packages[@]}" || return 1
    local major
    major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
    [ "$major" -ge 18 ] || { echo "tunlet: the end-to-end tests need Node 18 or later" >&2; return 1; }
    (cd tests/e2e && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) ||
        { echo "tunlet: npm ci in tests/e2e failed" >&2; return 1; }
    # Artefacts of this run only: the screenshot, the servers' logs and the runner's reports.
    rm -rf "$top/build-release/e2e"
    mkdir -p "$top/build-release/e2e"
    # One file at a time: the stories share the program's user and so its players. timeout
    # signals its whole process group; the tests stop their servers and players on it. Its
    # bound is for a hang, not a pace: on a busy machine the home test's build alone takes
    # minutes.
    local file failed=0
    for file in tests/e2e/*.test.mjs; do
        (cd tests/e2e && TUNLET_EXE="$top/build-release/tunlet.exe" \
            TUNLET_E2E_ARTEFACTS="$top/build-release/e2e" \
            timeout --kill-after=15 900 node --test --test-reporter=tap \
            --test-reporter-destination=stdout --test-reporter=tap \
            --test-reporter-destination="$top/build-release/e2e/$(basename "$file" .test.mjs).tap" \
            "$(basename "$file")") || failed=1
    done
    # The browser story once more behind Basic authentication, as scripts/serve --auth serves it.
    (cd tests/e2e && TUNLET_EXE="$top/build-release/tunlet.exe" TUNLET_E2E_AUTH=1 \
        TUNLET_E2E_ARTEFACTS="$top/build-release/e2e-auth" \
        timeout --kill-after=15 900 node --test --test-reporter=tap \
        --test-reporter-destination=stdout --test-reporter=tap \
        --test-reporter-destination="$top/build-release/e2e/story-auth.tap" story.test.mjs) ||
        failed=1
    # The browser story once more with the sanitizer build, whose reports end the program (a
    # 500 for the browser) and go to the Apache log kept in build-sanitize/e2e.
    if [ -x "$top/build-sanitize/tunlet.exe" ]; then
        rm -rf "$top/build-sanitize/e2e"
        mkdir -p "$top/build-sanitize/e2e"
        (cd tests/e2e && TUNLET_EXE="$top/build-sanitize/tunlet.exe" \
            TUNLET_E2E_ARTEFACTS="$top/build-sanitize/e2e" \
            timeout --kill-after=15 900 node --test --test-reporter=tap \
            --test-reporter-destination=stdout --test-reporter=tap \
            --test-reporter-destination="$top/build-sanitize/e2e/story.tap" story.test.mjs) ||
            failed=1
    fi
    return "$failed"
}

echo "=== e2e: Apache, Chromium, mpv, lighttpd"
e2e_run || status=1
