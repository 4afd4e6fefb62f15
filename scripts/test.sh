#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: C++ unit and process tests,
# interface tests, and the real-window tests under a private Xvfb display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"

# Tests keep their runtime roots outside $TMPDIR (the runtime root refuses the temp directory).
export TREVALUNE_TEST_SCRATCH="$build_dir/test-scratch"
rm -rf "$TREVALUNE_TEST_SCRATCH"
mkdir -p "$TREVALUNE_TEST_SCRATCH"
chmod 700 "$TREVALUNE_TEST_SCRATCH"

xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    display_number=$((90 + RANDOM % 400))
    Xvfb ":$display_number" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display_number"
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.05
    done
fi
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

status=0
if [ -f "$repo/ui/package.json" ]; then
    (cd "$repo/ui" && npx vitest run) || status=1
fi
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)") || status=1
exit $status
