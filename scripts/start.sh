#!/usr/bin/env bash
# Builds Corventis Trevalune (installing what is missing) and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
exec "$build_dir/corventis-trevalune"
