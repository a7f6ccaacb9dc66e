#!/usr/bin/env bash
# The main job: builds the client and the sandbox (nothing else), starts the
# sandbox (every server the client talks to, on loopback), points velmora at
# it through a settings file and runs a short scripted console session; then
# stops the sandbox. The app home of these runs is build/run/home; velmora's
# log (its standard error) goes to build/run/velmora.log.
#   scripts/run.sh        the scripted session (scripts/session.txt)
#   scripts/run.sh -i     the same sandbox, with commands typed at the terminal
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

interactive=0
case "${1:-}" in
  "") ;;
  -i) interactive=1 ;;
  *) echo "usage: scripts/run.sh [-i]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target velmora velmora-sandbox

run="$top/build/run"
mkdir -p "$run"
settings="$run/sandbox-settings.json"
rm -f "$settings"
export VELMORA_HOME="$run/home"

# In the interactive session the sandbox's own lines would get in the way of
# typing: they go to its log file instead.
if [ "$interactive" -eq 1 ]; then
  build/src/sandbox/velmora-sandbox --settings "$settings" >"$run/sandbox.log" 2>&1 &
else
  build/src/sandbox/velmora-sandbox --settings "$settings" &
fi
sandbox=$!
stop_sandbox() {
  # nginx and the demo stream's ffmpeg end with the sandbox.
  kill -TERM "$sandbox" 2>/dev/null || true
  wait "$sandbox" 2>/dev/null || true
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

if [ "$interactive" -eq 1 ]; then
  echo "run.sh: sandbox ready (its log: $run/sandbox.log); type help for the commands"
  build/src/app/velmora --settings "$settings" -i 2>>"$run/velmora.log"
else
  build/src/app/velmora --settings "$settings" --script scripts/session.txt 2>>"$run/velmora.log"
fi
