#!/usr/bin/env bash
# Builds the room-kernel fuzz target with clang's libFuzzer and AddressSanitizer
# (outside the CMake tree, so the normal build and CI need no clang) and runs
# it: 60 s by default.
#   scripts/fuzz.sh [seconds] [extra libFuzzer arguments]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

seconds="${1:-60}"
shift || true

# clang 14 with its fuzzer runtime, and cJSON for the kernel.
packages=(clang-14 libclang-rt-14-dev libcjson-dev nlohmann-json3-dev)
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
mkdir -p "$out/obj" "$out/corpus"
cxx=clang++-14
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I"$top/src" $(pkg-config --cflags libcjson))

# The kernel's sources, each compiled once per change.
objects=()
while IFS= read -r -d '' src; do
  rel="${src#"$top"/src/}"
  obj="$out/obj/${rel//\//_}.o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$top/src/RoomKernel" -name '*.h' -newer "$obj" -print -quit)" ]; then
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
  fi
  objects+=("$obj")
done < <(find "$top/src/RoomKernel" -name '*.cpp' -print0 | sort -z)

"$cxx" "${flags[@]}" -fsanitize=fuzzer "$top/tests/fuzz/RoomRecordFuzzer.cpp" "${objects[@]}" \
  $(pkg-config --libs libcjson) -lpthread -o "$out/room_record_fuzzer"

# A few seeds: the mode byte, then a record (0 frame, 1 wrapper, 2 inner record, 3 push message).
seed() { printf "%b" "$2" > "$out/corpus/$1"; }
seed wrapper-ready  '\x01\xce\x14\x00\x00\x00\x00\x06\x00\x0f\x16\x02\x00{}'
seed mic-list       '\x02\x25\x15\x02\x00\x02\x01\x00\x02\x01\x01\x44\xac\x00\x00\x40\x00\x02\x10\x07\x03\x20\xa1\x07\x00\x19\x01\x00\x3c\x00'
seed award          '\x02\x9f\x15\x01\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00\x00\x0c\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00\x02\x00\x00\x00\x64\x00\x00\x00\x00\x00\x00\x00'
seed json-users     '\x02\x14\x16\x20\x00{"ulist":[{"uid":1,"name":"a"}]}'
seed json-mics      '\x02\x03\x16\x20\x00{"mn":1,"min":[{"mid":0,"ain":{}}]}'
seed tagged-users   '\x02\xd7\x15\x01\x01\x00\x00\x00\x01\x00\x00\x00\x02\x17\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00ann\x05\x00\x10\x00\x00\x00\x01\x02\xff\x00\x00\x00\x00'
seed push-message   '\x03\x03\x00\x12\x00\x00\x00\x02\x00\x00\x00\x00\x00\x01\x00\x00\x01\x61\x07'

cd "$out"
./room_record_fuzzer -max_total_time="$seconds" -close_fd_mask=1 -print_final_stats=1 "$@" corpus
