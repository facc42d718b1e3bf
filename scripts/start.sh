#!/usr/bin/env bash
# Installs what is missing, builds and starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset normal >/dev/null
cmake --build build -j"$(nproc)"
exec build/src/app/zelvorn-tool "$@"
