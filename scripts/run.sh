#!/usr/bin/env bash
# The main job: builds the client and the sandbox (nothing else), starts the
# sandbox (every server the client talks to, on loopback), points velmora at
# it through a settings file and runs a short scripted console session; then
# stops the sandbox. The app home of these runs is build/run/home; velmora's
# log (its standard error) goes to build/run/velmora.log.
#   scripts/run.sh        the scripted session (scripts/session.txt)
#   scripts/run.sh -i     the same sandbox, with commands typed at the terminal
#   scripts/run.sh -w     the app in a desktop window against the sandbox (the
#                         terminal still takes commands); closing the window
#                         stops both programs
# VELMORA_STORE_REVIEW=1 has the sandbox serve an online version older than
# the app's, so the app runs in its store-review state (no exchange row, no
# other ways to pay); the scripted session expects the released app's state.
# VELMORA_PROGRAM and VELMORA_SANDBOX name programs built elsewhere (the
# tests' tree), which are then used as they are; VELMORA_RUN_DIR moves
# build/run.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

interactive=0
window=0
if [ $# -gt 1 ]; then echo "usage: scripts/run.sh [-i|-w]" >&2; exit 2; fi
case "${1:-}" in
  "") ;;
  -i) interactive=1 ;;
  -w) window=1 ;;
  *) echo "usage: scripts/run.sh [-i|-w]" >&2; exit 2 ;;
esac
if [ "$window" -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: -w needs a desktop, and neither DISPLAY nor WAYLAND_DISPLAY is set" >&2
  exit 2
fi

if [ -n "${VELMORA_PROGRAM:-}" ] && [ -n "${VELMORA_SANDBOX:-}" ]; then
  velmora="$VELMORA_PROGRAM"
  sandbox_program="$VELMORA_SANDBOX"
else
  scripts/install-deps.sh
  started=$SECONDS
  # Built once from cold by most who run it: each library compiles in batches
  # of files (VELMORA_UNITY), which parses the shared headers once a batch;
  # Ninja compiles a library's files while the libraries below it still link,
  # where Make waits for each; line tables are what a crash's stack needs.
  generator=()
  [ -f build/CMakeCache.txt ] || generator=(-G Ninja)
  # One line for the phase: the compiler's lines go to build/build.log, and
  # its end to the terminal only when the build fails.
  mkdir -p build
  build_log="$top/build/build.log"
  echo "run.sh: building the client and the sandbox in build/ (its log: $build_log)"
  if ! { cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_UNITY=ON \
           -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" &&
         cmake --build build -j "$(nproc)" --target velmora velmora-sandbox; } >"$build_log" 2>&1; then
    echo "run.sh: the build failed; the end of $build_log:" >&2
    tail -n 30 "$build_log" >&2
    exit 1
  fi
  echo "run.sh: the client and the sandbox built in $((SECONDS - started)) s"
  velmora="$top/build/src/app/velmora"
  sandbox_program="$top/build/src/sandbox/velmora-sandbox"
fi

run="${VELMORA_RUN_DIR:-$top/build/run}"
mkdir -p "$run"
settings="$run/sandbox-settings.json"
rm -f "$settings"
sandbox_args=(--settings "$settings")
if [ "${VELMORA_STORE_REVIEW:-0}" = 1 ]; then sandbox_args+=(--store-review); fi
export VELMORA_HOME="$run/home"

# In the interactive session the sandbox's own lines would get in the way of
# typing: they go to its log file instead.
if [ "$interactive" -eq 1 ] || [ "$window" -eq 1 ]; then
  "$sandbox_program" "${sandbox_args[@]}" >"$run/sandbox.log" 2>&1 &
else
  "$sandbox_program" "${sandbox_args[@]}" &
fi
sandbox=$!
stop_sandbox() {
  # nginx and the demo stream's ffmpeg end with the sandbox.
  kill -TERM "$sandbox" 2>/dev/null || true
  local status=0
  wait "$sandbox" 2>/dev/null || status=$?
  if [ "$status" -ne 0 ]; then echo "run.sh: the sandbox ended with status $status" >&2; fi
}

trap stop_sandbox EXIT

for _ in $(seq 1 300); do
  [ -s "$settings" ] && break
  if ! kill -0 "$sandbox" 2>/dev/null; then
    echo "run.sh: the sandbox stopped before it was ready" >&2
    [ -f "$run/sandbox.log" ] && cat "$run/sandbox.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$settings" ]; then
  echo "run.sh: the sandbox was not ready within 30 s" >&2
  exit 1
fi

if [ "$window" -eq 1 ]; then
  echo "run.sh: sandbox ready (its log: $run/sandbox.log); log in as 13800000000 with any password of 8 to 16 characters;"
  echo "run.sh: closing the window ends both (the terminal takes commands too)"
  "$velmora" --settings "$settings" --window 2>>"$run/velmora.log"
elif [ "$interactive" -eq 1 ]; then
  echo "run.sh: sandbox ready (its log: $run/sandbox.log); type help for the commands"
  "$velmora" --settings "$settings" -i 2>>"$run/velmora.log"
else
  echo "run.sh: sandbox ready; the scripted session (scripts/session.txt)"
  "$velmora" --settings "$settings" --script scripts/session.txt 2>>"$run/velmora.log"
fi
