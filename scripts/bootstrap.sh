#!/usr/bin/env bash
# Installs what the build needs (only what is missing) and builds into build/release. Sourced by
# scripts/start.sh and scripts/test.sh, which choose the targets; run on its own, it installs and
# builds everything.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$repo/build/release"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_apt_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$repo/scripts/apt-packages.txt")
    for package in "${wanted[@]}"; do
        # node and npm may come from elsewhere (for example a newer Node.js); keep those.
        if [ "$package" = nodejs ] && command -v node >/dev/null; then continue; fi
        if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq || return
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

install_npm_packages() {
    local dir="$repo/ui"
    [ -f "$dir/package-lock.json" ] || return 0
    local stamp="$dir/node_modules/.trevalune-lock.sha256"
    local lock_hash
    lock_hash=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
        (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) || return
        echo "$lock_hash" > "$stamp"
    fi
}

# The functions stop at their first failure on their own: a caller may run them where set -e is off.
install_packages() {
    install_apt_packages || return
    install_npm_packages
}

# Builds the named targets (every target when none is named) into build/release.
build_release() {
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return
    cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    install_packages
    build_release
fi
