#!/usr/bin/env bash
# Runs the benchmarks of a build folder and prints our figures next to their peers'.
set -euo pipefail
build="${1:-build}"
out="$(mktemp)"
"$build/bench/bench_log" --benchmark_format=json --benchmark_min_time=0.5 > "$out"
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
times = {b["name"]: b["real_time"] for b in data["benchmarks"]}
peer = times["BM_PeerAppendOnCaller/real_time"]
print(f"{'benchmark':55} {'ns/call':>10} {'x peer':>8}")
for name, t in times.items():
    print(f"{name:55} {t:10.0f} {t / peer:8.3f}")
for b in data["benchmarks"]:
    if "fileBytes" in b:
        print(f"{b['name']}: {int(b['iterations'])} repeated calls left {int(b['fileBytes'])} bytes in the file")
PY
rm -f "$out"
