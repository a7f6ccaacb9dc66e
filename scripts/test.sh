#!/usr/bin/env bash
# Sets up the machine, builds the sanitizer test tree and runs every test.
#   scripts/test.sh [-L LABEL] [other ctest arguments]
#   SANITIZE=thread scripts/test.sh   builds a ThreadSanitizer tree of its own
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
scripts/install-deps.sh

sanitize="${SANITIZE:-address}"
case "$sanitize" in
  address) dir=build-test ;;
  thread) dir=build-test-tsan ;;
  none) dir=build-test-plain ;;
  *) echo "SANITIZE must be address, thread or none" >&2; exit 2 ;;
esac

jobs="$(nproc)"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
