#!/usr/bin/env bash
# The hot paths beside their floors, each measured in the same run as its
# floor: three runs of each pair pinned to one core (the figure and its floor
# take turns inside every run, so a neighbour's burst of load falls on both),
# the median of the three, and the load average before and after.
#   bench/floors.sh [build-dir]     a Release tree with VELMORA_BENCH=ON
# CORE picks the core (default: the last one), RUNS the number of runs.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build-rel}"
core="${CORE:-$(($(nproc) - 1))}"
runs="${RUNS:-3}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "floors: core $core of $(nproc), $runs runs, load average before $(load)"

# run NAME PROGRAM FILTER: every run's JSON goes to $out/NAME.N.json.
run() {
  local name="$1" program="$2" filter="$3"
  for n in $(seq 1 "$runs"); do
    taskset -c "$core" "$build/bench/$program" --benchmark_filter="$filter" \
      --benchmark_format=json --benchmark_out_format=json --benchmark_out="$out/$name.$n.json" >/dev/null 2>&1
  done
}

run filter QXVideo/bench_QXVideo_transfer 'BM_DuplicateFilter|BM_HashSetReference'
run transfer QXVideo/bench_QXVideo_transfer 'BM_TransferControlMessages|BM_PlainSocketsReference'
run users current_room/bench_current_room 'BM_(UsersEnterAndLeave|ReferenceReadIdsTwice|ReferenceHashSetEnterAndLeave)/(10000|100000)/'
run store user_store/bench_user_store 'BM_Update1000StoredProfilesAsOneList|BM_ReferenceSqlite3OneTransaction/1/'

python3 - "$out" "$runs" <<'EOF'
import json, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])

def figures(name, field):
    per_run = []
    for n in range(1, runs + 1):
        with open(f"{out}/{name}.{n}.json") as f:
            per_run.append({b["name"]: b[field] for b in json.load(f)["benchmarks"]})
    return per_run

def row(path, name, field, ours, floor, scale, unit, goal, meets, describe, inverse=False):
    per_run = figures(name, field)
    ratios = [(r[floor] * scale) / r[ours] if inverse else r[ours] / (r[floor] * scale) for r in per_run]
    ours_median = statistics.median(r[ours] for r in per_run)
    floor_median = statistics.median(r[floor] * scale for r in per_run)
    ratio = statistics.median(ratios)
    print(f"{path:<28} {describe(ours_median):>16} {unit:<10} floor {describe(floor_median):>16}  "
          f"ratio {ratio:5.2f} (runs {', '.join(f'{x:.2f}' for x in ratios)})  goal {goal}  "
          f"{'' if meets is None else 'met' if meets(ratio) else 'NOT met'}")

rate = lambda v: f"{v / 1e6:.2f} M"
ms = lambda v: f"{v:.1f}"
row("RTP duplicate filter", "filter", "items_per_second", "BM_DuplicateFilter", "BM_HashSetReference", 1,
    "lookups/s", ">= 0.50", lambda r: r >= 0.5, rate)
row("engine transfer", "transfer", "items_per_second", "BM_TransferControlMessages/real_time",
    "BM_PlainSocketsReference/real_time", 1, "dgrams/s", ">= 0.95", lambda r: r >= 0.95, rate)
# The same pair by the CPU time of the whole process per datagram (both sides'
# threads), as a rate: the floor's CPU per datagram over the engine's. Other
# programs on a busy machine inflate the wall time far more than this.
row("  by CPU per datagram", "transfer", "cpu_ns_per_datagram", "BM_TransferControlMessages/real_time",
    "BM_PlainSocketsReference/real_time", 1, "ns", ">= 0.95", lambda r: r >= 0.95, lambda v: f"{v:.0f}", inverse=True)
row("100,000 users enter+leave", "users", "real_time", "BM_UsersEnterAndLeave/100000/real_time",
    "BM_UsersEnterAndLeave/10000/real_time", 10, "ms", "<= 1.20 (12x the 10k)", lambda r: r <= 1.2, ms)
row("  by CPU time", "users", "cpu_time", "BM_UsersEnterAndLeave/100000/real_time",
    "BM_UsersEnterAndLeave/10000/real_time", 10, "ms", "<= 1.20", lambda r: r <= 1.2, ms)
# How far the same growth takes what any room must do with these users: a
# hash set of their ids, and merely reading each id twice.
for label, name in (("  hash set, same users", "ReferenceHashSetEnterAndLeave"),
                    ("  reading each id twice", "ReferenceReadIdsTwice")):
    row(label, "users", "real_time", f"BM_{name}/100000/real_time", f"BM_{name}/10000/real_time", 10, "ms",
        "(the same growth)", None, lambda v: f"{v:.2f}")
# A list reply's 1,000 stored profiles updated through the store, beside the
# sqlite3 C API's one prepared upsert of the same rows in one transaction.
row("1,000 stored profiles updated", "store", "real_time", "BM_Update1000StoredProfilesAsOneList/real_time",
    "BM_ReferenceSqlite3OneTransaction/1/real_time", 1, "ms", "<= 1.50", lambda r: r <= 1.5, lambda v: f"{v:.2f}")
row("  by CPU time", "store", "cpu_time", "BM_Update1000StoredProfilesAsOneList/real_time",
    "BM_ReferenceSqlite3OneTransaction/1/real_time", 1, "ms", "<= 1.50", lambda r: r <= 1.5, lambda v: f"{v:.2f}")
EOF
echo "floors: load average after $(load)"
