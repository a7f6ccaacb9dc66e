#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with clang (ASan + UBSan) in
# build-fuzz/ and runs them, one after another unless FUZZ_PARALLEL says
# otherwise, SECONDS each (default 60).
#   scripts/fuzz.sh [SECONDS] [target ...]     all targets when none is named
#   FUZZ_ARGS="-jobs=2" scripts/fuzz.sh 60     extra libFuzzer arguments
#   FUZZ_PARALLEL=3 scripts/fuzz.sh 600        that many targets at a time
# Each target starts from its committed seeds (tests/fuzz/corpus/NAME/) and a
# work corpus kept in build-fuzz/corpus/NAME/; reproducers of crashes land in
# build-fuzz/crashes/NAME/. Prints per target: executions, coverage (cov/ft)
# and whether it crashed. Exit status 1 when any target crashed.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

seconds=60
if [ $# -gt 0 ]; then
  case "$1" in
    ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$1'" >&2; exit 2 ;;
  esac
  seconds="$1"
  shift
fi
wanted=("$@")

# The project's libraries, then clang with libFuzzer's runtime.
scripts/install-deps.sh
mapfile -t packages < <(cat scripts/deps.d/fuzz/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$')
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "fuzz: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

out="$top/build-fuzz"
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_FUZZ=ON >/dev/null
manifest="$out/fuzz-targets.txt"

declare -A known=()
names=()
while IFS=$'\t' read -r name _ _ _; do
  [ -n "$name" ] || continue
  known[$name]=1
  names+=("$name")
done < "$manifest"
if [ ${#wanted[@]} -gt 0 ]; then
  for name in "${wanted[@]}"; do
    if [ -z "${known[$name]:-}" ]; then
      echo "fuzz.sh: no target '$name' (targets: ${names[*]})" >&2
      exit 2
    fi
  done
  names=("${wanted[@]}")
fi

build_targets=()
for name in "${names[@]}"; do build_targets+=("${name}_fuzzer"); done
cmake --build "$out" -j "$jobs" --target "${build_targets[@]}"

# One target's run; its summary line goes to results/NAME.
run_target() {
  local name="$1" program max_len seeds
  IFS=$'\t' read -r _ program max_len seeds < <(grep -P "^${name}\t" "$manifest")
  local work="$out/corpus/$name"
  local crashes="$out/crashes/$name"
  local log="$out/logs/$name.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  local args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$crashes/")
  local dict="$top/tests/fuzz/$name.dict"
  [ -f "$dict" ] && args+=(-dict="$dict")
  local dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "== $name: ${seconds}s, max_len $max_len (log: ${log#"$top"/})"
  local status=0
  # shellcheck disable=SC2086
  "$program" "${args[@]}" ${FUZZ_ARGS:-} "${dirs[@]}" >"$log" 2>&1 || status=$?

  local execs cov reproducer result where
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n1 | awk '{print $2}' || true)"
  cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1 | awk '{print $2"/"$4}' || true)"
  reproducer="$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -n1 | sed 's/Test unit written to //' || true)"
  if [ "$status" -eq 0 ]; then
    result="clean"
  else
    where="$(grep -m1 -E '^SUMMARY: |ERROR: libFuzzer' "$log" || true)"
    result="CRASH (exit $status) ${where:-see log}; reproducer: ${reproducer:-none written}"
  fi
  printf '%-24s execs %-12s cov/ft %-14s %s\n' "$name" "${execs:-?}" "${cov:-?}" "$result" | tee "$results/$name"
}

results="$out/results"
rm -rf "$results"
mkdir -p "$results"
parallel="${FUZZ_PARALLEL:-1}"
case "$parallel" in ''|*[!0-9]*|0) echo "fuzz.sh: FUZZ_PARALLEL must be a positive number" >&2; exit 2 ;; esac
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$name" &
done
wait

summary=()
failed=0
for name in "${names[@]}"; do
  line="$(cat "$results/$name" 2>/dev/null || printf '%-24s no result (see its log)' "$name")"
  case "$line" in *CRASH*|*"no result"*) failed=1 ;; esac
  summary+=("$line")
done

echo
echo "== fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
