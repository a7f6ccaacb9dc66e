#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: the
# package index is refreshed only when something is missing. Each file in
# scripts/deps.d/ lists packages one per line ('#' starts a comment).
# The package manager's own lines (a first run prints well over a thousand of
# dpkg's) go to a log file, DEPS_LOG (default build/install-deps.log); the
# terminal gets one line, and the log's end only when the install fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(cat "$here"/deps.d/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
log="${DEPS_LOG:-$here/../build/install-deps.log}"
mkdir -p "$(dirname "$log")"
log="$(cd "$(dirname "$log")" && pwd)/$(basename "$log")"
echo "install-deps: installing ${#missing[@]} packages (the package manager's log: $log)"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock for a while (parallel builds on one
# machine): wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=600)
{
  echo "== $(date -u '+%F %T') installing: ${missing[*]}"
  $sudo apt-get "${lock[@]}" update -qq &&
    $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
} >>"$log" 2>&1 || {
  status=$?
  echo "install-deps: the install failed (status $status); the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit "$status"
}
