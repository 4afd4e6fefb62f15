#!/usr/bin/env bash
# Installs node-pty for the throughput benchmark's peer measurement. Its native part is built
# against the system's Node headers (Debian's nodejs ships them under /usr/include/node).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
npm ci --ignore-scripts --no-audit --no-fund
node_gyp="$(dirname "$(dirname "$(readlink -f "$(command -v npm)")")")/node_modules/node-gyp/bin/node-gyp.js"
(cd node_modules/node-pty && node "$node_gyp" rebuild --nodedir=/usr)
