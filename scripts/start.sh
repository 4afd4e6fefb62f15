#!/usr/bin/env bash
# Builds Corventis Trevalune (installing what is missing) and starts it. Only the program is built:
# the executable with its embedded interface and the shipped CLI package beside it; the tests and
# benchmarks are built by scripts/test.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
install_packages
build_release corventis-trevalune
exec "$build_dir/corventis-trevalune"
