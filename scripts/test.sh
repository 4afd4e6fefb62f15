#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: C++ unit and process tests,
# interface tests, and the real-window tests under a private Xvfb display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"

# One line as each stage starts and one as it ends, with its time, so a long run shows where it is.
# The stage's status is kept in $stage_status for the caller.
run_stage() {
    local name=$1 started=$SECONDS
    shift
    echo "==> $name: started"
    stage_status=0
    "$@" || stage_status=$?
    local took=$((SECONDS - started)) outcome=done
    [ "$stage_status" -eq 0 ] || outcome=failed
    printf '==> %s: %s after %dm %02ds\n' "$name" "$outcome" $((took / 60)) $((took % 60))
}

run_stage install install_packages
[ "$stage_status" -eq 0 ] || exit "$stage_status"
run_stage build build_release
[ "$stage_status" -eq 0 ] || exit "$stage_status"

# Tests keep their runtime roots outside $TMPDIR (the runtime root refuses the temp directory).
export TREVALUNE_TEST_SCRATCH="$build_dir/test-scratch"
rm -rf "$TREVALUNE_TEST_SCRATCH"
mkdir -p "$TREVALUNE_TEST_SCRATCH"
chmod 700 "$TREVALUNE_TEST_SCRATCH"

# A private temp directory for the run, beside the scratch roots and never above them: wherever the
# clone lies (under /tmp too), the runtime roots the tests make are then outside the temp directory.
export TMPDIR="$build_dir/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
chmod 700 "$TMPDIR"

logs=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$logs"
}
trap cleanup EXIT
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

status=0

lint_failed=0
if [ -f "$repo/ui/package.json" ]; then
    # The interface's import layering first: a broken rule fails the run like a failed test.
    lint() { (cd "$repo/ui" && npx eslint --max-warnings 0 src 2>&1) | tee "$logs/eslint"; }
    run_stage lint lint
    [ "$stage_status" -eq 0 ] || { status=1; lint_failed=1; }
    interface_tests() { (cd "$repo/ui" && npx vitest run 2>&1) | tee "$logs/vitest"; }
    run_stage "interface tests" interface_tests
    [ "$stage_status" -eq 0 ] || status=1
fi
# The C++ of src/, tests/ and bench/ as .clang-format lays it out: a file that deviates fails the
# run like a lint error (`clang-format-14 -i <file>` mends it).
format_failed=0
format_check() {
    find "$repo/src" "$repo/tests" "$repo/bench" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format-14 --dry-run --Werror 2>&1 | tee "$logs/clang-format"
}
run_stage format format_check
[ "$stage_status" -eq 0 ] || { status=1; format_failed=1; }
# clang-tidy with .clang-tidy's checks, from the build's compile commands, a file per core; any
# finding fails the run. It reads each file as a compiler would, which makes it costly: so it covers
# the floors of src/ whose faults the checks find best (threads, descriptors, moves and lifetimes),
# about 5 processor-minutes. The rest of src/ would add some 13, tests/ some 19 and bench/ 1 or 2.
# Its per-file command lines and counts of system-header warnings are left out of the output.
# It reads a compile database of its own, each source on its own (the build compiles them in unity
# batches, whose database names only the batches): configuring it takes seconds and builds nothing.
tidy_failed=0
tidy() {
    local root tidy_dir="$repo/build/tidy"
    root=$(printf '%s' "$repo" | sed 's/[][\.*^$+?(){}|]/\\&/g')
    cmake -S "$repo" -B "$tidy_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALUNE_UNITY_BUILD=OFF >/dev/null || return
    run-clang-tidy-16 -quiet -p "$tidy_dir" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
        "^$root/src/(support|platform|runtime|pty|updater)/" 2>&1 |
        sed -E '/^[^ ]*clang-tidy-16 /d; /^[0-9]+ warnings? generated\.$/d' | tee "$logs/clang-tidy"
}
run_stage clang-tidy tidy
[ "$stage_status" -eq 0 ] || { status=1; tidy_failed=1; }
# Unit and process tests in parallel; the real-window tests, each a WebKit process tree of its own,
# two at a time so a small machine does not starve them.
unit_tests() { (cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" -E '^e2e\.') | tee "$logs/ctest-unit"; }
run_stage "C++ tests" unit_tests
[ "$stage_status" -eq 0 ] || status=1
if [ -z "${DISPLAY:-}" ]; then
    echo "No display for the real-window tests (Xvfb did not start)"
    status=1
fi
window_tests() {
    (cd "$build_dir" && TREVALUNE_E2E_REQUIRED=1 ctest --output-on-failure -j 2 -R '^e2e\.') | tee "$logs/ctest-e2e"
}
run_stage "real-window tests" window_tests
[ "$stage_status" -eq 0 ] || status=1

# The unit and process tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer
# into build/asan (only the test executables): memory errors, leaks and undefined behaviour fail the
# run. Always on, so CI runs them (the whole command stays well inside its 90 minutes on 2 cores);
# TREVALUNE_SANITIZER_TESTS=0 leaves them out on a machine that has no time for them.
runs="ctest-unit ctest-e2e" sanitizer_build_failed=0
if [ "${TREVALUNE_SANITIZER_TESTS:-1}" != 0 ]; then
    sanitizer_dir="$repo/build/asan"
    # The build's progress lines show as it goes; its whole output is shown only when it fails.
    sanitizer_build() {
        cmake -S "$repo" -B "$sanitizer_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALUNE_SANITIZE=address >/dev/null &&
            cmake --build "$sanitizer_dir" -j "$(nproc)" --target trevalune_unit_tests 2>&1 | tee "$logs/asan-build" |
            { grep --line-buffered -E '^\[ *[0-9]+%\]' || true; }
    }
    run_stage "sanitizer build" sanitizer_build
    if [ "$stage_status" -eq 0 ]; then
        sanitizer_tests() {
            (cd "$sanitizer_dir" && ASAN_OPTIONS=detect_leaks=1:strict_init_order=1 UBSAN_OPTIONS=print_stacktrace=1 \
                ctest --output-on-failure -j "$(nproc)" -E '^e2e\.') | tee "$logs/ctest-asan"
        }
        run_stage "sanitizer tests" sanitizer_tests
        [ "$stage_status" -eq 0 ] || status=1
    else
        [ -f "$logs/asan-build" ] && cat "$logs/asan-build"
        echo "The sanitizer build failed"
        status=1 sanitizer_build_failed=1
    fi
    runs="$runs ctest-asan"
else
    echo "Sanitizer tests left out (TREVALUNE_SANITIZER_TESTS=0)"
fi

# One closing line over every run.
passed=0 failed=$((lint_failed + format_failed + tidy_failed + sanitizer_build_failed))
if [ -f "$logs/vitest" ]; then
    line=$(sed 's/\x1b\[[0-9;]*m//g' "$logs/vitest" | grep -E '^\s*Tests\s' | tail -n 1)
    passed=$((passed + $(echo "$line" | grep -oE '[0-9]+ passed' | grep -oE '[0-9]+' || echo 0)))
    failed=$((failed + $(echo "$line" | grep -oE '[0-9]+ failed' | grep -oE '[0-9]+' || echo 0)))
fi
for run in $runs; do
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/$run" | tail -n 1)
    total=$(echo "$line" | grep -oE 'out of [0-9]+' | grep -oE '[0-9]+' || echo 0)
    bad=$(echo "$line" | grep -oE '[0-9]+ tests failed' | grep -oE '[0-9]+' || echo 0)
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
echo "all: $passed passed, $failed failed"
exit $status
