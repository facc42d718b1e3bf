#!/usr/bin/env bash
# Installs what is missing, builds and starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset normal >/dev/null
cmake --build build -j"$(nproc)"

tool=build/src/app/zelvorn-tool
if [ -x "$tool" ]; then
  exec "$tool" "$@"
fi
echo "The dialog is not built yet; starting the substitute box on 127.0.0.1 instead."
exec build/tools/substitute_box/substitute-box "$@"
