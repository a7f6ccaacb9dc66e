#!/usr/bin/env bash
# Sets up the machine, builds the sanitizer test tree and runs every test.
#   scripts/test.sh [-L LABEL] [other ctest arguments]
#   SANITIZE=thread scripts/test.sh   builds a ThreadSanitizer tree of its own
# THREADED=1 scripts/test.sh follows the AddressSanitizer run with a
# ThreadSanitizer run of the labels whose code runs threads, building only
# their test programs in build-test-tsan/.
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

# libcurl and other Debian libraries are not built with ThreadSanitizer; the
# suppressions name what TSan cannot see into.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

jobs="$(nproc)"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$jobs"
(cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")

if [ "$sanitize" = address ] && [ $# -eq 0 ] && [ "${THREADED:-0}" = 1 ]; then
  tsan=build-test-tsan
  cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread >/dev/null
  cmake --build "$tsan" -j "$jobs" --target threaded_tests
  labels="$(cmake -L -N "$tsan" 2>/dev/null | sed -n 's/^VELMORA_THREADED_LABELS:STRING=//p' | tr ';' '|')"
  echo "== ThreadSanitizer: labels ${labels}"
  # A label with no tests in the tree simply matches nothing.
  (cd "$tsan" && ctest --output-on-failure -j "$jobs" -L "^(${labels})\$")
fi
