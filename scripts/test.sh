#!/usr/bin/env bash
# Sets up the machine, builds the sanitizer test tree and runs every test.
#   scripts/test.sh [-L LABEL] [other ctest arguments]
#   SANITIZE=thread scripts/test.sh   builds a ThreadSanitizer tree of its own
# THREADED=1 scripts/test.sh follows the AddressSanitizer run with a
# ThreadSanitizer run of the labels whose code runs threads, building only
# their test programs in build-test-tsan/. PRUNE_OBJECTS=1 drops the address
# tree's objects before that second build.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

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

# Each phase's wall time, printed at the end whether the run passed or not, so
# a slow CI run shows where its time went.
phases=()
phase() {
  local name="$1" start rc=0
  shift
  start=$(date +%s)
  "$@" || rc=$?
  phases+=("$(printf '%-28s %5d s' "$name" $(( $(date +%s) - start )))")
  return "$rc"
}
report_phases() {
  [ ${#phases[@]} -eq 0 ] && return
  echo "== Times per phase ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '   %s\n' "${phases[@]}"
}
trap report_phases EXIT
in_dir() { local d="$1"; shift; (cd "$d" && "$@"); }

phase "packages" scripts/install-deps.sh

jobs="$(nproc)"
# Many tests wait on sockets, child processes and servers more than they
# compute: CI runs more of them at once than it has cores (TEST_JOBS).
test_jobs="${TEST_JOBS:-$jobs}"
# VELMORA_PCH=ON builds with precompiled headers.
pch="${VELMORA_PCH:-OFF}"
# PRUNE_OBJECTS=1 (as .ci/run sets it): each target drops its objects once
# built, and the address tree drops its archives too before the thread tree
# is built, so that a run needs far less disk.
prune=OFF
[ "${PRUNE_OBJECTS:-0}" = 1 ] && prune=ON
# DEBUG_INFO=lines (as .ci/run sets it) keeps only what a sanitizer report
# needs, the functions and their lines: about a fifth less compile time and
# smaller objects and programs than full debug information, which a developer
# keeps for the debugger.
debug=()
if [ "${DEBUG_INFO:-full}" = lines ]; then
  debug=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
fi
# UNITY=1 (as .ci/run sets it) compiles each library's files in batches: a
# tree built once from cold parses the shared headers once a batch instead of
# once a file.
unity=OFF
[ "${UNITY:-0}" = 1 ] && unity=ON
# CASES_PER_PROCESS=N (as .ci/run sets it on few cores) runs each test
# program as shards of about N cases, one process a shard, where starting and
# ending a sanitized process per case would take most of the tests' time.
cases="${CASES_PER_PROCESS:-0}"
# TEST_VPTR=0 (as .ci/run sets it on few cores) compiles the test programs'
# own files without the sanitizer's dynamic-type check, a fifth of their
# compile time; the libraries keep it.
test_vptr=ON
[ "${TEST_VPTR:-1}" = 0 ] && test_vptr=OFF
# Ninja compiles a library's files while the libraries below it still link,
# where Make waits for each; a tree made before keeps its generator.
generator=()
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
# The benchmarks' figures are measured in an optimised tree, never in this
# one; here each benchmark is built and run once at its smallest size (the
# tests labelled bench), so that one that no longer builds or runs fails.
phase "configure ($sanitize)" cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE="$sanitize" -DVELMORA_BENCH=ON \
  -DVELMORA_PCH="$pch" -DVELMORA_UNITY="$unity" -DVELMORA_PRUNE_OBJECTS="$prune" -DVELMORA_CASES_PER_PROCESS="$cases" -DVELMORA_TEST_VPTR="$test_vptr" "${debug[@]}" >/dev/null
phase "build ($sanitize)" cmake --build "$dir" -j "$jobs"
phase "tests ($sanitize)" in_dir "$dir" ctest --output-on-failure -j "$test_jobs" "$@"

if [ "$sanitize" = address ] && [ $# -eq 0 ] && [ "${THREADED:-0}" = 1 ]; then
  tsan=build-test-tsan
  if [ "${PRUNE_OBJECTS:-0}" = 1 ]; then
    phase "prune (address)" find "$dir" \( -name '*.o' -o -name '*.a' \) -delete
  fi
  tsan_generator=()
  [ -f "$tsan/CMakeCache.txt" ] || tsan_generator=(-G Ninja)
  phase "configure (thread)" cmake -S . -B "$tsan" "${tsan_generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread -DVELMORA_BENCH=OFF \
    -DVELMORA_PCH="$pch" -DVELMORA_UNITY="$unity" -DVELMORA_PRUNE_OBJECTS="$prune" "${debug[@]}" >/dev/null
  phase "build (thread)" cmake --build "$tsan" -j "$jobs" --target threaded_tests
  labels="$(cmake -L -N "$tsan" 2>/dev/null | sed -n 's/^VELMORA_THREADED_LABELS:STRING=//p' | tr ';' '|')"
  echo "== ThreadSanitizer: labels ${labels}"
  # A label with no tests in the tree simply matches nothing.
  phase "tests (thread)" in_dir "$tsan" ctest --output-on-failure -j "$test_jobs" -L "^(${labels})\$"
fi
