#!/usr/bin/env bash
# Sets up the machine, builds the release tree and runs the client.
#   scripts/run.sh [arguments for velmora]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/src/app/velmora "$@"
