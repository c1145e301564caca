#!/usr/bin/env bash
# The logo folder's watch on a folder of 2,000 small PNGs: `caldrane-probe logos DIR --follow N`
# beside `inotifywait -m -r DIR`, then a new logo written 8 times, one at a time. Ours: from the
# write to the probe's post of a list holding the new name (the watch gathers changes for 1.0 s
# first). Peer: inotifywait's report of the file plus one `file --mime-type` pass over the folder,
# measured in the same run. Aim: median (ours - 1.0 s) <= 3 x median peer.
#   bench/logos.sh BUILD_DIR
set -euo pipefail
build="${1:-build}"
probe="$build/bin/caldrane-probe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/logos" "$work/Actions"
ffmpeg -v error -f lavfi -i testsrc=size=64x64 -frames:v 1 "$work/one.png"
for i in $(seq -w 1 2000); do cp "$work/one.png" "$work/logos/logo-$i.png"; done

python3 - "$probe" "$work" <<'PY'
import os, queue, shutil, statistics, subprocess, sys, threading, time
probe, work = sys.argv[1], sys.argv[2]
logos = os.path.join(work, "logos")
lines = queue.Queue()

def read(stream, source):
    for line in stream:
        lines.put((source, time.time(), line.rstrip("\n")))

ours_process = subprocess.Popen([probe, "logos", logos, "--actions", os.path.join(work, "Actions"), "--follow", "3600"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
peer_process = subprocess.Popen(["inotifywait", "-m", "-r", "-e", "close_write", "--format", "%w%f", logos],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
for stream, source in ((ours_process.stdout, "ours"), (peer_process.stdout, "peer"), (peer_process.stderr, "peer-err")):
    threading.Thread(target=read, args=(stream, source), daemon=True).start()

import json

def wait_for_all(tests, timeout=120):
    """Reads lines until each test has matched one."""
    pending = list(tests)
    deadline = time.time() + timeout
    while pending:
        source, at, line = lines.get(timeout=max(0.1, deadline - time.time()))
        pending = [test for test in pending if not test(source, line)]

try:
    wait_for_all([lambda s, l: s == "ours" and len(json.loads(l).get("logoFilenames", [])) == 2000,
                  lambda s, l: s == "peer-err" and "Watches established" in l])
    ours, inotify, passes = [], [], []
    for k in range(1, 9):
        name = f"new-{k}.png"
        written = time.time()
        shutil.copy(os.path.join(work, "one.png"), os.path.join(logos, name))
        seen = {"ours": None, "peer": None}
        while None in seen.values():
            source, at, line = lines.get(timeout=120)
            if source == "ours" and seen["ours"] is None and name in json.loads(line).get("logoFilenames", []):
                seen["ours"] = json.loads(line)["t"] / 1000.0
            elif source == "peer" and seen["peer"] is None and line.endswith("/" + name):
                seen["peer"] = at
        ours.append(seen["ours"] - written)
        inotify.append(seen["peer"] - written)
        start = time.time()
        entries = sorted(os.path.join(logos, n) for n in os.listdir(logos))
        subprocess.run(["file", "--mime-type", "--"] + entries, stdout=subprocess.DEVNULL, check=True)
        passes.append(time.time() - start)
        # The probe's later rescans of the same change are let finish before the next one.
        quiet_until = time.time() + 1.5
        while time.time() < quiet_until:
            try:
                lines.get(timeout=max(0.01, quiet_until - time.time()))
                quiet_until = time.time() + 1.5
            except queue.Empty:
                pass
finally:
    for process in (ours_process, peer_process):
        process.terminate()
        process.wait()

peer = [i + p for i, p in zip(inotify, passes)]
median_ours = statistics.median(ours)
median_peer = statistics.median(peer)
print("logos: a new logo in a folder of 2,000 PNGs, 8 times")
print(f"{'ours: write to the post holding it':45} median {median_ours * 1000:8.1f} ms")
print(f"{'  of which the 1.0 s latency':45}        {1000.0:8.1f} ms")
print(f"{'inotifywait report':45} median {statistics.median(inotify) * 1000:8.1f} ms")
print(f"{'file --mime-type over the folder':45} median {statistics.median(passes) * 1000:8.1f} ms")
print(f"{'peer: report + one file pass':45} median {median_peer * 1000:8.1f} ms")
ratio = (median_ours - 1.0) / median_peer
print(f"{'ratio (ours - 1.0 s) / peer':45}        {ratio:8.3f}   (aim <= 3: {'met' if ratio <= 3 else 'NOT met'})")
PY
